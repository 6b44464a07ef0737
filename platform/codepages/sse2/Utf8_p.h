// NOT PART OF THE PUBLIC API: the SSE2 steps of the UTF-8 conversions of a single-byte
// page (Kernels_p.h's TUtf8Steps), 16 bytes or characters a step. Included by Sse2.cpp.
#pragma once

#include <emmintrin.h>

#include <cstring>

#include "platform/codepages/Vector_p.h"

namespace platform::detail::sse2 {

// Bits set in `X`, without the library call that the baseline instruction set needs.
inline int BitCount(unsigned X) {
  X = X - ((X >> 1) & 0x55555555u);
  X = (X & 0x33333333u) + ((X >> 2) & 0x33333333u);
  return static_cast<int>((((X + (X >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

// Steps of 16 bytes that hold only ASCII and complete sequences of two or three bytes,
// which is nearly all text outside emoji and rare scripts, are checked and counted
// with vector code. `Previous1` and `Previous2` hold the bytes one and two before each
// lane. A step holds something else (a four-byte sequence, anything ill-formed) when
// its `Cont` is -1.
struct TStepMasks {
  int Cont;   // continuation bytes
  int Lead3;  // leads of three-byte sequences
};

inline __m128i InRange(__m128i X, int Low, int High) {
  return _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(X, _mm_set1_epi8(static_cast<char>(Low))),
                                      _mm_set1_epi8(static_cast<char>(High - Low))),
                        _mm_setzero_si128());
}

inline TStepMasks ShortSequenceStep(__m128i V, __m128i Previous1, __m128i Previous2) {
  const __m128i Cont = _mm_cmplt_epi8(V, _mm_set1_epi8(-64));  // 80-BF
  const __m128i Lead3 = InRange(V, 0xE0, 0xEF);
  const __m128i Known = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi8(V, _mm_set1_epi8(-1)), Cont),
                                     _mm_or_si128(InRange(V, 0xC2, 0xDF), Lead3));
  // A continuation exactly where a lead one or two bytes before asks for one.
  const __m128i Expected = _mm_or_si128(InRange(Previous1, 0xC2, 0xEF), InRange(Previous2, 0xE0, 0xEF));
  // After E0 no overlong form (80-9F), after ED no surrogate (A0-BF).
  const __m128i Overlong = _mm_and_si128(_mm_cmpeq_epi8(Previous1, _mm_set1_epi8(static_cast<char>(0xE0))),
                                         _mm_cmplt_epi8(V, _mm_set1_epi8(static_cast<char>(0xA0))));
  const __m128i Surrogate = _mm_and_si128(_mm_cmpeq_epi8(Previous1, _mm_set1_epi8(static_cast<char>(0xED))),
                                          _mm_cmpgt_epi8(V, _mm_set1_epi8(static_cast<char>(0x9F))));
  const __m128i Good =
      _mm_andnot_si128(_mm_or_si128(Overlong, Surrogate), _mm_and_si128(Known, _mm_cmpeq_epi8(Cont, Expected)));
  if (_mm_movemask_epi8(Good) != 0xFFFF) return {-1, 0};
  return {_mm_movemask_epi8(Cont), _mm_movemask_epi8(Lead3)};
}

// A step always starts where a character starts (the steps before it took whole
// sequences, and the scalar code whole sequences or ill-formed subsequences), so
// nothing before it asks for a continuation: the bytes before it are taken as zero.
inline TStepMasks ShortSequenceStepOf(__m128i V) {
  return ShortSequenceStep(V, _mm_slli_si128(V, 1), _mm_slli_si128(V, 2));
}

// How many of the `Width` bytes at `P` a step takes: a sequence that runs past the step
// is left for the next one.
inline int StepTaken(const std::uint8_t* P, int Width) {
  if (P[Width - 2] >= 0xE0) return Width - 2;
  if (P[Width - 1] >= 0xC2) return Width - 1;
  return Width;
}

// The characters in the first `Taken` lanes of a step.
inline int StepUnits(int Cont, int Taken) {
  return Taken - BitCount(static_cast<unsigned>(Cont) & ((1u << Taken) - 1));
}

// --- UTF-8 to the page.

// Counts the characters of consecutive steps of 16 bytes from `I` on.
inline std::int64_t DecodedLength(const std::uint8_t* Src, std::int64_t Count, std::int64_t& I) {
  std::int64_t Units = 0;
  while (I + 16 <= Count) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + I));
    if (_mm_movemask_epi8(V) == 0) {  // all ASCII: one mask test
      Units += 16;
      I += 16;
      continue;
    }
    const TStepMasks Masks = ShortSequenceStepOf(V);
    if (Masks.Cont < 0) break;
    const int Taken = StepTaken(Src + I, 16);
    Units += StepUnits(Masks.Cont, Taken);
    I += Taken;
  }
  return Units;
}

// The character bytes of a step of ASCII and short sequences, written from `Out` on
// with the continuation lanes dropped (up to 24 bytes may be touched): each byte is
// computed in its lead's lane as ASCII or from the page's run, the rest from the table.
inline void DecodeStep(const TSingleByteTables& Tables, const std::uint8_t* Src, TStepMasks Masks, char* Out) {
  const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src));
  if (Masks.Cont == 0) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), V);
    return;
  }
  alignas(16) std::uint8_t Bytes[16];
  const __m128i Next1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 1));
  const __m128i Zero = _mm_setzero_si128();
  const TLinearRun& Run = Tables.Run;
  const __m128i RunFirst = _mm_set1_epi16(static_cast<short>(Run.FirstUnit));
  const __m128i RunLast = _mm_set1_epi16(static_cast<short>(Run.Length == 0 ? 0 : Run.Length - 1));
  const __m128i RunToByte = _mm_set1_epi16(static_cast<short>(Run.FirstByte));
  // Two-byte codes in the lead lanes; three-byte leads, ASCII-free, go to the table.
  const auto Map = [&](__m128i Lead, __m128i Trail, __m128i& Ok) {
    const __m128i Two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(Lead, _mm_set1_epi16(0x1F)), 6),
                                     _mm_and_si128(Trail, _mm_set1_epi16(0x3F)));
    const __m128i IsAscii = _mm_cmpgt_epi16(_mm_set1_epi16(0x80), Lead);
    const __m128i Offset = _mm_sub_epi16(Two, RunFirst);
    const __m128i InRun =
        Run.Length == 0 ? Zero : _mm_andnot_si128(IsAscii, _mm_cmpeq_epi16(_mm_subs_epu16(Offset, RunLast), Zero));
    Ok = _mm_or_si128(IsAscii, InRun);
    return _mm_or_si128(_mm_and_si128(IsAscii, Lead), _mm_and_si128(InRun, _mm_add_epi16(Offset, RunToByte)));
  };
  __m128i OkLo, OkHi;
  const __m128i MLo = Map(_mm_unpacklo_epi8(V, Zero), _mm_unpacklo_epi8(Next1, Zero), OkLo);
  const __m128i MHi = Map(_mm_unpackhi_epi8(V, Zero), _mm_unpackhi_epi8(Next1, Zero), OkHi);
  _mm_store_si128(reinterpret_cast<__m128i*>(Bytes), _mm_packus_epi16(MLo, MHi));
  unsigned Others =
      (~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(OkLo, OkHi))) | static_cast<unsigned>(Masks.Lead3)) &
      ~static_cast<unsigned>(Masks.Cont) & 0xFFFFu;
  for (; Others != 0; Others &= Others - 1) {
    const int K = __builtin_ctz(Others);
    Bytes[K] = Tables.FromUnicode[ShortSequenceCode(Src + K)];
  }
  // Drops the continuation lanes, without a branch.
  int Kept = 0;
  for (int K = 0; K < 16; ++K) {
    Out[Kept] = static_cast<char>(Bytes[K]);
    Kept += ((Masks.Cont >> K) & 1) ^ 1;
  }
}

// Converts consecutive steps from `I` on, while they hold only ASCII and short
// sequences and there is room; returns the characters written and moves `I` past the
// steps taken. Steps of plain ASCII are copied 32 bytes at a time. A step stores up to
// 24 bytes from where it writes; every 3 bytes of input give at least one character,
// so with 75 bytes still to read those stores stay inside the result, as callers with
// a longer destination rely on.
inline std::int64_t Decode(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                           std::int64_t& I, char* Dst, std::int64_t Room) {
  std::int64_t Written = 0;
  while (I + 75 <= Count && Room - Written >= 32) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + I));
    {
      const __m128i W = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + I + 16));
      if (_mm_movemask_epi8(_mm_or_si128(V, W)) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + Written), V);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + Written + 16), W);
        Written += 32;
        I += 32;
        continue;
      }
    }
    const TStepMasks Masks = ShortSequenceStepOf(V);
    if (Masks.Cont < 0) break;
    const int Taken = StepTaken(Src + I, 16);
    DecodeStep(Tables, Src + I, Masks, Dst + Written);
    Written += StepUnits(Masks.Cont, Taken);
    I += Taken;
  }
  return Written;
}

// --- The page to UTF-8.

// The UTF-8 length of a single-byte page's text: 16 characters a step, each ASCII
// byte 1, each other byte 2, plus 1 for each that is neither ASCII nor in the run and
// takes 3 (or 1 less for one that takes 1, though no page here has one).
inline std::int64_t EncodedLength(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                                  std::int64_t& I) {
  std::int64_t Bytes = 0;
  const TLinearRun& Run = Tables.Run;
  const bool RunTakesTwo = Run.Utf8Length() == 2;
  const __m128i RunFirstByte = _mm_set1_epi8(static_cast<char>(Run.FirstByte));
  const __m128i RunLast = _mm_set1_epi8(static_cast<char>(RunTakesTwo ? Run.Length - 1 : 0));
  for (; I + 16 <= Count; I += 16) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + I));
    const unsigned High = static_cast<unsigned>(_mm_movemask_epi8(V));
    Bytes += 16 + BitCount(High);
    if (High == 0) continue;
    const __m128i InRun = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(V, RunFirstByte), RunLast), _mm_setzero_si128());
    unsigned Others = High & ~(RunTakesTwo ? static_cast<unsigned>(_mm_movemask_epi8(InRun)) : 0u);
    for (; Others != 0; Others &= Others - 1) Bytes += Tables.Utf8Length[Src[I + __builtin_ctz(Others)]] - 2;
  }
  return Bytes;
}

// Steps of 16 characters. The ASCII before the first other character and after the
// last are stored 16 bytes at once; each character between is written as four bytes
// with the pointer moved by its real length. A step stores at most 16 bytes beyond
// its own, which the 16 or more characters after it write over: nothing past the
// result is touched, as callers with a longer destination rely on.
inline std::int64_t Encode(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                           std::int64_t& I, char* Dst, std::int64_t Room) {
  auto* Out = reinterpret_cast<std::uint8_t*>(Dst);
  auto* const End = Out + Room;
  for (; I + 32 <= Count && End - Out >= 64; I += 16) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + I));
    const unsigned High = static_cast<unsigned>(_mm_movemask_epi8(V));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), V);
    if (High == 0) {
      Out += 16;
      continue;
    }
    const int First = BitCount(High) > 4 ? 0 : __builtin_ctz(High);  // text of another script: every character
    const int Last = BitCount(High) > 4 ? 15 : 31 - __builtin_clz(High);
    Out += First;
    for (int K = First; K <= Last; ++K) {
      std::memcpy(Out, &Tables.Utf8Of[Src[I + K]], 4);  // little-endian: lowest byte first
      Out += Tables.Utf8Length[Src[I + K]];
    }
    const int Tail = 15 - Last;  // ASCII after the last other character
    if (I + Last + 17 <= Count) {
      std::memcpy(Out, Src + I + Last + 1, 16);  // bytes past the tail are written over later
    } else {
      for (int K = 0; K < Tail; ++K) Out[K] = Src[I + Last + 1 + K];
    }
    Out += Tail;
  }
  return Out - reinterpret_cast<std::uint8_t*>(Dst);
}

}  // namespace platform::detail::sse2
