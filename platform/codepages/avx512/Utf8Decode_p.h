// NOT PART OF THE PUBLIC API: the AVX-512 steps from UTF-8 to a single-byte page
// (Kernels_p.h's TUtf8Steps: Decode, DecodedLength). As the AVX2 steps
// (avx2/Utf8Decode_p.h), in blocks of 64 bytes at fixed places, each taking the
// characters whose first byte lies in it and checked with the two bytes after it (the
// count by the same tables, the conversion by where the continuations are, with its
// rows); but a block that is not all ASCII is mapped whole, with no branch
// for the characters of the page's rows (the tables' `Rows`: for 1252 every
// character it has, for 1251 all but a few), and packed with one compress. What is too
// short for a block, or not of its kind, is offered to the AVX2 steps before the
// scalar code. Included by Avx512.cpp only.
#pragma once

#include <immintrin.h>

#include <algorithm>

#include "platform/codepages/Utf8Window_p.h"
#include "platform/codepages/Vector_p.h"
#include "platform/codepages/avx512/Common_p.h"
#include "platform/codepages/generic/Utf8Count_p.h"
#include "platform/codepages/generic/Utf8Western_p.h"

namespace platform::detail::avx512 {

struct TWindowTables {
  __m512i ByHighBefore, ByLowBefore, ByHigh;
};

TESTENCODING_AVX512 inline __m512i EveryLane(const std::array<char, 16>& Row) {
  return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Row.data())));
}

TESTENCODING_AVX512 inline TWindowTables WindowTables() {
  return {EveryLane(Utf8WindowRows.ByHighBefore), EveryLane(Utf8WindowRows.ByLowBefore),
          EveryLane(Utf8WindowRows.ByHigh)};
}

// The window check (Utf8Window_p.h) on 64 bytes: whether `Next2`, read two bytes past the block
// `V`, holds only what may follow the bytes before it.
TESTENCODING_AVX512 inline bool ShortSequenceWindow(const TWindowTables& Tables, __m512i V, __m512i Next1,
                                                    __m512i Next2) {
  const __m512i Nibble = Bytes(0x0F);
  const __m512i HighBefore =
      _mm512_shuffle_epi8(Tables.ByHighBefore, _mm512_and_si512(_mm512_srli_epi16(Next1, 4), Nibble));
  const __m512i LowBefore = _mm512_shuffle_epi8(Tables.ByLowBefore, _mm512_and_si512(Next1, Nibble));
  const __m512i High = _mm512_shuffle_epi8(Tables.ByHigh, _mm512_and_si512(_mm512_srli_epi16(Next2, 4), Nibble));
  const __m512i Lead3 = _mm512_and_si512(_mm512_subs_epu8(V, Bytes(0x60)), Bytes(0x80));
  // (HighBefore & LowBefore & High) ^ Lead3, in two steps.
  const __m512i Faults = _mm512_and_si512(HighBefore, LowBefore);
  const __m512i Wrong = _mm512_ternarylogic_epi32(Faults, High, Lead3, 0x6A);
  return _mm512_test_epi8_mask(Wrong, Wrong) == 0;
}

// The continuation bytes of a block, which belong to the characters before them.
TESTENCODING_AVX512 inline __mmask64 Continuations(__m512i V) {
  return _mm512_cmplt_epi8_mask(V, Bytes(0xC0));  // 80-BF, as signed bytes
}

// The primitives of the generic count (generic/Utf8Count_p.h), 64 bytes a block.
struct TUtf8Blocks {
  static constexpr int Bytes = 64;
  TWindowTables Window;
  TESTENCODING_AVX512 TUtf8Blocks() : Window(WindowTables()) {}
  TESTENCODING_AVX512 bool AllAscii(const std::uint8_t* P) const {
    return IsAscii(_mm512_or_si512(Load(P), Load(P + 2)));
  }
  TESTENCODING_AVX512 bool Good(const std::uint8_t* P) const {
    return ShortSequenceWindow(Window, Load(P), Load(P + 1), Load(P + 2));
  }
  TESTENCODING_AVX512 int Starts(const std::uint8_t* P) const {
    return 64 - __builtin_popcountll(Continuations(Load(P)));
  }
};

TESTENCODING_AVX512 inline std::int64_t DecodedLength(const std::uint8_t* Src, std::int64_t Count,
                                                      std::int64_t& Position) {
  return generic::DecodedLength<TUtf8Blocks>(Src, Count, Position);
}

// What a block that is not all ASCII needs of the page, loaded once per call.
struct TDecodeConstants {
  __m512i RowOfLead, RowOfSecond, LeadOfSecond;
  __m512i Rows[8];
  __m512i Pairs[5];  // the bits that name each pair of rows, then any, then the first two
  const std::uint8_t* FromUnicode;
};

TESTENCODING_AVX512 inline TDecodeConstants DecodeConstants(const TSingleByteTables& Tables) {
  const TSingleByteTables::TUtf8Rows& Rows = Tables.Rows;
  const std::uint8_t* const Row = Rows.Bytes.data();
  return {Load(Rows.RowOfLead.data()),
          Load(Rows.RowOfSecond.data()),
          Load(Rows.LeadOfSecond.data()),
          {Load(Row), Load(Row + 64), Load(Row + 128), Load(Row + 192), Load(Row + 256), Load(Row + 320),
           Load(Row + 384), Load(Row + 448)},
          {Bytes(2), Bytes(4), Bytes(8), Bytes(0x0F), Bytes(0x03)},
          Tables.FromUnicode.data()};
}

// Whether the bytes of a block from two on, to two past it, are continuations exactly
// where the byte before is a lead or the one before that a lead of three: `V` the block,
// `Next1` and `Next2` read one and two bytes on. With the leads a page's rows name, that
// is the whole check (their characters are well formed): three compares where the window
// took a dozen steps, most of them in a row. Any other lead is checked by itself.
TESTENCODING_AVX512 inline bool ContinuationsInPlace(__m512i V, __m512i Next1, __m512i Next2) {
  const __mmask64 Expected = _mm512_cmpge_epu8_mask(Next1, Bytes(0xC0)) | _mm512_cmpge_epu8_mask(V, Bytes(0xE0));
  return Continuations(Next2) == Expected;
}

// Whether the lead at `P`, followed by continuations, begins a well-formed character of
// two or three bytes.
inline bool ShortLeadGood(const std::uint8_t* P) {
  return P[0] >= 0xC2 && P[0] <= 0xEF && !(P[0] == 0xE0 && P[1] < 0xA0) && !(P[0] == 0xED && P[1] > 0x9F);
}

// One block `V` at `Src` that is not all ASCII, `Next2` read two bytes on, its first two
// bytes checked: checked up to two bytes past it, then converted to `Out`. Returns the
// characters written, or -1 (and nothing written) where the block holds anything but
// ASCII and complete sequences of two or three bytes. `Whole`: the whole register may be
// stored, past the characters written (up to 63 bytes, in the room), where the rest of
// the text writes at least 64 more: a masked store costs more.
TESTENCODING_AVX512 inline int DecodeMixedBlock(const TDecodeConstants& C, const std::uint8_t* Src, __m512i V,
                                                __m512i Next2, char* Out, bool Whole) {
  const __m512i Next1 = Load(Src + 1);
  if (!ContinuationsInPlace(V, Next1, Next2)) return -1;
  // Kept: all but continuation bytes, by one comparison (the complement of
  // Continuations() took three instructions through a general register).
  const __mmask64 Above = _mm512_movepi8_mask(V), Kept = _mm512_cmpge_epi8_mask(V, Bytes(0xC0));
  const __mmask64 Leads = Kept & Above;
  // Each lead's row: by itself (two bytes) or by the byte after it (three bytes), both
  // looked up at once; the character's last byte says where in the row. A lead of three
  // that is not its row's is one of no row, found beside the conversion and not in its
  // way.
  const __mmask64 Three = _mm512_cmpge_epu8_mask(V, Bytes(0xE0));
  const __mmask64 LeadMisfits = _mm512_mask_cmpneq_epi8_mask(Three, _mm512_permutexvar_epi8(Next1, C.LeadOfSecond), V);
  const __m512i Row = _mm512_mask_mov_epi8(_mm512_permutexvar_epi8(V, C.RowOfLead), Three,
                                           _mm512_permutexvar_epi8(Next1, C.RowOfSecond));
  // The index in the pair of rows, Last | (Row & 0x40), and ASCII as itself, which the
  // table steps pass on: no step after them for it.
  const __m512i Last = _mm512_mask_mov_epi8(_mm512_mask_mov_epi8(Next1, Three, Next2), ~Above, V);
  const __m512i Index = _mm512_ternarylogic_epi32(Last, Row, _mm512_maskz_mov_epi8(Above, Bytes(0x40)), 0xF8);
  __m512i Mapped = _mm512_mask2_permutex2var_epi8(C.Rows[0], Index, Leads, C.Rows[1]);
  Mapped = _mm512_mask_mov_epi8(Mapped, _mm512_mask_test_epi8_mask(Leads, Row, C.Pairs[0]),
                                _mm512_permutex2var_epi8(C.Rows[2], Index, C.Rows[3]));
  const int N = __builtin_popcountll(Kept);
  if ((_mm512_mask_testn_epi8_mask(Leads, Row, C.Pairs[4]) | LeadMisfits) == 0) {
    // Every character in the first four rows, the most used (English and Russian text
    // keep to them): half the table steps, and none left for the table.
    const __m512i Packed = _mm512_maskz_compress_epi8(Kept, Mapped);
    if (Whole)
      _mm512_storeu_si512(Out, Packed);
    else
      StoreFirst(Out, Packed, N);
    return N;
  }
  // Characters of no row: their leads checked one by one (the block's first two bytes
  // too, which the continuations' check takes as read), then from the table.
  const std::uint64_t Others = (Leads & ~_mm512_test_epi8_mask(Row, C.Pairs[3])) | LeadMisfits;
  for (std::uint64_t Left = Others; Left != 0; Left &= Left - 1)
    if (!ShortLeadGood(Src + __builtin_ctzll(Left))) return -1;
  Mapped = _mm512_mask_mov_epi8(Mapped, _mm512_mask_test_epi8_mask(Leads, Row, C.Pairs[1]),
                                _mm512_permutex2var_epi8(C.Rows[4], Index, C.Rows[5]));
  Mapped = _mm512_mask_mov_epi8(Mapped, _mm512_mask_test_epi8_mask(Leads, Row, C.Pairs[2]),
                                _mm512_permutex2var_epi8(C.Rows[6], Index, C.Rows[7]));
  StoreFirst(Out, _mm512_maskz_compress_epi8(Kept, Mapped), N);
  for (std::uint64_t Left = Others; Left != 0; Left &= Left - 1) {
    const int K = __builtin_ctzll(Left);
    Out[__builtin_popcountll(Kept & ((std::uint64_t{1} << K) - 1))] =
        static_cast<char>(C.FromUnicode[ShortSequenceCode(Src + K)]);
  }
  return N;
}

// A block as DecodeMixedBlock takes it, on a Western page (`IsWestern`), where its leads
// are all C2 or C3 and none of them writes 80-9F: each character is its lead's low bit
// and its second byte's low six, written by arithmetic, and the block checked by two
// compares. Returns -2, with nothing written, for any other block.
TESTENCODING_AVX512 inline int DecodeLatin1Block(const std::uint8_t* Src, __m512i V, __m512i Next2, char* Out,
                                                 bool Whole) {
  const __m512i Next1 = Load(Src + 1);
  const __m512i FromC2 = _mm512_xor_si512(V, Bytes(0xC2));  // C2 and C3 as 0 and 1
  const __mmask64 Leads = _mm512_cmpge_epu8_mask(V, Bytes(0xC0));
  const __mmask64 OtherLeads = _mm512_mask_cmpgt_epu8_mask(Leads, FromC2, Bytes(1));
  __m512i Mapped = _mm512_mask_mov_epi8(V, Leads, Next1);
  Mapped = _mm512_mask_add_epi8(Mapped, _mm512_cmpeq_epi8_mask(FromC2, Bytes(1)), Mapped, Bytes(0x40));
  const __mmask64 Controls = _mm512_mask_cmplt_epu8_mask(Leads, Mapped, Bytes(0xA0));
  // With no lead of three in the block, ContinuationsInPlace() in one compare less.
  const __mmask64 Misplaced = Continuations(Next2) ^ _mm512_cmpge_epu8_mask(Next1, Bytes(0xC0));
  if ((OtherLeads | Controls | Misplaced) != 0) return -2;
  const __mmask64 Kept = _mm512_cmpge_epi8_mask(V, Bytes(0xC0));
  const __m512i Packed = _mm512_maskz_compress_epi8(Kept, Mapped);
  const int N = __builtin_popcountll(Kept);
  if (Whole)
    _mm512_storeu_si512(Out, Packed);
  else
    StoreFirst(Out, Packed, N);
  return N;
}

// An ASCII block `V` at `Src`, with the two bytes after it, and the ASCII blocks after it
// copied to `Dst`: returns the bytes taken. DecodeBlocks has the same steps written in
// its loop: called from there, even inlined, this ran desktop text 8-25% slower.
TESTENCODING_AVX512 inline std::int64_t TakeAscii(const std::uint8_t* Src, std::int64_t Left, __m512i V, char* Dst,
                                                  std::int64_t Room) {
  // Copied while the text is ASCII, four blocks a step where there is room for them.
  _mm512_storeu_si512(Dst, V);
  if (Left < 130 || !IsAscii(_mm512_or_si512(Load(Src + 64), Load(Src + 66)))) {
    // One block of ASCII among others (a line's end in prose, say): taken whole.
    return 64;
  }
  // On to where the stores are aligned: a block stored across two cache lines
  // costs as much as two.
  const int Taken = ToAligned(Dst);
  const std::int64_t Copied = CopyAsciiSteps(Src + Taken, Left - Taken, Dst + Taken, Room - Taken);
  return Taken + Copied;
}

// Converts consecutive blocks from `Position` on while there is room for one; returns
// the characters written and moves `Position` past the bytes taken.
TESTENCODING_AVX512 inline std::int64_t DecodeBlocks(const TSingleByteTables& Tables, const std::uint8_t* Src,
                                                     std::int64_t Count, std::int64_t& Position, char* Dst,
                                                     std::int64_t Room) {
  std::int64_t I = Position, Written = 0;  // locals: the stores below may not alias them
  if (I + 66 > Count || !FirstTwoGood(Src + I)) return 0;
  const TDecodeConstants C = DecodeConstants(Tables);
  bool Mixed = false;  // whether the last block taken was, so that its last characters may reach past it
  while (I + 66 <= Count && Room - Written >= 64) {
    const __m512i V = Load(Src + I), Next2 = Load(Src + I + 2);
    if (IsAscii(_mm512_or_si512(V, Next2))) {
      // Copied while the text is ASCII, four blocks a step where there is room for them.
      _mm512_storeu_si512(Dst + Written, V);
      Mixed = false;
      if (I + 130 > Count || !IsAscii(_mm512_or_si512(Load(Src + I + 64), Load(Src + I + 66)))) {
        // One block of ASCII among others (a line's end in prose, say): taken whole.
        Written += 64;
        I += 64;
        continue;
      }
      // On to where the stores are aligned: a block stored across two cache lines
      // costs as much as two.
      const int Taken = ToAligned(Dst + Written);
      Written += Taken;
      I += Taken;
      const std::int64_t Copied = CopyAsciiSteps(Src + I, Count - I, Dst + Written, Room - Written);
      I += Copied;
      Written += Copied;
      continue;
    }
    // 192 bytes of UTF-8 after the block write 64 characters or more, whatever they hold
    // (three bytes or fewer to a character, two characters from four bytes, one for each
    // fault), all of them before the conversion's end: over anything stored past it.
    const int N = DecodeMixedBlock(C, Src + I, V, Next2, Dst + Written, I + 256 <= Count);
    if (N < 0) break;
    Written += N;
    I += 64;
    Mixed = true;
  }
  // After ASCII nothing reaches on, and the bytes before may not be this call's.
  Position = Mixed ? I + Overhang(Src + I) : I;
  return Written;
}

// DecodeBlocks for a stretch of text with characters other than Latin-1's, out of the
// Western loop, so that their many constants do not crowd its registers.
[[gnu::noinline]] TESTENCODING_AVX512 inline std::int64_t DecodeStretch(const TSingleByteTables& Tables,
                                                                        const std::uint8_t* Src, std::int64_t Count,
                                                                        std::int64_t& Position, char* Dst,
                                                                        std::int64_t Room) {
  return DecodeBlocks(Tables, Src, Count, Position, Dst, Room);
}

// The primitives of the generic Western loops (generic/Utf8Western_p.h), 64 bytes a
// block, each read with the two bytes after it.
struct TWesternBlocks {
  static constexpr int Bytes = 64, Reach = 66, Writes = 64;
  struct TBlock {
    __m512i V, Next2;
  };
  TESTENCODING_AVX512 explicit TWesternBlocks(const TSingleByteTables&) {}
  TESTENCODING_AVX512 TBlock Read(const std::uint8_t* P) const { return {Load(P), Load(P + 2)}; }
  TESTENCODING_AVX512 bool AllAscii(const TBlock& B) const { return IsAscii(_mm512_or_si512(B.V, B.Next2)); }
  TESTENCODING_AVX512 std::int64_t TakeAscii(const TBlock& B, const std::uint8_t* P, std::int64_t Left, char* Out,
                                             std::int64_t Room) const {
    return avx512::TakeAscii(P, Left, B.V, Out, Room);
  }
  // 192 bytes of UTF-8 after the block write over what it stores past its characters
  // (see DecodeBlocks).
  TESTENCODING_AVX512 int Latin1(const TBlock& B, const std::uint8_t* P, std::int64_t Left, char* Out) const {
    return DecodeLatin1Block(P, B.V, B.Next2, Out, Left >= 256);
  }
  TESTENCODING_AVX512 std::int64_t Stretch(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                                           std::int64_t& Position, char* Dst, std::int64_t Room) const {
    return DecodeStretch(Tables, Src, Count, Position, Dst, Room);
  }
};

TESTENCODING_AVX512 inline std::int64_t Decode(const TSingleByteTables& Tables, const std::uint8_t* Src,
                                               std::int64_t Count, std::int64_t& Position, char* Dst,
                                               std::int64_t Room) {
  return IsWestern(Tables) ? generic::DecodeWestern<TWesternBlocks>(Tables, Src, Count, Position, Dst, Room)
                           : DecodeBlocks(Tables, Src, Count, Position, Dst, Room);
}

}  // namespace platform::detail::avx512
