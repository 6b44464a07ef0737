// NOT PART OF THE PUBLIC API: reading UTF-8 a character at a time, as the scalar
// conversions from UTF-8 do (to UTF-16 and to a single-byte page).
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::detail {

// How many bytes from `P` on are ASCII, checked 16 at a time.
inline std::int64_t AsciiRun(const std::uint8_t* P, std::int64_t Count) {
  std::int64_t I = 0;
#if defined(__SSE2__)
  for (; I + 16 <= Count; I += 16) {
    const int High = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P + I)));
    if (High != 0) return I + __builtin_ctz(static_cast<unsigned>(High));
  }
#endif
  while (I < Count && P[I] < 0x80) ++I;
  return I;
}

// Decodes one sequence that does not start with an ASCII byte. Returns its length in
// bytes (at least 1) and its code point, or U+FFFD for the maximal ill-formed
// subsequence found there, as the Unicode standard recommends and ICU does.
inline std::int32_t DecodeSequence(const std::uint8_t* P, std::int64_t Left, char32_t& Code) {
  const std::uint8_t Lead = P[0];
  std::int32_t Length;
  std::uint8_t Low = 0x80, High = 0xBF;  // bounds of the second byte
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    Length = 2;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Length = 3;
    if (Lead == 0xE0) Low = 0xA0;
    if (Lead == 0xED) High = 0x9F;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Length = 4;
    if (Lead == 0xF0) Low = 0x90;
    if (Lead == 0xF4) High = 0x8F;
  } else {
    Code = 0xFFFD;
    return 1;
  }
  char32_t Value = Lead & (0xFF >> (Length + 1));
  for (std::int32_t K = 1; K < Length; ++K) {
    const std::uint8_t Trail = K < Left ? P[K] : 0;
    const bool Fits = K < Left && (K == 1 ? (Trail >= Low && Trail <= High) : (Trail >= 0x80 && Trail <= 0xBF));
    if (!Fits) {
      Code = 0xFFFD;
      return K;
    }
    Value = (Value << 6) | (Trail & 0x3F);
  }
  Code = Value;
  return Length;
}

// As `DecodeSequence`, with a short way for two-byte sequences, which carry all of
// Cyrillic, Greek, Hebrew and Arabic.
inline std::int32_t NextSequence(const std::uint8_t* P, std::int64_t Left, char32_t& Code) {
  if (P[0] >= 0xC2 && P[0] <= 0xDF && Left > 1 && (P[1] & 0xC0) == 0x80) {
    Code = static_cast<char32_t>(((P[0] & 0x1F) << 6) | (P[1] & 0x3F));
    return 2;
  }
  return DecodeSequence(P, Left, Code);
}

}  // namespace platform::detail
