// simdutf, a SIMD transcoder between the Unicode forms and Latin-1, as a peer of the
// Western rows, when the build has it (TESTENCODING_BENCH_SIMDUTF). Its Latin-1
// conversions do the work of code page 1252 on text without the bytes 80-9F, so on
// such text both must write the same bytes. Each call converts into the caller's
// buffer, which holds the largest result, and returns what it wrote (bytes, or UTF-16
// code units); 0 when the input is not valid or not Latin-1.
#pragma once

#include <cstddef>
#include <string>

namespace bench::simdutf_peer {

// The instruction set its run-time dispatch chose (SIMDUTF_FORCE_IMPLEMENTATION may
// name another); an unknown name gives one that converts nothing.
std::string Implementation();

std::size_t Latin1ToUtf8(const char* Src, std::size_t Count, char* Dst);
std::size_t Utf8ToLatin1(const char* Src, std::size_t Count, char* Dst);
std::size_t Latin1ToUtf16(const char* Src, std::size_t Count, char16_t* Dst);
std::size_t Utf16ToLatin1(const char16_t* Src, std::size_t Count, char* Dst);

}  // namespace bench::simdutf_peer
