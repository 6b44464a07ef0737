// Writes the inputs of the whole-process benchmark of testencoding-convert (convert.sh):
//   convert_inputs DIR MIB   ->  DIR/ru.cp1251, DIR/ja.cp932, DIR/en.utf16le, DIR/zh.utf8
// each of at least MIB mebibytes: running text of the language (Texts.h), 8 Mi
// characters of it encoded once and written again and again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Texts.h"
#include "platform/CodePages.h"

namespace {

std::vector<char> Encode(std::uint32_t CodePage, const std::u16string& Text) {
  std::vector<char> Bytes(Text.size() * 4);
  const auto* Units = reinterpret_cast<const std::uint8_t*>(Text.data());
  const auto Count = static_cast<std::int32_t>(Text.size());
  if (CodePage == 1200) return std::vector<char>(Units, Units + 2 * Text.size());  // a little-endian machine's own
  Bytes.resize(
      static_cast<std::size_t>(platform::Utf16ToCodePage(CodePage, 0, Units, Count, platform::TByteOrder::LittleEndian,
                                                         Bytes.data(), static_cast<std::int32_t>(Bytes.size()))));
  return Bytes;
}

bool Write(const std::string& Path, const std::vector<char>& Block, std::int64_t Size) {
  std::FILE* File = std::fopen(Path.c_str(), "wb");
  if (File == nullptr) return false;
  bool Good = true;
  for (std::int64_t Done = 0; Good && Done < Size; Done += static_cast<std::int64_t>(Block.size()))
    Good = std::fwrite(Block.data(), 1, Block.size(), File) == Block.size();
  return std::fclose(File) == 0 && Good;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: convert_inputs DIR MIB\n");
    return 2;
  }
  const std::string Dir = argv[1];
  const std::int64_t Size = std::atoll(argv[2]) << 20;
  constexpr std::size_t Units = 8u << 20;
  const bool Done = Write(Dir + "/ru.cp1251", Encode(1251, bench::MakeText(bench::TLanguage::Russian, Units)), Size) &&
                    Write(Dir + "/ja.cp932", Encode(932, bench::MakeEastAsianText(932, Units)), Size) &&
                    Write(Dir + "/en.utf16le", Encode(1200, bench::MakeText(bench::TLanguage::English, Units)), Size) &&
                    Write(Dir + "/zh.utf8", Encode(65001, bench::MakeEastAsianText(936, Units)), Size);
  if (!Done) std::perror(Dir.c_str());
  return Done ? 0 : 1;
}
