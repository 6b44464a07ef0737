// NOT PART OF THE PUBLIC API: byte order, a template parameter of every vector kernel,
// taken at run time by the steps. The kernels' loops then test nothing for it; one
// test per call picks the little- or big-endian instance, here rather than in each
// kernel.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/codepages/SingleByte_p.h"

namespace platform::detail::generic {

template <TByteOrder Order>
using TOrder = std::integral_constant<TByteOrder, Order>;

// `Run(TOrder<Order>{})`: the instance of `Run` for `Order`. Inlined into the step
// that calls it, so that it carries that step's target attribute.
template <class TRun>
[[gnu::always_inline]] inline decltype(auto) InOrder(TByteOrder Order, TRun&& Run) {
  return Order == TByteOrder::BigEndian ? Run(TOrder<TByteOrder::BigEndian>{})
                                        : Run(TOrder<TByteOrder::LittleEndian>{});
}

// The single-byte steps (Kernels_p.h's TSingleByteSteps) from their kernels'
// little- and big-endian instances.
template <auto Little, auto Big>
std::int64_t ToUtf16InOrder(const TSingleByteTables& Tables, const char* Src, std::int64_t Count, std::uint8_t* Dst,
                            TByteOrder Order) {
  return Order == TByteOrder::BigEndian ? Big(Tables, Src, Count, Dst) : Little(Tables, Src, Count, Dst);
}
template <auto Little, auto Big>
std::int64_t FromUtf16InOrder(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                              TByteOrder Order, char* Dst) {
  return Order == TByteOrder::BigEndian ? Big(Tables, Src, Count, Dst) : Little(Tables, Src, Count, Dst);
}

}  // namespace platform::detail::generic
