#include "encodings/TestEncoding1.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "encodings/SharedSlot_p.h"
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

// Results of the size bounds wrap on overflow, as 32-bit arithmetic does.
std::int32_t Wrap(std::int64_t Value) { return static_cast<std::int32_t>(Value); }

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
  const std::int32_t Count = CharCountOf(Bytes, ByteIndex, ByteCount);
  TCharArray Result(static_cast<std::size_t>(std::max(Count, 0)));
  DecodeInto(Bytes.empty() ? nullptr : Bytes.data() + ByteIndex, ByteCount, Result.empty() ? nullptr : Result.data(),
             static_cast<std::int32_t>(Result.size()));
  return Result;
}

std::string TEncoding::DecodeToString(const TBytes& Bytes, std::int32_t ByteIndex, std::int32_t ByteCount) const {
  // Decoded straight into the string: no array in between, same characters.
  const std::int32_t Count = CharCountOf(Bytes, ByteIndex, ByteCount);
  std::string Result(static_cast<std::size_t>(std::max(Count, 0)), '\0');
  DecodeInto(Bytes.empty() ? nullptr : Bytes.data() + ByteIndex, ByteCount, Result.empty() ? nullptr : Result.data(),
             static_cast<std::int32_t>(Result.size()));
  return Result;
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
  return 2 * platform::CodePageToUtf16(0, 0, Chars, CharCount, nullptr, 0);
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
  return Wrap(2 * (static_cast<std::int64_t>(CharCount) + 1));
}

std::int32_t TUnicodeEncoding::MaxCharsFor(std::int32_t ByteCount) const {
  return Wrap(static_cast<std::int64_t>(ByteCount / 2) + (ByteCount & 1) + 1);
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
  return Wrap((static_cast<std::int64_t>(CharCount) + 1) * MaxCharBytes);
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
  const auto* Source = reinterpret_cast<const char*>(Bytes);
  const std::int32_t Units = platform::CodePageToUtf16(CodePageId, ToBytesFlags, Source, ByteCount, nullptr, 0);
  if (Units == 0 || platform::CodePageMaxCharSize(0) == 1) return Units;
  TScratch Scratch(2 * static_cast<std::int64_t>(Units));
  platform::CodePageToUtf16(CodePageId, ToBytesFlags, Source, ByteCount, Scratch.Data(), Units, Scratch16);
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
  const std::int32_t Decoded = platform::CodePageToUtf16(CodePageId, ToBytesFlags, reinterpret_cast<const char*>(Bytes),
                                                         ByteCount, Scratch.Data(), CharCount, Scratch16);
  // Straight into the caller's characters when they fit, as they always do on a
  // single-byte system code page; else only the whole characters that fit.
  std::int32_t Units = Decoded;
  if (platform::Utf16ToCodePage(0, 0, Scratch.Data(), Units, Scratch16, nullptr, 0) > CharCount)
    Units = FittingUnits(Scratch.Data(), Units, CharCount);
  platform::Utf16ToCodePage(0, 0, Scratch.Data(), Units, Scratch16, Chars, CharCount);
  return Decoded;
}

std::int32_t TUTF7Encoding::MaxBytesFor(std::int32_t CharCount) const {
  return Wrap(static_cast<std::int64_t>(CharCount) * 3 + 2);
}
std::int32_t TUTF7Encoding::MaxCharsFor(std::int32_t ByteCount) const { return ByteCount; }

std::int32_t TUTF8Encoding::MaxBytesFor(std::int32_t CharCount) const {
  return Wrap((static_cast<std::int64_t>(CharCount) + 1) * 3);
}
std::int32_t TUTF8Encoding::MaxCharsFor(std::int32_t ByteCount) const {
  return Wrap(static_cast<std::int64_t>(ByteCount) + 1);
}
TBytes TUTF8Encoding::ByteOrderMark() const { return {0xEF, 0xBB, 0xBF}; }

}  // namespace TestEncoding1
