// Every conversion at the largest count a 32-bit argument names, 2^31 - 1, with its
// source and its result each ending where an unreadable page begins: a bound computed
// in 32 bits overflows there and reads or writes past the buffer.
//
// The body of the text is ASCII (NUL, the zeros of fresh memory, then other characters);
// its last characters, where the bounds matter, are text of every kind. ASCII is itself in every page here, one element
// for one, so the whole result is known from the last characters' own conversion through the ICU path.
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <random>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

#include "TestSupport.h"
#include "encodings/TestEncoding1.h"
#include "platform/CodePages.h"
#include "platform/codepages/CodePageTables_p.h"
#include "platform/codepages/Kernels_p.h"
#include "platform/codepages/MultiByte_p.h"

namespace {

using platform::TByteOrder;
using platform::detail::TCodePage;
using platform::detail::TImplementation;
using TBytes = std::vector<std::uint8_t>;

constexpr std::int64_t Largest = INT32_MAX;
constexpr std::int64_t TailElements = 1 << 16;
constexpr int Period = 64;                   // of the ASCII the body ends with
constexpr std::int64_t Patterned = 1 << 16;  // elements of that ASCII

// Room for `Capacity` bytes that ends where a page that can be neither read nor written
// begins; a buffer of any size up to it is placed at its end. Pages never written read
// as zeros without taking memory where the room is `Huge`.
class TGuardedRoom {
 public:
  TGuardedRoom(std::int64_t Capacity, bool Huge) {
    const auto Page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    FMapped = (static_cast<std::size_t>(Capacity) + Page - 1) / Page * Page;
    void* Reserved =
        mmap(nullptr, FMapped + Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (Reserved == MAP_FAILED) return;
    FBase = static_cast<std::uint8_t*>(Reserved);
    // Hints: huge pages of zeros to read from, or all of the room made at once rather
    // than a fault at each page written.
    madvise(FBase, FMapped, Huge ? MADV_HUGEPAGE : MADV_POPULATE_WRITE);
    if (mprotect(FBase + FMapped, Page, PROT_NONE) != 0) FMapped = 0;
  }
  ~TGuardedRoom() {
    if (FBase != nullptr) munmap(FBase, FMapped + static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
  }
  TGuardedRoom(const TGuardedRoom&) = delete;
  TGuardedRoom& operator=(const TGuardedRoom&) = delete;

  bool Ok() const { return FBase != nullptr && FMapped > 0; }
  // Where a buffer of `Size` bytes starts.
  std::uint8_t* Place(std::int64_t Size) const { return FBase + FMapped - static_cast<std::size_t>(Size); }
  // The bytes from `From` to `To` read as zeros again.
  void Clear(std::uint8_t* From, std::uint8_t* To) const {
    const auto Page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto First = reinterpret_cast<std::uintptr_t>(From) / Page * Page;
    const auto Last = (reinterpret_cast<std::uintptr_t>(To) + Page - 1) / Page * Page;
    madvise(reinterpret_cast<void*>(First), Last - First, MADV_DONTNEED);
  }

 private:
  std::uint8_t* FBase = nullptr;
  std::size_t FMapped = 0;
};

// The source and result rooms of one process's conversions: the largest of each, 2^31
// code units.
const TGuardedRoom& SourceRoom() {
  static const TGuardedRoom Room(2 * Largest, true);
  return Room;
}
const TGuardedRoom& ResultRoom() {
  static const TGuardedRoom Room(2 * Largest, false);
  return Room;
}

// The body's element K: ASCII, in the byte order where it is a code unit.
void PutAscii(std::int64_t K, int Width, TByteOrder Order, std::uint8_t* At) {
  const auto Char = static_cast<std::uint8_t>(0x20 + K % Period);
  if (Width == 1) {
    At[0] = Char;
  } else {
    At[0] = Order == TByteOrder::LittleEndian ? Char : 0;
    At[1] = Order == TByteOrder::LittleEndian ? 0 : Char;
  }
}

// --- Text of every kind for the last characters.

std::mt19937& Random() {
  static std::mt19937 Generator(2031);
  return Generator;
}

TBytes AnyBytes(std::int64_t Count) {
  TBytes Text(static_cast<std::size_t>(Count));
  for (auto& Byte : Text) Byte = static_cast<std::uint8_t>(Random()() % 4 == 0 ? Random()() : 0x20 + Random()() % 90);
  return Text;
}

// Code units in the order: ASCII, Cyrillic, CJK, pairs and lone surrogates.
TBytes AnyUnits(std::int64_t Count, TByteOrder Order) {
  TBytes Text(2 * static_cast<std::size_t>(Count));
  for (std::size_t K = 0; K < Text.size(); K += 2) {
    char16_t Unit;
    switch (Random()() % 6) {
      case 0:
      case 1:
        Unit = static_cast<char16_t>(0x20 + Random()() % 90);
        break;
      case 2:
        Unit = static_cast<char16_t>(0x410 + Random()() % 64);
        break;
      case 3:
        Unit = static_cast<char16_t>(0x4E00 + Random()() % 0x5000);
        break;
      case 4:
        Unit = static_cast<char16_t>(0xFF61 + Random()() % 63);
        break;
      default:
        Unit = static_cast<char16_t>(0xD800 + Random()() % 0x800);
    }
    platform::detail::StoreUnit(&Text[K], Unit, Order);
  }
  return Text;
}

// UTF-8 of the units above, a few bytes of it broken.
TBytes AnyUtf8(std::int64_t Count) {
  const TBytes Units = AnyUnits(Count / 2, TByteOrder::LittleEndian);
  std::string Text(static_cast<std::size_t>(4 * Count), '\0');
  Text.resize(static_cast<std::size_t>(
      TCodePage::Find(65001)->IcuFromUtf16(Units.data(), static_cast<std::int32_t>(Count / 2), TByteOrder::LittleEndian,
                                           Text.data(), static_cast<std::int32_t>(Text.size()))));
  for (int K = 0; K < 64; ++K) Text[Random()() % Text.size()] = static_cast<char>(0x80 + Random()() % 0x80);
  Text.resize(static_cast<std::size_t>(Count), 'z');
  return TBytes(Text.begin(), Text.end());
}

// --- The ICU path, the reference.

TBytes IcuToUtf16(std::uint32_t CodePage, const TBytes& Text, TByteOrder Order) {
  const auto Count = static_cast<std::int32_t>(Text.size());
  const auto* Src = reinterpret_cast<const char*>(Text.data());
  TBytes Units(2 * Text.size());
  Units.resize(2 *
               static_cast<std::size_t>(TCodePage::Find(CodePage)->IcuToUtf16(Src, Count, Units.data(), Count, Order)));
  return Units;
}

TBytes IcuFromUtf16(std::uint32_t CodePage, const TBytes& Units, TByteOrder Order) {
  const auto Count = static_cast<std::int32_t>(Units.size() / 2);
  TBytes Text(4 * static_cast<std::size_t>(Count));
  Text.resize(static_cast<std::size_t>(TCodePage::Find(CodePage)->IcuFromUtf16(
      Units.data(), Count, Order, reinterpret_cast<char*>(Text.data()), static_cast<std::int32_t>(Text.size()))));
  return Text;
}

// --- The conversions.

// Runs a conversion of `Count` elements at `Src` into `Dst`, `Capacity` elements of
// room; with `Dst` null, counts. Returns its result.
using TRun = std::function<std::int64_t(const TImplementation& With, const std::uint8_t* Src, std::int64_t Count,
                                        std::uint8_t* Dst, std::int64_t Capacity)>;

struct TConversion {
  const char* Name;
  int InWidth, OutWidth;
  TByteOrder InOrder, OutOrder;
  bool Results32;  // a result beyond 32 bits is 0, "does not fit"
  std::function<TBytes()> Tail;
  std::function<TBytes(const TBytes&)> Reference;
  TRun Run;
};

const platform::detail::TSingleByteTables& Cyrillic() { return *TCodePage::Find(1251)->Tables(); }
const platform::detail::TMultiByteTables& Japanese() { return *TCodePage::Find(932)->MultiByteTables(); }

constexpr auto Little = TByteOrder::LittleEndian;
constexpr auto Big = TByteOrder::BigEndian;

std::vector<TConversion> Conversions() {
  namespace d = platform::detail;
  const auto Chars = [](const std::uint8_t* P) { return reinterpret_cast<const char*>(P); };
  const auto Out = [](std::uint8_t* P) { return reinterpret_cast<char*>(P); };
  const auto Narrow = [](std::int64_t N) { return static_cast<std::int32_t>(N); };
  return {
      {"SingleByteToUtf16", 1, 2, Little, Big, false, [] { return AnyBytes(TailElements); },
       [](const TBytes& T) { return IcuToUtf16(1251, T, Big); },
       [=](const TImplementation& With, const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst, std::int64_t) {
         if (Dst != nullptr) With.SingleByte.ToUtf16(Cyrillic(), Chars(Src), Count, Dst, Big);
         return Count;
       }},
      {"Utf16ToSingleByte", 2, 1, Little, Little, false, [] { return AnyUnits(TailElements, Little); },
       [](const TBytes& T) { return IcuFromUtf16(1251, T, Little); },
       [=](const TImplementation& With, const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst, std::int64_t) {
         if (Dst != nullptr) With.SingleByte.FromUtf16(Cyrillic(), Src, Count, Little, Out(Dst));
         return Count;
       }},
      {"Utf8ToSingleByte", 1, 1, Little, Little, true, [] { return AnyUtf8(TailElements); },
       [](const TBytes& T) { return IcuFromUtf16(1251, IcuToUtf16(65001, T, Little), Little); },
       [=](const TImplementation& With, const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst,
           std::int64_t Capacity) {
         return d::Utf8ToSingleByte(Cyrillic(), Chars(Src), Narrow(Count), Out(Dst), Narrow(Capacity), With);
       }},
      {"SingleByteToUtf8", 1, 1, Little, Little, true, [] { return AnyBytes(TailElements); },
       [](const TBytes& T) { return IcuFromUtf16(65001, IcuToUtf16(1251, T, Little), Little); },
       [=](const TImplementation& With, const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst,
           std::int64_t Capacity) {
         return d::SingleByteToUtf8(Cyrillic(), Chars(Src), Narrow(Count), Out(Dst), Narrow(Capacity), With);
       }},
      {"DoubleByteToUtf16", 1, 2, Little, Little, false, [] { return AnyBytes(TailElements); },
       [](const TBytes& T) { return IcuToUtf16(932, T, Little); },
       [](const TImplementation& With, const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst,
          std::int64_t Capacity) { return d::MultiByteToUtf16(Japanese(), Src, Count, Dst, Capacity, Little, With); }},
      {"Utf16ToDoubleByte", 2, 1, Big, Little, false, [] { return AnyUnits(TailElements, Big); },
       [](const TBytes& T) { return IcuFromUtf16(932, T, Big); },
       [](const TImplementation& With, const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst,
          std::int64_t Capacity) { return d::Utf16ToMultiByte(Japanese(), Src, Count, Big, Dst, Capacity, With); }},
      {"DoubleByteToUtf8", 1, 1, Little, Little, false, [] { return AnyBytes(TailElements); },
       [](const TBytes& T) { return IcuFromUtf16(65001, IcuToUtf16(932, T, Little), Little); },
       [](const TImplementation& With, const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst,
          std::int64_t Capacity) { return d::MultiByteToUtf8(Japanese(), Src, Count, Dst, Capacity, With); }},
      {"Utf8ToDoubleByte", 1, 1, Little, Little, false, [] { return AnyUtf8(TailElements); },
       [](const TBytes& T) { return IcuFromUtf16(932, IcuToUtf16(65001, T, Little), Little); },
       [](const TImplementation& With, const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst,
          std::int64_t Capacity) -> std::int64_t {
         const d::TUtf8Decoded Done = d::Utf8ToMultiByte(Japanese(), Src, Count, Dst, Capacity, With);
         return Done.Whole ? Done.Chars : -1;
       }},
  };
}

// Converts 2^31 - 1 elements, the body ASCII and the tail `Conversion.Tail()`, and
// checks the count, the result's end and what the body gave just before it.
void ExpectWholeConversion(const TConversion& Conversion, const TImplementation& With) {
  const TBytes Tail = Conversion.Tail();
  const TBytes Expected = Conversion.Reference(Tail);
  const std::int64_t Body = Largest - TailElements;
  const auto TailOut = static_cast<std::int64_t>(Expected.size()) / Conversion.OutWidth;
  const std::int64_t Total = Body + TailOut;
  const bool Fits = !Conversion.Results32 || Total <= Largest;

  const TGuardedRoom& Sources = SourceRoom();
  const TGuardedRoom& Results = ResultRoom();
  ASSERT_TRUE(Sources.Ok() && Results.Ok());
  // The body is zeros, NUL characters, but for the ASCII of its last part.
  std::uint8_t* const In = Sources.Place(Largest * Conversion.InWidth);
  std::uint8_t* const TailIn = In + Body * Conversion.InWidth;
  for (std::int64_t K = Body - Patterned; K < Body; ++K)
    PutAscii(K, Conversion.InWidth, Conversion.InOrder, In + K * Conversion.InWidth);
  std::memcpy(TailIn, Tail.data(), Tail.size());
  EXPECT_EQ(Conversion.Run(With, In, Largest, nullptr, 0), Fits ? Total : 0) << "the count";

  // Where the result does not fit, the room is the most a result can have, filled.
  const std::int64_t Room = Fits ? Total : Largest;
  std::uint8_t* const Out = Results.Place(Room * Conversion.OutWidth);
  std::uint8_t* const Checked = Out + (Body - Patterned) * Conversion.OutWidth;
  std::memset(Checked, 0xAA, static_cast<std::size_t>(Out + Room * Conversion.OutWidth - Checked));
  EXPECT_EQ(Conversion.Run(With, In, Largest, Out, Room), Fits ? Total : 0);
  Sources.Clear(In + (Body - Patterned) * Conversion.InWidth, TailIn + Tail.size());
  if (!Fits) return;
  const std::uint8_t* End = Out + Total * Conversion.OutWidth;
  EXPECT_TRUE(std::equal(Expected.begin(), Expected.end(), End - Expected.size())) << "the tail's result";
  std::uint8_t Ascii[2];
  for (std::int64_t K = Body - Patterned; K < Body; ++K) {
    PutAscii(K, Conversion.OutWidth, Conversion.OutOrder, Ascii);
    const std::uint8_t* At = Out + K * Conversion.OutWidth;
    ASSERT_TRUE(std::equal(Ascii, Ascii + Conversion.OutWidth, At)) << "the body's result at " << K;
  }
}

// One process for each implementation: the rooms are made once.
class LongCounts : public ::testing::TestWithParam<const TImplementation*> {};

TEST_P(LongCounts, EveryConversionStaysWithinItsBuffers) {
  for (const TConversion& Conversion : Conversions()) {
    SCOPED_TRACE(Conversion.Name);
    ExpectWholeConversion(Conversion, *GetParam());
  }
}

INSTANTIATE_TEST_SUITE_P(EveryImplementation, LongCounts, ::testing::ValuesIn(platform::detail::AllImplementations()),
                         [](const ::testing::TestParamInfo<const TImplementation*>& Info) {
                           return std::string(Info.param->Name);
                         });

// The public calls, through the implementation this processor runs.
std::vector<TConversion> PublicConversions() {
  const auto Chars = [](const std::uint8_t* P) { return reinterpret_cast<const char*>(P); };
  const auto Out = [](std::uint8_t* P) { return reinterpret_cast<char*>(P); };
  const auto Narrow = [](std::int64_t N) { return static_cast<std::int32_t>(N); };
  return {
      {"Utf16ToCodePage", 2, 1, Little, Little, true, [] { return AnyUnits(TailElements, Little); },
       [](const TBytes& T) { return IcuFromUtf16(1251, T, Little); },
       [=](const TImplementation&, const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst,
           std::int64_t Capacity) {
         return platform::Utf16ToCodePage(1251, 0, Src, Narrow(Count), Little, Out(Dst), Narrow(Capacity));
       }},
      {"Utf8ToUtf16", 1, 2, Little, Little, true, [] { return AnyUtf8(TailElements); },
       [](const TBytes& T) { return IcuToUtf16(65001, T, Little); },
       [=](const TImplementation&, const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst,
           std::int64_t Capacity) {
         return platform::CodePageToUtf16(65001, 0, Chars(Src), Narrow(Count), Dst, Narrow(Capacity), Little);
       }},
      {"Utf16ToUtf8", 2, 1, Little, Little, true, [] { return AnyUnits(TailElements, Little); },
       [](const TBytes& T) { return IcuFromUtf16(65001, T, Little); },
       [=](const TImplementation&, const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst,
           std::int64_t Capacity) {
         return platform::Utf16ToCodePage(65001, 0, Src, Narrow(Count), Little, Out(Dst), Narrow(Capacity));
       }},
      // UTF-8 to the system code page, whichever it is, as a file of UTF-8 is read.
      {"SharedUtf8DecodeInto", 1, 1, Little, Little, true, [] { return AnyUtf8(TailElements); },
       [](const TBytes& T) {
         TBytes Decoded(T.size());
         Decoded.resize(static_cast<std::size_t>(TestEncoding1::TEncoding::SharedUTF8()->DecodeInto(
             T.data(), static_cast<std::int32_t>(T.size()), reinterpret_cast<char*>(Decoded.data()),
             static_cast<std::int32_t>(Decoded.size()))));
         return Decoded;
       },
       [=](const TImplementation&, const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst,
           std::int64_t Capacity) -> std::int64_t {
         const TestEncoding1::TEncoding* Utf8 = TestEncoding1::TEncoding::SharedUTF8();
         if (Dst == nullptr) return Utf8->CharCountFor(Src, Narrow(Count));
         return Utf8->DecodeInto(Src, Narrow(Count), Out(Dst), Narrow(Capacity));
       }},
  };
}

TEST(LongCountsOfThePublicCalls, StayWithinTheirBuffers) {
  for (const TConversion& Conversion : PublicConversions()) {
    SCOPED_TRACE(Conversion.Name);
    ExpectWholeConversion(Conversion, platform::detail::BestImplementation());
  }
}

}  // namespace
