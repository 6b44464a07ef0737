// The AVX-512 implementation, for a processor with AVX-512 F, BW, VL, VBMI and VBMI2,
// and BMI2 (Kernels.cpp checks): its own steps of the single-byte pages with UTF-8 and
// UTF-16, in avx512/, whose record names the AVX2 and SSE2 steps that take what is too
// short for them; its own block steps of the double-byte pages from UTF-8 and to UTF-16
// and UTF-8, and the AVX2 steps of those pages' ASCII runs. Only this file includes
// avx512/*_p.h. Its functions carry TESTENCODING_AVX512 (Target_p.h).
//
// The double-byte steps and the UTF-8 check still use AVX2 helpers, included here with
// the attribute Avx2.cpp gives them, word for word, so that the two files' copies of
// each are the same function.
#include "platform/codepages/Kernels_p.h"

#if defined(__SSE2__)

#include "platform/codepages/Target_p.h"
#include "platform/codepages/avx2/MultiByte_p.h"
#include "platform/codepages/avx2/Utf8Decode_p.h"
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

const TSingleByteSteps Avx512SingleByteSteps{
    "avx512", ToUtf16InOrder<avx512::ToUtf16<TByteOrder::LittleEndian>, avx512::ToUtf16<TByteOrder::BigEndian>>,
    FromUtf16InOrder<avx512::FromUtf16<TByteOrder::LittleEndian>, avx512::FromUtf16<TByteOrder::BigEndian>>};
const TUtf8Steps Avx512Utf8Steps{"avx512", avx512::Decode, avx512::DecodedLength, avx512::Encode,
                                 avx512::EncodedLength};

namespace {
const TSingleByteSteps* const SingleByte[] = {&Avx512SingleByteSteps, &Avx2SingleByteSteps, &Sse2SingleByteSteps};
// What a block too short for the AVX-512 steps, or not of their kind, is offered to.
const TUtf8Steps* const Utf8[] = {&Avx512Utf8Steps, &Avx2Utf8Steps};
}  // namespace

const TImplementation Avx512Implementation{
    "avx512",
    Avx2Feature | Avx512Feature,
    {SingleByte},
    Utf8,
    {"avx2 for ASCII runs and counts, avx512 for blocks (avx2 where a page's pairs do not gather)", avx2::AsciiLength,
     avx2::CopyAscii, avx2::WidenAscii, avx2::NarrowAscii, avx2::AsciiUnitLength, avx2::TwoByteUnits, avx512::FromUtf8,
     avx512::BlocksToUtf16, avx512::BlocksToUtf8},
};

}  // namespace platform::detail

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif
