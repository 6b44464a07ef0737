// NOT PART OF THE PUBLIC API: the SSE2 kernels of a single-byte page and UTF-16, 16
// characters a step, computed as ASCII or as the page's linear run (which must not be
// empty); the few characters that are neither come from the tables. Included by
// Sse2.cpp.
#pragma once

#include <emmintrin.h>

#include "platform/codepages/Vector_p.h"

namespace platform::detail::sse2 {

inline __m128i SwapBytes(__m128i V) { return _mm_or_si128(_mm_slli_epi16(V, 8), _mm_srli_epi16(V, 8)); }

// Units to bytes for 8 units; `Ok` is set to all ones where the unit is handled.
inline __m128i MapUnits(__m128i Units, __m128i RunFirst, __m128i RunLast, __m128i RunToByte, __m128i& Ok) {
  const __m128i Zero = _mm_setzero_si128();
  const __m128i IsAscii = _mm_cmpeq_epi16(_mm_subs_epu16(Units, _mm_set1_epi16(0x7F)), Zero);
  const __m128i Offset = _mm_sub_epi16(Units, RunFirst);
  const __m128i InRun = _mm_cmpeq_epi16(_mm_subs_epu16(Offset, RunLast), Zero);
  Ok = _mm_or_si128(IsAscii, InRun);
  return _mm_or_si128(_mm_and_si128(IsAscii, Units), _mm_and_si128(InRun, _mm_add_epi16(Offset, RunToByte)));
}

template <TByteOrder Order>
std::int64_t FromUtf16(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int64_t Count, char* Dst) {
  const TLinearRun& Run = Tables.Run;
  constexpr bool Big = Order == TByteOrder::BigEndian;
  const __m128i RunFirst = _mm_set1_epi16(static_cast<short>(Run.FirstUnit));
  const __m128i RunLast = _mm_set1_epi16(static_cast<short>(Run.Length - 1));
  const __m128i RunToByte = _mm_set1_epi16(static_cast<short>(Run.FirstByte));
  const __m128i NotAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  std::int64_t I = 0;
  for (; I + 16 <= Count; I += 16) {
    __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 2 * I));
    __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 2 * I + 16));
    if constexpr (Big) {
      A = SwapBytes(A);
      B = SwapBytes(B);
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(A, B), NotAscii), _mm_setzero_si128())) ==
        0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + I), _mm_packus_epi16(A, B));
      continue;
    }
    __m128i OkA, OkB;
    const __m128i MA = MapUnits(A, RunFirst, RunLast, RunToByte, OkA);
    const __m128i MB = MapUnits(B, RunFirst, RunLast, RunToByte, OkB);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + I), _mm_packus_epi16(MA, MB));
    if (const unsigned Others = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(OkA, OkB))) & 0xFFFFu;
        Others != 0)
      FixOthers<16>(Others, [&](int K) {
        Dst[I + K] = static_cast<char>(Tables.FromUnicode[LoadUnit(Src + 2 * (I + K), Order)]);
      });
  }
  return I;
}

template <TByteOrder Order>
std::int64_t ToUtf16(const TSingleByteTables& Tables, const char* Src, std::int64_t Count, std::uint8_t* Dst) {
  const TLinearRun& Run = Tables.Run;
  constexpr bool Big = Order == TByteOrder::BigEndian;
  const __m128i Zero = _mm_setzero_si128();
  const __m128i RunFirstByte = _mm_set1_epi8(static_cast<char>(Run.FirstByte));
  const __m128i RunLast = _mm_set1_epi8(static_cast<char>(Run.Length - 1));
  const __m128i ByteToUnit = _mm_set1_epi16(static_cast<short>(Run.FirstUnit - Run.FirstByte));
  std::int64_t I = 0;
  for (; I + 16 <= Count; I += 16) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + I));
    __m128i Lo = _mm_unpacklo_epi8(V, Zero), Hi = _mm_unpackhi_epi8(V, Zero);
    const unsigned High = static_cast<unsigned>(_mm_movemask_epi8(V));
    if (High == 0) {
      // All ASCII, one mask test: widened, with no table work.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + 2 * I), Big ? _mm_slli_epi16(Lo, 8) : Lo);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + 2 * I + 16), Big ? _mm_slli_epi16(Hi, 8) : Hi);
      continue;
    }
    const __m128i InRun = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(V, RunFirstByte), RunLast), Zero);
    const unsigned Others = High & ~static_cast<unsigned>(_mm_movemask_epi8(InRun)) & 0xFFFFu;
    Lo = _mm_add_epi16(Lo, _mm_and_si128(_mm_unpacklo_epi8(InRun, InRun), ByteToUnit));
    Hi = _mm_add_epi16(Hi, _mm_and_si128(_mm_unpackhi_epi8(InRun, InRun), ByteToUnit));
    if constexpr (Big) {
      Lo = SwapBytes(Lo);
      Hi = SwapBytes(Hi);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + 2 * I), Lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + 2 * I + 16), Hi);
    if (Others != 0)
      FixOthers<16>(Others, [&](int K) {
        StoreUnit(Dst + 2 * (I + K), Tables.ToUnicode[static_cast<std::uint8_t>(Src[I + K])], Order);
      });
  }
  return I;
}

}  // namespace platform::detail::sse2
