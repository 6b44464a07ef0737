// The AVX2 implementation, for a processor with AVX2, POPCNT, BMI1 and BMI2
// (Kernels.cpp checks). Its kernels are in avx2/, by family, and only this file
// includes them; its functions carry TESTENCODING_AVX2 (Target_p.h). Its single-byte
// steps leave blocks too short for them to the SSE2 steps, which its record names. The
// AVX-512 record names some of its steps, declared in Kernels_p.h.
#include "platform/codepages/Kernels_p.h"

#if defined(__SSE2__)

#include "platform/codepages/Target_p.h"
#include "platform/codepages/avx2/MultiByteFromUtf8_p.h"
#include "platform/codepages/avx2/SingleByte_p.h"
#include "platform/codepages/avx2/Utf8Decode_p.h"
#include "platform/codepages/avx2/Utf8Encode_p.h"
#include "platform/codepages/generic/ByteOrder_p.h"

namespace platform::detail {

const TSingleByteSteps Avx2SingleByteSteps{
    "avx2", generic::ToUtf16InOrder<avx2::ToUtf16<TByteOrder::LittleEndian>, avx2::ToUtf16<TByteOrder::BigEndian>>,
    generic::FromUtf16InOrder<avx2::FromUtf16<TByteOrder::LittleEndian>, avx2::FromUtf16<TByteOrder::BigEndian>>};
const TUtf8Steps Avx2Utf8Steps{"avx2", avx2::Decode, avx2::DecodedLength, avx2::Encode, avx2::EncodedLength};
const TAsciiSteps Avx2AsciiSteps{"avx2",           avx2::AsciiLength, avx2::CopyAscii,
                                 avx2::WidenAscii, avx2::NarrowAscii, avx2::AsciiUnitLength};
const TStep<FTwoByteUnits> Avx2TwoByteUnits{"avx2", avx2::TwoByteUnits};
const TStep<FFromUtf8> Avx2FromUtf8{"avx2", avx2::FromUtf8};
const TStep<FBlocksToUtf16> Avx2BlocksToUtf16{"avx2", avx2::BlocksToUtf16};
const TStep<FBlocksToUtf8> Avx2BlocksToUtf8{"avx2", avx2::BlocksToUtf8};

namespace {
const TSingleByteSteps* const SingleByte[] = {&Avx2SingleByteSteps, &Sse2SingleByteSteps};
const TUtf8Steps* const Utf8[] = {&Avx2Utf8Steps};
const TStep<FTwoByteUnits>* const TwoByteUnits[] = {&Avx2TwoByteUnits};
const TStep<FFromUtf8>* const FromUtf8[] = {&Avx2FromUtf8};
const TStep<FBlocksToUtf16>* const BlocksToUtf16[] = {&Avx2BlocksToUtf16};
const TStep<FBlocksToUtf8>* const BlocksToUtf8[] = {&Avx2BlocksToUtf8};
}  // namespace

const TImplementation Avx2Implementation{
    "avx2", Avx2Feature, {SingleByte}, Utf8, {Avx2AsciiSteps, TwoByteUnits, FromUtf8, BlocksToUtf16, BlocksToUtf8},
};

}  // namespace platform::detail

#endif
