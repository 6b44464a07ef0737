// NOT PART OF THE PUBLIC API: the single-byte pages (1250-1258, 874, ...): their
// tables, made from the page's ICU conversion, and the conversions with UTF-8 that run
// an implementation's steps (Kernels_p.h). The double-byte pages are in MultiByte_p.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/codepages/CodePageTables_p.h"

namespace platform::detail {

// The longest run of consecutive characters above ASCII that a single-byte page maps
// to consecutive bytes and back (U+0410-U+044F to C0-FF in 1251, U+00A0-U+00FF to
// A0-FF in 1252): the vector kernels convert text of ASCII and this run arithmetically.
struct TLinearRun {
  char16_t FirstUnit = 0;
  std::uint8_t FirstByte = 0;
  std::uint16_t Length = 0;  // 0: no run
  // How many bytes each of the run's characters takes in UTF-8: 2 or 3, or 0 for no
  // run or one that straddles U+0800.
  int Utf8Length() const {
    if (Length == 0) return 0;
    if (FirstUnit + Length <= 0x800) return 2;
    return FirstUnit >= 0x800 ? 3 : 0;
  }
};

// A single-byte code page as two tables: each byte to its code unit (U+FFFD where the
// page defines nothing) and each code unit to its byte ("?" where the page lacks it).
struct TSingleByteTables {
  std::array<char16_t, 256> ToUnicode;
  std::array<std::uint8_t, 65536> FromUnicode;
  TLinearRun Run;
  bool AsciiIsItself = false;  // every byte below 0x80 is that ASCII character, both ways
  // Each byte's character in UTF-8, its bytes packed from the lowest, and their count.
  std::array<std::uint32_t, 256> Utf8Of;
  std::array<std::uint8_t, 256> Utf8Length;
  // Which bytes above ASCII take three bytes in UTF-8: bit H - 8 of entry L for the
  // byte 16 * H + L, so that vector code finds them with two table shuffles.
  std::array<std::uint8_t, 16> TakesThree;
  // ASCII is itself and every other byte takes two or three bytes in UTF-8: the direct
  // UTF-8 conversions rest on both.
  bool Utf8Direct = false;
  // A0-FF are the Latin-1 characters of the same numbers, as in the Western pages:
  // vector code may write their UTF-8 by arithmetic, not by table.
  bool Latin1High = false;
  // The units other than A0-FF that a Latin-1-high page takes into 80-9F (1252's curly
  // quotes, dashes, euro sign), each in a table of 64 places at the top six bits of
  // (unit * `Multiplier`) as 16 bits, its byte beside it, none sharing a place: vector
  // code finds them with two permutes and a compare. Empty places hold unit 0, which is
  // ASCII and never looked up. `Multiplier` 0: no table (not Latin-1-high, or none fits).
  struct TControlHash {
    std::uint16_t Multiplier = 0;
    std::array<char16_t, 64> Units{};
    std::array<std::uint16_t, 64> Bytes{};
  } ControlHash;
  // The same conversions as rows of 64 or 128 bytes, for vector code that looks a whole
  // register up at once (BuildUtf8Rows).
  struct TUtf8Rows {
    // Writing: the first, second and third byte in UTF-8 of each byte above ASCII, by
    // its low seven bits (0 where it has fewer).
    std::array<std::array<std::uint8_t, 128>, 3> Utf8Bytes;
    // Reading: the page's byte of every character of up to eight prefixes (a lead byte,
    // or a lead and second byte) in `Bytes`, a row of 64 by the low six bits of the
    // character's last byte; the prefixes the page's characters use most. A row is
    // found by the low six bits of a lead of two bytes, or of the second byte of three
    // bytes, checked against `LeadOfSecond`; it is named by one of bits 0-3 for its pair
    // of rows (128 bytes) and by bit 6 for the second of the pair; 0 names none.
    std::array<std::uint8_t, 64> RowOfLead, RowOfSecond, LeadOfSecond;
    std::array<std::uint8_t, 512> Bytes;
  } Rows{};
};

struct TImplementation;
struct TSingleByteKernels;
const TImplementation& BestImplementation();

// The tables of `Page`, a single-byte page, from its ICU conversion with the
// corrections applied.
std::unique_ptr<TSingleByteTables> MakeSingleByteTables(const TCodePage& Page);
TLinearRun FindLinearRun(const TSingleByteTables& Tables);
// Fills `Tables.Rows` from the rest of the tables.
void BuildUtf8Rows(TSingleByteTables& Tables);
// Fills `Tables.ControlHash` from the rest of the tables.
void BuildControlHash(TSingleByteTables& Tables);

// Whether the page's bytes A0-FF are Latin-1's characters of the same numbers both
// ways, ASCII is itself and its run is those: a step of units that all fit a byte,
// none of them in 80-9F, is then its own bytes, and a step of the page's bytes with
// none of 80-9F is its own units.
inline bool IsWestern(const TSingleByteTables& Tables) {
  const TLinearRun& Run = Tables.Run;
  return Tables.Latin1High && Tables.AsciiIsItself && Run.FirstUnit == Run.FirstByte && Run.FirstByte >= 0x80 &&
         Run.FirstByte <= 0xA0 && Run.FirstByte + Run.Length == 0x100;
}

// The whole-run kernels for a page's text and UTF-16: the implementation's own where
// the page's ASCII is itself and it has a run, which they rest on; the scalar ones
// otherwise.
const TSingleByteKernels& SingleByteKernelsFor(const TSingleByteTables& Tables,
                                               const TImplementation& With = BestImplementation());

// A single-byte page and UTF-8 straight, as CodePages.h's AnsiToUtf8 and Utf8ToAnsi,
// through the best implementation or, for tests, a given one.
std::int32_t SingleByteToUtf8(const TSingleByteTables& Tables, const char* Src, std::int32_t Count, char* Dst,
                              std::int32_t DstCapacity, const TImplementation& With = BestImplementation());
std::int32_t Utf8ToSingleByte(const TSingleByteTables& Tables, const char* Src, std::int32_t Count, char* Dst,
                              std::int32_t DstCapacity, const TImplementation& With = BestImplementation());

}  // namespace platform::detail
