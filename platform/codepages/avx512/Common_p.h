// NOT PART OF THE PUBLIC API: what the AVX-512 kernels share. Included by
// Avx512.cpp's kernels.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "platform/codepages/Target_p.h"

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

// Copies the UTF-8 text at `Src`, `Left` bytes of it, to `Dst`, `Room` bytes of room,
// 256 bytes a step while a step and the two bytes after it are ASCII (nothing there
// continues a sequence begun in the step); returns the bytes copied, a multiple of 256.
TESTENCODING_AVX512 inline std::int64_t CopyAsciiSteps(const std::uint8_t* Src, std::int64_t Left, char* Dst,
                                                       std::int64_t Room) {
  std::int64_t N = 0;
  for (; N + 258 <= Left && Room - N >= 256; N += 256) {
    const __m512i Ascii0 = Load(Src + N), Ascii1 = Load(Src + N + 64), Ascii2 = Load(Src + N + 128),
                  Ascii3 = Load(Src + N + 192);
    if (!IsAscii(_mm512_ternarylogic_epi32(_mm512_or_si512(Ascii0, Ascii1), Ascii2,
                                           _mm512_or_si512(Ascii3, Load(Src + N + 194)), 0xFE)))
      break;
    _mm512_storeu_si512(Dst + N, Ascii0);
    _mm512_storeu_si512(Dst + N + 64, Ascii1);
    _mm512_storeu_si512(Dst + N + 128, Ascii2);
    _mm512_storeu_si512(Dst + N + 192, Ascii3);
  }
  return N;
}

}  // namespace platform::detail::avx512
