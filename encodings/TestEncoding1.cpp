#include "encodings/TestEncoding1.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "encodings/Kind_p.h"
#include "encodings/SharedSlot_p.h"
#include "encodings/Utf7_p.h"
#include "platform/CodePages.h"

namespace TestEncoding1 {

using platform::TByteOrder;

namespace {

[[noreturn]] void Fail(const char* Message) { throw EEncodingError(Message); }
[[noreturn]] void Fail(const char* Format, std::int32_t Value) {
  std::string Message(Format);
  Message.replace(Message.find("%d"), 2, std::to_string(Value));
  throw EEncodingError(Message);
}

// A size computed in 64 bits that must fit the 32-bit counts: beyond them the call
// cannot be served, and says so rather than hand on a wrapped or negative count.
std::int32_t Fit(std::int64_t Value) {
  if (Value > INT32_MAX || Value < INT32_MIN) throw platform::ERangeError();
  return static_cast<std::int32_t>(Value);
}

const char* CharAt(const std::string& S, std::int32_t CharIndex) {
  return S.empty() ? nullptr : S.data() + (CharIndex - 1);
}

void CheckCharRange(const std::string& S, std::int32_t CharIndex, std::int32_t CharCount) {
  if (CharIndex < 1) Fail("Character index out of bounds (%d)", CharIndex);
  if (CharCount < 0) Fail("Invalid count (%d)", CharCount);
  if (static_cast<std::int64_t>(CharCount) > static_cast<std::int64_t>(S.size()) - CharIndex + 1)
    Fail("Invalid count (%d)", CharCount);
}

void CheckByteRange(const TBytes& Bytes, std::int32_t ByteIndex, std::int32_t ByteCount) {
  if (Bytes.empty() && ByteCount != 0) Fail("Invalid source array");
  if (ByteIndex < 0) Fail("Start index out of bounds (%d)", ByteIndex);
  if (ByteCount < 0) Fail("Invalid count (%d)", ByteCount);
  if (static_cast<std::int64_t>(ByteCount) > static_cast<std::int64_t>(Bytes.size()) - ByteIndex)
    Fail("Invalid count (%d)", ByteCount);
}

// How a public call makes its new result.
//   Counted: counts, then converts into a zeroed result of that size, as the
//     operations' contract describes: for encodings of other modules, UTF-7, and
//     system code pages without tables that say where their characters end.
//   Copy: the code-page encoding copies, so the result is made from the source.
//   Utf16, Utf16BigEndian, Utf8: the conversion runs once, into room for its largest
//     result, with no count before it (a string is not zeroed either; an array is
//     zeroed once, or a block at a time, see ConvertByBlocks). On a single-byte
//     system code page every code unit is one character; on a double-byte one a code
//     unit may take two, and blocks of the page's text end where its characters do.
enum class TForm { Counted, Copy, Utf16, Utf16BigEndian, Utf8 };

struct TWay {
  TForm Form;
  std::int32_t PageChar = 1;  // the most bytes a character of the system code page takes
};

TWay WayOf(const TEncoding& Encoding) {
  using TType = detail::TEncodingKind::TType;
  const detail::TEncodingKind Kind = detail::KindOf(Encoding);
  if (Kind.Type == TType::Copy) return {TForm::Copy};
  // The system code page's blocks can be cut (always so on a single-byte page).
  const platform::TAnsiAbilities Ansi = platform::AnsiAbilities();
  if (!Ansi.Cuts) return {TForm::Counted};
  const std::int32_t PageChar = platform::CodePageMaxCharSize(0).value_or(1);
  if (Kind.Type == TType::Utf16) return {TForm::Utf16, PageChar};
  if (Kind.Type == TType::Utf16BigEndian) return {TForm::Utf16BigEndian, PageChar};
  // UTF-8 through its direct step, which never allocates (so never throws).
  if (Kind.Type == TType::Page && Kind.Page == 65001 && Kind.Flags == 0 && Ansi.DirectUtf8)
    return {TForm::Utf8, PageChar};
  return {TForm::Counted};
}

// The most characters `N` bytes decode to, and the most bytes `N` characters encode to
// (a character of the page is at most one code unit, at most three bytes of UTF-8).
std::int64_t DecodedRoom(TWay Way, std::int64_t N) { return Way.PageChar * (Way.Form == TForm::Utf8 ? N : N / 2); }
std::int64_t EncodedRoom(TWay Way, std::int64_t N) { return Way.Form == TForm::Utf8 ? 3 * N : 2 * N; }

// Where a block of the bytes at `Src` that would end at `At` may end: never inside a
// character, so that each block decodes to what it gives inside the whole. UTF-8: before
// a byte that continues no sequence (an ill-formed subsequence cut at the end of a
// block is the same one U+FFFD), or past three continuation bytes, which no sequence
// before them can claim all of. UTF-16: never between a high and a low surrogate.
std::int32_t DecodeCut(TForm Form, const std::uint8_t* Src, std::int32_t At) {
  const auto Continues = [&](std::int32_t I) { return (Src[I] & 0xC0) == 0x80; };
  if (Form == TForm::Utf8) {
    std::int32_t Cut = At;
    for (int K = 0; K < 3 && Continues(Cut); ++K) --Cut;
    return Continues(Cut) ? At : Cut;
  }
  At &= ~1;
  const std::uint8_t High = Src[At - (Form == TForm::Utf16BigEndian ? 2 : 1)];
  return High >= 0xD8 && High < 0xDC ? At - 2 : At;
}

// Source elements a block takes where a result's size is not known ahead: its result,
// zeroed where std::vector must, is written while it is still in the first-level cache.
constexpr std::int32_t BlockSize = 8192;

// Converts the `Count` source elements into the empty `Result`. `Size`: the result's
// size, or a bound on it, where that costs less than a pass of the conversion (-1
// where it does not); `Bound`: the most elements the whole gives; `Room(N)`: the most
// a block of N gives; `Cut(From, At)`: where a block from `From` that would end at `At`
// ends; `Convert(From, N, Out, Room)`: the elements written.
//
// A std::vector cannot grow without zeroing what it adds. With its size known, it is
// zeroed once and the conversion runs once, straight into it: one pass of stores more
// than into a buffer, and no call or cut per block (blocks cost more, see the notes on
// performance). Otherwise the zeroing runs a block ahead of the writing, each element
// once, and in the cache, the reservation's unused pages never touched.
template <class TResult, class TRoom, class TCut, class TConvert>
void ConvertByBlocks(TResult& Result, std::int64_t Size, std::int64_t Bound, std::int32_t Count, TRoom&& Room,
                     TCut&& Cut, TConvert&& Convert) {
  if (Size >= 0) {
    Result.resize(static_cast<std::size_t>(Size));
    const std::int32_t Written = Convert(0, Count, Result.data(), static_cast<std::int32_t>(Size));
    if (Written > 0 || Count == 0) {
      Result.resize(static_cast<std::size_t>(Written));
      return;
    }
    Result.clear();  // nothing written (a lone byte of UTF-16): the blocks below tell
  }
  Result.reserve(static_cast<std::size_t>(Bound));
  std::size_t Used = 0;
  for (std::int32_t From = 0; From < Count;) {
    const std::int32_t To = Count - From <= BlockSize ? Count : Cut(From, From + BlockSize);
    const auto Most = static_cast<std::size_t>(Room(To - From));
    if (Result.size() < Used + Most) Result.resize(Used + Most);
    Used += static_cast<std::size_t>(Convert(From, To - From, Result.data() + Used, static_cast<std::int32_t>(Most)));
    From = To;
  }
  Result.resize(Used);
}

#ifdef __cpp_lib_string_resize_and_overwrite
// A string can grow without zeroing: the whole conversion at once, into room for its
// largest result.
template <class TRoom, class TCut, class TConvert>
void ConvertByBlocks(std::string& Result, std::int64_t, std::int64_t Bound, std::int32_t Count, TRoom&&, TCut&&,
                     TConvert&& Convert) {
  Result.resize_and_overwrite(static_cast<std::size_t>(Bound), [&](char* Out, std::size_t) {
    return static_cast<std::size_t>(Convert(0, Count, Out, static_cast<std::int32_t>(Bound)));
  });
}
#endif

template <class TResult>
TResult DecodeToResult(const TEncoding& Encoding, const TBytes& Bytes, std::int32_t ByteIndex, std::int32_t ByteCount) {
  using TChar = typename TResult::value_type;
  if (const TWay Way = WayOf(Encoding); Way.Form != TForm::Counted) {
    CheckByteRange(Bytes, ByteIndex, ByteCount);
    const std::uint8_t* const Src = Bytes.empty() ? nullptr : Bytes.data() + ByteIndex;
    const auto* const Chars = reinterpret_cast<const TChar*>(Src);
    if (Way.Form == TForm::Copy) return ByteCount == 0 ? TResult() : TResult(Chars, Chars + ByteCount);
    if (const std::int64_t Bound = DecodedRoom(Way, ByteCount); Bound <= INT32_MAX) {
      // On a single-byte page a UTF-16 code unit is one character, and no UTF-8 text
      // has more characters than bytes (ASCII, the common text, has as many).
      TResult Result;
      ConvertByBlocks(
          Result, Way.PageChar == 1 ? Bound : -1, Bound, ByteCount,
          [Way](std::int32_t N) { return DecodedRoom(Way, N); },
          [&](std::int32_t, std::int32_t At) { return DecodeCut(Way.Form, Src, At); },
          [&](std::int32_t From, std::int32_t N, TChar* Out, std::int32_t Room) {
            // UTF-8's decode tells the code units it read, which on a double-byte page
            // are not the characters it wrote.
            if (Way.Form == TForm::Utf8)
              return platform::Utf8ToAnsiChars(reinterpret_cast<const char*>(Src + From), N,
                                               reinterpret_cast<char*>(Out), Room);
            return Encoding.DecodeInto(Src + From, N, reinterpret_cast<char*>(Out), Room);
          });
      return Result;
    }
  }
  // Counted, then decoded straight into the result: no array in between, same characters.
  const std::int32_t Count = Encoding.CharCountOf(Bytes, ByteIndex, ByteCount);
  TResult Result(static_cast<std::size_t>(std::max(Count, 0)), TChar(0));
  Encoding.DecodeInto(Bytes.empty() ? nullptr : Bytes.data() + ByteIndex, ByteCount,
                      Result.empty() ? nullptr : reinterpret_cast<char*>(Result.data()),
                      static_cast<std::int32_t>(Result.size()));
  return Result;
}

}  // namespace

// ---------------------------------------------------------------------------
// TEncoding: the checked operations

TEncoding::TEncoding(bool ASingleByte, std::int32_t AMaxCharBytes)
    : SingleByte(ASingleByte), MaxCharBytes(AMaxCharBytes) {}
TEncoding::~TEncoding() = default;

std::int32_t TEncoding::ByteCountOf(const std::string& S) const {
  // Counts are 32-bit: a longer string cannot be encoded at all.
  if (S.size() > INT32_MAX) throw platform::ERangeError();
  return ByteCountFor(S.empty() ? nullptr : S.data(), static_cast<std::int32_t>(S.size()));
}

std::int32_t TEncoding::ByteCountOf(const std::string& S, std::int32_t CharIndex, std::int32_t CharCount) const {
  CheckCharRange(S, CharIndex, CharCount);
  return ByteCountFor(CharAt(S, CharIndex), CharCount);
}

TBytes TEncoding::EncodeToBytes(const std::string& S) const {
  if (S.size() > INT32_MAX) throw platform::ERangeError();
  if (const TWay Way = WayOf(*this); Way.Form != TForm::Counted) {
    const TForm Form = Way.Form;
    const auto Count = static_cast<std::int32_t>(S.size());
    if (Form == TForm::Copy)
      return TBytes(reinterpret_cast<const std::uint8_t*>(S.data()),
                    reinterpret_cast<const std::uint8_t*>(S.data()) + S.size());
    // Written without a count, unless the bound leaves 32 bits.
    if (const std::int64_t Bound = EncodedRoom(Way, Count); Bound <= INT32_MAX) {
      // On a single-byte page a character is one UTF-16 code unit. UTF-8 goes by
      // blocks: a count of the whole, or of each block, and zeroing room for three
      // bytes a character both cost more than the blocks' zeroing.
      TBytes Result;
      ConvertByBlocks(
          Result, Way.PageChar == 1 && Form != TForm::Utf8 ? Bound : -1, Bound, Count,
          [Way](std::int32_t N) { return EncodedRoom(Way, N); },
          [&](std::int32_t From, std::int32_t At) { return platform::AnsiCut(S.data(), From, At); },
          [&](std::int32_t From, std::int32_t N, std::uint8_t* Out, std::int32_t Room) {
            return EncodeInto(S.data() + From, N, Out, Room);
          });
      return Result;
    }
  }
  TBytes Result(static_cast<std::size_t>(std::max(ByteCountOf(S), 0)));
  EncodeToBytes(S, 1, static_cast<std::int32_t>(S.size()), Result, 0);
  return Result;
}

std::int32_t TEncoding::EncodeToBytes(const std::string& S, std::int32_t CharIndex, std::int32_t CharCount,
                                      TBytes& Bytes, std::int32_t ByteIndex) const {
  // Characters to write and nowhere to write them: no range check below can pass
  // meaningfully, and the encoding must never see a null destination with characters.
  if (Bytes.empty() && CharCount != 0) Fail("Invalid destination array");
  CheckCharRange(S, CharIndex, CharCount);
  if (ByteIndex < 0 || static_cast<std::size_t>(ByteIndex) > Bytes.size())
    Fail("Invalid destination index (%d)", ByteIndex);
  const std::int32_t Room = static_cast<std::int32_t>(Bytes.size()) - ByteIndex;
  if (ByteCountOf(S, CharIndex, CharCount) > Room) Fail("Invalid destination array");
  return EncodeInto(CharAt(S, CharIndex), CharCount, Bytes.empty() ? nullptr : Bytes.data() + ByteIndex, Room);
}

std::int32_t TEncoding::CharCountOf(const TBytes& Bytes, std::int32_t ByteIndex, std::int32_t ByteCount) const {
  CheckByteRange(Bytes, ByteIndex, ByteCount);
  return CharCountFor(Bytes.empty() ? nullptr : Bytes.data() + ByteIndex, ByteCount);
}

TCharArray TEncoding::DecodeToChars(const TBytes& Bytes, std::int32_t ByteIndex, std::int32_t ByteCount) const {
  return DecodeToResult<TCharArray>(*this, Bytes, ByteIndex, ByteCount);
}

std::string TEncoding::DecodeToString(const TBytes& Bytes, std::int32_t ByteIndex, std::int32_t ByteCount) const {
  return DecodeToResult<std::string>(*this, Bytes, ByteIndex, ByteCount);
}

// ---------------------------------------------------------------------------
// Shared instances and byte-order marks

namespace {
detail::TSharedSlot AnsiSlot{nullptr}, UnicodeSlot{nullptr}, BigEndianSlot{nullptr}, UTF8Slot{nullptr};

// The module's shut-down: the shared encodings live until the program ends.
struct TFinalizer {
  ~TFinalizer() { TEncoding::ReleaseShared(); }
} Finalizer;
}  // namespace

const TEncoding* TEncoding::SharedAnsi() {
  return detail::ObtainShared(AnsiSlot, [] { return new TMBCSEncoding(0, 0, 0); });
}
const TEncoding* TEncoding::SharedUnicode() {
  return detail::ObtainShared(UnicodeSlot, [] { return new TUnicodeEncoding(); });
}
const TEncoding* TEncoding::SharedBigEndianUnicode() {
  return detail::ObtainShared(BigEndianSlot, [] { return new TBigEndianUnicodeEncoding(); });
}
const TEncoding* TEncoding::SharedUTF8() {
  return detail::ObtainShared(UTF8Slot, [] { return new TUTF8Encoding(); });
}

void TEncoding::ReleaseShared() {
  for (detail::TSharedSlot* Slot : {&AnsiSlot, &UTF8Slot, &UnicodeSlot, &BigEndianSlot}) delete Slot->exchange(nullptr);
}

bool StartsWithMark(const TBytes& Buffer, const TBytes& Mark) {
  return Buffer.size() >= Mark.size() && std::equal(Mark.begin(), Mark.end(), Buffer.begin());
}

std::int32_t TEncoding::DetectByteOrderMark(const TBytes& Buffer, const TEncoding*& Encoding) {
  if (Encoding != nullptr)
    return StartsWithMark(Buffer, Encoding->ByteOrderMark())
               ? static_cast<std::int32_t>(Encoding->ByteOrderMark().size())
               : 0;
  for (const auto Candidate : {&TEncoding::SharedUnicode, &TEncoding::SharedBigEndianUnicode, &TEncoding::SharedUTF8}) {
    Encoding = Candidate();
    if (StartsWithMark(Buffer, Encoding->ByteOrderMark()))
      return static_cast<std::int32_t>(Encoding->ByteOrderMark().size());
  }
  Encoding = SharedAnsi();
  return static_cast<std::int32_t>(Encoding->ByteOrderMark().size());
}

// ---------------------------------------------------------------------------
// UTF-16

TUnicodeEncoding::TUnicodeEncoding() : TUnicodeEncoding(false) {}
TUnicodeEncoding::TUnicodeEncoding(bool BigEndian) : TEncoding(false, 4), FBigEndian(BigEndian) {}
TBigEndianUnicodeEncoding::TBigEndianUnicodeEncoding() : TUnicodeEncoding(true) {}

std::int32_t TUnicodeEncoding::ByteCountFor(const char* Chars, std::int32_t CharCount) const {
  return Fit(2 * static_cast<std::int64_t>(platform::CodePageToUtf16(0, 0, Chars, CharCount, nullptr, 0)));
}

std::int32_t TUnicodeEncoding::EncodeInto(const char* Chars, std::int32_t CharCount, std::uint8_t* Bytes,
                                          std::int32_t ByteCount) const {
  if (ByteCount / 2 == 0) return 0;
  const auto Order = FBigEndian ? TByteOrder::BigEndian : TByteOrder::LittleEndian;
  return 2 * platform::CodePageToUtf16(0, 0, Chars, CharCount, Bytes, ByteCount / 2, Order);
}

std::int32_t TUnicodeEncoding::CharCountFor(const std::uint8_t* Bytes, std::int32_t ByteCount) const {
  if (ByteCount / 2 == 0) return 0;
  const auto Order = FBigEndian ? TByteOrder::BigEndian : TByteOrder::LittleEndian;
  return platform::Utf16ToCodePage(0, 0, Bytes, ByteCount / 2, Order, nullptr, 0);
}

std::int32_t TUnicodeEncoding::DecodeInto(const std::uint8_t* Bytes, std::int32_t ByteCount, char* Chars,
                                          std::int32_t CharCount) const {
  if (ByteCount / 2 == 0 || CharCount == 0) return 0;
  const auto Order = FBigEndian ? TByteOrder::BigEndian : TByteOrder::LittleEndian;
  return platform::Utf16ToCodePage(0, 0, Bytes, ByteCount / 2, Order, Chars, CharCount);
}

std::int32_t TUnicodeEncoding::MaxBytesFor(std::int32_t CharCount) const {
  return Fit(2 * (static_cast<std::int64_t>(CharCount) + 1));
}

std::int32_t TUnicodeEncoding::MaxCharsFor(std::int32_t ByteCount) const {
  return Fit(static_cast<std::int64_t>(ByteCount / 2) + (ByteCount & 1) + 1);
}

TBytes TUnicodeEncoding::ByteOrderMark() const { return {0xFF, 0xFE}; }
TBytes TBigEndianUnicodeEncoding::ByteOrderMark() const { return {0xFE, 0xFF}; }

// ---------------------------------------------------------------------------
// Code pages

namespace {
std::int32_t CheckedMaxCharSize(std::uint32_t CodePage) {
  const auto Size = platform::CodePageMaxCharSize(CodePage);
  if (!Size) Fail("Invalid code page");
  return *Size;
}
}  // namespace

TMBCSEncoding::TMBCSEncoding() : TMBCSEncoding(0, 0, 0) {}
TMBCSEncoding::TMBCSEncoding(std::uint32_t CodePage) : TMBCSEncoding(CodePage, 0, 0) {}
TMBCSEncoding::TMBCSEncoding(std::uint32_t CodePage, std::uint32_t AToCharsFlags, std::uint32_t AToBytesFlags)
    : TEncoding(CheckedMaxCharSize(CodePage) == 1, CheckedMaxCharSize(CodePage)),
      CodePageId(CodePage),
      ToCharsFlags(AToCharsFlags),
      ToBytesFlags(AToBytesFlags) {}

std::int32_t TMBCSEncoding::ByteCountFor(const char*, std::int32_t CharCount) const { return CharCount; }

// The copies stay within both buffers even when called directly with a short one, and
// then report how much they copied.
std::int32_t TMBCSEncoding::EncodeInto(const char* Chars, std::int32_t CharCount, std::uint8_t* Bytes,
                                       std::int32_t ByteCount) const {
  const std::int32_t Count = std::min(CharCount, ByteCount);
  if (Count <= 0) return 0;
  std::memcpy(Bytes, Chars, static_cast<std::size_t>(Count));
  return Count;
}

std::int32_t TMBCSEncoding::CharCountFor(const std::uint8_t*, std::int32_t ByteCount) const { return ByteCount; }

std::int32_t TMBCSEncoding::DecodeInto(const std::uint8_t* Bytes, std::int32_t ByteCount, char* Chars,
                                       std::int32_t CharCount) const {
  const std::int32_t Count = std::min(CharCount, ByteCount);
  if (Count <= 0) return 0;
  std::memcpy(Chars, Bytes, static_cast<std::size_t>(Count));
  return Count;
}

std::int32_t TMBCSEncoding::MaxBytesFor(std::int32_t CharCount) const {
  return Fit((static_cast<std::int64_t>(CharCount) + 1) * MaxCharBytes);
}
std::int32_t TMBCSEncoding::MaxCharsFor(std::int32_t ByteCount) const { return ByteCount; }
TBytes TMBCSEncoding::ByteOrderMark() const { return {}; }

// ---------------------------------------------------------------------------
// UTF-7 and UTF-8: through UTF-16

TUTF7Encoding::TUTF7Encoding() : TMBCSEncoding(65000) {}
TUTF8Encoding::TUTF8Encoding() : TUTF7Encoding(65001) {}

namespace {

constexpr TByteOrder Scratch16 = TByteOrder::LittleEndian;

// Room for the UTF-16 step, reused by each thread so that a conversion allocates
// nothing; a buffer grown for a very large text is given back after that use.
class TScratch {
 public:
  explicit TScratch(std::int64_t Bytes) {
    if (Buffer().size() < static_cast<std::size_t>(Bytes)) Buffer().resize(static_cast<std::size_t>(Bytes));
  }
  ~TScratch() {
    if (Buffer().size() > KeepBytes) Buffer() = {};
  }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;
  std::uint8_t* Data() { return Buffer().data(); }

 private:
  static constexpr std::size_t KeepBytes = 4u << 20;
  static std::vector<std::uint8_t>& Buffer() {
    thread_local std::vector<std::uint8_t> Bytes;
    return Bytes;
  }
};

// How many of the `Count` code units at `Units` give system-code-page text that fits
// in `Room` characters, never splitting a character or a surrogate pair.
std::int32_t FittingUnits(const std::uint8_t* Units, std::int32_t Count, std::int32_t Room) {
  const auto Unit = [&](std::int32_t I) { return Units[2 * I] | (Units[2 * I + 1] << 8); };  // little-endian
  std::int32_t Used = 0, I = 0;
  while (I < Count) {
    const std::int32_t Step =
        (Unit(I) >= 0xD800 && Unit(I) < 0xDC00 && I + 1 < Count && Unit(I + 1) >= 0xDC00 && Unit(I + 1) < 0xE000) ? 2
                                                                                                                  : 1;
    const std::int32_t Size = platform::Utf16ToCodePage(0, 0, Units + 2 * I, Step, Scratch16, nullptr, 0);
    if (Used + Size > Room) break;
    Used += Size;
    I += Step;
  }
  return I;
}

}  // namespace

namespace detail {

// UTF-7 as the common decoders read it: outside a base64 run every ASCII byte stands
// for itself, also those an encoder ought to write in base64 ("\\", "~", DEL and control
// characters other than TAB, CR and LF; this project's encoder does), which the
// platform's conversion takes as malformed. `Bytes` go to UTF-16 in runs that the
// platform reads as other decoders do, with those bytes put in between. Result and
// arguments as `platform::CodePageToUtf16`.
bool IsBase64(unsigned char B) {
  return (B >= 'A' && B <= 'Z') || (B >= 'a' && B <= 'z') || (B >= '0' && B <= '9') || B == '+' || B == '/';
}
bool PlatformRefusesDirect(unsigned char B) {
  return (B < 0x20 && B != '\t' && B != '\n' && B != '\r') || B == '\\' || B == '~' || B == 0x7F;
}

std::int32_t Utf7ToUtf16(std::uint32_t Flags, const char* Bytes, std::int32_t Count, std::uint8_t* Units,
                         std::int32_t Capacity) {
  std::int64_t Done = 0;
  std::int32_t RunStart = 0;
  // The platform's part, from `RunStart` up to `End`; false when it does not fit.
  const auto Convert = [&](std::int32_t End) {
    if (End == RunStart) return true;
    if (RunStart == 0 && End == Count) {  // the whole text: as the platform reads it
      Done = platform::CodePageToUtf16(65000, Flags, Bytes, Count, Units, Capacity, Scratch16);
      return Done != 0;
    }
    const std::int32_t Need = platform::CodePageToUtf16(65000, Flags, Bytes + RunStart, End - RunStart, nullptr, 0);
    if (Units != nullptr && Need > 0) {
      if (Need > Capacity - Done) return false;
      platform::CodePageToUtf16(65000, Flags, Bytes + RunStart, End - RunStart, Units + 2 * Done,
                                static_cast<std::int32_t>(Capacity - Done), Scratch16);
    }
    Done += Need;
    return true;
  };
  bool InBase64 = false;
  for (std::int32_t I = 0; I < Count; ++I) {
    const auto B = static_cast<unsigned char>(Bytes[I]);
    if (InBase64) {
      if (IsBase64(B)) continue;
      InBase64 = false;
      if (B == '-') continue;  // ends the run and stands for nothing
    }
    if (B == '+') InBase64 = true;
    if (!PlatformRefusesDirect(B)) continue;
    if (!Convert(I)) return 0;
    if (Units != nullptr) {
      if (Done >= Capacity) return 0;
      Units[2 * Done] = B;
      Units[2 * Done + 1] = 0;
    }
    ++Done;
    RunStart = I + 1;
  }
  if (!Convert(Count)) return 0;
  return Fit(Done);
}

}  // namespace detail

namespace {

using detail::Utf7ToUtf16;

// Bytes of the instance's code page to UTF-16, as `platform::CodePageToUtf16`.
std::int32_t ToUtf16(std::uint32_t CodePage, std::uint32_t Flags, const std::uint8_t* Bytes, std::int32_t Count,
                     std::uint8_t* Units, std::int32_t Capacity) {
  const char* Source = reinterpret_cast<const char*>(Bytes);
  if (CodePage == 65000) return Utf7ToUtf16(Flags, Source, Count, Units, Capacity);
  return platform::CodePageToUtf16(CodePage, Flags, Source, Count, Units, Capacity, Scratch16);
}

}  // namespace

// UTF-8 on a single-byte system code page has a direct step that gives the same result.
bool TUTF7Encoding::Direct() const { return CodePageId == 65001 && ToBytesFlags == 0; }

std::int32_t TUTF7Encoding::ByteCountFor(const char* Chars, std::int32_t CharCount) const {
  if (Direct())
    if (const std::int32_t Bytes = platform::AnsiToUtf8(Chars, CharCount, nullptr, 0); Bytes >= 0) return Bytes;
  const std::int32_t Units = platform::CodePageToUtf16(0, 0, Chars, CharCount, nullptr, 0, Scratch16);
  TScratch Scratch(2 * static_cast<std::int64_t>(Units));
  platform::CodePageToUtf16(0, 0, Chars, CharCount, Scratch.Data(), Units, Scratch16);
  return platform::Utf16ToCodePage(CodePageId, ToBytesFlags, Scratch.Data(), Units, Scratch16, nullptr, 0);
}

std::int32_t TUTF7Encoding::EncodeInto(const char* Chars, std::int32_t CharCount, std::uint8_t* Bytes,
                                       std::int32_t ByteCount) const {
  if (ByteCount == 0) return 0;
  if (Direct())
    if (const std::int32_t Written = platform::AnsiToUtf8(Chars, CharCount, reinterpret_cast<char*>(Bytes), ByteCount);
        Written >= 0)
      return Written;
  const std::int32_t Units = platform::CodePageToUtf16(0, 0, Chars, CharCount, nullptr, 0, Scratch16);
  TScratch Scratch(2 * static_cast<std::int64_t>(Units));
  platform::CodePageToUtf16(0, 0, Chars, CharCount, Scratch.Data(), Units, Scratch16);
  return platform::Utf16ToCodePage(CodePageId, ToBytesFlags, Scratch.Data(), Units, Scratch16,
                                   reinterpret_cast<char*>(Bytes), ByteCount);
}

// The characters that `DecodeInto` writes for the bytes. On a single-byte system code
// page that is one per UTF-16 code unit; on a double-byte one a code unit can give two,
// and a count of code units would cut the decoded text short.
std::int32_t TUTF7Encoding::CharCountFor(const std::uint8_t* Bytes, std::int32_t ByteCount) const {
  if (Direct())
    if (const std::int32_t Chars = platform::Utf8ToAnsi(reinterpret_cast<const char*>(Bytes), ByteCount, nullptr, 0);
        Chars >= 0)
      return Chars;
  const std::int32_t Units = ToUtf16(CodePageId, ToBytesFlags, Bytes, ByteCount, nullptr, 0);
  if (Units == 0 || platform::CodePageMaxCharSize(0) == 1) return Units;
  TScratch Scratch(2 * static_cast<std::int64_t>(Units));
  ToUtf16(CodePageId, ToBytesFlags, Bytes, ByteCount, Scratch.Data(), Units);
  return platform::Utf16ToCodePage(0, 0, Scratch.Data(), Units, Scratch16, nullptr, 0);
}

std::int32_t TUTF7Encoding::DecodeInto(const std::uint8_t* Bytes, std::int32_t ByteCount, char* Chars,
                                       std::int32_t CharCount) const {
  if (ByteCount == 0 || CharCount == 0) return 0;
  if (Direct())
    if (const std::int32_t Units =
            platform::Utf8ToAnsi(reinterpret_cast<const char*>(Bytes), ByteCount, Chars, CharCount);
        Units >= 0)
      return Units;
  TScratch Scratch(2 * static_cast<std::int64_t>(CharCount));
  const std::int32_t Decoded = ToUtf16(CodePageId, ToBytesFlags, Bytes, ByteCount, Scratch.Data(), CharCount);
  // Straight into the caller's characters when they fit, as they always do on a
  // single-byte system code page; else only the whole characters that fit.
  std::int32_t Units = Decoded;
  if (platform::Utf16ToCodePage(0, 0, Scratch.Data(), Units, Scratch16, nullptr, 0) > CharCount)
    Units = FittingUnits(Scratch.Data(), Units, CharCount);
  platform::Utf16ToCodePage(0, 0, Scratch.Data(), Units, Scratch16, Chars, CharCount);
  return Decoded;
}

std::int32_t TUTF7Encoding::MaxBytesFor(std::int32_t CharCount) const {
  return Fit(static_cast<std::int64_t>(CharCount) * 3 + 2);
}
std::int32_t TUTF7Encoding::MaxCharsFor(std::int32_t ByteCount) const { return ByteCount; }

std::int32_t TUTF8Encoding::MaxBytesFor(std::int32_t CharCount) const {
  return Fit((static_cast<std::int64_t>(CharCount) + 1) * 3);
}
std::int32_t TUTF8Encoding::MaxCharsFor(std::int32_t ByteCount) const {
  return Fit(static_cast<std::int64_t>(ByteCount) + 1);
}
TBytes TUTF8Encoding::ByteOrderMark() const { return {0xEF, 0xBB, 0xBF}; }

}  // namespace TestEncoding1
