// NOT PART OF THE PUBLIC API: the double-byte code pages of East Asia (932, 936, 949,
// 950) as tables, and their conversions to and from UTF-16 and UTF-8.
//
// The tables are made at first use from the page's corrected ICU conversion (never
// typed by hand), and only where that conversion is one the tables can say exactly:
// every character one byte or a lead byte and a trail byte, each read on its own
// whatever comes before it, and each UTF-16 code unit written on its own. Otherwise the
// page stays on ICU. Tests and fuzzers hold every conversion here to the ICU path.
//
// Reading bytes, from a character boundary:
//   - a byte that is no lead byte is one character, `Single[b]` (U+FFFD where the page
//     reads nothing);
//   - a lead byte as the last byte of the text is U+FFFD;
//   - a lead byte L and the byte T after it are one character, `Pair(L, T)` (U+FFFD for
//     a pair the page does not define), except where ICU reads L alone as ill-formed and
//     starts over at T (`LoneLead`): then L is U+FFFD and T begins the next character.
// Writing UTF-16: each code unit, surrogates included, gives the one or two bytes of
// `FromUnicode` ("?" where the page lacks the character), so a surrogate pair gives
// "??", one "?" per code unit, as the desktop system writes it.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/codepages/CodePageTables_p.h"
#include "platform/codepages/Kernels_p.h"

namespace platform::detail {

struct TMultiByteTables {
  // Never characters of these pages (lone surrogates): a first byte that is no lead
  // byte, and a lead byte read alone.
  static constexpr char16_t NoPair = 0xDFFE, LoneLead = 0xDFFF;

  std::array<bool, 256> IsLead{};
  std::array<char16_t, 256> Single{};
  // Every two bytes, First * 256 + Second, so that one load tells a pair from the rest.
  std::array<char16_t, 65536> Pairs{};
  // Each code unit's one or two bytes as they lie in memory, the second 0 where there
  // is one (no trail byte is 0), so that a conversion stores them in one go.
  std::array<std::uint16_t, 65536> FromUnicode{};
  // The code units that take two bytes, bit U % 64 of entry U / 64: what a count needs
  // of `FromUnicode`, in an eighth of its space.
  std::array<std::uint64_t, 1024> TakesTwo{};
  // Every byte below 0x80 reads as that ASCII character and every ASCII character
  // writes as that byte: the vector steps copy ASCII runs on that.
  bool AsciiIsItself = false;

  char16_t Pair(std::uint8_t First, std::uint8_t Second) const { return Pairs[(First << 8) | Second]; }

  static std::uint16_t InMemory(std::uint8_t First, std::uint8_t Second) {
    const std::uint8_t Bytes[2] = {First, Second};
    std::uint16_t Both;
    std::memcpy(&Both, Bytes, 2);
    return Both;
  }
  static std::uint8_t ByteOf(std::uint16_t Both, int K) {
    std::uint8_t Bytes[2];
    std::memcpy(Bytes, &Both, 2);
    return Bytes[K];
  }
  static int LengthOf(std::uint16_t Both) { return 1 + (ByteOf(Both, 1) != 0); }
  // 1 where `Both` has a second byte, else 0: arithmetic, not a comparison the compiler
  // could make a branch of, since text mixes characters of one and two bytes in no
  // order a processor could predict.
  static unsigned SecondOf(std::uint16_t Both) {
    if constexpr (std::endian::native == std::endian::little) return (Both + 0xFF00u) >> 16;
    return static_cast<unsigned>(LengthOf(Both) - 1);
  }
  // Stores the one or two bytes of `Both` in one store without a branch: always two
  // bytes, of which the second is overwritten by what follows when there is one.
  static unsigned StoreAhead(std::uint8_t* Out, std::uint16_t Both) {
    std::memcpy(Out, &Both, 2);
    return 1 + SecondOf(Both);
  }
  // The bytes of the code units `Units[k]`, for each bit k set in `Lanes`, in order from
  // `Out` on, each stored ahead: the lanes of a vector step's units that begin a
  // character. Returns the bytes written; the one after them may be touched.
  std::int64_t StoreLanes(const std::uint16_t* Units, std::uint32_t Lanes, std::uint8_t* Out) const {
    std::uint8_t* const Start = Out;
    for (; Lanes != 0; Lanes &= Lanes - 1) Out += StoreAhead(Out, FromUnicode[Units[std::countr_zero(Lanes)]]);
    return Out - Start;
  }

  // The lead bytes as ranges, `LeadFirst[k]` to `LeadLast[k]` (one range stands in both
  // places), which the vector steps test 64 bytes at a time (MultiByteBlock_p.h); 0
  // ranges where two do not say them.
  std::array<std::uint8_t, 2> LeadFirst{}, LeadLast{};
  int LeadRanges = 0;
};

class TCodePage;

// The tables of `Page` made from its ICU conversion, or null where the tables cannot
// say that conversion exactly.
std::unique_ptr<TMultiByteTables> MakeMultiByteTables(const TCodePage& Page);

// The page to UTF-16 and back, as CodePages.h's conversions: with `Dst` null the size
// needed, else the size written, 0 when it does not fit.
std::int64_t MultiByteToUtf16(const TMultiByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                              std::uint8_t* Dst, std::int64_t DstCapacity, TByteOrder Order,
                              const TImplementation& With = BestImplementation());
std::int64_t Utf16ToMultiByte(const TMultiByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                              TByteOrder Order, std::uint8_t* Dst, std::int64_t DstCapacity,
                              const TImplementation& With = BestImplementation());

// The page to UTF-8 in one step, exactly as through UTF-16: the bytes needed (`Dst`
// null) or written, 0 when they do not fit.
std::int64_t MultiByteToUtf8(const TMultiByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                             std::uint8_t* Dst, std::int64_t DstCapacity,
                             const TImplementation& With = BestImplementation());

// UTF-8 to the page in one step, exactly as through UTF-16, for a decode into a buffer
// of fixed size: writes the characters of each whole character, in order, while they
// fit in `DstCapacity`, and stops at the first that does not. `Chars` is what was
// written, or with `Dst` null what the whole text needs; `Units` the UTF-16 code units
// of the whole text.
struct TUtf8Decoded {
  std::int64_t Chars = 0;
  std::int64_t Units = 0;
  // Every character was written (always so with `Dst` null).
  bool Whole = true;
};
TUtf8Decoded Utf8ToMultiByte(const TMultiByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                             std::uint8_t* Dst, std::int64_t DstCapacity,
                             const TImplementation& With = BestImplementation());

// The last character boundary at or before `At` in the text at `Src`, where `From` is
// one and `At` is before the text's end.
std::int64_t MultiByteCut(const TMultiByteTables& Tables, const std::uint8_t* Src, std::int64_t From, std::int64_t At);

}  // namespace platform::detail
