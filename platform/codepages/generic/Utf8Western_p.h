// NOT PART OF THE PUBLIC API: UTF-8 to a Western page (SingleByte_p.h's IsWestern;
// Kernels_p.h's TUtf8Steps::Decode), the loops written once over an instruction set's
// primitives `S`:
//
//   S::Bytes                   the bytes a block
//   S::Reach                   the bytes from a block's start that must be there to take it
//   S::Writes                  the bytes a block may write from where it starts
//   S(Tables)                  what the blocks need of the page, made once a call
//   S::TBlock                  a block in registers, with the two bytes after it
//   .Read(P)                   the block at `P`
//   .AllAscii(B)               whether the block and the two bytes after it are ASCII
//   .TakeAscii(B, P, Left, Out, Room)
//                              the block, and the ASCII blocks after it, copied to `Out`:
//                              the bytes taken
//   .Latin1(B, P, Left, Out)   a block of ASCII and Latin-1 (C2 or C3 and a byte, none
//                              of 80-9F) to `Out`: the characters written; below 0, and
//                              nothing written, for any other block
//   .Stretch(Tables, Src, Count, Position, Dst, Room)
//                              the instruction set's general blocks, out of line
//
// Inlined into the step that instantiates it, which carries the instruction set's
// target attribute (see generic/AsciiRuns_p.h).
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/codepages/SingleByte_p.h"
#include "platform/codepages/Utf8Window_p.h"

namespace platform::detail::generic {

// The blocks from `I` on while they are ASCII or Latin-1 and there is room for one;
// returns the characters written and moves `I` past the blocks taken. `Mixed`: the last
// block was not ASCII; `Other`: the blocks stopped at one that is neither. A loop with
// no call in it, so that its constants stay in registers.
template <class S>
[[gnu::always_inline]] inline std::int64_t Latin1Blocks(const S& Blocks, const std::uint8_t* Src, std::int64_t Count,
                                                        std::int64_t& I, char* Dst, std::int64_t Room, bool& Mixed,
                                                        bool& Other) {
  std::int64_t At = I, Written = 0;
  Mixed = Other = false;
  // ASCII blocks in a row up to this one: from the fourth on they are copied, the
  // first three taken as Latin-1 (but ASCII where the blocks start, copied at once).
  // English has an accented letter every line or so, and a branch per block on whether
  // it is ASCII would follow the text: the count is kept without one, and the branch on
  // it seldom changes its way.
  int AsciiBlocks = 3;
  while (At + S::Reach <= Count && Room - Written >= S::Writes) {
    const typename S::TBlock Block = Blocks.Read(Src + At);
    AsciiBlocks = (AsciiBlocks + 1) & -static_cast<int>(Blocks.AllAscii(Block));  // no branch: see above
    if (AsciiBlocks > 3) {
      const std::int64_t Taken = Blocks.TakeAscii(Block, Src + At, Count - At, Dst + Written, Room - Written);
      At += Taken;
      Written += Taken;
      Mixed = false;
      AsciiBlocks = 0;
      continue;
    }
    const int N = Blocks.Latin1(Block, Src + At, Count - At, Dst + Written);
    if (N < 0) {
      Other = true;
      break;
    }
    Written += N;
    At += S::Bytes;
    Mixed = true;
  }
  I = At;
  return Written;
}

// Converts consecutive blocks from `Position` on: each block that is not all ASCII is
// tried as Latin-1 first; at one that is not, the general blocks take the text on for a
// stretch (a desktop's punctuation comes every few words) before Latin-1 is tried again.
// Returns the characters written and moves `Position` past the bytes taken.
template <class S>
[[gnu::always_inline]] inline std::int64_t DecodeWestern(const TSingleByteTables& Tables, const std::uint8_t* Src,
                                                         std::int64_t Count, std::int64_t& Position, char* Dst,
                                                         std::int64_t Room) {
  constexpr std::int64_t FirstStretch = 64 * S::Bytes, LongestStretch = 1024 * S::Bytes;
  std::int64_t Stretch = FirstStretch;
  std::int64_t I = Position, Written = 0;
  if (I + S::Reach > Count || !FirstTwoGood(Src + I)) return 0;
  const S Blocks(Tables);
  for (;;) {
    bool Mixed, Other;
    const std::int64_t Latin1From = I;
    Written += Latin1Blocks(Blocks, Src, Count, I, Dst + Written, Room - Written, Mixed, Other);
    // Where Latin-1 lasted but a few blocks (text typed on a desktop, say), the
    // general way takes the text on for longer before Latin-1 is tried again.
    Stretch = I - Latin1From < 4 * S::Bytes ? std::min(2 * Stretch, LongestStretch) : FirstStretch;
    // After ASCII nothing reaches on, and the bytes before may not be this call's.
    if (Mixed) I += Overhang(Src + I);
    if (!Other) break;
    // Its characters checked as the general blocks check them, and the first two bytes
    // after the stretch as at any start.
    const std::int64_t From = I;
    Written += Blocks.Stretch(Tables, Src, std::min(Count, I + Stretch + 2), I, Dst + Written, Room - Written);
    if (I == From || I + S::Reach > Count || !FirstTwoGood(Src + I)) break;
  }
  Position = I;
  return Written;
}

}  // namespace platform::detail::generic
