// The encodings a fuzz target may be given: none (null), each shared one, or UTF-7.
#pragma once

#include <cstdint>
#include <iterator>

#include "encodings/TestEncoding1.h"

namespace fuzz {

inline const TestEncoding1::TEncoding* EncodingOrNone(std::uint8_t Choice) {
  using TestEncoding1::TEncoding;
  static const TestEncoding1::TUTF7Encoding Utf7;
  const TEncoding* Given[] = {nullptr,
                              TEncoding::SharedAnsi(),
                              TEncoding::SharedUnicode(),
                              TEncoding::SharedBigEndianUnicode(),
                              TEncoding::SharedUTF8(),
                              &Utf7};
  return Given[Choice % std::size(Given)];
}

}  // namespace fuzz
