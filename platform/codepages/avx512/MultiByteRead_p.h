// NOT PART OF THE PUBLIC API: the AVX-512 steps of a double-byte page (932, 936, 949,
// 950) to UTF-16 and to UTF-8, a block of 64 bytes from a character boundary at a time
// (MultiByteBlock_p.h finds the characters' starts from the block's lead bytes). The
// starts are compressed to the front of a register, which then picks each character's
// first byte out of the block; a character of one byte takes its code unit from
// registers of the page's single bytes, and the characters of two bytes are gathered
// from the pair table (faster here than a load each, by a loop on their bits or by
// inserting them one by one). No branch depends on where the spaces fall between the
// block's characters, as Korean text has one every few characters. A block where a
// lead byte reads alone is read again the scalar way, which ends it there, before
// anything is written. Runs of ASCII are widened or copied 64 bytes a step; blocks of
// 32 two-byte characters are read a character at a time (generic/MultiByteRead_p.h). Included by Avx512.cpp
// only. A page whose pairs do not gather is left to the next step of the record.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>

#include "platform/codepages/MultiByteBlock_p.h"
#include "platform/codepages/MultiByte_p.h"
#include "platform/codepages/avx512/Common_p.h"
#include "platform/codepages/generic/ByteOrder_p.h"
#include "platform/codepages/generic/MultiByteRead_p.h"

namespace platform::detail::avx512 {

// Byte indexes of two registers (0-63 the first, 64-127 the second) that set the byte
// pairs of 32 lanes of 16 bits: the low byte from the first register's byte J and the
// high one from the second's, J from 0 (`Front`) or from 32 (`Back`).
struct TInterleave {
  std::array<std::uint8_t, 64> Front{}, Back{};
  constexpr TInterleave() {
    for (int J = 0; J < 32; ++J) {
      Front[2 * J] = static_cast<std::uint8_t>(J);
      Front[2 * J + 1] = static_cast<std::uint8_t>(64 + J);
      Back[2 * J] = static_cast<std::uint8_t>(32 + J);
      Back[2 * J + 1] = static_cast<std::uint8_t>(96 + J);
    }
  }
};
inline constexpr TInterleave Interleave{};

// The bytes 0 to 63 in order, and the even and the odd bytes of two registers.
struct TByteOrders {
  std::array<std::uint8_t, 64> Iota{}, Even{}, Odd{};
  constexpr TByteOrders() {
    for (int J = 0; J < 64; ++J) {
      Iota[J] = static_cast<std::uint8_t>(J);
      Even[J] = static_cast<std::uint8_t>(2 * J);
      Odd[J] = static_cast<std::uint8_t>(2 * J + 1);
    }
  }
};
inline constexpr TByteOrders ByteOrders{};

// The low (`G` even) or high half of a register.
TESTENCODING_AVX512 inline __m256i Half(__m512i Both, int G) {
  return G % 2 == 0 ? _mm512_castsi512_si256(Both) : _mm512_extracti64x4_epi64(Both, 1);
}

// The blocks of 32 two-byte characters are read in order (multibyte::AllPairs); to
// UTF-16, so are those of a half of them before a run of ASCII (to UTF-8 that gained
// nothing).
using multibyte::Gathers;

// What the step needs of the page, loaded once per call.
class TPageReader {
 public:
  TESTENCODING_AVX512 explicit TPageReader(const TMultiByteTables& Tables) : Page(Tables) {
    for (int K = 0; K < 2; ++K) {
      First[K] = Bytes(Tables.LeadFirst[K]);
      Span[K] = Bytes(Tables.LeadLast[K] - Tables.LeadFirst[K]);
    }
    // The single bytes above ASCII, 0x80 to 0xFF, their code units' low and high bytes,
    // two registers each, indexed by the byte's low seven bits.
    const __m512i Even = Load(ByteOrders.Even.data()), Odd = Load(ByteOrders.Odd.data());
    for (int K = 0; K < 2; ++K) {
      const __m512i A = Load(Tables.Single.data() + 0x80 + 64 * K), B = Load(Tables.Single.data() + 0xA0 + 64 * K);
      SingleLow[K] = _mm512_permutex2var_epi8(A, Even, B);
      SingleHigh[K] = _mm512_permutex2var_epi8(A, Odd, B);
    }
    Iota = Load(ByteOrders.Iota.data());
    WordIota = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(Iota));
    Front = Load(Interleave.Front.data());
    Back = Load(Interleave.Back.data());
  }

  TESTENCODING_AVX512 multibyte::TBlockBytes Classify(__m512i V) const {
    const __mmask64 Lead = _mm512_cmple_epu8_mask(_mm512_sub_epi8(V, First[0]), Span[0]) |
                           _mm512_cmple_epu8_mask(_mm512_sub_epi8(V, First[1]), Span[1]);
    return {_cvtmask64_u64(_mm512_movepi8_mask(V)), _cvtmask64_u64(Lead)};
  }

  // Reads the characters of the block `V` at `P` (the byte after it readable) that
  // start at `Found.Starts`: passes their code units, in order, in groups of up to 16
  // to `Put(Units, Count)` and returns the bytes taken (64, or 65 where the last
  // character's trail lies past the block); or, where a lead byte reads alone, passes
  // nothing and returns 0. The characters of two bytes are gathered by groups of 16
  // characters (`ByGroups`), or packed first, at most 32 of them, in one or two gathers
  // and then spread to their places: fewer gathers, but the units come later, which
  // costs UTF-8, whose every place waits for the units before it.
  template <bool ByGroups, class TPut>
  TESTENCODING_AVX512 int Read(const std::uint8_t* P, __m512i V, const multibyte::TStarts& Found, TPut&& Put) const {
    using namespace multibyte;
    const __m512i Places = _mm512_maskz_compress_epi8(Found.Starts, Iota);
    const __m512i Firsts = _mm512_permutexvar_epi8(Places, V);
    // Each character as if of one byte: ASCII is itself, the other bytes are looked up.
    const __mmask64 Above = _mm512_movepi8_mask(Firsts);
    const __m512i Low =
        _mm512_mask_blend_epi8(Above, Firsts, _mm512_permutex2var_epi8(SingleLow[0], Firsts, SingleLow[1]));
    const __m512i High = _mm512_maskz_permutex2var_epi8(Above, SingleHigh[0], Firsts, SingleHigh[1]);
    const __m512i Singles[2] = {_mm512_permutex2var_epi8(Low, Front, High), _mm512_permutex2var_epi8(Low, Back, High)};
    const std::uint64_t PairChars = _pext_u64(Found.Pairs, Found.Starts);
    const int N = std::popcount(Found.Starts);
    // The gathers read four bytes from each index, which `Gathers` allows.
    if constexpr (ByGroups) {
      const __m512i Seconds = _mm512_permutexvar_epi8(Places, Load(P + 1));
      // The pair table indexes of all the characters, first byte high.
      const __m512i Indexes[2] = {_mm512_permutex2var_epi8(Seconds, Front, Firsts),
                                  _mm512_permutex2var_epi8(Seconds, Back, Firsts)};
      __m256i Units[4];
      __mmask16 Lone = 0;
#pragma GCC unroll 4
      for (int G = 0; G < 4; ++G) {
        Units[G] = Half(Singles[G / 2], G);
        // Gathered only where the group has a character of two bytes: not so in most of
        // the groups of a log's line.
        if (const auto Pairs = static_cast<__mmask16>(PairChars >> (16 * G)); Pairs != 0) {
          Units[G] = _mm512_cvtepi32_epi16(_mm512_mask_i32gather_epi32(_mm512_cvtepu16_epi32(Units[G]), Pairs,
                                                                       _mm512_cvtepu16_epi32(Half(Indexes[G / 2], G)),
                                                                       Page.Pairs.data(), 2));
          Lone |= _mm256_cmpeq_epi16_mask(Units[G], _mm256_set1_epi16(static_cast<short>(TMultiByteTables::LoneLead)));
        }
      }
      if (Lone != 0) [[unlikely]]
        return 0;
#pragma GCC unroll 4
      for (int G = 0; G < 4; ++G)
        if (16 * G < N) Put(Units[G], std::min(N - 16 * G, 16));
    } else {
      const __m512i PairPlaces = _mm512_maskz_compress_epi8(Found.Pairs, Iota);
      const __m512i Indexes = _mm512_permutex2var_epi8(_mm512_permutexvar_epi8(PairPlaces, Load(P + 1)), Front,
                                                       _mm512_permutexvar_epi8(PairPlaces, V));
      const int PairCount = std::popcount(Found.Pairs);
      __m256i Pairs[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
      for (int G = 0; 16 * G < PairCount; ++G)
        Pairs[G] = _mm512_cvtepi32_epi16(_mm512_mask_i32gather_epi32(
            _mm512_setzero_si512(), _cvtu32_mask16(_bzhi_u32(~0u, static_cast<unsigned>(PairCount - 16 * G))),
            _mm512_cvtepu16_epi32(Half(Indexes, G)), Page.Pairs.data(), 2));
      const __m512i Gathered = _mm512_inserti64x4(_mm512_castsi256_si512(Pairs[0]), Pairs[1], 1);
      if (_mm512_mask_cmpeq_epi16_mask(_cvtu32_mask32(_bzhi_u32(~0u, static_cast<unsigned>(PairCount))), Gathered,
                                       _mm512_set1_epi16(static_cast<short>(TMultiByteTables::LoneLead))) != 0)
          [[unlikely]]
        return 0;
      const auto FrontPairs = static_cast<std::uint32_t>(PairChars);
      // The back half's pairs follow those spread to the front half.
      const __m512i From = _mm512_add_epi16(WordIota, _mm512_set1_epi16(static_cast<short>(std::popcount(FrontPairs))));
      const __m512i Units[2] = {
          _mm512_mask_expand_epi16(Singles[0], _cvtu32_mask32(FrontPairs), Gathered),
          _mm512_mask_expand_epi16(Singles[1], _cvtu32_mask32(static_cast<std::uint32_t>(PairChars >> 32)),
                                   _mm512_permutexvar_epi16(From, Gathered))};
#pragma GCC unroll 4
      for (int G = 0; G < 4; ++G)
        if (16 * G < N) Put(Half(Units[G / 2], G), std::min(N - 16 * G, 16));
    }
    return BlockBytes + static_cast<int>(Found.Pairs >> (BlockBytes - 1));
  }

  // As `Read`, where a lead byte reads alone the characters up to it and with it, each
  // code unit passed to `PutUnit`, as the AVX2 step reads them.
  template <bool ByGroups, class TPut, class TPutUnit>
  TESTENCODING_AVX512 int Read(const std::uint8_t* P, __m512i V, const multibyte::TStarts& Found, TPut&& Put,
                               TPutUnit&& PutUnit) const {
    const int Taken = Read<ByGroups>(P, V, Found, Put);
    return Taken != 0 ? Taken : multibyte::ReadStarts(Page, P, Found.Starts, PutUnit);
  }

 private:
  const TMultiByteTables& Page;
  __m512i First[2], Span[2];
  __m512i SingleLow[2], SingleHigh[2];
  __m512i Iota, WordIota, Front, Back;
};

// The run of ASCII from `Src` on, 64 bytes a step, up to the first byte above ASCII or
// `Count`: each block, its last one loaded only up to `Count`, as `V` and `Stop`, a bit
// for each of its bytes past the run, to `Take`; returns the run's length.
template <class TTake>
TESTENCODING_AVX512 inline std::int64_t AsciiBlocks(const std::uint8_t* Src, std::int64_t Count, TTake&& Take) {
  for (std::int64_t I = 0;; I += multibyte::BlockBytes) {
    const std::int64_t Left = Count - I;
    const std::uint64_t In = Left >= multibyte::BlockBytes ? ~0ull : _bzhi_u64(~0ull, static_cast<unsigned>(Left));
    const __m512i V =
        Left >= multibyte::BlockBytes ? Load(Src + I) : _mm512_maskz_loadu_epi8(_cvtu64_mask64(In), Src + I);
    const std::uint64_t Stop = _cvtmask64_u64(_mm512_movepi8_mask(V)) | ~In;
    Take(I, V, Stop);
    if (Stop != 0) return I + std::countr_zero(Stop);
  }
}

// The ASCII from `Src` on as code units in `Order`; returns the bytes widened. Writes
// only their units.
template <TByteOrder Order>
TESTENCODING_AVX512 inline std::int64_t WidenAscii(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst) {
  return AsciiBlocks(Src, Count, [&](std::int64_t I, __m512i V, std::uint64_t Stop) TESTENCODING_AVX512 {
    __m512i Units[2] = {_mm512_cvtepu8_epi16(_mm512_castsi512_si256(V)),
                        _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(V, 1))};
    if constexpr (Order == TByteOrder::BigEndian)
      for (__m512i& Half : Units) Half = _mm512_slli_epi16(Half, 8);
    if (Stop != 0) {
      const int N = std::countr_zero(Stop);
      _mm512_mask_storeu_epi16(Dst + 2 * I, _cvtu32_mask32(_bzhi_u32(~0u, static_cast<unsigned>(N))), Units[0]);
      _mm512_mask_storeu_epi16(Dst + 2 * I + 64,
                               _cvtu32_mask32(_bzhi_u32(~0u, static_cast<unsigned>(std::max(N - 32, 0)))), Units[1]);
      return;
    }
    _mm512_storeu_si512(Dst + 2 * I, Units[0]);
    _mm512_storeu_si512(Dst + 2 * I + 64, Units[1]);
  });
}

// The ASCII from `Src` on copied; returns the bytes copied. Writes only them.
TESTENCODING_AVX512 inline std::int64_t CopyAscii(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst) {
  return AsciiBlocks(Src, Count, [&](std::int64_t I, __m512i V, std::uint64_t Stop) TESTENCODING_AVX512 {
    _mm512_mask_storeu_epi8(Dst + I, _cvtu64_mask64(Stop != 0 ? _bzhi_u64(~0ull, std::countr_zero(Stop)) : ~0ull), V);
  });
}

// The primitive of the generic block reader (generic/MultiByteRead_p.h) that it needs of
// this instruction set.
struct TBlocks {
  TESTENCODING_AVX512 static void PairIndices(const std::uint8_t* P, std::uint16_t* Index) {
    const __m512i V = Load(P);
    _mm512_storeu_si512(Index, _mm512_or_si512(_mm512_slli_epi16(V, 8), _mm512_srli_epi16(V, 8)));
  }
};

template <TByteOrder Order>
TESTENCODING_AVX512 inline std::int64_t BlocksToUtf16In(const TMultiByteTables& Page, const std::uint8_t* Src,
                                                        std::int64_t Count, std::uint8_t* Dst, std::int64_t Room,
                                                        std::int64_t& Written) {
  using namespace multibyte;
  const TPageReader Reader(Page);
  std::int64_t I = 0, Out = 0;
  while (I + BlockBytes < Count && Out + BlockBytes <= Room) {
    const __m512i V = Load(Src + I);
    const TBlockBytes Bytes = Reader.Classify(V);
    if (Bytes.High == 0) {
      // A long run of ASCII, as in logs: widened to its end without telling lead bytes.
      const std::int64_t N = WidenAscii<Order>(Src + I, std::min(Count - I, Room - Out), Dst + 2 * Out);
      I += N;
      Out += N;
      continue;
    }
    const TStarts Found = CharacterStarts(Bytes.Lead);
    if (ReadsInOrder(Found, Bytes)) {
      I += generic::ReadCharacters<TBlocks>(Page, Src + I, Bytes,
                                            [&](char16_t Unit) { StoreUnitIn<Order>(Dst + 2 * Out++, Unit); });
      continue;
    }
    I += Reader.Read<false>(
        Src + I, V, Found,
        [&](__m256i Units, int N) TESTENCODING_AVX512 {
          if constexpr (Order == TByteOrder::BigEndian)
            Units = _mm256_or_si256(_mm256_slli_epi16(Units, 8), _mm256_srli_epi16(Units, 8));
          _mm256_mask_storeu_epi16(Dst + 2 * Out, _cvtu32_mask16(_bzhi_u32(~0u, static_cast<unsigned>(N))), Units);
          Out += N;
        },
        [&](char16_t Unit) { StoreUnitIn<Order>(Dst + 2 * Out++, Unit); });
  }
  Written = Out;
  return I;
}

TESTENCODING_AVX512 inline std::int64_t BlocksToUtf16(const TMultiByteTables& Tables, const std::uint8_t* Src,
                                                      std::int64_t Count, std::uint8_t* Dst, std::int64_t Room,
                                                      TByteOrder Order, std::int64_t& Written) {
  Written = 0;
  if (!Gathers(Tables)) return 0;
  return generic::InOrder(
      Order, [&](auto O) __attribute__((always_inline)) {
        return BlocksToUtf16In<O.value>(Tables, Src, Count, Dst, Room, Written);
      });
}

TESTENCODING_AVX512 inline __m512i Set(int Value) { return _mm512_set1_epi32(Value); }

// Up to 16 code units of the BMP, no surrogates, as UTF-8 at `Out`: the first `Count`
// of `Units`; returns the bytes written, and writes nothing past them. Each unit's one
// to three bytes are made in a lane of 32 bits and the lanes' bytes compressed.
TESTENCODING_AVX512 inline int StoreUtf8(__m256i Units, int Count, std::uint8_t* Out) {
  const __m512i U = _mm512_cvtepu16_epi32(Units);
  const __mmask16 Wide = _mm512_cmpgt_epu32_mask(U, Set(0x7F)), Wider = _mm512_cmpgt_epu32_mask(U, Set(0x7FF));
  const __m512i Last = _mm512_slli_epi32(_mm512_or_si512(_mm512_and_si512(U, Set(0x3F)), Set(0x80)), 8);
  const __m512i Middle =
      _mm512_slli_epi32(_mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(U, 6), Set(0x3F)), Set(0x80)), 8);
  const __m512i Two = _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(U, 6), Set(0xC0)), Last);
  const __m512i Three = _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(U, 12), Set(0xE0)),
                                        _mm512_or_si512(Middle, _mm512_slli_epi32(Last, 8)));
  const __m512i Bytes = _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(U, Wide, Two), Wider, Three);
  const __m512i Kept = _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(Set(0xFF), Wide, Set(0xFFFF)), Wider, Set(0xFFFFFF));
  const std::uint64_t Which =
      _cvtmask64_u64(_mm512_test_epi8_mask(Kept, Kept)) & _bzhi_u64(~0ull, static_cast<unsigned>(4 * Count));
  const int N = std::popcount(Which);
  _mm512_mask_storeu_epi8(Out, _cvtu64_mask64(_bzhi_u64(~0ull, static_cast<unsigned>(N))),
                          _mm512_maskz_compress_epi8(_cvtu64_mask64(Which), Bytes));
  return N;
}

// The page to UTF-8 by blocks, its blocks of 32 two-byte characters and those where a
// lead byte reads alone read a character at a time (generic/MultiByteRead_p.h).
TESTENCODING_AVX512 inline std::int64_t BlocksToUtf8(const TMultiByteTables& Page, const std::uint8_t* Src,
                                                     std::int64_t Count, std::uint8_t* Dst, std::int64_t Room,
                                                     std::int64_t& Written) {
  using namespace multibyte;
  Written = 0;
  if (!Gathers(Page)) return 0;
  const TPageReader Reader(Page);
  std::int64_t I = 0, Out = 0;
  while (I + BlockBytes + Utf8BlockAfter <= Count && Out + Utf8BlockRoom <= Room) {
    const __m512i V = Load(Src + I);
    const TBlockBytes Bytes = Reader.Classify(V);
    if (Bytes.High == 0) {
      const std::int64_t N = CopyAscii(Src + I, std::min(Count - I, Room - Out), Dst + Out);
      I += N;
      Out += N;
      continue;
    }
    alignas(32) char16_t Units[BlockBytes];
    int Kept = 0;
    const auto Keep = [&](char16_t Unit) { Units[Kept++] = Unit; };
    const TStarts Found = CharacterStarts(Bytes.Lead);
    if (AllPairs(Found))
      I += generic::ReadCharacters<TBlocks>(Page, Src + I, Bytes, Keep);
    else
      I += Reader.Read<true>(
          Src + I, V, Found, [&](__m256i Group, int N) TESTENCODING_AVX512 { Out += StoreUtf8(Group, N, Dst + Out); },
          Keep);
    for (int K = 0; K < Kept; K += 16)
      Out +=
          StoreUtf8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Units + K)), std::min(Kept - K, 16), Dst + Out);
  }
  Written = Out;
  return I;
}

}  // namespace platform::detail::avx512
