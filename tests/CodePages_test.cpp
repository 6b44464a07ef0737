// The platform's code-page conversions: the rules every caller relies on, the places
// where the desktop system's tables differ from ICU's, and the single-byte tables
// against the ICU path they are made from.
#include "platform/CodePages.h"

#include <cstring>
#include <iostream>
#include <random>

#include "TestSupport.h"
#include "platform/codepages/CodePageTables_p.h"
#include "platform/codepages/Kernels_p.h"

namespace {

using platform::TByteOrder;
using testsupport::Bytes;
using testsupport::Chars;

struct TLocaleCase {
  const char* Locale;
  std::uint32_t CodePage;
};

class AnsiCodePageForLocale : public ::testing::TestWithParam<TLocaleCase> {};

TEST_P(AnsiCodePageForLocale, PicksTheDesktopAnsiCodePage) {
  EXPECT_EQ(platform::AnsiCodePageForLocale(GetParam().Locale), GetParam().CodePage);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, AnsiCodePageForLocale,
    ::testing::Values(TLocaleCase{"ru_RU.UTF-8", 1251}, TLocaleCase{"uk_UA", 1251}, TLocaleCase{"sr_RS@latin", 1251},
                      TLocaleCase{"pl_PL.ISO-8859-2", 1250}, TLocaleCase{"bs_BA", 1250},
                      TLocaleCase{"el_GR.UTF-8", 1253}, TLocaleCase{"tr_TR", 1254}, TLocaleCase{"he_IL", 1255},
                      TLocaleCase{"fa_IR", 1256}, TLocaleCase{"lt_LT", 1257}, TLocaleCase{"vi_VN", 1258},
                      TLocaleCase{"th_TH", 874}, TLocaleCase{"ja_JP.UTF-8", 932}, TLocaleCase{"zh_CN.GB18030", 936},
                      TLocaleCase{"zh_SG", 936}, TLocaleCase{"ko_KR.EUC-KR", 949}, TLocaleCase{"zh_TW.UTF-8", 950},
                      TLocaleCase{"zh_HK", 950}, TLocaleCase{"zh_MO", 950}, TLocaleCase{"zh", 1252},
                      TLocaleCase{"en_US.UTF-8", 1252}, TLocaleCase{"de_DE", 1252}, TLocaleCase{"C", 1252},
                      TLocaleCase{"POSIX", 1252}, TLocaleCase{"", 1252}),
    [](const auto& Info) {
      std::string Name = Info.param.Locale;
      for (char& C : Name)
        if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
      return Name.empty() ? std::string("empty") : Name;
    });

// Converts through the public functions, UTF-16 as little-endian bytes.
std::vector<std::uint8_t> ToUtf16(std::uint32_t CodePage, const std::string& Text) {
  const auto Units =
      platform::CodePageToUtf16(CodePage, 0, Text.data(), static_cast<std::int32_t>(Text.size()), nullptr, 0);
  std::vector<std::uint8_t> Out(2 * static_cast<std::size_t>(Units));
  EXPECT_EQ(
      platform::CodePageToUtf16(CodePage, 0, Text.data(), static_cast<std::int32_t>(Text.size()), Out.data(), Units),
      Units);
  return Out;
}

std::string FromUtf16(std::uint32_t CodePage, const std::vector<std::uint8_t>& Utf16) {
  const auto Units = static_cast<std::int32_t>(Utf16.size() / 2);
  const auto Count = platform::Utf16ToCodePage(CodePage, 0, Utf16.data(), Units, TByteOrder::LittleEndian, nullptr, 0);
  std::string Out(static_cast<std::size_t>(Count), '\0');
  EXPECT_EQ(platform::Utf16ToCodePage(CodePage, 0, Utf16.data(), Units, TByteOrder::LittleEndian, Out.data(), Count),
            Count);
  return Out;
}

TEST(CodePages, ConversionsCountConvertAndRefuseWhatDoesNotFit) {
  const std::string Text = Chars({'A', 0, 'B'});  // a NUL converts like any character
  EXPECT_EQ(ToUtf16(1252, Text), Bytes({0x41, 0, 0, 0, 0x42, 0}));
  std::uint8_t Small[4] = {9, 9, 9, 9};
  EXPECT_EQ(platform::CodePageToUtf16(1252, 0, Text.data(), 3, Small, 2), 0);
  EXPECT_EQ(platform::CodePageToUtf16(1252, 0, Text.data(), 0, nullptr, 0), 0);
  EXPECT_EQ(platform::CodePageToUtf16(1252, 1, Text.data(), 3, nullptr, 0), 0) << "flags must be 0";

  const auto BigEndian = Bytes({0, 0x41, 0, 0x42});
  char Out[2];
  EXPECT_EQ(platform::Utf16ToCodePage(1252, 0, BigEndian.data(), 2, TByteOrder::BigEndian, Out, 2), 2);
  EXPECT_EQ(std::string(Out, 2), "AB");
  EXPECT_EQ(platform::Utf16ToCodePage(1252, 0, BigEndian.data(), 2, TByteOrder::BigEndian, Out, 1), 0);
}

TEST(CodePages, UnknownCodePagesAreRefused) {
  for (std::uint32_t CodePage : {12345u, 1200u, 1u, 99999u}) {
    EXPECT_FALSE(platform::CodePageMaxCharSize(CodePage)) << CodePage;
    EXPECT_EQ(platform::CodePageToUtf16(CodePage, 0, "A", 1, nullptr, 0), 0) << CodePage;
  }
}

// What a page says it can do is what its calls then do: a direct step with UTF-8 and
// cut points for text in pieces, or -1 from each.
TEST(CodePages, AbilitiesTellWhatTheByNumberCallsDo) {
  for (std::uint32_t CodePage : {0u, 1251u, 1252u, 874u, 932u, 936u, 949u, 950u, 65000u, 65001u, 50220u, 12345u}) {
    const platform::TAnsiAbilities Abilities = platform::CodePageAbilities(CodePage);
    char Out[8];
    EXPECT_EQ(Abilities.DirectUtf8, platform::CodePageToUtf8(CodePage, "Ab", 2, Out, 8) >= 0) << CodePage;
    EXPECT_EQ(Abilities.DirectUtf8, platform::Utf8ToCodePage(CodePage, "Ab", 2, Out, 8) >= 0) << CodePage;
    EXPECT_EQ(Abilities.Cuts, platform::CodePageCut(CodePage, "Ab", 0, 1) >= 0) << CodePage;
  }
  for (std::uint32_t CodePage : {1251u, 932u, 949u}) EXPECT_TRUE(platform::CodePageAbilities(CodePage).Cuts);
  for (std::uint32_t CodePage : {65000u, 65001u, 12345u}) EXPECT_FALSE(platform::CodePageAbilities(CodePage).Cuts);
  EXPECT_EQ(platform::CodePageAbilities(0).Cuts, platform::AnsiAbilities().Cuts);
  EXPECT_EQ(platform::CodePageAbilities(0).DirectUtf8, platform::AnsiAbilities().DirectUtf8);
}

TEST(CodePages, MaxCharSizesAreTheDesktopSystems) {
  for (std::uint32_t CodePage : {874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u})
    EXPECT_EQ(platform::CodePageMaxCharSize(CodePage), 1) << CodePage;
  for (std::uint32_t CodePage : {932u, 936u, 949u, 950u})
    EXPECT_EQ(platform::CodePageMaxCharSize(CodePage), 2) << CodePage;
  EXPECT_EQ(platform::CodePageMaxCharSize(65000), 5);
  EXPECT_EQ(platform::CodePageMaxCharSize(65001), 4);
  EXPECT_EQ(platform::CodePageMaxCharSize(0), platform::CodePageMaxCharSize(platform::SystemCodePage()));
}

TEST(CodePages, CharactersThePageLacksBecomeTheDefaultCharacter) {
  // U+4E00, and U+200B, which ICU on its own would drop silently.
  EXPECT_EQ(FromUtf16(1252, Bytes({0x41, 0, 0x00, 0x4E, 0x0B, 0x20, 0x42, 0})), "A??B");
  EXPECT_EQ(FromUtf16(932, Bytes({0x0B, 0x20})), "?");
  // One "?" per code unit, a surrogate pair (U+1F600) included.
  EXPECT_EQ(FromUtf16(1251, Bytes({0x3D, 0xD8, 0x00, 0xDE})), "??");
  // UTF-8 lacks only lone surrogates, which become U+FFFD.
  EXPECT_EQ(FromUtf16(65001, Bytes({0x00, 0xD8})), Chars({0xEF, 0xBF, 0xBD}));
}

TEST(CodePages, MalformedUtf8DecodesToReplacementCharacters) {
  EXPECT_EQ(ToUtf16(65001, Chars({0x41, 0xC3, 0x42})), Bytes({0x41, 0, 0xFD, 0xFF, 0x42, 0}));
  EXPECT_EQ(ToUtf16(65001, Chars({0xFF})), Bytes({0xFD, 0xFF}));
}

TEST(CodePages, DesktopReadingsWhereIcuDiffers) {
  // 932: ICU's table exchanges the control codes 1A, 1C and 7F.
  EXPECT_EQ(ToUtf16(932, Chars({0x1A, 0x1C, 0x7F})), Bytes({0x1A, 0, 0x1C, 0, 0x7F, 0}));
  EXPECT_EQ(FromUtf16(932, Bytes({0x1A, 0, 0x1C, 0, 0x7F, 0})), Chars({0x1A, 0x1C, 0x7F}));
  // ...while its double-byte characters are untouched: 82 A0 is HIRAGANA LETTER A.
  EXPECT_EQ(ToUtf16(932, Chars({0x82, 0xA0})), Bytes({0x42, 0x30}));
  // 932: five single bytes that ICU's table lacks, both ways; after a lead byte, FD is
  // still the character it is alone.
  const auto Desktop932 = Bytes({0x80, 0x00, 0xF0, 0xF8, 0xF1, 0xF8, 0xF2, 0xF8, 0xF3, 0xF8});
  EXPECT_EQ(ToUtf16(932, Chars({0x80, 0xA0, 0xFD, 0xFE, 0xFF})), Desktop932);
  EXPECT_EQ(FromUtf16(932, Desktop932), Chars({0x80, 0xA0, 0xFD, 0xFE, 0xFF}));
  EXPECT_EQ(ToUtf16(932, Chars({0x81, 0xFD})), Bytes({0xFD, 0xFF, 0xF1, 0xF8}));
  // Bytes the desktop table reads as C1 controls.
  EXPECT_EQ(ToUtf16(1252, Chars({0x81, 0x80})), Bytes({0x81, 0x00, 0xAC, 0x20}));
  EXPECT_EQ(FromUtf16(1252, Bytes({0x81, 0x00})), Chars({0x81}));
}

TEST(CodePages, UnicodePagesRoundTrip) {
  const auto Utf16 = Bytes({0x41, 0, 0x30, 0x04, 0x3D, 0xD8, 0x00, 0xDE, 0x2B, 0});  // A а U+1F600 +
  EXPECT_EQ(FromUtf16(65001, Utf16), Chars({0x41, 0xD0, 0xB0, 0xF0, 0x9F, 0x98, 0x80, 0x2B}));
  EXPECT_EQ(ToUtf16(65000, FromUtf16(65000, Utf16)), Utf16);
}

// Text that is ASCII but for one character, the way the vector kernels' fast exits for
// all-ASCII blocks meet it: every length up to past two steps of the widest (128
// bytes), with the one character at every position at some of them, or nowhere (-1).
// Calls `Check(Length, Position)`.
template <class TCheck>
void ForAsciiButOne(TCheck&& Check) {
  for (int Length = 0; Length < 330; ++Length) {
    const bool Everywhere =
        Length == 33 || Length == 64 || Length == 97 || Length == 131 || Length == 199 || Length == 329;
    for (int Position = -1; Position < Length; ++Position)
      if (Everywhere || Position == -1 || Position == Length - 1 || Position == Length / 2) Check(Length, Position);
  }
}

std::string AsciiFiller(int Length) {
  std::string Text(static_cast<std::size_t>(Length), '\0');
  for (int I = 0; I < Length; ++I)
    Text[static_cast<std::size_t>(I)] = static_cast<char>(I % 13 == 12 ? ' ' : 'a' + I % 26);
  return Text;
}

// Bytes a conversion must leave alone past its result.
constexpr std::size_t Sentinels = 64;
constexpr std::uint8_t Sentinel = 0xAA;

// --- The fast paths are made from the ICU path and must never differ from it.

using platform::detail::TCodePage;
using platform::detail::TImplementation;
using platform::detail::TSingleByteKernels;

struct TKernelCase {
  std::uint32_t CodePage;
  const TImplementation* With;
};

class SingleByteKernels : public ::testing::TestWithParam<TKernelCase> {
 protected:
  const TCodePage& Page() const { return *TCodePage::Find(GetParam().CodePage); }
  const TSingleByteKernels& Kernels() const { return GetParam().With->SingleByte; }

  // Converts with the kernel and with ICU into buffers of exactly the size needed.
  void ExpectSameFromUtf16(const std::vector<std::uint8_t>& Units, TByteOrder Order) const {
    const auto Count = static_cast<std::int32_t>(Units.size() / 2);
    std::vector<char> Fast(static_cast<std::size_t>(Count)), Icu(static_cast<std::size_t>(Count));
    Kernels().FromUtf16(*Page().Tables(), Units.data(), Count, Order, Fast.data());
    ASSERT_EQ(Page().IcuFromUtf16(Units.data(), Count, Order, Icu.data(), Count), Count);
    EXPECT_EQ(Fast, Icu);
  }
  void ExpectSameToUtf16(const std::string& Bytes, TByteOrder Order) const {
    const auto Count = static_cast<std::int32_t>(Bytes.size());
    std::vector<std::uint8_t> Fast(2 * Bytes.size()), Icu(2 * Bytes.size());
    Kernels().ToUtf16(*Page().Tables(), Bytes.data(), Count, Fast.data(), Order);
    ASSERT_EQ(Page().IcuToUtf16(Bytes.data(), Count, Icu.data(), Count, Order), Count);
    EXPECT_EQ(Fast, Icu);
  }
};

TEST_P(SingleByteKernels, EqualTheIcuPathOnEveryByteAndEveryCodeUnit) {
  ASSERT_NE(Page().Tables(), nullptr);
  std::string AllBytes(256, '\0');
  for (int B = 0; B < 256; ++B) AllBytes[static_cast<std::size_t>(B)] = static_cast<char>(B);
  std::vector<std::uint8_t> AllUnits(2 * 65536);
  for (TByteOrder Order : {TByteOrder::LittleEndian, TByteOrder::BigEndian}) {
    for (std::uint32_t U = 0; U < 65536; ++U)
      platform::detail::StoreUnit(&AllUnits[2 * U], static_cast<char16_t>(U), Order);
    ExpectSameToUtf16(AllBytes, Order);
    ExpectSameFromUtf16(AllUnits, Order);
  }
}

TEST_P(SingleByteKernels, EqualTheIcuPathOnTextOfEveryLength) {
  // Text of the page itself (so the vector steps run), sprinkled with characters it
  // lacks, at lengths that end inside a vector step; and (Mix 3) stretches of ASCII and
  // of other characters in turn, so that steps of either kind follow each other.
  const auto& Tables = *Page().Tables();
  std::mt19937 Random(GetParam().CodePage);
  for (std::int32_t Length : {1, 7, 15, 16, 17, 31, 32, 33, 63, 64, 67, 1000, 4099}) {
    SCOPED_TRACE(Length);
    for (int Mix = 0; Mix < 4; ++Mix) {
      std::string Bytes(static_cast<std::size_t>(Length), '\0');
      for (char& C : Bytes) {
        const auto R = Mix == 3 ? static_cast<unsigned>(&C - Bytes.data()) / 90 % 2 * 99 : Random() % 100;
        C = static_cast<char>(R < 40               ? 0x20 + Random() % 0x5F
                              : R < 98 || Mix == 0 ? Tables.Run.FirstByte + Random() % std::max(1, +Tables.Run.Length)
                                                   : Random() % 256);
      }
      std::vector<std::uint8_t> Units(2 * Bytes.size());
      for (std::size_t I = 0; I < Bytes.size(); ++I) {
        char16_t U = Tables.ToUnicode[static_cast<std::uint8_t>(Bytes[I])];
        if (Mix == 2 && Random() % 50 == 0) U = static_cast<char16_t>(Random());
        platform::detail::StoreUnit(&Units[2 * I], U, TByteOrder::LittleEndian);
      }
      ExpectSameToUtf16(Bytes, TByteOrder::LittleEndian);
      ExpectSameToUtf16(Bytes, TByteOrder::BigEndian);
      ExpectSameFromUtf16(Units, TByteOrder::LittleEndian);
    }
  }
}

TEST_P(SingleByteKernels, EqualTheReferenceOnAsciiButOneCharacterAnywhere) {
  const auto& Tables = *Page().Tables();
  const TSingleByteKernels& Reference = platform::detail::ScalarImplementation.SingleByte;
  std::uint8_t Outside = 0x80;  // a byte above ASCII outside the run, when the page has one
  while (Outside != 0xFF && Outside - Tables.Run.FirstByte < Tables.Run.Length) ++Outside;
  ForAsciiButOne([&](int Length, int Position) {
    for (const std::uint8_t Other : {Tables.Run.FirstByte, Outside}) {
      std::string Text = AsciiFiller(Length);
      if (Position >= 0) Text[static_cast<std::size_t>(Position)] = static_cast<char>(Other);
      const auto N = static_cast<std::size_t>(Length);
      for (TByteOrder Order : {TByteOrder::LittleEndian, TByteOrder::BigEndian}) {
        SCOPED_TRACE(::testing::Message() << "length " << Length << ", at " << Position << ", byte " << +Other);
        std::vector<std::uint8_t> Fast(2 * N + Sentinels, Sentinel), Expected(Fast);
        Kernels().ToUtf16(Tables, Text.data(), Length, Fast.data(), Order);
        Reference.ToUtf16(Tables, Text.data(), Length, Expected.data(), Order);
        ASSERT_EQ(Fast, Expected);
        // Back, and with a unit the page lacks in the one character's place.
        for (const bool Lacking : {false, true}) {
          if (Lacking && Position >= 0)
            platform::detail::StoreUnit(&Expected[2 * static_cast<std::size_t>(Position)], 0x4E00, Order);
          std::vector<char> FastChars(N + Sentinels, static_cast<char>(Sentinel)), ExpectedChars(FastChars);
          Kernels().FromUtf16(Tables, Expected.data(), Length, Order, FastChars.data());
          Reference.FromUtf16(Tables, Expected.data(), Length, Order, ExpectedChars.data());
          ASSERT_EQ(FastChars, ExpectedChars);
        }
      }
    }
  });
}

// Every byte above ASCII at every place of a block, among others of the same kind
// (letters of the run, or 80-9F, which some kernels look up in tables of their own), in
// Latin-1-range text: to UTF-16 and back, with sentinels after the result.
TEST_P(SingleByteKernels, EqualTheReferenceOnEveryByteAtEveryPlaceOfABlock) {
  const auto& Tables = *Page().Tables();
  const TSingleByteKernels& Reference = platform::detail::ScalarImplementation.SingleByte;
  constexpr int Length = 75;  // two blocks of 32 and a part of a third
  for (int Byte = 0x80; Byte < 0x100; ++Byte)
    for (int Position = 0; Position < Length; ++Position) {
      std::string Text = AsciiFiller(Length);
      for (int At = Position % 7; At < Length; At += 7)
        Text[static_cast<std::size_t>(At)] = static_cast<char>(0x80 + At);
      Text[static_cast<std::size_t>(Position)] = static_cast<char>(Byte);
      for (TByteOrder Order : {TByteOrder::LittleEndian, TByteOrder::BigEndian}) {
        SCOPED_TRACE(::testing::Message() << "byte " << Byte << " at " << Position);
        // Written at every even place of a 32-byte line: kernels that align their
        // stores take more or less of the first block by it.
        const std::size_t Shift = 2 * static_cast<std::size_t>(Position % 16);
        std::vector<std::uint8_t> Fast(32 + 2 * Length + Sentinels, Sentinel), Expected(Fast);
        Kernels().ToUtf16(Tables, Text.data(), Length, Fast.data() + Shift, Order);
        Reference.ToUtf16(Tables, Text.data(), Length, Expected.data() + Shift, Order);
        ASSERT_EQ(Fast, Expected);
        std::vector<char> FastChars(Length + Sentinels, static_cast<char>(Sentinel)), ExpectedChars(FastChars);
        Kernels().FromUtf16(Tables, Expected.data() + Shift, Length, Order, FastChars.data());
        Reference.FromUtf16(Tables, Expected.data() + Shift, Length, Order, ExpectedChars.data());
        ASSERT_EQ(FastChars, ExpectedChars);
      }
    }
}

// Units of the page's run (Latin-1 letters in the Western pages) mixed with ASCII, but
// for one unit at every place of a block: the units at the edges of the ranges that
// kernels pack or look up whole (ASCII, 80-9F, the run, a byte), ones that share a byte
// with ASCII, and those the Western pages take into 80-9F. To the page, with sentinels.
TEST_P(SingleByteKernels, EqualTheReferenceOnRunTextButOneUnitAtEveryPlace) {
  const auto& Tables = *Page().Tables();
  const TSingleByteKernels& Reference = platform::detail::ScalarImplementation.SingleByte;
  constexpr int Length = 139;  // two steps of 64 and a part of a third
  std::vector<char16_t> Run(static_cast<std::size_t>(Length));
  for (int I = 0; I < Length; ++I)
    Run[static_cast<std::size_t>(I)] =
        I % 3 == 1 ? static_cast<char16_t>(Tables.Run.FirstUnit + I % std::max(1, +Tables.Run.Length))
                   : static_cast<char16_t>('a' + I % 26);
  std::vector<char16_t> Ones;
  for (const unsigned One : {0x7Fu,
                             0x80u,
                             0x81u,
                             0x9Fu,
                             0xA0u,
                             0xFFu,
                             0x100u,
                             0x152u,
                             0x17Fu,
                             0x180u,
                             0x192u,
                             0x2C6u,
                             0x2DCu,
                             0x2013u,
                             0x201Du,
                             0x20ACu,
                             0x2122u,
                             0x4100u,
                             0xA0A0u,
                             0xD800u,
                             0xFFFDu,
                             static_cast<unsigned>(Tables.Run.FirstUnit - 1),
                             static_cast<unsigned>(Tables.Run.FirstUnit + Tables.Run.Length)})
    Ones.push_back(static_cast<char16_t>(One));
  // Every unit of the page's 80-9F, and units that share a high byte with them that the
  // page lacks.
  for (std::uint32_t Byte = 0x80; Byte < 0xA0; ++Byte) Ones.push_back(Tables.ToUnicode[Byte]);
  for (const char16_t Lacking : {0x0151u, 0x02C7u, 0x2012u, 0x2015u, 0x20ABu, 0x2123u}) Ones.push_back(Lacking);
  // Units at the place of one of the page's own in its table of 80-9F that are not it:
  // the first few above FF for each place taken.
  if (const auto& Hash = Tables.ControlHash; Hash.Multiplier != 0)
    for (std::size_t Place = 0; Place < Hash.Units.size(); ++Place)
      for (std::uint32_t Unit = 0x100, Taken = 0; Hash.Units[Place] != 0 && Taken < 2 && Unit < 0x10000; ++Unit)
        if (Unit != Hash.Units[Place] && (static_cast<std::uint16_t>(Unit * Hash.Multiplier) >> 10) == Place) {
          Ones.push_back(static_cast<char16_t>(Unit));
          ++Taken;
        }
  for (const char16_t One : Ones)
    for (int Position = 0; Position < Length; ++Position)
      for (TByteOrder Order : {TByteOrder::LittleEndian, TByteOrder::BigEndian}) {
        SCOPED_TRACE(::testing::Message() << "unit " << +One << " at " << Position);
        std::vector<std::uint8_t> Units(2 * static_cast<std::size_t>(Length));
        for (int I = 0; I < Length; ++I)
          platform::detail::StoreUnit(&Units[2 * static_cast<std::size_t>(I)],
                                      I == Position ? One : Run[static_cast<std::size_t>(I)], Order);
        std::vector<char> Fast(Length + Sentinels, static_cast<char>(Sentinel)), Expected(Fast);
        Kernels().FromUtf16(Tables, Units.data(), Length, Order, Fast.data());
        Reference.FromUtf16(Tables, Units.data(), Length, Order, Expected.data());
        ASSERT_EQ(Fast, Expected);
      }
}

std::vector<TKernelCase> EveryPageAndKernel() {
  std::vector<TKernelCase> Cases;
  for (std::uint32_t CodePage : {874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u})
    for (const TImplementation* With : platform::detail::AllImplementations()) Cases.push_back({CodePage, With});
  return Cases;
}

INSTANTIATE_TEST_SUITE_P(WindowsPages, SingleByteKernels, ::testing::ValuesIn(EveryPageAndKernel()),
                         [](const auto& Info) {
                           return std::to_string(Info.param.CodePage) + "_" + Info.param.With->Name;
                         });

TEST(SingleByteKernels, FindTheLinearRunOfEachPage) {
  const auto& Cyrillic = TCodePage::Find(1251)->Tables()->Run;
  EXPECT_EQ(Cyrillic.FirstUnit, 0x0410);
  EXPECT_EQ(Cyrillic.FirstByte, 0xC0);
  EXPECT_EQ(Cyrillic.Length, 64);
  const auto& Latin = TCodePage::Find(1252)->Tables()->Run;
  EXPECT_EQ(Latin.FirstUnit, 0x00A0);
  EXPECT_EQ(Latin.Length, 96);
}

// The Western pages' own table of the units they take into 80-9F, which the vector
// steps look up instead of the page's table, is there for 1252 and holds them all.
TEST(SingleByteKernels, WesternPagesFindTheirUnitsOf80To9FByPlace) {
  const auto& Western = *TCodePage::Find(1252)->Tables();
  const auto& Hash = Western.ControlHash;
  ASSERT_NE(Hash.Multiplier, 0);
  for (std::uint32_t Byte = 0x80; Byte < 0xA0; ++Byte) {
    const char16_t Unit = Western.ToUnicode[Byte];
    if (Unit == 0xFFFD || Western.FromUnicode[Unit] != Byte) continue;
    const auto Place = static_cast<std::uint16_t>(Unit * Hash.Multiplier) >> 10;
    EXPECT_EQ(Hash.Units[Place], Unit);
    EXPECT_EQ(Hash.Bytes[Place], Byte);
  }
  EXPECT_EQ(TCodePage::Find(1251)->Tables()->ControlHash.Multiplier, 0);
}

// What runs for a page on each implementation, one line each in the log: a page the
// vector steps serve starts with the implementation's own step (no step of its record
// falls back to another inside itself), a page they cannot serve keeps to scalar code.
TEST(Kernels, WhatRunsStartsWithTheImplementationsOwnStep) {
  for (const TImplementation* With : platform::detail::AllImplementations()) {
    for (const std::uint32_t CodePage : {1251u, 1252u, 874u, 932u, 65001u})
      std::cout << platform::detail::WhatRuns(CodePage, *With) << '\n';
    const std::string Own = With->Name;
    EXPECT_THAT(platform::detail::WhatRuns(1251, *With), ::testing::HasSubstr("with UTF-16 " + Own));
    EXPECT_THAT(platform::detail::WhatRuns(932, *With), ::testing::HasSubstr("from UTF-8 " + Own));
  }
}

// --- UTF-8 against ICU's converter, on well-formed and ill-formed input alike.

TEST(Utf8Kernels, DecodeEqualsIcuOnAnyBytes) {
  const TCodePage& Utf8 = *TCodePage::Find(65001);
  std::mt19937 Random(65001);
  const std::vector<std::uint8_t> Interesting = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                                 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xA0, 0x9F, 0x90, 0x8F};
  for (int Round = 0; Round < 3000; ++Round) {
    const std::size_t Length = 1 + Random() % 40;
    std::string Bytes(Length, '\0');
    for (char& C : Bytes)
      C = static_cast<char>(Random() % 3 == 0 ? Random() % 0x80 : Interesting[Random() % Interesting.size()]);
    const auto Count = static_cast<std::int32_t>(Length);
    const std::int32_t Units = Utf8.IcuToUtf16(Bytes.data(), Count, nullptr, 0, TByteOrder::LittleEndian);
    ASSERT_EQ(Utf8.ToUtf16(Bytes.data(), Count, nullptr, 0, TByteOrder::LittleEndian), Units);
    std::vector<std::uint8_t> Fast(2 * static_cast<std::size_t>(Units)), Icu = Fast;
    ASSERT_EQ(Utf8.ToUtf16(Bytes.data(), Count, Fast.data(), Units, TByteOrder::BigEndian), Units);
    ASSERT_EQ(Utf8.IcuToUtf16(Bytes.data(), Count, Icu.data(), Units, TByteOrder::BigEndian), Units);
    ASSERT_EQ(Fast, Icu) << ::testing::PrintToString(std::vector<std::uint8_t>(Bytes.begin(), Bytes.end()));
    if (Units > 1) {
      EXPECT_EQ(Utf8.ToUtf16(Bytes.data(), Count, Fast.data(), Units - 1, TByteOrder::BigEndian), 0);
    }
  }
}

TEST(Utf8Kernels, EncodeEqualsIcuOnAnyCodeUnits) {
  const TCodePage& Utf8 = *TCodePage::Find(65001);
  std::mt19937 Random(8);
  for (int Round = 0; Round < 3000; ++Round) {
    const std::size_t Length = 1 + Random() % 40;
    std::vector<std::uint8_t> Units(2 * Length);
    for (std::size_t I = 0; I < Length; ++I) {
      const auto Kind = Random() % 6;
      const char16_t U = static_cast<char16_t>(Kind == 0   ? Random() % 0x80
                                               : Kind == 1 ? 0xD800 + Random() % 0x800
                                               : Kind == 2 ? 0x80 + Random() % 0x780
                                                           : Random());
      platform::detail::StoreUnit(&Units[2 * I], U, TByteOrder::LittleEndian);
    }
    const auto Count = static_cast<std::int32_t>(Length);
    const std::int32_t Bytes = Utf8.IcuFromUtf16(Units.data(), Count, TByteOrder::LittleEndian, nullptr, 0);
    ASSERT_EQ(Utf8.FromUtf16(Units.data(), Count, TByteOrder::LittleEndian, nullptr, 0), Bytes);
    std::string Fast(static_cast<std::size_t>(Bytes), '\0'), Icu = Fast;
    ASSERT_EQ(Utf8.FromUtf16(Units.data(), Count, TByteOrder::LittleEndian, Fast.data(), Bytes), Bytes);
    ASSERT_EQ(Utf8.IcuFromUtf16(Units.data(), Count, TByteOrder::LittleEndian, Icu.data(), Bytes), Bytes);
    ASSERT_EQ(Fast, Icu);
    EXPECT_EQ(Utf8.FromUtf16(Units.data(), Count, TByteOrder::LittleEndian, Fast.data(), Bytes - 1), 0);
  }
}

// --- The direct step between the system code page and UTF-8 against the way through
// UTF-16, on whatever single-byte page this process runs.

std::string ThroughUtf16(std::uint32_t From, std::uint32_t To, const std::string& Text, std::int32_t* Units = nullptr) {
  const auto Count = static_cast<std::int32_t>(Text.size());
  std::vector<std::uint8_t> Utf16(2 * Text.size() + 2);
  const std::int32_t N = platform::CodePageToUtf16(From, 0, Text.data(), Count, Utf16.data(), Count + 1);
  if (Units != nullptr) *Units = N;
  std::string Out(4 * Text.size() + 4, '\0');
  Out.resize(static_cast<std::size_t>(platform::Utf16ToCodePage(To, 0, Utf16.data(), N, TByteOrder::LittleEndian,
                                                                Out.data(), static_cast<std::int32_t>(Out.size()))));
  return Out;
}

// Text for the direct UTF-8 conversions: mostly well-formed, as real text is, so the
// vector blocks take long stretches, with ill-formed pieces where `Noise` says.
std::string RandomUtf8(std::mt19937& Random, std::size_t Length, unsigned Noise) {
  static const std::vector<std::string> Pieces = {
      "\xD0\x90",     "\xD1\x8F",     "\xD1\x91",     "\xC2\xAB",         "\xC3\xA9", "\xC3\xBF", "\xE2\x80\x94",
      "\xE2\x82\xAC", "\xE4\xB8\x80", "\xEF\xBF\xBF", "\xF0\x9F\x98\x80", " ",        "a",        "Z",
      "\r\n",         "\xE0\xB8\x81", "\xE0\xB8\xBA", "\xD0\xB8",         "\xCE\xB1", "\xD7\x90", "\xD9\x84",
      "\xC4\x9B",     "\xC5\x90",     "\xD0\x80",     "\xE3\x80\x81"};
  static const std::string Broken = "\xD0\x90\xE2\x80\x94\xF0\x9F\x98\x80\xED\xA0\x80\xC0\xE3\x81\xE0\x9F";
  std::string Utf8;
  while (Utf8.size() < Length) {
    const auto Pick = Random() % 100;
    if (Pick < Noise / 2)
      Utf8 += static_cast<char>(Random() % 256);
    else if (Pick < Noise)
      Utf8 += Broken.substr(Random() % Broken.size(), 1 + Random() % 4);
    else if (Pick < 50)
      Utf8 += Pieces[Random() % Pieces.size()];
    else
      Utf8 += std::string(1 + Random() % 20, static_cast<char>('a' + Random() % 26));
  }
  return Utf8;
}

// The direct UTF-8 conversions of single-byte page `Page` (0: the system's), in every
// implementation, against the way through UTF-16.
void CheckDirectUtf8(std::uint32_t Page, int Rounds) {
  const platform::detail::TSingleByteTables& Tables = *TCodePage::Find(Page)->Tables();
  ASSERT_TRUE(Tables.Utf8Direct);
  std::mt19937 Random(7);
  for (int Round = 0; Round < Rounds; ++Round) {
    const std::size_t Length = Random() % (Round % 2 ? 300 : 700);
    // Bytes above ASCII: one in three; most, as in text of another script; or one in
    // forty, as in English text.
    const unsigned Above = Round % 3 == 0 ? 0 : Round % 3 == 1 ? 3 : 40;
    std::string Ansi(Length, '\0');
    for (char& C : Ansi) {
      if (Above == 0)
        C = static_cast<char>(Random() % 8 ? 0xC0 + Random() % 0x40 : Random() % 256);
      else
        C = static_cast<char>(Random() % Above ? Random() % 0x80 : 0x80 + Random() % 0x80);
    }
    const std::string Utf8 = RandomUtf8(Random, Length, Round % 4 == 0 ? 25 : Round % 4 == 1 ? 2 : 0);
    SCOPED_TRACE(::testing::PrintToString(std::vector<std::uint8_t>(Utf8.begin(), Utf8.end())));
    const std::string Expected = ThroughUtf16(Page, 65001, Ansi);
    const auto AnsiCount = static_cast<std::int32_t>(Ansi.size());
    std::int32_t Units = 0;
    const std::string Back = ThroughUtf16(65001, Page, Utf8, &Units);
    const auto Utf8Count = static_cast<std::int32_t>(Utf8.size());
    for (const TImplementation* With : platform::detail::AllImplementations()) {
      SCOPED_TRACE(With->Name);
      using platform::detail::SingleByteToUtf8;
      using platform::detail::Utf8ToSingleByte;
      // Exact room, a byte too little, and a longer destination that keeps every
      // byte past the result.
      ASSERT_EQ(SingleByteToUtf8(Tables, Ansi.data(), AnsiCount, nullptr, 0, *With),
                static_cast<std::int32_t>(Expected.size()));
      std::string Direct(Expected.size(), '\0');
      ASSERT_EQ(SingleByteToUtf8(Tables, Ansi.data(), AnsiCount, Direct.data(),
                                 static_cast<std::int32_t>(Direct.size()), *With),
                static_cast<std::int32_t>(Expected.size()));
      EXPECT_EQ(Direct, Expected);
      if (!Expected.empty()) {
        EXPECT_EQ(SingleByteToUtf8(Tables, Ansi.data(), AnsiCount, Direct.data(),
                                   static_cast<std::int32_t>(Direct.size()) - 1, *With),
                  0);
      }
      std::string RoomyUtf8(Expected.size() + 64, '\xAA');
      ASSERT_EQ(SingleByteToUtf8(Tables, Ansi.data(), AnsiCount, RoomyUtf8.data(),
                                 static_cast<std::int32_t>(RoomyUtf8.size()), *With),
                static_cast<std::int32_t>(Expected.size()));
      EXPECT_EQ(RoomyUtf8, Expected + std::string(64, '\xAA'));

      ASSERT_EQ(Utf8ToSingleByte(Tables, Utf8.data(), Utf8Count, nullptr, 0, *With), Units);
      std::string Decoded(static_cast<std::size_t>(Units), '\0');
      ASSERT_EQ(Utf8ToSingleByte(Tables, Utf8.data(), Utf8Count, Decoded.data(), Units, *With), Units);
      EXPECT_EQ(Decoded, Back);
      if (Units > 0) {
        EXPECT_EQ(Utf8ToSingleByte(Tables, Utf8.data(), Utf8Count, Decoded.data(), Units - 1, *With), 0);
      }
      std::string Roomy(Decoded.size() + 64, '\xAA');
      ASSERT_EQ(Utf8ToSingleByte(Tables, Utf8.data(), Utf8Count, Roomy.data(), static_cast<std::int32_t>(Roomy.size()),
                                 *With),
                Units);
      EXPECT_EQ(Roomy, Back + std::string(64, '\xAA'));
    }
    if (Page == 0) {  // the public calls take the same way
      EXPECT_EQ(platform::AnsiToUtf8(Ansi.data(), AnsiCount, nullptr, 0), static_cast<std::int32_t>(Expected.size()));
      EXPECT_EQ(platform::Utf8ToAnsi(Utf8.data(), Utf8Count, nullptr, 0), Units);
    }
  }
}

TEST(DirectUtf8, EqualsTheWayThroughUtf16) {
  if (platform::AnsiToUtf8("a", 1, nullptr, 0) < 0 || TCodePage::Find(0)->Tables() == nullptr)
    GTEST_SKIP() << "not a single-byte page: MultiByte_test covers the double-byte pages' step";
  CheckDirectUtf8(0, 3000);
}

// Every single-byte page, whatever the system's: their runs lie in two-byte UTF-8
// (Cyrillic, Greek, Latin) or three-byte (Thai).
class DirectUtf8OfEveryPage : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(DirectUtf8OfEveryPage, EqualsTheWayThroughUtf16) { CheckDirectUtf8(GetParam(), 300); }

// What a conversion `Convert(Src, Count, Dst, Room)` of `From` returns and writes, with
// the sentinels after `Room`; the destination starts `Place` bytes into a 64-byte line.
template <class TConvert>
std::string Written(TConvert&& Convert, const std::string& From, std::int32_t Room, std::size_t Place = 0) {
  std::string Out(static_cast<std::size_t>(Room) + Sentinels + 64, static_cast<char>(Sentinel));
  const std::size_t Before = (64 - reinterpret_cast<std::uintptr_t>(Out.data()) % 64 + Place) % 64;
  const std::int32_t N = Convert(From.data(), static_cast<std::int32_t>(From.size()), Out.data() + Before, Room);
  const bool BeforeKept = Out.find_first_not_of(static_cast<char>(Sentinel)) >= Before;
  return std::to_string(N) + (BeforeKept ? ":" : " (wrote before):") +
         Out.substr(Before, static_cast<std::size_t>(Room) + Sentinels);
}

// The direct conversions of a page's `Tables` by an implementation, each as
// `Convert(Src, Count, Dst, Room)` for Written(): `DecodesBy(Tables)(By)` reads UTF-8,
// `EncodesBy(Tables)(By)` writes it.
auto DecodesBy(const platform::detail::TSingleByteTables& Tables) {
  return [&Tables](const TImplementation& By) {
    return [&Tables, &By](const char* Src, std::int32_t Count, char* Dst, std::int32_t Room) {
      return platform::detail::Utf8ToSingleByte(Tables, Src, Count, Dst, Room, By);
    };
  };
}
auto EncodesBy(const platform::detail::TSingleByteTables& Tables) {
  return [&Tables](const TImplementation& By) {
    return [&Tables, &By](const char* Src, std::int32_t Count, char* Dst, std::int32_t Room) {
      return platform::detail::SingleByteToUtf8(Tables, Src, Count, Dst, Room, By);
    };
  };
}

// The UTF-8 steps' fast exits for ASCII blocks, in every implementation against the
// scalar reference: a sequence (well-formed, cut short or ill-formed) or a byte above
// ASCII at each place in ASCII text; counted, and written with sentinels after.
TEST_P(DirectUtf8OfEveryPage, EqualTheReferenceOnAsciiButOneCharacterAnywhere) {
  const platform::detail::TSingleByteTables& Tables = *TCodePage::Find(GetParam())->Tables();
  const TImplementation& Reference = platform::detail::ScalarImplementation;
  ForAsciiButOne([&](int Length, int Position) {
    for (const char* Piece : {"\xC3\xA9", "\xD0\x96", "\xE2\x80\x94", "\xF0\x9F\x98\x80", "\x80", "\xE2\x82",
                              "\xC0\xAF", "\xFE", "\xD0\x80", "\xE3\x80\x81"}) {
      std::string Utf8 = AsciiFiller(Length);
      if (Position >= 0) Utf8.replace(static_cast<std::size_t>(Position), std::strlen(Piece), Piece);
      std::string Ansi = AsciiFiller(Length);
      if (Position >= 0) Ansi[static_cast<std::size_t>(Position)] = Piece[0];
      SCOPED_TRACE(::testing::Message() << "length " << Length << ", at " << Position << ", lead "
                                        << +static_cast<std::uint8_t>(Piece[0]));
      for (const TImplementation* With : platform::detail::AllImplementations()) {
        SCOPED_TRACE(With->Name);
        const auto Decode = DecodesBy(Tables);
        const auto Encode = EncodesBy(Tables);
        const std::int32_t Units = Decode(Reference)(Utf8.data(), static_cast<std::int32_t>(Utf8.size()), nullptr, 0);
        ASSERT_EQ(Decode(*With)(Utf8.data(), static_cast<std::int32_t>(Utf8.size()), nullptr, 0), Units);
        const std::int32_t Bytes = Encode(Reference)(Ansi.data(), Length, nullptr, 0);
        ASSERT_EQ(Encode(*With)(Ansi.data(), Length, nullptr, 0), Bytes);
        for (const std::int32_t Spare : {0, 40}) {  // exact room, and room to spare that stays untouched
          ASSERT_EQ(Written(Decode(*With), Utf8, Units + Spare), Written(Decode(Reference), Utf8, Units + Spare));
          ASSERT_EQ(Written(Encode(*With), Ansi, Bytes + Spare), Written(Encode(Reference), Ansi, Bytes + Spare));
        }
      }
    }
  });
}

// Text that turns from ASCII to another script and back, the turns at every place of a
// block, followed by a sequence cut short or of four bytes: the UTF-8 reader takes the
// two kinds of text in different ways and switches between them. Every implementation
// against the scalar reference, with sentinels after the result.
TEST_P(DirectUtf8OfEveryPage, EqualTheReferenceOnScriptsInTurn) {
  const platform::detail::TSingleByteTables& Tables = *TCodePage::Find(GetParam())->Tables();
  const auto Decode = DecodesBy(Tables);
  const TImplementation& Reference = platform::detail::ScalarImplementation;
  for (const char* Letter : {"\xD0\x96", "\xC3\xA9", "\xE2\x80\x94", "\xE0\xB8\x81"})
    for (int Ascii = 1; Ascii <= 70; Ascii += 3)
      for (const int Others : {5, 17, 40})
        for (const char* Tail : {"", "\xE2\x82", "\xF0\x9F\x98\x80"}) {
          std::string Utf8;
          for (int Turn = 0; Turn < 4; ++Turn) {
            Utf8 += AsciiFiller(Ascii + Turn);
            for (int K = 0; K < Others; ++K) Utf8 += Letter;
          }
          Utf8 += Tail + AsciiFiller(40);
          SCOPED_TRACE(::testing::Message() << "ASCII " << Ascii << ", others " << Others << ", lead "
                                            << +static_cast<std::uint8_t>(Letter[0]) << ", tail " << std::strlen(Tail));
          const std::int32_t Units = Decode(Reference)(Utf8.data(), static_cast<std::int32_t>(Utf8.size()), nullptr, 0);
          for (const TImplementation* With : platform::detail::AllImplementations()) {
            SCOPED_TRACE(With->Name);
            for (const std::int32_t Spare : {0, 40})
              ASSERT_EQ(Written(Decode(*With), Utf8, Units + Spare), Written(Decode(Reference), Utf8, Units + Spare));
          }
        }
}

// On a Western page the UTF-8 steps take Latin-1 text one way and hand text with other
// characters to the general way for a stretch of some kilobytes, taking it back after:
// text that opens with a desktop's dash and goes on in Latin-1 prose, with a piece (a
// letter, a lead cut short, a stray continuation, punctuation) at each place near every
// kilobyte. Every implementation against the scalar reference, with sentinels after.
TEST_P(DirectUtf8OfEveryPage, EqualTheReferenceNearEveryKilobyteOfLongText) {
  const platform::detail::TSingleByteTables& Tables = *TCodePage::Find(GetParam())->Tables();
  if (!platform::detail::IsWestern(Tables)) GTEST_SKIP() << "the hand-over is the Western pages' only";
  const auto Decode = DecodesBy(Tables);
  const TImplementation& Reference = platform::detail::ScalarImplementation;
  std::string Prose = "\xE2\x80\x94 ";
  for (int Word = 0; Prose.size() < 6 * 1024; ++Word) Prose += Word % 5 ? "text " : "caf\xC3\xA9 ";
  for (int Kilobyte = 1; Kilobyte <= 5; ++Kilobyte)
    for (int Place = -66; Place <= 66; ++Place)
      for (const char* Piece : {"\xC3\xA9", "\xC3", "\x80", "\xE2\x80\x9C"}) {
        std::string Utf8 = Prose;
        Utf8.replace(static_cast<std::size_t>(1024 * Kilobyte + Place), std::strlen(Piece), Piece);
        SCOPED_TRACE(::testing::Message()
                     << "at " << 1024 * Kilobyte + Place << ", lead " << +static_cast<std::uint8_t>(Piece[0]));
        const std::int32_t Units = Decode(Reference)(Utf8.data(), static_cast<std::int32_t>(Utf8.size()), nullptr, 0);
        for (const TImplementation* With : platform::detail::AllImplementations()) {
          SCOPED_TRACE(With->Name);
          for (const std::int32_t Spare : {0, 40})
            ASSERT_EQ(Written(Decode(*With), Utf8, Units + Spare), Written(Decode(Reference), Utf8, Units + Spare));
        }
      }
}

// English text: a letter above ASCII every few words (or a curly quote where the page
// has one), with runs of ASCII of one to nine blocks between, so that the steps that
// count ASCII blocks, copy them, or take them with their neighbours meet every turn.
// Both ways, every implementation against the scalar reference, with sentinels after.
TEST_P(DirectUtf8OfEveryPage, EqualTheReferenceOnEnglishTextWithAsciiRunsOfEveryLength) {
  const platform::detail::TSingleByteTables& Tables = *TCodePage::Find(GetParam())->Tables();
  const TImplementation& Reference = platform::detail::ScalarImplementation;
  const auto Decode = DecodesBy(Tables);
  const auto Encode = EncodesBy(Tables);
  for (const int Gap : {5, 29, 61, 97})
    for (const char Letter : {'\xE9', '\x93'}) {
      std::string Text;
      for (int Run = 1; Run <= 9; ++Run) {
        for (int At = 0; At < 300; ++At) Text += At % Gap == Gap / 2 ? Letter : static_cast<char>('a' + At % 26);
        Text += AsciiFiller(32 * Run + Run % 3);
      }
      const auto Count = static_cast<std::int32_t>(Text.size());
      const std::int32_t Bytes = Encode(Reference)(Text.data(), Count, nullptr, 0);
      std::string Utf8(static_cast<std::size_t>(Bytes), '\0');
      Encode(Reference)(Text.data(), Count, Utf8.data(), Bytes);
      const std::int32_t Units = Decode(Reference)(Utf8.data(), Bytes, nullptr, 0);
      for (const TImplementation* With : platform::detail::AllImplementations())
        for (const std::int32_t Spare : {0, 40}) {
          SCOPED_TRACE(::testing::Message() << With->Name << ", a letter in " << Gap << ", "
                                            << +static_cast<std::uint8_t>(Letter) << ", spare " << Spare);
          ASSERT_EQ(Written(Encode(*With), Text, Bytes + Spare), Written(Encode(Reference), Text, Bytes + Spare));
          ASSERT_EQ(Written(Decode(*With), Utf8, Units + Spare), Written(Decode(Reference), Utf8, Units + Spare));
        }
    }
}

// Kernels whose stores align themselves take more or less of a block by where the
// destination lies: a character above ASCII, or a byte that starts none, at each place
// near the start of a text, long or ending a block after it, converted to every place
// of a 64-byte line. Every
// implementation against the scalar reference.
TEST_P(DirectUtf8OfEveryPage, EqualTheReferenceAtEveryPlaceOfTheDestination) {
  const platform::detail::TSingleByteTables& Tables = *TCodePage::Find(GetParam())->Tables();
  const TImplementation& Reference = platform::detail::ScalarImplementation;
  const auto Decode = DecodesBy(Tables);
  const auto Encode = EncodesBy(Tables);
  for (const char* Piece : {"\xFE", "\xC3\xA9", "\xE2\x80\x94"})
    for (int Position = 0; Position < 70; ++Position)
      for (const int Length : {230, Position + 67}) {  // with a block's room (and two) after the piece
        std::string Text = AsciiFiller(Length);
        Text.replace(static_cast<std::size_t>(Position), std::strlen(Piece), Piece);
        const auto Count = static_cast<std::int32_t>(Text.size());
        const std::int32_t Units = Decode(Reference)(Text.data(), Count, nullptr, 0);
        const std::int32_t Bytes = Encode(Reference)(Text.data(), Count, nullptr, 0);
        for (const TImplementation* With : platform::detail::AllImplementations())
          for (std::size_t Place = 0; Place < 64; ++Place) {
            SCOPED_TRACE(::testing::Message() << With->Name << ", at " << Position << ", lead "
                                              << +static_cast<std::uint8_t>(Piece[0]) << ", place " << Place);
            ASSERT_EQ(Written(Decode(*With), Text, Units, Place), Written(Decode(Reference), Text, Units, Place));
            ASSERT_EQ(Written(Encode(*With), Text, Bytes, Place), Written(Encode(Reference), Text, Bytes, Place));
          }
      }
}

// Western text takes its way a few blocks at a time, by what they hold: plain ASCII,
// bytes of two bytes in UTF-8 at most, or some of three (80-9F in 1252). One byte of
// each kind at every place of those blocks, in ASCII text and in text with a byte of
// two every 40 or every 5, long enough for every way; written with exact room and with room to
// spare that must stay untouched. Every implementation against the scalar reference.
TEST_P(DirectUtf8OfEveryPage, EqualTheReferenceOnOneByteAtEveryPlaceOfSeveralBlocks) {
  const platform::detail::TSingleByteTables& Tables = *TCodePage::Find(GetParam())->Tables();
  const TImplementation& Reference = platform::detail::ScalarImplementation;
  const auto Encode = EncodesBy(Tables);
  for (const int Every : {0, 40, 5})
    for (const std::uint8_t Other : {0x80, 0x85, 0x93, 0x9F, 0xA0, 0xE9, 0xFF})
      for (int Position = 0; Position < 300; ++Position) {
        // Some end where a few blocks do, with nothing after them to write over their stores.
        const int Length = Position % 2 == 0 ? 512 : 700;
        std::string Text = AsciiFiller(Length);
        for (int At = 7; Every != 0 && At < Length; At += Every) Text[static_cast<std::size_t>(At)] = '\xE9';
        Text[static_cast<std::size_t>(Position)] = static_cast<char>(Other);
        const auto Count = static_cast<std::int32_t>(Text.size());
        const std::int32_t Bytes = Encode(Reference)(Text.data(), Count, nullptr, 0);
        for (const TImplementation* With : platform::detail::AllImplementations())
          for (const std::int32_t Spare : {0, 300}) {
            SCOPED_TRACE(::testing::Message() << With->Name << ", every " << Every << ", byte " << +Other << " at "
                                              << Position << ", spare " << Spare);
            ASSERT_EQ(Written(Encode(*With), Text, Bytes + Spare), Written(Encode(Reference), Text, Bytes + Spare));
          }
      }
}

// Western text takes turns between its ways: Latin-1 blocks one after another until a
// block with any of 80-9F or a stretch of ASCII, blocks in groups for a while after
// 80-9F, then Latin-1 again. A byte of 80-9F at every place of a block, early and
// again after long Latin-1 text, ASCII stretches of none to several blocks between;
// written with exact room and with room to spare that must stay untouched. Every
// implementation against the scalar reference.
TEST_P(DirectUtf8OfEveryPage, EqualTheReferenceWhereTheWaysTakeTurns) {
  const platform::detail::TSingleByteTables& Tables = *TCodePage::Find(GetParam())->Tables();
  const TImplementation& Reference = platform::detail::ScalarImplementation;
  const auto Encode = EncodesBy(Tables);
  // Text with a letter above ASCII every five bytes.
  const auto Latin1 = [](int Length) {
    std::string Text = AsciiFiller(Length);
    for (int At = 3; At < Length; At += 5) Text[static_cast<std::size_t>(At)] = '\xE9';
    return Text;
  };
  for (const int Ascii : {0, 100, 300, 600})
    for (int Position = 0; Position < 64; ++Position) {
      std::string Text = Latin1(200) + AsciiFiller(Ascii) + Latin1(100);
      Text[static_cast<std::size_t>(64 + Position)] = '\x93';
      Text += Latin1(64 * 80 + Position) + AsciiFiller(Ascii) + "\x94" + Latin1(130 + Position);
      const auto Count = static_cast<std::int32_t>(Text.size());
      const std::int32_t Bytes = Encode(Reference)(Text.data(), Count, nullptr, 0);
      for (const TImplementation* With : platform::detail::AllImplementations())
        for (const std::int32_t Spare : {0, 300}) {
          SCOPED_TRACE(::testing::Message()
                       << With->Name << ", ASCII " << Ascii << ", at " << Position << ", spare " << Spare);
          ASSERT_EQ(Written(Encode(*With), Text, Bytes + Spare), Written(Encode(Reference), Text, Bytes + Spare));
        }
    }
}

// Latin-1 text (A0-FF) dense enough to be written a block at a time: each pattern of
// letters above ASCII among eight characters, in each eighth of a block by turns,
// the letters from every row of A0-FF, and with each letter of the pattern in turn
// (or none) one of 80-9F instead, as text typed on a desktop has; the text ends at
// every place of a block, and is written with exact room and with room to spare that
// must stay untouched. Every implementation against the scalar reference.
TEST_P(DirectUtf8OfEveryPage, EqualTheReferenceOnEveryPatternOfLettersInEightCharacters) {
  const platform::detail::TSingleByteTables& Tables = *TCodePage::Find(GetParam())->Tables();
  const TImplementation& Reference = platform::detail::ScalarImplementation;
  const auto Encode = EncodesBy(Tables);
  for (int Other = -1; Other < 8; ++Other)
    for (int Pattern = 0; Pattern < 256; ++Pattern) {
      if (Other >= 0 && (Pattern >> Other & 1) == 0) continue;
      std::string Text = AsciiFiller(24 * 32 + Pattern % 32);
      int Letter = Pattern;
      for (std::size_t Eight = 0; Eight + 8 <= Text.size(); Eight += 8) {
        // Each fourth group of eight takes the pattern, the others a letter in every other
        // place, so that every block holds several.
        const bool Patterned = Eight / 8 % 4 == Eight / 32 % 4;
        const int Mask = Patterned ? Pattern : 0x55;
        for (int K = 0; K < 8; ++K)
          if (Mask & (1 << K))
            Text[Eight + static_cast<std::size_t>(K)] =
                static_cast<char>(Patterned && K == Other ? 0x80 + Letter++ % 0x20 : 0xA0 + Letter++ % 0x60);
      }
      const auto Count = static_cast<std::int32_t>(Text.size());
      const std::int32_t Bytes = Encode(Reference)(Text.data(), Count, nullptr, 0);
      for (const TImplementation* With : platform::detail::AllImplementations())
        for (const std::int32_t Spare : {0, 100}) {
          SCOPED_TRACE(::testing::Message()
                       << With->Name << ", pattern " << Pattern << ", other at " << Other << ", spare " << Spare);
          ASSERT_EQ(Written(Encode(*With), Text, Bytes + Spare), Written(Encode(Reference), Text, Bytes + Spare));
        }
    }
}

// Text typed on a desktop, dense with 80-9F, so that blocks go the three-byte way one
// after another: ASCII, Latin-1 and 80-9F mixed in every proportion up to 80-9F alone
// (every character of four taking three bytes), ending at every place of a block;
// written with exact room and with room to spare that must stay untouched, to every
// place of a 64-byte line. Every implementation against the scalar reference.
TEST_P(DirectUtf8OfEveryPage, EqualTheReferenceOnTextDenseWith80To9F) {
  const platform::detail::TSingleByteTables& Tables = *TCodePage::Find(GetParam())->Tables();
  const TImplementation& Reference = platform::detail::ScalarImplementation;
  const auto Encode = EncodesBy(Tables);
  std::mt19937 Random(1252);
  for (int Round = 0; Round < 96; ++Round) {
    const unsigned Share = Round % 6;  // sixths of the text in 80-9F
    std::string Text(static_cast<std::size_t>(700 + Round), '\0');
    for (char& C : Text) {
      const unsigned Pick = Random() % 6;
      C = static_cast<char>(Pick < Share       ? 0x80 + Random() % 0x20
                            : Pick < Share + 1 ? 0xA0 + Random() % 0x60
                                               : 0x20 + Random() % 0x5F);
    }
    const auto Count = static_cast<std::int32_t>(Text.size());
    const std::int32_t Bytes = Encode(Reference)(Text.data(), Count, nullptr, 0);
    for (const TImplementation* With : platform::detail::AllImplementations())
      for (const std::int32_t Spare : {0, 100}) {
        const std::size_t Place = static_cast<std::size_t>(Round) % 64;
        SCOPED_TRACE(::testing::Message() << With->Name << ", round " << Round << ", spare " << Spare);
        ASSERT_EQ(Written(Encode(*With), Text, Bytes + Spare, Place),
                  Written(Encode(Reference), Text, Bytes + Spare, Place));
      }
  }
}

// Western text in UTF-8 with a character above ASCII every byte or two: Latin-1 letters
// and quotes, and the most used of what 1252 keeps in 80-9F (curly quotes, dashes, œ); exactly
// `Length` bytes, ASCII where a character would not fit.
std::string DenseWestern(int Length, int Seed) {
  static const char* const Pieces[] = {"\xC3\xA9", "a",        "\xE2\x80\x99", "\xC2\xAB",     "\xE2\x80\x9C",
                                       "b",        "\xC5\x93", "\xC3\x9F",     "\xE2\x80\x94", "\xC2\xA0",
                                       " ",        "\xC3\xBF"};
  std::string Utf8;
  for (std::size_t K = static_cast<std::size_t>(Seed); Utf8.size() < static_cast<std::size_t>(Length); ++K) {
    const char* const Piece = Pieces[K % std::size(Pieces)];
    Utf8 += Utf8.size() + std::strlen(Piece) <= static_cast<std::size_t>(Length) ? Piece : "x";
  }
  return Utf8;
}

// The vector forms read a block that is not ASCII whole, checked by where its
// continuations lie, its characters looked up by rows of their first bytes: one
// character or fault at every place of such text, across the edges of its blocks,
// in text long enough to go on after it and ending soon after it. Characters of the
// rows and of none, 1252 or not, C1 controls (not Latin-1 letters in 1252), sequences
// cut short, overlong, surrogate, of four bytes, and continuations out of place; with
// exact room and with room to spare that must stay untouched. Every implementation
// against the scalar reference.
TEST_P(DirectUtf8OfEveryPage, EqualTheReferenceOnOneCharacterAtEveryPlaceOfDenseText) {
  const platform::detail::TSingleByteTables& Tables = *TCodePage::Find(GetParam())->Tables();
  const TImplementation& Reference = platform::detail::ScalarImplementation;
  const auto Decode = DecodesBy(Tables);
  for (const char* Piece : {"\xC3\x80",     "\xE2\x82\xAC", "\xC2\x81",     "\xC2\x9F",     "\xE2\x80\x9E",
                            "\xE2\x84\xA2", "\xC5\xA0",     "\xCB\x9C",     "\xC5\x91",     "\xC4\x81",
                            "\xD0\x96",     "\xE0\xB8\x81", "\xE2\x80\x8B", "\xE4\xB8\x80", "\xEF\x80\x94",
                            "\xEF\x82\xAC", "\xC3",         "\xE2\x80",     "\xA9",         "\xC3\xA9\xA9",
                            "\xC0\xAF",     "\xC1\xBF",     "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF0\x9F\x98\x80",
                            "\xF8",         "\xFF"})
    for (int Position = 0; Position < 140; ++Position)
      for (const int After : {3, 70, 400}) {
        const std::string Utf8 = DenseWestern(Position, Position) + Piece + DenseWestern(After, Position + 5);
        const auto Count = static_cast<std::int32_t>(Utf8.size());
        const std::int32_t Units = Decode(Reference)(Utf8.data(), Count, nullptr, 0);
        for (const TImplementation* With : platform::detail::AllImplementations()) {
          SCOPED_TRACE(::testing::Message() << With->Name << ", lead " << +static_cast<std::uint8_t>(Piece[0]) << " at "
                                            << Position << ", " << After << " after");
          ASSERT_EQ(Decode(*With)(Utf8.data(), Count, nullptr, 0), Units);
          for (const std::int32_t Spare : {0, 70})
            ASSERT_EQ(Written(Decode(*With), Utf8, Units + Spare), Written(Decode(Reference), Utf8, Units + Spare));
        }
      }
}

// Text of characters of three bytes, the fewest characters for its bytes, of every
// length up to a few blocks: a vector form that stores a whole register where the text
// after a block writes over what lies past its characters must leave the room after the
// text untouched. Every implementation against the scalar reference.
TEST_P(DirectUtf8OfEveryPage, EqualTheReferenceOnThreeByteTextOfEveryLength) {
  const platform::detail::TSingleByteTables& Tables = *TCodePage::Find(GetParam())->Tables();
  const TImplementation& Reference = platform::detail::ScalarImplementation;
  const auto Decode = DecodesBy(Tables);
  for (const char* Character : {"\xE2\x80\x94", "\xE0\xB8\x81", "\xE4\xB8\x80"})
    for (int Length = 60; Length < 460; ++Length) {
      std::string Utf8;
      while (Utf8.size() < static_cast<std::size_t>(Length)) Utf8 += Character;
      Utf8.resize(static_cast<std::size_t>(Length));
      const std::int32_t Units = Decode(Reference)(Utf8.data(), Length, nullptr, 0);
      for (const TImplementation* With : platform::detail::AllImplementations()) {
        SCOPED_TRACE(::testing::Message()
                     << With->Name << ", lead " << +static_cast<std::uint8_t>(Character[0]) << ", length " << Length);
        for (const std::int32_t Spare : {0, 70})
          ASSERT_EQ(Written(Decode(*With), Utf8, Units + Spare), Written(Decode(Reference), Utf8, Units + Spare));
      }
    }
}

// Every character of the BMP above ASCII in UTF-8 and every byte of the page, a few
// ASCII bytes between them so that they fall at every place of a block: the vector
// forms map some characters and bytes by tables of their own, which must say what the
// page's tables say for each. Every implementation against the scalar reference.
TEST_P(DirectUtf8OfEveryPage, EqualTheReferenceOnEveryCharacterAndEveryByte) {
  const platform::detail::TSingleByteTables& Tables = *TCodePage::Find(GetParam())->Tables();
  std::string Utf8, Ansi;
  for (char32_t Code = 0x80; Code < 0x10000; ++Code) {
    if (Code >= 0xD800 && Code < 0xE000) continue;
    if (Code % 5 == 0) Utf8 += AsciiFiller(static_cast<int>(Code % 3));
    if (Code < 0x800) {
      Utf8 += static_cast<char>(0xC0 | (Code >> 6));
    } else {
      Utf8 += static_cast<char>(0xE0 | (Code >> 12));
      Utf8 += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    }
    Utf8 += static_cast<char>(0x80 | (Code & 0x3F));
  }
  for (int Round = 0; Round < 70; ++Round)
    for (int B = 0; B < 256; ++B) Ansi += std::string(1 + (B + Round) % 2, static_cast<char>(B));
  const TImplementation& Reference = platform::detail::ScalarImplementation;
  const auto Decode = DecodesBy(Tables);
  const auto Encode = EncodesBy(Tables);
  const std::int32_t Units = Decode(Reference)(Utf8.data(), static_cast<std::int32_t>(Utf8.size()), nullptr, 0);
  const std::int32_t Bytes = Encode(Reference)(Ansi.data(), static_cast<std::int32_t>(Ansi.size()), nullptr, 0);
  for (const TImplementation* With : platform::detail::AllImplementations()) {
    SCOPED_TRACE(With->Name);
    ASSERT_EQ(Written(Decode(*With), Utf8, Units), Written(Decode(Reference), Utf8, Units));
    ASSERT_EQ(Written(Encode(*With), Ansi, Bytes), Written(Encode(Reference), Ansi, Bytes));
  }
}

INSTANTIATE_TEST_SUITE_P(SingleBytePages, DirectUtf8OfEveryPage,
                         ::testing::Values(874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u));

TEST(SystemCodePage, IsFixedFromTheLocale) {
  const char* Locale = std::getenv("LC_ALL");
  if (Locale == nullptr || *Locale == '\0') GTEST_SKIP() << "LC_ALL is not set";
  EXPECT_EQ(platform::SystemCodePage(), platform::AnsiCodePageForLocale(Locale));
}

}  // namespace
