// The encodings' conversions beside ICU, glibc's iconv and memcpy, in one process.
// The system code page decides the text: Russian for 1251, English otherwise; run it
// once per code page (bench/run.sh does). After the measurements it prints each goal's
// ratio.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>

#include "Ratios.h"
#include "Texts.h"
#include "competitors/Competitors.h"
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

const TInput& Input(std::size_t Units) {
  static std::map<std::size_t, std::unique_ptr<TInput>> Inputs;
  auto& Slot = Inputs[Units];
  if (!Slot) {
    const bool Russian = platform::SystemCodePage() == 1251;
    Slot = std::make_unique<TInput>();
    Slot->Units = Units;
    Slot->Little = bench::LittleEndianBytes(bench::MakeText(Russian, Units));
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

void Decode(benchmark::State& State, std::size_t Units, bool BigEndian) {
  const TInput& In = Input(Units);
  const TBytes& Bytes = BigEndian ? In.Big : In.Little;
  const TEncoding* Encoding = BigEndian ? TEncoding::SharedBigEndianUnicode() : TEncoding::SharedUnicode();
  for (auto _ : State)
    benchmark::DoNotOptimize(Encoding->DecodeToString(Bytes, 0, static_cast<std::int32_t>(Bytes.size())));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Bytes.size()));
}

void DecodeIcu(benchmark::State& State, std::size_t Units) {
  const TInput& In = Input(Units);
  const bench::TIcu Icu(IcuName().c_str());
  for (auto _ : State) benchmark::DoNotOptimize(Icu.FromUtf16(In.Little.data(), In.Units));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Little.size()));
}

void DecodeIconv(benchmark::State& State, std::size_t Units) {
  const TInput& In = Input(Units);
  const bench::TIconv Iconv(IconvName().c_str(), "UTF-16LE");
  for (auto _ : State) benchmark::DoNotOptimize(Iconv.Convert(In.Little.data(), In.Little.size(), In.Units));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Little.size()));
}

void Memcpy(benchmark::State& State, std::size_t Units) {
  const TInput& In = Input(Units);
  std::vector<std::uint8_t> Warm(In.Little.size());
  for (auto _ : State) {
    std::memcpy(Warm.data(), In.Little.data(), In.Little.size());
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Little.size()));
}

void Encode(benchmark::State& State, std::size_t Units, bool BigEndian) {
  const TInput& In = Input(Units);
  const TEncoding* Encoding = BigEndian ? TEncoding::SharedBigEndianUnicode() : TEncoding::SharedUnicode();
  for (auto _ : State) benchmark::DoNotOptimize(Encoding->EncodeToBytes(In.Ansi));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Ansi.size()));
}

void EncodeIcu(benchmark::State& State, std::size_t Units) {
  const TInput& In = Input(Units);
  const bench::TIcu Icu(IcuName().c_str());
  for (auto _ : State) benchmark::DoNotOptimize(Icu.ToUtf16(In.Ansi));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Ansi.size()));
}

void EncodeIconv(benchmark::State& State, std::size_t Units) {
  const TInput& In = Input(Units);
  const bench::TIconv Iconv("UTF-16LE", IconvName().c_str());
  for (auto _ : State) benchmark::DoNotOptimize(Iconv.Convert(In.Ansi.data(), In.Ansi.size(), 2 * In.Ansi.size()));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Ansi.size()));
}

void Utf8Encode(benchmark::State& State, std::size_t Units) {
  const TInput& In = Input(Units);
  for (auto _ : State) benchmark::DoNotOptimize(TEncoding::SharedUTF8()->EncodeToBytes(In.Ansi));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Ansi.size()));
}

void Utf8EncodeIcu(benchmark::State& State, std::size_t Units) {
  const TInput& In = Input(Units);
  const bench::TIcu To("UTF-8"), From(IcuName().c_str());
  for (auto _ : State) benchmark::DoNotOptimize(bench::IcuConvert(To, From, In.Ansi, 3 * In.Ansi.size()));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Ansi.size()));
}

void Utf8EncodeIconv(benchmark::State& State, std::size_t Units) {
  const TInput& In = Input(Units);
  const bench::TIconv Iconv("UTF-8", IconvName().c_str());
  for (auto _ : State) benchmark::DoNotOptimize(Iconv.Convert(In.Ansi.data(), In.Ansi.size(), 3 * In.Ansi.size()));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Ansi.size()));
}

void Utf8Decode(benchmark::State& State, std::size_t Units) {
  const TInput& In = Input(Units);
  const TBytes Bytes(In.Utf8.begin(), In.Utf8.end());
  for (auto _ : State)
    benchmark::DoNotOptimize(
        TEncoding::SharedUTF8()->DecodeToString(Bytes, 0, static_cast<std::int32_t>(Bytes.size())));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Bytes.size()));
}

void Utf8DecodeIcu(benchmark::State& State, std::size_t Units) {
  const TInput& In = Input(Units);
  const bench::TIcu To(IcuName().c_str()), From("UTF-8");
  for (auto _ : State) benchmark::DoNotOptimize(bench::IcuConvert(To, From, In.Utf8, In.Utf8.size()));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Utf8.size()));
}

void Utf8DecodeIconv(benchmark::State& State, std::size_t Units) {
  const TInput& In = Input(Units);
  const bench::TIconv Iconv(IconvName().c_str(), "UTF-8");
  for (auto _ : State) benchmark::DoNotOptimize(Iconv.Convert(In.Utf8.data(), In.Utf8.size(), In.Utf8.size()));
  State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * In.Utf8.size()));
}

void Register(bool Quick) {
  for (auto [Units, Label] : {std::pair{Small, "1MiB"}, std::pair{Large, "64MiB"}}) {
    if (Quick && Units == Large) continue;
    const std::string L = Label;
    const bool Both = Units == Small;
    benchmark::RegisterBenchmark(("Decode/Project/" + L).c_str(), Decode, Units, false);
    benchmark::RegisterBenchmark(("Decode/ICU/" + L).c_str(), DecodeIcu, Units);
    benchmark::RegisterBenchmark(("Encode/Project/" + L).c_str(), Encode, Units, false);
    benchmark::RegisterBenchmark(("Encode/ICU/" + L).c_str(), EncodeIcu, Units);
    if (!Both) continue;
    benchmark::RegisterBenchmark(("Decode/iconv/" + L).c_str(), DecodeIconv, Units);
    benchmark::RegisterBenchmark(("Memcpy/" + L).c_str(), Memcpy, Units);
    benchmark::RegisterBenchmark(("DecodeBigEndian/Project/" + L).c_str(), Decode, Units, true);
    benchmark::RegisterBenchmark(("Encode/iconv/" + L).c_str(), EncodeIconv, Units);
    benchmark::RegisterBenchmark(("EncodeBigEndian/Project/" + L).c_str(), Encode, Units, true);
    benchmark::RegisterBenchmark(("Utf8Encode/Project/" + L).c_str(), Utf8Encode, Units);
    benchmark::RegisterBenchmark(("Utf8Encode/ICU/" + L).c_str(), Utf8EncodeIcu, Units);
    benchmark::RegisterBenchmark(("Utf8Encode/iconv/" + L).c_str(), Utf8EncodeIconv, Units);
    benchmark::RegisterBenchmark(("Utf8Decode/Project/" + L).c_str(), Utf8Decode, Units);
    benchmark::RegisterBenchmark(("Utf8Decode/ICU/" + L).c_str(), Utf8DecodeIcu, Units);
    benchmark::RegisterBenchmark(("Utf8Decode/iconv/" + L).c_str(), Utf8DecodeIconv, Units);
  }
}

}  // namespace

int main(int Argc, char** Argv) {
  Register(bench::Quick());
  benchmark::Initialize(&Argc, Argv);
  const bool Russian = platform::SystemCodePage() == 1251;
  bench::TRatioReporter Reporter(
      "on code page " + std::to_string(platform::SystemCodePage()) + (Russian ? " (Russian text)" : " (English text)"),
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
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  return 0;
}
