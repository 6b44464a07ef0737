/*
 * Turns the command line into TOptions and an encoding name into an encoding object, and builds
 * the help and list texts. ParseOptions scans with getopt_long, then takes the remaining arguments
 * as files and checks the rules of -i. MakeEncoding tries the UTF forms and the system page, by
 * name and then by number, and takes any other page only when the platform knows it and can cut it
 * into pieces. ListText applies that same Offered test, so each cp line it prints is a name
 * MakeEncoding accepts.
 */
#include "convert/Options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/CodePages.h"

namespace convert {

using TestEncoding1::TEncoding;

namespace {

// The long-only options count up from 256, above every value a char can have, so a value
// getopt_long returns for one of them can never be taken for a short option letter.
enum : int { OptStrict = 256, OptBom, OptNoBom, OptNewline, OptNoProgress, OptList, OptHelp, OptVersion };

// The last field of each entry is what getopt_long returns for that long name, so --from-code
// comes back as 'f' and is handled as -f. The all-null entry ends the table.
const option LongOptions[] = {{"from-code", required_argument, nullptr, 'f'},
                              {"to-code", required_argument, nullptr, 't'},
                              {"output", required_argument, nullptr, 'o'},
                              {"in-place", no_argument, nullptr, 'i'},
                              {"strict", no_argument, nullptr, OptStrict},
                              {"bom", no_argument, nullptr, OptBom},
                              {"no-bom", no_argument, nullptr, OptNoBom},
                              {"newline", required_argument, nullptr, OptNewline},
                              {"no-progress", no_argument, nullptr, OptNoProgress},
                              {"list", no_argument, nullptr, 'l'},
                              {"help", no_argument, nullptr, OptHelp},
                              {"version", no_argument, nullptr, OptVersion},
                              {nullptr, 0, nullptr, 0}};

// "UTF_8" as "utf-8": lower case, "_" as "-".
std::string Normal(const std::string& Name) {
  // For example, "Windows_1251" becomes "windows-1251". The cast to unsigned char keeps bytes
  // above 127 from reaching tolower as negative values.
  std::string Result = Name;
  for (char& C : Result) C = C == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return Result;
}

// The code page a name gives by number ("1251", "cp1251", "windows-1251"), else -1.
std::int64_t PageNumber(const std::string& Name) {
  // Only the first prefix that matches is cut. "cp-" stands before "cp" so that "cp-1251" leaves
  // "1251", not "-1251", which from_chars into an unsigned type rejects. "ms932" gives 932.
  std::string Digits = Name;
  for (const char* Prefix : {"windows-", "cp-", "cp", "ms"})
    if (Digits.rfind(Prefix, 0) == 0) {
      Digits = Digits.substr(std::string(Prefix).size());
      break;
    }
  std::uint32_t Page = 0;
  const auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Page);
  // Anything else gives -1: nothing left ("cp" alone), no leading digit ("utf-8"), trailing
  // characters ("1251x"), or a number beyond 32 bits. "0" gives 0, which MakeEncoding reads as the
  // system page.
  return Digits.empty() || Error != std::errc() || End != Digits.data() + Digits.size() ? -1 : Page;
}

// The pages this tool offers beside the UTF forms: the desktop system's code pages
// that the platform converts in pieces.
const std::uint32_t Candidates[] = {437,   720,   737,   775,   850,   852,   855,   857,   858,   860,   861,   862,
                                    863,   864,   865,   866,   869,   874,   932,   936,   949,   950,   1250,  1251,
                                    1252,  1253,  1254,  1255,  1256,  1257,  1258,  1361,  10000, 20866, 21866, 28591,
                                    28592, 28593, 28594, 28595, 28596, 28597, 28598, 28599, 28603, 28605};

// The platform must know the page's largest character size and report that the page can be cut
// into pieces.
bool Offered(std::uint32_t Page) {
  return platform::CodePageMaxCharSize(Page).has_value() && platform::CodePageAbilities(Page).Cuts;
}

}  // namespace

TOptions ParseOptions(int ArgCount, char** Args) {
  TOptions Options;
  bool OutputGiven = false;
  optind = 0;  // a fresh scan, also when called again in one process
  // getopt prints nothing itself; each error is raised below as EUsage.
  opterr = 0;
  for (;;) {
    // The leading ':' makes a missing value come back as ':' instead of '?', so it is reported
    // apart from an unknown option. -f, -t and -o take a value; -i and -l do not.
    const int Option = getopt_long(ArgCount, Args, ":f:t:o:il", LongOptions, nullptr);
    if (Option == -1) break;
    switch (Option) {
      case 'f':
        Options.From = optarg;
        break;
      case 't':
        Options.To = optarg;
        break;
      case 'o':
        Options.Output = optarg;
        // Kept apart from Output, which "-o ''" would leave empty, so that -o conflicts with -i
        // whatever its value.
        OutputGiven = true;
        break;
      case 'i':
        Options.InPlace = true;
        break;
      case 'l':
        Options.List = true;
        break;
      case OptStrict:
        Options.Strict = true;
        break;
      // --bom and --no-bom set one flag, so the one given last wins.
      case OptBom:
        Options.Mark = true;
        break;
      case OptNoBom:
        Options.Mark = false;
        break;
      case OptNoProgress:
        Options.Progress = false;
        break;
      case OptHelp:
        Options.Help = true;
        break;
      case OptVersion:
        Options.Version = true;
        break;
      case OptNewline: {
        // Normalized first, so "LF" or "CrLf" are taken too. The error quotes the value as it was
        // given.
        const std::string Value = Normal(optarg);
        if (Value == "keep")
          Options.LineBreaks = TestEncoding1::TLineBreaks::Keep;
        else if (Value == "lf")
          Options.LineBreaks = TestEncoding1::TLineBreaks::Lf;
        else if (Value == "crlf")
          Options.LineBreaks = TestEncoding1::TLineBreaks::CrLf;
        else
          throw EUsage("--newline takes keep, lf or crlf, not '" + std::string(optarg) + "'");
        break;
      }
      // Files may stand before options, as iconv takes them: the option at fault is the
      // argument just taken, or a letter of a group ("-qv").
      case ':':
        throw EUsage("option '" + std::string(Args[optind - 1]) + "' needs a value");
      default:
        throw EUsage("unknown option '" +
                     (optopt != 0 ? std::string{'-', static_cast<char>(optopt)} : std::string(Args[optind - 1])) + "'");
    }
  }
  // getopt_long moves the arguments that are not options behind optind and keeps their order, so
  // every argument from there on is a file.
  for (int I = optind; I < ArgCount; ++I) Options.Files.emplace_back(Args[I]);
  // Checked only after the whole scan, so the order in which -i and -o appear does not matter.
  if (Options.InPlace && OutputGiven) throw EUsage("-i and -o exclude each other");
  if (Options.InPlace && Options.Files.empty()) throw EUsage("-i needs the files to convert");
  if (Options.InPlace && std::find(Options.Files.begin(), Options.Files.end(), "-") != Options.Files.end())
    throw EUsage("-i cannot replace standard input");
  return Options;
}

std::unique_ptr<TEncoding> MakeEncoding(const std::string& Name, bool Input) {
  using namespace TestEncoding1;
  // Names are compared after Normal, so "UTF_8" matches "utf-8". The fixed names are tried before
  // any number, so they never reach PageNumber.
  const std::string N = Normal(Name);
  if (N == "auto") {
    if (!Input) throw EUsage("'auto' is for the input only");
    return nullptr;
  }
  if (N == "utf-8" || N == "utf8") return std::make_unique<TUTF8Encoding>();
  if (N == "utf-16le" || N == "utf16le") return std::make_unique<TUnicodeEncoding>();
  if (N == "utf-16be" || N == "utf16be") return std::make_unique<TBigEndianUnicodeEncoding>();
  if (N == "utf-7" || N == "utf7") return std::make_unique<TUTF7Encoding>();
  if (N == "ansi" || N == "system") return std::make_unique<TMBCSEncoding>();
  const std::int64_t Page = PageNumber(N);
  // The numbers of the UTF forms, and 0, give the same classes as their names before any platform
  // lookup. So "cp65001" gives UTF-8 and "0" gives the system page.
  switch (Page) {
    case 0:
      return std::make_unique<TMBCSEncoding>();
    case 1200:
      return std::make_unique<TUnicodeEncoding>();
    case 1201:
      return std::make_unique<TBigEndianUnicodeEncoding>();
    case 65000:
      return std::make_unique<TUTF7Encoding>();
    case 65001:
      return std::make_unique<TUTF8Encoding>();
    default:
      break;
  }
  // Page is -1 when the name was no number. A number the platform has no character size for is
  // unknown too.
  if (Page < 0 || !platform::CodePageMaxCharSize(static_cast<std::uint32_t>(Page)))
    throw EUsage("unknown encoding '" + Name + "' (--list shows the encodings)");
  if (!Offered(static_cast<std::uint32_t>(Page)))
    throw EUsage("code page " + std::to_string(Page) + " cannot be converted in pieces");
  // A page's own text: the UTF-7 class converts through UTF-16 to any page it is made for.
  return std::make_unique<TUTF7Encoding>(static_cast<std::uint32_t>(Page));
}

std::string HelpText() {
  // Every line fits a terminal of 80 columns.
  return "Usage: testencoding-convert [OPTION...] [FILE...]\n"
         "Convert text from one encoding to another, as the desktop system's tables\n"
         "have it.\n"
         "\n"
         "  -f, --from-code=NAME   the input's encoding (default auto: its byte-order\n"
         "                         mark tells UTF-16 LE, UTF-16 BE or UTF-8, else the\n"
         "                         system code page)\n"
         "  -t, --to-code=NAME     the output's encoding (default utf-8)\n"
         "  -o, --output=FILE      write to FILE, replaced only when the conversion\n"
         "                         succeeded (default: standard output)\n"
         "  -i, --in-place         replace each FILE by its conversion, only when it\n"
         "                         succeeded\n"
         "      --strict           stop at the first malformed or unmappable input\n"
         "                         (default: replace it with U+FFFD or \"?\")\n"
         "      --bom              write the output's byte-order mark (UTF-8, UTF-16)\n"
         "      --no-bom           write none (the default)\n"
         "      --newline=MODE     keep line breaks (default), or make them lf or crlf\n"
         "      --no-progress      no progress bar (one shows on a terminal for long\n"
         "                         inputs)\n"
         "  -l, --list             list the encodings\n"
         "      --help             show this help\n"
         "      --version          show the version\n"
         "\n"
         "NAME is utf-8, utf-16le, utf-16be, utf-7, ansi (the system code page, from\n"
         "LC_ALL, LC_CTYPE or LANG) or a code page by number: 1251, cp1251, windows-1251.\n"
         "A byte-order mark of the input's encoding is dropped. With no FILE, or FILE -,\n"
         "standard input is read.\n"
         "\n"
         "Exit status: 0 when every input was converted, 1 when an input could not be\n"
         "read, converted (--strict) or written, 2 for a wrong command line.\n";
}

std::string ListText() {
  // The system page is asked for at each call, so the ansi line shows the page in force when the
  // list is printed.
  std::string Text =
      "auto      (input only) UTF-16 LE, UTF-16 BE or UTF-8 by the byte-order mark, else ansi\n"
      "ansi      the system code page, now " +
      std::to_string(platform::SystemCodePage()) +
      "\n"
      "utf-8     65001\n"
      "utf-16le  1200\n"
      "utf-16be  1201\n"
      "utf-7     65000\n";
  // Only the candidates that pass Offered are printed, the test MakeEncoding applies.
  for (const std::uint32_t Page : Candidates)
    if (Offered(Page)) Text += "cp" + std::to_string(Page) + "\n";
  return Text;
}

}  // namespace convert
