// NOT PART OF THE PUBLIC API: the conversion kernels behind the fast paths.
//
// Each kernel has one scalar reference and vector forms (SSE2, present on every x86-64
// processor, and AVX2 where the processor has it). The best form is chosen once, at
// first use, by `BestSingleByteKernels`, since the processor does not change while the
// program runs; tests run every form against the reference and against ICU.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/CodePageTables_p.h"

namespace platform::detail {

TLinearRun FindLinearRun(const TSingleByteTables& Tables);

// Whole-run conversions of a single-byte page; the caller has checked the room.
struct TSingleByteKernels {
  const char* Name;
  void (*ToUtf16)(const TSingleByteTables& Tables, const char* Src, std::int32_t Count, std::uint8_t* Dst,
                  TByteOrder Order);
  void (*FromUtf16)(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int32_t Count, TByteOrder Order,
                    char* Dst);
};

// Every form this processor can run, the scalar reference first.
const std::vector<const TSingleByteKernels*>& AllSingleByteKernels();
const TSingleByteKernels& BestSingleByteKernels();

// UTF-8, as ICU's converter with this platform's substitutions reads and writes it:
// each maximal ill-formed subsequence reads as one U+FFFD, a lone surrogate writes as
// U+FFFD. With `Dst` null the result is the size needed; 0 when it does not fit.
std::int32_t Utf8ToUtf16(const char* Src, std::int32_t Count, std::uint8_t* Dst, std::int32_t DstCapacity,
                         TByteOrder Order);
std::int32_t Utf16ToUtf8(const std::uint8_t* Src, std::int32_t Count, TByteOrder Order, char* Dst,
                         std::int32_t DstCapacity);

// A single-byte page and UTF-8 straight, as CodePages.h's AnsiToUtf8 and Utf8ToAnsi.
std::int32_t SingleByteToUtf8(const TSingleByteTables& Tables, const char* Src, std::int32_t Count, char* Dst,
                              std::int32_t DstCapacity);
std::int32_t Utf8ToSingleByte(const TSingleByteTables& Tables, const char* Src, std::int32_t Count, char* Dst,
                              std::int32_t DstCapacity);

// The vector steps of `Utf8ToSingleByte`, 16 bytes of ASCII and two-byte sequences
// each: converts from `I` on while the steps hold nothing else and there is room, and
// returns the characters written, `I` moved past the bytes taken.
struct TUtf8StepKernel {
  const char* Name;
  std::int32_t (*Run)(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int32_t Count, std::int32_t& I,
                      char* Dst, std::int32_t Room);
};
const std::vector<const TUtf8StepKernel*>& AllUtf8StepKernels();
// With a given step, or none (null: scalar only); for tests.
std::int32_t Utf8ToSingleByte(const TSingleByteTables& Tables, const char* Src, std::int32_t Count, char* Dst,
                              std::int32_t DstCapacity, const TUtf8StepKernel* Step);

}  // namespace platform::detail
