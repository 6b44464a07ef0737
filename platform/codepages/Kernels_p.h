// NOT PART OF THE PUBLIC API: the conversion kernels, and the one place that picks them.
//
// An implementation is every kernel written for one instruction set, gathered in one
// record (`TImplementation`): the scalar reference, SSE2 (present on every x86-64
// processor), AVX2 and AVX-512 (where the processor has them). The best one this
// processor runs is chosen once, at first use, by `BestImplementation`, since the
// processor does not change while the program runs; tests and fuzzers run every one
// of `AllImplementations` against the scalar reference and against ICU.
//
// Where things are (platform/codepages/):
//   CodePages.cpp       the code pages: locale to page, the calls of platform/CodePages.h
//                       (the system page's direct steps chosen once), ICU's converters
//                       and the corrections that make them the desktop system's
//                       (CodePageTables_p.h: TCodePage).
//   SingleByte.cpp      the single-byte pages: their tables, made from ICU, the kernels
//                       a page takes, and their conversions with UTF-8 (SingleByte_p.h).
//   MultiByte.cpp       the double-byte pages (932, 936, 949, 950), the same way
//                       (MultiByte_p.h; MultiByteBlock_p.h: reading a page by blocks).
//   Kernels_p.h         this file: what an implementation holds.
//   Kernels.cpp         the list of implementations, best first, the one check of what
//                       the processor has, and `WhatRuns`: the steps a page takes.
//   Scalar.cpp          the scalar reference's record; UTF-8 with UTF-16. Scalar_p.h:
//                       the scalar single-byte loops; Utf8_p.h: reading UTF-8.
//   Vector_p.h          what the vector implementations share; Utf8Window_p.h: the
//                       tables and edge checks of the vector steps' check of UTF-8.
//   Target_p.h          the target attributes of AVX2 and AVX-512, the only place
//                       that names them.
//   generic/            the loops written once, each a template over an instruction
//                       set's primitives (a small type each folder defines: load, test
//                       for ASCII, widen, narrow, classify a block...), inlined into the
//                       steps that instantiate them: byte order (ByteOrder_p.h), runs of
//                       ASCII (AsciiRuns_p.h), a double-byte page read by blocks
//                       (MultiByteRead_p.h), the count of UTF-8 (Utf8Count_p.h).
//   Sse2.cpp, sse2/     the SSE2 implementation: its steps and record in Sse2.cpp, its
//                       primitives and the kernels that truly differ in sse2/*_p.h.
//   Avx2.cpp, avx2/     the AVX2 implementation, the same way.
//   Avx512.cpp, avx512/ the AVX-512 implementation (with VBMI and VBMI2), the same way:
//                       the single-byte steps 64 bytes a block, the UTF-8 ones mapping
//                       through permutes of the tables' `Rows` and packing with compress,
//                       the double-byte pages' blocks through compress and gathers. Its
//                       record names the AVX2 and SSE2 steps that take what is too
//                       short for its own, or not of their kind.
// The folders sit side by side: none includes another's, and a .cpp includes only its
// own folder. A step that cannot take a block leaves it to the next step its record
// names, and the scalar loop takes what no step does. An instruction set is a folder of
// primitives and kernels, a .cpp with its steps and record, a feature and a place in
// the list in Kernels.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/codepages/SingleByte_p.h"

namespace platform::detail {

// A step of an instruction set between a single-byte page and UTF-16: whole blocks
// from the start of `Src`, the characters taken. The steps need a page whose ASCII is
// itself and whose linear run is not empty.
struct TSingleByteSteps {
  const char* Name;
  std::int64_t (*ToUtf16)(const TSingleByteTables& Tables, const char* Src, std::int64_t Count, std::uint8_t* Dst,
                          TByteOrder Order);
  std::int64_t (*FromUtf16)(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                            TByteOrder Order, char* Dst);
};

// Whole-run conversions of a single-byte page: an implementation's steps one after the
// other, each from where the one before stopped, then the scalar loop for what no step
// takes (SingleByte.cpp); the caller has checked the room.
struct TSingleByteKernels {
  std::span<const TSingleByteSteps* const> Steps;  // best first; none in the scalar reference

  void ToUtf16(const TSingleByteTables& Tables, const char* Src, std::int64_t Count, std::uint8_t* Dst,
               TByteOrder Order) const;
  void FromUtf16(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int64_t Count, TByteOrder Order,
                 char* Dst) const;
};

// The vector steps of the UTF-8 conversions of a single-byte page. Each converts or
// counts from `I` on while the text holds ASCII and sequences of two or three bytes
// (`Encode`: any text) and there is room, and moves `I` past the bytes taken, always to
// where a character starts; the next step, then the scalar code, do the rest.
struct TUtf8Steps {
  const char* Name;
  // UTF-8 to the page: the characters written, or only counted.
  std::int64_t (*Decode)(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int64_t Count, std::int64_t& I,
                         char* Dst, std::int64_t Room);
  std::int64_t (*DecodedLength)(const std::uint8_t* Src, std::int64_t Count, std::int64_t& I);
  // The page to UTF-8: the bytes written, or only counted.
  std::int64_t (*Encode)(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int64_t Count, std::int64_t& I,
                         char* Dst, std::int64_t Room);
  std::int64_t (*EncodedLength)(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                                std::int64_t& I);
};

struct TMultiByteTables;
struct TUtf8Decoded;

// The steps of the double-byte pages (MultiByte_p.h) over runs of ASCII, the one thing
// every text of these pages has in long stretches (source code, logs, markup, numbers),
// for pages whose ASCII is itself: each takes whole blocks from the start of `Src`, then
// the ASCII bytes of the block where the run stops, and returns how many bytes (or code
// units) it took; it never reads or writes past `Count`. The scalar reference's are
// plain loops.
struct TAsciiSteps {
  const char* Name;  // which instruction set's steps these are, in words
  // The length of the run of ASCII bytes; copies it; widens it to code units.
  std::int64_t (*AsciiLength)(const std::uint8_t* Src, std::int64_t Count);
  std::int64_t (*CopyAscii)(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst);
  std::int64_t (*WidenAscii)(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst, TByteOrder Order);
  // Narrows the run of code units below 0x80 to bytes; its length.
  std::int64_t (*NarrowAscii)(const std::uint8_t* Src, std::int64_t Count, TByteOrder Order, std::uint8_t* Dst);
  std::int64_t (*AsciiUnitLength)(const std::uint8_t* Src, std::int64_t Count, TByteOrder Order);
};

// One step of a conversion: the instruction set's name and its function. A conversion
// takes an implementation's steps in order, each from where the one before stopped,
// then its scalar loop the rest; an empty list leaves all to the scalar loop.
template <class TFunction>
struct TStep {
  const char* Name;
  TFunction* Run;
};
template <class TFunction>
using TSteps = std::span<const TStep<TFunction>* const>;

// How many code units take two bytes, their bits of the tables' `TakesTwo` gathered a
// step at a time; stops at least a step before `Count`, so that the scalar code has the
// last units, and moves `I` past those taken. The conversion itself is not gathered: on
// the processors measured, gathers from its 128 KiB table ran slower than the scalar loop.
using FTwoByteUnits = std::int64_t(const TMultiByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                                   TByteOrder Order, std::int64_t& I);
// UTF-8 to the page: whole blocks of ASCII and complete sequences of two or three bytes
// from the start of `Src`, where a character starts, each code unit through the tables'
// `FromUnicode`, written from `Dst + Done.Chars` on while a block's worst case fits in
// `DstCapacity` with the next character after it. Returns the bytes taken, always up to
// where a character starts, and adds the characters and code units to `Done`. Stops at
// the first block holding anything else (four-byte sequences, anything ill-formed).
// With `Dst` null it counts the same blocks without writing (or takes none).
using FFromUtf8 = std::int64_t(const TMultiByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                               std::uint8_t* Dst, std::int64_t DstCapacity, TUtf8Decoded& Done);
// The page to UTF-16 and to UTF-8 by blocks of 64 bytes of any text (MultiByteBlock_p.h),
// for tables it `ReadsByBlocks`: from the start of `Src`, a character boundary, while a
// block and the byte after it are left and `Room` holds all a block can give (64 code
// units; 64 characters of up to three bytes, and one byte more). Each returns the bytes
// taken, always to a character boundary, and sets `Written` to what it wrote.
using FBlocksToUtf16 = std::int64_t(const TMultiByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                                    std::uint8_t* Dst, std::int64_t Room, TByteOrder Order, std::int64_t& Written);
using FBlocksToUtf8 = std::int64_t(const TMultiByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                                   std::uint8_t* Dst, std::int64_t Room, std::int64_t& Written);

// The steps of the double-byte pages' conversions. SSE2 has no count of two-byte units
// (no gather) and no blocks to UTF-8: without byte shuffles, writing UTF-8 a character at
// a time without a branch ran slower than the scalar loop.
struct TMultiByteKernels {
  const TAsciiSteps& Ascii;
  TSteps<FTwoByteUnits> TwoByteUnits;
  TSteps<FFromUtf8> FromUtf8;
  TSteps<FBlocksToUtf16> BlocksToUtf16;
  TSteps<FBlocksToUtf8> BlocksToUtf8;
};

// What an implementation needs of the processor beyond the baseline, as bits.
enum TProcessorFeature : unsigned {
  Avx2Feature = 1u << 0,    // AVX2 with POPCNT
  Avx512Feature = 1u << 1,  // AVX-512 F, BW, VL, VBMI and VBMI2, with BMI2
};

// Every conversion an implementation runs. Where it takes another instruction set's
// step (AVX-512 finishes blocks too short for its own with the AVX2 steps), the record
// names that step, declared below: no step falls back to another inside itself.
struct TImplementation {
  const char* Name;
  unsigned Needs;  // TProcessorFeature bits
  TSingleByteKernels SingleByte;
  // The UTF-8 steps of a single-byte page, tried in order where the text allows.
  std::span<const TUtf8Steps* const> Utf8;
  TMultiByteKernels MultiByte;
};

// The steps that other instruction sets' records name, each defined in the file of its
// instruction set's name (Sse2.cpp, Avx2.cpp), which alone holds its kernels.
extern const TAsciiSteps ScalarAsciiSteps;
#if defined(__SSE2__)
extern const TSingleByteSteps Sse2SingleByteSteps, Avx2SingleByteSteps;
extern const TUtf8Steps Avx2Utf8Steps;
extern const TAsciiSteps Avx2AsciiSteps;
extern const TStep<FTwoByteUnits> Avx2TwoByteUnits;
extern const TStep<FFromUtf8> Avx2FromUtf8;
extern const TStep<FBlocksToUtf16> Avx2BlocksToUtf16;
extern const TStep<FBlocksToUtf8> Avx2BlocksToUtf8;
#endif

// The records, one per instruction set, each defined in the file of its name.
extern const TImplementation ScalarImplementation;
#if defined(__SSE2__)
extern const TImplementation Sse2Implementation;
extern const TImplementation Avx2Implementation;
extern const TImplementation Avx512Implementation;
#endif

// Every implementation this processor runs, the best first and the scalar reference last.
const std::vector<const TImplementation*>& AllImplementations();
const TImplementation& BestImplementation();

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

// The UTF-16 code units of UTF-8 text, counted with the vector steps `Steps` where the
// text allows.
std::int64_t Utf8Units(const std::uint8_t* Src, std::int64_t Count, const TImplementation& With);

// What runs for `CodePage` on `With`, in a line: the family of the page and the steps
// of each of its conversions, best first.
std::string WhatRuns(std::uint32_t CodePage, const TImplementation& With = BestImplementation());

}  // namespace platform::detail
