// NOT PART OF THE PUBLIC API: UTF-7 as the encodings read it, shared by the whole-text
// conversions and the conversions in pieces so that both read it alike.
#pragma once

#include <cstdint>

namespace TestEncoding1::detail {

// Whether `B` may stand inside a base64 run.
bool IsBase64(unsigned char B);

// UTF-7 bytes to UTF-16 code units (little-endian), as `platform::CodePageToUtf16` on
// code page 65000, except that ASCII bytes outside a base64 run that the platform takes
// as malformed ("\\", "~", DEL, control characters) stand for themselves, as the common
// decoders read them.
std::int32_t Utf7ToUtf16(std::uint32_t Flags, const char* Bytes, std::int32_t Count, std::uint8_t* Units,
                         std::int32_t Capacity);

}  // namespace TestEncoding1::detail
