// NOT PART OF THE PUBLIC API: what the vector implementations share, whatever their
// instruction set.
#pragma once

#include <cstdint>

#include "platform/codepages/SingleByte_p.h"

namespace platform::detail {

// Calls `Fix(k)` for every set bit k of `Others` (not 0: a step with nothing to fix
// does no table work), the characters of a step that are neither ASCII nor in the
// page's run. Real text has one or two of them in some steps: those two are fixed
// without a branch (a lane without an exception, the step's last, is simply recomputed
// from the table, which gives the same result), so a step costs the same whether it
// has one or two, and the processor has little to mispredict.
template <int Lanes, class TFix>
inline void FixOthers(unsigned Others, TFix&& Fix) {
  constexpr unsigned Last = 1u << (Lanes - 1);
  Fix(__builtin_ctz(Others | Last));
  Others &= Others - 1;
  Fix(__builtin_ctz(Others | Last));
  Others &= Others - 1;
  for (; Others != 0; Others &= Others - 1) Fix(__builtin_ctz(Others));
}

// The code point of the checked sequence of two or three bytes at `P`.
inline std::uint32_t ShortSequenceCode(const std::uint8_t* P) {
  return P[0] >= 0xE0 ? ((P[0] & 0x0Fu) << 12) | ((P[1] & 0x3Fu) << 6) | (P[2] & 0x3Fu)
                      : ((P[0] & 0x1Fu) << 6) | (P[1] & 0x3Fu);
}

}  // namespace platform::detail
