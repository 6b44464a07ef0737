// The encodings' conversions beside ICU, glibc's iconv and memcpy, in one process.
// The system code page decides the text: Russian for 1251, the page's language and an
// ASCII-heavy log for the double-byte pages (932, 936, 949, 950), English otherwise;
// run it once per code page (bench/run.sh does). After the measurements it prints each
// goal's ratio.
//
// The rows named by a direction (Utf16ToPage, PageToUtf16, Utf8ToPage, PageToUtf8)
// measure each conversion three ways on the same input: into a buffer made beforehand,
// through the public call that returns a new result, and memcpy of that input as the
// limit. Each runs on 1 MiB of text (its size as UTF-16) and on 64 KiB pieces, sixteen
// different ones taken in turn. They measure the single-byte pages; the double-byte
// ones have rows of their own.
//
// On code page 1252 the same rows run, into a buffer, on English with an occasional
// accented letter, French and German that keep to the characters Latin-1 shares with
// 1252, beside simdutf's Latin-1 conversions where the build has it; and on their
// desktop twins, the same texts with the curly quotes, dashes and euro signs of 80-9F,
// to be compared with their Latin-1 twin. A large branch predictor learns which way
// each block of a text goes when the same 1 MiB comes back at every iteration, which a
// user's text does not, so these rows also run on 8 MiB converted whole: more blocks
// than a predictor holds, as a long file is. On the double-byte pages, technical prose
// that mixes CJK runs with ASCII words and numbers has rows beside ICU of its own.
// Every row into a buffer first checks once that it writes the expected bytes, and the
// run fails if one does not.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "Ratios.h"
#include "Texts.h"
#include "competitors/Competitors.h"
#if defined(TESTENCODING_BENCH_ENCODING_RS)
#include "competitors/EncodingRs.h"
#endif
#if defined(TESTENCODING_BENCH_SIMDUTF)
#include "competitors/Simdutf.h"
#endif
#include "encodings/TestEncoding1.h"
#include "platform/CodePages.h"

namespace {

using TestEncoding1::TBytes;
using TestEncoding1::TEncoding;

struct TInput {
  std::size_t Units;
  TBytes Little, Big;  // the text as UTF-16
  std::string Ansi;    // the text in the system code page
  std::string Utf8;
};

bool DoubleByte() { return platform::CodePageMaxCharSize(0) == 2; }

// Which text of a double-byte page: its prose, an ASCII-heavy log, or technical prose
// mixing CJK runs with ASCII words and numbers. Single-byte pages have prose only.
enum class TKind { Prose, Log, Mixed };

struct TCase {
  std::size_t Units;
  TKind Kind = TKind::Prose;
};

// Set by a row whose result differs from the expected bytes; the run then fails.
bool WrongResult = false;

void Wrong(benchmark::State& State, const std::string& What) {
  WrongResult = true;
  std::fprintf(stderr, "A row writes the wrong result: %s\n", What.c_str());
  State.SkipWithError(What.c_str());
}

const TInput& Input(TCase Case) {
  static std::map<std::pair<std::size_t, TKind>, std::unique_ptr<TInput>> Inputs;
  auto& Slot = Inputs[{Case.Units, Case.Kind}];
  if (!Slot) {
    const std::uint32_t Page = platform::SystemCodePage();
    const std::u16string Text = !DoubleByte()               ? bench::MakeText(Page == 1251, Case.Units)
                                : Case.Kind == TKind::Log   ? bench::MakeAsciiHeavyText(Page, Case.Units)
                                : Case.Kind == TKind::Mixed ? bench::MakeMixedEastAsianText(Page, Case.Units)
                                                            : bench::MakeEastAsianText(Page, Case.Units);
    Slot = std::make_unique<TInput>();
    Slot->Units = Case.Units;
    Slot->Little = bench::LittleEndianBytes(Text);
    const auto N = static_cast<std::int32_t>(Slot->Little.size());
    Slot->Ansi = TEncoding::SharedUnicode()->DecodeToString(Slot->Little, 0, N);
    Slot->Big = TEncoding::SharedBigEndianUnicode()->EncodeToBytes(Slot->Ansi);
    const TBytes Utf8 = TEncoding::SharedUTF8()->EncodeToBytes(Slot->Ansi);
    Slot->Utf8.assign(Utf8.begin(), Utf8.end());
  }
  return *Slot;
}

std::string IcuName() { return "windows-" + std::to_string(platform::SystemCodePage()); }
std::string IconvName() { return "CP" + std::to_string(platform::SystemCodePage()); }

constexpr std::size_t Small = 512 * 1024;        // 1 MiB of UTF-16
constexpr std::size_t Large = 32 * 1024 * 1024;  // 64 MiB of UTF-16

// Whether the project's result on the mixed text is ICU's, byte for byte, as it must be
// on text that every page maps; checked once, before the timing.
template <typename TResult>
bool SameAsIcu(benchmark::State& State, TCase Case, const TResult& Ours, const TResult& Icu) {
  if (Case.Kind != TKind::Mixed || Ours == Icu) return true;
  Wrong(State, "the mixed text's result differs from ICU's");
  return false;
}

void Decode(benchmark::State& State, TCase Case, bool BigEndian) {
  const TInput& In = Input(Case);
  if (!SameAsIcu(State, Case,
                 TEncoding::SharedUnicode()->DecodeToString(In.Little, 0, static_cast<std::int32_t>(In.Little.size())),
                 bench::TIcu(IcuName().c_str()).FromUtf16(In.Little.data(), In.Units)))
    return;
  const TBytes& Bytes = BigEndian ? In.Big : In.Little;
  const TEncoding* Encoding = BigEndian ? TEncoding::SharedBigEndianUnicode() : TEncoding::SharedUnicode();
  for (auto _ : State)
    benchmark::DoNotOptimize(Encoding->DecodeToString(Bytes, 0, static_cast<std::int32_t>(Bytes.size())));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Bytes.size()));
}

void DecodeIcu(benchmark::State& State, TCase Case) {
  const TInput& In = Input(Case);
  const bench::TIcu Icu(IcuName().c_str());
  for (auto _ : State) benchmark::DoNotOptimize(Icu.FromUtf16(In.Little.data(), In.Units));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Little.size()));
}

void DecodeIconv(benchmark::State& State, TCase Case) {
  const TInput& In = Input(Case);
  const bench::TIconv Iconv(IconvName().c_str(), "UTF-16LE");
  for (auto _ : State) benchmark::DoNotOptimize(Iconv.Convert(In.Little.data(), In.Little.size(), In.Units));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Little.size()));
}

void Memcpy(benchmark::State& State, TCase Case) {
  const TInput& In = Input(Case);
  std::vector<std::uint8_t> Warm(In.Little.size());
  for (auto _ : State) {
    std::memcpy(Warm.data(), In.Little.data(), In.Little.size());
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Little.size()));
}

void Encode(benchmark::State& State, TCase Case, bool BigEndian) {
  const TInput& In = Input(Case);
  if (!SameAsIcu(State, Case, TEncoding::SharedUnicode()->EncodeToBytes(In.Ansi),
                 bench::TIcu(IcuName().c_str()).ToUtf16(In.Ansi)))
    return;
  const TEncoding* Encoding = BigEndian ? TEncoding::SharedBigEndianUnicode() : TEncoding::SharedUnicode();
  for (auto _ : State) benchmark::DoNotOptimize(Encoding->EncodeToBytes(In.Ansi));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Ansi.size()));
}

void EncodeIcu(benchmark::State& State, TCase Case) {
  const TInput& In = Input(Case);
  const bench::TIcu Icu(IcuName().c_str());
  for (auto _ : State) benchmark::DoNotOptimize(Icu.ToUtf16(In.Ansi));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Ansi.size()));
}

void EncodeIconv(benchmark::State& State, TCase Case) {
  const TInput& In = Input(Case);
  const bench::TIconv Iconv("UTF-16LE", IconvName().c_str());
  for (auto _ : State) benchmark::DoNotOptimize(Iconv.Convert(In.Ansi.data(), In.Ansi.size(), 2 * In.Ansi.size()));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Ansi.size()));
}

void Utf8Encode(benchmark::State& State, TCase Case) {
  const TInput& In = Input(Case);
  const TBytes Ours = TEncoding::SharedUTF8()->EncodeToBytes(In.Ansi);
  if (!SameAsIcu(State, Case, std::string(Ours.begin(), Ours.end()),
                 bench::IcuConvert(bench::TIcu("UTF-8"), bench::TIcu(IcuName().c_str()), In.Ansi, 3 * In.Ansi.size())))
    return;
  for (auto _ : State) benchmark::DoNotOptimize(TEncoding::SharedUTF8()->EncodeToBytes(In.Ansi));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Ansi.size()));
}

void Utf8EncodeIcu(benchmark::State& State, TCase Case) {
  const TInput& In = Input(Case);
  const bench::TIcu To("UTF-8"), From(IcuName().c_str());
  for (auto _ : State) benchmark::DoNotOptimize(bench::IcuConvert(To, From, In.Ansi, 3 * In.Ansi.size()));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Ansi.size()));
}

void Utf8EncodeIconv(benchmark::State& State, TCase Case) {
  const TInput& In = Input(Case);
  const bench::TIconv Iconv("UTF-8", IconvName().c_str());
  for (auto _ : State) benchmark::DoNotOptimize(Iconv.Convert(In.Ansi.data(), In.Ansi.size(), 3 * In.Ansi.size()));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Ansi.size()));
}

void Utf8Decode(benchmark::State& State, TCase Case) {
  const TInput& In = Input(Case);
  const TBytes Bytes(In.Utf8.begin(), In.Utf8.end());
  if (!SameAsIcu(State, Case,
                 TEncoding::SharedUTF8()->DecodeToString(Bytes, 0, static_cast<std::int32_t>(Bytes.size())),
                 bench::IcuConvert(bench::TIcu(IcuName().c_str()), bench::TIcu("UTF-8"), In.Utf8, In.Utf8.size())))
    return;
  for (auto _ : State)
    benchmark::DoNotOptimize(
        TEncoding::SharedUTF8()->DecodeToString(Bytes, 0, static_cast<std::int32_t>(Bytes.size())));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Bytes.size()));
}

void Utf8DecodeIcu(benchmark::State& State, TCase Case) {
  const TInput& In = Input(Case);
  const bench::TIcu To(IcuName().c_str()), From("UTF-8");
  for (auto _ : State) benchmark::DoNotOptimize(bench::IcuConvert(To, From, In.Utf8, In.Utf8.size()));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Utf8.size()));
}

void Utf8DecodeIconv(benchmark::State& State, TCase Case) {
  const TInput& In = Input(Case);
  const bench::TIconv Iconv(IconvName().c_str(), "UTF-8");
  for (auto _ : State) benchmark::DoNotOptimize(Iconv.Convert(In.Utf8.data(), In.Utf8.size(), In.Utf8.size()));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Utf8.size()));
}

#if defined(TESTENCODING_BENCH_ENCODING_RS)
// encoding_rs in the rows named Decode, Encode, Utf8Decode and Utf8Encode, into a new
// string of the largest size, as ICU's rows.
enum class TPeerRow { Decode, Encode, Utf8Decode, Utf8Encode };

void EncodingRs(benchmark::State& State, TCase Case, TPeerRow Row) {
  const TInput& In = Input(Case);
  const std::uint32_t Page = platform::SystemCodePage();
  const auto* Ansi = reinterpret_cast<const std::uint8_t*>(In.Ansi.data());
  const auto* Utf8 = reinterpret_cast<const std::uint8_t*>(In.Utf8.data());
  std::size_t Read = 0;
  for (auto _ : State) {
    switch (Row) {
      case TPeerRow::Decode: {
        std::string Out(2 * In.Units, '\0');
        Out.resize(peer_utf16_to_page(Page, reinterpret_cast<const char16_t*>(In.Little.data()), In.Units,
                                      reinterpret_cast<std::uint8_t*>(Out.data()), Out.size()));
        benchmark::DoNotOptimize(Out);
        Read = In.Little.size();
        break;
      }
      case TPeerRow::Encode: {
        std::vector<char16_t> Out(In.Ansi.size());
        Out.resize(peer_page_to_utf16(Page, Ansi, In.Ansi.size(), Out.data(), Out.size()));
        benchmark::DoNotOptimize(Out);
        Read = In.Ansi.size();
        break;
      }
      case TPeerRow::Utf8Decode: {
        std::string Out(In.Utf8.size(), '\0');
        Out.resize(
            peer_utf8_to_page(Page, Utf8, In.Utf8.size(), reinterpret_cast<std::uint8_t*>(Out.data()), Out.size()));
        benchmark::DoNotOptimize(Out);
        Read = In.Utf8.size();
        break;
      }
      case TPeerRow::Utf8Encode: {
        std::string Out(3 * In.Ansi.size(), '\0');
        Out.resize(
            peer_page_to_utf8(Page, Ansi, In.Ansi.size(), reinterpret_cast<std::uint8_t*>(Out.data()), Out.size()));
        benchmark::DoNotOptimize(Out);
        Read = In.Ansi.size();
        break;
      }
    }
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Read));
}

void RegisterEncodingRs(const std::string& Label, TCase Case) {
  const std::pair<const char*, TPeerRow> Rows[] = {{"Decode", TPeerRow::Decode},
                                                   {"Encode", TPeerRow::Encode},
                                                   {"Utf8Decode", TPeerRow::Utf8Decode},
                                                   {"Utf8Encode", TPeerRow::Utf8Encode}};
  for (const auto& [Name, Row] : Rows)
    benchmark::RegisterBenchmark((std::string(Name) + "/encoding_rs/" + Label).c_str(), EncodingRs, Case, Row);
}
#else
void RegisterEncodingRs(const std::string&, TCase) {}
#endif

// --- Every direction, into a buffer, through the public call, and memcpy.

// The texts: Russian, English and all-ASCII English as before; the Western texts that
// keep to Latin-1, and their desktop twins with 80-9F.
enum class TLanguage {
  Russian,
  English,
  PlainEnglish,
  EnglishLatin1,
  FrenchLatin1,
  GermanLatin1,
  EnglishDesktop,
  FrenchDesktop,
  GermanDesktop
};

constexpr TLanguage Latin1Texts[] = {TLanguage::EnglishLatin1, TLanguage::FrenchLatin1, TLanguage::GermanLatin1};

TLanguage DesktopTwin(TLanguage Latin1) { return static_cast<TLanguage>(static_cast<int>(Latin1) + 3); }

std::u16string MakeText(TLanguage Language, std::size_t Units) {
  switch (Language) {
    case TLanguage::Russian:
      return bench::MakeText(bench::TLanguage::Russian, Units);
    case TLanguage::English:
      return bench::MakeText(bench::TLanguage::English, Units);
    case TLanguage::PlainEnglish:
      return bench::MakeText(bench::TLanguage::PlainEnglish, Units);
    default: {
      const int Western = static_cast<int>(Language) - static_cast<int>(TLanguage::EnglishLatin1);
      return bench::MakeWesternText(static_cast<bench::TWestern>(Western % 3), Western >= 3, Units);
    }
  }
}

enum class TWay { Utf16ToPage, PageToUtf16, Utf8ToPage, PageToUtf8 };
enum class THow { Into, Public, PublicChars, Memcpy, EncodingRs, Simdutf };

// One text in every form the conversions read.
struct TSample {
  TBytes Utf16;      // little-endian
  std::string Page;  // the system code page
  TBytes Utf8;
  std::int32_t PageUnits, Utf8Bytes;  // the sizes of the results, for the buffers
};

constexpr std::size_t WholeUnits = 512 * 1024;  // 1 MiB as UTF-16
constexpr int PieceCount = 16;                  // pieces of 64 KiB as UTF-16

// How much text a row converts: 1 MiB whole, its sixteen pieces, or 8 MiB whole.
enum class TSize { Whole, Pieces, Long };

TSample MakeSample(const std::u16string& Text) {
  TSample S;
  S.Utf16 = bench::LittleEndianBytes(Text);
  S.Page = TEncoding::SharedUnicode()->DecodeToString(S.Utf16, 0, static_cast<std::int32_t>(S.Utf16.size()));
  S.Utf8 = TEncoding::SharedUTF8()->EncodeToBytes(S.Page);
  S.PageUnits = static_cast<std::int32_t>(S.Page.size());
  S.Utf8Bytes = static_cast<std::int32_t>(S.Utf8.size());
  return S;
}

// The whole text, or its sixteen pieces.
const std::vector<TSample>& Samples(TLanguage Language, TSize Size) {
  static std::map<std::pair<TLanguage, TSize>, std::vector<TSample>> Made;
  auto& Slot = Made[{Language, Size}];
  if (Slot.empty()) {
    const std::u16string Text = MakeText(Language, Size == TSize::Long ? 8 * WholeUnits : WholeUnits);
    const std::size_t Step = Size == TSize::Pieces ? WholeUnits / PieceCount : Text.size();
    for (std::size_t At = 0; At < Text.size(); At += Step) Slot.push_back(MakeSample(Text.substr(At, Step)));
  }
  return Slot;
}

const std::uint8_t* InputOf(const TSample& S, TWay Way, std::size_t& Size) {
  switch (Way) {
    case TWay::Utf16ToPage:
      Size = S.Utf16.size();
      return S.Utf16.data();
    case TWay::Utf8ToPage:
      Size = S.Utf8.size();
      return S.Utf8.data();
    default:
      Size = S.Page.size();
      return reinterpret_cast<const std::uint8_t*>(S.Page.data());
  }
}

#if defined(TESTENCODING_BENCH_ENCODING_RS)
// The same conversion by encoding_rs, into the same buffer.
std::size_t ConvertWithEncodingRs(TWay Way, const std::uint8_t* In, std::size_t Size, std::vector<std::uint8_t>& Out) {
  const std::uint32_t Page = platform::SystemCodePage();
  switch (Way) {
    case TWay::Utf16ToPage:
      return peer_utf16_to_page(Page, reinterpret_cast<const char16_t*>(In), Size / 2, Out.data(), Out.size());
    case TWay::PageToUtf16:
      return peer_page_to_utf16(Page, In, Size, reinterpret_cast<char16_t*>(Out.data()), Out.size() / 2);
    case TWay::Utf8ToPage:
      return peer_utf8_to_page(Page, In, Size, Out.data(), Out.size());
    case TWay::PageToUtf8:
      return peer_page_to_utf8(Page, In, Size, Out.data(), Out.size());
  }
  return 0;
}
#endif

#if defined(TESTENCODING_BENCH_SIMDUTF)
// The same conversion by simdutf's Latin-1 calls, into the same buffer; bytes written.
std::size_t ConvertWithSimdutf(TWay Way, const std::uint8_t* In, std::size_t Size, std::uint8_t* Out) {
  namespace peer = bench::simdutf_peer;
  const auto* Src = reinterpret_cast<const char*>(In);
  auto* Dst = reinterpret_cast<char*>(Out);
  switch (Way) {
    case TWay::Utf16ToPage:
      return peer::Utf16ToLatin1(reinterpret_cast<const char16_t*>(In), Size / 2, Dst);
    case TWay::PageToUtf16:
      return 2 * peer::Latin1ToUtf16(Src, Size, reinterpret_cast<char16_t*>(Out));
    case TWay::Utf8ToPage:
      return peer::Utf8ToLatin1(Src, Size, Dst);
    case TWay::PageToUtf8:
      return peer::Latin1ToUtf8(Src, Size, Dst);
  }
  return 0;
}
#endif

// The result a conversion of the sample must write: the sample in the other form.
std::pair<const std::uint8_t*, std::size_t> Expected(const TSample& S, TWay Way) {
  switch (Way) {
    case TWay::Utf16ToPage:
    case TWay::Utf8ToPage:
      return {reinterpret_cast<const std::uint8_t*>(S.Page.data()), S.Page.size()};
    case TWay::PageToUtf16:
      return {S.Utf16.data(), S.Utf16.size()};
    case TWay::PageToUtf8:
      return {S.Utf8.data(), S.Utf8.size()};
  }
  return {nullptr, 0};
}

// One conversion into the buffer, by the project or a peer; bytes written.
std::size_t ConvertInto(TWay Way, THow How, const TSample& S, std::vector<std::uint8_t>& Buffer) {
  std::size_t Size;
  const std::uint8_t* In = InputOf(S, Way, Size);
#if defined(TESTENCODING_BENCH_ENCODING_RS)
  if (How == THow::EncodingRs) return ConvertWithEncodingRs(Way, In, Size, Buffer);
#endif
#if defined(TESTENCODING_BENCH_SIMDUTF)
  if (How == THow::Simdutf) return ConvertWithSimdutf(Way, In, Size, Buffer.data());
#endif
  (void)How;
  const auto N = static_cast<std::int32_t>(Size);
  auto* const Chars = reinterpret_cast<char*>(Buffer.data());
  switch (Way) {
    case TWay::Utf16ToPage:
      return static_cast<std::size_t>(TEncoding::SharedUnicode()->DecodeInto(In, N, Chars, S.PageUnits));
    case TWay::PageToUtf16:
      return static_cast<std::size_t>(
          TEncoding::SharedUnicode()->EncodeInto(reinterpret_cast<const char*>(In), N, Buffer.data(), 2 * N));
    case TWay::Utf8ToPage:
      return static_cast<std::size_t>(TEncoding::SharedUTF8()->DecodeInto(In, N, Chars, S.PageUnits));
    case TWay::PageToUtf8:
      return static_cast<std::size_t>(
          TEncoding::SharedUTF8()->EncodeInto(reinterpret_cast<const char*>(In), N, Buffer.data(), S.Utf8Bytes));
  }
  return 0;
}

// Whether every sample converts to the expected bytes, once, before the timing.
bool WritesExpected(benchmark::State& State, TWay Way, THow How, const std::vector<TSample>& All,
                    std::vector<std::uint8_t>& Buffer) {
  for (std::size_t I = 0; I < All.size(); ++I) {
    const auto [Want, Length] = Expected(All[I], Way);
    const std::size_t Wrote = ConvertInto(Way, How, All[I], Buffer);
    if (Wrote != Length || std::memcmp(Buffer.data(), Want, Length) != 0) {
      Wrong(State, "piece " + std::to_string(I) + ": wrote " + std::to_string(Wrote) + " bytes, not the " +
                       std::to_string(Length) + " expected, or other bytes");
      return false;
    }
  }
  return true;
}

void Convert(benchmark::State& State, TLanguage Language, TWay Way, THow How, TSize Amount) {
  const std::vector<TSample>& All = Samples(Language, Amount);
  const TEncoding* Utf16 = TEncoding::SharedUnicode();
  const TEncoding* Utf8 = TEncoding::SharedUTF8();
  std::size_t Largest = 0;
  for (const TSample& S : All) Largest = std::max({Largest, S.Utf16.size(), S.Utf8.size()});
  std::vector<std::uint8_t> Buffer(Largest + 64);  // made beforehand, and warm
  auto* const Chars = reinterpret_cast<char*>(Buffer.data());
  const bool IntoBuffer = How == THow::Into || How == THow::EncodingRs || How == THow::Simdutf;
  if (IntoBuffer && How != THow::EncodingRs && !WritesExpected(State, Way, How, All, Buffer)) return;
  std::int64_t Bytes = 0;
  std::size_t Next = 0;
  for (auto _ : State) {
    const TSample& S = All[Next];
    Next = Next + 1 == All.size() ? 0 : Next + 1;
    std::size_t Size;
    const std::uint8_t* In = InputOf(S, Way, Size);
    const auto N = static_cast<std::int32_t>(Size);
    const auto* InChars = reinterpret_cast<const char*>(In);
    Bytes += N;
    if (How == THow::Memcpy) {
      std::memcpy(Buffer.data(), In, Size);
      benchmark::ClobberMemory();
      continue;
    }
#if defined(TESTENCODING_BENCH_ENCODING_RS)
    if (How == THow::EncodingRs) {
      benchmark::DoNotOptimize(ConvertWithEncodingRs(Way, In, Size, Buffer));
      benchmark::ClobberMemory();
      continue;
    }
#endif
#if defined(TESTENCODING_BENCH_SIMDUTF)
    if (How == THow::Simdutf) {
      benchmark::DoNotOptimize(ConvertWithSimdutf(Way, In, Size, Buffer.data()));
      benchmark::ClobberMemory();
      continue;
    }
#endif
    const bool Public = How != THow::Into;
    switch (Way) {
      case TWay::Utf16ToPage:
        if (How == THow::PublicChars)
          benchmark::DoNotOptimize(Utf16->DecodeToChars(S.Utf16, 0, N));
        else if (Public)
          benchmark::DoNotOptimize(Utf16->DecodeToString(S.Utf16, 0, N));
        else
          benchmark::DoNotOptimize(Utf16->DecodeInto(In, N, Chars, S.PageUnits));
        break;
      case TWay::PageToUtf16:
        if (Public)
          benchmark::DoNotOptimize(Utf16->EncodeToBytes(S.Page));
        else
          benchmark::DoNotOptimize(Utf16->EncodeInto(InChars, N, Buffer.data(), 2 * N));
        break;
      case TWay::Utf8ToPage:
        if (How == THow::PublicChars)
          benchmark::DoNotOptimize(Utf8->DecodeToChars(S.Utf8, 0, N));
        else if (Public)
          benchmark::DoNotOptimize(Utf8->DecodeToString(S.Utf8, 0, N));
        else
          benchmark::DoNotOptimize(Utf8->DecodeInto(In, N, Chars, S.PageUnits));
        break;
      case TWay::PageToUtf8:
        if (Public)
          benchmark::DoNotOptimize(Utf8->EncodeToBytes(S.Page));
        else
          benchmark::DoNotOptimize(Utf8->EncodeInto(InChars, N, Buffer.data(), S.Utf8Bytes));
        break;
    }
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(Bytes);
}

const char* WayName(TWay Way) {
  constexpr const char* Names[] = {"Utf16ToPage", "PageToUtf16", "Utf8ToPage", "PageToUtf8"};
  return Names[static_cast<int>(Way)];
}
const char* LanguageName(TLanguage Language) {
  constexpr const char* Names[] = {"Russian",      "English",        "Plain",         "EnglishLatin1", "FrenchLatin1",
                                   "GermanLatin1", "EnglishDesktop", "FrenchDesktop", "GermanDesktop"};
  return Names[static_cast<int>(Language)];
}
const char* HowName(THow How) {
  constexpr const char* Names[] = {"Into", "Public", "PublicChars", "Memcpy", "EncodingRs", "simdutf"};
  return Names[static_cast<int>(How)];
}
constexpr const char* SizeNames[] = {"1MiB", "64KiBx16", "8MiB"};
constexpr const char* SizeLabels[] = {" 1 MiB", " 64 KiB", " 8 MiB"};
std::string RowName(TWay Way, TLanguage Language, THow How, TSize Size) {
  return std::string(WayName(Way)) + "/" + LanguageName(Language) + "/" + HowName(How) + "/" +
         SizeNames[static_cast<int>(Size)];
}

constexpr TWay Ways[] = {TWay::Utf16ToPage, TWay::PageToUtf16, TWay::Utf8ToPage, TWay::PageToUtf8};

#if defined(TESTENCODING_BENCH_ENCODING_RS)
constexpr bool WithEncodingRs = true;
#else
constexpr bool WithEncodingRs = false;
#endif
#if defined(TESTENCODING_BENCH_SIMDUTF)
constexpr bool WithSimdutf = true;
#else
constexpr bool WithSimdutf = false;
#endif

// Russian on 1251; all-ASCII and the realistic English elsewhere.
std::vector<TLanguage> Languages() {
  if (platform::SystemCodePage() == 1251) return {TLanguage::Russian};
  return {TLanguage::PlainEnglish, TLanguage::English};
}

void RegisterDirections() {
  for (const TSize Size : {TSize::Whole, TSize::Pieces})
    for (const TWay Way : Ways)
      for (const TLanguage Language : Languages())
        for (const THow How : {THow::Into, THow::Public, THow::PublicChars, THow::Memcpy, THow::EncodingRs}) {
          const bool Decodes = Way == TWay::Utf16ToPage || Way == TWay::Utf8ToPage;
          if (How == THow::PublicChars && !Decodes) continue;
          if (How == THow::EncodingRs && !WithEncodingRs) continue;
          benchmark::RegisterBenchmark(RowName(Way, Language, How, Size).c_str(), Convert, Language, Way, How, Size);
        }
}

// The Western texts on code page 1252, into a buffer: each Latin-1 text beside simdutf
// and its desktop twin, one after the other, so that a filter on the direction, the
// text's language and the size picks the three rows of one comparison.
constexpr TSize WesternSizes[] = {TSize::Whole, TSize::Pieces, TSize::Long};

void RegisterWestern() {
  for (const TSize Size : WesternSizes)
    for (const TWay Way : Ways)
      for (const TLanguage Latin1 : Latin1Texts) {
        benchmark::RegisterBenchmark(RowName(Way, Latin1, THow::Into, Size).c_str(), Convert, Latin1, Way, THow::Into,
                                     Size);
        if (WithSimdutf)
          benchmark::RegisterBenchmark(RowName(Way, Latin1, THow::Simdutf, Size).c_str(), Convert, Latin1, Way,
                                       THow::Simdutf, Size);
        const TLanguage Twin = DesktopTwin(Latin1);
        benchmark::RegisterBenchmark(RowName(Way, Twin, THow::Into, Size).c_str(), Convert, Twin, Way, THow::Into,
                                     Size);
      }
}

// Their goals: every direction at least simdutf's speed on the Latin-1 texts, and the
// desktop twins at least 0.9 of their Latin-1 text.
std::vector<bench::TGoal> WesternGoals() {
  std::vector<bench::TGoal> Goals;
  for (const TWay Way : Ways)
    for (const TLanguage Latin1 : Latin1Texts)
      for (const TSize Size : WesternSizes) {
        const std::string Label =
            std::string(WayName(Way)) + " " + LanguageName(Latin1) + SizeLabels[static_cast<int>(Size)];
        if (WithSimdutf)
          Goals.push_back({Label + " into a buffer / simdutf", RowName(Way, Latin1, THow::Into, Size),
                           RowName(Way, Latin1, THow::Simdutf, Size), 1.0});
        Goals.push_back({Label + " desktop twin / Latin-1", RowName(Way, DesktopTwin(Latin1), THow::Into, Size),
                         RowName(Way, Latin1, THow::Into, Size), 0.9});
      }
  return Goals;
}

// The goals of the rows above: all-ASCII English as a share of memcpy, the realistic
// English against all-ASCII, and each public call against the same conversion into a
// buffer.
std::vector<bench::TGoal> DirectionGoals() {
  std::vector<bench::TGoal> Goals;
  constexpr double ShareOfMemcpy[] = {1.4, 0.6, 0.9, 0.9};
  const std::vector<TLanguage> Spoken = Languages();
  for (const TWay Way : Ways) {
    const std::string W = WayName(Way);
    if (Spoken.front() == TLanguage::PlainEnglish) {
      Goals.push_back(
          {W + " all-ASCII into a buffer / memcpy", RowName(Way, TLanguage::PlainEnglish, THow::Into, TSize::Whole),
           RowName(Way, TLanguage::PlainEnglish, THow::Memcpy, TSize::Whole), ShareOfMemcpy[static_cast<int>(Way)]});
      Goals.push_back({W + " English / all-ASCII, into a buffer",
                       RowName(Way, TLanguage::English, THow::Into, TSize::Whole),
                       RowName(Way, TLanguage::PlainEnglish, THow::Into, TSize::Whole), 0.5});
    } else {
      Goals.push_back({W + " Russian into a buffer / memcpy (for reference)",
                       RowName(Way, Spoken.front(), THow::Into, TSize::Whole),
                       RowName(Way, Spoken.front(), THow::Memcpy, TSize::Whole), 0});
    }
    if (WithEncodingRs)
      for (const TLanguage Language : Spoken)
        Goals.push_back({W + " " + LanguageName(Language) + " 1 MiB into a buffer / encoding_rs (for reference)",
                         RowName(Way, Language, THow::Into, TSize::Whole),
                         RowName(Way, Language, THow::EncodingRs, TSize::Whole), 0});
    for (const TLanguage Language : Spoken)
      for (const TSize Size : {TSize::Whole, TSize::Pieces}) {
        const std::string Label = W + " " + LanguageName(Language) + SizeLabels[static_cast<int>(Size)];
        Goals.push_back({Label + " public / into", RowName(Way, Language, THow::Public, Size),
                         RowName(Way, Language, THow::Into, Size), 0.8});
        if (Way == TWay::Utf16ToPage || Way == TWay::Utf8ToPage)
          Goals.push_back({Label + " DecodeToChars / into", RowName(Way, Language, THow::PublicChars, Size),
                           RowName(Way, Language, THow::Into, Size), 0.8});
      }
  }
  return Goals;
}

void Register(bool Quick) {
  if (!DoubleByte()) RegisterDirections();
  if (platform::SystemCodePage() == 1252) RegisterWestern();
  for (auto [Units, Label] : {std::pair{Small, "1MiB"}, std::pair{Large, "64MiB"}}) {
    if (Quick && Units == Large) continue;
    const std::string L = Label;
    const TCase Case{Units};
    const bool Both = Units == Small;
    benchmark::RegisterBenchmark(("Decode/Project/" + L).c_str(), Decode, Case, false);
    benchmark::RegisterBenchmark(("Decode/ICU/" + L).c_str(), DecodeIcu, Case);
    benchmark::RegisterBenchmark(("Encode/Project/" + L).c_str(), Encode, Case, false);
    benchmark::RegisterBenchmark(("Encode/ICU/" + L).c_str(), EncodeIcu, Case);
    if (!Both) continue;
    benchmark::RegisterBenchmark(("Decode/iconv/" + L).c_str(), DecodeIconv, Case);
    benchmark::RegisterBenchmark(("Memcpy/" + L).c_str(), Memcpy, Case);
    benchmark::RegisterBenchmark(("DecodeBigEndian/Project/" + L).c_str(), Decode, Case, true);
    benchmark::RegisterBenchmark(("Encode/iconv/" + L).c_str(), EncodeIconv, Case);
    benchmark::RegisterBenchmark(("EncodeBigEndian/Project/" + L).c_str(), Encode, Case, true);
    // The double-byte pages again on ASCII-heavy text, and on mixed text beside ICU.
    for (const TKind Kind : {TKind::Prose, TKind::Log, TKind::Mixed}) {
      if (Kind != TKind::Prose && !DoubleByte()) continue;
      const TCase Which{Units, Kind};
      const bool Ascii = Kind == TKind::Log;
      const std::string W = L + (Kind == TKind::Log ? "-ascii" : Kind == TKind::Mixed ? "-mixed" : "");
      if (Kind == TKind::Mixed) {
        for (const char* Who : {"Project", "ICU"}) {
          const bool Ours = *Who == 'P';
          const std::string Suffix = std::string("/") + Who + "/" + W;
          if (Ours) {
            benchmark::RegisterBenchmark(("Decode" + Suffix).c_str(), Decode, Which, false);
            benchmark::RegisterBenchmark(("Encode" + Suffix).c_str(), Encode, Which, false);
            benchmark::RegisterBenchmark(("Utf8Encode" + Suffix).c_str(), Utf8Encode, Which);
            benchmark::RegisterBenchmark(("Utf8Decode" + Suffix).c_str(), Utf8Decode, Which);
          } else {
            benchmark::RegisterBenchmark(("Decode" + Suffix).c_str(), DecodeIcu, Which);
            benchmark::RegisterBenchmark(("Encode" + Suffix).c_str(), EncodeIcu, Which);
            benchmark::RegisterBenchmark(("Utf8Encode" + Suffix).c_str(), Utf8EncodeIcu, Which);
            benchmark::RegisterBenchmark(("Utf8Decode" + Suffix).c_str(), Utf8DecodeIcu, Which);
          }
        }
        continue;
      }
      RegisterEncodingRs(W, Which);
      if (Ascii) {
        benchmark::RegisterBenchmark(("Decode/Project/" + W).c_str(), Decode, Which, false);
        benchmark::RegisterBenchmark(("Decode/ICU/" + W).c_str(), DecodeIcu, Which);
        benchmark::RegisterBenchmark(("Decode/iconv/" + W).c_str(), DecodeIconv, Which);
        benchmark::RegisterBenchmark(("Encode/Project/" + W).c_str(), Encode, Which, false);
        benchmark::RegisterBenchmark(("Encode/ICU/" + W).c_str(), EncodeIcu, Which);
        benchmark::RegisterBenchmark(("Encode/iconv/" + W).c_str(), EncodeIconv, Which);
      }
      benchmark::RegisterBenchmark(("Utf8Encode/Project/" + W).c_str(), Utf8Encode, Which);
      benchmark::RegisterBenchmark(("Utf8Encode/ICU/" + W).c_str(), Utf8EncodeIcu, Which);
      benchmark::RegisterBenchmark(("Utf8Encode/iconv/" + W).c_str(), Utf8EncodeIconv, Which);
      benchmark::RegisterBenchmark(("Utf8Decode/Project/" + W).c_str(), Utf8Decode, Which);
      benchmark::RegisterBenchmark(("Utf8Decode/ICU/" + W).c_str(), Utf8DecodeIcu, Which);
      benchmark::RegisterBenchmark(("Utf8Decode/iconv/" + W).c_str(), Utf8DecodeIconv, Which);
    }
  }
}

// Whether the kernels run at their best on a processor with AVX-512, where the mixed
// text's goals ask more of them than with AVX2 alone.
bool BestWithAvx512() {
  const char* Kernels = std::getenv("TESTENCODING_KERNELS");
  return (Kernels == nullptr || *Kernels == '\0') && __builtin_cpu_supports("avx512bw");
}

// The goals of a double-byte page: each of the four conversions at least 3x ICU on the
// language's text and 8x on ASCII-heavy text; on mixed text 3x with AVX2, 4x with AVX-512.
std::vector<bench::TGoal> DoubleByteGoals() {
  std::vector<bench::TGoal> Goals;
  const std::pair<const char*, const char*> Conversions[] = {{"UTF-16 -> page, SharedUnicode DecodeToString", "Decode"},
                                                             {"page -> UTF-16, SharedUnicode EncodeToBytes", "Encode"},
                                                             {"UTF-8 -> page, SharedUTF8 DecodeToString", "Utf8Decode"},
                                                             {"page -> UTF-8, SharedUTF8 EncodeToBytes", "Utf8Encode"}};
  for (const char* Size : {"1MiB", "1MiB-ascii"}) {
    const bool Ascii = std::string(Size).find("ascii") != std::string::npos;
    for (const auto& [Name, Bench] : Conversions) {
      const std::string B = Bench;
      Goals.push_back({std::string(Name) + (Ascii ? ", ASCII-heavy / ICU" : ", prose / ICU"), B + "/Project/" + Size,
                       B + "/ICU/" + Size, Ascii ? 8.0 : 3.0});
    }
    for (const auto& [Name, Bench] : Conversions) {
      const std::string B = Bench;
      Goals.push_back({std::string(Name) + (Ascii ? ", ASCII-heavy / iconv" : ", prose / iconv"),
                       B + "/Project/" + Size, B + "/iconv/" + Size, 0});
      if (WithEncodingRs)
        Goals.push_back({std::string(Name) + (Ascii ? ", ASCII-heavy / encoding_rs" : ", prose / encoding_rs"),
                         B + "/Project/" + Size, B + "/encoding_rs/" + Size, 0});
    }
  }
  for (const auto& [Name, Bench] : Conversions) {
    const std::string B = Bench;
    Goals.push_back({std::string(Name) + ", mixed / ICU", B + "/Project/1MiB-mixed", B + "/ICU/1MiB-mixed",
                     BestWithAvx512() ? 4.0 : 3.0});
  }
  Goals.push_back({"DecodeToString 64 MiB / ICU, fresh results", "Decode/Project/64MiB", "Decode/ICU/64MiB", 1.0});
  Goals.push_back({"EncodeToBytes 64 MiB / ICU, fresh results", "Encode/Project/64MiB", "Encode/ICU/64MiB", 1.0});
  return Goals;
}

}  // namespace

int main(int Argc, char** Argv) {
  Register(bench::Quick());
  benchmark::Initialize(&Argc, Argv);
  const std::uint32_t Page = platform::SystemCodePage();
  const bool Russian = Page == 1251;
  std::vector<bench::TGoal> Goals = DoubleByte() ? DoubleByteGoals() : DirectionGoals();
  if (Page == 1252) {
    const std::vector<bench::TGoal> Western = WesternGoals();
    Goals.insert(Goals.end(), Western.begin(), Western.end());
  }
#if defined(TESTENCODING_BENCH_SIMDUTF)
  // An unknown SIMDUTF_FORCE_IMPLEMENTATION converts nothing; the name says which ran.
  if (Page == 1252) {
    benchmark::AddCustomContext("simdutf", bench::simdutf_peer::Implementation());
    std::printf("simdutf implementation: %s\n", bench::simdutf_peer::Implementation().c_str());
  }
#endif
  if (!DoubleByte())
    Goals.insert(
        Goals.end(),
        {{"DecodeToString 1 MiB / ICU", "Decode/Project/1MiB", "Decode/ICU/1MiB", Russian ? 8.0 : 3.0},
         {"DecodeToString 1 MiB / memcpy of the same input", "Decode/Project/1MiB", "Memcpy/1MiB", 0.40},
         {"DecodeToString 1 MiB / iconv (for reference)", "Decode/Project/1MiB", "Decode/iconv/1MiB", 0},
         {"EncodeToBytes 1 MiB / ICU", "Encode/Project/1MiB", "Encode/ICU/1MiB", 1.5},
         {"EncodeToBytes 1 MiB / iconv (for reference)", "Encode/Project/1MiB", "Encode/iconv/1MiB", 0},
         {"big-endian decode / little-endian decode", "DecodeBigEndian/Project/1MiB", "Decode/Project/1MiB", 1 / 1.2},
         {"big-endian encode / little-endian encode", "EncodeBigEndian/Project/1MiB", "Encode/Project/1MiB", 1 / 1.2},
         {"UTF-8 EncodeToBytes / ICU", "Utf8Encode/Project/1MiB", "Utf8Encode/ICU/1MiB", 3.0},
         {"UTF-8 DecodeToString / ICU", "Utf8Decode/Project/1MiB", "Utf8Decode/ICU/1MiB", 3.0},
         {"DecodeToString 64 MiB / ICU, fresh results", "Decode/Project/64MiB", "Decode/ICU/64MiB", 1.0},
         {"EncodeToBytes 64 MiB / ICU, fresh results", "Encode/Project/64MiB", "Encode/ICU/64MiB", 1.0}});
  const std::string Text = DoubleByte() ? " (its language's text, and an ASCII-heavy log)"
                           : Russian    ? " (Russian text)"
                                        : " (English text)";
  bench::TRatioReporter Reporter("on code page " + std::to_string(Page) + Text, Goals);
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  return WrongResult ? 1 : 0;
}
