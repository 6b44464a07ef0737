// NOT PART OF THE PUBLIC API: the AVX2 steps of the double-byte pages, 32 bytes a step
// over runs of ASCII; the page read by blocks of 64 bytes (MultiByteBlock_p.h), their
// bytes told apart 32 at a time; and the count of the code units that take two bytes,
// their bits gathered eight at a time. Included by Avx2.cpp only, which defines
// TESTENCODING_AVX2.
#pragma once

#include <immintrin.h>

#include "platform/codepages/MultiByte_p.h"
#include "platform/codepages/avx2/Common_p.h"
#include "platform/codepages/sse2/MultiByte_p.h"

namespace platform::detail::avx2 {

TESTENCODING_AVX2 inline __m256i LoadBlock(const std::uint8_t* P) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
}
TESTENCODING_AVX2 inline void StoreBlock(std::uint8_t* P, __m256i V) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(P), V);
}

TESTENCODING_AVX2 inline std::int64_t AsciiLength(const std::uint8_t* Src, std::int64_t Count) {
  std::int64_t I = 0;
  for (; I + 32 <= Count; I += 32)
    if (const unsigned High = static_cast<unsigned>(_mm256_movemask_epi8(LoadBlock(Src + I))); High != 0)
      return I + __builtin_ctz(High);
  return sse2::AsciiTail(Src, I, Count);
}

TESTENCODING_AVX2 inline std::int64_t CopyAscii(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst) {
  std::int64_t I = 0;
  for (; I + 32 <= Count; I += 32) {
    const __m256i V = LoadBlock(Src + I);
    if (_mm256_movemask_epi8(V) != 0) break;
    StoreBlock(Dst + I, V);
  }
  return sse2::CopyTail(Src, I, Count, Dst);
}

template <TByteOrder Order>
TESTENCODING_AVX2 inline void Widen(const std::uint8_t* Src, std::uint8_t* Dst) {
  for (int Half = 0; Half < 2; ++Half) {
    __m256i Units = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 16 * Half)));
    if constexpr (Order == TByteOrder::BigEndian) Units = _mm256_slli_epi16(Units, 8);
    StoreBlock(Dst + 32 * Half, Units);
  }
}

template <TByteOrder Order>
TESTENCODING_AVX2 inline std::int64_t Widen(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst) {
  std::int64_t I = 0;
  for (; I + 32 <= Count; I += 32) {
    if (_mm256_movemask_epi8(LoadBlock(Src + I)) != 0) break;
    Widen<Order>(Src + I, Dst + 2 * I);
  }
  return sse2::WidenTail<Order>(Src, I, Count, Dst);
}

TESTENCODING_AVX2 inline std::int64_t WidenAscii(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst,
                                                 TByteOrder Order) {
  return Order == TByteOrder::LittleEndian ? Widen<TByteOrder::LittleEndian>(Src, Count, Dst)
                                           : Widen<TByteOrder::BigEndian>(Src, Count, Dst);
}

template <TByteOrder Order>
TESTENCODING_AVX2 inline std::int64_t Narrow(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst) {
  std::int64_t I = 0;
  const __m256i HighBits = _mm256_set1_epi16(static_cast<short>(Order == TByteOrder::LittleEndian ? 0xFF80 : 0x80FF));
  for (; I + 32 <= Count; I += 32) {
    __m256i A = LoadBlock(Src + 2 * I), B = LoadBlock(Src + 2 * I + 32);
    if (!_mm256_testz_si256(_mm256_or_si256(A, B), HighBits)) break;
    if (Dst == nullptr) continue;
    if constexpr (Order == TByteOrder::BigEndian) {
      A = _mm256_srli_epi16(A, 8);
      B = _mm256_srli_epi16(B, 8);
    }
    // packus works within 128-bit lanes: put the quarters back in order.
    StoreBlock(Dst + I, _mm256_permute4x64_epi64(_mm256_packus_epi16(A, B), 0xD8));
  }
  return sse2::NarrowTail<Order>(Src, I, Count, Dst);
}

TESTENCODING_AVX2 inline std::int64_t NarrowAscii(const std::uint8_t* Src, std::int64_t Count, TByteOrder Order,
                                                  std::uint8_t* Dst) {
  return Order == TByteOrder::LittleEndian ? Narrow<TByteOrder::LittleEndian>(Src, Count, Dst)
                                           : Narrow<TByteOrder::BigEndian>(Src, Count, Dst);
}

TESTENCODING_AVX2 inline std::int64_t AsciiUnitLength(const std::uint8_t* Src, std::int64_t Count, TByteOrder Order) {
  return Order == TByteOrder::LittleEndian ? Narrow<TByteOrder::LittleEndian>(Src, Count, nullptr)
                                           : Narrow<TByteOrder::BigEndian>(Src, Count, nullptr);
}

// As sse2::TLeadTest, 32 bytes at a time.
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

// As sse2::PairIndices, 32 bytes at a time.
TESTENCODING_AVX2 inline void PairIndices(const std::uint8_t* P, std::uint16_t* Index) {
  for (int Half = 0; Half < 2; ++Half) {
    const __m256i V = LoadBlock(P + 32 * Half);
    StoreBlock(reinterpret_cast<std::uint8_t*>(Index + 16 * Half),
               _mm256_or_si256(_mm256_slli_epi16(V, 8), _mm256_srli_epi16(V, 8)));
  }
}

// A block read a character at a time (multibyte::ReadBlock), with its pairs' indices
// where it has a half of pairs; the bytes taken.
template <class TPut>
TESTENCODING_AVX2 inline int ReadCharacters(const TMultiByteTables& Tables, const std::uint8_t* P,
                                            const multibyte::TBlockBytes& Bytes, TPut&& Put) {
  alignas(32) std::uint16_t Index[multibyte::BlockBytes / 2];
  const multibyte::TStarts Found = multibyte::CharacterStarts(Bytes.Lead);
  if (multibyte::AnyHalfOfPairs(Found)) PairIndices(P, Index);
  return multibyte::ReadBlock(Tables, P, Found, Index, multibyte::ReadLimit(Bytes.High), Put);
}

template <TByteOrder Order>
TESTENCODING_AVX2 inline std::int64_t BlocksToUtf16In(const TMultiByteTables& Tables, const std::uint8_t* Src,
                                                      std::int64_t Count, std::uint8_t* Dst, std::int64_t Room,
                                                      std::int64_t& Written) {
  using namespace multibyte;
  const TLeadTest Test(Tables);
  std::int64_t I = 0, Out = 0;
  while (I + BlockBytes < Count && Out + BlockBytes <= Room) {
    const TBlockBytes Bytes = Test.Classify(Src + I);
    if (Bytes.High == 0) {
      // A long run of ASCII, as in logs: widened to its end without telling lead bytes.
      const std::int64_t N = Widen<Order>(Src + I, std::min(Count - I, Room - Out), Dst + 2 * Out);
      I += N;
      Out += N;
      continue;
    }
    if (const int Ascii = AsciiPrefix(Bytes.High); CopiesAscii(Ascii, Count - I)) {
      Widen<Order>(Src + I, Dst + 2 * Out);
      Widen<Order>(Src + I + 32, Dst + 2 * Out + 64);
      I += Ascii;
      Out += Ascii;
      continue;
    }
    I += ReadCharacters(Tables, Src + I, Bytes, [&](char16_t Unit) { StoreUnitIn<Order>(Dst + 2 * Out++, Unit); });
  }
  Written = Out;
  return I;
}

TESTENCODING_AVX2 inline std::int64_t BlocksToUtf16(const TMultiByteTables& Tables, const std::uint8_t* Src,
                                                    std::int64_t Count, std::uint8_t* Dst, std::int64_t Room,
                                                    TByteOrder Order, std::int64_t& Written) {
  return Order == TByteOrder::LittleEndian
             ? BlocksToUtf16In<TByteOrder::LittleEndian>(Tables, Src, Count, Dst, Room, Written)
             : BlocksToUtf16In<TByteOrder::BigEndian>(Tables, Src, Count, Dst, Room, Written);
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
TESTENCODING_AVX2 inline std::int64_t BlocksToUtf8(const TMultiByteTables& Tables, const std::uint8_t* Src,
                                                   std::int64_t Count, std::uint8_t* Dst, std::int64_t Room,
                                                   std::int64_t& Written) {
  using namespace multibyte;
  const TLeadTest Test(Tables);
  const TCompactTable& Table = Compact();
  alignas(32) char16_t Units[BlockBytes];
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
    I += ReadCharacters(Tables, Src + I, Bytes, [&](char16_t Unit) { Units[N++] = Unit; });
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
  return Order == TByteOrder::LittleEndian ? TwoByteUnits<TByteOrder::LittleEndian>(Tables, Src, Count, I)
                                           : TwoByteUnits<TByteOrder::BigEndian>(Tables, Src, Count, I);
}

}  // namespace platform::detail::avx2
