// NOT PART OF THE PUBLIC API: what the AVX-512 kernels share. Included by Avx512.cpp
// only, which defines TESTENCODING_AVX512.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace platform::detail::avx512 {

TESTENCODING_AVX512 inline __m512i Load(const void* P) { return _mm512_loadu_si512(P); }

TESTENCODING_AVX512 inline __m512i Bytes(int Value) { return _mm512_set1_epi8(static_cast<char>(Value)); }

// Stores the first `N` bytes of `V`, N <= 64, and nothing after them: a masked
// store, which costs as much as a plain one, where a store of the whole register would
// reach past the result.
TESTENCODING_AVX512 inline void StoreFirst(char* Out, __m512i V, int N) {
  _mm512_mask_storeu_epi8(Out, _cvtu64_mask64(_bzhi_u64(~0ull, static_cast<unsigned>(N))), V);
}

// How far from `P` the next 64-byte boundary is, 1 to 64: how much of an ASCII block
// stored at `P` to take, so that the blocks after it are stored aligned.
inline int ToAligned(const char* P) { return 64 - static_cast<int>(reinterpret_cast<std::uintptr_t>(P) & 63); }

// Whether none of the bytes of `V` is above ASCII.
TESTENCODING_AVX512 inline bool IsAscii(__m512i V) { return _mm512_movepi8_mask(V) == 0; }

}  // namespace platform::detail::avx512
