// NOT PART OF THE PUBLIC API: the machinery behind CodePages.h. Tests and benchmarks
// reach in here to compare the fast paths with the ICU path; nothing else should.
//
// Each code page the platform knows is described once, at first use, by a `TCodePage`
// that never changes afterwards and lives until the process ends. It converts through
// ICU, corrected where ICU's tables differ from the desktop system's, or, for
// through tables derived from that corrected ICU conversion: a single-byte page's
// (SingleByte_p.h), a double-byte page's (MultiByte_p.h).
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

// A size computed in 64 bits as a conversion's 32-bit result; ERangeError where it has
// none.
std::int32_t CheckedSize(std::int64_t Size);

struct TSingleByteKernels;
struct TSingleByteTables;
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
