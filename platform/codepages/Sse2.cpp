// The SSE2 implementation: present on every x86-64 processor, so it needs no target
// attribute. Its kernels are in sse2/, by family.
#include "platform/codepages/Kernels_p.h"

#if defined(__SSE2__)
#include "platform/codepages/sse2/SingleByte_p.h"
#include "platform/codepages/sse2/Utf8_p.h"

namespace platform::detail {

namespace {

void ToUtf16Any(const TSingleByteTables& Tables, const char* Src, std::int32_t Count, std::uint8_t* Dst,
                TByteOrder Order) {
  WithOrder(Order, [&](auto O) { sse2::ToUtf16<decltype(O)::value>(Tables, Src, Count, Dst); });
}
void FromUtf16Any(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int32_t Count, TByteOrder Order,
                  char* Dst) {
  WithOrder(Order, [&](auto O) { sse2::FromUtf16<decltype(O)::value>(Tables, Src, Count, Dst); });
}

}  // namespace

const TImplementation Sse2Implementation{
    "sse2",
    0,
    {ToUtf16Any, FromUtf16Any},
    {sse2::Decode, sse2::DecodedLength, sse2::Encode, sse2::EncodedLength},
};

}  // namespace platform::detail

#endif
