// The command line of testencoding-convert, spelled as iconv's is:
//   testencoding-convert [-f FROM] [-t TO] [-o OUT | -i] [--strict] [--bom]
//                        [--newline=keep|lf|crlf] [--no-progress] [FILE...]
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "encodings/Converters.h"

namespace convert {

// A command line that cannot be served; the message is one line for standard error.
class EUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TOptions {
  std::string From = "auto";  // an encoding name, or "auto": the byte-order mark decides
  std::string To = "utf-8";
  std::string Output;              // empty or "-": standard output
  std::vector<std::string> Files;  // none: standard input; "-" stands for it too
  bool InPlace = false;            // each FILE replaced by its conversion
  bool Strict = false;
  bool Mark = false;     // write the target's byte-order mark
  bool Progress = true;  // a progress bar, where standard error is a terminal
  TestEncoding1::TLineBreaks LineBreaks = TestEncoding1::TLineBreaks::Keep;
  bool Help = false, List = false, Version = false;
};

// Raises EUsage for an unknown option, a missing or extra argument, or options that
// exclude each other ("-i" with "-o", "-i" without a file).
TOptions ParseOptions(int ArgCount, char** Args);

// The encoding a name stands for, case and "-"/"_" aside: utf-8, utf-16le, utf-16be,
// utf-7, ansi (the system code page), or a code page by number ("1251", "cp1251",
// "windows-1251"); null for "auto", which only an input may be. Raises EUsage naming
// the encoding when it is unknown or cannot be converted in pieces.
std::unique_ptr<TestEncoding1::TEncoding> MakeEncoding(const std::string& Name, bool Input);

std::string HelpText();
// The names `MakeEncoding` takes, one encoding a line.
std::string ListText();

}  // namespace convert
