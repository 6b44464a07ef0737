// Loading a large UTF-16 LE file with its mark into an encoded string list, beside
// reading the same file into a new buffer; and the peak memory of the load.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "Ratios.h"
#include "Texts.h"
#include "encoded_list/TestEncoding2.h"
#include "platform/CodePages.h"

namespace {

using TestEncoding1::TEncoding;

// Set once by MakeFile before any benchmark is registered; both benchmarks read them, and main
// removes the file at the end.
std::string FilePath;
std::int64_t FileSize = 0;

// Writes the FF FE mark, then repeats the little-endian bytes of a 4 Mi-character chunk, cutting
// the last copy so the file is exactly Bytes long; for example, with Bytes of 4 MiB and an 8 MiB
// chunk, a single write of 4 MiB minus 2 bytes follows the mark.
void MakeFile(std::int64_t Bytes) {
  char Template[] = "/tmp/testencoding-load-XXXXXX";
  const int Handle = mkstemp(Template);
  FilePath = Template;
  // The system code page's own language: Japanese under 932, Russian under 1251.
  const std::uint32_t Page = platform::SystemCodePage();
  const std::u16string Chunk =
      platform::CodePageMaxCharSize(0) == 2 ? bench::MakeEastAsianText(Page, 4 << 20) : bench::MakeText(true, 4 << 20);
  const auto ChunkBytes = bench::LittleEndianBytes(Chunk);
  const unsigned char Mark[2] = {0xFF, 0xFE};
  if (write(Handle, Mark, 2) != 2) std::abort();
  // Written starts at 2 because the mark counts toward Bytes.
  for (std::int64_t Written = 2; Written < Bytes;) {
    const auto N =
        static_cast<std::size_t>(std::min<std::int64_t>(Bytes - Written, static_cast<std::int64_t>(ChunkBytes.size())));
    if (write(Handle, ChunkBytes.data(), N) != static_cast<ssize_t>(N)) std::abort();
    Written += static_cast<std::int64_t>(N);
  }
  close(Handle);
  FileSize = Bytes;
}

// Resident memory now and at its peak, in bytes; the peak is reset first when asked.
std::int64_t ProcStatus(const char* Field) {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind(Field, 0) == 0) return std::stoll(Line.substr(std::string(Field).size())) * 1024;
  return 0;
}
// Writing 5 to clear_refs resets the peak resident set (VmHWM) to the current resident set, so
// each load's peak is measured on its own.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Each iteration allocates a fresh buffer of the file's size and reads until the buffer is full or
// read returns zero or an error.
void ReadIntoBuffer(benchmark::State& State) {
  for (auto _ : State) {
    const int Handle = open(FilePath.c_str(), O_RDONLY);
    std::unique_ptr<std::uint8_t[]> Buffer(new std::uint8_t[static_cast<std::size_t>(FileSize)]);
    std::int64_t Done = 0;
    while (Done < FileSize) {
      const ssize_t N = read(Handle, Buffer.get() + Done, static_cast<std::size_t>(FileSize - Done));
      if (N <= 0) break;
      Done += N;
    }
    close(Handle);
    benchmark::DoNotOptimize(Buffer.get());
  }
  State.SetBytesProcessed(State.iterations() * FileSize);
}

void LoadStringList(benchmark::State& State) {
  // Keeps the largest rise of the peak over the resident set before the load, across all
  // iterations.
  std::int64_t Peak = 0;
  for (auto _ : State) {
    ResetPeak();
    const std::int64_t Before = ProcStatus("VmRSS:");
    {
      TestEncoding2::TStringList List;
      List.LoadFromFileEncoded(FilePath, TEncoding::SharedUnicode());
      // The peak is read while List still holds its lines, so they count toward it.
      Peak = std::max(Peak, ProcStatus("VmHWM:") - Before);
      benchmark::DoNotOptimize(List.Count());
      State.PauseTiming();  // freeing the lines is not part of the load
    }
    // Timing resumes only after List's destructor has run at the closing brace.
    State.ResumeTiming();
  }
  State.SetBytesProcessed(State.iterations() * FileSize);
  State.counters["peak_to_file"] = static_cast<double>(Peak) / static_cast<double>(FileSize);
}

}  // namespace

int main(int Argc, char** Argv) {
  // A quick run makes a 4 MiB file, though the benchmark names still say 256MiB.
  MakeFile(bench::Quick() ? 4LL << 20 : 256LL << 20);
  benchmark::RegisterBenchmark("Load/ReadIntoBuffer/256MiB", ReadIntoBuffer)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Load/StringList/256MiB", LoadStringList)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&Argc, Argv);
  bench::TRatioReporter Reporter("for a 256 MiB UTF-16 LE file (peak_to_file above: at most 2)",
                                 {{"string list load / read into a buffer, as speed", "Load/StringList/256MiB",
                                   "Load/ReadIntoBuffer/256MiB", 1 / 3.0}});
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  // mkstemp left the file in place, so it is removed here.
  std::remove(FilePath.c_str());
  return 0;
}
