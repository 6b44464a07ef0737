// NOT PART OF THE PUBLIC API: the scalar single-byte loops. They are the reference the
// vector kernels are tested against and also the way every vector kernel finishes the
// characters that do not fill a step, hence inline here rather than in Scalar.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/codepages/SingleByte_p.h"

namespace platform::detail {

inline void ScalarToUtf16(const TSingleByteTables& Tables, const char* Src, std::int64_t Count, std::uint8_t* Dst,
                          TByteOrder Order) {
  for (std::int64_t I = 0; I < Count; ++I)
    StoreUnit(Dst + 2 * I, Tables.ToUnicode[static_cast<std::uint8_t>(Src[I])], Order);
}

inline void ScalarFromUtf16(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                            TByteOrder Order, char* Dst) {
  for (std::int64_t I = 0; I < Count; ++I) Dst[I] = static_cast<char>(Tables.FromUnicode[LoadUnit(Src + 2 * I, Order)]);
}

}  // namespace platform::detail
