// The SSE2 implementation: present on every x86-64 processor, so it needs no target
// attribute. Its kernels are in sse2/, by family, and only this file includes them.
#include "platform/codepages/Kernels_p.h"

#if defined(__SSE2__)
#include "platform/codepages/generic/ByteOrder_p.h"
#include "platform/codepages/sse2/MultiByte_p.h"
#include "platform/codepages/sse2/SingleByte_p.h"
#include "platform/codepages/sse2/Utf8_p.h"

namespace platform::detail {

const TSingleByteSteps Sse2SingleByteSteps{
    "sse2", generic::ToUtf16InOrder<sse2::ToUtf16<TByteOrder::LittleEndian>, sse2::ToUtf16<TByteOrder::BigEndian>>,
    generic::FromUtf16InOrder<sse2::FromUtf16<TByteOrder::LittleEndian>, sse2::FromUtf16<TByteOrder::BigEndian>>};

namespace {
const TUtf8Steps Sse2Utf8Steps{"sse2", sse2::Decode, sse2::DecodedLength, sse2::Encode, sse2::EncodedLength};
const TAsciiSteps Sse2AsciiSteps{"sse2",           sse2::AsciiLength, sse2::CopyAscii,
                                 sse2::WidenAscii, sse2::NarrowAscii, sse2::AsciiUnitLength};
const TStep<FFromUtf8> Sse2FromUtf8{"sse2", sse2::FromUtf8};
const TStep<FBlocksToUtf16> Sse2BlocksToUtf16{"sse2", sse2::BlocksToUtf16};

const TSingleByteSteps* const SingleByte[] = {&Sse2SingleByteSteps};
const TUtf8Steps* const Utf8[] = {&Sse2Utf8Steps};
const TStep<FFromUtf8>* const FromUtf8[] = {&Sse2FromUtf8};
const TStep<FBlocksToUtf16>* const BlocksToUtf16[] = {&Sse2BlocksToUtf16};
}  // namespace

const TImplementation Sse2Implementation{
    "sse2", 0, {SingleByte}, Utf8, {Sse2AsciiSteps, {}, FromUtf8, BlocksToUtf16, {}},
};

}  // namespace platform::detail

#endif
