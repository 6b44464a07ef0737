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
// different ones taken in turn, so that the branch predictor cannot learn the text.
// They measure the single-byte pages; the double-byte ones have rows of their own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "Ratios.h"
#include "Texts.h"
#include "competitors/Competitors.h"
#if defined(TESTENCODING_BENCH_ENCODING_RS)
#include "competitors/EncodingRs.h"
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

// Which text: the page's prose, or (double-byte pages) an ASCII-heavy log.
struct TCase {
  std::size_t Units;
  bool AsciiHeavy = false;
};

const TInput& Input(TCase Case) {
  static std::map<std::pair<std::size_t, bool>, std::unique_ptr<TInput>> Inputs;
  auto& Slot = Inputs[{Case.Units, Case.AsciiHeavy}];
  if (!Slot) {
    const std::uint32_t Page = platform::SystemCodePage();
    const std::u16string Text = !DoubleByte()     ? bench::MakeText(Page == 1251, Case.Units)
                                : Case.AsciiHeavy ? bench::MakeAsciiHeavyText(Page, Case.Units)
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

void Decode(benchmark::State& State, TCase Case, bool BigEndian) {
  const TInput& In = Input(Case);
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

using bench::TLanguage;

enum class TWay { Utf16ToPage, PageToUtf16, Utf8ToPage, PageToUtf8 };
enum class THow { Into, Public, PublicChars, Memcpy, EncodingRs };

// One text in every form the conversions read.
struct TSample {
  TBytes Utf16;      // little-endian
  std::string Page;  // the system code page
  TBytes Utf8;
  std::int32_t PageUnits, Utf8Bytes;  // the sizes of the results, for the buffers
};

constexpr std::size_t WholeUnits = 512 * 1024;  // 1 MiB as UTF-16
constexpr int PieceCount = 16;                  // pieces of 64 KiB as UTF-16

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
const std::vector<TSample>& Samples(TLanguage Language, bool Pieces) {
  static std::map<std::pair<TLanguage, bool>, std::vector<TSample>> Made;
  auto& Slot = Made[{Language, Pieces}];
  if (Slot.empty()) {
    const std::u16string Text = bench::MakeText(Language, WholeUnits);
    const std::size_t Step = Pieces ? WholeUnits / PieceCount : WholeUnits;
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

void Convert(benchmark::State& State, TLanguage Language, TWay Way, THow How, bool Pieces) {
  const std::vector<TSample>& All = Samples(Language, Pieces);
  const TEncoding* Utf16 = TEncoding::SharedUnicode();
  const TEncoding* Utf8 = TEncoding::SharedUTF8();
  std::size_t Largest = 0;
  for (const TSample& S : All) Largest = std::max({Largest, S.Utf16.size(), S.Utf8.size()});
  std::vector<std::uint8_t> Buffer(Largest);  // made beforehand, and warm
  auto* const Chars = reinterpret_cast<char*>(Buffer.data());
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
  constexpr const char* Names[] = {"Russian", "English", "Plain"};
  return Names[static_cast<int>(Language)];
}
const char* HowName(THow How) {
  constexpr const char* Names[] = {"Into", "Public", "PublicChars", "Memcpy", "EncodingRs"};
  return Names[static_cast<int>(How)];
}
std::string RowName(TWay Way, TLanguage Language, THow How, bool Pieces) {
  return std::string(WayName(Way)) + "/" + LanguageName(Language) + "/" + HowName(How) +
         (Pieces ? "/64KiBx16" : "/1MiB");
}

constexpr TWay Ways[] = {TWay::Utf16ToPage, TWay::PageToUtf16, TWay::Utf8ToPage, TWay::PageToUtf8};

#if defined(TESTENCODING_BENCH_ENCODING_RS)
constexpr bool WithEncodingRs = true;
#else
constexpr bool WithEncodingRs = false;
#endif

// Russian on 1251; all-ASCII and the realistic English elsewhere.
std::vector<TLanguage> Languages() {
  if (platform::SystemCodePage() == 1251) return {TLanguage::Russian};
  return {TLanguage::PlainEnglish, TLanguage::English};
}

void RegisterDirections() {
  for (const bool Pieces : {false, true})
    for (const TWay Way : Ways)
      for (const TLanguage Language : Languages())
        for (const THow How : {THow::Into, THow::Public, THow::PublicChars, THow::Memcpy, THow::EncodingRs}) {
          const bool Decodes = Way == TWay::Utf16ToPage || Way == TWay::Utf8ToPage;
          if (How == THow::PublicChars && !Decodes) continue;
          if (How == THow::EncodingRs && !WithEncodingRs) continue;
          benchmark::RegisterBenchmark(RowName(Way, Language, How, Pieces).c_str(), Convert, Language, Way, How,
                                       Pieces);
        }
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
          {W + " all-ASCII into a buffer / memcpy", RowName(Way, TLanguage::PlainEnglish, THow::Into, false),
           RowName(Way, TLanguage::PlainEnglish, THow::Memcpy, false), ShareOfMemcpy[static_cast<int>(Way)]});
      Goals.push_back({W + " English / all-ASCII, into a buffer", RowName(Way, TLanguage::English, THow::Into, false),
                       RowName(Way, TLanguage::PlainEnglish, THow::Into, false), 0.5});
    } else {
      Goals.push_back({W + " Russian into a buffer / memcpy (for reference)",
                       RowName(Way, Spoken.front(), THow::Into, false),
                       RowName(Way, Spoken.front(), THow::Memcpy, false), 0});
    }
    if (WithEncodingRs)
      for (const TLanguage Language : Spoken)
        Goals.push_back({W + " " + LanguageName(Language) + " 1 MiB into a buffer / encoding_rs (for reference)",
                         RowName(Way, Language, THow::Into, false), RowName(Way, Language, THow::EncodingRs, false),
                         0});
    for (const TLanguage Language : Spoken)
      for (const bool Pieces : {false, true}) {
        const std::string Label = W + " " + LanguageName(Language) + (Pieces ? " 64 KiB" : " 1 MiB");
        Goals.push_back({Label + " public / into", RowName(Way, Language, THow::Public, Pieces),
                         RowName(Way, Language, THow::Into, Pieces), 0.8});
        if (Way == TWay::Utf16ToPage || Way == TWay::Utf8ToPage)
          Goals.push_back({Label + " DecodeToChars / into", RowName(Way, Language, THow::PublicChars, Pieces),
                           RowName(Way, Language, THow::Into, Pieces), 0.8});
      }
  }
  return Goals;
}

void Register(bool Quick) {
  if (!DoubleByte()) RegisterDirections();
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
    // The double-byte pages again on ASCII-heavy text.
    for (const bool Ascii : {false, true}) {
      if (Ascii && !DoubleByte()) continue;
      const TCase Which{Units, Ascii};
      const std::string W = L + (Ascii ? "-ascii" : "");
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

// The goals of a double-byte page: each of the four conversions at least 3x ICU on the
// language's text and 8x on ASCII-heavy text.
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
  return 0;
}
