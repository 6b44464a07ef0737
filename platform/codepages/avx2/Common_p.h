// NOT PART OF THE PUBLIC API: what the AVX2 kernels share: loads, and the store that
// keeps only some lanes, packed. Included by Avx2.cpp's kernels.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "platform/codepages/Target_p.h"

namespace platform::detail::avx2 {

// For each mask of 8 lanes, the shuffle that gathers the lanes it keeps to the front:
// `Low` for lanes 0-7 of a 16-byte register, `High` for lanes 8-15; and the mask with
// each bit moved to the lowest bit of a nibble, for lanes of four bytes.
struct TCompactTable {
  alignas(16) std::uint8_t Low[256][16];
  alignas(16) std::uint8_t High[256][16];
  std::uint32_t Nibbles[256];
  TCompactTable() {
    for (int Mask = 0; Mask < 256; ++Mask) {
      Nibbles[Mask] = 0;
      for (int Bit = 0; Bit < 8; ++Bit) Nibbles[Mask] |= ((Mask >> Bit) & 1u) << (4 * Bit);
      int N = 0;
      for (int Lane = 0; Lane < 8; ++Lane)
        if (Mask & (1 << Lane)) {
          Low[Mask][N] = static_cast<std::uint8_t>(Lane);
          High[Mask][N++] = static_cast<std::uint8_t>(Lane + 8);
        }
      for (int K = N; K < 16; ++K) Low[Mask][K] = High[Mask][K] = 0x80;
    }
  }
};

// Built at first use, out of line: the kernels that call it keep only the call, not the
// table's construction.
[[gnu::noinline]] inline const TCompactTable& Compact() {
  static const TCompactTable Table;
  return Table;
}

TESTENCODING_AVX2 inline __m256i Load(const std::uint8_t* P) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
}

TESTENCODING_AVX2 inline __m256i Bytes(int Value) { return _mm256_set1_epi8(static_cast<char>(Value)); }

// Which bytes of `V` are 80-9F, which a Western page keeps for its own characters: the
// only ones below A0 as signed bytes.
TESTENCODING_AVX2 inline __m256i Is80To9F(__m256i V) { return _mm256_cmpgt_epi8(Bytes(0xA0), V); }

// Writes the lanes of `Kept` (one bit per byte) of the 32 bytes `Lo`:`Hi` from `Out`
// on, packed, and returns their count. The 8-byte stores reach up to 8 bytes past the
// lanes written.
TESTENCODING_AVX2 inline int StoreKept(const TCompactTable& Table, __m128i Lo, __m128i Hi, unsigned Kept, char* Out) {
  const auto Shuffle = [](const std::uint8_t* Row) { return _mm_load_si128(reinterpret_cast<const __m128i*>(Row)); };
  const unsigned K0 = Kept & 0xFF, K1 = (Kept >> 8) & 0xFF, K2 = (Kept >> 16) & 0xFF, K3 = Kept >> 24;
  int N = 0;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(Out), _mm_shuffle_epi8(Lo, Shuffle(Table.Low[K0])));
  N += _mm_popcnt_u32(K0);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + N), _mm_shuffle_epi8(Lo, Shuffle(Table.High[K1])));
  N += _mm_popcnt_u32(K1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + N), _mm_shuffle_epi8(Hi, Shuffle(Table.Low[K2])));
  N += _mm_popcnt_u32(K2);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + N), _mm_shuffle_epi8(Hi, Shuffle(Table.High[K3])));
  return N + _mm_popcnt_u32(K3);
}

}  // namespace platform::detail::avx2
