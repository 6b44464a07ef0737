// NOT PART OF THE PUBLIC API: reading a double-byte page (932, 936, 949, 950) 64 bytes
// at a time, the part that is the same whatever the instruction set. The vector steps
// (sse2/ and avx2/MultiByte_p.h) tell which bytes of a block are lead bytes and which
// are above ASCII; from that, this finds where the characters start without reading
// them, so that each character is read by one table look-up of its own and none waits
// for the one before to learn where it begins.
//
// A byte that is no lead byte always ends a character, alone or as a trail. After it a
// run of lead bytes pairs up from the run's start: its first, third, fifth... bytes
// begin two-byte characters, and a run of odd length takes the byte after it as the
// last one's trail. That holds unless a lead byte reads alone (`LoneLead`): a block
// that has one is read again a character at a time, as the scalar loop reads it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/codepages/MultiByte_p.h"

namespace platform::detail::multibyte {

constexpr int BlockBytes = 64;
// The most UTF-8 a block gives, with the spare byte of the last character's store;
// and the bytes that must follow a block for the spare bytes of its last character's
// store (up to three) to be overwritten by what follows.
constexpr int Utf8BlockRoom = 3 * BlockBytes + 1;
constexpr int Utf8BlockAfter = 1 + 6;

// Bit k of each mask stands for byte k of a block.
struct TBlockBytes {
  std::uint64_t High;  // the bytes above ASCII
  std::uint64_t Lead;  // the lead bytes
};

// A block that begins with at least this many ASCII bytes is taken as a copy of them
// up to the first that is not: cheaper than a character at a time; shorter runs (a
// space between Korean words) stay in the block.
constexpr int AsciiAhead = 16;
inline int AsciiPrefix(std::uint64_t High) { return High == 0 ? BlockBytes : std::countr_zero(High); }

// The characters' starts in a block that begins at a character boundary, and whether
// the last one's trail is the byte after the block.
inline std::uint64_t CharacterStarts(std::uint64_t Lead, bool& TrailPast) {
  constexpr std::uint64_t Even = 0x5555555555555555u, Odd = ~Even;
  const std::uint64_t RunStarts = Lead & ~(Lead << 1);
  // A one added at the start of each run that starts at an odd place carries through
  // it and clears it; the runs that start at an even place are left as they were.
  const std::uint64_t FromEven = Lead & (Lead + (RunStarts & Odd));
  const std::uint64_t Pairs = (FromEven & Even) | (Lead & ~FromEven & Odd);
  TrailPast = (Pairs >> 63) != 0;
  return ~(Pairs << 1);
}

// The code unit of the character at `P`: the pair table's, or the single byte's where
// the first byte is no lead byte, chosen without a branch. `LoneLead` where the
// character is not what the starts said.
inline char16_t UnitAt(const TMultiByteTables& Tables, const std::uint8_t* P) {
  const char16_t Pair = Tables.Pair(P[0], P[1]);
  const char16_t Single = Tables.Single[P[0]];
  return Pair == TMultiByteTables::NoPair ? Single : Pair;
}

// A code unit as UTF-8 in one store of four bytes, of which those past the character's
// are overwritten by what follows; without a branch, as Korean mixes one-byte spaces
// and three-byte syllables at random. The vector steps run on little-endian processors.
inline int StoreUtf8Packed(std::uint8_t* Out, char16_t Unit) {
  static_assert(std::endian::native == std::endian::little);
  const std::uint32_t U = Unit;
  const std::uint32_t Two = 0x80C0u | (U >> 6) | ((U & 0x3Fu) << 8);
  const std::uint32_t Three = 0x8080E0u | (U >> 12) | (((U >> 6) & 0x3Fu) << 8) | ((U & 0x3Fu) << 16);
  std::uint32_t Packed = U < 0x800 ? Two : Three;
  Packed = U < 0x80 ? U : Packed;
  std::memcpy(Out, &Packed, 4);
  return 1 + (U >= 0x80) + (U >= 0x800);
}

// Reads the characters that start in the block at `P` (a character boundary, with the
// byte after the block readable), passing each code unit to `Put`, and returns the
// bytes taken: 64 or 65; or, where a lead byte reads alone, up to that byte and with
// it, since the starts after it were found on a wrong footing.
template <class TPut>
inline int ReadBlock(const TMultiByteTables& Tables, const std::uint8_t* P, std::uint64_t Lead, TPut&& Put) {
  bool TrailPast;
  for (std::uint64_t Starts = CharacterStarts(Lead, TrailPast); Starts != 0; Starts &= Starts - 1) {
    const int K = std::countr_zero(Starts);
    const char16_t Unit = UnitAt(Tables, P + K);
    if (Unit == TMultiByteTables::LoneLead) [[unlikely]] {
      Put(Tables.Single[P[K]]);
      return K + 1;
    }
    Put(Unit);
  }
  return BlockBytes + TrailPast;
}

// Whether a block that begins with `Ascii` ASCII bytes is taken as a copy of them (the
// copy writes the whole block, and what a block's other bytes will give must cover it:
// at least a character, of at least one byte or code unit, for every two bytes left).
inline bool CopiesAscii(int Ascii, std::int64_t Left) {
  return Ascii >= AsciiAhead && (Ascii == BlockBytes || Left >= 2 * BlockBytes);
}

// Whether the vector steps can read the page by blocks: ASCII is itself (a block's
// ASCII run is copied) and the lead bytes are ranges the steps test.
inline bool ReadsByBlocks(const TMultiByteTables& Tables) { return Tables.AsciiIsItself && Tables.LeadRanges != 0; }

}  // namespace platform::detail::multibyte
