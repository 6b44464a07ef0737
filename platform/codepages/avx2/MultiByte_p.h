// NOT PART OF THE PUBLIC API: the AVX2 steps of the double-byte pages, 32 bytes a step
// over runs of ASCII; the page read by blocks of 64 bytes (MultiByteBlock_p.h), their
// bytes told apart 32 at a time; and the count of the code units that take two bytes,
// their bits gathered eight at a time. UTF-8 to the page is avx2/MultiByteFromUtf8_p.h.
// The ASCII runs and the block loop to UTF-16 are the generic ones over `TBlocks`,
// which reads the blocks that mix characters of one and two bytes whole (`ReadMixed`).
// Included by Avx2.cpp only.
#pragma once

#include <immintrin.h>

#include <bit>
#include <cstring>

#include "platform/codepages/MultiByte_p.h"
#include "platform/codepages/avx2/Common_p.h"
#include "platform/codepages/avx2/Utf8Decode_p.h"
#include "platform/codepages/generic/AsciiRuns_p.h"
#include "platform/codepages/generic/MultiByteRead_p.h"

namespace platform::detail::avx2 {

TESTENCODING_AVX2 inline __m256i LoadBlock(const std::uint8_t* P) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
}
TESTENCODING_AVX2 inline void StoreBlock(std::uint8_t* P, __m256i V) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(P), V);
}

// Whether each byte is in one of the page's two ranges of lead bytes: its distance
// above the range's first byte, unsigned, is at most the range's span.
struct TLeadTest {
  __m256i First[2], Span[2];
  TESTENCODING_AVX2 explicit TLeadTest(const TMultiByteTables& Tables) {
    for (int K = 0; K < 2; ++K) {
      First[K] = _mm256_set1_epi8(static_cast<char>(Tables.LeadFirst[K]));
      Span[K] = _mm256_set1_epi8(static_cast<char>(Tables.LeadLast[K] - Tables.LeadFirst[K]));
    }
  }
  TESTENCODING_AVX2 __m256i Leads(__m256i V) const {
    const __m256i Above0 = _mm256_sub_epi8(V, First[0]), Above1 = _mm256_sub_epi8(V, First[1]);
    return _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(Above0, Span[0]), Above0),
                           _mm256_cmpeq_epi8(_mm256_min_epu8(Above1, Span[1]), Above1));
  }
  TESTENCODING_AVX2 multibyte::TBlockBytes Classify(const std::uint8_t* P) const {
    multibyte::TBlockBytes Bytes{0, 0};
    for (int Half = 0; Half < 2; ++Half) {
      const __m256i V = LoadBlock(P + 32 * Half);
      Bytes.High |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(V))} << (32 * Half);
      Bytes.Lead |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(Leads(V)))} << (32 * Half);
    }
    return Bytes;
  }
};

// The 32 pairs of a block as the pair table's indices: each 16-bit lane's bytes swapped.
TESTENCODING_AVX2 inline void PairIndices(const std::uint8_t* P, std::uint16_t* Index) {
  for (int Half = 0; Half < 2; ++Half) {
    const __m256i V = LoadBlock(P + 32 * Half);
    StoreBlock(reinterpret_cast<std::uint8_t*>(Index + 16 * Half),
               _mm256_or_si256(_mm256_slli_epi16(V, 8), _mm256_srli_epi16(V, 8)));
  }
}

// For each mask of 8 lanes of 16 bits, the shuffle that gathers the lanes it keeps to
// the front of 16 bytes.
struct TUnitCompactTable {
  alignas(16) std::uint8_t Row[256][16]{};
  constexpr TUnitCompactTable() {
    for (int Mask = 0; Mask < 256; ++Mask) {
      int N = 0;
      for (int Lane = 0; Lane < 8; ++Lane)
        if (Mask & (1 << Lane)) {
          Row[Mask][N++] = static_cast<std::uint8_t>(2 * Lane);
          Row[Mask][N++] = static_cast<std::uint8_t>(2 * Lane + 1);
        }
      for (; N < 16; ++N) Row[Mask][N] = 0x80;
    }
  }
};
inline constexpr TUnitCompactTable UnitCompact{};

// Reads the characters of the block at `P` (a character boundary, the byte after it
// readable) as code units in `Order` from `Out` on, whose count goes to `N`; returns the
// bytes taken, as multibyte::ReadBlock does for the whole block, or 0, having written
// nothing, where a lead byte reads alone. Every byte is first taken as a code unit of its own, as ASCII is; the pairs
// are gathered from the pair table, the rare single bytes above ASCII looked up one by one, and the units of the starts
// packed by shuffles, 8 places a step. No branch depends on where the ASCII falls between the block's other characters,
// as it does every few characters in Korean text. The stores reach up to 64 code units from `Out`, and up to 4 past
// those written (the block's last 8 places hold at least 4 starts): the `MixedAfter` bytes after the block give at
// least 4 more code units, which write over them.
constexpr int MixedAfter = 1 + 8;
template <TByteOrder Order>
TESTENCODING_AVX2 inline int ReadMixed(const TMultiByteTables& Tables, const std::uint8_t* P,
                                       const multibyte::TStarts& Found, std::uint64_t High, std::uint8_t* Out, int& N) {
  using multibyte::BlockBytes;
  const std::uint64_t Starts = Found.Starts;
  const auto* PairWords = reinterpret_cast<const int*>(Tables.Pairs.data());
  const __m256i Word = _mm256_set1_epi32(0xFFFF);
  const __m256i EvenBit = _mm256_setr_epi32(1, 1 << 2, 1 << 4, 1 << 6, 1 << 8, 1 << 10, 1 << 12, 1 << 14);
  const __m256i OddBit = _mm256_slli_epi32(EvenBit, 1);
  const __m256i PlaceBit = _mm256_setr_epi16(1, 1 << 1, 1 << 2, 1 << 3, 1 << 4, 1 << 5, 1 << 6, 1 << 7, 1 << 8, 1 << 9,
                                             1 << 10, 1 << 11, 1 << 12, 1 << 13, 1 << 14, -0x8000);
  // The pair table's index of the two bytes from `Q`, first byte high, in lanes of 32 bits.
  const auto Indexes = [&](const std::uint8_t* Q) TESTENCODING_AVX2 {
    const __m256i W = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Q)));
    return _mm256_and_si256(_mm256_or_si256(_mm256_slli_epi32(W, 8), _mm256_srli_epi32(W, 8)), Word);
  };
  // 16 places a step: a pair starts at most at one place of each even and odd two, so
  // the 8 pairs of a step are one gather, each pair's two bytes from its place, even or
  // odd; its code unit goes to both places, and the places where a pair starts take it.
  __m256i Units[BlockBytes / 16];
  for (int G = 0; G < BlockBytes / 16; ++G) {
    const auto Bits = static_cast<int>(static_cast<std::uint16_t>(Found.Pairs >> (16 * G)));
    const __m256i Starts32 = _mm256_set1_epi32(Bits);
    const __m256i Odd = _mm256_cmpeq_epi32(_mm256_and_si256(Starts32, OddBit), OddBit);
    const __m256i Here = _mm256_or_si256(Odd, _mm256_cmpeq_epi32(_mm256_and_si256(Starts32, EvenBit), EvenBit));
    // Only lanes of pairs are read, four bytes each, which multibyte::Gathers allows.
    const __m256i Got =
        _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), PairWords,
                                    _mm256_blendv_epi8(Indexes(P + 16 * G), Indexes(P + 16 * G + 1), Odd), Here, 2);
    const __m256i Both = _mm256_or_si256(_mm256_and_si256(Got, Word), _mm256_slli_epi32(Got, 16));
    const __m256i Starts16 = _mm256_set1_epi16(static_cast<short>(Bits));
    Units[G] = _mm256_blendv_epi8(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 16 * G))),
                                  Both, _mm256_cmpeq_epi16(_mm256_and_si256(Starts16, PlaceBit), PlaceBit));
  }
  if (const std::uint64_t Singles = Starts & High & ~Found.Pairs; Singles != 0) [[unlikely]] {
    alignas(32) std::uint16_t Patched[BlockBytes];
    for (int G = 0; G < BlockBytes / 16; ++G)
      _mm256_store_si256(reinterpret_cast<__m256i*>(Patched + 16 * G), Units[G]);
    for (std::uint64_t Each = Singles; Each != 0; Each &= Each - 1) {
      const int K = std::countr_zero(Each);
      Patched[K] = Tables.Single[P[K]];
    }
    for (int G = 0; G < BlockBytes / 16; ++G)
      Units[G] = _mm256_load_si256(reinterpret_cast<const __m256i*>(Patched + 16 * G));
  }
  const __m256i LoneLead = _mm256_set1_epi16(static_cast<short>(TMultiByteTables::LoneLead));
  __m256i Lone = _mm256_setzero_si256();
  for (const __m256i& U : Units) Lone = _mm256_or_si256(Lone, _mm256_cmpeq_epi16(U, LoneLead));
  if (!_mm256_testz_si256(Lone, Lone)) [[unlikely]]
    return 0;
  int Written = 0;
  for (int G = 0; G < BlockBytes / 8; ++G) {
    const unsigned Keep = static_cast<unsigned>(Starts >> (8 * G)) & 0xFF;
    const __m128i Eight = G % 2 == 0 ? _mm256_castsi256_si128(Units[G / 2]) : _mm256_extracti128_si256(Units[G / 2], 1);
    __m128i Packed = _mm_shuffle_epi8(Eight, _mm_load_si128(reinterpret_cast<const __m128i*>(UnitCompact.Row[Keep])));
    if constexpr (Order == TByteOrder::BigEndian)
      Packed = _mm_or_si128(_mm_slli_epi16(Packed, 8), _mm_srli_epi16(Packed, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 2 * Written), Packed);
    Written += _mm_popcnt_u32(Keep);
  }
  N = Written;
  return BlockBytes + static_cast<int>(Found.Pairs >> (BlockBytes - 1));
}

// The primitives of the generic loops (generic/AsciiRuns_p.h, generic/MultiByteRead_p.h),
// 32 bytes a block.
struct TBlocks {
  static constexpr int Bytes = 32;
  TESTENCODING_AVX2 static unsigned High(const std::uint8_t* P) {
    return static_cast<unsigned>(_mm256_movemask_epi8(LoadBlock(P)));
  }
  TESTENCODING_AVX2 static void Copy(const std::uint8_t* P, std::uint8_t* Out) { StoreBlock(Out, LoadBlock(P)); }
  template <TByteOrder Order>
  TESTENCODING_AVX2 static void Widen(const std::uint8_t* P, std::uint8_t* Out) {
    for (int Half = 0; Half < 2; ++Half) {
      __m256i Units = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 16 * Half)));
      if constexpr (Order == TByteOrder::BigEndian) Units = _mm256_slli_epi16(Units, 8);
      StoreBlock(Out + 32 * Half, Units);
    }
  }
  template <TByteOrder Order>
  TESTENCODING_AVX2 static bool AllAscii(const std::uint8_t* P) {
    const __m256i HighBits = _mm256_set1_epi16(static_cast<short>(Order == TByteOrder::LittleEndian ? 0xFF80 : 0x80FF));
    return _mm256_testz_si256(_mm256_or_si256(LoadBlock(P), LoadBlock(P + 32)), HighBits);
  }
  template <TByteOrder Order>
  TESTENCODING_AVX2 static void Narrow(const std::uint8_t* P, std::uint8_t* Out) {
    __m256i A = LoadBlock(P), B = LoadBlock(P + 32);
    if constexpr (Order == TByteOrder::BigEndian) {
      A = _mm256_srli_epi16(A, 8);
      B = _mm256_srli_epi16(B, 8);
    }
    // packus works within 128-bit lanes: put the quarters back in order.
    StoreBlock(Out, _mm256_permute4x64_epi64(_mm256_packus_epi16(A, B), 0xD8));
  }
  using TLeadTest = avx2::TLeadTest;
  TESTENCODING_AVX2 static void PairIndices(const std::uint8_t* P, std::uint16_t* Index) {
    avx2::PairIndices(P, Index);
  }
  static constexpr int MixedAfter = avx2::MixedAfter;
  template <TByteOrder Order>
  TESTENCODING_AVX2 static int ReadMixed(const TMultiByteTables& Tables, const std::uint8_t* P,
                                         const multibyte::TStarts& Found, std::uint64_t High, std::uint8_t* Out,
                                         int& N) {
    return avx2::ReadMixed<Order>(Tables, P, Found, High, Out, N);
  }
};

// The steps, each the generic loop over these primitives.
TESTENCODING_AVX2 inline std::int64_t AsciiLength(const std::uint8_t* Src, std::int64_t Count) {
  return generic::AsciiLength<TBlocks>(Src, Count);
}
TESTENCODING_AVX2 inline std::int64_t CopyAscii(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst) {
  return generic::CopyAscii<TBlocks>(Src, Count, Dst);
}
TESTENCODING_AVX2 inline std::int64_t WidenAscii(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst,
                                                 TByteOrder Order) {
  return generic::WidenAscii<TBlocks>(Src, Count, Dst, Order);
}
TESTENCODING_AVX2 inline std::int64_t NarrowAscii(const std::uint8_t* Src, std::int64_t Count, TByteOrder Order,
                                                  std::uint8_t* Dst) {
  return generic::NarrowAscii<TBlocks>(Src, Count, Order, Dst);
}
TESTENCODING_AVX2 inline std::int64_t AsciiUnitLength(const std::uint8_t* Src, std::int64_t Count, TByteOrder Order) {
  return generic::AsciiUnitLength<TBlocks>(Src, Count, Order);
}
TESTENCODING_AVX2 inline std::int64_t BlocksToUtf16(const TMultiByteTables& Tables, const std::uint8_t* Src,
                                                    std::int64_t Count, std::uint8_t* Dst, std::int64_t Room,
                                                    TByteOrder Order, std::int64_t& Written) {
  return generic::BlocksToUtf16<TBlocks>(Tables, Src, Count, Dst, Room, Order, Written);
}

TESTENCODING_AVX2 inline __m256i Set(int Value) { return _mm256_set1_epi32(Value); }

// Eight code units of the BMP, no surrogates, as UTF-8 from `Out` on; returns the bytes
// written, of the first `Count` units only. The stores reach up to 8 bytes past them.
TESTENCODING_AVX2 inline int StoreUtf8(const TCompactTable& Table, const char16_t* Units, int Count,
                                       std::uint8_t* Out) {
  const __m256i U = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Units)));
  const __m256i Wide = _mm256_cmpgt_epi32(U, Set(0x7F)), Wider = _mm256_cmpgt_epi32(U, Set(0x7FF));
  const __m256i Last = _mm256_slli_epi32(_mm256_or_si256(_mm256_and_si256(U, Set(0x3F)), Set(0x80)), 8);
  const __m256i Middle =
      _mm256_slli_epi32(_mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(U, 6), Set(0x3F)), Set(0x80)), 8);
  const __m256i Two = _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(U, 6), Set(0xC0)), Last);
  const __m256i Three = _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(U, 12), Set(0xE0)),
                                        _mm256_or_si256(Middle, _mm256_slli_epi32(Last, 8)));
  const __m256i Bytes = _mm256_blendv_epi8(_mm256_blendv_epi8(U, Two, Wide), Three, Wider);
  const __m256i Kept = _mm256_or_si256(_mm256_or_si256(Set(0xFF), _mm256_and_si256(Wide, Set(0xFF00))),
                                       _mm256_and_si256(Wider, Set(0xFF0000)));
  const unsigned Lanes = Count >= 8 ? ~0u : (1u << (4 * Count)) - 1;
  return StoreKept(Table, _mm256_castsi256_si128(Bytes), _mm256_extracti128_si256(Bytes, 1),
                   static_cast<unsigned>(_mm256_movemask_epi8(Kept)) & Lanes, reinterpret_cast<char*>(Out));
}

// The code units of a block are gathered first, then written as UTF-8 eight at a time.
// A block that mixes characters of one and two bytes is read whole (`ReadMixed`) only
// where it does not end in a run of ASCII to be copied: in a log, where a line of
// another script ends in one, reading it a character at a time costs less.
TESTENCODING_AVX2 inline std::int64_t BlocksToUtf8(const TMultiByteTables& Tables, const std::uint8_t* Src,
                                                   std::int64_t Count, std::uint8_t* Dst, std::int64_t Room,
                                                   std::int64_t& Written) {
  using namespace multibyte;
  const TLeadTest Test(Tables);
  const TCompactTable& Table = Compact();
  alignas(32) char16_t Units[BlockBytes];
  const bool Mixed = Gathers(Tables);
  std::int64_t I = 0, Out = 0;
  while (I + BlockBytes + Utf8BlockAfter <= Count && Out + Utf8BlockRoom <= Room) {
    const TBlockBytes Bytes = Test.Classify(Src + I);
    if (const int Ascii = AsciiPrefix(Bytes.High); CopiesAscii(Ascii, Count - I)) {
      StoreBlock(Dst + Out, LoadBlock(Src + I));
      StoreBlock(Dst + Out + 32, LoadBlock(Src + I + 32));
      I += Ascii;
      Out += Ascii;
      continue;
    }
    int N = 0;
    const TStarts Found = CharacterStarts(Bytes.Lead);
    const int Taken = !Mixed || ReadLimit(Bytes.High) < BlockBytes || AnyHalfOfPairs(Found)
                          ? 0
                          : ReadMixed<TByteOrder::LittleEndian>(Tables, Src + I, Found, Bytes.High,
                                                                reinterpret_cast<std::uint8_t*>(Units), N);
    I += Taken != 0
             ? Taken
             : generic::ReadCharacters<TBlocks>(Tables, Src + I, Bytes, [&](char16_t Unit) { Units[N++] = Unit; });
    for (int K = 0; K < N; K += 8) Out += StoreUtf8(Table, Units + K, N - K, Dst + Out);
  }
  Written = Out;
  return I;
}

// Eight code units from `P` in 32-bit lanes.
template <TByteOrder Order>
TESTENCODING_AVX2 inline __m256i EightUnits(const std::uint8_t* P) {
  __m128i Units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
  if constexpr (Order == TByteOrder::BigEndian)
    Units = _mm_shuffle_epi8(Units, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
  return _mm256_cvtepu16_epi32(Units);
}

TESTENCODING_AVX2 inline std::int64_t LaneSum(__m256i Sum) {
  alignas(32) std::int32_t Lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(Lanes), Sum);
  std::int64_t Total = 0;
  for (const std::int32_t Lane : Lanes) Total += Lane;
  return Total;
}

// Each unit's bit of `TakesTwo`, gathered eight at a time.
template <TByteOrder Order>
TESTENCODING_AVX2 inline std::int64_t TwoByteUnits(const TMultiByteTables& Tables, const std::uint8_t* Src,
                                                   std::int64_t Count, std::int64_t& I) {
  const auto* Words = reinterpret_cast<const int*>(Tables.TakesTwo.data());
  std::int64_t Total = 0;
  while (I + 16 <= Count) {
    __m256i Sum = _mm256_setzero_si256();
    // A lane counts at most one a step: summed into 64 bits long before it could wrap.
    for (int Steps = 0; Steps < (1 << 20) && I + 16 <= Count; ++Steps, I += 8) {
      const __m256i Units = EightUnits<Order>(Src + 2 * I);
      if (_mm256_testz_si256(Units, _mm256_set1_epi32(0xFF80))) continue;  // ASCII takes one byte
      const __m256i Word = _mm256_i32gather_epi32(Words, _mm256_srli_epi32(Units, 5), 4);
      const __m256i Bit = _mm256_srlv_epi32(Word, _mm256_and_si256(Units, _mm256_set1_epi32(31)));
      Sum = _mm256_add_epi32(Sum, _mm256_and_si256(Bit, _mm256_set1_epi32(1)));
    }
    Total += LaneSum(Sum);
  }
  return Total;
}

TESTENCODING_AVX2 inline std::int64_t TwoByteUnits(const TMultiByteTables& Tables, const std::uint8_t* Src,
                                                   std::int64_t Count, TByteOrder Order, std::int64_t& I) {
  return generic::InOrder(
      Order, [&](auto O) __attribute__((always_inline)) { return TwoByteUnits<O.value>(Tables, Src, Count, I); });
}

}  // namespace platform::detail::avx2
