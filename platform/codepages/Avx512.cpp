// The AVX-512 implementation, for a processor with AVX-512 F, BW, VL, VBMI and VBMI2,
// and what the AVX2 implementation needs (Kernels.cpp checks). Its kernels are in
// avx512/, by family, and only this file includes them; its functions carry
// TESTENCODING_AVX512 (Target_p.h). Its own steps are those of the single-byte pages
// with UTF-8 and UTF-16, and the double-byte pages' block steps from UTF-8 and to
// UTF-16 and UTF-8; where a text or a page is not of their kind, or too short for them,
// its record names the AVX2 and SSE2 steps that take the rest, and the AVX2 steps of the
// double-byte pages' ASCII runs and counts.
#include "platform/codepages/Kernels_p.h"

#if defined(__SSE2__)

#include "platform/codepages/Target_p.h"
#include "platform/codepages/generic/ByteOrder_p.h"
// GCC 12 takes the "undefined" register of its AVX-512 intrinsics for one read before
// it is set (fixed in later releases); nothing here reads one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include "platform/codepages/avx512/MultiByteFromUtf8_p.h"
#include "platform/codepages/avx512/MultiByteRead_p.h"
#include "platform/codepages/avx512/SingleByte_p.h"
#include "platform/codepages/avx512/Utf8Decode_p.h"
#include "platform/codepages/avx512/Utf8Encode_p.h"

namespace platform::detail {

namespace {
const TSingleByteSteps Avx512SingleByteSteps{
    "avx512",
    generic::ToUtf16InOrder<avx512::ToUtf16<TByteOrder::LittleEndian>, avx512::ToUtf16<TByteOrder::BigEndian>>,
    generic::FromUtf16InOrder<avx512::FromUtf16<TByteOrder::LittleEndian>, avx512::FromUtf16<TByteOrder::BigEndian>>};
const TUtf8Steps Avx512Utf8Steps{"avx512", avx512::Decode, avx512::DecodedLength, avx512::Encode,
                                 avx512::EncodedLength};
const TStep<FFromUtf8> Avx512FromUtf8{"avx512", avx512::FromUtf8};
// These leave a page whose pairs the gathers cannot read to the AVX2 steps after them.
const TStep<FBlocksToUtf16> Avx512BlocksToUtf16{"avx512", avx512::BlocksToUtf16};
const TStep<FBlocksToUtf8> Avx512BlocksToUtf8{"avx512", avx512::BlocksToUtf8};

// What a block too short for the AVX-512 steps, or not of their kind, is offered to.
const TSingleByteSteps* const SingleByte[] = {&Avx512SingleByteSteps, &Avx2SingleByteSteps, &Sse2SingleByteSteps};
const TUtf8Steps* const Utf8[] = {&Avx512Utf8Steps, &Avx2Utf8Steps};
const TStep<FTwoByteUnits>* const TwoByteUnits[] = {&Avx2TwoByteUnits};
const TStep<FFromUtf8>* const FromUtf8[] = {&Avx512FromUtf8, &Avx2FromUtf8};
const TStep<FBlocksToUtf16>* const BlocksToUtf16[] = {&Avx512BlocksToUtf16, &Avx2BlocksToUtf16};
const TStep<FBlocksToUtf8>* const BlocksToUtf8[] = {&Avx512BlocksToUtf8, &Avx2BlocksToUtf8};
}  // namespace

const TImplementation Avx512Implementation{
    "avx512",
    Avx2Feature | Avx512Feature,
    {SingleByte},
    Utf8,
    {Avx2AsciiSteps, TwoByteUnits, FromUtf8, BlocksToUtf16, BlocksToUtf8},
};

}  // namespace platform::detail

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif
