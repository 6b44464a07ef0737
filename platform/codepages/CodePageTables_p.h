// NOT PART OF THE PUBLIC API: the machinery behind CodePages.h. Tests and benchmarks
// reach in here to compare the fast paths with the ICU path; nothing else should.
//
// Each code page the platform knows is described once, at first use, by a `TCodePage`
// that never changes afterwards and lives until the process ends. It converts through
// ICU, corrected where ICU's tables differ from the desktop system's, or, for
// single-byte pages, through tables derived from that corrected ICU conversion.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/CodePages.h"

namespace platform::detail {

// UTF-16 code units stored as bytes in a stated order, at any alignment.
inline char16_t LoadUnit(const std::uint8_t* P, TByteOrder Order) {
  return Order == TByteOrder::LittleEndian ? static_cast<char16_t>(P[0] | (P[1] << 8))
                                           : static_cast<char16_t>((P[0] << 8) | P[1]);
}
inline void StoreUnit(std::uint8_t* P, char16_t U, TByteOrder Order) {
  const auto Lo = static_cast<std::uint8_t>(U & 0xFF), Hi = static_cast<std::uint8_t>(U >> 8);
  if (Order == TByteOrder::LittleEndian) {
    P[0] = Lo;
    P[1] = Hi;
  } else {
    P[0] = Hi;
    P[1] = Lo;
  }
}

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

// A size computed in 64 bits as a conversion's 32-bit result; ERangeError where it has
// none.
std::int32_t CheckedSize(std::int64_t Size);

struct TSingleByteKernels;
struct TMultiByteTables;

class TCodePage {
 public:
  // The description of `CodePage` (0 is resolved to the system code page), or null
  // when the code page is unknown. Built at first use; safe from any thread.
  static const TCodePage* Find(std::uint32_t CodePage);

  std::uint32_t Number() const { return FNumber; }
  std::int32_t MaxCharSize() const { return FMaxCharSize; }
  // Present for single-byte pages only.
  const TSingleByteTables* Tables() const { return FTables.get(); }
  // Present for the double-byte pages whose ICU conversion the tables say exactly.
  const TMultiByteTables* MultiByteTables() const { return FMultiByte.get(); }

  // The conversions of CodePages.h for this page, through the fastest path it has.
  std::int32_t ToUtf16(const char* Src, std::int32_t SrcCount, std::uint8_t* Dst, std::int32_t DstCapacity,
                       TByteOrder Order) const;
  std::int32_t FromUtf16(const std::uint8_t* Src, std::int32_t SrcCount, TByteOrder Order, char* Dst,
                         std::int32_t DstCapacity) const;

  // The same conversions through ICU alone, with the corrections applied.
  std::int32_t IcuToUtf16(const char* Src, std::int32_t SrcCount, std::uint8_t* Dst, std::int32_t DstCapacity,
                          TByteOrder Order) const;
  std::int32_t IcuFromUtf16(const std::uint8_t* Src, std::int32_t SrcCount, TByteOrder Order, char* Dst,
                            std::int32_t DstCapacity) const;

  // Single bytes that the desktop system reads as a character, and writes that
  // character as, where ICU's table has nothing (932: 80, A0, FD, FE, FF). The ICU
  // path applies them where ICU reports that lone byte or that character as one it
  // cannot convert, so they change nothing else.
  struct TExtraByte {
    std::uint8_t Byte;
    char16_t Unit;
  };
  const TExtraByte* ExtraBytesBegin() const { return FExtraBegin; }
  const TExtraByte* ExtraBytesEnd() const { return FExtraEnd; }
  bool IsUnicode() const { return FUnicode; }

  explicit TCodePage(std::uint32_t Number);  // use Find
  ~TCodePage();

 private:
  bool Open();
  void BuildAsciiCorrection();
  void BuildPrivateUseCorrection();
  void BuildTables();

  std::uint32_t FNumber;
  std::int32_t FMaxCharSize = 0;
  bool FUnicode = false;  // UTF-7 or UTF-8: unmappable input becomes U+FFFD, not "?"
  // Some ICU tables for multi-byte pages (932) exchange ASCII control codes against
  // the desktop system's table. FAsciiToIcu[b] is what ICU calls the character the
  // desktop system reads from the single byte b; identity where they agree.
  bool FAsciiCorrected = false;
  std::array<char16_t, 128> FAsciiToIcu{};
  std::array<char16_t, 128> FIcuToAscii{};
  // ICU writes private-use characters through one-way fallbacks that the desktop
  // system does not have; those the page cannot read back become "?".
  static constexpr char16_t FirstPrivateUse = 0xE000, LastPrivateUse = 0xF8FF;
  std::unique_ptr<std::array<bool, LastPrivateUse - FirstPrivateUse + 1>> FPrivateUseLacking;
  const TExtraByte* FExtraBegin = nullptr;
  const TExtraByte* FExtraEnd = nullptr;
  std::unique_ptr<TSingleByteTables> FTables;
  std::unique_ptr<TMultiByteTables> FMultiByte;
  const TSingleByteKernels* FKernels = nullptr;
};

}  // namespace platform::detail
