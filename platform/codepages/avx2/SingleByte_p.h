// NOT PART OF THE PUBLIC API: the AVX2 kernels of a single-byte page and UTF-16: those
// of sse2/SingleByte_p.h, 32 characters a step, finishing with them. Packing and
// unpacking work within each 128-bit half, hence the permutes that put the halves back
// in order. Included by Avx2.cpp only.
#pragma once

#include <immintrin.h>

#include <algorithm>

#include "platform/codepages/Vector_p.h"
#include "platform/codepages/avx2/Common_p.h"

namespace platform::detail::avx2 {

TESTENCODING_AVX2 inline __m256i SwapBytes(__m256i V) {
  const __m256i Swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9,
                                        8, 11, 10, 13, 12, 15, 14);
  return _mm256_shuffle_epi8(V, Swap);
}

TESTENCODING_AVX2 inline __m256i MapUnits(__m256i Units, __m256i RunFirst, __m256i RunLast, __m256i RunToByte,
                                          __m256i& Ok) {
  const __m256i Zero = _mm256_setzero_si256();
  const __m256i IsAscii = _mm256_cmpeq_epi16(_mm256_subs_epu16(Units, _mm256_set1_epi16(0x7F)), Zero);
  const __m256i Offset = _mm256_sub_epi16(Units, RunFirst);
  const __m256i InRun = _mm256_cmpeq_epi16(_mm256_subs_epu16(Offset, RunLast), Zero);
  Ok = _mm256_or_si256(IsAscii, InRun);
  return _mm256_or_si256(_mm256_and_si256(IsAscii, Units),
                         _mm256_and_si256(InRun, _mm256_add_epi16(Offset, RunToByte)));
}

TESTENCODING_AVX2 inline __m256i LoadUnits(const std::uint8_t* Src, std::int64_t At) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + 2 * At));
}
TESTENCODING_AVX2 inline __m256i LoadChars(const char* Src, std::int64_t At) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + At));
}

// 32 ASCII units, still in their byte order, to their bytes.
template <TByteOrder Order>
TESTENCODING_AVX2 inline __m256i PackAscii(__m256i A, __m256i B) {
  if constexpr (Order == TByteOrder::BigEndian) {
    A = _mm256_srli_epi16(A, 8);
    B = _mm256_srli_epi16(B, 8);
  }
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(A, B), 0xD8);
}

// 32 ASCII characters widened to units in the byte order, stored at `Out`.
template <TByteOrder Order>
TESTENCODING_AVX2 inline void WidenAscii(__m256i V, std::uint8_t* Out) {
  __m256i Lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(V)),
          Hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(V, 1));
  if constexpr (Order == TByteOrder::BigEndian) {
    Lo = _mm256_slli_epi16(Lo, 8);
    Hi = _mm256_slli_epi16(Hi, 8);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out), Lo);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + 32), Hi);
}

// The constants of `FromUtf16Block`.
struct TRunUnits {
  __m256i First, Last, ToByte;
  explicit TESTENCODING_AVX2 TRunUnits(const TLinearRun& Run)
      : First(_mm256_set1_epi16(static_cast<short>(Run.FirstUnit))),
        Last(_mm256_set1_epi16(static_cast<short>(Run.Length - 1))),
        ToByte(_mm256_set1_epi16(static_cast<short>(Run.FirstByte))) {}
};

// 32 units, `A` and `B` as loaded, to the page's bytes at `Dst`: ASCII as itself, the
// page's run arithmetically, the table for the others.
template <TByteOrder Order>
TESTENCODING_AVX2 inline void FromUtf16Block(const TSingleByteTables& Tables, const TRunUnits& Run, __m256i A,
                                             __m256i B, const std::uint8_t* Src, char* Dst) {
  if constexpr (Order == TByteOrder::BigEndian) {
    A = SwapBytes(A);
    B = SwapBytes(B);
  }
  __m256i OkA, OkB;
  const __m256i MA = MapUnits(A, Run.First, Run.Last, Run.ToByte, OkA);
  const __m256i MB = MapUnits(B, Run.First, Run.Last, Run.ToByte, OkB);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst), _mm256_permute4x64_epi64(_mm256_packus_epi16(MA, MB), 0xD8));
  const __m256i Ok = _mm256_permute4x64_epi64(_mm256_packs_epi16(OkA, OkB), 0xD8);
  if (const unsigned Others = ~static_cast<unsigned>(_mm256_movemask_epi8(Ok)); Others != 0)
    FixOthers<32>(Others, [&](int K) { Dst[K] = static_cast<char>(Tables.FromUnicode[LoadUnit(Src + 2 * K, Order)]); });
}

template <TByteOrder Order>
TESTENCODING_AVX2 std::int64_t FromUtf16Run(const TSingleByteTables& Tables, const std::uint8_t* Src,
                                            std::int64_t Count, char* Dst) {
  constexpr bool Big = Order == TByteOrder::BigEndian;
  const TRunUnits Run(Tables.Run);
  const __m256i NotAscii = _mm256_set1_epi16(static_cast<short>(Big ? 0x80FF : 0xFF80));  // as the bytes lie
  std::int64_t I = 0;
  for (; I + 32 <= Count; I += 32) {
    const __m256i A = LoadUnits(Src, I), B = LoadUnits(Src, I + 16);
    if (_mm256_testz_si256(_mm256_or_si256(A, B), NotAscii)) {
      // All ASCII, one mask test: packed, with no table work.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + I), PackAscii<Order>(A, B));
      continue;
    }
    FromUtf16Block<Order>(Tables, Run, A, B, Src + 2 * I, Dst + I);
  }
  return I;
}

// How many steps of 32 characters a Western kernel takes the way of 80-9F, once a step
// needs it, before it tests for Latin-1 again: text typed on a desktop has a curly
// quote or a dash every sentence or so, and a branch per step between the two ways
// would follow the text.
constexpr int DesktopStretch = 8;

// 32 units of a Western page, `A` and `B` as loaded, to its bytes at `Dst`: packed, and
// the units that are not their own bytes (above FF, or 80-9F) from the table.
template <TByteOrder Order>
TESTENCODING_AVX2 inline void FromUtf16WesternBlock(const TSingleByteTables& Tables, __m256i A, __m256i B,
                                                    const std::uint8_t* Src, char* Dst) {
  const __m256i Packed = PackAscii<Order>(A, B);
  __m256i HighA, HighB;  // each unit's high byte
  if constexpr (Order == TByteOrder::BigEndian) {
    HighA = _mm256_and_si256(A, _mm256_set1_epi16(0xFF));
    HighB = _mm256_and_si256(B, _mm256_set1_epi16(0xFF));
  } else {
    HighA = _mm256_srli_epi16(A, 8);
    HighB = _mm256_srli_epi16(B, 8);
  }
  const __m256i Highs = _mm256_permute4x64_epi64(_mm256_packus_epi16(HighA, HighB), 0xD8);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst), Packed);
  const unsigned Others =
      static_cast<unsigned>(_mm256_movemask_epi8(Is80To9F(Packed))) |
      ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Highs, _mm256_setzero_si256())));
  FixOthers<32>(Others, [&](int K) { Dst[K] = static_cast<char>(Tables.FromUnicode[LoadUnit(Src + 2 * K, Order)]); });
}

// A Western page's units to its bytes: a step of Latin-1 (units that fit a byte, none
// in 80-9F) packed after two tests, ASCII the same way (a branch between the two would
// follow the text, which mixes them every few words), two steps tested at once; a step
// that is not Latin-1 starts a stretch of `FromUtf16WesternBlock`.
template <TByteOrder Order>
TESTENCODING_AVX2 std::int64_t FromUtf16Western(const TSingleByteTables& Tables, const std::uint8_t* Src,
                                                std::int64_t Count, char* Dst) {
  constexpr bool Big = Order == TByteOrder::BigEndian;
  const __m256i NotLatin1 = _mm256_set1_epi16(static_cast<short>(Big ? 0x00FF : 0xFF00));  // as the bytes lie
  std::int64_t I = 0;
  while (I + 64 <= Count) {
    const __m256i A = LoadUnits(Src, I), B = LoadUnits(Src, I + 16), C = LoadUnits(Src, I + 32),
                  D = LoadUnits(Src, I + 48);
    const __m256i First = PackAscii<Order>(A, B), Second = PackAscii<Order>(C, D);
    // Either has a byte of 80-9F where their signed least has, and a unit above FF
    // where any has a high byte: one test for both.
    const __m256i NotOwn =
        _mm256_or_si256(Is80To9F(_mm256_min_epi8(First, Second)),
                        _mm256_and_si256(_mm256_or_si256(_mm256_or_si256(A, B), _mm256_or_si256(C, D)), NotLatin1));
    if (_mm256_testz_si256(NotOwn, NotOwn)) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + I), First);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + I + 32), Second);
      I += 64;
      continue;
    }
    for (int K = 0; K < DesktopStretch && I + 32 <= Count; ++K, I += 32)
      FromUtf16WesternBlock<Order>(Tables, LoadUnits(Src, I), LoadUnits(Src, I + 16), Src + 2 * I, Dst + I);
  }
  for (; I + 32 <= Count; I += 32)
    FromUtf16WesternBlock<Order>(Tables, LoadUnits(Src, I), LoadUnits(Src, I + 16), Src + 2 * I, Dst + I);
  return I;
}

template <TByteOrder Order>
TESTENCODING_AVX2 std::int64_t FromUtf16(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                                         char* Dst) {
  return IsWestern(Tables) ? FromUtf16Western<Order>(Tables, Src, Count, Dst)
                           : FromUtf16Run<Order>(Tables, Src, Count, Dst);
}

template <TByteOrder Order>
TESTENCODING_AVX2 std::int64_t ToUtf16Run(const TSingleByteTables& Tables, const char* Src, std::int64_t Count,
                                          std::uint8_t* Dst) {
  const TLinearRun& Run = Tables.Run;
  constexpr bool Big = Order == TByteOrder::BigEndian;
  const __m256i Zero = _mm256_setzero_si256();
  const __m256i RunFirstByte = _mm256_set1_epi8(static_cast<char>(Run.FirstByte));
  const __m256i RunLast = _mm256_set1_epi8(static_cast<char>(Run.Length - 1));
  const __m256i ByteToUnit = _mm256_set1_epi16(static_cast<short>(Run.FirstUnit - Run.FirstByte));
  std::int64_t I = 0;
  for (; I + 32 <= Count; I += 32) {
    const __m256i Raw = LoadChars(Src, I);
    const unsigned High = static_cast<unsigned>(_mm256_movemask_epi8(Raw));
    if (High == 0) {
      // All ASCII, one mask test: widened, with no table work, 64 characters a step while it lasts.
      WidenAscii<Order>(Raw, Dst + 2 * I);
      for (; I + 96 <= Count; I += 64) {
        const __m256i A = LoadChars(Src, I + 32), B = LoadChars(Src, I + 64);
        if (_mm256_movemask_epi8(_mm256_or_si256(A, B)) != 0) break;
        WidenAscii<Order>(A, Dst + 2 * I + 64);
        WidenAscii<Order>(B, Dst + 2 * I + 128);
      }
      continue;
    }
    // Ordered so that the in-lane unpacks give characters 0-15 and 16-31.
    const __m256i V = _mm256_permute4x64_epi64(Raw, 0xD8);
    __m256i Lo = _mm256_unpacklo_epi8(V, Zero), Hi = _mm256_unpackhi_epi8(V, Zero);
    const __m256i InRun = _mm256_cmpeq_epi8(_mm256_subs_epu8(_mm256_sub_epi8(V, RunFirstByte), RunLast), Zero);
    // V was permuted: lane k of the mask is character (k & ~24) | ((k & 8) << 1) | ((k & 16) >> 1).
    const unsigned Others =
        static_cast<unsigned>(_mm256_movemask_epi8(V)) & ~static_cast<unsigned>(_mm256_movemask_epi8(InRun));
    Lo = _mm256_add_epi16(Lo, _mm256_and_si256(_mm256_unpacklo_epi8(InRun, InRun), ByteToUnit));
    Hi = _mm256_add_epi16(Hi, _mm256_and_si256(_mm256_unpackhi_epi8(InRun, InRun), ByteToUnit));
    if constexpr (Big) {
      Lo = SwapBytes(Lo);
      Hi = SwapBytes(Hi);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + 2 * I), Lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + 2 * I + 32), Hi);
    if (Others != 0)
      FixOthers<32>(Others, [&](int Lane) {
        const int K = (Lane & ~24) | ((Lane & 8) << 1) | ((Lane & 16) >> 1);
        StoreUnit(Dst + 2 * (I + K), Tables.ToUnicode[static_cast<std::uint8_t>(Src[I + K])], Order);
      });
  }
  return I;
}

// The units of a Western page's 80-9F, the low and the high bytes of each, as four
// tables of 16 for byte shuffles: 80-8F and 90-9F. The low bytes are kept exclusive-or
// the byte itself, so that the looked-up step needs no blend with the bytes that are
// their own units (whose look-up gives 0).
struct TControlUnits {
  __m256i Low0, Low1, High0, High1;
};

// The low bytes (`High` false: exclusive-or the bytes) or the high bytes of the units
// of the 16 bytes from `First`, broadcast to both halves.
TESTENCODING_AVX2 inline __m256i ControlBytes(const TSingleByteTables& Tables, int First, bool High) {
  const auto* Units = reinterpret_cast<const __m128i*>(Tables.ToUnicode.data() + First);
  const __m128i A = _mm_loadu_si128(Units), B = _mm_loadu_si128(Units + 1);
  if (High) return _mm256_broadcastsi128_si256(_mm_packus_epi16(_mm_srli_epi16(A, 8), _mm_srli_epi16(B, 8)));
  const __m128i LowByte = _mm_set1_epi16(0xFF);
  const __m128i Bytes = _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                     _mm_set1_epi8(static_cast<char>(First)));
  return _mm256_broadcastsi128_si256(
      _mm_xor_si128(_mm_packus_epi16(_mm_and_si128(A, LowByte), _mm_and_si128(B, LowByte)), Bytes));
}

TESTENCODING_AVX2 inline TControlUnits ControlUnits(const TSingleByteTables& Tables) {
  return {ControlBytes(Tables, 0x80, false), ControlBytes(Tables, 0x90, false), ControlBytes(Tables, 0x80, true),
          ControlBytes(Tables, 0x90, true)};
}

// Whether any byte of `V` is 80-9F: those, and only those, stay negative after a
// signed saturating add of 0x60, as the sign bits show.
TESTENCODING_AVX2 inline bool Has80To9F(__m256i V) {
  return _mm256_movemask_epi8(_mm256_adds_epi8(V, _mm256_set1_epi8(0x60))) != 0;
}

// A Western page's bytes to units: ASCII as before; a step with none of 80-9F is
// Latin-1, widened; one with any of them looks 80-9F up by shuffles, every lane at
// once, and leaves nothing to fix afterwards.
template <TByteOrder Order>
TESTENCODING_AVX2 std::int64_t ToUtf16Western(const TSingleByteTables& Tables, const char* Src, std::int64_t Count,
                                              std::uint8_t* Dst) {
  const TControlUnits Controls80 = ControlUnits(Tables);
  // A shuffle index that keeps its low four bits for 80-8F (90-9F) and has the top bit,
  // which gives 0, for every other byte.
  const __m256i Flip0 = _mm256_set1_epi8(static_cast<char>(0x80)), Flip1 = _mm256_set1_epi8(static_cast<char>(0x90));
  const __m256i Lift = _mm256_set1_epi8(0x70);
  std::int64_t I = 0;
  for (; I + 32 <= Count; I += 32) {
    const __m256i Raw = LoadChars(Src, I);
    if (!Has80To9F(Raw)) {
      // Widening takes every byte but 80-9F to the unit of the same number: ASCII and
      // Latin-1 the same way, 64 characters a step while it lasts.
      WidenAscii<Order>(Raw, Dst + 2 * I);
      for (; I + 96 <= Count; I += 64) {
        const __m256i A = LoadChars(Src, I + 32), B = LoadChars(Src, I + 64);
        if (Has80To9F(_mm256_min_epi8(A, B))) break;  // the signed least has one where either has
        WidenAscii<Order>(A, Dst + 2 * I + 64);
        WidenAscii<Order>(B, Dst + 2 * I + 128);
      }
      continue;
    }
    // A stretch of steps that look 80-9F up, this one first.
    const std::int64_t End = std::min(Count, I + 32 * DesktopStretch);
    for (;;) {
      // Ordered so that the in-lane unpacks give characters 0-15 and 16-31.
      const __m256i V = _mm256_permute4x64_epi64(LoadChars(Src, I), 0xD8);
      const __m256i Index0 = _mm256_adds_epu8(_mm256_xor_si256(V, Flip0), Lift),
                    Index1 = _mm256_adds_epu8(_mm256_xor_si256(V, Flip1), Lift);
      const __m256i LowBytes = _mm256_xor_si256(V, _mm256_or_si256(_mm256_shuffle_epi8(Controls80.Low0, Index0),
                                                                   _mm256_shuffle_epi8(Controls80.Low1, Index1)));
      const __m256i HighBytes =
          _mm256_or_si256(_mm256_shuffle_epi8(Controls80.High0, Index0), _mm256_shuffle_epi8(Controls80.High1, Index1));
      __m256i Lo, Hi;
      if constexpr (Order == TByteOrder::BigEndian) {
        Lo = _mm256_unpacklo_epi8(HighBytes, LowBytes);
        Hi = _mm256_unpackhi_epi8(HighBytes, LowBytes);
      } else {
        Lo = _mm256_unpacklo_epi8(LowBytes, HighBytes);
        Hi = _mm256_unpackhi_epi8(LowBytes, HighBytes);
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + 2 * I), Lo);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + 2 * I + 32), Hi);
      if (I + 64 > End) break;
      I += 32;
    }
  }
  return I;
}

template <TByteOrder Order>
TESTENCODING_AVX2 std::int64_t ToUtf16(const TSingleByteTables& Tables, const char* Src, std::int64_t Count,
                                       std::uint8_t* Dst) {
  return IsWestern(Tables) ? ToUtf16Western<Order>(Tables, Src, Count, Dst)
                           : ToUtf16Run<Order>(Tables, Src, Count, Dst);
}

}  // namespace platform::detail::avx2
