#include "platform/CodePages.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/codepages/CodePageTables_p.h"
#include "platform/codepages/Kernels_p.h"
#include "platform/codepages/MultiByte_p.h"

namespace platform {

// ---------------------------------------------------------------------------
// The system code page

std::uint32_t AnsiCodePageForLocale(const std::string& LocaleName) {
  // "ll_TT.codeset@modifier": only language and territory matter.
  const std::string Name = LocaleName.substr(0, LocaleName.find_first_of(".@"));
  const std::string Language = Name.substr(0, Name.find('_'));
  const std::string Territory = Name.find('_') == std::string::npos ? std::string() : Name.substr(Name.find('_') + 1);
  static const std::map<std::string, std::uint32_t> ByLanguage = {
      {"ru", 1251}, {"uk", 1251}, {"be", 1251}, {"bg", 1251}, {"sr", 1251}, {"mk", 1251}, {"pl", 1250}, {"cs", 1250},
      {"sk", 1250}, {"hu", 1250}, {"hr", 1250}, {"sl", 1250}, {"ro", 1250}, {"sq", 1250}, {"bs", 1250}, {"el", 1253},
      {"tr", 1254}, {"az", 1254}, {"he", 1255}, {"ar", 1256}, {"fa", 1256}, {"ur", 1256}, {"et", 1257}, {"lv", 1257},
      {"lt", 1257}, {"vi", 1258}, {"th", 874},  {"ja", 932},  {"ko", 949}};
  if (Language == "zh") {
    if (Territory == "CN" || Territory == "SG") return 936;
    if (Territory == "TW" || Territory == "HK" || Territory == "MO") return 950;
    return 1252;
  }
  const auto Found = ByLanguage.find(Language);
  return Found == ByLanguage.end() ? 1252 : Found->second;
}

std::uint32_t SystemCodePage() {
  static const std::uint32_t CodePage = [] {
    for (const char* Variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* Value = std::getenv(Variable);
      if (Value != nullptr && *Value != '\0') return AnsiCodePageForLocale(Value);
    }
    return AnsiCodePageForLocale("C");
  }();
  return CodePage;
}

// ---------------------------------------------------------------------------
// Public conversions

std::int32_t CodePageToUtf16(std::uint32_t CodePage, std::uint32_t Flags, const char* Src, std::int32_t SrcCount,
                             std::uint8_t* Dst, std::int32_t DstCapacity, TByteOrder Order) {
  const detail::TCodePage* Page = detail::TCodePage::Find(CodePage);
  if (Page == nullptr || Flags != 0 || Src == nullptr || SrcCount <= 0 || DstCapacity < 0) return 0;
  return Page->ToUtf16(Src, SrcCount, Dst, Dst == nullptr ? 0 : DstCapacity, Order);
}

std::int32_t Utf16ToCodePage(std::uint32_t CodePage, std::uint32_t Flags, const std::uint8_t* Src,
                             std::int32_t SrcCount, TByteOrder Order, char* Dst, std::int32_t DstCapacity) {
  const detail::TCodePage* Page = detail::TCodePage::Find(CodePage);
  if (Page == nullptr || Flags != 0 || Src == nullptr || SrcCount <= 0 || DstCapacity < 0) return 0;
  return Page->FromUtf16(Src, SrcCount, Order, Dst, Dst == nullptr ? 0 : DstCapacity);
}

namespace {

// A code page's steps beside UTF-16: its family decides them all, so each call below
// only checks its arguments. The system code page's are chosen once.
struct TAnsiWay {
  TAnsiAbilities Abilities;
  std::int32_t (*ToUtf8)(const detail::TCodePage& Page, const char* Src, std::int32_t Count, char* Dst,
                         std::int32_t DstCapacity);
  // Utf8ToAnsi: with `Dst`, the code units read (0 where they exceed the room); without,
  // the characters. Utf8ToAnsiChars: the characters written, 0 unless all fit.
  std::int32_t (*FromUtf8)(const detail::TCodePage& Page, const char* Src, std::int32_t Count, char* Dst,
                           std::int32_t DstCapacity);
  std::int32_t (*FromUtf8Chars)(const detail::TCodePage& Page, const char* Src, std::int32_t Count, char* Dst,
                                std::int32_t DstCapacity);
  std::int32_t (*Cut)(const detail::TCodePage& Page, const char* Src, std::int32_t From, std::int32_t At);
};

const auto* Bytes(const char* P) { return reinterpret_cast<const std::uint8_t*>(P); }
auto* Bytes(char* P) { return reinterpret_cast<std::uint8_t*>(P); }

constexpr TAnsiWay DoubleByteWay{
    {true, true},
    [](const detail::TCodePage& Page, const char* Src, std::int32_t Count, char* Dst, std::int32_t DstCapacity) {
      return detail::CheckedSize(
          detail::MultiByteToUtf8(*Page.MultiByteTables(), Bytes(Src), Count, Bytes(Dst), DstCapacity));
    },
    [](const detail::TCodePage& Page, const char* Src, std::int32_t Count, char* Dst, std::int32_t DstCapacity) {
      const auto Decoded = detail::Utf8ToMultiByte(*Page.MultiByteTables(), Bytes(Src), Count, Bytes(Dst), DstCapacity);
      if (Dst == nullptr) return detail::CheckedSize(Decoded.Chars);
      return Decoded.Units > DstCapacity ? 0 : static_cast<std::int32_t>(Decoded.Units);
    },
    [](const detail::TCodePage& Page, const char* Src, std::int32_t Count, char* Dst, std::int32_t DstCapacity) {
      const auto Decoded = detail::Utf8ToMultiByte(*Page.MultiByteTables(), Bytes(Src), Count, Bytes(Dst), DstCapacity);
      return Decoded.Whole ? static_cast<std::int32_t>(Decoded.Chars) : 0;
    },
    [](const detail::TCodePage& Page, const char* Src, std::int32_t From, std::int32_t At) {
      return static_cast<std::int32_t>(detail::MultiByteCut(*Page.MultiByteTables(), Bytes(Src), From, At));
    }};

// A single-byte page's character is a byte: a block may end anywhere.
std::int32_t CutAnywhere(const detail::TCodePage&, const char*, std::int32_t, std::int32_t At) { return At; }
std::int32_t NoCut(const detail::TCodePage&, const char*, std::int32_t, std::int32_t) { return -1; }
std::int32_t NoStep(const detail::TCodePage&, const char*, std::int32_t, char*, std::int32_t) { return -1; }

constexpr TAnsiWay SingleByteWay{
    {true, true},
    [](const detail::TCodePage& Page, const char* Src, std::int32_t Count, char* Dst, std::int32_t DstCapacity) {
      return detail::SingleByteToUtf8(*Page.Tables(), Src, Count, Dst, DstCapacity);
    },
    [](const detail::TCodePage& Page, const char* Src, std::int32_t Count, char* Dst, std::int32_t DstCapacity) {
      return detail::Utf8ToSingleByte(*Page.Tables(), Src, Count, Dst, DstCapacity);
    },
    // A code unit is a character: the code units read are the characters written.
    [](const detail::TCodePage& Page, const char* Src, std::int32_t Count, char* Dst, std::int32_t DstCapacity) {
      return detail::Utf8ToSingleByte(*Page.Tables(), Src, Count, Dst, DstCapacity);
    },
    CutAnywhere};

// A single-byte page with a byte that UTF-8 writes in one byte, or none of ASCII's.
constexpr TAnsiWay SingleByteThroughUtf16{{false, true}, NoStep, NoStep, NoStep, CutAnywhere};
// A page without tables that tell where its characters end.
constexpr TAnsiWay ThroughUtf16{{false, false}, NoStep, NoStep, NoStep, NoCut};

const TAnsiWay& WayOf(const detail::TCodePage& Page) {
  if (Page.IsUnicode()) return ThroughUtf16;
  if (Page.MultiByteTables() != nullptr) return DoubleByteWay;
  if (Page.Tables() != nullptr && Page.Tables()->Utf8Direct) return SingleByteWay;
  return Page.MaxCharSize() == 1 ? SingleByteThroughUtf16 : ThroughUtf16;
}

const TAnsiWay& AnsiWay() {
  static const TAnsiWay& Way = WayOf(*detail::TCodePage::Find(0));
  return Way;
}

// The calls below for `Page` (0: the system code page's), null when it is unknown.
std::int32_t ToUtf8On(const detail::TCodePage* Page, const TAnsiWay& Way, const char* Src, std::int32_t SrcCount,
                      char* Dst, std::int32_t DstCapacity) {
  if (Page == nullptr || !Way.Abilities.DirectUtf8) return -1;
  if (Src == nullptr || SrcCount <= 0 || DstCapacity < 0) return 0;
  return Way.ToUtf8(*Page, Src, SrcCount, Dst, Dst == nullptr ? 0 : DstCapacity);
}
std::int32_t FromUtf8CharsOn(const detail::TCodePage* Page, const TAnsiWay& Way, const char* Src, std::int32_t SrcCount,
                             char* Dst, std::int32_t DstCapacity) {
  if (Page == nullptr || !Way.Abilities.DirectUtf8) return -1;
  if (Src == nullptr || SrcCount <= 0 || Dst == nullptr || DstCapacity <= 0) return 0;
  return Way.FromUtf8Chars(*Page, Src, SrcCount, Dst, DstCapacity);
}
std::int32_t CutOn(const detail::TCodePage* Page, const TAnsiWay& Way, const char* Src, std::int32_t From,
                   std::int32_t At) {
  if (Page == nullptr) return -1;
  if (Src == nullptr) return Way.Abilities.Cuts ? At : -1;
  return Way.Cut(*Page, Src, From, At);
}

const TAnsiWay& WayOr(const detail::TCodePage* Page) { return Page == nullptr ? ThroughUtf16 : WayOf(*Page); }

}  // namespace

TAnsiAbilities AnsiAbilities() { return AnsiWay().Abilities; }

TAnsiAbilities CodePageAbilities(std::uint32_t CodePage) { return WayOr(detail::TCodePage::Find(CodePage)).Abilities; }

std::int32_t Utf8SequenceAt(const char* Src, std::int32_t Left, bool& WellFormed) {
  const auto* P = reinterpret_cast<const std::uint8_t*>(Src);
  WellFormed = true;
  if (P[0] < 0x80) return 1;
  char32_t Code;
  const std::int32_t Length = detail::Utf8Sequence(P, Left, Code);
  // A sequence that spells U+FFFD out (EF BF BD) is text; any other U+FFFD is the mark
  // of an ill-formed subsequence.
  WellFormed = Code != 0xFFFD || (Length == 3 && P[0] == 0xEF);
  return Length;
}

std::int32_t AnsiToUtf8(const char* Src, std::int32_t SrcCount, char* Dst, std::int32_t DstCapacity) {
  return ToUtf8On(detail::TCodePage::Find(0), AnsiWay(), Src, SrcCount, Dst, DstCapacity);
}

std::int32_t Utf8ToAnsi(const char* Src, std::int32_t SrcCount, char* Dst, std::int32_t DstCapacity) {
  const TAnsiWay& Way = AnsiWay();
  if (!Way.Abilities.DirectUtf8) return -1;
  if (Src == nullptr || SrcCount <= 0 || DstCapacity < 0) return 0;
  return Way.FromUtf8(*detail::TCodePage::Find(0), Src, SrcCount, Dst, Dst == nullptr ? 0 : DstCapacity);
}

std::int32_t Utf8ToAnsiChars(const char* Src, std::int32_t SrcCount, char* Dst, std::int32_t DstCapacity) {
  return FromUtf8CharsOn(detail::TCodePage::Find(0), AnsiWay(), Src, SrcCount, Dst, DstCapacity);
}

std::int32_t AnsiCut(const char* Src, std::int32_t From, std::int32_t At) {
  return CutOn(detail::TCodePage::Find(0), AnsiWay(), Src, From, At);
}

std::int32_t CodePageCut(std::uint32_t CodePage, const char* Src, std::int32_t From, std::int32_t At) {
  const detail::TCodePage* Page = detail::TCodePage::Find(CodePage);
  return CutOn(Page, WayOr(Page), Src, From, At);
}

std::int32_t CodePageToUtf8(std::uint32_t CodePage, const char* Src, std::int32_t SrcCount, char* Dst,
                            std::int32_t DstCapacity) {
  const detail::TCodePage* Page = detail::TCodePage::Find(CodePage);
  return ToUtf8On(Page, WayOr(Page), Src, SrcCount, Dst, DstCapacity);
}

std::int32_t Utf8ToCodePage(std::uint32_t CodePage, const char* Src, std::int32_t SrcCount, char* Dst,
                            std::int32_t DstCapacity) {
  const detail::TCodePage* Page = detail::TCodePage::Find(CodePage);
  return FromUtf8CharsOn(Page, WayOr(Page), Src, SrcCount, Dst, DstCapacity);
}

std::optional<std::int32_t> CodePageMaxCharSize(std::uint32_t CodePage) {
  const detail::TCodePage* Page = detail::TCodePage::Find(CodePage);
  if (Page == nullptr) return std::nullopt;
  return Page->MaxCharSize();
}

namespace {
constexpr TByteOrder NativeOrder =
    std::endian::native == std::endian::little ? TByteOrder::LittleEndian : TByteOrder::BigEndian;
}

std::u16string AnsiToUtf16(const char* Src, std::int32_t SrcCount) {
  std::u16string Result;
  const std::int32_t Units = CodePageToUtf16(0, 0, Src, SrcCount, nullptr, 0, NativeOrder);
  if (Units == 0) return Result;
  Result.resize(static_cast<std::size_t>(Units));
  CodePageToUtf16(0, 0, Src, SrcCount, reinterpret_cast<std::uint8_t*>(Result.data()), Units, NativeOrder);
  return Result;
}

std::string Utf16ToAnsi(const char16_t* Src, std::int32_t SrcCount) {
  std::string Result;
  const auto* Bytes = reinterpret_cast<const std::uint8_t*>(Src);
  const std::int32_t Count = Utf16ToCodePage(0, 0, Bytes, SrcCount, NativeOrder, nullptr, 0);
  if (Count == 0) return Result;
  Result.resize(static_cast<std::size_t>(Count));
  Utf16ToCodePage(0, 0, Bytes, SrcCount, NativeOrder, Result.data(), Count);
  return Result;
}

// ---------------------------------------------------------------------------
// Code page descriptions

namespace detail {
namespace {

constexpr char16_t ReplacementCharacter = 0xFFFD;
constexpr char DefaultCharacter = '?';

std::string IcuName(std::uint32_t CodePage) {
  if (CodePage == 65000) return "UTF-7";
  if (CodePage == 65001) return "UTF-8";
  return "windows-" + std::to_string(CodePage);
}

// The desktop system's own single bytes of each page, beyond ICU's table. They are
// not derived from ICU, which has no reading for them; everything else is.
constexpr TCodePage::TExtraByte Extra932[] = {
    {0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}};

// Malformed or unmapped input bytes become one U+FFFD each sequence, or the desktop
// system's reading of a lone byte that ICU does not know.
void ToUnicodeCallback(const void* Context, UConverterToUnicodeArgs* Args, const char* CodeUnits, int32_t Length,
                       UConverterCallbackReason Reason, UErrorCode* Error) {
  if (Reason > UCNV_IRREGULAR) return;  // reset, close, clone
  *Error = U_ZERO_ERROR;
  const UChar* Unit = &ReplacementCharacter;
  if (const auto* Page = static_cast<const TCodePage*>(Context); Page != nullptr && Length == 1)
    for (const auto* Extra = Page->ExtraBytesBegin(); Extra != Page->ExtraBytesEnd(); ++Extra)
      if (Extra->Byte == static_cast<std::uint8_t>(CodeUnits[0])) Unit = &Extra->Unit;
  ucnv_cbToUWriteUChars(Args, Unit, 1, 0, Error);
}

// A character the page lacks becomes "?" for every code unit it takes, as the desktop
// system writes it; unlike ICU's own substitution, default-ignorable characters such
// as U+200B are not dropped. UTF-7 and UTF-8 lack only lone surrogates: U+FFFD.
void FromUnicodeCallback(const void* Context, UConverterFromUnicodeArgs* Args, const UChar* CodeUnits, int32_t Length,
                         UChar32, UConverterCallbackReason Reason, UErrorCode* Error) {
  if (Reason > UCNV_IRREGULAR) return;
  *Error = U_ZERO_ERROR;
  const auto* Page = static_cast<const TCodePage*>(Context);
  if (Page != nullptr && Page->IsUnicode()) {
    const UChar* Replacement = &ReplacementCharacter;
    ucnv_cbFromUWriteUChars(Args, &Replacement, Replacement + 1, 0, Error);
    return;
  }
  if (Page != nullptr && Length == 1)
    for (const auto* Extra = Page->ExtraBytesBegin(); Extra != Page->ExtraBytesEnd(); ++Extra)
      if (Extra->Unit == CodeUnits[0]) {
        const char Byte = static_cast<char>(Extra->Byte);
        ucnv_cbFromUWriteBytes(Args, &Byte, 1, 0, Error);
        return;
      }
  for (int32_t I = 0; I < Length && U_SUCCESS(*Error); ++I)
    ucnv_cbFromUWriteBytes(Args, &DefaultCharacter, 1, 0, Error);
}

struct TConverterCloser {
  void operator()(UConverter* Converter) const { ucnv_close(Converter); }
};
using TConverterPtr = std::unique_ptr<UConverter, TConverterCloser>;

// The callbacks read the page's corrections from `Page`; null only to see whether ICU
// knows the page at all.
TConverterPtr OpenConverter(std::uint32_t CodePage, const TCodePage* Page) {
  UErrorCode Error = U_ZERO_ERROR;
  TConverterPtr Converter(ucnv_open(IcuName(CodePage).c_str(), &Error));
  if (U_FAILURE(Error)) return nullptr;
  ucnv_setToUCallBack(Converter.get(), ToUnicodeCallback, Page, nullptr, nullptr, &Error);
  ucnv_setFromUCallBack(Converter.get(), FromUnicodeCallback, Page, nullptr, nullptr, &Error);
  if (U_FAILURE(Error)) return nullptr;
  return Converter;
}

// ICU converters keep state while they run, so each thread has its own, opened once.
UConverter* ThreadConverter(const TCodePage& Page) {
  thread_local std::unordered_map<std::uint32_t, TConverterPtr> Converters;
  TConverterPtr& Slot = Converters[Page.Number()];
  if (!Slot) Slot = OpenConverter(Page.Number(), &Page);
  return Slot.get();
}

// Scratch buffers of the ICU path, reused by each thread; one grown for a large text is
// given back when the call ends, so that no call keeps more than a little.
thread_local std::u16string UnitScratch;
thread_local std::string ByteScratch;

class TScratchRelease {
 public:
  TScratchRelease() = default;
  TScratchRelease(const TScratchRelease&) = delete;
  TScratchRelease& operator=(const TScratchRelease&) = delete;
  ~TScratchRelease() {
    if (UnitScratch.capacity() > KeepUnits) std::u16string().swap(UnitScratch);
    if (ByteScratch.capacity() > 2 * KeepUnits) std::string().swap(ByteScratch);
  }

 private:
  static constexpr std::size_t KeepUnits = 1u << 20;
};

}  // namespace

// A size computed in 64 bits, as the 32-bit result of a conversion: one that has no
// such size is an error of range, never an empty result.
std::int32_t CheckedSize(std::int64_t Size) {
  if (Size > INT32_MAX) throw ERangeError();
  return static_cast<std::int32_t>(Size);
}

namespace {

bool IsUnicodeFamily(UConverterType Type) {
  switch (Type) {
    case UCNV_UTF8:
    case UCNV_UTF16_BigEndian:
    case UCNV_UTF16_LittleEndian:
    case UCNV_UTF32_BigEndian:
    case UCNV_UTF32_LittleEndian:
    case UCNV_UTF7:
    case UCNV_UTF16:
    case UCNV_UTF32:
    case UCNV_CESU8:
    case UCNV_SCSU:
    case UCNV_BOCU1:
    case UCNV_IMAP_MAILBOX:
    case UCNV_COMPOUND_TEXT:
      return true;
    default:
      return false;
  }
}

}  // namespace

TCodePage::TCodePage(std::uint32_t Number) : FNumber(Number) {}
TCodePage::~TCodePage() = default;

const TCodePage* TCodePage::Find(std::uint32_t CodePage) {
  const auto Look = [](std::uint32_t Number) -> const TCodePage* {
    // Descriptions never change once made, so a thread remembers what it has looked up.
    thread_local std::unordered_map<std::uint32_t, const TCodePage*> Seen;
    if (const auto Hit = Seen.find(Number); Hit != Seen.end()) return Hit->second;

    static std::mutex Lock;
    static std::unordered_map<std::uint32_t, std::unique_ptr<TCodePage>> Pages;
    const std::lock_guard<std::mutex> Guard(Lock);
    auto [Entry, Inserted] = Pages.try_emplace(Number);
    if (Inserted) {
      auto Page = std::make_unique<TCodePage>(Number);
      if (Page->Open()) Entry->second = std::move(Page);
    }
    Seen.emplace(Number, Entry->second.get());
    return Entry->second.get();
  };
  // The system code page, which every conversion of the system's 8-bit text asks for
  // (several times a block where a result is made in blocks), is looked up once.
  static const TCodePage* const System = Look(SystemCodePage());
  return CodePage == 0 || CodePage == SystemCodePage() ? System : Look(CodePage);
}

bool TCodePage::Open() {
  FUnicode = FNumber == 65000 || FNumber == 65001;
  const TConverterPtr Converter = OpenConverter(FNumber, nullptr);
  if (!Converter) return false;
  if (FUnicode) {
    // The desktop system's sizes: a UTF-8 character takes up to 4 bytes, a UTF-7 one 5.
    FMaxCharSize = FNumber == 65001 ? 4 : 5;
    return true;
  }
  if (IsUnicodeFamily(ucnv_getType(Converter.get()))) return false;
  FMaxCharSize = ucnv_getMaxCharSize(Converter.get());
  if (FNumber == 932) {
    FExtraBegin = std::begin(Extra932);
    FExtraEnd = std::end(Extra932);
  }
  BuildAsciiCorrection();
  BuildPrivateUseCorrection();
  if (FMaxCharSize == 1) {
    FTables = MakeSingleByteTables(*this);
    FKernels = &SingleByteKernelsFor(*FTables);
  }
  if (FMaxCharSize == 2) FMultiByte = MakeMultiByteTables(*this);
  return true;
}

void TCodePage::BuildAsciiCorrection() {
  // The desktop system reads every byte below 0x80 of these pages as ASCII. Where
  // ICU's table reads such a byte as another ASCII character (932 exchanges 1A, 1C
  // and 7F), the difference is a permutation of ASCII characters that only single
  // bytes below 0x80 produce; undo it on the way in, redo it on the way out.
  for (std::uint32_t B = 0; B < 128; ++B) FAsciiToIcu[B] = FIcuToAscii[B] = static_cast<char16_t>(B);
  std::array<char16_t, 128> Mapped{};
  std::array<bool, 128> Taken{};
  bool Differs = false;
  for (std::uint32_t B = 0; B < 128; ++B) {
    const char Byte = static_cast<char>(B);
    std::uint8_t Unit[2];
    if (IcuToUtf16(&Byte, 1, Unit, 1, TByteOrder::LittleEndian) != 1) return;
    const char16_t U = LoadUnit(Unit, TByteOrder::LittleEndian);
    if (U >= 128 || Taken[U]) return;  // not a permutation of ASCII: leave ICU's reading
    Taken[U] = true;
    Mapped[B] = U;
    Differs = Differs || U != B;
  }
  if (!Differs) return;
  for (std::uint32_t B = 0; B < 128; ++B) {
    FAsciiToIcu[B] = Mapped[B];
    FIcuToAscii[Mapped[B]] = static_cast<char16_t>(B);
  }
  FAsciiCorrected = true;
}

void TCodePage::BuildPrivateUseCorrection() {
  auto Lacking = std::make_unique<std::array<bool, LastPrivateUse - FirstPrivateUse + 1>>();
  bool Any = false;
  for (std::uint32_t U = FirstPrivateUse; U <= LastPrivateUse; ++U) {
    std::uint8_t Unit[2], Back[16];
    StoreUnit(Unit, static_cast<char16_t>(U), TByteOrder::LittleEndian);
    char Bytes[8];
    const std::int32_t Count = IcuFromUtf16(Unit, 1, TByteOrder::LittleEndian, Bytes, sizeof Bytes);
    const bool RoundTrips = IcuToUtf16(Bytes, Count, Back, 8, TByteOrder::LittleEndian) == 1 &&
                            LoadUnit(Back, TByteOrder::LittleEndian) == U;
    const bool Lacks = Count > 0 && !RoundTrips && !(Count == 1 && Bytes[0] == DefaultCharacter);
    (*Lacking)[U - FirstPrivateUse] = Lacks;
    Any = Any || Lacks;
  }
  if (Any) FPrivateUseLacking = std::move(Lacking);
}

std::int32_t TCodePage::IcuToUtf16(const char* Src, std::int32_t SrcCount, std::uint8_t* Dst, std::int32_t DstCapacity,
                                   TByteOrder Order) const {
  UConverter* Converter = ThreadConverter(*this);
  if (Converter == nullptr || SrcCount <= 0) return 0;
  const TScratchRelease Release;
  // No page here gives more code units than it reads bytes, U+FFFD included.
  UnitScratch.resize(static_cast<std::size_t>(SrcCount) + 1);
  UErrorCode Error = U_ZERO_ERROR;
  const std::int32_t Units =
      ucnv_toUChars(Converter, UnitScratch.data(),
                    static_cast<int32_t>(std::min<std::size_t>(UnitScratch.size(), INT32_MAX)), Src, SrcCount, &Error);
  if (U_FAILURE(Error)) return 0;
  if (Dst == nullptr) return Units;
  if (Units > DstCapacity) return 0;
  for (std::int32_t I = 0; I < Units; ++I) {
    char16_t U = UnitScratch[static_cast<std::size_t>(I)];
    if (FAsciiCorrected && U < 128) U = FIcuToAscii[U];
    StoreUnit(Dst + 2 * static_cast<std::ptrdiff_t>(I), U, Order);
  }
  return Units;
}

std::int32_t TCodePage::IcuFromUtf16(const std::uint8_t* Src, std::int32_t SrcCount, TByteOrder Order, char* Dst,
                                     std::int32_t DstCapacity) const {
  UConverter* Converter = ThreadConverter(*this);
  if (Converter == nullptr || SrcCount <= 0) return 0;
  const TScratchRelease Release;
  UnitScratch.resize(static_cast<std::size_t>(SrcCount));
  for (std::int32_t I = 0; I < SrcCount; ++I) {
    char16_t U = LoadUnit(Src + 2 * static_cast<std::ptrdiff_t>(I), Order);
    if (FAsciiCorrected && U < 128) U = FAsciiToIcu[U];
    if (FPrivateUseLacking && U >= FirstPrivateUse && U <= LastPrivateUse && (*FPrivateUseLacking)[U - FirstPrivateUse])
      U = static_cast<char16_t>(FAsciiToIcu[static_cast<std::uint8_t>(DefaultCharacter)]);
    UnitScratch[static_cast<std::size_t>(I)] = U;
  }
  // Room for the longest result a count can name; a result longer than that has no
  // 32-bit size, which is an error of range, not an empty result.
  const std::int64_t Room = std::min<std::int64_t>(
      (static_cast<std::int64_t>(SrcCount) + 10) * std::max<std::int32_t>(FMaxCharSize, 3), INT32_MAX);
  ByteScratch.resize(static_cast<std::size_t>(Room));
  UErrorCode Error = U_ZERO_ERROR;
  const std::int32_t Bytes =
      ucnv_fromUChars(Converter, ByteScratch.data(), static_cast<int32_t>(Room), UnitScratch.data(), SrcCount, &Error);
  if (Error == U_BUFFER_OVERFLOW_ERROR) throw ERangeError();
  if (U_FAILURE(Error)) return 0;
  if (Dst == nullptr) return Bytes;
  if (Bytes > DstCapacity) return 0;
  std::memcpy(Dst, ByteScratch.data(), static_cast<std::size_t>(Bytes));
  return Bytes;
}

std::int32_t TCodePage::ToUtf16(const char* Src, std::int32_t SrcCount, std::uint8_t* Dst, std::int32_t DstCapacity,
                                TByteOrder Order) const {
  if (FNumber == 65001) return Utf8ToUtf16(Src, SrcCount, Dst, DstCapacity, Order);
  if (FMultiByte)  // never more code units than bytes
    return static_cast<std::int32_t>(MultiByteToUtf16(*FMultiByte, reinterpret_cast<const std::uint8_t*>(Src), SrcCount,
                                                      Dst, DstCapacity, Order, BestImplementation()));
  if (!FTables) return IcuToUtf16(Src, SrcCount, Dst, DstCapacity, Order);
  if (Dst == nullptr) return SrcCount;
  if (SrcCount > DstCapacity) return 0;
  FKernels->ToUtf16(*FTables, Src, SrcCount, Dst, Order);
  return SrcCount;
}

std::int32_t TCodePage::FromUtf16(const std::uint8_t* Src, std::int32_t SrcCount, TByteOrder Order, char* Dst,
                                  std::int32_t DstCapacity) const {
  if (FNumber == 65001) return Utf16ToUtf8(Src, SrcCount, Order, Dst, DstCapacity);
  if (FMultiByte)
    return CheckedSize(Utf16ToMultiByte(*FMultiByte, Src, SrcCount, Order, reinterpret_cast<std::uint8_t*>(Dst),
                                        DstCapacity, BestImplementation()));
  if (!FTables) return IcuFromUtf16(Src, SrcCount, Order, Dst, DstCapacity);
  if (Dst == nullptr) return SrcCount;
  if (SrcCount > DstCapacity) return 0;
  FKernels->FromUtf16(*FTables, Src, SrcCount, Order, Dst);
  return SrcCount;
}

}  // namespace detail
}  // namespace platform
