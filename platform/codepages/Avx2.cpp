// The AVX2 implementation, for a processor that has it (Kernels.cpp checks). Its
// kernels are in avx2/, by family, and only this file includes them.
//
// TESTENCODING_AVX2 is the one target attribute of the AVX2 code, carried by each of its
// functions rather than switched on for the whole file: a file-wide switch would also
// compile for AVX2 the inline functions this file shares with the rest of the program
// (the standard library's among them), and the linker may keep that copy for everyone,
// so a processor without AVX2 would meet it. POPCNT comes with every AVX2 processor.
#include "platform/codepages/Kernels_p.h"

#if defined(__SSE2__)

#define TESTENCODING_AVX2 __attribute__((target("avx2,popcnt")))

#include "platform/codepages/avx2/MultiByte_p.h"
#include "platform/codepages/avx2/SingleByte_p.h"
#include "platform/codepages/avx2/Utf8Decode_p.h"
#include "platform/codepages/avx2/Utf8Encode_p.h"

namespace platform::detail {

const TImplementation Avx2Implementation{
    "avx2",
    Avx2Feature,
    {ToUtf16InOrder<avx2::ToUtf16<TByteOrder::LittleEndian>, avx2::ToUtf16<TByteOrder::BigEndian>>,
     FromUtf16InOrder<avx2::FromUtf16<TByteOrder::LittleEndian>, avx2::FromUtf16<TByteOrder::BigEndian>>},
    {avx2::Decode, avx2::DecodedLength, avx2::Encode, avx2::EncodedLength},
    {avx2::AsciiLength, avx2::CopyAscii, avx2::WidenAscii, avx2::NarrowAscii, avx2::AsciiUnitLength, avx2::TwoByteUnits,
     avx2::FromUtf8, avx2::BlocksToUtf16, avx2::BlocksToUtf8},
};

}  // namespace platform::detail

#endif
