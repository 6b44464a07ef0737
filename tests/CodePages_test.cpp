// The platform's code-page conversions: the rules every caller relies on, the places
// where the desktop system's tables differ from ICU's, and the single-byte tables
// against the ICU path they are made from.
#include "platform/CodePages.h"

#include <random>

#include "TestSupport.h"
#include "platform/CodePageTables_p.h"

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
    ::testing::Values(TLocaleCase{"ru_RU.UTF-8", 1251}, TLocaleCase{"uk_UA", 1251},
                      TLocaleCase{"sr_RS@latin", 1251}, TLocaleCase{"pl_PL.ISO-8859-2", 1250},
                      TLocaleCase{"bs_BA", 1250}, TLocaleCase{"el_GR.UTF-8", 1253},
                      TLocaleCase{"tr_TR", 1254}, TLocaleCase{"he_IL", 1255},
                      TLocaleCase{"fa_IR", 1256}, TLocaleCase{"lt_LT", 1257},
                      TLocaleCase{"vi_VN", 1258}, TLocaleCase{"th_TH", 874},
                      TLocaleCase{"ja_JP.UTF-8", 932}, TLocaleCase{"zh_CN.GB18030", 936},
                      TLocaleCase{"zh_SG", 936}, TLocaleCase{"ko_KR.EUC-KR", 949},
                      TLocaleCase{"zh_TW.UTF-8", 950}, TLocaleCase{"zh_HK", 950},
                      TLocaleCase{"zh_MO", 950}, TLocaleCase{"zh", 1252},
                      TLocaleCase{"en_US.UTF-8", 1252}, TLocaleCase{"de_DE", 1252},
                      TLocaleCase{"C", 1252}, TLocaleCase{"POSIX", 1252}, TLocaleCase{"", 1252}),
    [](const auto& Info) {
      std::string Name = Info.param.Locale;
      for (char& C : Name)
        if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
      return Name.empty() ? std::string("empty") : Name;
    });

// Converts through the public functions, UTF-16 as little-endian bytes.
std::vector<std::uint8_t> ToUtf16(std::uint32_t CodePage, const std::string& Text) {
  const auto Units = platform::CodePageToUtf16(CodePage, 0, Text.data(),
                                               static_cast<std::int32_t>(Text.size()), nullptr, 0);
  std::vector<std::uint8_t> Out(2 * static_cast<std::size_t>(Units));
  EXPECT_EQ(platform::CodePageToUtf16(CodePage, 0, Text.data(), static_cast<std::int32_t>(Text.size()),
                                      Out.data(), Units),
            Units);
  return Out;
}

std::string FromUtf16(std::uint32_t CodePage, const std::vector<std::uint8_t>& Utf16) {
  const auto Units = static_cast<std::int32_t>(Utf16.size() / 2);
  const auto Count =
      platform::Utf16ToCodePage(CodePage, 0, Utf16.data(), Units, TByteOrder::LittleEndian, nullptr, 0);
  std::string Out(static_cast<std::size_t>(Count), '\0');
  EXPECT_EQ(platform::Utf16ToCodePage(CodePage, 0, Utf16.data(), Units, TByteOrder::LittleEndian,
                                      Out.data(), Count),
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
  // Bytes the desktop table reads as C1 controls.
  EXPECT_EQ(ToUtf16(1252, Chars({0x81, 0x80})), Bytes({0x81, 0x00, 0xAC, 0x20}));
  EXPECT_EQ(FromUtf16(1252, Bytes({0x81, 0x00})), Chars({0x81}));
}

TEST(CodePages, UnicodePagesRoundTrip) {
  const auto Utf16 = Bytes({0x41, 0, 0x30, 0x04, 0x3D, 0xD8, 0x00, 0xDE, 0x2B, 0});  // A а U+1F600 +
  EXPECT_EQ(FromUtf16(65001, Utf16), Chars({0x41, 0xD0, 0xB0, 0xF0, 0x9F, 0x98, 0x80, 0x2B}));
  EXPECT_EQ(ToUtf16(65000, FromUtf16(65000, Utf16)), Utf16);
}

// --- The single-byte tables are made from the ICU path and must never differ from it.

class SingleBytePage : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SingleBytePage, TablesEqualTheIcuPath) {
  const auto* Page = platform::detail::TCodePage::Find(GetParam());
  ASSERT_NE(Page, nullptr);
  ASSERT_NE(Page->Tables(), nullptr);
  // Every byte, as one run.
  std::string AllBytes(256, '\0');
  for (int B = 0; B < 256; ++B) AllBytes[static_cast<std::size_t>(B)] = static_cast<char>(B);
  for (TByteOrder Order : {TByteOrder::LittleEndian, TByteOrder::BigEndian}) {
    std::vector<std::uint8_t> Fast(512), Icu(512);
    ASSERT_EQ(Page->ToUtf16(AllBytes.data(), 256, Fast.data(), 256, Order), 256);
    ASSERT_EQ(Page->IcuToUtf16(AllBytes.data(), 256, Icu.data(), 256, Order), 256);
    EXPECT_EQ(Fast, Icu);
  }
  // Every BMP code unit, surrogates included, as one run.
  std::vector<std::uint8_t> AllUnits(2 * 65536);
  for (std::uint32_t U = 0; U < 65536; ++U)
    platform::detail::StoreUnit(&AllUnits[2 * U], static_cast<char16_t>(U), TByteOrder::LittleEndian);
  std::string Fast(65536, '\0'), Icu(65536, '\0');
  ASSERT_EQ(Page->FromUtf16(AllUnits.data(), 65536, TByteOrder::LittleEndian, Fast.data(), 65536), 65536);
  ASSERT_EQ(Page->IcuFromUtf16(AllUnits.data(), 65536, TByteOrder::LittleEndian, Icu.data(), 65536),
            65536);
  EXPECT_EQ(Fast, Icu);
}

TEST_P(SingleBytePage, RandomTextEqualsTheIcuPath) {
  const auto* Page = platform::detail::TCodePage::Find(GetParam());
  std::mt19937 Random(GetParam());
  for (std::int32_t Length : {1, 7, 15, 16, 17, 31, 32, 33, 64, 67, 1000}) {
    SCOPED_TRACE(Length);
    std::vector<std::uint8_t> Units(2 * static_cast<std::size_t>(Length));
    for (auto& B : Units) B = static_cast<std::uint8_t>(Random() % 3 == 0 ? Random() : Random() % 0x80);
    std::string Fast(static_cast<std::size_t>(Length), '\0'), Icu = Fast;
    ASSERT_EQ(Page->FromUtf16(Units.data(), Length, TByteOrder::BigEndian, Fast.data(), Length), Length);
    ASSERT_EQ(Page->IcuFromUtf16(Units.data(), Length, TByteOrder::BigEndian, Icu.data(), Length), Length);
    EXPECT_EQ(Fast, Icu);
  }
}

INSTANTIATE_TEST_SUITE_P(WindowsPages, SingleBytePage,
                         ::testing::Values(874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u,
                                           1257u, 1258u));

TEST(SystemCodePage, IsFixedFromTheLocale) {
  const char* Locale = std::getenv("LC_ALL");
  if (Locale == nullptr || *Locale == '\0') GTEST_SKIP() << "LC_ALL is not set";
  EXPECT_EQ(platform::SystemCodePage(), platform::AnsiCodePageForLocale(Locale));
}

}  // namespace
