/*
 * Chooses which conversion implementation the process runs, and describes what it runs for a page.
 * The candidates compiled into this build are checked once against the processor's features,
 * giving AllImplementations in order of preference. BestImplementation takes the first of those,
 * or one named by an environment variable, and keeps that choice for the rest of the process.
 * WhatRuns reads a page's description through TCodePage::Find and names the steps of a given
 * implementation that each of the page's conversions would use.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepages/Kernels_p.h"
#include "platform/codepages/MultiByteBlock_p.h"
#include "platform/codepages/MultiByte_p.h"

namespace platform::detail {

namespace {

// Every implementation this build has, in the order they are preferred.
const TImplementation* const Candidates[] = {
#if defined(__SSE2__)
    &Avx512Implementation,
    &Avx2Implementation,
    &Sse2Implementation,
#endif
    &ScalarImplementation,
};

// The one look at the processor.
unsigned ProcessorFeatures() {
  unsigned Features = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2"))
    Features |= Avx2Feature;
  // The AVX2 bit is required first, so Avx512Feature is only ever set together with Avx2Feature.
  if ((Features & Avx2Feature) != 0 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
      __builtin_cpu_supports("avx512vbmi2"))
    Features |= Avx512Feature;
#endif
  // On other processors this stays 0, so only candidates whose Needs are empty pass the filter.
  return Features;
}

}  // namespace

const std::vector<const TImplementation*>& AllImplementations() {
  static const std::vector<const TImplementation*> All = [] {
    const unsigned Features = ProcessorFeatures();
    std::vector<const TImplementation*> Runnable;
    // A candidate is kept only when every bit of its Needs is among Features; the order of
    // Candidates is kept, so the first entry is the most preferred runnable one.
    for (const TImplementation* Candidate : Candidates)
      if ((Candidate->Needs & ~Features) == 0) Runnable.push_back(Candidate);
    return Runnable;
  }();
  return All;
}

const TImplementation& BestImplementation() {
  // TESTENCODING_KERNELS=<name> ("sse2", "scalar", ...) runs a lesser implementation
  // than the processor allows, so that one machine can measure what users of an older
  // processor get; a name this processor cannot run is ignored.
  static const TImplementation& Best = []() -> const TImplementation& {
    // The variable is read once, at the first call; setting it later changes nothing.
    if (const char* Wanted = std::getenv("TESTENCODING_KERNELS"))
      for (const TImplementation* Candidate : AllImplementations())
        if (std::strcmp(Candidate->Name, Wanted) == 0) return *Candidate;
    return *AllImplementations().front();
  }();
  return Best;
}

std::string WhatRuns(std::uint32_t CodePage, const TImplementation& With) {
  const auto Names = [](auto Steps) {
    std::string Line;
    for (const auto* Step : Steps) Line += std::string(Step->Name) + ", ";
    // Steps named "x" and "y" give "x, y, then scalar"; no steps gives just "scalar".
    return Line.empty() ? std::string("scalar") : Line + "then scalar";
  };
  std::string Line = std::to_string(CodePage) + " on " + With.Name + ": ";
  const TCodePage* Page = TCodePage::Find(CodePage);
  if (Page == nullptr) return Line + "no such page";
  if (Page->Number() == 65001) return Line + "UTF-8, scalar, counted by the UTF-8 steps " + Names(With.Utf8);
  if (const TSingleByteTables* Tables = Page->Tables()) {
    Line += "single-byte; with UTF-16 " + Names(SingleByteKernelsFor(*Tables, With).Steps);
    return Line + "; with UTF-8 " + (Tables->Utf8Direct ? Names(With.Utf8) : std::string("through UTF-16"));
  }
  if (const TMultiByteTables* Tables = Page->MultiByteTables()) {
    const TMultiByteKernels& Steps = With.MultiByte;
    Line += std::string("double-byte; ASCII runs ") + (Tables->AsciiIsItself ? Steps.Ascii.Name : "none");
    Line += "; UTF-16 to the page counted by " + Names(Steps.TwoByteUnits) + "; from UTF-8 " + Names(Steps.FromUtf8);
    // For pages whose tables are not read by blocks, the description ends without the block steps.
    if (!multibyte::ReadsByBlocks(*Tables)) return Line + "; no blocks";
    return Line + "; blocks to UTF-16 " + Names(Steps.BlocksToUtf16) + "; blocks to UTF-8 " + Names(Steps.BlocksToUtf8);
  }
  return Line + "ICU";
}

}  // namespace platform::detail
