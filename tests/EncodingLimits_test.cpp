// Sizes at the edge of the 32-bit counts, and UTF-7 written by other encoders.
#include <sys/mman.h>

#include "TestSupport.h"
#include "encodings/TestEncoding1.h"

namespace {

using namespace TestEncoding1;
using testsupport::Bytes;

// 2^30 characters give 2^31 UTF-16 bytes, one more than a count holds. The characters
// are zero pages mapped for reading: no memory is taken.
TEST(EncodingLimits, AUtf16ByteCountBeyondTheCountsRaisesRangeError) {
  // On a multi-byte page, counting 2^30 characters is the code-page conversion's own
  // large-input path, which its own tests cover.
  if (!TEncoding::SharedAnsi()->SingleByte) GTEST_SKIP() << "needs a single-byte system code page";
  constexpr std::size_t Count = std::size_t{1} << 30;
  void* Zeros = mmap(nullptr, Count, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(Zeros, MAP_FAILED);
  const char* Chars = static_cast<const char*>(Zeros);
  for (const TEncoding* Encoding : {TEncoding::SharedUnicode(), TEncoding::SharedBigEndianUnicode()}) {
    EXPECT_THROW_MSG(Encoding->ByteCountFor(Chars, static_cast<std::int32_t>(Count)), platform::ERangeError,
                     "Range check error");
    EXPECT_EQ(Encoding->ByteCountFor(Chars, (1 << 30) - 1), INT32_MAX - 1) << "the largest that fits";
  }
  munmap(Zeros, Count);
}

struct TBoundCase {
  const char* Name;
  std::function<std::int32_t()> Call;
  std::int32_t Expected;  // 0: raises ERangeError
};

class SizeBounds : public ::testing::TestWithParam<TBoundCase> {};

TEST_P(SizeBounds, FitTheCountsOrRaiseRangeError) {
  if (GetParam().Expected == 0) {
    EXPECT_THROW_MSG(GetParam().Call(), platform::ERangeError, "Range check error");
  } else {
    EXPECT_EQ(GetParam().Call(), GetParam().Expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, SizeBounds,
    ::testing::Values(
        TBoundCase{"Utf16MaxBytesFits", [] { return TUnicodeEncoding().MaxBytesFor(INT32_MAX / 2 - 1); },
                   INT32_MAX - 1},
        TBoundCase{"Utf16MaxBytesBeyond", [] { return TUnicodeEncoding().MaxBytesFor(INT32_MAX / 2); }, 0},
        TBoundCase{"Utf16MaxCharsOfTheLargestCount", [] { return TUnicodeEncoding().MaxCharsFor(INT32_MAX); },
                   (INT32_MAX / 2) + 2},
        TBoundCase{"DoubleBytePageMaxBytesBeyond", [] { return TMBCSEncoding(932).MaxBytesFor(INT32_MAX / 2); }, 0},
        TBoundCase{"Utf7MaxBytesBeyond", [] { return TUTF7Encoding().MaxBytesFor(INT32_MAX / 3); }, 0},
        TBoundCase{"Utf8MaxBytesBeyond", [] { return TUTF8Encoding().MaxBytesFor(INT32_MAX / 3); }, 0},
        TBoundCase{"Utf8MaxCharsBeyond", [] { return TUTF8Encoding().MaxCharsFor(INT32_MAX); }, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Text that other encoders wrote with "\", "~", DEL and control characters as they are:
// each such byte outside a base64 run reads as itself, also right after a run.
struct TUtf7Case {
  const char* Name;
  std::string Bytes, Text;
};

class Utf7FromElsewhere : public ::testing::TestWithParam<TUtf7Case> {};

TEST_P(Utf7FromElsewhere, ReadsEveryAsciiByteOutsideARunAsItself) {
  const TUTF7Encoding Utf7;
  const TBytes Source(GetParam().Bytes.begin(), GetParam().Bytes.end());
  const auto Count = static_cast<std::int32_t>(Source.size());
  EXPECT_EQ(Utf7.CharCountOf(Source, 0, Count), static_cast<std::int32_t>(GetParam().Text.size()));
  EXPECT_EQ(Utf7.DecodeToString(Source, 0, Count), GetParam().Text);
}

std::string AllAsciiBut(char Left) {
  std::string Text;
  for (int B = 0; B < 128; ++B)
    if (B != Left) Text.push_back(static_cast<char>(B));
  return Text;
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf7FromElsewhere,
                         ::testing::Values(TUtf7Case{"WindowsPath", "C:\\dir\\~x", "C:\\dir\\~x"},
                                           TUtf7Case{"EveryAsciiByteButPlus", AllAsciiBut('+'), AllAsciiBut('+')},
                                           TUtf7Case{"AfterARunEndedByDash", "+AGE-\\~", "a\\~"},
                                           TUtf7Case{"EndingARun", std::string("\x01+AGE\\\x7F", 7),
                                                     std::string("\x01"
                                                                 "a\\\x7F",
                                                                 4)},
                                           TUtf7Case{"PlusDashIsPlus", "+-~", "+~"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
