// Prints how the platform converts every character of one code page, for comparison
// with an independent reference (tools/check_code_pages.py):
//   D <bytes> <code units>   each single byte, and each lead byte with each trail byte
//   E <code unit> <bytes>    each BMP code unit outside the surrogates
// all in hexadecimal; "-" where the conversion gives nothing.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/CodePages.h"

namespace {
void PrintDecode(std::uint32_t CodePage, const char* Bytes, int Count) {
  std::uint8_t Units[8];
  const int N = platform::CodePageToUtf16(CodePage, 0, Bytes, Count, Units, 4);
  std::printf("D ");
  for (int I = 0; I < Count; ++I) std::printf("%02X", static_cast<unsigned char>(Bytes[I]));
  std::printf(" ");
  if (N == 0) std::printf("-");
  for (int I = 0; I < N; ++I) std::printf("%02X%02X", Units[2 * I + 1], Units[2 * I]);
  std::printf("\n");
}
}  // namespace

int main(int Argc, char** Argv) {
  if (Argc != 2) {
    std::fprintf(stderr, "usage: codepage_dump CODEPAGE\n");
    return 2;
  }
  const auto CodePage = static_cast<std::uint32_t>(std::strtoul(Argv[1], nullptr, 10));
  const auto MaxSize = platform::CodePageMaxCharSize(CodePage);
  if (!MaxSize) return 1;
  for (int B = 0; B < 256; ++B) {
    const char Byte = static_cast<char>(B);
    PrintDecode(CodePage, &Byte, 1);
  }
  if (*MaxSize == 2)
    for (int Lead = 0x81; Lead <= 0xFE; ++Lead)
      for (int Trail = 0x40; Trail <= 0xFE; ++Trail) {
        const char Pair[2] = {static_cast<char>(Lead), static_cast<char>(Trail)};
        PrintDecode(CodePage, Pair, 2);
      }
  for (unsigned U = 0; U < 0x10000; ++U) {
    if (U >= 0xD800 && U < 0xE000) continue;
    const std::uint8_t Unit[2] = {static_cast<std::uint8_t>(U & 0xFF), static_cast<std::uint8_t>(U >> 8)};
    char Out[8];
    const int N = platform::Utf16ToCodePage(CodePage, 0, Unit, 1, platform::TByteOrder::LittleEndian, Out, 8);
    std::printf("E %04X ", U);
    if (N == 0) std::printf("-");
    for (int I = 0; I < N; ++I) std::printf("%02X", static_cast<unsigned char>(Out[I]));
    std::printf("\n");
  }
  return 0;
}
