// The double-byte pages (932, 936, 949, 950): their tables, in every form, against the
// ICU path they are made from; and, on a double-byte system code page, UTF-8 and UTF-7
// text decoded whole.
#include <algorithm>
#include <random>

#include "TempDir.h"
#include "TestSupport.h"
#include "encoded_list/TestEncoding2.h"
#include "platform/codepages/CodePageTables_p.h"
#include "platform/codepages/Kernels_p.h"
#include "platform/codepages/MultiByte_p.h"

namespace {

using platform::TByteOrder;
using platform::detail::TCodePage;
using platform::detail::TImplementation;
using platform::detail::TMultiByteTables;

constexpr std::uint32_t DoubleBytePages[] = {932, 936, 949, 950};

TEST(MultiByteTables, AreMadeForEachDoubleBytePage) {
  for (std::uint32_t CodePage : DoubleBytePages)
    EXPECT_NE(TCodePage::Find(CodePage)->MultiByteTables(), nullptr) << CodePage;
}

using TBytes = std::vector<std::uint8_t>;

struct TFormCase {
  std::uint32_t CodePage;
  const TImplementation* With;
};

class MultiByteForms : public ::testing::TestWithParam<TFormCase> {
 protected:
  const TCodePage& Page() const { return *TCodePage::Find(GetParam().CodePage); }
  const TMultiByteTables& Tables() const { return *Page().MultiByteTables(); }
  const TImplementation& With() const { return *GetParam().With; }

  // The page to UTF-16, with a destination of exactly the size needed, one too small,
  // and one too large whose spare bytes must stay as they were.
  void ExpectToUtf16(const std::string& Text, TByteOrder Order) const {
    const auto* Src = reinterpret_cast<const std::uint8_t*>(Text.data());
    const auto Count = static_cast<std::int32_t>(Text.size());
    const std::int32_t Units = Page().IcuToUtf16(Text.data(), Count, nullptr, 0, Order);
    ASSERT_EQ(platform::detail::MultiByteToUtf16(Tables(), Src, Count, nullptr, 0, Order, With()), Units);
    TBytes Icu(2 * static_cast<std::size_t>(Units)), Fast(Icu.size() + 8, 0xAA);
    ASSERT_EQ(Page().IcuToUtf16(Text.data(), Count, Icu.data(), Units, Order), Units);
    ASSERT_EQ(platform::detail::MultiByteToUtf16(Tables(), Src, Count, Fast.data(), Units, Order, With()), Units);
    EXPECT_EQ(TBytes(Fast.begin(), Fast.begin() + 2 * Units), Icu);
    EXPECT_EQ(TBytes(Fast.begin() + 2 * Units, Fast.end()), TBytes(8, 0xAA));
    ASSERT_EQ(platform::detail::MultiByteToUtf16(Tables(), Src, Count, Fast.data(), Units + 4, Order, With()), Units);
    EXPECT_EQ(TBytes(Fast.begin() + 2 * Units, Fast.end()), TBytes(8, 0xAA));
    if (Units > 0) {
      EXPECT_EQ(platform::detail::MultiByteToUtf16(Tables(), Src, Count, Fast.data(), Units - 1, Order, With()), 0);
    }
  }

  void ExpectFromUtf16(const TBytes& Utf16, TByteOrder Order) const {
    const auto Units = static_cast<std::int32_t>(Utf16.size() / 2);
    const std::int32_t Count = Page().IcuFromUtf16(Utf16.data(), Units, Order, nullptr, 0);
    ASSERT_EQ(platform::detail::Utf16ToMultiByte(Tables(), Utf16.data(), Units, Order, nullptr, 0, With()), Count);
    std::string Icu(static_cast<std::size_t>(Count), '\0');
    TBytes Fast(Icu.size() + 8, 0xAA);
    ASSERT_EQ(Page().IcuFromUtf16(Utf16.data(), Units, Order, Icu.data(), Count), Count);
    ASSERT_EQ(platform::detail::Utf16ToMultiByte(Tables(), Utf16.data(), Units, Order, Fast.data(), Count, With()),
              Count);
    EXPECT_EQ(std::string(Fast.begin(), Fast.begin() + Count), Icu);
    ASSERT_EQ(platform::detail::Utf16ToMultiByte(Tables(), Utf16.data(), Units, Order, Fast.data(), Count + 8, With()),
              Count);
    EXPECT_EQ(TBytes(Fast.begin() + Count, Fast.end()), TBytes(8, 0xAA));
    if (Count > 0) {
      EXPECT_EQ(
          platform::detail::Utf16ToMultiByte(Tables(), Utf16.data(), Units, Order, Fast.data(), Count - 1, With()), 0);
    }
  }

  // The page to UTF-8 in one step against the ICU path to UTF-16 and the UTF-8 writer.
  void ExpectToUtf8(const std::string& Text) const {
    const auto* Src = reinterpret_cast<const std::uint8_t*>(Text.data());
    const auto Count = static_cast<std::int64_t>(Text.size());
    TBytes Utf16(2 * Text.size() + 2);
    const std::int32_t Units = Page().IcuToUtf16(Text.data(), static_cast<std::int32_t>(Count), Utf16.data(),
                                                 static_cast<std::int32_t>(Count) + 1, TByteOrder::LittleEndian);
    std::string Expected(3 * Text.size(), '\0');
    Expected.resize(static_cast<std::size_t>(platform::detail::Utf16ToUtf8(
        Utf16.data(), Units, TByteOrder::LittleEndian, Expected.data(), static_cast<std::int32_t>(Expected.size()))));
    const auto Size = static_cast<std::int64_t>(Expected.size());
    ASSERT_EQ(platform::detail::MultiByteToUtf8(Tables(), Src, Count, nullptr, 0, With()), Size);
    TBytes Fast(Expected.size() + 8, 0xAA);
    ASSERT_EQ(platform::detail::MultiByteToUtf8(Tables(), Src, Count, Fast.data(), Size + 8, With()), Size);
    EXPECT_EQ(std::string(Fast.begin(), Fast.begin() + Size), Expected);
    EXPECT_EQ(TBytes(Fast.begin() + Size, Fast.end()), TBytes(8, 0xAA));
    ASSERT_EQ(platform::detail::MultiByteToUtf8(Tables(), Src, Count, Fast.data(), Size, With()), Size);
    if (Size > 0) {
      EXPECT_EQ(platform::detail::MultiByteToUtf8(Tables(), Src, Count, Fast.data(), Size - 1, With()), 0);
    }
  }

  // UTF-8 to the page in one step against the ICU path through UTF-16, whole and cut:
  // a destination a byte short takes every whole character that fits.
  void ExpectFromUtf8(const std::string& Utf8) const {
    const TCodePage& Utf8Page = *TCodePage::Find(65001);
    const auto Count = static_cast<std::int32_t>(Utf8.size());
    const std::int32_t Units = Utf8Page.IcuToUtf16(Utf8.data(), Count, nullptr, 0, TByteOrder::LittleEndian);
    TBytes Utf16(2 * static_cast<std::size_t>(Units));
    Utf8Page.IcuToUtf16(Utf8.data(), Count, Utf16.data(), Units, TByteOrder::LittleEndian);
    // The expected text, and where each character (a surrogate pair as one) ends.
    std::string Expected;
    std::vector<std::size_t> Ends;
    for (std::int32_t I = 0; I < Units;) {
      const char16_t U = platform::detail::LoadUnit(&Utf16[2 * I], TByteOrder::LittleEndian);
      const std::int32_t Step =
          U >= 0xD800 && U < 0xDC00 && I + 1 < Units &&
                  (platform::detail::LoadUnit(&Utf16[2 * I + 2], TByteOrder::LittleEndian) & 0xFC00) == 0xDC00
              ? 2
              : 1;
      char Out[8];
      Expected.append(Out, static_cast<std::size_t>(
                               Page().IcuFromUtf16(&Utf16[2 * I], Step, TByteOrder::LittleEndian, Out, sizeof Out)));
      Ends.push_back(Expected.size());
      I += Step;
    }
    const auto* Src = reinterpret_cast<const std::uint8_t*>(Utf8.data());
    const auto Counted = platform::detail::Utf8ToMultiByte(Tables(), Src, Count, nullptr, 0, With());
    ASSERT_EQ(Counted.Chars, static_cast<std::int64_t>(Expected.size()));
    ASSERT_EQ(Counted.Units, Units);
    for (const std::size_t Room : {Expected.size(), Expected.size() + 8, Expected.size() / 2, Expected.size() - 1}) {
      if (Room > Expected.size() + 8) continue;  // the size less one of an empty text
      TBytes Fast(Expected.size() + 8, 0xAA);
      const auto Written =
          platform::detail::Utf8ToMultiByte(Tables(), Src, Count, Fast.data(), static_cast<std::int64_t>(Room), With());
      std::size_t Fits = 0;
      for (const std::size_t End : Ends)
        if (End <= Room) Fits = End;
      ASSERT_EQ(Written.Chars, static_cast<std::int64_t>(Fits)) << Room;
      EXPECT_EQ(Written.Units, Units);
      EXPECT_EQ(std::string(Fast.begin(), Fast.begin() + static_cast<std::ptrdiff_t>(Fits)), Expected.substr(0, Fits));
      EXPECT_EQ(TBytes(Fast.begin() + static_cast<std::ptrdiff_t>(Fits), Fast.end()), TBytes(Fast.size() - Fits, 0xAA));
    }
  }

  // Text of the page: ASCII runs, double-byte characters the page defines, and, where
  // `Noise` says, any bytes at all.
  std::string RandomText(std::mt19937& Random, std::size_t Length, unsigned Noise) const {
    std::string Text;
    while (Text.size() < Length) {
      const auto Pick = Random() % 100;
      if (Pick < Noise) {
        Text += static_cast<char>(Random() % 256);
      } else if (Pick < 35) {
        Text.append(1 + Random() % 40, static_cast<char>(0x20 + Random() % 0x5F));
      } else {
        Text += RandomPairs(Random, 1);
      }
    }
    Text.resize(Length);
    return Text;
  }

  // `Count` double-byte characters the page defines.
  std::string RandomPairs(std::mt19937& Random, std::size_t Count) const {
    std::string Text;
    while (Text.size() < 2 * Count) {
      const auto Lead = static_cast<std::uint8_t>(0x80 + Random() % 0x80);
      const auto Trail = static_cast<std::uint8_t>(0x40 + Random() % 0xC0);
      if (!Tables().IsLead[Lead]) continue;
      const char16_t U = Tables().Pair(Lead, Trail);
      if (U == TMultiByteTables::LoneLead || U == 0xFFFD) continue;
      Text += static_cast<char>(Lead);
      Text += static_cast<char>(Trail);
    }
    return Text;
  }

  // The page's text as UTF-8, through the ICU path.
  std::string AsUtf8(const std::string& Text) const {
    TBytes Utf16(2 * Text.size() + 2);
    const std::int32_t Units = Page().IcuToUtf16(Text.data(), static_cast<std::int32_t>(Text.size()), Utf16.data(),
                                                 static_cast<std::int32_t>(Text.size()) + 1, TByteOrder::LittleEndian);
    std::string Utf8(4 * static_cast<std::size_t>(Units), '\0');
    Utf8.resize(static_cast<std::size_t>(platform::detail::Utf16ToUtf8(
        Utf16.data(), Units, TByteOrder::LittleEndian, Utf8.data(), static_cast<std::int32_t>(Utf8.size()))));
    return Utf8;
  }

  void ExpectAllWays(std::mt19937& Random, const std::string& Text) const {
    SCOPED_TRACE(::testing::PrintToString(TBytes(Text.begin(), Text.end())));
    ExpectToUtf16(Text, TByteOrder::LittleEndian);
    ExpectToUtf16(Text, TByteOrder::BigEndian);
    ExpectToUtf8(Text);
    // The text's own characters as UTF-16, with some the page lacks and surrogates.
    TBytes Utf16(2 * Text.size() + 2);
    const std::int32_t Units = Page().IcuToUtf16(Text.data(), static_cast<std::int32_t>(Text.size()), Utf16.data(),
                                                 static_cast<std::int32_t>(Text.size()) + 1, TByteOrder::LittleEndian);
    Utf16.resize(2 * static_cast<std::size_t>(Units));
    for (std::size_t I = 0; I < Utf16.size(); I += 2)
      if (Random() % 40 == 0)
        platform::detail::StoreUnit(&Utf16[I],
                                    static_cast<char16_t>(Random() % 3 ? Random() : 0xD800 + Random() % 0x800),
                                    TByteOrder::LittleEndian);
    ExpectFromUtf16(Utf16, TByteOrder::LittleEndian);
    TBytes BigEndian(Utf16.size());
    for (std::size_t I = 0; I < Utf16.size(); I += 2) {
      BigEndian[I] = Utf16[I + 1];
      BigEndian[I + 1] = Utf16[I];
    }
    ExpectFromUtf16(BigEndian, TByteOrder::BigEndian);
    std::string Utf8(4 * Utf16.size() + 4, '\0');
    Utf8.resize(static_cast<std::size_t>(platform::detail::Utf16ToUtf8(
        Utf16.data(), Units, TByteOrder::LittleEndian, Utf8.data(), static_cast<std::int32_t>(Utf8.size()))));
    for (char& C : Utf8)
      if (Random() % 60 == 0) C = static_cast<char>(Random() % 256);
    ExpectFromUtf8(Utf8);
  }
};

TEST_P(MultiByteForms, EqualTheIcuPathOnEveryByteAndEveryPair) {
  for (int Lead = 0; Lead < 256; ++Lead) {
    ExpectToUtf16(std::string(1, static_cast<char>(Lead)), TByteOrder::LittleEndian);
    for (int Trail = 0; Trail < 256; ++Trail) {
      const char Pair[2] = {static_cast<char>(Lead), static_cast<char>(Trail)};
      ExpectToUtf16(std::string(Pair, 2), TByteOrder::LittleEndian);
      ExpectToUtf8(std::string(Pair, 2));
    }
    if (HasFatalFailure()) return;
  }
}

TEST_P(MultiByteForms, EqualTheIcuPathOnEveryCodeUnit) {
  TBytes All(2 * 65536);
  for (std::uint32_t U = 0; U < 65536; ++U)
    platform::detail::StoreUnit(&All[2 * U], static_cast<char16_t>(U), TByteOrder::LittleEndian);
  // All at once, and each alone (so that no unit is judged only beside its neighbours).
  ExpectFromUtf16(All, TByteOrder::LittleEndian);
  // As UTF-8 (the surrogates as U+FFFD), all at once: every unit, the table's last
  // among them, in the vector blocks.
  std::string AllUtf8(3 * 65536, '\0');
  AllUtf8.resize(static_cast<std::size_t>(platform::detail::Utf16ToUtf8(
      All.data(), 65536, TByteOrder::LittleEndian, AllUtf8.data(), static_cast<std::int32_t>(AllUtf8.size()))));
  ExpectFromUtf8(AllUtf8);
  for (std::uint32_t U = 0; U < 65536; ++U) {
    const char16_t Unit = static_cast<char16_t>(U);
    ExpectFromUtf16(TBytes(All.begin() + 2 * U, All.begin() + 2 * U + 2), TByteOrder::LittleEndian);
    if (Unit < 0xD800 || Unit >= 0xE000) {
      std::string Utf8(4, '\0');
      Utf8.resize(static_cast<std::size_t>(
          platform::detail::Utf16ToUtf8(&All[2 * U], 1, TByteOrder::LittleEndian, Utf8.data(), 4)));
      ExpectFromUtf8(Utf8);
    }
    if (HasFatalFailure()) return;
  }
}

TEST_P(MultiByteForms, EqualTheIcuPathOnTextOfEveryLength) {
  std::mt19937 Random(GetParam().CodePage);
  // Lengths that end inside a vector step, with and without stray bytes.
  for (std::size_t Length :
       {1, 2, 3, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65, 66, 81, 82, 100, 128, 129, 146, 1000, 4099})
    for (unsigned Noise : {0u, 3u, 30u}) {
      ExpectAllWays(Random, RandomText(Random, Length, Noise));
      if (HasFatalFailure()) return;
    }
  // A double-byte character split across every step boundary, after a run of ASCII.
  for (std::size_t Ascii = 0; Ascii <= 70; ++Ascii) {
    std::string Text(Ascii, 'a');
    Text += RandomText(Random, 4, 0);
    Text += std::string(Ascii % 7, 'b') + RandomText(Random, 40, 0);
    ExpectAllWays(Random, Text);
    ExpectAllWays(Random, Text.substr(0, Ascii + 1));  // a lead byte at the very end
    if (HasFatalFailure()) return;
  }
}

// Text as users write it mixes runs of the language's characters with ASCII words,
// numbers, spaces and line ends: a run of ASCII of every length, starting at every
// place of the first blocks (of 32 and 64 bytes, as page bytes and as UTF-8), between
// double-byte characters, read and written every way.
TEST_P(MultiByteForms, EqualTheIcuPathWithAnAsciiRunOfEveryLengthAtEveryPlace) {
  std::mt19937 Random(GetParam().CodePage + 2);
  const std::string Ascii = "Qt 6 config.ini 0x3F\r\nuser_id 12345 API\r\nTCP timeout v2.1 README.md log\r\nGPU ms OK";
  ASSERT_GE(Ascii.size(), 70u);
  for (std::size_t Length = 0; Length <= 70; ++Length)
    for (std::size_t At = 0; At < 96; ++At) {
      // A character of three bytes of UTF-8 for each two of the page: `At` is the run's
      // place in the UTF-8, and about two thirds of it in the page's bytes.
      const std::string Text = std::string(At % 3, 'x') + RandomPairs(Random, At / 3) + Ascii.substr(0, Length) +
                               RandomPairs(Random, 30 + Random() % 20);
      SCOPED_TRACE(::testing::PrintToString(TBytes(Text.begin(), Text.end())));
      ExpectToUtf16(Text, TByteOrder::LittleEndian);
      ExpectToUtf8(Text);
      ExpectFromUtf8(AsUtf8(Text));
      if (HasFatalFailure()) return;
    }
}

// The bytes above ASCII that are characters of one byte (half-width katakana, the euro
// sign, bytes the page leaves undefined) are rare in text and read apart from the pairs
// and the ASCII of a block: each at every place of the first blocks, among pairs and
// short ASCII words, read every way.
TEST_P(MultiByteForms, EqualTheIcuPathWithASingleByteAboveAsciiAtEveryPlace) {
  std::mt19937 Random(GetParam().CodePage + 3);
  std::string Mixed;
  std::vector<std::size_t> Boundaries;
  while (Mixed.size() < 200) {
    for (int K = 0, Pairs = 1 + static_cast<int>(Random() % 6); K < Pairs; ++K) {
      Boundaries.push_back(Mixed.size());
      Mixed += RandomPairs(Random, 1);
    }
    for (int K = 0, Spaces = 1 + static_cast<int>(Random() % 3); K < Spaces; ++K) {
      Boundaries.push_back(Mixed.size());
      Mixed += ' ';
    }
  }
  for (int Byte = 0x80; Byte < 0x100; ++Byte) {
    if (Tables().IsLead[Byte]) continue;
    for (std::size_t At = 0; At <= 140; ++At) {
      // Within a pair the byte would be its trail: placed after the character there.
      const std::size_t Place = *std::lower_bound(Boundaries.begin(), Boundaries.end(), At);
      const std::string Text = Mixed.substr(0, Place) + static_cast<char>(Byte) + Mixed.substr(Place);
      SCOPED_TRACE(::testing::PrintToString(TBytes(Text.begin(), Text.end())));
      ExpectToUtf16(Text, TByteOrder::LittleEndian);
      ExpectToUtf16(Text, TByteOrder::BigEndian);
      ExpectToUtf8(Text);
      if (HasFatalFailure()) return;
    }
  }
}

// Every kind of sequence UTF-8 to the page must read as the ICU path does, well-formed
// or not, and those the vector blocks leave to the scalar code.
const std::pair<const char*, std::string> Utf8Sequences[] = {
    {"lone continuation", "\x80"},
    {"two continuations", "\xBF\x80"},
    {"two-byte lead alone", "\xC3"},
    {"three-byte lead alone", "\xE3"},
    {"three-byte sequence cut", "\xE3\x81"},
    {"overlong two-byte", "\xC0\xAF"},
    {"overlong two-byte (C1)", "\xC1\xBF"},
    {"overlong three-byte", "\xE0\x9F\xBF"},
    {"surrogate", "\xED\xA0\x80"},
    {"last surrogate", "\xED\xBF\xBF"},
    {"four-byte", "\xF0\x9F\x98\x80"},
    {"four-byte cut", "\xF0\x9F\x98"},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
    {"never in UTF-8", "\xFF"},
    {"five-byte form", "\xF8\x88\x80\x80\x80"},
    {"U+FFFD itself", "\xEF\xBF\xBD"},
    {"a character the pages lack (Thai)", "\xE0\xB8\x81"},
    {"two-byte characters", "\xC3\xA9\xCE\xB1"},
    {"U+0800 and U+D7FF", "\xE0\xA0\x80\xED\x9F\xBF"},
    {"NUL", std::string(1, '\0')},
};

TEST_P(MultiByteForms, Utf8OfTheLanguageEqualsTheIcuPathWithAnySequenceAnywhere) {
  std::mt19937 Random(GetParam().CodePage + 1);
  // The page's own text as UTF-8: ASCII runs and the language's characters.
  const std::string Utf8 = AsUtf8(RandomText(Random, 160, 0));
  // Cut at every length across the first blocks, ending inside a block and inside a
  // character.
  for (std::size_t Length = 0; Length <= 140 && Length <= Utf8.size(); ++Length) {
    ExpectFromUtf8(Utf8.substr(0, Length));
    if (HasFatalFailure()) return;
  }
  // Each sequence at every place across the first blocks of 16, 32 and 64 bytes (and
  // in the middle of characters), within text that goes on for blocks after it.
  ASSERT_GT(Utf8.size(), 140u);
  for (const auto& [Name, Sequence] : Utf8Sequences)
    for (std::size_t At = 0; At <= 140; ++At) {
      SCOPED_TRACE(std::string(Name) + " at " + std::to_string(At));
      std::string Faulty = Utf8;
      Faulty.insert(At, Sequence);
      ExpectFromUtf8(Faulty);
      if (HasFatalFailure()) return;
    }
}

// UTF-8 is read by chunks of blocks, and a block's characters above ASCII are looked up
// together: text long enough for several chunks, mixing runs of ASCII (short, and long
// enough to end a chunk), of two-byte sequences (Greek, Cyrillic: more such characters
// to a block than three-byte ones) and of the language, with a sequence the blocks do
// not take at places across the chunks, so that a chunk stops at each of its blocks.
TEST_P(MultiByteForms, Utf8InChunksOfBlocksEqualsTheIcuPath) {
  std::mt19937 Random(GetParam().CodePage + 3);
  const auto TwoByteRun = [&](std::size_t Count) {
    std::string Run;
    for (std::size_t K = 0; K < Count; ++K) {
      const char32_t Code = Random() % 2 ? 0x391 + Random() % 0x39 : 0x410 + Random() % 0x40;
      Run += static_cast<char>(0xC0 | (Code >> 6));
      Run += static_cast<char>(0x80 | (Code & 0x3F));
    }
    return Run;
  };
  for (const unsigned Mix : {0u, 1u, 2u}) {
    std::string Utf8;
    while (Utf8.size() < 1400) {
      const auto Pick = Random() % 10;
      if (Pick < 3)
        Utf8.append(Random() % 8 == 0 ? 40 + Random() % 60 : 1 + Random() % 12, static_cast<char>('a' + Random() % 26));
      else if (Pick < 3 + 3 * Mix)
        Utf8 += TwoByteRun(1 + Random() % 20);
      else
        Utf8 += AsUtf8(RandomPairs(Random, 1 + Random() % 30));
    }
    SCOPED_TRACE("mix " + std::to_string(Mix));
    ExpectFromUtf8(Utf8);
    for (const std::string Stop : {"\xF0\x9F\x98\x80", "\x80", "\xED\xA0\x80"})
      for (std::size_t At = Random() % 3; At < 1300; At += 3) {
        std::string Faulty = Utf8;
        Faulty.insert(At, Stop);
        SCOPED_TRACE("at " + std::to_string(At));
        ExpectFromUtf8(Faulty);
        if (HasFatalFailure()) return;
      }
  }
}

// The pairs of the page that try the reading by blocks: a character whose trail is
// itself a lead byte (runs of lead bytes pair up from their start), a pair the page
// does not define (U+FFFD for both bytes), and lead bytes that read alone before a lead
// byte and before ASCII (the trail then starts a character).
std::vector<std::string> HardPairs(const TMultiByteTables& Tables) {
  std::vector<std::string> Found(4);
  for (int Lead = 0x80; Lead < 256; ++Lead) {
    if (!Tables.IsLead[Lead]) continue;
    for (int Trail = 0; Trail < 256; ++Trail) {
      const char16_t U = Tables.Pair(static_cast<std::uint8_t>(Lead), static_cast<std::uint8_t>(Trail));
      const std::size_t Kind = U == TMultiByteTables::LoneLead ? (Tables.IsLead[Trail] ? 2 : 3)
                               : U == 0xFFFD                   ? 1
                               : Tables.IsLead[Trail]          ? 0
                                                               : 4;
      if (Kind < Found.size() && Found[Kind].empty()) Found[Kind] = {static_cast<char>(Lead), static_cast<char>(Trail)};
    }
  }
  std::erase(Found, std::string());
  return Found;
}

TEST_P(MultiByteForms, EqualTheIcuPathWithHardPairsAcrossEveryBlockBoundary) {
  std::mt19937 Random(GetParam().CodePage + 1);
  const std::vector<std::string> Hard = HardPairs(Tables());
  ASSERT_GE(Hard.size(), 2u);  // every page has characters with lead-byte trails and undefined pairs
  // Blocks are 64 bytes from a character boundary, and a block taken a character at a
  // time may end a byte later: each hard pair at every place around the first blocks'
  // ends, after double-byte text, after ASCII, and as the text's last bytes.
  for (const std::string& Pair : Hard)
    for (std::size_t Before = 0; Before <= 200; ++Before) {
      const std::string Filler = Before % 3 == 2 ? std::string(Before, 'a') : RandomText(Random, Before, 0);
      const std::string Text = Filler + Pair + RandomText(Random, 150, Before % 5 == 0 ? 3 : 0);
      for (const std::string& Case : {Text, Filler + Pair, Filler + Pair.substr(0, 1)}) {
        SCOPED_TRACE(::testing::PrintToString(TBytes(Case.begin(), Case.end())));
        ExpectToUtf16(Case, TByteOrder::LittleEndian);
        ExpectToUtf16(Case, TByteOrder::BigEndian);
        ExpectToUtf8(Case);
      }
      if (HasFatalFailure()) return;
    }
}

std::vector<TFormCase> EveryPageAndForm() {
  std::vector<TFormCase> Cases;
  for (std::uint32_t CodePage : DoubleBytePages)
    for (const TImplementation* With : platform::detail::AllImplementations()) Cases.push_back({CodePage, With});
  return Cases;
}

INSTANTIATE_TEST_SUITE_P(DoubleBytePages, MultiByteForms, ::testing::ValuesIn(EveryPageAndForm()),
                         [](const auto& Info) {
                           return std::to_string(Info.param.CodePage) + "_" + Info.param.With->Name;
                         });

// --- On a double-byte system code page a UTF-16 code unit can give two characters:
// UTF-8 and UTF-7 text must still decode whole.

bool DoubleByteSystem() { return platform::CodePageMaxCharSize(0) == 2; }

// Japanese, Chinese or Korean lines, whichever the system code page holds.
std::vector<std::u16string> LocalLines() {
  switch (platform::SystemCodePage()) {
    case 932:
      return {u"日本語のテキストを読み込む。", u"ｶﾀｶﾅ と ひらがな、漢字 123", u"", u"最後の行"};
    case 936:
      return {u"简体中文的文本。", u"第二行 123", u"", u"最后一行"};
    case 949:
      return {u"한국어 텍스트를 읽습니다.", u"두 번째 줄 123", u"", u"마지막 줄"};
    default:
      return {u"繁體中文的文字。", u"第二行 123", u"", u"最後一行"};
  }
}

std::string Ansi(const std::u16string& Text) {
  return platform::Utf16ToAnsi(Text.data(), static_cast<std::int32_t>(Text.size()));
}

TEST(DoubleByteSystemCodePage, Utf8FileLoadsWhole) {
  if (!DoubleByteSystem()) GTEST_SKIP() << "needs a double-byte system code page (LC_ALL)";
  // Long enough that the characters of the page far outnumber the UTF-16 code units.
  std::vector<std::u16string> Lines;
  for (int Repeat = 0; Repeat < 500; ++Repeat)
    for (const auto& Line : LocalLines()) Lines.push_back(Line);
  std::string Expected, Utf8 = "\xEF\xBB\xBF";
  for (const auto& Line : Lines) {
    Expected += Ansi(Line) + "\r\n";
    std::string Out(4 * Line.size() + 4, '\0');
    Out.resize(static_cast<std::size_t>(platform::detail::Utf16ToUtf8(
        reinterpret_cast<const std::uint8_t*>(Line.data()), static_cast<std::int32_t>(Line.size()),
        TByteOrder::LittleEndian, Out.data(), static_cast<std::int32_t>(Out.size()))));
    Utf8 += Out + "\r\n";
  }
  testsupport::TTempDir Dir;
  testsupport::WriteFile(Dir / "text.txt", Utf8);
  TestEncoding2::TStringList List;
  List.LoadFromFileEncoded(Dir / "text.txt", TestEncoding1::TEncoding::SharedUTF8());
  ASSERT_EQ(List.Count(), static_cast<std::int32_t>(Lines.size()));
  EXPECT_EQ(List.Text(), Expected);
}

TEST(DoubleByteSystemCodePage, Utf8AndUtf7DecodeEveryCharacter) {
  if (!DoubleByteSystem()) GTEST_SKIP() << "needs a double-byte system code page (LC_ALL)";
  std::string Text;
  for (const auto& Line : LocalLines()) Text += Ansi(Line) + "\r\n";
  const TestEncoding1::TUTF7Encoding Utf7;
  for (const TestEncoding1::TEncoding* Encoding :
       {TestEncoding1::TEncoding::SharedUTF8(), static_cast<const TestEncoding1::TEncoding*>(&Utf7)}) {
    const TestEncoding1::TBytes Bytes = Encoding->EncodeToBytes(Text);
    const auto Count = static_cast<std::int32_t>(Bytes.size());
    EXPECT_EQ(Encoding->CharCountOf(Bytes, 0, Count), static_cast<std::int32_t>(Text.size()));
    EXPECT_EQ(Encoding->DecodeToString(Bytes, 0, Count), Text);
    const TestEncoding1::TCharArray Chars = Encoding->DecodeToChars(Bytes, 0, Count);
    EXPECT_EQ(std::string(Chars.begin(), Chars.end()), Text);
    // A destination one character short takes the whole characters that fit.
    std::string Short(Text.size() - 1, '\0');
    Encoding->DecodeInto(Bytes.data(), Count, Short.data(), static_cast<std::int32_t>(Short.size()));
    EXPECT_EQ(Short, Text.substr(0, Text.size() - 1));
  }
}

}  // namespace
