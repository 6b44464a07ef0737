// encoding_rs, the converter of a major web browser, as a peer of the direction rows,
// when the build has it (TESTENCODING_BENCH_ENCODING_RS; bench/competitors/encoding_rs).
// Each call converts into the caller's buffer and returns what it wrote: UTF-16 code
// units or bytes.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
std::size_t peer_page_to_utf16(std::uint32_t CodePage, const std::uint8_t* Src, std::size_t Count, char16_t* Dst,
                               std::size_t Room);
std::size_t peer_utf16_to_page(std::uint32_t CodePage, const char16_t* Src, std::size_t Count, std::uint8_t* Dst,
                               std::size_t Room);
std::size_t peer_page_to_utf8(std::uint32_t CodePage, const std::uint8_t* Src, std::size_t Count, std::uint8_t* Dst,
                              std::size_t Room);
std::size_t peer_utf8_to_page(std::uint32_t CodePage, const std::uint8_t* Src, std::size_t Count, std::uint8_t* Dst,
                              std::size_t Room);
}
