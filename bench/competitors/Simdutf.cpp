// The peer's public calls behind the benchmark's own names, so that only this file sees
// its header.
#include "Simdutf.h"

#include <simdutf.h>

namespace bench::simdutf_peer {

std::string Implementation() { return std::string(simdutf::get_active_implementation()->name()); }

std::size_t Latin1ToUtf8(const char* Src, std::size_t Count, char* Dst) {
  return simdutf::convert_latin1_to_utf8(Src, Count, Dst);
}

std::size_t Utf8ToLatin1(const char* Src, std::size_t Count, char* Dst) {
  return simdutf::convert_utf8_to_latin1(Src, Count, Dst);
}

std::size_t Latin1ToUtf16(const char* Src, std::size_t Count, char16_t* Dst) {
  return simdutf::convert_latin1_to_utf16le(Src, Count, Dst);
}

std::size_t Utf16ToLatin1(const char16_t* Src, std::size_t Count, char* Dst) {
  return simdutf::convert_utf16le_to_latin1(Src, Count, Dst);
}

}  // namespace bench::simdutf_peer
