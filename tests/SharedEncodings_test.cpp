// Shared instances, their publication across threads, and byte-order-mark detection.
#include <atomic>
#include <latch>
#include <thread>

#include "TestSupport.h"
#include "encodings/SharedSlot_p.h"
#include "encodings/TestEncoding1.h"

namespace {

using namespace TestEncoding1;
using testsupport::Bytes;

// The shared accessors hand out one pointer per kind and each has the expected dynamic type; the
// code page fields are checked as 0 for the ANSI instance and 65001 for UTF-8.
TEST(SharedEncodings, AreMadeOnceAndOfTheirClass) {
  EXPECT_EQ(TEncoding::SharedAnsi(), TEncoding::SharedAnsi());
  const auto* Ansi = dynamic_cast<const TMBCSEncoding*>(TEncoding::SharedAnsi());
  ASSERT_NE(Ansi, nullptr);
  EXPECT_EQ(Ansi->CodePageId, 0u);
  const TEncoding& Unicode = *TEncoding::SharedUnicode();
  const TEncoding& BigEndian = *TEncoding::SharedBigEndianUnicode();
  const TEncoding& Utf8 = *TEncoding::SharedUTF8();
  EXPECT_EQ(typeid(Unicode), typeid(TUnicodeEncoding));
  EXPECT_EQ(typeid(BigEndian), typeid(TBigEndianUnicodeEncoding));
  EXPECT_EQ(typeid(Utf8), typeid(TUTF8Encoding));
  EXPECT_EQ(dynamic_cast<const TUTF8Encoding*>(TEncoding::SharedUTF8())->CodePageId, 65001u);
}

// A second release must tolerate already emptied slots, and the next accessor call must build a
// new working instance, recognised here by its three-byte mark; Before is not compared, since a
// new allocation may reuse the freed address.
TEST(SharedEncodings, ReleaseEmptiesTheSlotsAndTheyFillAgain) {
  const TEncoding* Before = TEncoding::SharedUTF8();
  TEncoding::ReleaseShared();
  TEncoding::ReleaseShared();  // a second release finds nothing to free
  const TEncoding* After = TEncoding::SharedUTF8();
  ASSERT_NE(After, nullptr);
  EXPECT_EQ(After->ByteOrderMark(), Bytes({0xEF, 0xBB, 0xBF}));
  (void)Before;
}

// An encoding that counts how many of its kind were made and destroyed.
std::atomic<int> Made{0}, Destroyed{0};
// Builds on the multi-byte encoding for page 1252, and the atomic counters let the race test count
// exactly how many instances each thread built and destroyed.
class TCountedEncoding : public TMBCSEncoding {
 public:
  TCountedEncoding() : TMBCSEncoding(1252) { ++Made; }
  ~TCountedEncoding() override { ++Destroyed; }
};

// With a local slot, all 16 factories have built their own candidate before any can publish;
// exactly one candidate may win and the other 15 must be destroyed by the threads that lost.
TEST(SharedEncodings, RacingThreadsAllReceiveTheOneInstancePublished) {
  constexpr int Threads = 16;
  detail::TSharedSlot Slot{nullptr};
  Made = 0;
  Destroyed = 0;
  std::latch AllMade(Threads);  // every thread makes its own before any publishes
  std::vector<const TEncoding*> Received(Threads);
  std::vector<std::thread> Pool;
  for (int T = 0; T < Threads; ++T)
    Pool.emplace_back([&, T] {
      // ObtainShared runs the factory and publishes into Slot; every thread, winner or loser, must
      // get back the single published pointer.
      Received[static_cast<std::size_t>(T)] = detail::ObtainShared(Slot, [&] {
        auto* Encoding = new TCountedEncoding();
        AllMade.arrive_and_wait();
        return Encoding;
      });
    });
  for (auto& Thread : Pool) Thread.join();

  for (const TEncoding* Encoding : Received) EXPECT_EQ(Encoding, Slot.load());
  EXPECT_EQ(Made, Threads);
  EXPECT_EQ(Destroyed, Threads - 1) << "each losing thread destroyed its own";
  // Slot is local, so the test frees the published instance itself.
  delete Slot.load();
}

TEST(SharedEncodings, RealAccessorsAgreeAcrossThreads) {
  // Emptying every slot first makes the eight threads race on first creation of all four
  // instances.
  TEncoding::ReleaseShared();
  constexpr int Threads = 8;
  std::latch Start(Threads);
  std::vector<const TEncoding*> Received(Threads * 4);
  std::vector<std::thread> Pool;
  for (int T = 0; T < Threads; ++T)
    Pool.emplace_back([&, T] {
      Start.arrive_and_wait();
      // Each thread owns four consecutive entries, so no two threads write the same element.
      const auto I = static_cast<std::size_t>(T) * 4;
      Received[I] = TEncoding::SharedAnsi();
      Received[I + 1] = TEncoding::SharedUnicode();
      Received[I + 2] = TEncoding::SharedBigEndianUnicode();
      Received[I + 3] = TEncoding::SharedUTF8();
    });
  for (auto& Thread : Pool) Thread.join();
  // I % 4 maps each entry to thread 0's result from the same accessor, e.g. entry 13 maps to entry
  // 1, SharedUnicode.
  for (std::size_t I = 0; I < Received.size(); ++I) EXPECT_EQ(Received[I], Received[I % 4]) << I;
}

// Four threads each run 2000 round trips through the same two instances, so any shared mutable
// state in conversion would show up as failures.
TEST(SharedEncodings, OneEncodingConvertsOnManyThreadsAtOnce) {
  const TEncoding* Utf8 = TEncoding::SharedUTF8();
  const TEncoding* Big = TEncoding::SharedBigEndianUnicode();
  std::atomic<int> Failures{0};
  std::vector<std::thread> Pool;
  for (int T = 0; T < 4; ++T)
    Pool.emplace_back([&] {
      for (int I = 0; I < 2000; ++I) {
        const std::string Text = "line " + std::to_string(I);
        if (Utf8->DecodeToString(Utf8->EncodeToBytes(Text), 0, static_cast<std::int32_t>(Text.size())) != Text)
          ++Failures;
        const TBytes Bytes = Big->EncodeToBytes(Text);
        if (Big->DecodeToString(Bytes, 0, static_cast<std::int32_t>(Bytes.size())) != Text) ++Failures;
      }
    });
  for (auto& Thread : Pool) Thread.join();
  EXPECT_EQ(Failures, 0);
}

TEST(SharedEncodings, CodePagesFirstUsedOnManyThreadsAtOnce) {
  // Each thread converts through every page, so their first uses race.
  const std::uint32_t Pages[] = {874, 1250, 1253, 1255, 932, 936, 949, 950, 65000, 65001};
  std::latch Start(4);
  std::atomic<int> Failures{0};
  std::vector<std::thread> Pool;
  for (int T = 0; T < 4; ++T)
    Pool.emplace_back([&] {
      Start.arrive_and_wait();
      for (std::uint32_t Page : Pages) {
        std::uint8_t Units[8];
        // The call returns the number of UTF-16 units written, 2 for "AB", stored low byte first,
        // so Units[0] must hold 'A'.
        if (platform::CodePageToUtf16(Page, 0, "AB", 2, Units, 4) != 2 || Units[0] != 'A') ++Failures;
      }
    });
  for (auto& Thread : Pool) Thread.join();
  EXPECT_EQ(Failures, 0);
}

// --- Detection.

struct TDetectCase {
  const char* Name;
  TBytes Buffer;
  // A function rather than a pointer, so the shared instance is fetched when the test runs, after
  // any release, not when the cases are built.
  const TEncoding* (*Expected)();
  // The expected return value, the mark's length in bytes, or 0 when none is found.
  std::int32_t Length;
};

class DetectByteOrderMark : public ::testing::TestWithParam<TDetectCase> {};

TEST_P(DetectByteOrderMark, PicksTheEncodingAndTheMarkLength) {
  const TEncoding* Encoding = nullptr;
  // Starting from null lets detection try every mark; when none matches it hands back the ANSI
  // instance and 0.
  EXPECT_EQ(TEncoding::DetectByteOrderMark(GetParam().Buffer, Encoding), GetParam().Length);
  EXPECT_EQ(Encoding, GetParam().Expected());
}

// The cases show FF FE 00 00 taken as the two-byte UTF-16 mark, while partial marks, single bytes
// and empty buffers fall back to ANSI; Name becomes each case's test name.
INSTANTIATE_TEST_SUITE_P(
    Marks, DetectByteOrderMark,
    ::testing::Values(
        TDetectCase{"Utf16LittleEndian", Bytes({0xFF, 0xFE, 0x41, 0}), &TEncoding::SharedUnicode, 2},
        TDetectCase{"Utf32LittleEndianLooksLikeUtf16", Bytes({0xFF, 0xFE, 0, 0}), &TEncoding::SharedUnicode, 2},
        TDetectCase{"Utf16BigEndian", Bytes({0xFE, 0xFF, 0, 0x41}), &TEncoding::SharedBigEndianUnicode, 2},
        TDetectCase{"Utf8", Bytes({0xEF, 0xBB, 0xBF, 0x41}), &TEncoding::SharedUTF8, 3},
        TDetectCase{"ExactlyAMark", Bytes({0xEF, 0xBB, 0xBF}), &TEncoding::SharedUTF8, 3},
        TDetectCase{"HalfAUtf8Mark", Bytes({0xEF, 0xBB}), &TEncoding::SharedAnsi, 0},
        TDetectCase{"OneByte", Bytes({0xFF}), &TEncoding::SharedAnsi, 0},
        TDetectCase{"NoMark", Bytes({0x41, 0x42}), &TEncoding::SharedAnsi, 0},
        TDetectCase{"Empty", TBytes{}, &TEncoding::SharedAnsi, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// With a non-null encoding only that encoding's mark is tried and the pointer stays as given, so a
// UTF-8 mark against Unicode yields 0.
TEST(DetectByteOrderMarkWithAnEncoding, ChecksOnlyThatEncodingsMark) {
  const TEncoding* Encoding = TEncoding::SharedUnicode();
  EXPECT_EQ(TEncoding::DetectByteOrderMark(Bytes({0xEF, 0xBB, 0xBF, 0x41}), Encoding), 0);
  EXPECT_EQ(Encoding, TEncoding::SharedUnicode());
  EXPECT_EQ(TEncoding::DetectByteOrderMark(Bytes({0xFF, 0xFE}), Encoding), 2);

  const TUTF7Encoding Utf7;
  // ANSI and UTF-7 have no mark, so every buffer, including FF FE and an empty one, yields 0.
  for (const TEncoding* Markless : {TEncoding::SharedAnsi(), static_cast<const TEncoding*>(&Utf7)}) {
    const TEncoding* Given = Markless;
    EXPECT_EQ(TEncoding::DetectByteOrderMark(Bytes({0xFF, 0xFE}), Given), 0);
    EXPECT_EQ(TEncoding::DetectByteOrderMark(TBytes{}, Given), 0);
    EXPECT_EQ(Given, Markless);
  }
}

// An empty mark is a prefix of any buffer, and a mark longer than the buffer never matches.
TEST(StartsWithMark, ComparesThePrefixOnly) {
  EXPECT_TRUE(StartsWithMark(TBytes{}, TBytes{}));
  EXPECT_TRUE(StartsWithMark(Bytes({1}), TBytes{}));
  EXPECT_FALSE(StartsWithMark(Bytes({1}), Bytes({1, 2})));
  EXPECT_TRUE(StartsWithMark(Bytes({1, 2, 3}), Bytes({1, 2})));
  EXPECT_FALSE(StartsWithMark(Bytes({1, 3, 3}), Bytes({1, 2})));
}

}  // namespace
