// The SSE2 implementation: present on every x86-64 processor, so it needs no target
// attribute. Its kernels are in sse2/, by family.
#include "platform/codepages/Kernels_p.h"

#if defined(__SSE2__)
#include "platform/codepages/sse2/MultiByte_p.h"
#include "platform/codepages/sse2/SingleByte_p.h"
#include "platform/codepages/sse2/Utf8_p.h"

namespace platform::detail {

const TSingleByteSteps Sse2SingleByteSteps{
    "sse2", ToUtf16InOrder<sse2::ToUtf16<TByteOrder::LittleEndian>, sse2::ToUtf16<TByteOrder::BigEndian>>,
    FromUtf16InOrder<sse2::FromUtf16<TByteOrder::LittleEndian>, sse2::FromUtf16<TByteOrder::BigEndian>>};
const TUtf8Steps Sse2Utf8Steps{"sse2", sse2::Decode, sse2::DecodedLength, sse2::Encode, sse2::EncodedLength};

namespace {
const TSingleByteSteps* const SingleByte[] = {&Sse2SingleByteSteps};
const TUtf8Steps* const Utf8[] = {&Sse2Utf8Steps};
}  // namespace

const TImplementation Sse2Implementation{
    "sse2",
    0,
    {SingleByte},
    Utf8,
    {"sse2 (no count of two-byte units, no blocks to UTF-8)", sse2::AsciiLength, sse2::CopyAscii, sse2::WidenAscii,
     sse2::NarrowAscii, sse2::AsciiUnitLength, nullptr, sse2::FromUtf8, sse2::BlocksToUtf16, nullptr},
};

}  // namespace platform::detail

#endif
