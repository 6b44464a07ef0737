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
// last one's trail. That holds unless a lead byte reads alone (`LoneLead`): the block
// then ends with that byte, read alone as the scalar loop reads it, and the next one
// starts at the byte after it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/codepages/MultiByte_p.h"

namespace platform::detail::multibyte {

constexpr int BlockBytes = 64;
// The most UTF-8 a block gives, with the spare bytes of its last store (up to 8); and
// the bytes that must follow a block for those spare bytes to be overwritten by what
// follows (a character, of at least one byte, for every two).
constexpr int Utf8BlockRoom = 3 * BlockBytes + 8;
constexpr int Utf8BlockAfter = 1 + 16;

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

// Where the characters of a block that begins at a character boundary start (`Starts`)
// and which of them take two bytes (`Pairs`).
struct TStarts {
  std::uint64_t Starts, Pairs;
};
constexpr std::uint64_t EvenBytes = 0x5555555555555555u;
inline TStarts CharacterStarts(std::uint64_t Lead) {
  constexpr std::uint64_t Even = EvenBytes, Odd = ~Even;
  const std::uint64_t RunStarts = Lead & ~(Lead << 1);
  // A one added at the start of each run that starts at an odd place carries through
  // it and clears it; the runs that start at an even place are left as they were.
  const std::uint64_t FromEven = Lead & (Lead + (RunStarts & Odd));
  const std::uint64_t Pairs = (FromEven & Even) | (Lead & ~FromEven & Odd);
  return {~(Pairs << 1), Pairs};
}

// How many bytes of a block to read a character at a time: all, or where it ends with
// a run of ASCII long enough to be copied, up to its last byte above ASCII.
inline int ReadLimit(std::uint64_t High) {
  const int Tail = std::countl_zero(High);
  return Tail >= AsciiAhead && Tail < BlockBytes ? BlockBytes - Tail : BlockBytes;
}

// The code unit of the character at `P`: the pair table's, or the single byte's where
// the first byte is no lead byte, chosen without a branch. `LoneLead` where the
// character is not what the starts said.
inline char16_t UnitAt(const TMultiByteTables& Tables, const std::uint8_t* P) {
  const char16_t Pair = Tables.Pair(P[0], P[1]);
  const char16_t Single = Tables.Single[P[0]];
  return Pair == TMultiByteTables::NoPair ? Single : Pair;
}

// A code unit in `Order` in one store (the vector steps run on little-endian
// processors).
template <TByteOrder Order>
inline void StoreUnitIn(std::uint8_t* P, char16_t Unit) {
  static_assert(std::endian::native == std::endian::little);
  if constexpr (Order == TByteOrder::BigEndian) Unit = static_cast<char16_t>((Unit >> 8) | (Unit << 8));
  std::memcpy(P, &Unit, 2);
}

// Whether the half block from byte `From` holds 16 characters of two bytes, the
// commonest in Chinese and Japanese text.
inline bool HalfOfPairs(const TStarts& Found, int From) {
  return static_cast<std::uint32_t>(Found.Pairs >> From) == static_cast<std::uint32_t>(EvenBytes);
}
inline bool AnyHalfOfPairs(const TStarts& Found) { return HalfOfPairs(Found, 0) || HalfOfPairs(Found, BlockBytes / 2); }

// The blocks that the vector steps read in order, a character at a time, rather than
// all at once: 32 two-byte characters, as Chinese and Japanese text mostly gives, whose
// table indexes are read straight from the block, one scalar load each, at less cost
// than gathering them; and a half of them before a run of ASCII, as a line of a log in
// those languages ends, read up to the run, which is then widened or copied.
inline bool AllPairs(const TStarts& Found) { return Found.Pairs == EvenBytes; }
inline bool PairsBeforeAscii(const TStarts& Found, const TBlockBytes& Bytes) {
  return AnyHalfOfPairs(Found) && ReadLimit(Bytes.High) < BlockBytes;
}
inline bool ReadsInOrder(const TStarts& Found, const TBlockBytes& Bytes) {
  return AllPairs(Found) || PairsBeforeAscii(Found, Bytes);
}

// Whether the pair table can be gathered four bytes at a time: the largest index its
// lead bytes give (the last lead byte high) is below the table's last entry, as on
// every page these steps read.
inline bool Gathers(const TMultiByteTables& Tables) { return std::max(Tables.LeadLast[0], Tables.LeadLast[1]) < 0xFF; }

// The characters at `Starts` of the block at `P`, each passed to `Put`; -1, or where a
// lead byte reads alone, the bytes up to it and with it.
template <class TPut>
inline int ReadStarts(const TMultiByteTables& Tables, const std::uint8_t* P, std::uint64_t Starts, TPut&& Put) {
  for (; Starts != 0; Starts &= Starts - 1) {
    const int K = std::countr_zero(Starts);
    const char16_t Unit = UnitAt(Tables, P + K);
    if (Unit == TMultiByteTables::LoneLead) [[unlikely]] {
      Put(Tables.Single[P[K]]);
      return K + 1;
    }
    Put(Unit);
  }
  return -1;
}

// Reads the characters that start in the first `Limit` bytes of the block at `P` (a
// character boundary, with the byte after the block readable), passing each code unit
// to `Put`, and returns the bytes taken: `Limit`, or one more where the last character's
// trail lies past it; or, where a lead byte reads alone, up to that byte and with it,
// since the starts after it were found on a wrong footing. A half block of pairs is
// read in order without finding starts, from `Index` (which the vector step makes
// where `AnyHalfOfPairs`): the block's 32 pairs of bytes as the pair table's indices,
// first byte high.
template <class TPut>
inline int ReadBlock(const TMultiByteTables& Tables, const std::uint8_t* P, const TStarts& Found,
                     const std::uint16_t* Index, int Limit, TPut&& Put) {
  constexpr int Half = BlockBytes / 2;
  const auto Below = [](int To) { return To == BlockBytes ? ~std::uint64_t{0} : (std::uint64_t{1} << To) - 1; };
  if (!AnyHalfOfPairs(Found)) {
    if (const int Lone = ReadStarts(Tables, P, Found.Starts & Below(Limit), Put); Lone >= 0) return Lone;
  } else {
    for (int From = 0; From < Limit; From += Half) {
      if (From + Half <= Limit && HalfOfPairs(Found, From)) {
        for (int J = 0; J < Half / 2; ++J) {
          const char16_t Unit = Tables.Pairs[Index[From / 2 + J]];
          if (Unit == TMultiByteTables::LoneLead) [[unlikely]] {
            Put(Tables.Single[P[From + 2 * J]]);
            return From + 2 * J + 1;
          }
          Put(Unit);
        }
        continue;
      }
      const std::uint64_t Within = Below(std::min(From + Half, Limit)) & ~Below(From);
      if (const int Lone = ReadStarts(Tables, P, Found.Starts & Within, Put); Lone >= 0) return Lone;
    }
  }
  return Limit + static_cast<int>((Found.Pairs >> (Limit - 1)) & 1);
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
