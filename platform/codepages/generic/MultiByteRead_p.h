// NOT PART OF THE PUBLIC API: a double-byte page read 64 bytes at a time (MultiByteBlock_p.h)
// to UTF-16, the block loop written once over an instruction set's primitives `S`: those
// of runs of ASCII (generic/AsciiRuns_p.h), and
//
//   S::TLeadTest(Tables)      what the test of a page's lead bytes needs, made once a call
//   .Classify(P)              the block at `P` as its bytes above ASCII and its lead bytes
//   S::PairIndices(P, Index)  the block's 32 pairs of bytes as the pair table's indices,
//                             each 16-bit lane's bytes swapped
//
// and, where the instruction set has them, to read a block that mixes characters of one
// and two bytes whole rather than a character at a time (avx2/MultiByte_p.h):
//
//   S::ReadMixed<Order>(Tables, P, Found, High, Out, N)
//   S::MixedAfter             the bytes that must follow the block for its spare stores
//
// Inlined into the step that instantiates it, which carries the instruction set's target
// attribute (see generic/AsciiRuns_p.h).
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/codepages/MultiByteBlock_p.h"
#include "platform/codepages/MultiByte_p.h"
#include "platform/codepages/generic/AsciiRuns_p.h"
#include "platform/codepages/generic/ByteOrder_p.h"

namespace platform::detail::generic {

// A block read a character at a time (multibyte::ReadBlock), with its pairs' indices
// where it has a half of pairs; the bytes taken.
template <class S, class TPut>
[[gnu::always_inline]] inline int ReadCharacters(const TMultiByteTables& Tables, const std::uint8_t* P,
                                                 const multibyte::TBlockBytes& Bytes, TPut&& Put) {
  alignas(64) std::uint16_t Index[multibyte::BlockBytes / 2];
  const multibyte::TStarts Found = multibyte::CharacterStarts(Bytes.Lead);
  if (multibyte::AnyHalfOfPairs(Found)) S::PairIndices(P, Index);
  return multibyte::ReadBlock(Tables, P, Found, Index, multibyte::ReadLimit(Bytes.High), Put);
}

// The page to UTF-16 by blocks (Kernels_p.h's FBlocksToUtf16): a block of ASCII widened
// to the run's end without telling lead bytes, as in logs; one that begins with a long
// run of it widened whole and taken up to the run's end; one that mixes characters read
// whole where `S` can; the others read a character at a time.
template <class S, TByteOrder Order>
[[gnu::always_inline]] inline std::int64_t BlocksToUtf16(const TMultiByteTables& Tables, const std::uint8_t* Src,
                                                         std::int64_t Count, std::uint8_t* Dst, std::int64_t Room,
                                                         std::int64_t& Written) {
  using namespace multibyte;
  const typename S::TLeadTest Test(Tables);
  // Blocks are read whole by `S::ReadMixed` only where the page's pairs gather.
  [[maybe_unused]] const bool Mixed = Gathers(Tables);
  std::int64_t I = 0, Out = 0;
  while (I + BlockBytes < Count && Out + BlockBytes <= Room) {
    const TBlockBytes Bytes = Test.Classify(Src + I);
    if (Bytes.High == 0) {
      const std::int64_t N = WidenAscii<S, Order>(Src + I, std::min(Count - I, Room - Out), Dst + 2 * Out);
      I += N;
      Out += N;
      continue;
    }
    if (const int Ascii = AsciiPrefix(Bytes.High); CopiesAscii(Ascii, Count - I)) {
      for (int Q = 0; Q < BlockBytes; Q += S::Bytes) S::template Widen<Order>(Src + I + Q, Dst + 2 * (Out + Q));
      I += Ascii;
      Out += Ascii;
      continue;
    }
    if constexpr (requires { &S::template ReadMixed<Order>; }) {
      const TStarts Found = CharacterStarts(Bytes.Lead);
      if (Mixed && !ReadsInOrder(Found, Bytes) && Count - I >= BlockBytes + S::MixedAfter) {
        int N = 0;
        if (const int Taken = S::template ReadMixed<Order>(Tables, Src + I, Found, Bytes.High, Dst + 2 * Out, N);
            Taken != 0) {
          I += Taken;
          Out += N;
          continue;
        }
      }
    }
    I += ReadCharacters<S>(Tables, Src + I, Bytes, [&](char16_t Unit) { StoreUnitIn<Order>(Dst + 2 * Out++, Unit); });
  }
  Written = Out;
  return I;
}
template <class S>
[[gnu::always_inline]] inline std::int64_t BlocksToUtf16(const TMultiByteTables& Tables, const std::uint8_t* Src,
                                                         std::int64_t Count, std::uint8_t* Dst, std::int64_t Room,
                                                         TByteOrder Order, std::int64_t& Written) {
  return InOrder(
      Order, [&](auto O) __attribute__((always_inline)) {
        return BlocksToUtf16<S, O.value>(Tables, Src, Count, Dst, Room, Written);
      });
}

}  // namespace platform::detail::generic
