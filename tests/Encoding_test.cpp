// The encoding family: the checked operations and their errors, then each encoding's
// conversions, bounds and marks.
#include <algorithm>
#include <functional>
#include <memory>

#include "TestSupport.h"
#include "encodings/TestEncoding1.h"

namespace {

using namespace TestEncoding1;
using testsupport::Bytes;
using testsupport::Chars;

// Records what the checked operations hand to the virtual ones; one byte per
// character unless told to count otherwise.
class TRecordingEncoding : public TEncoding {
 public:
  // Every conversion here copies bytes one to one. Counts are the given counts, unless
  // CharsPerByte or WriteAtMost change them.
  TRecordingEncoding() : TEncoding(true, 1) {}
  struct TCall {
    std::string Operation;
    // NullTarget stays true for the counting calls, which have no target buffer.
    bool NullSource, NullTarget;
    std::int32_t SourceCount, TargetCount;
  };
  // mutable, because the overrides are const but must still record each call.
  mutable std::vector<TCall> Calls;
  std::int32_t CharsPerByte = 1;         // what CharCountFor answers per byte
  std::int32_t WriteAtMost = INT32_MAX;  // what DecodeInto writes at most

  std::int32_t ByteCountFor(const char* Chars, std::int32_t CharCount) const override {
    Calls.push_back({"ByteCountFor", Chars == nullptr, true, CharCount, 0});
    return CharCount;
  }
  std::int32_t EncodeInto(const char* Chars, std::int32_t CharCount, std::uint8_t* Bytes,
                          std::int32_t ByteCount) const override {
    Calls.push_back({"EncodeInto", Chars == nullptr, Bytes == nullptr, CharCount, ByteCount});
    // Writes CharCount bytes with no check of ByteCount. The checked callers size the target from
    // ByteCountFor, which returns CharCount.
    for (std::int32_t I = 0; I < CharCount; ++I) Bytes[I] = static_cast<std::uint8_t>(Chars[I]);
    return CharCount;
  }
  std::int32_t CharCountFor(const std::uint8_t* Bytes, std::int32_t ByteCount) const override {
    Calls.push_back({"CharCountFor", Bytes == nullptr, true, ByteCount, 0});
    // For example, with CharsPerByte 2, two bytes count as four characters. This lets the result
    // be larger than what DecodeInto writes.
    return ByteCount * CharsPerByte;
  }
  std::int32_t DecodeInto(const std::uint8_t* Bytes, std::int32_t ByteCount, char* Chars,
                          std::int32_t CharCount) const override {
    Calls.push_back({"DecodeInto", Bytes == nullptr, Chars == nullptr, ByteCount, CharCount});
    // The write is capped by all three limits. For example, with WriteAtMost 1, ByteCount 2 and
    // CharCount 4, only one character is written.
    const std::int32_t N = std::min({ByteCount, CharCount, WriteAtMost});
    for (std::int32_t I = 0; I < N; ++I) Chars[I] = static_cast<char>(Bytes[I]);
    return N;
  }
  std::int32_t MaxBytesFor(std::int32_t CharCount) const override { return CharCount; }
  std::int32_t MaxCharsFor(std::int32_t ByteCount) const override { return ByteCount; }
  TBytes ByteOrderMark() const override { return {}; }
};

// --- Every check, in its order, with its exact message.

struct TCheckCase {
  const char* Name;
  std::function<void(const TEncoding&)> Call;
  const char* Message;
};

class CheckedOperationErrors : public ::testing::TestWithParam<TCheckCase> {};

// Besides the exact message, no EncodeInto may be recorded: every check must fail before any
// conversion starts.
TEST_P(CheckedOperationErrors, RaiseTheExactMessageAndChangeNothing) {
  TRecordingEncoding Encoding;
  EXPECT_THROW_MSG(GetParam().Call(Encoding), EEncodingError, GetParam().Message);
  for (const auto& Call : Encoding.Calls)
    EXPECT_NE(Call.Operation, "EncodeInto") << "no conversion after a failed check";
}

// Three characters and four bytes, so the cases below can step just past each end.
const std::string S = "abc";
const TBytes B = {1, 2, 3, 4};

// String indexes start at 1, so index 0 is out of bounds, while byte indexes start at 0. An index
// past the end is reported through the count: index 5 with count 0 gives "Invalid count (0)".
// Index INT32_MAX with count 1 also fails as a count, not by overflowing into a valid range. An
// empty source array is reported before its bad index.
INSTANTIATE_TEST_SUITE_P(
    Messages, CheckedOperationErrors,
    ::testing::Values(
        TCheckCase{"CountIndexZero", [](auto& E) { E.ByteCountOf(S, 0, 0); }, "Character index out of bounds (0)"},
        TCheckCase{"CountNegativeCount", [](auto& E) { E.ByteCountOf(S, 1, -1); }, "Invalid count (-1)"},
        TCheckCase{"CountIndexPastEnd", [](auto& E) { E.ByteCountOf(S, 5, 0); }, "Invalid count (0)"},
        TCheckCase{"CountTooMany", [](auto& E) { E.ByteCountOf(S, 2, 3); }, "Invalid count (3)"},
        TCheckCase{"CountHugeIndex", [](auto& E) { E.ByteCountOf(S, INT32_MAX, 1); }, "Invalid count (1)"},
        TCheckCase{"EncodeIndexNegative",
                   [](auto& E) {
                     TBytes D(3);
                     E.EncodeToBytes(S, -7, 1, D, 0);
                   },
                   "Character index out of bounds (-7)"},
        TCheckCase{"EncodeCountTooMany",
                   [](auto& E) {
                     TBytes D(9);
                     E.EncodeToBytes(S, 1, 4, D, 0);
                   },
                   "Invalid count (4)"},
        TCheckCase{"EncodeDestinationIndexNegative",
                   [](auto& E) {
                     TBytes D(3);
                     E.EncodeToBytes(S, 1, 1, D, -1);
                   },
                   "Invalid destination index (-1)"},
        TCheckCase{"EncodeDestinationIndexPastEnd",
                   [](auto& E) {
                     TBytes D(3);
                     E.EncodeToBytes(S, 1, 0, D, 4);
                   },
                   "Invalid destination index (4)"},
        TCheckCase{"EncodeNoRoomAfterLastByte",
                   [](auto& E) {
                     TBytes D(3);
                     // Destination index 3 on a 3-byte array is exactly at the end. It is accepted
                     // as an index, but with no room it fails as the array.
                     E.EncodeToBytes(S, 1, 3, D, 3);
                   },
                   "Invalid destination array"},
        TCheckCase{"EncodeIntoEmptyArray",
                   [](auto& E) {
                     TBytes D;
                     E.EncodeToBytes(S, 1, 1, D, 0);
                   },
                   "Invalid destination array"},
        TCheckCase{"CharCountEmptySourceComesFirst", [](auto& E) { E.CharCountOf(TBytes{}, -1, 5); },
                   "Invalid source array"},
        TCheckCase{"CharCountIndexNegative", [](auto& E) { E.CharCountOf(B, -1, 0); },
                   "Start index out of bounds (-1)"},
        TCheckCase{"CharCountNegativeCount", [](auto& E) { E.CharCountOf(B, 0, -2); }, "Invalid count (-2)"},
        TCheckCase{"CharCountIndexPastEnd", [](auto& E) { E.CharCountOf(B, 5, 0); }, "Invalid count (0)"},
        TCheckCase{"CharCountTooMany", [](auto& E) { E.CharCountOf(B, 1, 4); }, "Invalid count (4)"},
        TCheckCase{"DecodeCharsChecksAlike", [](auto& E) { E.DecodeToChars(B, INT32_MIN, 0); },
                   "Start index out of bounds (-2147483648)"},
        TCheckCase{"DecodeStringChecksAlike", [](auto& E) { E.DecodeToString(TBytes{}, 0, 1); },
                   "Invalid source array"},
        TCheckCase{"UnknownCodePage", [](auto&) { TMBCSEncoding Bad(12345); }, "Invalid code page"},
        TCheckCase{"UnknownCodePageFullConstructor", [](auto&) { TUTF8Encoding Bad(54321, 0, 0); },
                   "Invalid code page"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// --- What the checked operations hand to the encoding.

TEST(CheckedOperations, HandTheEncodingExactlyTheRange) {
  TRecordingEncoding E;
  EXPECT_EQ(E.ByteCountOf(""), 0);
  // Index 4 on "abc" is one past the last character, which is allowed with count 0.
  EXPECT_EQ(E.ByteCountOf("abc", 4, 0), 0);  // just past the end is a position
  EXPECT_EQ(E.ByteCountOf("", 1, 0), 0);
  ASSERT_EQ(E.Calls.size(), 3u);
  EXPECT_TRUE(E.Calls[2].NullSource) << "an empty string gives a null pointer";

  E.Calls.clear();
  EXPECT_TRUE(E.EncodeToBytes("").empty());
  // An empty string still gives three recorded calls. The last is EncodeInto, with zero for both
  // counts.
  ASSERT_EQ(E.Calls.size(), 3u) << "the encode runs even for nothing";
  EXPECT_EQ(E.Calls[2].Operation, "EncodeInto");
  EXPECT_EQ(E.Calls[2].SourceCount, 0);
  EXPECT_EQ(E.Calls[2].TargetCount, 0);

  E.Calls.clear();
  EXPECT_EQ(E.CharCountOf(TBytes{}, 0, 0), 0);
  // An empty byte array passes a null source, and the count is still asked.
  EXPECT_TRUE(E.Calls.at(0).NullSource);
  EXPECT_EQ(E.CharCountOf(B, 4, 0), 0);
}

TEST(CheckedOperations, EncodeIntoAnArrayWritesOnlyTheRangeAndKeepsTheRest) {
  TRecordingEncoding E;
  TBytes Destination = {9, 9, 9, 9, 9};
  // Character index 2 is 'b', because string indexes start at 1. So "bc" lands at bytes 1 and 2,
  // and bytes 0, 3 and 4 keep their 9s.
  EXPECT_EQ(E.EncodeToBytes("abc", 2, 2, Destination, 1), 2);
  EXPECT_EQ(Destination, Bytes({9, 'b', 'c', 9, 9}));
  // The target count handed over is the 5-byte array minus index 1, not the 2 bytes needed.
  EXPECT_EQ(E.Calls.back().TargetCount, 4) << "the whole room after the index";
  // Index 5 on a 5-byte array with nothing to write is accepted and does not grow the array.
  EXPECT_EQ(E.EncodeToBytes("abc", 1, 0, Destination, 5), 0);
  EXPECT_EQ(Destination.size(), 5u);
}

TEST(CheckedOperations, DecodeSizesByTheCountAndKeepsNulsAndUnwrittenTail) {
  TRecordingEncoding E;
  E.Calls.clear();
  EXPECT_TRUE(E.DecodeToChars(Bytes({1, 2}), 0, 0).empty());
  ASSERT_EQ(E.Calls.back().Operation, "DecodeInto") << "still called for nothing";
  // Even for zero bytes the decode runs, with a null target.
  EXPECT_TRUE(E.Calls.back().NullTarget);

  EXPECT_EQ(E.DecodeToString(Bytes({'a', 0, 'b'}), 0, 3), Chars({'a', 0, 'b'}));

  E.WriteAtMost = 1;
  E.CharsPerByte = 2;
  // Two bytes at two characters each size the result to four, but only 'x' is written. The three
  // unwritten characters stay zero.
  EXPECT_EQ(E.DecodeToString(Bytes({'x', 'y'}), 0, 2), Chars({'x', 0, 0, 0}));
  // One byte from index 1 sizes the result to two characters: 'y' is written and the zero after it
  // was never written.
  EXPECT_EQ(E.DecodeToChars(Bytes({'x', 'y'}), 1, 1), TCharArray({'y', 0}));
}

// --- The calls that return a new result give what the operations' contract gives:
// count, then convert into a buffer of that size. They work through long texts a
// block at a time, so the texts here end at, before and after each block's end and
// carry a character, a pair or an ill-formed sequence across it.

TBytes CountedEncode(const TEncoding& E, const std::string& Text) {
  // A negative count is clamped to an empty result, and EncodeInto is called only when there is
  // room to fill.
  TBytes Result(static_cast<std::size_t>(std::max(E.ByteCountOf(Text), 0)));
  if (!Result.empty())
    E.EncodeInto(Text.data(), static_cast<std::int32_t>(Text.size()), Result.data(),
                 static_cast<std::int32_t>(Result.size()));
  return Result;
}

// Sized by CharCountOf over the whole source, clamped at 0. A decode that writes fewer characters
// leaves NULs in the tail.
std::string CountedDecode(const TEncoding& E, const TBytes& Source) {
  const auto N = static_cast<std::int32_t>(Source.size());
  std::string Result(static_cast<std::size_t>(std::max(E.CharCountOf(Source, 0, N), 0)), '\0');
  if (!Result.empty()) E.DecodeInto(Source.data(), N, Result.data(), static_cast<std::int32_t>(Result.size()));
  return Result;
}

// Filler of `Unit` repeated to `Length` bytes, with `Insert` placed at `At`.
TBytes Spliced(const TBytes& Unit, std::size_t Length, std::size_t At, const TBytes& Insert) {
  // For example, Unit {'x', 0} with Length 5 gives x 0 x 0 x. An Insert that would run past Length
  // is left out entirely.
  TBytes Result;
  while (Result.size() < Length) Result.insert(Result.end(), Unit.begin(), Unit.end());
  Result.resize(Length);
  if (At + Insert.size() <= Length) std::copy(Insert.begin(), Insert.end(), Result.begin() + static_cast<long>(At));
  return Result;
}

std::vector<TBytes> SourcesAcrossBlockEnds() {
  // Filler lengths sit one below, at and one above a block, and a few bytes past two and three
  // blocks.
  constexpr std::size_t Block = 8192;  // the largest block; smaller ones divide it
  // As text of a double-byte system code page too: lead bytes whose trails are lead
  // bytes themselves, so that only a walk from a known start tells the pairs apart.
  const std::vector<TBytes> Fillers = {Bytes({'x'}),        Bytes({'x', 0}),     Bytes({0xC3, 0xA9}),
                                       Bytes({0x04, 0x30}), Bytes({0x88, 0xA0}), Bytes({0x81, 0x81})};
  const std::vector<TBytes> Inserts = {Bytes({0xC3, 0xA9}),
                                       Bytes({0xE2, 0x82, 0xAC}),
                                       Bytes({0xF0, 0x9F, 0x98, 0x80}),
                                       Bytes({0xE2, 0x82, 'x'}),
                                       Bytes({0x80, 0x80, 0x80, 0x80}),
                                       Bytes({0xED, 0xA0, 0x80}),
                                       Bytes({0xF4, 0x90, 0x80, 0x80}),
                                       Bytes({0xC0, 0xAF, 0xFF}),
                                       Bytes({0x3D, 0xD8, 0x00, 0xDE}),
                                       Bytes({0xD8, 0x3D, 0xDE, 0x00}),
                                       Bytes({0x3D, 0xD8, 'x', 0}),
                                       Bytes({0xDE, 0x00, 0xD8, 0x3D}),
                                       Bytes({0x81}),
                                       Bytes({0x81, 0x20})};
  // Short sources, including the empty one, a single byte and one byte plus a zero.
  std::vector<TBytes> Sources = {TBytes{}, Bytes({'a'}), Bytes({0xC3}), Bytes({'a', 0})};
  for (const TBytes& Filler : Fillers) {
    for (std::size_t Length : {Block - 1, Block, Block + 1, 2 * Block + 3, 3 * Block + 2})
      Sources.push_back(Spliced(Filler, Length, 0, {}));
    for (const TBytes& Insert : Inserts)
      for (std::size_t Back = 0; Back <= 5; ++Back)
        Sources.push_back(Spliced(Filler, Block + 64, Block - Back, Insert));
  }
  return Sources;
}

// Where two long results part, for a short message; `Same` when they do not.
constexpr std::string_view Same = "same";
template <class TGot, class TWanted>
std::string FirstDifference(const TGot& Got, const TWanted& Wanted) {
  // The four-iterator mismatch stops at the shorter end, so "same" means equal content and equal
  // length.
  const auto At = std::mismatch(Got.begin(), Got.end(), Wanted.begin(), Wanted.end());
  if (At.first == Got.end() && At.second == Wanted.end()) return std::string(Same);
  // A size and an offset, instead of printing two results that may be thousands of bytes long.
  return "sizes " + std::to_string(Got.size()) + " and " + std::to_string(Wanted.size()) + ", parting at " +
         std::to_string(At.first - Got.begin());
}

using TMakeEncoding = std::function<std::unique_ptr<TEncoding>()>;

class NewResults : public ::testing::TestWithParam<std::pair<const char*, TMakeEncoding>> {};

TEST_P(NewResults, EqualCountingThenConverting) {
  const std::unique_ptr<TEncoding> E = GetParam().second();
  // Built once and shared by every encoding the suite is instantiated with.
  static const std::vector<TBytes> Sources = SourcesAcrossBlockEnds();
  for (std::size_t K = 0; K < Sources.size(); ++K) {
    // Names the index of the failing source, since ASSERT stops at the first difference.
    SCOPED_TRACE(K);
    const TBytes& Source = Sources[K];
    const auto N = static_cast<std::int32_t>(Source.size());
    const std::string Expected = CountedDecode(*E, Source);
    ASSERT_EQ(FirstDifference(E->DecodeToString(Source, 0, N), Expected), Same);
    ASSERT_EQ(FirstDifference(E->DecodeToChars(Source, 0, N), Expected), Same);
    // The same bytes as text of the system code page.
    const std::string Text(Source.begin(), Source.end());
    // The same bytes also serve as encoding input, so every source is tested in both directions.
    ASSERT_EQ(FirstDifference(E->EncodeToBytes(Text), CountedEncode(*E, Text)), Same);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, NewResults,
    ::testing::Values(
        std::pair<const char*, TMakeEncoding>{"UTF16LE", [] { return std::make_unique<TUnicodeEncoding>(); }},
        std::pair<const char*, TMakeEncoding>{"UTF16BE", [] { return std::make_unique<TBigEndianUnicodeEncoding>(); }},
        std::pair<const char*, TMakeEncoding>{"UTF8", [] { return std::make_unique<TUTF8Encoding>(); }},
        std::pair<const char*, TMakeEncoding>{"UTF8ByNumber", [] { return std::make_unique<TUTF7Encoding>(65001); }},
        std::pair<const char*, TMakeEncoding>{"UTF7", [] { return std::make_unique<TUTF7Encoding>(); }},
        std::pair<const char*, TMakeEncoding>{"System", [] { return std::make_unique<TMBCSEncoding>(); }},
        std::pair<const char*, TMakeEncoding>{"MBCS932", [] { return std::make_unique<TMBCSEncoding>(932); }}),
    [](const auto& Info) { return std::string(Info.param.first); });

// --- UTF-16 in both byte orders.

TEST(UnicodeEncodings, EncodeBothByteOrders) {
  const TUnicodeEncoding Little;
  const TBigEndianUnicodeEncoding Big;
  // Two characters give four bytes, and an embedded NUL becomes a zero code unit like any other
  // character.
  EXPECT_EQ(Little.ByteCountOf("AB"), 4);
  EXPECT_EQ(Little.EncodeToBytes("AB"), Bytes({0x41, 0, 0x42, 0}));
  EXPECT_EQ(Big.EncodeToBytes("AB"), Bytes({0, 0x41, 0, 0x42}));
  EXPECT_EQ(Little.EncodeToBytes(Chars({'A', 0, 'B'})), Bytes({0x41, 0, 0, 0, 0x42, 0}));

  TBytes Longer = {7, 7, 7, 7, 7, 7};
  // Character index 1 and count 2 cover the whole of "AB". Only 4 of the 6 bytes change.
  EXPECT_EQ(Big.EncodeToBytes("AB", 1, 2, Longer, 0), 4);
  EXPECT_EQ(Longer, Bytes({0, 0x41, 0, 0x42, 7, 7})) << "only the bytes written change";

  std::uint8_t Small[3] = {5, 5, 5};
  // With room for 3 or 1 bytes and 4 needed, the call returns 0 rather than writing part of the
  // text. Zero characters also return 0.
  EXPECT_EQ(Big.EncodeInto("AB", 2, Small, 3), 0);
  EXPECT_EQ(Big.EncodeInto("AB", 2, Small, 1), 0);
  EXPECT_EQ(Little.EncodeInto("AB", 0, Small, 3), 0);
}

TEST(UnicodeEncodings, DecodeBothByteOrdersWithoutTouchingTheSource) {
  const TUnicodeEncoding Little;
  const TBigEndianUnicodeEncoding Big;
  EXPECT_EQ(Little.DecodeToString(Bytes({0x41, 0, 0x42, 0}), 0, 4), "AB");
  const TBytes BigSource = Bytes({0, 0x41, 0, 0x42});
  EXPECT_EQ(Big.CharCountOf(BigSource, 0, 4), 2);
  EXPECT_EQ(Big.DecodeToString(BigSource, 0, 4), "AB");
  EXPECT_EQ(Big.DecodeToString(BigSource, 0, 4), "AB") << "a second decode of the same bytes";
  // The big-endian source is unchanged after two decodes, so it was not swapped in place.
  EXPECT_EQ(BigSource, Bytes({0, 0x41, 0, 0x42}));

  // An odd last byte belongs to no code unit.
  EXPECT_EQ(Little.DecodeToString(Bytes({0x41, 0, 0x42}), 0, 3), "A");
  const TBytes OddBig = Bytes({0, 0x41, 0x42});
  EXPECT_EQ(Big.DecodeToString(OddBig, 0, 3), "A");
  EXPECT_EQ(OddBig, Bytes({0, 0x41, 0x42}));

  char Out[2] = {7, 7};
  const std::uint8_t One[1] = {0x41};
  // A single byte makes no code unit: it counts as 0 characters and decodes to nothing.
  EXPECT_EQ(Little.CharCountFor(One, 1), 0);
  EXPECT_EQ(Little.DecodeInto(One, 1, Out, 2), 0);
  EXPECT_EQ(Little.DecodeInto(BigSource.data(), 4, Out, 0), 0);
  // A decode with room 0 returns 0 and leaves the destination as it was.
  EXPECT_EQ(Out[0], 7);
}

TEST(UnicodeEncodings, MarksAreFreshArrays) {
  const TUnicodeEncoding Little;
  TBytes Mark = Little.ByteOrderMark();
  EXPECT_EQ(Mark, Bytes({0xFF, 0xFE}));
  // Changing the returned array does not change the next call's result.
  Mark[0] = 0;
  EXPECT_EQ(Little.ByteOrderMark(), Bytes({0xFF, 0xFE}));
  EXPECT_EQ(TBigEndianUnicodeEncoding().ByteOrderMark(), Bytes({0xFE, 0xFF}));
  EXPECT_FALSE(Little.SingleByte);
  EXPECT_EQ(TBigEndianUnicodeEncoding().MaxCharBytes, 4);
}

TEST(UnicodeEncodings, CharactersTheSystemPageLacksDecodeToTheDefaultCharacter) {
  const TUnicodeEncoding Little;
  // U+0531 Armenian, on no system code page (Hangul is on 949).
  EXPECT_EQ(Little.DecodeToString(Bytes({0x31, 0x05, 0x41, 0}), 0, 4), "?A");
}

// --- Bounds of every encoding.

struct TBoundsCase {
  const char* Name;
  std::function<std::unique_ptr<TEncoding>()> Make;
  std::vector<std::pair<std::int32_t, std::int32_t>> MaxBytes, MaxChars;
};

class EncodingBounds : public ::testing::TestWithParam<TBoundsCase> {};

TEST_P(EncodingBounds, FollowTheirFormulas) {
  const auto Encoding = GetParam().Make();
  // Each pair is an input and its expected result. Streaming In names the input that failed.
  for (auto [In, Out] : GetParam().MaxBytes) EXPECT_EQ(Encoding->MaxBytesFor(In), Out) << In;
  for (auto [In, Out] : GetParam().MaxChars) EXPECT_EQ(Encoding->MaxCharsFor(In), Out) << In;
}

// The pairs fit these counts: UTF-16 bytes (n+1)*2 and characters (n+1)/2+1, so 5 gives 4. Code
// page 1252 bytes n+1 and characters n. Code page 932 bytes (n+1)*2. UTF-7 bytes 3n+2 and
// characters n. UTF-8 bytes 3(n+1) and characters n+1.
INSTANTIATE_TEST_SUITE_P(
    AllEncodings, EncodingBounds,
    ::testing::Values(
        TBoundsCase{"Unicode",
                    [] { return std::make_unique<TUnicodeEncoding>(); },
                    {{0, 2}, {10, 22}},
                    {{0, 1}, {1, 2}, {4, 3}, {5, 4}}},
        TBoundsCase{"BigEndianUnicode",
                    [] { return std::make_unique<TBigEndianUnicodeEncoding>(); },
                    {{0, 2}, {10, 22}},
                    {{0, 1}, {5, 4}}},
        TBoundsCase{
            "MBCS1252", [] { return std::make_unique<TMBCSEncoding>(1252); }, {{0, 1}, {10, 11}}, {{0, 0}, {7, 7}}},
        TBoundsCase{"MBCS932", [] { return std::make_unique<TMBCSEncoding>(932); }, {{10, 22}}, {{7, 7}}},
        TBoundsCase{"UTF7", [] { return std::make_unique<TUTF7Encoding>(); }, {{0, 2}, {10, 32}}, {{0, 0}, {9, 9}}},
        TBoundsCase{"UTF8", [] { return std::make_unique<TUTF8Encoding>(); }, {{0, 3}, {10, 33}}, {{0, 1}, {9, 10}}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// --- Code pages.

TEST(MBCSEncoding, CopiesWhateverTheCodePage) {
  // Code page 0 is included. For every page listed, the bytes pass unchanged in both directions,
  // and no mark is written.
  for (std::uint32_t CodePage : {0u, 1252u, 1251u, 932u}) {
    SCOPED_TRACE(CodePage);
    const TMBCSEncoding Encoding(CodePage);
    EXPECT_EQ(Encoding.CodePageId, CodePage);
    const std::string Text = Chars({0xE0, 0x81, 'x'});
    EXPECT_EQ(Encoding.ByteCountOf(Text), 3);
    EXPECT_EQ(Encoding.EncodeToBytes(Text), Bytes({0xE0, 0x81, 'x'}));
    EXPECT_EQ(Encoding.DecodeToString(Bytes({0xE0, 0x81, 'x'}), 0, 3), Text);
    EXPECT_TRUE(Encoding.ByteOrderMark().empty());
  }
  const TMBCSEncoding System;
  EXPECT_EQ(System.CodePageId, 0u);
  EXPECT_EQ(System.ToCharsFlags, 0u);
  // SingleByte and MaxCharBytes agree for the system page, whichever page that is.
  EXPECT_EQ(System.SingleByte, System.MaxCharBytes == 1);
  EXPECT_TRUE(TMBCSEncoding(1251).SingleByte);
  EXPECT_FALSE(TMBCSEncoding(950).SingleByte);
  EXPECT_EQ(TMBCSEncoding(950).MaxCharBytes, 2);
}

TEST(MBCSEncoding, DirectCallsStayInsideShortBuffers) {
  const TMBCSEncoding Encoding(1252);
  std::uint8_t Two[2] = {0, 0};
  // Four characters into two bytes: the call writes only the two that fit and reports 2.
  EXPECT_EQ(Encoding.EncodeInto("abcd", 4, Two, 2), 2);
  char Out[2] = {0, 0};
  EXPECT_EQ(Encoding.DecodeInto(Two, 2, Out, 2), 2);
  EXPECT_EQ(std::string(Out, 2), "ab");
}

TEST(UTF8Encoding, ConvertsThroughUtf16) {
  const TUTF8Encoding Utf8;
  EXPECT_EQ(Utf8.CodePageId, 65001u);
  EXPECT_EQ(Utf8.MaxCharBytes, 4);
  EXPECT_EQ(Utf8.ByteCountOf("AB"), 2);
  // The NUL in the middle is kept as a zero byte.
  EXPECT_EQ(Utf8.EncodeToBytes(Chars({'A', 0, 'B'})), Bytes({0x41, 0, 0x42}));
  EXPECT_EQ(Utf8.CharCountOf(Bytes({0x41, 0x42}), 0, 2), 2);
  EXPECT_EQ(Utf8.DecodeToString(Bytes({0x41, 0x42}), 0, 2), "AB");
  EXPECT_EQ(Utf8.ByteOrderMark(), Bytes({0xEF, 0xBB, 0xBF}));

  std::uint8_t Small[1];
  // Too little room gives 0, not a partial encode.
  EXPECT_EQ(Utf8.EncodeInto("AB", 2, Small, 1), 0);
  EXPECT_EQ(Utf8.EncodeInto("AB", 2, Small, 0), 0);
  char Out[4] = {'x', 'x', 'x', 'x'};
  const std::uint8_t AB[2] = {0x41, 0x42};
  EXPECT_EQ(Utf8.DecodeInto(AB, 2, Out, 0), 0);
  EXPECT_EQ(Out[0], 'x');
  // More room than the bytes give: the rest of the destination keeps its content.
  EXPECT_EQ(Utf8.DecodeInto(AB, 2, Out, 4), 2);
  EXPECT_EQ(std::string(Out, 4), "ABxx");
}

TEST(UTF7Encoding, RoundTripsAndHasNoMark) {
  const TUTF7Encoding Utf7;
  EXPECT_EQ(Utf7.CodePageId, 65000u);
  EXPECT_EQ(Utf7.MaxCharBytes, 5);
  const TBytes Encoded = Utf7.EncodeToBytes("A+B");
  // A literal '+' is written as "+-", so "A+B" takes four bytes, and it decodes back unchanged.
  EXPECT_EQ(Encoded, Bytes({'A', '+', '-', 'B'}));
  EXPECT_EQ(Utf7.DecodeToString(Encoded, 0, 4), "A+B");
  EXPECT_TRUE(Utf7.ByteOrderMark().empty());
}

TEST(SystemCodePage1251, Utf8AndUtf16OfCyrillic) {
  // This test runs only when the system code page is 1251, and is skipped otherwise.
  REQUIRE_SYSTEM_CODE_PAGE(1251);
  EXPECT_EQ(TUTF8Encoding().EncodeToBytes(Chars({0xE0})), Bytes({0xD0, 0xB0}));
  EXPECT_EQ(TUTF8Encoding().DecodeToString(Bytes({0xD0, 0xB0}), 0, 2), Chars({0xE0}));
  EXPECT_EQ(TUnicodeEncoding().EncodeToBytes(Chars({0xE0})), Bytes({0x30, 0x04}));
  EXPECT_EQ(TBigEndianUnicodeEncoding().DecodeToString(Bytes({0x04, 0x30}), 0, 2), Chars({0xE0}));
}

TEST(SystemCodePage1252, Utf8OfLatin) {
  REQUIRE_SYSTEM_CODE_PAGE(1252);
  EXPECT_EQ(TUTF8Encoding().EncodeToBytes(Chars({0xE9, 0x80})), Bytes({0xC3, 0xA9, 0xE2, 0x82, 0xAC}));
  // The code unit that the 1251 test gets from 0xE0 has no character on 1252, so it decodes to
  // '?'.
  EXPECT_EQ(TUnicodeEncoding().DecodeToString(Bytes({0x30, 0x04}), 0, 2), "?");
}

TEST(SystemCodePage932, DoubleByteTextThroughUtf16) {
  REQUIRE_SYSTEM_CODE_PAGE(932);
  const std::string Hiragana = Chars({0x82, 0xA0, 0x82, 0xA2});  // あい
  // Each two-byte character becomes one code unit: four bytes in give four bytes out.
  EXPECT_EQ(TUnicodeEncoding().EncodeToBytes(Hiragana), Bytes({0x42, 0x30, 0x44, 0x30}));
  EXPECT_EQ(TUnicodeEncoding().DecodeToString(Bytes({0x42, 0x30, 0x44, 0x30}), 0, 4), Hiragana);
  // Each of the two characters takes three bytes in UTF-8.
  EXPECT_EQ(TUTF8Encoding().EncodeToBytes(Hiragana), Bytes({0xE3, 0x81, 0x82, 0xE3, 0x81, 0x84}));
}

TEST(SystemCodePage932, Utf8CountsTheCharactersTheDecodeWrites) {
  REQUIRE_SYSTEM_CODE_PAGE(932);
  const TUTF8Encoding Utf8;
  // Two code units give four characters: the count is of characters, so the whole text
  // is decoded.
  const TBytes Bytes = testsupport::Bytes({0xE3, 0x81, 0x82, 0xE3, 0x81, 0x84});
  EXPECT_EQ(Utf8.CharCountOf(Bytes, 0, 6), 4);
  EXPECT_EQ(Utf8.DecodeToString(Bytes, 0, 6), Chars({0x82, 0xA0, 0x82, 0xA2}));
  // A smaller destination, given directly, takes the whole characters that fit, never
  // half of one; the result is still the code units decoded.
  char Room[3] = {'x', 'x', 'x'};
  // Three characters of room hold only one two-byte character, so 2 is returned and the third 'x'
  // stays.
  EXPECT_EQ(Utf8.DecodeInto(Bytes.data(), 6, Room, 3), 2);
  EXPECT_EQ(std::string(Room, 3), Chars({0x82, 0xA0, 'x'}));
  // Mixed single- and double-byte characters.
  const TBytes Mixed = testsupport::Bytes({'a', 0xE3, 0x81, 0x82, 'b'});
  // The single-byte 'a' and 'b' keep one byte each around the two-byte character.
  EXPECT_EQ(Utf8.DecodeToString(Mixed, 0, 5), Chars({'a', 0x82, 0xA0, 'b'}));
}

}  // namespace
