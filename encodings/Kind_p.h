// NOT PART OF THE PUBLIC API: what an encoding instance is, for the calls that take a
// faster way on the encodings this module defines. The answer is by exact class: a
// class derived elsewhere may convert differently, so it is `Other` and goes the
// general way, through its own virtual calls.
#pragma once

#include <cstdint>
#include <typeinfo>

#include "encodings/TestEncoding1.h"

namespace TestEncoding1::detail {

struct TEncodingKind {
  enum class TType : std::uint8_t {
    Utf16,           // TUnicodeEncoding
    Utf16BigEndian,  // TBigEndianUnicodeEncoding
    Copy,            // TMBCSEncoding itself: the system code page's text as it is
    Page,            // TUTF7Encoding or TUTF8Encoding: `Page` (65000, 65001) with `Flags`
    Other,
  } Type = TType::Other;
  std::uint32_t Page = 0;
  std::uint32_t Flags = 0;
};

inline TEncodingKind KindOf(const TEncoding& Encoding) {
  using TType = TEncodingKind::TType;
  const std::type_info& Type = typeid(Encoding);
  if (Type == typeid(TUnicodeEncoding)) return {TType::Utf16};
  if (Type == typeid(TBigEndianUnicodeEncoding)) return {TType::Utf16BigEndian};
  if (Type == typeid(TMBCSEncoding)) return {TType::Copy};
  if (Type == typeid(TUTF7Encoding) || Type == typeid(TUTF8Encoding)) {
    const auto& Page = static_cast<const TMBCSEncoding&>(Encoding);
    return {TType::Page, Page.CodePageId, Page.ToBytesFlags};
  }
  return {};
}

}  // namespace TestEncoding1::detail
