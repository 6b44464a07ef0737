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

// One UTF-8 sequence at `P` that does not start with an ASCII byte, `Left` bytes
// available: its length in bytes (at least 1) and its code point, or U+FFFD for the
// maximal ill-formed subsequence there, as ICU reads it.
std::int32_t Utf8Sequence(const std::uint8_t* P, std::int32_t Left, char32_t& Code);

// A single-byte page and UTF-8 straight, as CodePages.h's AnsiToUtf8 and Utf8ToAnsi.
std::int32_t SingleByteToUtf8(const TSingleByteTables& Tables, const char* Src, std::int32_t Count, char* Dst,
                              std::int32_t DstCapacity);
std::int32_t Utf8ToSingleByte(const TSingleByteTables& Tables, const char* Src, std::int32_t Count, char* Dst,
                              std::int32_t DstCapacity);

// The vector forms of the UTF-8 conversions of a single-byte page. Each converts or
// counts from `I` on while the text holds ASCII and sequences of two or three bytes
// (`Encode`: any text) and there is room, and moves `I` past the bytes taken, always
// to where a character starts; the scalar code does the rest.
struct TUtf8StepKernel {
  const char* Name;
  // UTF-8 to the page: the characters written, or only counted.
  std::int32_t (*Run)(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int32_t Count, std::int32_t& I,
                      char* Dst, std::int32_t Room);
  std::int64_t (*CountRun)(const std::uint8_t* Src, std::int32_t Count, std::int32_t& I);
  // The page to UTF-8: the bytes written, or only counted.
  std::int32_t (*Encode)(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int32_t Count, std::int32_t& I,
                         char* Dst, std::int32_t Room);
  std::int64_t (*EncodedLength)(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int32_t Count,
                                std::int32_t& I);
};
const std::vector<const TUtf8StepKernel*>& AllUtf8StepKernels();
// With a given form, or none (null: scalar only); for tests.
std::int32_t Utf8ToSingleByte(const TSingleByteTables& Tables, const char* Src, std::int32_t Count, char* Dst,
                              std::int32_t DstCapacity, const TUtf8StepKernel* Step);
std::int32_t SingleByteToUtf8(const TSingleByteTables& Tables, const char* Src, std::int32_t Count, char* Dst,
                              std::int32_t DstCapacity, const TUtf8StepKernel* Step);

// The code point of the checked sequence of two or three bytes at `P`.
inline std::uint32_t ShortSequenceCode(const std::uint8_t* P) {
  return P[0] >= 0xE0 ? ((P[0] & 0x0Fu) << 12) | ((P[1] & 0x3Fu) << 6) | (P[2] & 0x3Fu)
                      : ((P[0] & 0x1Fu) << 6) | (P[1] & 0x3Fu);
}

#if defined(__x86_64__) || defined(__i386__)
// The AVX2 forms (Utf8Avx2.cpp), for a processor that has it.
std::int32_t Avx2Utf8DecodeRun(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int32_t Count,
                               std::int32_t& I, char* Dst, std::int32_t Room);
std::int64_t Avx2Utf8CountRun(const std::uint8_t* Src, std::int32_t Count, std::int32_t& I);
std::int32_t Avx2SingleByteToUtf8Run(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int32_t Count,
                                     std::int32_t& I, char* Dst, std::int32_t Room);
std::int64_t Avx2SingleByteUtf8Length(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int32_t Count,
                                      std::int32_t& I);
#endif

}  // namespace platform::detail
