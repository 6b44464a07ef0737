// NOT PART OF THE PUBLIC API: the check of UTF-8 that the vector steps of every
// instruction set share (avx2/Utf8Decode_p.h, avx512/Utf8Decode_p.h): the rows of its
// look-up tables, which each instruction set loads into its registers, and the scalar
// checks at the edges of a run of blocks.
//
// Each fault of a byte and the one before shows as a bit set in all three of: a table
// by the high half of the byte before, one by its low half, one by the high half of
// the byte. Bit 7, two continuations in a row, is the one fault that is right after a
// lead of three bytes: it is compared with that lead two bytes before.
#pragma once

#include <array>
#include <cstdint>

namespace platform::detail {

struct TWindowRows {
  std::array<char, 16> ByHighBefore, ByLowBefore, ByHigh;
};

// The tables' rows, by nibble: the faults each nibble may take part in.
constexpr TWindowRows WindowRows() {
  enum : char {
    TooShort = 0x01,   // a lead, then no continuation
    TooLong = 0x02,    // ASCII, then a continuation
    Overlong3 = 0x04,  // E0, then 80-9F
    Surrogate = 0x08,  // ED, then A0-BF
    LeadC0C1 = 0x10,   // C0 or C1: an overlong two-byte form
    LeadF = 0x20,      // F0-FF: four bytes or none, left to the scalar code
    TwoConts = static_cast<char>(0x80),
  };
  constexpr char Ascii = TooLong, Cont = TwoConts;
  constexpr char Any = TooShort | TooLong | LeadF | TwoConts;
  constexpr char NotCont = TooShort | LeadC0C1 | LeadF, ContLow = TooLong | Overlong3 | LeadC0C1 | LeadF | TwoConts,
                 ContHigh = TooLong | Surrogate | LeadC0C1 | LeadF | TwoConts;
  return {{Ascii, Ascii, Ascii, Ascii, Ascii, Ascii, Ascii, Ascii, Cont, Cont, Cont, Cont, TooShort | LeadC0C1,
           TooShort, TooShort | Overlong3 | Surrogate, LeadF},
          {Any | Overlong3 | LeadC0C1, Any | LeadC0C1, Any, Any, Any, Any, Any, Any, Any, Any, Any, Any, Any,
           Any | Surrogate, Any, Any},
          {NotCont, NotCont, NotCont, NotCont, NotCont, NotCont, NotCont, NotCont, ContLow, ContLow, ContHigh, ContHigh,
           NotCont, NotCont, NotCont, NotCont}};
}
inline constexpr TWindowRows Utf8WindowRows = WindowRows();

// The window's check for the two bytes at `P`, at the start of a run, where a
// character starts.
inline bool FirstTwoGood(const std::uint8_t* P) {
  const auto IsLead = [](std::uint8_t B) { return B >= 0xC2 && B <= 0xEF; };
  if (!(P[0] < 0x80 || IsLead(P[0]))) return false;
  if (!IsLead(P[0])) return P[1] < 0x80 || IsLead(P[1]);
  return (P[1] & 0xC0) == 0x80 && !(P[0] == 0xE0 && P[1] < 0xA0) && !(P[0] == 0xED && P[1] > 0x9F);
}

// The continuation bytes at `P` that finish the character begun before it, in a block
// taken already.
inline std::int32_t Overhang(const std::uint8_t* P) {
  if (P[-1] >= 0xE0) return 2;
  if (P[-1] >= 0xC2) return 1;
  return P[-2] >= 0xE0 ? 1 : 0;
}

}  // namespace platform::detail
