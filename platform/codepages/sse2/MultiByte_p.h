// NOT PART OF THE PUBLIC API: the SSE2 steps of the double-byte pages (932, 936, 949,
// 950): the primitives of the generic loops over runs of ASCII and blocks of 64 bytes,
// 16 bytes at a time, and UTF-8 to the page, 16 bytes a step. Included by Sse2.cpp only.
#pragma once

#include <emmintrin.h>

#include "platform/codepages/CodePageTables_p.h"
#include "platform/codepages/MultiByteBlock_p.h"
#include "platform/codepages/MultiByte_p.h"
#include "platform/codepages/generic/AsciiRuns_p.h"
#include "platform/codepages/generic/MultiByteRead_p.h"
#include "platform/codepages/sse2/Utf8_p.h"

namespace platform::detail::sse2 {

inline __m128i Load16(const std::uint8_t* P) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P)); }
inline void Store16(std::uint8_t* P, __m128i V) { _mm_storeu_si128(reinterpret_cast<__m128i*>(P), V); }

// The code units of eight UTF-8 bytes, widened to 16 bits with the one and two bytes
// after each (`B1`, `B2`), each computed as if its byte began a character of one, two
// or three bytes; the lanes of continuation bytes hold nonsense, for the caller to drop.
inline __m128i SequenceUnits(__m128i B0, __m128i B1, __m128i B2) {
  const __m128i Low6 = _mm_set1_epi16(0x3F);
  B1 = _mm_and_si128(B1, Low6);
  B2 = _mm_and_si128(B2, Low6);
  // The lead's low four bits land at the top of 16 bits by themselves.
  const __m128i Three = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(B0, 12), _mm_slli_epi16(B1, 6)), B2);
  const __m128i Two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(B0, _mm_set1_epi16(0x1F)), 6), B1);
  const __m128i IsThree = _mm_cmpgt_epi16(B0, _mm_set1_epi16(0xDF)),
                IsAscii = _mm_cmplt_epi16(B0, _mm_set1_epi16(0x80));
  const __m128i Long = _mm_or_si128(_mm_and_si128(IsThree, Three), _mm_andnot_si128(IsThree, Two));
  return _mm_or_si128(_mm_and_si128(IsAscii, B0), _mm_andnot_si128(IsAscii, Long));
}

// UTF-8 to the page (Kernels_p.h's FFromUtf8), 16 bytes a step checked as
// sse2/Utf8_p.h's single-byte steps check them: a step takes its whole characters and
// leaves one that runs past it to the next. The code units of a step go to a small
// array, which stays in the fastest cache, and from there through the page's table.
// Two steps of ASCII are copied at once.
inline std::int64_t FromUtf8(const TMultiByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                             std::uint8_t* Dst, std::int64_t DstCapacity, TUtf8Decoded& Done) {
  // The count alone (`Dst` null) is left to the scalar code.
  if (Dst == nullptr) return 0;
  // A step writes at most 32 bytes and one ahead; with 48 bytes still to read after it
  // and 8 bytes of room, the next character follows and fits, and writes over that one.
  constexpr std::int64_t Ahead = 64, RoomNeeded = 40;
  std::int64_t I = 0, Out = Done.Chars, Units = 0;
  alignas(16) std::uint16_t Codes[16];
  const __m128i Zero = _mm_setzero_si128();
  while (I + Ahead <= Count && DstCapacity - Out >= RoomNeeded) {
    const __m128i V = Load16(Src + I);
    {
      const __m128i W = Load16(Src + I + 16);
      if (_mm_movemask_epi8(_mm_or_si128(V, W)) == 0) {
        Store16(Dst + Out, V);
        Store16(Dst + Out + 16, W);
        I += 32;
        Out += 32;
        Units += 32;
        continue;
      }
    }
    const TStepMasks Masks = ShortSequenceStepOf(V);
    if (Masks.Cont < 0) break;
    const int Taken = StepTaken(Src + I, 16);
    const __m128i Next1 = Load16(Src + I + 1), Next2 = Load16(Src + I + 2);
    Store16(reinterpret_cast<std::uint8_t*>(Codes),
            SequenceUnits(_mm_unpacklo_epi8(V, Zero), _mm_unpacklo_epi8(Next1, Zero), _mm_unpacklo_epi8(Next2, Zero)));
    Store16(reinterpret_cast<std::uint8_t*>(Codes + 8),
            SequenceUnits(_mm_unpackhi_epi8(V, Zero), _mm_unpackhi_epi8(Next1, Zero), _mm_unpackhi_epi8(Next2, Zero)));
    const std::uint32_t Starts = ~static_cast<std::uint32_t>(Masks.Cont) & ((1u << Taken) - 1);
    Out += Tables.StoreLanes(Codes, Starts, Dst + Out);
    Units += BitCount(Starts);
    I += Taken;
  }
  Done.Chars = Out;
  Done.Units += Units;
  return I;
}

// Whether each byte is in one of the page's two ranges of lead bytes: its distance
// above the range's first byte, unsigned, is at most the range's span.
struct TLeadTest {
  __m128i First[2], Span[2];
  explicit TLeadTest(const TMultiByteTables& Tables) {
    for (int K = 0; K < 2; ++K) {
      First[K] = _mm_set1_epi8(static_cast<char>(Tables.LeadFirst[K]));
      Span[K] = _mm_set1_epi8(static_cast<char>(Tables.LeadLast[K] - Tables.LeadFirst[K]));
    }
  }
  __m128i Leads(__m128i V) const {
    const __m128i Above0 = _mm_sub_epi8(V, First[0]), Above1 = _mm_sub_epi8(V, First[1]);
    return _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(Above0, Span[0]), Above0),
                        _mm_cmpeq_epi8(_mm_min_epu8(Above1, Span[1]), Above1));
  }
  multibyte::TBlockBytes Classify(const std::uint8_t* P) const {
    multibyte::TBlockBytes Bytes{0, 0};
    for (int Q = 0; Q < 4; ++Q) {
      const __m128i V = Load16(P + 16 * Q);
      Bytes.High |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(V))} << (16 * Q);
      Bytes.Lead |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(Leads(V)))} << (16 * Q);
    }
    return Bytes;
  }
};

// The 32 pairs of a block as the pair table's indices: each 16-bit lane's bytes swapped.
inline void PairIndices(const std::uint8_t* P, std::uint16_t* Index) {
  for (int Q = 0; Q < 4; ++Q) {
    const __m128i V = Load16(P + 16 * Q);
    Store16(reinterpret_cast<std::uint8_t*>(Index + 8 * Q), _mm_or_si128(_mm_slli_epi16(V, 8), _mm_srli_epi16(V, 8)));
  }
}

// The primitives of the generic loops (generic/AsciiRuns_p.h, generic/MultiByteRead_p.h),
// 16 bytes a block.
struct TBlocks {
  static constexpr int Bytes = 16;
  static unsigned High(const std::uint8_t* P) { return static_cast<unsigned>(_mm_movemask_epi8(Load16(P))); }
  static void Copy(const std::uint8_t* P, std::uint8_t* Out) { Store16(Out, Load16(P)); }
  // The byte and a zero byte, in `Order`.
  template <TByteOrder Order>
  static void Widen(const std::uint8_t* P, std::uint8_t* Out) {
    const __m128i V = Load16(P), Zero = _mm_setzero_si128();
    if constexpr (Order == TByteOrder::LittleEndian) {
      Store16(Out, _mm_unpacklo_epi8(V, Zero));
      Store16(Out + 16, _mm_unpackhi_epi8(V, Zero));
    } else {
      Store16(Out, _mm_unpacklo_epi8(Zero, V));
      Store16(Out + 16, _mm_unpackhi_epi8(Zero, V));
    }
  }
  // A unit's high byte, or bit 7 of its low byte, set shows in the test.
  template <TByteOrder Order>
  static bool AllAscii(const std::uint8_t* P) {
    const __m128i HighBits = _mm_set1_epi16(static_cast<short>(Order == TByteOrder::LittleEndian ? 0xFF80 : 0x80FF));
    const __m128i Wide = _mm_and_si128(_mm_or_si128(Load16(P), Load16(P + 16)), HighBits);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(Wide, _mm_setzero_si128())) == 0xFFFF;
  }
  template <TByteOrder Order>
  static void Narrow(const std::uint8_t* P, std::uint8_t* Out) {
    __m128i A = Load16(P), B = Load16(P + 16);
    if constexpr (Order == TByteOrder::BigEndian) {
      A = _mm_srli_epi16(A, 8);
      B = _mm_srli_epi16(B, 8);
    }
    Store16(Out, _mm_packus_epi16(A, B));
  }
  using TLeadTest = sse2::TLeadTest;
  static void PairIndices(const std::uint8_t* P, std::uint16_t* Index) { sse2::PairIndices(P, Index); }
};

// The steps, each the generic loop over these primitives.
inline std::int64_t AsciiLength(const std::uint8_t* Src, std::int64_t Count) {
  return generic::AsciiLength<TBlocks>(Src, Count);
}
inline std::int64_t CopyAscii(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst) {
  return generic::CopyAscii<TBlocks>(Src, Count, Dst);
}
inline std::int64_t WidenAscii(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst, TByteOrder Order) {
  return generic::WidenAscii<TBlocks>(Src, Count, Dst, Order);
}
inline std::int64_t NarrowAscii(const std::uint8_t* Src, std::int64_t Count, TByteOrder Order, std::uint8_t* Dst) {
  return generic::NarrowAscii<TBlocks>(Src, Count, Order, Dst);
}
inline std::int64_t AsciiUnitLength(const std::uint8_t* Src, std::int64_t Count, TByteOrder Order) {
  return generic::AsciiUnitLength<TBlocks>(Src, Count, Order);
}
inline std::int64_t BlocksToUtf16(const TMultiByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                                  std::uint8_t* Dst, std::int64_t Room, TByteOrder Order, std::int64_t& Written) {
  return generic::BlocksToUtf16<TBlocks>(Tables, Src, Count, Dst, Room, Order, Written);
}

}  // namespace platform::detail::sse2
