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
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/CodePageTables_p.h"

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
};

class TCodePage;

// The tables of `Page` made from its ICU conversion, or null where the tables cannot
// say that conversion exactly.
std::unique_ptr<TMultiByteTables> MakeMultiByteTables(const TCodePage& Page);

// Vector steps over runs of ASCII, the one thing every text of these pages has in long
// stretches (source code, logs, markup, numbers). Each takes whole blocks only, from the
// start of `Src`, stops before the first block that holds anything else and returns how
// many bytes (or code units) it took; it never reads or writes past `Count`. Null in
// the scalar reference.
struct TMultiByteSteps {
  const char* Name;
  // The length of the run of ASCII bytes.
  std::int64_t (*AsciiLength)(const std::uint8_t* Src, std::int64_t Count);
  // Copies the run of ASCII bytes.
  std::int64_t (*CopyAscii)(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst);
  // ASCII bytes to code units, and code units below 0x80 to bytes.
  std::int64_t (*WidenAscii)(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst, TByteOrder Order);
  std::int64_t (*NarrowAscii)(const std::uint8_t* Src, std::int64_t Count, TByteOrder Order, std::uint8_t* Dst);
  // The length of the run of code units below 0x80.
  std::int64_t (*AsciiUnitLength)(const std::uint8_t* Src, std::int64_t Count, TByteOrder Order);
  // How many code units take two bytes, gathering their bits of `TakesTwo` a step at
  // a time (null where gathering does not pay); stops at least a step before `Count`,
  // so that the scalar code has the last units, and moves `I` past those taken. (The
  // conversion itself gathers no faster than the scalar loop on the processors
  // measured: the table is too large for the gathers to hit the fastest cache.)
  std::int64_t (*TwoByteUnits)(const TMultiByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                               TByteOrder Order, std::int64_t& I);
};

// Every form this processor can run, the scalar reference (null) first.
const std::vector<const TMultiByteSteps*>& AllMultiByteSteps();
// The vector forms this processor can run, the best last (MultiByteVector.cpp).
std::vector<const TMultiByteSteps*> VectorMultiByteSteps();
const TMultiByteSteps* BestMultiByteSteps();

// The page to UTF-16 and back, as CodePages.h's conversions: with `Dst` null the size
// needed, else the size written, 0 when it does not fit.
std::int64_t MultiByteToUtf16(const TMultiByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                              std::uint8_t* Dst, std::int64_t DstCapacity, TByteOrder Order,
                              const TMultiByteSteps* Steps);
std::int64_t Utf16ToMultiByte(const TMultiByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                              TByteOrder Order, std::uint8_t* Dst, std::int64_t DstCapacity,
                              const TMultiByteSteps* Steps);

// The page to UTF-8 in one step, exactly as through UTF-16: the bytes needed (`Dst`
// null) or written, 0 when they do not fit.
std::int64_t MultiByteToUtf8(const TMultiByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                             std::uint8_t* Dst, std::int64_t DstCapacity, const TMultiByteSteps* Steps);

// UTF-8 to the page in one step, exactly as through UTF-16, for a decode into a buffer
// of fixed size: writes the characters of each whole character, in order, while they
// fit in `DstCapacity`, and stops at the first that does not. `Chars` is what was
// written, or with `Dst` null what the whole text needs; `Units` the UTF-16 code units
// of the whole text.
struct TUtf8Decoded {
  std::int64_t Chars = 0;
  std::int64_t Units = 0;
};
TUtf8Decoded Utf8ToMultiByte(const TMultiByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                             std::uint8_t* Dst, std::int64_t DstCapacity, const TMultiByteSteps* Steps);

}  // namespace platform::detail
