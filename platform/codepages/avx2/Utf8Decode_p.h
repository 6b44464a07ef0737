// NOT PART OF THE PUBLIC API: the AVX2 steps from UTF-8 to a single-byte page
// (Kernels_p.h's TUtf8Steps: Decode, DecodedLength). UTF-8 is read in blocks of 32
// bytes at fixed places, so no step waits for the one before it to know where it
// starts: a block takes every character whose first byte lies in it, reading the
// continuation bytes past its end; its own leading continuation bytes belong to the
// block before and are dropped. A block that is all ASCII, with the two bytes after
// it, is checked by one mask test and copied (or counted) with no other work; text of
// another script does not pay for that test (see DecodeBlocks). On a Western page a
// block of Latin-1 text takes a shorter way, checked and converted with half the steps,
// and the general blocks take the stretches of other text (generic/Utf8Western_p.h).
// Included by Avx2.cpp only.
#pragma once

#include <immintrin.h>

#include <algorithm>

#include "platform/codepages/Utf8Window_p.h"
#include "platform/codepages/Vector_p.h"
#include "platform/codepages/avx2/Common_p.h"
#include "platform/codepages/generic/Utf8Count_p.h"
#include "platform/codepages/generic/Utf8Western_p.h"

namespace platform::detail::avx2 {

// Checks the 32 bytes `Next2` read two bytes past a block `V` (the window a block
// checks runs two bytes ahead of it, so that the continuations of its last characters
// are checked with it), given the bytes one and two before them, `Next1` and `V`.
// Every byte must be ASCII, a continuation exactly where a lead one or two bytes
// before asks for one, or a lead of two or three bytes, with no overlong form after
// E0 and no surrogate after ED.
//
struct TWindowTables {
  __m256i ByHighBefore, ByLowBefore, ByHigh;
};

// A row of the window's tables in both lanes.
TESTENCODING_AVX2 inline __m256i BothLanes(const std::array<char, 16>& Row) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Row.data())));
}

TESTENCODING_AVX2 inline __m256i BothLanes(const std::uint8_t* Row) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Row)));
}

TESTENCODING_AVX2 inline TWindowTables WindowTables() {
  return {BothLanes(Utf8WindowRows.ByHighBefore), BothLanes(Utf8WindowRows.ByLowBefore),
          BothLanes(Utf8WindowRows.ByHigh)};
}

TESTENCODING_AVX2 inline bool ShortSequenceWindow(const TWindowTables& Tables, __m256i V, __m256i Next1,
                                                  __m256i Next2) {
  const __m256i Nibble = Bytes(0x0F);
  const __m256i Faults = _mm256_and_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(Tables.ByHighBefore, _mm256_and_si256(_mm256_srli_epi16(Next1, 4), Nibble)),
                       _mm256_shuffle_epi8(Tables.ByLowBefore, _mm256_and_si256(Next1, Nibble))),
      _mm256_shuffle_epi8(Tables.ByHigh, _mm256_and_si256(_mm256_srli_epi16(Next2, 4), Nibble)));
  // Bit 7 where `V` is E0-FF (F0-FF are faults already, one byte on).
  const __m256i Lead3 = _mm256_and_si256(_mm256_subs_epu8(V, Bytes(0x60)), Bytes(0x80));
  const __m256i Wrong = _mm256_xor_si256(Faults, Lead3);
  return _mm256_testz_si256(Wrong, Wrong) != 0;
}

// Whether the block `V` and the two bytes after it (the end of `Next2`, read two bytes
// on) are all ASCII, with one mask test: then the block is its own characters, and the
// next block starts with two bytes that begin characters, as the window would have
// checked them.
TESTENCODING_AVX2 inline bool AllAscii(__m256i V, __m256i Next2) {
  return _mm256_testz_si256(_mm256_or_si256(V, Next2), Bytes(0x80)) != 0;
}

struct TRunConstants {
  __m256i FirstUnit, Last, FirstByte;
};

// How a page's run is written in UTF-8.
enum class TRunForm { None, TwoBytes, ThreeBytes };

// The page's bytes for 16 lanes of 16 bits, each holding a lead byte and the low six
// bits of the one or two bytes after it: ASCII as itself, the page's run
// arithmetically; `Ok` marks the lanes so computed (continuation lanes are computed
// too, and dropped). Only the code of the run's length is computed: a lead of the
// other length gives one outside the run.
template <TRunForm Form>
TESTENCODING_AVX2 inline __m256i MapLanes(__m256i Lead, __m256i Second, __m256i Third, const TRunConstants& Run,
                                          __m256i& Ok) {
  const __m256i Ascii = _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), Lead);
  if constexpr (Form == TRunForm::None) {
    Ok = Ascii;
    return Lead;
  } else {
    __m256i Code, Wrong = _mm256_setzero_si256();
    if constexpr (Form == TRunForm::TwoBytes) {
      // Six bits of the lead: one of three bytes (E0-EF) gives U+0800 or more.
      Code = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(Lead, _mm256_set1_epi16(0x3F)), 6), Second);
    } else {
      Code = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(Lead, 12), _mm256_slli_epi16(Second, 6)), Third);
      Wrong = _mm256_cmpgt_epi16(_mm256_set1_epi16(0xE0), Lead);  // not a lead of three bytes
    }
    const __m256i Offset = _mm256_sub_epi16(Code, Run.FirstUnit);
    const __m256i InRun = _mm256_cmpeq_epi16(_mm256_subs_epu16(Offset, Run.Last), _mm256_setzero_si256());
    Ok = _mm256_or_si256(Ascii, _mm256_andnot_si256(Wrong, InRun));
    return _mm256_blendv_epi8(_mm256_add_epi16(Offset, Run.FirstByte), Lead, Ascii);
  }
}

// The primitives of the generic count (generic/Utf8Count_p.h), 32 bytes a block.
struct TUtf8Blocks {
  static constexpr int Bytes = 32;
  TWindowTables Window;
  TESTENCODING_AVX2 TUtf8Blocks() : Window(WindowTables()) {}
  TESTENCODING_AVX2 bool AllAscii(const std::uint8_t* P) const { return avx2::AllAscii(Load(P), Load(P + 2)); }
  TESTENCODING_AVX2 bool Good(const std::uint8_t* P) const {
    return ShortSequenceWindow(Window, Load(P), Load(P + 1), Load(P + 2));
  }
  TESTENCODING_AVX2 int Starts(const std::uint8_t* P) const {
    return 32 -
           _mm_popcnt_u32(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(avx2::Bytes(0xC0), Load(P)))));
  }
};

TESTENCODING_AVX2 inline std::int64_t DecodedLength(const std::uint8_t* Src, std::int64_t Count,
                                                    std::int64_t& Position) {
  return generic::DecodedLength<TUtf8Blocks>(Src, Count, Position);
}

// What a block of text that is not all ASCII needs of the page, computed once per call.
struct TDecodeConstants {
  TWindowTables Window;
  const TCompactTable& Table;
  const std::uint8_t* FromUnicode;
  TRunConstants Run;
  // The page's bytes of U+2000-U+203F in four rows of 16, each the exclusive or of its
  // row and the one before (see Punctuation).
  __m256i PunctuationRows[4];
};

TESTENCODING_AVX2 inline TDecodeConstants DecodeConstants(const TSingleByteTables& Tables) {
  const TLinearRun& Run = Tables.Run;
  const std::uint8_t* const FromUnicode = Tables.FromUnicode.data();
  __m256i Rows[4], Before = _mm256_setzero_si256();
  for (int R = 0; R < 4; ++R) {
    const __m256i Row = BothLanes(FromUnicode + 0x2000 + 16 * R);
    Rows[R] = _mm256_xor_si256(Row, Before);
    Before = Row;
  }
  return {WindowTables(),
          Compact(),
          FromUnicode,
          {_mm256_set1_epi16(static_cast<short>(Run.FirstUnit)),
           _mm256_set1_epi16(static_cast<short>(Run.Length == 0 ? 0 : Run.Length - 1)),
           _mm256_set1_epi16(static_cast<short>(Run.FirstByte))},
          {Rows[0], Rows[1], Rows[2], Rows[3]}};
}

// The page's bytes for the characters of U+2000-U+203F (E2 80 xx: the quotes, dashes
// and ellipsis of text typed on a desktop) in a block `V`, `Next1` and `Next2` read one
// and two bytes on, over `Mapped`; `Found` marks them. The 64 places are four table
// shuffles by the last byte's low six bits, less 16 for each row before: a shuffle
// gives 0 where that went below 0, so the exclusive or of the rows from the first to
// the last byte's own is that row alone. The euro sign, rarer, is left to the table: a
// compare for it cost the repeated 1 MiB of desktop text a fifth.
TESTENCODING_AVX2 inline __m256i Punctuation(const TDecodeConstants& C, __m256i V, __m256i Next1, __m256i Next2,
                                             __m256i Mapped, unsigned& Found) {
  const __m256i E2 = _mm256_cmpeq_epi8(V, Bytes(0xE2));
  const __m256i General = _mm256_and_si256(E2, _mm256_cmpeq_epi8(Next1, Bytes(0x80)));
  const __m256i Place = _mm256_and_si256(Next2, Bytes(0x3F));
  const __m256i Looked =
      _mm256_xor_si256(_mm256_xor_si256(_mm256_shuffle_epi8(C.PunctuationRows[0], Place),
                                        _mm256_shuffle_epi8(C.PunctuationRows[1], _mm256_sub_epi8(Place, Bytes(16)))),
                       _mm256_xor_si256(_mm256_shuffle_epi8(C.PunctuationRows[2], _mm256_sub_epi8(Place, Bytes(32))),
                                        _mm256_shuffle_epi8(C.PunctuationRows[3], _mm256_sub_epi8(Place, Bytes(48)))));
  Found = static_cast<unsigned>(_mm256_movemask_epi8(General));
  return _mm256_blendv_epi8(Mapped, Looked, General);
}

// How many blocks on a Western page look punctuation up in vectors after the last that
// held some (or a character from the table): desktop text has some in every other block.
constexpr int QuotedStretch = 8;

// One block that is not all ASCII, its first two bytes checked: checked up to two bytes
// past it, then converted from `Out` on. Returns the characters written, or -1 (and
// nothing written) where the block holds anything but ASCII and complete sequences of
// two or three bytes. `Cont` is set to its continuation bytes. On a Western page
// (`Punctuated`), `Quoted` counts down the blocks left of the stretch.
template <TRunForm Form, bool Punctuated>
[[gnu::always_inline]] TESTENCODING_AVX2 inline int DecodeMixedBlock(const TDecodeConstants& C, const std::uint8_t* Src,
                                                                     char* Out, unsigned& Cont, int& Quoted) {
  const __m256i LowByte = _mm256_set1_epi16(0xFF), Low6 = _mm256_set1_epi16(0x3F);
  const __m256i V = Load(Src), Next1 = Load(Src + 1), Next2 = Load(Src + 2);
  if (!ShortSequenceWindow(C.Window, V, Next1, Next2)) return -1;
  Cont = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(Bytes(0xC0), V)));
  // Even and odd lanes apart, in 16 bits: each lane's next bytes are at hand in the
  // blocks read one and two bytes on, without moving bytes across lanes.
  __m256i OkEven, OkOdd;
  const __m256i Even = MapLanes<Form>(_mm256_and_si256(V, LowByte), _mm256_and_si256(Next1, Low6),
                                      _mm256_and_si256(Next2, Low6), C.Run, OkEven);
  const __m256i Odd = MapLanes<Form>(_mm256_srli_epi16(V, 8), _mm256_and_si256(_mm256_srli_epi16(Next1, 8), Low6),
                                     _mm256_and_si256(_mm256_srli_epi16(Next2, 8), Low6), C.Run, OkOdd);
  __m256i Mapped = _mm256_or_si256(_mm256_and_si256(Even, LowByte), _mm256_slli_epi16(Odd, 8));
  auto Ok = static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_or_si256(_mm256_and_si256(OkEven, LowByte), _mm256_andnot_si256(LowByte, OkOdd))));
  // Punctuation in vectors only where the text has some: in every block it would cost
  // Latin-1 text a third, and the table's loop below costs desktop text more.
  if (Punctuated && Quoted > 0) {
    unsigned Found;
    Mapped = Punctuation(C, V, Next1, Next2, Mapped, Found);
    Ok |= Found;
    // Counted without a branch: one that follows the text would cost more than it saves.
    Quoted = std::max(Quoted - 1, static_cast<int>(Found != 0) * QuotedStretch);
  }
  const unsigned Kept = ~Cont;
  const int N = StoreKept(C.Table, _mm256_castsi256_si128(Mapped), _mm256_extracti128_si256(Mapped, 1), Kept, Out);
  // Characters outside ASCII and the run, from the table, in their places.
  for (unsigned Others = ~Ok & Kept; Others != 0; Others &= Others - 1) {
    const int K = __builtin_ctz(Others);
    Out[_mm_popcnt_u32(Kept & ((1u << K) - 1))] = static_cast<char>(C.FromUnicode[ShortSequenceCode(Src + K)]);
    if (Punctuated) Quoted = QuotedStretch;
  }
  return N;
}

// Whether each byte of `V` is C2 or C3, the leads of Latin-1's characters.
TESTENCODING_AVX2 inline __m256i IsC2OrC3(__m256i V) {
  return _mm256_cmpeq_epi8(_mm256_and_si256(V, Bytes(0xFE)), Bytes(0xC2));
}

// A block `V` at `Src`, with `Next2` read two bytes on, as DecodeMixedBlock takes it, on a
// Western page, where every character is ASCII or Latin-1 (led by C2 or C3, none of
// 80-9F): each such character is its second byte, 40 more after C3, and the block is
// checked by where its continuations are, in vectors, with one test. Returns -1, with
// nothing written, for any other block.
[[gnu::always_inline]] TESTENCODING_AVX2 inline int DecodeLatin1Block(const TCompactTable& Table,
                                                                      const std::uint8_t* Src, __m256i V, __m256i Next2,
                                                                      char* Out) {
  const __m256i Next1 = Load(Src + 1);
  const __m256i Leads = IsC2OrC3(V), Cont = _mm256_cmpgt_epi8(Bytes(0xC0), V);
  const __m256i ContAfter = _mm256_cmpgt_epi8(Bytes(0xC0), Next2);
  const __m256i Mapped = _mm256_blendv_epi8(
      V, _mm256_add_epi8(Next1, _mm256_and_si256(_mm256_cmpeq_epi8(V, Bytes(0xC3)), Bytes(0x40))), Leads);
  // In the sign bits: a byte above ASCII that is neither a lead of Latin-1 nor a
  // continuation; from the block's third byte to the second past it, a continuation
  // that does not follow a lead, or a lead not followed by one; C2 80-9F, the C1
  // controls, which are not the page's 80-9F. The bytes past the block are checked by
  // the block after, or as the first two of the general blocks.
  const __m256i Others = _mm256_andnot_si256(_mm256_or_si256(Leads, Cont), V);
  const __m256i Misplaced = _mm256_xor_si256(ContAfter, IsC2OrC3(Next1));
  const __m256i Controls = _mm256_and_si256(_mm256_cmpgt_epi8(Bytes(0xA0), Mapped), Leads);
  if (!_mm256_testz_si256(_mm256_or_si256(Others, _mm256_or_si256(Misplaced, Controls)), Bytes(0x80))) return -1;
  const auto Kept = ~static_cast<unsigned>(_mm256_movemask_epi8(Cont));
  return StoreKept(Table, _mm256_castsi256_si128(Mapped), _mm256_extracti128_si256(Mapped, 1), Kept, Out);
}

// An ASCII block `V` at `Src`, with the two bytes after it, and the ASCII blocks after it
// copied to `Dst`, four a step where there is room for them: returns the bytes taken.
[[gnu::always_inline]] TESTENCODING_AVX2 inline std::int64_t TakeAscii(const std::uint8_t* Src, std::int64_t Left,
                                                                       __m256i V, char* Dst, std::int64_t Room) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst), V);
  std::int64_t Taken = 32;
  for (; Taken + 160 <= Left && Room - Taken >= 128; Taken += 128) {
    const __m256i Ascii0 = Load(Src + Taken), Ascii1 = Load(Src + Taken + 32), Ascii2 = Load(Src + Taken + 64),
                  Ascii3 = Load(Src + Taken + 96);
    if (!AllAscii(_mm256_or_si256(_mm256_or_si256(Ascii0, Ascii1), _mm256_or_si256(Ascii2, Ascii3)),
                  Load(Src + Taken + 98)))
      break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + Taken), Ascii0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + Taken + 32), Ascii1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + Taken + 64), Ascii2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + Taken + 96), Ascii3);
  }
  return Taken;
}

// Blocks of 32 bytes from `Position` on, two ways: ASCII and text with few others
// (English) test each block for ASCII first, and copy runs of it, until a block with
// many continuation bytes; text of another script then goes the full way every block,
// with no test for ASCII, until a block with no continuation byte. The switches are
// rare in either kind of text, so each way is predicted. On a Western page the quotes,
// dashes and ellipses of desktop text are looked up in vectors in either way.
template <TRunForm Form, bool Punctuated>
TESTENCODING_AVX2 std::int64_t DecodeBlocks(const TSingleByteTables& Tables, const std::uint8_t* Src,
                                            std::int64_t Count, std::int64_t& Position, char* Dst, std::int64_t Room) {
  const TDecodeConstants C = DecodeConstants(Tables);
  const std::int64_t From = Position;
  std::int64_t I = Position, Written = 0;  // locals: the stores below may not alias them
  // A block writes up to 40 bytes from where it starts, 8 past its characters; with
  // 32 bytes still to read after it, at least 10 more characters follow, so nothing
  // past the result is touched, as callers with a longer destination rely on.
  if (I + 64 > Count || !FirstTwoGood(Src + I)) return 0;
  unsigned Cont = 0;
  int Quoted = 0;
  bool Stopped = false;
  while (!Stopped && I + 64 <= Count && Room - Written >= 40) {
    // ASCII, and text with few others.
    while (!Stopped && I + 64 <= Count && Room - Written >= 40) {
      const __m256i V = Load(Src + I), Next2 = Load(Src + I + 2);
      if (AllAscii(V, Next2)) {
        const std::int64_t Taken = TakeAscii(Src + I, Count - I, V, Dst + Written, Room - Written);
        I += Taken;
        Written += Taken;
        continue;
      }
      const int N = DecodeMixedBlock<Form, Punctuated>(C, Src + I, Dst + Written, Cont, Quoted);
      if (N < 0) {
        Stopped = true;
        break;
      }
      Written += N;
      I += 32;
      if (_mm_popcnt_u32(Cont) >= 12) break;
    }
    // Another script.
    for (; !Stopped && I + 64 <= Count && Room - Written >= 40; I += 32) {
      const int N = DecodeMixedBlock<Form, Punctuated>(C, Src + I, Dst + Written, Cont, Quoted);
      if (N < 0) {
        Stopped = true;
        break;
      }
      Written += N;
      if (Cont == 0) {
        I += 32;
        break;
      }
    }
  }
  Position = I == From ? I : I + Overhang(Src + I);
  return Written;
}

// DecodeBlocks for a stretch of text with characters other than Latin-1's, out of the
// Western loop, so that their many constants do not crowd its registers.
[[gnu::noinline]] TESTENCODING_AVX2 inline std::int64_t DecodeStretch(const TSingleByteTables& Tables,
                                                                      const std::uint8_t* Src, std::int64_t Count,
                                                                      std::int64_t& Position, char* Dst,
                                                                      std::int64_t Room) {
  return DecodeBlocks<TRunForm::TwoBytes, true>(Tables, Src, Count, Position, Dst, Room);
}

// The primitives of the generic Western loops (generic/Utf8Western_p.h), 32 bytes a
// block, which writes up to 40 bytes, 8 past its characters, for the 32 bytes still to
// read after it to write over (see DecodeBlocks).
struct TWesternBlocks {
  static constexpr int Bytes = 32, Reach = 64, Writes = 40;
  struct TBlock {
    __m256i V, Next2;
  };
  const TCompactTable& Table;
  TESTENCODING_AVX2 explicit TWesternBlocks(const TSingleByteTables&) : Table(Compact()) {}
  TESTENCODING_AVX2 TBlock Read(const std::uint8_t* P) const { return {Load(P), Load(P + 2)}; }
  TESTENCODING_AVX2 bool AllAscii(const TBlock& B) const { return avx2::AllAscii(B.V, B.Next2); }
  TESTENCODING_AVX2 std::int64_t TakeAscii(const TBlock& B, const std::uint8_t* P, std::int64_t Left, char* Out,
                                           std::int64_t Room) const {
    return avx2::TakeAscii(P, Left, B.V, Out, Room);
  }
  TESTENCODING_AVX2 int Latin1(const TBlock& B, const std::uint8_t* P, std::int64_t, char* Out) const {
    return DecodeLatin1Block(Table, P, B.V, B.Next2, Out);
  }
  TESTENCODING_AVX2 std::int64_t Stretch(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                                         std::int64_t& Position, char* Dst, std::int64_t Room) const {
    return DecodeStretch(Tables, Src, Count, Position, Dst, Room);
  }
};

// DecodeBlocks on a Western page (`IsWestern`): Latin-1 blocks by the short way, the
// general blocks for stretches of other text.
TESTENCODING_AVX2 inline std::int64_t DecodeWestern(const TSingleByteTables& Tables, const std::uint8_t* Src,
                                                    std::int64_t Count, std::int64_t& Position, char* Dst,
                                                    std::int64_t Room) {
  return generic::DecodeWestern<TWesternBlocks>(Tables, Src, Count, Position, Dst, Room);
}

// Converts consecutive blocks from `Position` on, in the form of the page's run.
inline std::int64_t Decode(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                           std::int64_t& Position, char* Dst, std::int64_t Room) {
  const TLinearRun& Run = Tables.Run;
  if (IsWestern(Tables)) return DecodeWestern(Tables, Src, Count, Position, Dst, Room);
  if (Run.Utf8Length() == 2) return DecodeBlocks<TRunForm::TwoBytes, false>(Tables, Src, Count, Position, Dst, Room);
  if (Run.Utf8Length() == 3) return DecodeBlocks<TRunForm::ThreeBytes, false>(Tables, Src, Count, Position, Dst, Room);
  return DecodeBlocks<TRunForm::None, false>(Tables, Src, Count, Position, Dst, Room);
}

}  // namespace platform::detail::avx2
