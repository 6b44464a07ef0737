// NOT PART OF THE PUBLIC API: the count of the code units of UTF-8 text (Kernels_p.h's
// TUtf8Steps::DecodedLength), written once over an instruction set's primitives `S`:
//
//   S::Bytes         the bytes a block, read with the two bytes after it
//   S()              the window's tables in registers (Utf8Window_p.h), made once a call
//   .AllAscii(P)     whether the block at `P` and the two bytes after it are ASCII
//   .Good(P)         whether the block passes the window's check, two bytes past it
//   .Starts(P)       the characters that start in the block
//
// Inlined into the step that instantiates it, which carries the instruction set's
// target attribute (see generic/AsciiRuns_p.h).
#pragma once

#include <cstdint>

#include "platform/codepages/Utf8Window_p.h"

namespace platform::detail::generic {

// Counts the characters of consecutive blocks from `Position` on, which only ASCII and
// sequences of two and three bytes take (a code unit each), and moves `Position` past
// the last one's bytes.
template <class S>
[[gnu::always_inline]] inline std::int64_t DecodedLength(const std::uint8_t* Src, std::int64_t Count,
                                                         std::int64_t& Position) {
  const S Check;
  const std::int64_t From = Position;
  std::int64_t I = Position;
  std::int64_t Units = 0;
  if (I + S::Bytes + 2 > Count || !FirstTwoGood(Src + I)) return 0;
  for (; I + S::Bytes + 2 <= Count; I += S::Bytes) {
    if (Check.AllAscii(Src + I)) {
      Units += S::Bytes;
      continue;
    }
    if (!Check.Good(Src + I)) break;
    Units += Check.Starts(Src + I);
  }
  Position = I == From ? I : I + Overhang(Src + I);
  return Units;
}

}  // namespace platform::detail::generic
