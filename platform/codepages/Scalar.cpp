// The scalar reference: every conversion in plain C++, which the vector
// implementations are tested against and hand their leftovers to. Also the conversions
// that run an implementation: UTF-8 with UTF-16 and with a single-byte page.
#include <algorithm>
#include <cstring>

#include "platform/codepages/Kernels_p.h"
#include "platform/codepages/Scalar_p.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::detail {

const TImplementation ScalarImplementation{"scalar", 0, {ScalarToUtf16, ScalarFromUtf16}, {}, {}};

TLinearRun FindLinearRun(const TSingleByteTables& Tables) {
  TLinearRun Best;
  for (std::uint32_t B = 0x80; B < 256;) {
    const char16_t U = Tables.ToUnicode[B];
    std::uint32_t Length = 0;
    while (B + Length < 256 && U >= 0x80 && U + Length < 0x10000 && Tables.ToUnicode[B + Length] == U + Length &&
           Tables.FromUnicode[U + Length] == B + Length)
      ++Length;
    if (Length > Best.Length) Best = {U, static_cast<std::uint8_t>(B), static_cast<std::uint16_t>(Length)};
    B += Length == 0 ? 1 : Length;
  }
  return Best;
}

void BuildUtf8Rows(TSingleByteTables& Tables) {
  TSingleByteTables::TUtf8Rows& Rows = Tables.Rows;
  Rows = {};
  for (std::uint32_t B = 0x80; B < 256; ++B)
    for (std::uint32_t K = 0; K < 3; ++K)
      Rows.Utf8Bytes[K][B - 0x80] =
          K < Tables.Utf8Length[B] ? static_cast<std::uint8_t>(Tables.Utf8Of[B] >> (8 * K)) : std::uint8_t{0};
  // A prefix is a code point without its low six bits: a lead of two bytes (2-0x1F) or
  // a lead and second byte of three (0x20 on). Rows for those the most bytes of the
  // page take, in order of the prefix where as many take two.
  std::array<std::uint32_t, 0x400> Uses{};
  for (std::uint32_t B = 0x80; B < 256; ++B)
    if (Tables.Utf8Length[B] >= 2 && Tables.ToUnicode[B] != 0xFFFD) ++Uses[Tables.ToUnicode[B] >> 6];
  std::array<std::uint16_t, 0x400> Prefixes;
  for (std::uint16_t P = 0; P < Prefixes.size(); ++P) Prefixes[P] = P;
  std::stable_sort(Prefixes.begin(), Prefixes.end(), [&](auto A, auto B) { return Uses[A] > Uses[B]; });
  int Row = 0;
  for (const std::uint16_t Prefix : Prefixes) {
    if (Row == 8 || Uses[Prefix] == 0) break;
    const auto Name = static_cast<std::uint8_t>((1u << (Row / 2)) | ((Row % 2) << 6));
    if (Prefix < 0x20) {
      Rows.RowOfLead[Prefix] = Name;
    } else {
      // Three bytes: found by the second byte, which another prefix may hold already.
      if (Rows.RowOfSecond[Prefix & 0x3F] != 0) continue;
      Rows.RowOfSecond[Prefix & 0x3F] = Name;
      Rows.LeadOfSecond[Prefix & 0x3F] = static_cast<std::uint8_t>(0xE0 | (Prefix >> 6));
    }
    for (std::uint32_t Low = 0; Low < 64; ++Low) Rows.Bytes[64 * Row + Low] = Tables.FromUnicode[(Prefix << 6) | Low];
    ++Row;
  }
}

namespace {

constexpr char16_t Replacement = 0xFFFD;

// How many bytes from `P` on are ASCII, checked 16 at a time.
inline std::int32_t AsciiRun(const std::uint8_t* P, std::int32_t Count) {
  std::int32_t I = 0;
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
inline std::int32_t DecodeSequence(const std::uint8_t* P, std::int32_t Left, char32_t& Code) {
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
    Code = Replacement;
    return 1;
  }
  char32_t Value = Lead & (0xFF >> (Length + 1));
  for (std::int32_t K = 1; K < Length; ++K) {
    const std::uint8_t Trail = K < Left ? P[K] : 0;
    const bool Fits = K < Left && (K == 1 ? (Trail >= Low && Trail <= High) : (Trail >= 0x80 && Trail <= 0xBF));
    if (!Fits) {
      Code = Replacement;
      return K;
    }
    Value = (Value << 6) | (Trail & 0x3F);
  }
  Code = Value;
  return Length;
}

// As `DecodeSequence`, with a short way for two-byte sequences, which carry all of
// Cyrillic, Greek, Hebrew and Arabic.
inline std::int32_t NextSequence(const std::uint8_t* P, std::int32_t Left, char32_t& Code) {
  if (P[0] >= 0xC2 && P[0] <= 0xDF && Left > 1 && (P[1] & 0xC0) == 0x80) {
    Code = static_cast<char32_t>(((P[0] & 0x1F) << 6) | (P[1] & 0x3F));
    return 2;
  }
  return DecodeSequence(P, Left, Code);
}

// The UTF-16 code units of UTF-8 text, counted with the vector steps `Steps` where the
// text allows.
std::int64_t Utf8Units(const std::uint8_t* Src, std::int32_t Count, const TUtf8Steps& Steps) {
  std::int64_t Units = 0;
  for (std::int32_t I = 0; I < Count;) {
    if (Steps.DecodedLength != nullptr) {
      Units += Steps.DecodedLength(Src, Count, I);
      if (I == Count) break;
    }
    const std::int32_t Ascii = AsciiRun(Src + I, Count - I);
    Units += Ascii;
    I += Ascii;
    if (I == Count) break;
    char32_t Code;
    I += NextSequence(Src + I, Count - I, Code);
    Units += Code >= 0x10000 ? 2 : 1;
  }
  return Units;
}

}  // namespace

std::int32_t Utf8Sequence(const std::uint8_t* P, std::int32_t Left, char32_t& Code) {
  return DecodeSequence(P, Left, Code);
}

std::int32_t Utf8ToUtf16(const char* Source, std::int32_t Count, std::uint8_t* Dst, std::int32_t DstCapacity,
                         TByteOrder Order) {
  const auto* Src = reinterpret_cast<const std::uint8_t*>(Source);
  if (Dst == nullptr) return static_cast<std::int32_t>(Utf8Units(Src, Count, BestImplementation().Utf8));
  std::int64_t Units = 0;
  for (std::int32_t I = 0; I < Count;) {
    const std::int32_t Ascii = AsciiRun(Src + I, Count - I);
    if (Units + Ascii > DstCapacity) return 0;
    std::uint8_t* Out = Dst + 2 * Units;
    for (std::int32_t K = 0; K < Ascii; ++K) StoreUnit(Out + 2 * K, Src[I + K], Order);
    Units += Ascii;
    I += Ascii;
    if (I == Count) break;
    char32_t Code;
    I += NextSequence(Src + I, Count - I, Code);
    const int Needed = Code >= 0x10000 ? 2 : 1;
    if (Units + Needed > DstCapacity) return 0;
    Out = Dst + 2 * Units;
    if (Needed == 2) {
      StoreUnit(Out, static_cast<char16_t>(0xD7C0 + (Code >> 10)), Order);
      StoreUnit(Out + 2, static_cast<char16_t>(0xDC00 | (Code & 0x3FF)), Order);
    } else {
      StoreUnit(Out, static_cast<char16_t>(Code), Order);
    }
    Units += Needed;
  }
  return static_cast<std::int32_t>(Units);
}

std::int32_t Utf16ToUtf8(const std::uint8_t* Src, std::int32_t Count, TByteOrder Order, char* Dst,
                         std::int32_t DstCapacity) {
  const bool CountOnly = Dst == nullptr;
  std::int64_t Bytes = 0;
  for (std::int32_t I = 0; I < Count;) {
    // Runs of ASCII code units, the common case, a unit at a time without branches
    // beyond the one test.
    char32_t Code = LoadUnit(Src + 2 * static_cast<std::ptrdiff_t>(I), Order);
    ++I;
    if (Code >= 0xD800 && Code < 0xE000) {
      const bool Paired = Code < 0xDC00 && I < Count;
      const char32_t Next = Paired ? LoadUnit(Src + 2 * static_cast<std::ptrdiff_t>(I), Order) : 0;
      if (Paired && Next >= 0xDC00 && Next < 0xE000) {
        Code = 0x10000 + ((Code - 0xD800) << 10) + (Next - 0xDC00);
        ++I;
      } else {
        Code = Replacement;
      }
    }
    const int Length = Code < 0x80 ? 1 : Code < 0x800 ? 2 : Code < 0x10000 ? 3 : 4;
    if (!CountOnly) {
      if (Bytes + Length > DstCapacity) return 0;
      auto* Out = reinterpret_cast<std::uint8_t*>(Dst + Bytes);
      switch (Length) {
        case 1:
          Out[0] = static_cast<std::uint8_t>(Code);
          break;
        case 2:
          Out[0] = static_cast<std::uint8_t>(0xC0 | (Code >> 6));
          Out[1] = static_cast<std::uint8_t>(0x80 | (Code & 0x3F));
          break;
        case 3:
          Out[0] = static_cast<std::uint8_t>(0xE0 | (Code >> 12));
          Out[1] = static_cast<std::uint8_t>(0x80 | ((Code >> 6) & 0x3F));
          Out[2] = static_cast<std::uint8_t>(0x80 | (Code & 0x3F));
          break;
        default:
          Out[0] = static_cast<std::uint8_t>(0xF0 | (Code >> 18));
          Out[1] = static_cast<std::uint8_t>(0x80 | ((Code >> 12) & 0x3F));
          Out[2] = static_cast<std::uint8_t>(0x80 | ((Code >> 6) & 0x3F));
          Out[3] = static_cast<std::uint8_t>(0x80 | (Code & 0x3F));
      }
    }
    Bytes += Length;
    if (Bytes > INT32_MAX) return 0;
  }
  return static_cast<std::int32_t>(Bytes);
}

std::int32_t SingleByteToUtf8(const TSingleByteTables& Tables, const char* Source, std::int32_t Count, char* Dst,
                              std::int32_t DstCapacity, const TImplementation& With) {
  const auto* Src = reinterpret_cast<const std::uint8_t*>(Source);
  std::int32_t I = 0;
  if (Dst == nullptr) {
    std::int64_t Bytes = With.Utf8.EncodedLength != nullptr ? With.Utf8.EncodedLength(Tables, Src, Count, I) : 0;
    for (; I < Count; ++I) Bytes += Tables.Utf8Length[Src[I]];
    return Bytes > INT32_MAX ? 0 : static_cast<std::int32_t>(Bytes);
  }
  // No count first: the writing stops, with 0, where the room ends.
  std::int32_t Written = With.Utf8.Encode != nullptr ? With.Utf8.Encode(Tables, Src, Count, I, Dst, DstCapacity) : 0;
  for (; I < Count; ++I) {
    const std::uint32_t Packed = Tables.Utf8Of[Src[I]];
    const int Length = Tables.Utf8Length[Src[I]];
    if (DstCapacity - Written < Length) return 0;
    for (int K = 0; K < Length; ++K) Dst[Written++] = static_cast<char>(Packed >> (8 * K));
  }
  return Written;
}

std::int32_t Utf8ToSingleByte(const TSingleByteTables& Tables, const char* Source, std::int32_t Count, char* Dst,
                              std::int32_t DstCapacity, const TImplementation& With) {
  const auto* Src = reinterpret_cast<const std::uint8_t*>(Source);
  if (Dst == nullptr) return static_cast<std::int32_t>(Utf8Units(Src, Count, With.Utf8));
  std::int32_t Written = 0;
  for (std::int32_t I = 0; I < Count;) {
    // Runs of ASCII and short sequences go through the vector form.
    if (With.Utf8.Decode != nullptr) {
      Written += With.Utf8.Decode(Tables, Src, Count, I, Dst + Written, DstCapacity - Written);
      if (I == Count) break;
    }
    const std::int32_t Ascii = AsciiRun(Src + I, Count - I);
    if (Ascii > DstCapacity - Written) return 0;
    std::memcpy(Dst + Written, Src + I, static_cast<std::size_t>(Ascii));
    Written += Ascii;
    I += Ascii;
    while (I < Count && Src[I] >= 0x80) {
      char32_t Code;
      I += NextSequence(Src + I, Count - I, Code);
      if (Code >= 0x10000) {  // two code units, each a character the page lacks
        if (DstCapacity - Written < 2) return 0;
        Dst[Written++] = static_cast<char>(Tables.FromUnicode[0xD7C0 + (Code >> 10)]);
        Dst[Written++] = static_cast<char>(Tables.FromUnicode[0xDC00 | (Code & 0x3FF)]);
      } else {
        if (Written == DstCapacity) return 0;
        Dst[Written++] = static_cast<char>(Tables.FromUnicode[Code]);
      }
    }
  }
  return Written;
}

}  // namespace platform::detail
