// Conversion in pieces: every cut of a varied text gives what the whole-text call gives,
// and a strict converter stops at the exact offset of the first bad input.
#include "encodings/Converters.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/CodePages.h"

namespace {

using TestEncoding1::EConversionError;
using TestEncoding1::EEncodingError;
using TestEncoding1::TBytes;
using TestEncoding1::TConverter;
using TestEncoding1::TConvertOptions;
using TestEncoding1::TDecoder;
using TestEncoding1::TEncoder;
using TestEncoding1::TEncoding;
using TestEncoding1::TLineBreaks;
using testsupport::Bytes;

// One encoding under test, plus what the reference conversion needs. A nonzero Utf16 selects the
// hand-written byte order; otherwise Page goes to the platform's code-page calls.
struct TForm {
  std::string Name;
  std::shared_ptr<const TEncoding> Encoding;
  int Utf16 = 0;  // 1 little-endian, 2 big-endian, 0 a code page
  std::uint32_t Page = 0;
};

// UTF-8 and UTF-7 reach the platform as pages 65001 and 65000, and the code pages are
// TUTF7Encoding objects built with a page. The order matters, since tests pick forms by index: 0
// UTF-8, 1 UTF-16 LE, 2 UTF-16 BE, 3 UTF-7, 4 cp1251, 5 cp1252, 6 cp932, 7 cp936.
std::vector<TForm> Forms() {
  using namespace TestEncoding1;
  std::vector<TForm> Result = {
      {"utf8", std::make_shared<TUTF8Encoding>(), 0, 65001},
      {"utf16le", std::make_shared<TUnicodeEncoding>(), 1, 0},
      {"utf16be", std::make_shared<TBigEndianUnicodeEncoding>(), 2, 0},
      {"utf7", std::make_shared<TUTF7Encoding>(), 0, 65000},
  };
  for (std::uint32_t Page : {1251u, 1252u, 932u, 936u, 949u, 950u})
    Result.push_back({"cp" + std::to_string(Page), std::make_shared<TUTF7Encoding>(Page), 0, Page});
  return Result;
}

// The whole text through UTF-16 in one call each way: the reference of a converter.
std::u16string ToUnits(const TForm& Form, const TBytes& In) {
  std::u16string Units;
  if (Form.Utf16 != 0) {
    // Pairs bytes into units in the form's byte order. I + 1 < size stops before a last odd byte,
    // which is dropped.
    for (std::size_t I = 0; I + 1 < In.size(); I += 2)
      Units += static_cast<char16_t>(Form.Utf16 == 1 ? In[I] | (In[I + 1] << 8) : (In[I] << 8) | In[I + 1]);
    return Units;
  }
  if (In.empty()) return Units;
  // There is room for one unit per input byte and one more. The string is then cut to the count
  // the platform returns.
  Units.resize(In.size() + 1);
  const auto Count = platform::CodePageToUtf16(
      Form.Page, 0, reinterpret_cast<const char*>(In.data()), static_cast<std::int32_t>(In.size()),
      reinterpret_cast<std::uint8_t*>(Units.data()), static_cast<std::int32_t>(Units.size()));
  Units.resize(static_cast<std::size_t>(Count));
  return Units;
}

TBytes FromUnits(const TForm& Form, const std::u16string& Units) {
  TBytes Out;
  if (Form.Utf16 != 0) {
    for (const char16_t U : Units) {
      // The low byte goes first for little-endian and the high byte first for big-endian.
      Out.push_back(static_cast<std::uint8_t>(Form.Utf16 == 1 ? U : U >> 8));
      Out.push_back(static_cast<std::uint8_t>(Form.Utf16 == 1 ? U >> 8 : U));
    }
    return Out;
  }
  if (Units.empty()) return Out;
  // Five bytes per unit, plus eight, is the room given to the platform's output before it is cut
  // to Count.
  Out.resize(Units.size() * 5 + 8);
  const auto Count = platform::Utf16ToCodePage(
      Form.Page, 0, reinterpret_cast<const std::uint8_t*>(Units.data()), static_cast<std::int32_t>(Units.size()),
      platform::TByteOrder::LittleEndian, reinterpret_cast<char*>(Out.data()), static_cast<std::int32_t>(Out.size()));
  Out.resize(static_cast<std::size_t>(Count));
  return Out;
}

// Cyrillic, Japanese, Chinese and Korean text, symbols, a character outside the BMP, the UTF-7
// signs '+' and '-', and all three kinds of line break.
const std::u16string Sample =
    u"Привет, мир! 日本語のテキスト、中文文本，한국어 텍스트 € “quoted” 😀 A+B-C\r\nline\rnext\nend";

// Texts of a form: the sample, the sample behind its mark, and the sample with bytes
// no form reads whole put in its middle and at its end.
std::vector<TBytes> TextsOf(const TForm& Form) {
  // Plain is the sample through the whole-text reference, so it is in the form's own encoding.
  const TBytes Plain = FromUnits(Form, Sample);
  TBytes Marked = Form.Encoding->ByteOrderMark();
  // A form with no mark of its own gets U+FEFF encoded in it, so every form has a marked text.
  if (Marked.empty()) Marked = FromUnits(Form, u"\uFEFF");
  Marked.insert(Marked.end(), Plain.begin(), Plain.end());
  TBytes Broken = Plain;
  // One bad run of bytes for the UTF-16 forms and another for the byte forms.
  const TBytes Bad = Form.Utf16 != 0 ? Bytes({0x00, 0xD8, 0x41, 0x00, 0x00, 0xDC}) : Bytes({0x80, 0xFF, 0xC3, 0x81});
  // The bad run goes in at the middle, rounded down to an even offset so UTF-16 units stay
  // aligned: / binds tighter than &.
  Broken.insert(Broken.begin() + static_cast<std::ptrdiff_t>(Broken.size() / 2 & ~std::size_t{1}), Bad.begin(),
                Bad.end());
  // The text ends unfinished: three bytes (an odd count) for UTF-16, two bytes for the byte forms.
  for (const int B : Form.Utf16 != 0 ? std::vector<int>{0x3D, 0xD8, 0x7A} : std::vector<int>{0xE3, 0x81})
    Broken.push_back(static_cast<std::uint8_t>(B));
  return {Plain, Marked, Broken};
}

// Feeds `In` in the pieces that `Cuts` (ascending offsets) make, then flushes.
TBytes InPieces(TConverter& Converter, const TBytes& In, const std::vector<std::size_t>& Cuts) {
  // Cuts must ascend and lie within In. Empty Cuts means a single Convert over the whole text.
  TBytes Out;
  std::size_t From = 0;
  for (std::size_t Cut : Cuts) {
    Converter.Convert(In.data() + From, static_cast<std::int32_t>(Cut - From), Out);
    From = Cut;
  }
  Converter.Convert(In.data() + From, static_cast<std::int32_t>(In.size() - From), Out);
  // Flush ends the text, so the same converter can begin another.
  Converter.Flush(Out);
  return Out;
}

// Every cut into two pieces, and one byte at a time; one converter serves them all,
// since a flush starts a new text.
void ExpectEveryCut(TConverter& Converter, const TBytes& In, const TBytes& Expected) {
  // Cut 0 and Cut == size each give one empty piece, so an empty Convert must change nothing.
  for (std::size_t Cut = 0; Cut <= In.size(); ++Cut) {
    SCOPED_TRACE("cut at " + std::to_string(Cut));
    ASSERT_EQ(InPieces(Converter, In, {Cut}), Expected);
  }
  std::vector<std::size_t> Each;
  // A cut between each pair of bytes, so every Convert gets exactly one byte.
  for (std::size_t Cut = 1; Cut < In.size(); ++Cut) Each.push_back(Cut);
  EXPECT_EQ(InPieces(Converter, In, Each), Expected) << "one byte at a time";
}

// A leading mark is kept as text, matching the reference, which converts U+FEFF like any other
// unit.
TConvertOptions Keep() {
  TConvertOptions Options;
  Options.SkipMark = false;
  return Options;
}

// For every pair of the ten forms and each of its three texts, the expected bytes are the source
// decoded to UTF-16 and encoded to the target by the whole-text calls. One converter per pair
// serves every text and cut.
TEST(ConverterPieces, EveryCutOfEveryPairGivesTheWholeConversion) {
  const std::vector<TForm> All = Forms();
  for (const TForm& From : All)
    for (const TForm& To : All) {
      TConverter Converter(From.Encoding.get(), *To.Encoding, Keep());
      for (const TBytes& Text : TextsOf(From)) {
        SCOPED_TRACE(From.Name + " -> " + To.Name + ", " + std::to_string(Text.size()) + " bytes");
        ExpectEveryCut(Converter, Text, FromUnits(To, ToUnits(From, Text)));
      }
    }
}

TEST(ConverterPieces, PiecesLongerThanABlockAndCutsInsideCharacters) {
  // Long enough for several blocks of the converter's own, so its inner cuts fall
  // inside characters too.
  for (const TForm& From : Forms()) {
    TBytes Text;
    for (int K = 0; K < 3000; ++K) {
      // Two of every three pieces are the plain text and one is the broken text, so bad bytes
      // recur throughout.
      const TBytes Piece = TextsOf(From)[K % 3 == 2 ? 2 : 0];
      Text.insert(Text.end(), Piece.begin(), Piece.end());
    }
    // The targets are UTF-8, UTF-16 LE and cp932.
    for (const TForm& To : {Forms()[0], Forms()[1], Forms()[6]}) {
      SCOPED_TRACE(From.Name + " -> " + To.Name);
      TConverter Converter(From.Encoding.get(), *To.Encoding, Keep());
      const TBytes Expected = FromUnits(To, ToUnits(From, Text));
      // Three pieces: the first Cut bytes, the middle, and the last Cut bytes. 65535 and 65537 lie
      // one byte on either side of 65536, and size / 3 gives three equal thirds.
      for (std::size_t Cut : {std::size_t{1}, std::size_t{65535}, std::size_t{65537}, Text.size() / 3})
        EXPECT_EQ(InPieces(Converter, Text, {Cut, Text.size() - Cut}), Expected) << "cut at " << Cut;
    }
  }
}

// Converts `In` in two parts, cut at `PartEnd` of its first `Cut` bytes: the first as
// the start of the text, the rest by a converter of its own. Returns the joined output,
// or the first fault's message with its offset counted from the start of `In`.
std::string InParts(const TForm& From, const TForm& To, TConvertOptions Start, const TBytes& In, std::size_t Cut) {
  // The rest part takes Keep() and only Strict from Start, so it carries on from the middle of a
  // text.
  TConvertOptions Part = Keep();
  Part.Strict = Start.Strict;
  TConverter First(From.Encoding.get(), *To.Encoding, Start), Rest(From.Encoding.get(), *To.Encoding, Part);
  // PartEnd gives where, at or before Cut, the first part may end. The checks allow at most three
  // bytes to be held back.
  const std::int32_t End = First.PartEnd(In.data(), static_cast<std::int32_t>(Cut));
  EXPECT_LE(End, static_cast<std::int32_t>(Cut));
  EXPECT_LT(static_cast<std::int32_t>(Cut) - End, 4) << "a character is at most four bytes";
  TBytes Out;
  // Base stays 0 while the first part runs and becomes End before the rest runs. A fault in either
  // part is therefore counted from the start of In.
  std::int64_t Base = 0;
  try {
    First.Convert(In.data(), End, Out);
    First.Flush(Out);
    Base = End;
    Rest.Convert(In.data() + End, static_cast<std::int32_t>(In.size()) - End, Out);
    Rest.Flush(Out);
  } catch (const EConversionError& Error) {
    // Shifting the offset by Base rebuilds the message the whole-text converter would give.
    return EConversionError(Error.Kind(), Base + Error.Offset(), Error.Bytes()).Message();
  }
  return std::string(Out.begin(), Out.end());
}

// Strict or not, every way of cutting a text into two parts gives the whole conversion, or the
// same first fault.
TEST(ConverterParts, EveryCutIntoPartsGivesTheWholeConversion) {
  const std::vector<TForm> All = Forms();
  for (const bool Strict : {false, true})
    for (const TForm& From : All)
      for (const TForm& To : All) {
        TConvertOptions Start;
        Start.Strict = Strict;
        Start.WriteMark = true;
        // If either side is UTF-7 (page 65000), PartEnd returns -1 and no part cut is tried.
        if (From.Page == 65000 || To.Page == 65000) {
          EXPECT_EQ(TConverter(From.Encoding.get(), *To.Encoding, Start).PartEnd(nullptr, 0), -1)
              << "UTF-7 keeps a state";
          continue;
        }
        for (const TBytes& Text : TextsOf(From)) {
          SCOPED_TRACE(From.Name + " -> " + To.Name + ", " + std::to_string(Text.size()) + " bytes" +
                       (Strict ? ", strict" : ""));
          TConverter Whole(From.Encoding.get(), *To.Encoding, Start);
          std::string Expected;
          try {
            // The expected result is the whole text in one call, or the message of the fault it
            // stops at.
            const TBytes Out = InPieces(Whole, Text, {});
            Expected.assign(Out.begin(), Out.end());
          } catch (const EConversionError& Error) {
            Expected = Error.Message();
          }
          // Cuts start at 4 bytes, or at the text's size if it is shorter.
          for (std::size_t Cut = std::min<std::size_t>(4, Text.size()); Cut <= Text.size(); ++Cut)
            ASSERT_EQ(InParts(From, To, Start, Text, Cut), Expected) << "cut at " << Cut;
        }
      }
  // What the next character depends on cannot be cut.
  TConvertOptions Breaks;
  // Line breaks made over, or a source left null for detection, also make PartEnd return -1.
  Breaks.LineBreaks = TLineBreaks::Lf;
  EXPECT_EQ(TConverter(TEncoding::SharedUTF8(), *TEncoding::SharedUnicode(), Breaks).PartEnd(nullptr, 0), -1);
  EXPECT_EQ(TConverter(nullptr, *TEncoding::SharedUnicode()).PartEnd(nullptr, 0), -1);
}

// A UTF-7 base64 run of the UTF-16 `Units`, bits left as they fall: "+" and no end.
std::string Base64Run(const std::u16string& Units) {
  // Bits carries bits over from unit to unit. Each unit adds 16, and a digit takes six while six
  // or more remain. One unit gives two digits with 4 bits left, and those go, padded with zero
  // bits, into a third digit. At most 21 bits are live, so the 32-bit shift loses none.
  static const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Run = "+";
  std::uint32_t Bits = 0;
  int Count = 0;
  for (const char16_t U : Units) {
    Bits = (Bits << 16) | U;
    for (Count += 16; Count >= 6; Count -= 6) Run += Digits[(Bits >> (Count - 6)) & 63];
  }
  if (Count > 0) Run += Digits[(Bits << (6 - Count)) & 63];
  return Run;
}

// Runs far longer than the converter holds, with pairs cut at every phase, ended in
// every way a run ends (or not at all); the last texts hold bits left over and lone
// surrogates. Strict or not, every cut into two and three pieces, and one byte at a
// time, gives the whole conversion.
std::vector<std::string> LongUtf7Runs() {
  // Nineteen texts: five endings for each of three phases, then four faulty runs.
  std::vector<std::string> Texts;
  for (int Phase = 0; Phase < 3; ++Phase) {
    // Phase copies of one BMP unit lead the run, so the pairs after them start at bit offsets 0, 4
    // and 2 within a digit, since 16 and 32 leave 4 and 2 over six.
    std::u16string Units(static_cast<std::size_t>(Phase), u'\u0416');
    while (Units.size() < 1700) Units += u"\U0001F600a";
    const std::string Run = Base64Run(Units);
    // The endings are '-' then text, a space, nothing, CR LF, and "--". Phase 2 with "-b" is
    // Texts[10].
    for (const char* End : {"-b", " b", "", "\r\n", "--"}) Texts.push_back("x" + Run + End);
  }
  std::u16string Lone(1800, u'\u0416');
  // A high surrogate alone in the middle of the run.
  Lone[900] = 0xD83D;
  Texts.push_back("a" + Base64Run(Lone) + "-b");
  // A high surrogate as the last unit, with the text ending inside the run.
  Texts.push_back("a" + Base64Run(std::u16string(1799, u'\u0416') + u'\xD83D'));
  // 1799 units leave 2 bits for the run's last digit. The extra 'B' adds six bits that make no
  // whole unit.
  Texts.push_back("a" + Base64Run(std::u16string(1799, u'\u0416')) + "B-");
  // 0x80 is no base64 digit and follows the digits directly.
  Texts.push_back("a" + Base64Run(std::u16string(1799, u'\u0416')) + "\x80z");
  return Texts;
}

TEST(ConverterPieces, LongUtf7RunsWhereverThePiecesEnd) {
  const std::vector<TForm> All = Forms();
  for (const std::string& Text : LongUtf7Runs())
    for (const bool Strict : {false, true}) {
      const TBytes In(Text.begin(), Text.end());
      // The expectation is the platform's whole-text UTF-7 decode, written out again as UTF-8.
      const TBytes Expected = FromUnits(All[0], ToUnits(All[3], In));
      // Well-formed means no 0x80 byte and no U+FFFD (EF BF BD in UTF-8) in the reference output.
      const bool WellFormed = Text.find_first_of("\x80") == std::string::npos &&
                              std::string(Expected.begin(), Expected.end()).find("\xEF\xBF\xBD") == std::string::npos;
      if (Strict && !WellFormed) continue;  // the strict cases below
      SCOPED_TRACE(std::to_string(In.size()) + " bytes ending " + Text.substr(Text.size() - 3) +
                   (Strict ? ", strict" : ""));
      TConvertOptions Options = Keep();
      Options.Strict = Strict;
      TConverter Converter(All[3].Encoding.get(), *All[0].Encoding, Options);
      // Strict texts are fed one byte at a time only. Lenient ones also get every two-piece cut.
      if (Strict) {
        std::vector<std::size_t> Each;
        for (std::size_t Cut = 1; Cut < In.size(); ++Cut) Each.push_back(Cut);
        EXPECT_EQ(InPieces(Converter, In, Each), Expected) << "one byte at a time";
      } else {
        ExpectEveryCut(Converter, In, Expected);
      }
      // Three pieces with a 4099-byte middle that moves three bytes at a time.
      for (std::size_t Cut = 0; Cut + 4099 <= In.size(); Cut += 3)
        ASSERT_EQ(InPieces(Converter, In, {Cut, Cut + 4099}), Expected) << "cuts at " << Cut;
    }
}

// The system code page's text, each way: what the whole-text calls give, under every
// system code page the suite runs on.
TEST(StreamingDecoder, EveryCutDecodesAsDecodeToString) {
  // The system's code page (TMBCSEncoding, page 0) joins the forms. Its reference is the
  // encoding's own whole-text call.
  std::vector<TForm> All = Forms();
  All.push_back({"ansi", std::make_shared<TestEncoding1::TMBCSEncoding>(), 0, 0});
  for (const TForm& Form : All)
    for (const TBytes& Text : TextsOf(Form)) {
      SCOPED_TRACE(Form.Name + ", " + std::to_string(Text.size()) + " bytes");
      const std::string Whole = Form.Encoding->DecodeToString(Text, 0, static_cast<std::int32_t>(Text.size()));
      TDecoder Decoder(*Form.Encoding);
      // One decoder serves every cut, and Flush ends each text.
      for (std::size_t Cut = 0; Cut <= Text.size(); ++Cut) {
        std::string Chars;
        Decoder.Convert(Text.data(), static_cast<std::int32_t>(Cut), Chars);
        Decoder.Convert(Text.data() + Cut, static_cast<std::int32_t>(Text.size() - Cut), Chars);
        Decoder.Flush(Chars);
        ASSERT_EQ(Chars, Whole) << "cut at " << Cut;
      }
    }
}

TEST(StreamingEncoder, EveryCutEncodesAsEncodeToBytes) {
  std::vector<TForm> All = Forms();
  All.push_back({"ansi", std::make_shared<TestEncoding1::TMBCSEncoding>(), 0, 0});
  // The system's text: the sample as the system code page has it, and every byte above
  // ASCII (lead bytes without their trail bytes on a double-byte page).
  std::string Every;
  // Every byte from 0x80 to 0xFF, once each.
  for (int B = 0x80; B < 0x100; ++B) Every += static_cast<char>(B);
  // The sample converted to the system code page.
  const std::string Sampled = platform::Utf16ToAnsi(Sample.data(), static_cast<std::int32_t>(Sample.size()));
  for (const TForm& Form : All)
    for (const std::string& Text : {Sampled, Every, Sampled + "\x81"}) {
      SCOPED_TRACE(Form.Name + ", " + std::to_string(Text.size()) + " characters");
      // EncodeToBytes on the whole text is what every split must match.
      const TBytes Whole = Form.Encoding->EncodeToBytes(Text);
      TEncoder Encoder(*Form.Encoding);
      for (std::size_t Cut = 0; Cut <= Text.size(); ++Cut) {
        TBytes Out;
        Encoder.Convert(Text.data(), static_cast<std::int32_t>(Cut), Out);
        Encoder.Convert(Text.data() + Cut, static_cast<std::int32_t>(Text.size() - Cut), Out);
        Encoder.Flush(Out);
        ASSERT_EQ(Out, Whole) << "cut at " << Cut;
      }
    }
}

// One strict conversion. Offset is where the first fault must be reported, and Message is the
// error's text.
struct TStrictCase {
  const char* Name;
  int From, To;  // indices into Forms()
  std::string In;
  std::int64_t Offset;  // -1: no fault
  const char* Message;
};

TEST(StrictConversion, StopsAtTheFirstBadInputWhereverThePiecesEnd) {
  const std::vector<TForm> All = Forms();
  // Indices into Forms(), in its order.
  enum { Utf8, Utf16Le, Utf16Be, Utf7, Cp1251, Cp1252, Cp932, Cp936 };
  // A real U+FFFD or '?' in the input is expected to convert without a fault. In the Cyrillic
  // case, 'a', '?' and a three-byte character fill bytes 0 to 4, so D0 B6 starts at byte 5.
  const std::vector<TStrictCase> Cases = {
      {"truncated UTF-8", Utf8, Utf16Le, "ab\xC3(d", 2, "Malformed input at byte 2: C3"},
      {"overlong UTF-8", Utf8, Cp1252, "ok \xE0\x80\xAF", 3, "Malformed input at byte 3: E0"},
      {"UTF-8 surrogate", Utf8, Utf8, "x\xED\xA0\x80", 1, "Malformed input at byte 1: ED"},
      {"UTF-8 cut at the end", Utf8, Cp1251, "\xD0\xB6\xF0\x9F\x98", 2, "Malformed input at byte 2: F0 9F 98"},
      {"a genuine U+FFFD", Utf8, Utf16Le, "a\xEF\xBF\xBD", -1, ""},
      {"a genuine question mark", Utf8, Cp1251, "why?\xD0\xB6?", -1, ""},
      {"unmappable Cyrillic", Utf8, Cp1252, "a?\xE2\x82\xAC\xD0\xB6", 5, "Unmappable character at byte 5: D0 B6"},
      {"unmappable astral", Utf8, Cp932, "\xE3\x81\x82\xF0\x9F\x98\x80", 3,
       "Unmappable character at byte 3: F0 9F 98 80"},
      {"lone low surrogate", Utf16Le, Utf8, std::string("a\0\x00\xDC", 4), 2, "Malformed input at byte 2: 00 DC"},
      {"lone high surrogate at the end", Utf16Be, Utf8, std::string("\0a\xD8\x3D", 4), 2,
       "Malformed input at byte 2: D8 3D"},
      {"odd last byte", Utf16Le, Cp1252, std::string("a\0b", 3), 2, "Malformed input at byte 2: 62"},
      {"a pair is one character", Utf16Le, Utf8, std::string("\x3D\xD8\x00\xDE", 4), -1, ""},
      {"932 lead byte at the end", Cp932, Utf8, "ab\x82\xA0\x82", 4, "Malformed input at byte 4: 82"},
      {"936 lead byte without a trail byte", Cp936, Utf16Le, "ok\x81 x", 2, "Malformed input at byte 2: 81"},
      {"1251 to 932 unmappable", Cp1251, Cp932, "a\xC0\xB8", -1, ""},
      {"UTF-7 run of bad bits", Utf7, Utf8, "a+2D3-b", 1, "Malformed input at byte 1: 2B 32 44 33 2D"},
  };
  for (const TStrictCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TConvertOptions Options = Keep();
    Options.Strict = true;
    const TBytes In(Case.In.begin(), Case.In.end());
    // Expected is compared only in the cases without a fault.
    const TBytes Expected =
        FromUnits(All[static_cast<std::size_t>(Case.To)], ToUnits(All[static_cast<std::size_t>(Case.From)], In));
    for (std::size_t Cut = 0; Cut <= In.size(); ++Cut) {
      SCOPED_TRACE("cut at " + std::to_string(Cut));
      // A new converter for every cut, because a strict converter that has stopped stays stopped,
      // as the Flush check shows.
      TConverter Converter(All[static_cast<std::size_t>(Case.From)].Encoding.get(),
                           *All[static_cast<std::size_t>(Case.To)].Encoding, Options);
      if (Case.Offset < 0) {
        EXPECT_EQ(InPieces(Converter, In, {Cut}), Expected);
        continue;
      }
      try {
        InPieces(Converter, In, {Cut});
        // Reached only if nothing was thrown.
        ADD_FAILURE() << "no error";
      } catch (const EConversionError& Error) {
        EXPECT_EQ(Error.Message(), Case.Message);
        EXPECT_EQ(Error.Offset(), Case.Offset);
      }
      // After a stop, Flush refuses as well.
      EXPECT_THROW_MSG(Converter.Flush(nullptr, 0), EEncodingError, "The converter stopped at bad input");
    }
  }
}

// A bad long run is named by its "+", with its first bytes, however it arrives.
TEST(StrictConversion, InsideALongUtf7Run) {
  const std::vector<TForm> All = Forms();
  // Offset 1 is the '+' after the leading 'a', and the bytes listed are the first sixteen of the
  // run.
  const std::string Head = "Malformed input at byte 1: 2B 42 42 59 45 46 67 51 57 42 42 59 45 46 67 51";
  const std::vector<std::string> Texts = LongUtf7Runs();
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {Texts[Texts.size() - 4], Head},
      {Texts[Texts.size() - 3], Head},
      {Texts[Texts.size() - 2], Head},
      {Texts[Texts.size() - 1], "Malformed input at byte " + std::to_string(Texts.back().size() - 2) + ": 80"},
      // Well-formed, though pairs straddle the converter's cuts; the fault comes after.
      {Texts[10] + "\x80", "Malformed input at byte " + std::to_string(Texts[10].size()) + ": 80"},
  };
  for (const auto& [Text, Message] : Cases) {
    const TBytes In(Text.begin(), Text.end());
    TConvertOptions Options = Keep();
    Options.Strict = true;
    // Cut sets: none, a single cut every fifth byte, a 4099-byte middle moved 97 bytes at a time,
    // and one byte at a time.
    std::vector<std::vector<std::size_t>> Cuts = {{}};
    for (std::size_t Cut = 0; Cut <= In.size(); Cut += 5) Cuts.push_back({Cut});
    for (std::size_t Cut = 0; Cut + 4099 <= In.size(); Cut += 97) Cuts.push_back({Cut, Cut + 4099});
    Cuts.emplace_back();
    for (std::size_t Cut = 1; Cut < In.size(); ++Cut) Cuts.back().push_back(Cut);
    for (const std::vector<std::size_t>& Cut : Cuts) {
      SCOPED_TRACE(Text.substr(Text.size() - 3) + ", " + std::to_string(Cut.size()) + " cuts from " +
                   std::to_string(Cut.empty() ? 0 : Cut[0]));
      // Each cut set gets its own converter, since a strict stop is final.
      TConverter Converter(All[3].Encoding.get(), *All[0].Encoding, Options);
      EXPECT_THROW_MSG(InPieces(Converter, In, Cut), EConversionError, Message);
    }
  }
}

TEST(StrictConversion, OffsetsCountFromTheFirstByteAcrossPieces) {
  TConvertOptions Options;
  Options.Strict = true;
  // With a null source the encoding is detected, here as UTF-8 from its mark.
  TConverter Converter(nullptr, *TEncoding::SharedUnicode(), Options);
  TBytes Text = {0xEF, 0xBB, 0xBF};  // a mark, dropped but counted
  // resize fills up to 200,000 bytes with 'a'. C0 then lands at byte 200000, counting the three
  // mark bytes.
  Text.resize(200000, 'a');
  Text.push_back(0xC0);
  Text.push_back(0x62);
  TBytes Out;
  // The first piece ends past byte 100,000, so the fault falls in the second piece and must still
  // be counted from the first byte.
  Converter.Convert(Text.data(), 100001, Out);
  EXPECT_THROW_MSG(Converter.Convert(Text.data() + 100001, static_cast<std::int32_t>(Text.size() - 100001), Out),
                   EConversionError, "Malformed input at byte 200000: C0");
}

TEST(ConverterMarks, DetectsSkipsAndWritesMarksWhereverThePiecesEnd) {
  struct TCase {
    const char* Name;
    TBytes In;
    bool WriteMark;
    const TEncoding* Detected;
    TBytes Out;  // as UTF-8
  };
  const std::vector<TCase> Cases = {
      {"UTF-16 LE", {0xFF, 0xFE, 0x41, 0x00}, false, TEncoding::SharedUnicode(), {0x41}},
      {"UTF-16 BE", {0xFE, 0xFF, 0x04, 0x36}, false, TEncoding::SharedBigEndianUnicode(), {0xD0, 0xB6}},
      {"UTF-8, mark written", {0xEF, 0xBB, 0xBF, 0x41}, true, TEncoding::SharedUTF8(), {0xEF, 0xBB, 0xBF, 0x41}},
      {"only a mark", {0xEF, 0xBB, 0xBF}, false, TEncoding::SharedUTF8(), {}},
      {"empty, mark written", {}, true, TEncoding::SharedAnsi(), {0xEF, 0xBB, 0xBF}},
      {"no mark", {0x41, 0x42}, false, TEncoding::SharedAnsi(), {0x41, 0x42}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    for (std::size_t Cut = 0; Cut <= Case.In.size(); ++Cut) {
      TConvertOptions Options;
      Options.WriteMark = Case.WriteMark;
      TConverter Converter(nullptr, *TEncoding::SharedUTF8(), Options);
      TBytes Out;
      Converter.Convert(Case.In.data(), static_cast<std::int32_t>(Cut), Out);
      Converter.Convert(Case.In.data() + Cut, static_cast<std::int32_t>(Case.In.size() - Cut), Out);
      // Source() is checked only for inputs of three bytes or more.
      if (Case.In.size() >= 3) {
        EXPECT_EQ(Converter.Source(), Case.Detected);
      }
      Converter.Flush(Out);
      EXPECT_EQ(Out, Case.Out) << "cut at " << Cut;
    }
  }
  // A given encoding's own mark is dropped; another's is text.
  TConverter Converter(TEncoding::SharedUTF8(), *TEncoding::SharedUnicode());
  // With SharedUTF8 given, its mark EF BB BF is dropped even when cut after its first byte.
  EXPECT_EQ(InPieces(Converter, {0xEF, 0xBB, 0xBF, 0x41}, {1}), Bytes({0x41, 0x00}));
  // UTF-8 cannot read FF or FE, so each becomes U+FFFD in UTF-16 LE, written FD FF.
  EXPECT_EQ(InPieces(Converter, {0xFF, 0xFE}, {1}), Bytes({0xFD, 0xFF, 0xFD, 0xFF}));
}

TEST(ConverterLineBreaks, MadeOverWhereverThePiecesEnd) {
  // A CR LF, a lone CR, a lone LF, and a CR at the very end, which must still be made over at
  // Flush.
  const TBytes In = {'a', '\r', '\n', 'b', '\r', 'c', '\n', 'd', '\r'};
  const std::vector<std::pair<TLineBreaks, std::string>> Cases = {{TLineBreaks::Keep, "a\r\nb\rc\nd\r"},
                                                                  {TLineBreaks::Lf, "a\nb\nc\nd\n"},
                                                                  {TLineBreaks::CrLf, "a\r\nb\r\nc\r\nd\r\n"}};
  for (const auto& [Breaks, Expected] : Cases) {
    // The targets are UTF-8, UTF-16 BE and cp932.
    for (const TForm& To : {Forms()[0], Forms()[2], Forms()[6]}) {
      SCOPED_TRACE(To.Name + " " + Expected);
      TConvertOptions Options;
      Options.LineBreaks = Breaks;
      TConverter Converter(TEncoding::SharedUTF8(), *To.Encoding, Options);
      // Expected is ASCII, so each char widens to exactly one unit.
      std::u16string Units(Expected.begin(), Expected.end());
      ExpectEveryCut(Converter, In, FromUnits(To, Units));
    }
  }
}

TEST(ConverterPieces, RefusesWhatCannotBeConvertedInPieces) {
  // A type derived from TUnicodeEncoding is refused, though it adds nothing.
  struct TOwn : TestEncoding1::TUnicodeEncoding {};
  const TOwn Own;
  EXPECT_THROW_MSG(TConverter(&Own, *TEncoding::SharedUTF8()), EEncodingError,
                   "Encoding cannot be converted in pieces");
  // Checked only where the platform has code page 50220.
  if (platform::CodePageMaxCharSize(50220)) {  // ISO-2022-JP keeps a state between characters
    const TestEncoding1::TUTF7Encoding Stateful(50220);
    EXPECT_THROW_MSG(TConverter(&Stateful, *TEncoding::SharedUTF8()), EEncodingError,
                     "Code page 50220 cannot be converted in pieces");
  }
}

}  // namespace
