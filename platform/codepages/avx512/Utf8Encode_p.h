// NOT PART OF THE PUBLIC API: the AVX-512 steps from a single-byte page to UTF-8
// (Kernels_p.h's TUtf8Steps: Encode, EncodedLength). A block of 64 bytes that is all
// ASCII is copied. On a page whose A0-FF are Latin-1 (the Western pages), a block with
// none of 80-9F takes two bytes at most per character, computed, not looked up: each
// byte and the one 32 after it share a 16-bit lane, each half of the block becomes
// pairs of places, first and second byte, and one compress per half keeps those it
// has; such blocks go one after the other, ASCII ones too, with no branch on what they
// hold. After a block with any of 80-9F (curly quotes, dashes, the euro sign) the
// next blocks go the desktop way, as text typed on a desktop has them in most blocks:
// two places a character again, looked up in the tables' `Rows`, where a character of
// three bytes puts its third in the unused place of the ASCII after it, which a quote
// or a dash nearly always has. Any other block is taken 63 bytes at a time, in three
// groups of 21: each byte gets three places in a register, for the first, second and
// third byte of its UTF-8, and one compress keeps those it has. The last bytes, and
// text with little room left, go to the AVX2 steps. Included by Avx512.cpp only.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <array>

#include "platform/codepages/avx512/Common_p.h"

namespace platform::detail::avx512 {

// The places of a group: place 3 * J + K holds byte K of the group's character J; the
// 64th is unused.
constexpr std::uint64_t FirstPlaces = 0x1249249249249249ull, ThirdPlaces = FirstPlaces << 2;
constexpr int GroupSize = 21;
// After a block with any of 80-9F, the blocks of this many more go in groups too: in
// text typed on a desktop most blocks hold one, and a branch per block between the ways
// would follow the text.
constexpr int GroupBlocks = 64;

// For each group, which byte of the block each place takes: from the block's first
// bytes (0-63) or second bytes (64-127), and from its third bytes.
struct TPlaceIndexes {
  std::array<std::array<std::uint8_t, 64>, 3> FirstAndSecond{}, Third{};
  constexpr TPlaceIndexes() {
    for (int Group = 0; Group < 3; ++Group)
      for (int J = 0; J < GroupSize; ++J) {
        const auto Byte = static_cast<std::uint8_t>(GroupSize * Group + J);
        FirstAndSecond[Group][3 * J] = Byte;
        FirstAndSecond[Group][3 * J + 1] = static_cast<std::uint8_t>(64 + Byte);
        Third[Group][3 * J + 2] = Byte;
      }
  }
};
inline constexpr TPlaceIndexes PlaceIndexes{};

// The block's bytes J and 32 + J in 16-bit lane J; for the desktop way, byte J of a
// first and of a second register in lane J of the low half, byte 32 + J of them in lane
// J of the high half; and in place J, byte J - 1.
struct TPairIndexes {
  std::array<std::uint8_t, 64> Lanes{}, LowPairs{}, HighPairs{}, Before{};
  constexpr TPairIndexes() {
    for (int J = 0; J < 32; ++J) {
      Lanes[2 * J] = static_cast<std::uint8_t>(J);
      Lanes[2 * J + 1] = static_cast<std::uint8_t>(32 + J);
      LowPairs[2 * J] = static_cast<std::uint8_t>(J);
      LowPairs[2 * J + 1] = static_cast<std::uint8_t>(64 + J);
      HighPairs[2 * J] = static_cast<std::uint8_t>(32 + J);
      HighPairs[2 * J + 1] = static_cast<std::uint8_t>(96 + J);
    }
    for (int J = 1; J < 64; ++J) Before[J] = static_cast<std::uint8_t>(J - 1);
  }
};
inline constexpr TPairIndexes PairIndexes{};

// What the steps need of the page, loaded once per call.
struct TEncodeConstants {
  __m512i Utf8Bytes[3][2];  // first, second, third byte: two registers of 64 each
  __m512i FirstAndSecond[3], Third[3];
  // The desktop way's indexes (TPairIndexes).
  __m512i LowPairs, HighPairs, Before;
  // The constants of EncodeLatin1Block and of the check that picks it.
  __m512i Pairs, From80To9F, FromC0, C2EachByte, C2EachLane, HighByteOfLane, ToC3;
  // 0x80 in the first places, which no first byte is, and 0 elsewhere, which no second
  // or third byte is: the places that differ from it are those kept.
  __m512i Unkept;
};

TESTENCODING_AVX512 inline TEncodeConstants EncodeConstants(const TSingleByteTables& Tables) {
  TEncodeConstants C;
  for (int K = 0; K < 3; ++K) {
    C.Utf8Bytes[K][0] = Load(Tables.Rows.Utf8Bytes[K].data());
    C.Utf8Bytes[K][1] = Load(Tables.Rows.Utf8Bytes[K].data() + 64);
    C.FirstAndSecond[K] = Load(PlaceIndexes.FirstAndSecond[K].data());
    C.Third[K] = Load(PlaceIndexes.Third[K].data());
  }
  C.Pairs = Load(PairIndexes.Lanes.data());
  C.LowPairs = Load(PairIndexes.LowPairs.data());
  C.HighPairs = Load(PairIndexes.HighPairs.data());
  C.Before = Load(PairIndexes.Before.data());
  C.From80To9F = Bytes(0x80 + 0x20);  // the bound of a comparison on the bytes above ASCII
  C.FromC0 = Bytes(0xC0);
  C.C2EachByte = Bytes(0xC2);
  C.C2EachLane = _mm512_set1_epi16(0x00C2);
  C.HighByteOfLane = _mm512_set1_epi16(static_cast<short>(0xFF00));
  C.ToC3 = _mm512_set1_epi16(static_cast<short>(0xC001));
  C.Unkept = _mm512_maskz_mov_epi8(FirstPlaces, Bytes(0x80));
  return C;
}

// The UTF-8 length of the page's text from `Position` on, 64 bytes a step: each byte
// 1, 1 more above ASCII, 1 more again for one that takes three.
TESTENCODING_AVX512 inline std::int64_t EncodedLength(const TSingleByteTables& Tables, const std::uint8_t* Src,
                                                      std::int64_t Count, std::int64_t& Position) {
  const __m512i First0 = Load(Tables.Rows.Utf8Bytes[0].data()), First1 = Load(Tables.Rows.Utf8Bytes[0].data() + 64);
  std::int64_t Length = 0;
  std::int64_t I = Position;
  for (; I + 64 <= Count; I += 64) {
    const __m512i V = Load(Src + I);
    const __mmask64 Above = _mm512_movepi8_mask(V);
    const __mmask64 Three =
        _mm512_mask_cmpge_epu8_mask(Above, _mm512_permutex2var_epi8(First0, V, First1), Bytes(0xE0));
    Length += 64 + __builtin_popcountll(Above) + __builtin_popcountll(Three);
  }
  Position = I;
  return Length;
}

// The first 63 characters of `Block`, not all ASCII (`Above`), to `Out`: up to 189
// bytes of the result; with `Whole`, each group is stored as a whole register, which
// leaves up to 43 bytes of scratch after them for the next step to overwrite (it writes
// at least 63 bytes from where this one ends). Returns the bytes of the result.
// `Chars` below 63: the text ends there, the block holds zeros after it, and what they
// would give (a zero byte each, at the end of their group) is not written.
template <bool Whole>
TESTENCODING_AVX512 inline std::int32_t EncodeMixedBlock(const TEncodeConstants& C, __m512i Block, __mmask64 Above,
                                                         char* Out, int Chars = 3 * GroupSize) {
  // ASCII as itself: the lanes the mask leaves keep the index, the byte.
  const __m512i First = _mm512_mask2_permutex2var_epi8(C.Utf8Bytes[0][0], Block, Above, C.Utf8Bytes[0][1]);
  const __m512i Second = _mm512_maskz_permutex2var_epi8(Above, C.Utf8Bytes[1][0], Block, C.Utf8Bytes[1][1]);
  const __m512i Third = _mm512_maskz_permutex2var_epi8(Above, C.Utf8Bytes[2][0], Block, C.Utf8Bytes[2][1]);
  std::int32_t Written = 0;
  for (int Group = 0; Group < 3; ++Group) {
    __m512i Places = _mm512_maskz_permutex2var_epi8(~(1ull << 63), First, C.FirstAndSecond[Group], Second);
    Places = _mm512_mask_permutexvar_epi8(Places, ThirdPlaces, C.Third[Group], Third);
    const __mmask64 Kept = _mm512_cmpneq_epi8_mask(Places, C.Unkept);
    const int N = __builtin_popcountll(Kept) - std::clamp(GroupSize * (Group + 1) - Chars, 0, GroupSize);
    if constexpr (Whole)
      _mm512_storeu_si512(Out + Written, _mm512_maskz_compress_epi8(Kept, Places));
    else
      StoreFirst(Out + Written, _mm512_maskz_compress_epi8(Kept, Places), N);
    Written += N;
  }
  return Written;
}

// Two registers of pairs of places, the low and the high half of a block's 64
// characters, each pair's second place always kept and its first where `Firsts` says,
// packed by one compress each and stored as whole registers: up to 32 bytes of scratch
// after the result. Returns the bytes of the result.
TESTENCODING_AVX512 inline std::int32_t StorePairs(__m512i Low, __m512i High, std::uint64_t Firsts, char* Out) {
  constexpr std::uint64_t Seconds = 0xAAAAAAAAAAAAAAAAull;
  const std::uint64_t KeptLow = Seconds | _pdep_u64(Firsts, ~Seconds),
                      KeptHigh = Seconds | _pdep_u64(Firsts >> 32, ~Seconds);
  // The counts from `Firsts` itself, not from those masks: the stores wait less.
  const int LowBytes = 32 + __builtin_popcount(static_cast<std::uint32_t>(Firsts));
  _mm512_storeu_si512(Out, _mm512_maskz_compress_epi8(KeptLow, Low));
  _mm512_storeu_si512(Out + LowBytes, _mm512_maskz_compress_epi8(KeptHigh, High));
  return 64 + __builtin_popcountll(Firsts);
}

// The 64 characters of `Block`, all ASCII or Latin-1 (A0-FF; `Above`: those above
// ASCII), to `Out`, each half stored as a whole register: up to 32 bytes of scratch after
// the result, for the next step to overwrite. Returns the bytes of the result.
TESTENCODING_AVX512 inline std::int32_t EncodeLatin1Block(const TEncodeConstants& C, __m512i Block, __mmask64 Above,
                                                          char* Out) {
  const __m512i Lanes = _mm512_permutexvar_epi8(C.Pairs, Block);
  // Each lane as C2 and the byte: the low half's from its low byte, the high half's
  // from its high one. From C0 on the first byte is C3 and the second lacks 40: one
  // 16-bit add does both, its carry out of the lane lost.
  const __mmask64 FromC0 = _mm512_cmpge_epu8_mask(Block, C.FromC0);
  __m512i Low = _mm512_shldi_epi16(Lanes, C.C2EachByte, 8);
  Low = _mm512_mask_add_epi16(Low, static_cast<__mmask32>(FromC0), Low, C.ToC3);
  __m512i High = _mm512_ternarylogic_epi32(Lanes, C.HighByteOfLane, C.C2EachLane, 0xEA);  // (A & B) | C
  High = _mm512_mask_add_epi16(High, static_cast<__mmask32>(FromC0 >> 32), High, C.ToC3);
  return StorePairs(Low, High, Above, Out);
}

// The 64 characters of `Block` (`Above`: those above ASCII) to `Out`, two places each as
// in EncodeLatin1Block, where each character of three bytes (`Three`, with its third
// bytes in `Third` and its first in `Lead`) is followed by ASCII, whose first place,
// unused, takes that third byte: in text typed on a desktop a curly quote or a dash
// nearly always has a space or a letter after it, so its block costs two compresses,
// not three. Stores and returns as EncodeLatin1Block.
TESTENCODING_AVX512 inline std::int32_t EncodeDesktopBlock(const TEncodeConstants& C, __m512i Block, __mmask64 Above,
                                                           __m512i Lead, __m512i Third, __mmask64 Three, char* Out) {
  const __m512i Second = _mm512_mask2_permutex2var_epi8(C.Utf8Bytes[1][0], Block, Above, C.Utf8Bytes[1][1]);
  const __m512i First = _mm512_mask_permutexvar_epi8(Lead, ~Above, C.Before, Third);
  const __m512i Low = _mm512_permutex2var_epi8(First, C.LowPairs, Second);
  const __m512i High = _mm512_permutex2var_epi8(First, C.HighPairs, Second);
  return StorePairs(Low, High, Above | (Three << 1), Out);
}

// Blocks with none of 80-9F from `I` on, ASCII or not, by EncodeLatin1Block while the
// next step is sure to come, four at a time: in Western text a branch per block on
// whether it is ASCII would follow the text. Stops before four blocks with any of
// 80-9F, and before four ASCII ones, which are copied faster. Returns the bytes written
// and moves `I` on.
TESTENCODING_AVX512 inline std::int64_t EncodeLatin1Run(const TEncodeConstants& C, const std::uint8_t* Src,
                                                        std::int64_t Count, std::int64_t& I, char* Dst,
                                                        std::int64_t Room) {
  std::int64_t At = I, Written = 0;
  for (; At + 256 + 64 <= Count && Room - Written >= 4 * 128 + 192; At += 256) {
    const __m512i Block0 = Load(Src + At), Block1 = Load(Src + At + 64), Block2 = Load(Src + At + 128),
                  Block3 = Load(Src + At + 192);
    const __mmask64 Above0 = _mm512_movepi8_mask(Block0), Above1 = _mm512_movepi8_mask(Block1),
                    Above2 = _mm512_movepi8_mask(Block2), Above3 = _mm512_movepi8_mask(Block3);
    const __mmask64 Three = _mm512_mask_cmplt_epu8_mask(Above0, Block0, C.From80To9F) |
                            _mm512_mask_cmplt_epu8_mask(Above1, Block1, C.From80To9F) |
                            _mm512_mask_cmplt_epu8_mask(Above2, Block2, C.From80To9F) |
                            _mm512_mask_cmplt_epu8_mask(Above3, Block3, C.From80To9F);
    if ((Above0 | Above1 | Above2 | Above3) == 0 || Three != 0) break;
    Written += EncodeLatin1Block(C, Block0, Above0, Dst + Written);
    Written += EncodeLatin1Block(C, Block1, Above1, Dst + Written);
    Written += EncodeLatin1Block(C, Block2, Above2, Dst + Written);
    Written += EncodeLatin1Block(C, Block3, Above3, Dst + Written);
  }
  I = At;
  return Written;
}

// Encode's steps, `Western` for a page whose A0-FF are Latin-1 (the tables'
// `Latin1High`): a loop of its own for each kind of page, so that the Latin-1 steps
// cost the others nothing. The constants are its own locals, which the stores through
// `Dst` cannot alias: read through a reference, they would be read again after each.
template <bool Western>
TESTENCODING_AVX512 inline std::int64_t EncodeSteps(const TSingleByteTables& Tables, const std::uint8_t* Src,
                                                    std::int64_t Count, std::int64_t& Position, char* Dst,
                                                    std::int64_t Room) {
  std::int64_t I = Position, Written = 0;  // locals: the stores below may not alias them
  const TEncodeConstants C = EncodeConstants(Tables);
  while (I + 64 <= Count && Room - Written >= 192) {
    const __m512i Block = Load(Src + I);
    const __mmask64 Above = _mm512_movepi8_mask(Block);
    if (Above == 0) {
      _mm512_storeu_si512(Dst + Written, Block);
      if (Western && (I + 64 + 256 > Count || Room - Written < 64 + 256 ||
                      !IsAscii(_mm512_ternarylogic_epi32(_mm512_or_si512(Load(Src + I + 64), Load(Src + I + 128)),
                                                         Load(Src + I + 192), Load(Src + I + 256), 0xFE)))) {
        // One block of ASCII among others (prose): the next is read at its place.
        Written += 64;
        I += 64;
        continue;
      }
      // A run of ASCII: copied 256 bytes a step while it lasts, from where the stores
      // are aligned, since a block stored across two cache lines costs as much as two.
      const int Taken = ToAligned(Dst + Written);
      Written += Taken;
      I += Taken;
      for (; I + 256 <= Count && Room - Written >= 256; I += 256, Written += 256) {
        const __m512i Ascii0 = Load(Src + I), Ascii1 = Load(Src + I + 64), Ascii2 = Load(Src + I + 128),
                      Ascii3 = Load(Src + I + 192);
        if (!IsAscii(_mm512_ternarylogic_epi32(_mm512_or_si512(Ascii0, Ascii1), Ascii2, Ascii3, 0xFE))) break;
        _mm512_storeu_si512(Dst + Written, Ascii0);
        _mm512_storeu_si512(Dst + Written + 64, Ascii1);
        _mm512_storeu_si512(Dst + Written + 128, Ascii2);
        _mm512_storeu_si512(Dst + Written + 192, Ascii3);
      }
      continue;
    }
    // Whole stores, which cost less than masked ones (English 1.1 times as fast),
    // where the next step is sure to come: 64 bytes to read after this block, room for
    // the most this block writes and for the next step's 192.
    const bool Whole = I + 64 + 64 <= Count && Room - Written >= 3 * 64 + 192;
    if (Western && Whole) {
      if (_mm512_mask_cmplt_epu8_mask(Above, Block, C.From80To9F) == 0) {
        // Latin-1 text: its blocks one after the other, and this one if the run
        // stops at once (at the text's last blocks, or where ASCII follows).
        const std::int64_t From = I;
        Written += EncodeLatin1Run(C, Src, Count, I, Dst + Written, Room - Written);
        if (I != From) continue;
        Written += EncodeLatin1Block(C, Block, Above, Dst + Written);
        I += 64;
        continue;
      }
      // Desktop text: this block and those after it the desktop way, ASCII ones too,
      // while the next step is sure to come; a block where a character of three bytes
      // ends it or has no ASCII after it goes in groups. Its 63 bytes are not taken the
      // desktop way with the last left over: the next block's place would then wait on
      // the lookups, where a branch lets it be read at once.
      const std::int64_t Until = I + GroupBlocks * 64;
      __m512i Next = Block;
      __mmask64 NextAbove = Above;
      do {
        const __m512i Lead = _mm512_permutex2var_epi8(C.Utf8Bytes[0][0], Next, C.Utf8Bytes[0][1]);
        const __m512i Third = _mm512_permutex2var_epi8(C.Utf8Bytes[2][0], Next, C.Utf8Bytes[2][1]);
        const __mmask64 Three = _mm512_mask_test_epi8_mask(NextAbove, Third, Third);
        if (((Three << 1 | Three >> 63) & (NextAbove | 1)) == 0) {
          Written += EncodeDesktopBlock(C, Next, NextAbove, Lead, Third, Three, Dst + Written);
          I += 64;
        } else {
          Written += EncodeMixedBlock<true>(C, Next, NextAbove, Dst + Written);
          I += 3 * GroupSize;
        }
        Next = Load(Src + I);
        NextAbove = _mm512_movepi8_mask(Next);
      } while (I < Until && I + 64 + 64 <= Count && Room - Written >= 3 * 64 + 192);
      continue;
    }
    Written += Whole ? EncodeMixedBlock<true>(C, Block, Above, Dst + Written)
                     : EncodeMixedBlock<false>(C, Block, Above, Dst + Written);
    I += 3 * GroupSize;
  }
  if (const std::int64_t Left = Count - I; Left > 0 && Left < 64 && Room - Written >= 192) {
    // The text's last characters (the end of a line, say), with zeros after them: one
    // more block, not the AVX2 and scalar steps.
    const __m512i Block =
        _mm512_maskz_loadu_epi8(_cvtu64_mask64(_bzhi_u64(~0ull, static_cast<unsigned>(Left))), Src + I);
    if (const __mmask64 Above = _mm512_movepi8_mask(Block); Above == 0) {
      StoreFirst(Dst + Written, Block, Left);
      Written += Left;
    } else {
      Written += EncodeMixedBlock<false>(C, Block, Above, Dst + Written, Left);
    }
    I = Count;
  }
  Position = I;
  return Written;
}

// Converts the page's text from `Position` on while there is room; returns the bytes
// written and moves `Position` past the characters taken.
TESTENCODING_AVX512 inline std::int64_t Encode(const TSingleByteTables& Tables, const std::uint8_t* Src,
                                               std::int64_t Count, std::int64_t& Position, char* Dst,
                                               std::int64_t Room) {
  if (Position + 64 > Count || Room < 192) return 0;
  return Tables.Latin1High ? EncodeSteps<true>(Tables, Src, Count, Position, Dst, Room)
                           : EncodeSteps<false>(Tables, Src, Count, Position, Dst, Room);
}

}  // namespace platform::detail::avx512
