// Saves a line through the installed library and loads it back: the package's headers,
// libraries and dependencies are all that this needs.
#include <cstdio>
#include <string>

#include "encoded_list/TestEncoding2.h"

int main(int, char** Argv) {
  using TestEncoding1::TEncoding;
  const std::string FileName = std::string(Argv[1]) + "/consumer.txt";
  try {
    TestEncoding2::TStringList Lines;
    Lines.Add("AB");
    Lines.SaveToFileEncoded(FileName, TEncoding::SharedUTF8());
    TestEncoding2::TStringList Loaded;
    Loaded.LoadFromFileEncoded(FileName, nullptr);
    const TestEncoding1::TBytes Bytes = TEncoding::SharedUnicode()->EncodeToBytes("AB");
    const bool Ok = Loaded.Count() == 1 && Loaded[0] == "AB" && Bytes == TestEncoding1::TBytes{0x41, 0, 0x42, 0};
    std::puts(Ok ? "consumer: ok" : "consumer: wrong result");
    return Ok ? 0 : 1;
  } catch (const std::exception& E) {
    std::printf("consumer: %s\n", E.what());
    return 1;
  }
}
