// Any code page's cut points and direct UTF-8 steps, for conversions in pieces: the
// system code page's own calls (CodePages.cpp) made for a page by number.
#include "platform/CodePages.h"
#include "platform/codepages/CodePageTables_p.h"
#include "platform/codepages/Kernels_p.h"
#include "platform/codepages/MultiByte_p.h"

namespace platform {

// Returns the last character boundary at or before At, where From is known to be one: -1 where the
// page is unknown or Unicode, or is neither a double-byte page with tables nor one byte a
// character.
std::int32_t CodePageCut(std::uint32_t CodePage, const char* Src, std::int32_t From, std::int32_t At) {
  const detail::TCodePage* Page = detail::TCodePage::Find(CodePage);
  if (Page == nullptr || Page->IsUnicode()) return -1;
  // A double-byte page finds the boundary by reading its characters from From up to At; with no
  // text given, At comes back as it stands.
  if (const detail::TMultiByteTables* Tables = Page->MultiByteTables())
    return Src == nullptr ? At
                          : static_cast<std::int32_t>(
                                detail::MultiByteCut(*Tables, reinterpret_cast<const std::uint8_t*>(Src), From, At));
  // On a page of one byte a character every position is a boundary.
  return Page->MaxCharSize() == 1 ? At : -1;
}

// -1 says the page has no direct step here; 0 covers null or empty input and a buffer too small,
// so no size can be asked for through this call.
std::int32_t CodePageToUtf8(std::uint32_t CodePage, const char* Src, std::int32_t SrcCount, char* Dst,
                            std::int32_t DstCapacity) {
  const detail::TCodePage* Page = detail::TCodePage::Find(CodePage);
  if (Page == nullptr) return -1;
  if (const detail::TMultiByteTables* Tables = Page->MultiByteTables()) {
    if (Src == nullptr || SrcCount <= 0 || Dst == nullptr || DstCapacity <= 0) return 0;
    return detail::CheckedSize(detail::MultiByteToUtf8(*Tables, reinterpret_cast<const std::uint8_t*>(Src), SrcCount,
                                                       reinterpret_cast<std::uint8_t*>(Dst), DstCapacity,
                                                       detail::BestImplementation()));
  }
  // A single-byte page takes the direct step only where Utf8Direct holds: ASCII reads as itself
  // and every other byte gives at least two bytes of UTF-8.
  const detail::TSingleByteTables* Tables = Page->Tables();
  if (Tables == nullptr || !Tables->Utf8Direct) return -1;
  if (Src == nullptr || SrcCount <= 0 || Dst == nullptr || DstCapacity <= 0) return 0;
  return detail::SingleByteToUtf8(*Tables, Src, SrcCount, Dst, DstCapacity);
}

std::int32_t Utf8ToCodePage(std::uint32_t CodePage, const char* Src, std::int32_t SrcCount, char* Dst,
                            std::int32_t DstCapacity) {
  const detail::TCodePage* Page = detail::TCodePage::Find(CodePage);
  if (Page == nullptr) return -1;
  if (const detail::TMultiByteTables* Tables = Page->MultiByteTables()) {
    if (Src == nullptr || SrcCount <= 0 || Dst == nullptr || DstCapacity <= 0) return 0;
    const auto Decoded =
        detail::Utf8ToMultiByte(*Tables, reinterpret_cast<const std::uint8_t*>(Src), SrcCount,
                                reinterpret_cast<std::uint8_t*>(Dst), DstCapacity, detail::BestImplementation());
    // A decode that stops at a character that does not fit gives 0, never the part it wrote.
    return Decoded.Whole ? static_cast<std::int32_t>(Decoded.Chars) : 0;
  }
  const detail::TSingleByteTables* Tables = Page->Tables();
  if (Tables == nullptr || !Tables->Utf8Direct) return -1;
  if (Src == nullptr || SrcCount <= 0 || Dst == nullptr || DstCapacity <= 0) return 0;
  return detail::Utf8ToSingleByte(*Tables, Src, SrcCount, Dst, DstCapacity);
}

}  // namespace platform
