// NOT PART OF THE PUBLIC API: the AVX2 steps from a single-byte page to UTF-8
// (Kernels_p.h's TUtf8Steps: Encode, EncodedLength). A block of 32 bytes takes the
// cheapest of the ways its text allows: plain ASCII is copied; on a page whose A0-FF
// are Latin-1 (the Western pages), text dense with letters above ASCII goes a few
// blocks at a time with no branch on what each holds, two bytes at most per character
// computed where it has none of 80-9F, three bytes per character computed or looked up
// after a block with any; one or two characters above ASCII, as in English text, are
// patched into the copy; otherwise 16 characters at a time are computed as ASCII or the
// page's run, with the table filling in the characters that are neither. Included by
// Avx2.cpp only.
#pragma once

#include <immintrin.h>

#include "platform/codepages/Vector_p.h"
#include "platform/codepages/avx2/Common_p.h"

namespace platform::detail::avx2 {

// The UTF-8 length of the page's text from `Position` on, 32 bytes a step: each byte
// 1, 1 more above ASCII, 1 more again for one that takes three.
TESTENCODING_AVX2 inline std::int64_t EncodedLength(const TSingleByteTables& Tables, const std::uint8_t* Src,
                                                    std::int64_t Count, std::int64_t& Position) {
  const __m256i Rows =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Tables.TakesThree.data())));
  const __m256i BitOfHigh = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128,  //
                                             0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i Nibble = Bytes(0x0F);
  std::int64_t Length = 0;
  std::int64_t I = Position;
  for (; I + 32 <= Count; I += 32) {
    const __m256i V = Load(Src + I);
    const __m256i Bit = _mm256_shuffle_epi8(BitOfHigh, _mm256_and_si256(_mm256_srli_epi16(V, 4), Nibble));
    const __m256i Row = _mm256_shuffle_epi8(Rows, _mm256_and_si256(V, Nibble));
    const auto Two = static_cast<unsigned>(_mm256_movemask_epi8(V));
    const auto Three = ~static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(Row, Bit), _mm256_setzero_si256())));
    Length += 32 + _mm_popcnt_u32(Two) + _mm_popcnt_u32(Three);
  }
  Position = I;
  return Length;
}

// What the steps below need of the page, computed once per call.
struct TEncodeConstants {
  const TCompactTable& Table;
  const std::uint32_t* Utf8Of;
  const std::uint8_t* Utf8Length;
  bool RunTakesTwo;
  __m256i FirstByte, Last, FirstUnit;
  // A page like 1252, whose others all lie in 80-9F: their UTF-8, byte K of it, in
  // `Others[K]`, a shuffle table for 80-8F and one for 90-9F; made for long texts only.
  // In memory, loaded where a step needs them: held in registers across the loop,
  // they left too few for the steps of Latin-1 text, which never use them.
  bool ByShuffles = false;
  alignas(16) std::uint8_t Others[3][32];
};

// Fills `C.Others` and sets `C.ByShuffles` where the page's others all lie in 80-9F.
TESTENCODING_AVX2 inline void AddOthersTables(const TSingleByteTables& Tables, TEncodeConstants& C) {
  const TLinearRun& Run = Tables.Run;
  if (Run.FirstByte < 0x80 || Run.FirstByte > 0xA0 || Run.FirstByte + Run.Length != 0x100) return;
  for (int B = 0; B < 32; ++B)
    for (int K = 0; K < 3; ++K) C.Others[K][B] = static_cast<std::uint8_t>(Tables.Utf8Of[0x80 + B] >> (8 * K));
  C.ByShuffles = true;
}

// Byte `K` of the UTF-8 of each of the 16 bytes whose `Index` (the byte less 0x80) is
// 0-31; `Upper` holds bit 4 of the index in bit 7, which picks the table.
TESTENCODING_AVX2 inline __m128i OthersByte(const TEncodeConstants& C, int K, __m128i Index, __m128i Upper) {
  const __m128i Low = _mm_load_si128(reinterpret_cast<const __m128i*>(C.Others[K])),
                High = _mm_load_si128(reinterpret_cast<const __m128i*>(C.Others[K] + 16));
  return _mm_blendv_epi8(_mm_shuffle_epi8(Low, Index), _mm_shuffle_epi8(High, Index), Upper);
}

TESTENCODING_AVX2 inline TEncodeConstants EncodeConstants(const TSingleByteTables& Tables) {
  const TLinearRun& Run = Tables.Run;
  const bool RunTakesTwo = Run.Utf8Length() == 2;
  return {Compact(),
          Tables.Utf8Of.data(),
          Tables.Utf8Length.data(),
          RunTakesTwo,
          _mm256_set1_epi16(static_cast<short>(Run.FirstByte)),
          _mm256_set1_epi16(static_cast<short>(RunTakesTwo ? Run.Length - 1 : 0)),
          _mm256_set1_epi16(static_cast<short>(Run.FirstUnit)),
          false,
          {}};
}

// A block with a character or two above ASCII (`High`), as in English text, or none:
// the block as it is, then each such character from the table with the bytes after it
// copied again behind it. The first is written with no branch on whether there is one
// (the last byte stands in for it, as itself when ASCII): in English text a block has
// none, one or two, and a loop on them alone would follow the text. Returns the bytes
// written. The copies reach up to 32 bytes past the block's own, inside the result when
// 32 or more characters follow.
// The tables come as values, not through the constants: the stores, of bytes, could
// change the constants for all the compiler knows, which then reads them again for
// every character.
[[gnu::always_inline]] TESTENCODING_AVX2 inline std::int32_t EncodeFewOthers(const std::uint32_t* Utf8Of,
                                                                             const std::uint8_t* Utf8Length,
                                                                             const std::uint8_t* Src, __m256i Block,
                                                                             unsigned High, char* Out) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out), Block);
  const int First = __builtin_ctz(High | 0x80000000u);
  const std::uint8_t FirstByte = Src[First];
  __builtin_memcpy(Out + First, &Utf8Of[FirstByte], 4);  // lowest byte first
  int Shift = Utf8Length[FirstByte] - 1;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + First + 1 + Shift), Load(Src + First + 1));
  for (unsigned Others = High & (High - 1); Others != 0; Others &= Others - 1) {
    const int K = __builtin_ctz(Others);
    const std::uint8_t Byte = Src[K];
    __builtin_memcpy(Out + K + Shift, &Utf8Of[Byte], 4);  // lowest byte first
    Shift += Utf8Length[Byte] - 1;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + K + 1 + Shift), Load(Src + K + 1));
  }
  return 32 + Shift;
}

// For each mask of eight characters above ASCII, the shuffle that packs their UTF-8
// from 16 bytes of pairs, lead (or the ASCII byte) then continuation: the lead of each,
// its continuation where the mask has it.
struct TPairPackTable {
  alignas(16) std::uint8_t Row[256][16];
  TPairPackTable() {
    for (int Mask = 0; Mask < 256; ++Mask) {
      int N = 0;
      for (int Lane = 0; Lane < 8; ++Lane) {
        Row[Mask][N++] = static_cast<std::uint8_t>(2 * Lane);
        if (Mask & (1 << Lane)) Row[Mask][N++] = static_cast<std::uint8_t>(2 * Lane + 1);
      }
      for (; N < 16; ++N) Row[Mask][N] = 0x80;
    }
  }
};

// Built at first use, out of line, as Compact().
[[gnu::noinline]] inline const TPairPackTable& PairPack() {
  static const TPairPackTable Table;
  return Table;
}

// The 32 characters of `Block`, ASCII or Latin-1 (A0-FF), to `Out`: up to 64 bytes, of
// which up to 8 past the result are scratch for the next step to overwrite. Each byte
// above ASCII gives C2 or C3 and itself less 40 where it is C0-FF; the pairs of eight
// characters are packed by one shuffle from the table, and stored 16 bytes at a time.
// Returns the bytes of the result.
[[gnu::always_inline]] TESTENCODING_AVX2 inline std::int32_t EncodeLatin1Block(const TPairPackTable& Pack,
                                                                               __m256i Block, char* Out) {
  const auto High = static_cast<unsigned>(_mm256_movemask_epi8(Block));
  const __m256i Below = _mm256_cmpgt_epi8(Bytes(0xC0), Block);  // 80-BF, signed: lead C2, not C3
  const __m256i Lead = _mm256_blendv_epi8(Block, _mm256_add_epi8(Bytes(0xC3), Below), Block);
  const __m256i Cont = _mm256_and_si256(Block, Bytes(0xBF));
  // Characters 0-7 and 16-23, then 8-15 and 24-31: the lanes' own halves.
  const __m256i Pairs0 = _mm256_unpacklo_epi8(Lead, Cont), Pairs1 = _mm256_unpackhi_epi8(Lead, Cont);
  const auto Row = [&Pack](unsigned Mask) { return _mm_load_si128(reinterpret_cast<const __m128i*>(Pack.Row[Mask])); };
  const __m256i Packed0 = _mm256_shuffle_epi8(Pairs0, _mm256_set_m128i(Row((High >> 16) & 0xFF), Row(High & 0xFF)));
  const __m256i Packed1 = _mm256_shuffle_epi8(Pairs1, _mm256_set_m128i(Row(High >> 24), Row((High >> 8) & 0xFF)));
  // The places from the mask, not from the packed bytes: the stores wait less.
  const int At1 = 8 + _mm_popcnt_u32(High & 0xFF), At2 = 16 + _mm_popcnt_u32(High & 0xFFFF),
            At3 = 24 + _mm_popcnt_u32(High & 0xFFFFFF);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), _mm256_castsi256_si128(Packed0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + At1), _mm256_castsi256_si128(Packed1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + At2), _mm256_extracti128_si256(Packed0, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + At3), _mm256_extracti128_si256(Packed1, 1));
  return 32 + _mm_popcnt_u32(High);
}

// Fewer letters above ASCII than this in four blocks, as in English text (with curly
// quotes on a desktop), are written by the English steps (EncodeSparseRun), more by
// the Latin-1 or the desktop ones.
constexpr int MinLatin1Letters = 6;
constexpr int MinDesktopLetters = 8;

// How many characters above ASCII four blocks hold.
TESTENCODING_AVX2 inline int Letters(__m256i Block0, __m256i Block1, __m256i Block2, __m256i Block3) {
  return _mm_popcnt_u32(static_cast<unsigned>(_mm256_movemask_epi8(Block0))) +
         _mm_popcnt_u32(static_cast<unsigned>(_mm256_movemask_epi8(Block1))) +
         _mm_popcnt_u32(static_cast<unsigned>(_mm256_movemask_epi8(Block2))) +
         _mm_popcnt_u32(static_cast<unsigned>(_mm256_movemask_epi8(Block3)));
}

// Blocks with none of 80-9F from `I` on, ASCII or not, by EncodeLatin1Block while the
// next step is sure to come, four at a time: in French or German text a branch per
// block on what it holds would follow the text. Stops before four blocks with any of
// 80-9F, and before four with few letters above ASCII, after the first block at
// least. Out of line: the caller's loop keeps its registers for the other ways.
// Returns the bytes read and written.
struct TTaken {
  std::int64_t Read, Written;  // returned, not through a reference: the caller's
                               // position stays in a register
};
[[gnu::noinline]] TESTENCODING_AVX2 inline TTaken EncodeLatin1Run(const TPairPackTable& Pack, const std::uint8_t* Src,
                                                                  std::int64_t Count, std::int64_t I, char* Dst,
                                                                  std::int64_t Room) {
  std::int64_t At = I, Written = 0;
  for (; At + 128 + 32 <= Count && Room - Written >= 4 * 64; At += 128) {
    const __m256i Block0 = Load(Src + At), Block1 = Load(Src + At + 32), Block2 = Load(Src + At + 64),
                  Block3 = Load(Src + At + 96);
    const __m256i Three = _mm256_or_si256(_mm256_or_si256(Is80To9F(Block0), Is80To9F(Block1)),
                                          _mm256_or_si256(Is80To9F(Block2), Is80To9F(Block3)));
    if (Letters(Block0, Block1, Block2, Block3) < MinLatin1Letters || _mm256_movemask_epi8(Three) != 0) break;
    Written += EncodeLatin1Block(Pack, Block0, Dst + Written);
    Written += EncodeLatin1Block(Pack, Block1, Dst + Written);
    Written += EncodeLatin1Block(Pack, Block2, Dst + Written);
    Written += EncodeLatin1Block(Pack, Block3, Dst + Written);
  }
  if (At == I) {
    Written += EncodeLatin1Block(Pack, Load(Src + At), Dst);
    At += 32;
  }
  return {At - I, Written};
}

// For each key of four characters, two bits each (bit 2J: character J takes a second
// byte, bit 2J + 1: a third), the shuffle that packs their UTF-8 from 16 bytes: the
// pairs of first and second bytes in 0-7, the third bytes in 8-11.
struct TTriplePackTable {
  alignas(16) std::uint8_t Row[256][16];
  TTriplePackTable() {
    for (int Key = 0; Key < 256; ++Key) {
      int N = 0;
      for (int J = 0; J < 4; ++J) {
        Row[Key][N++] = static_cast<std::uint8_t>(2 * J);
        if (Key & (1 << (2 * J))) Row[Key][N++] = static_cast<std::uint8_t>(2 * J + 1);
        if (Key & (2 << (2 * J))) Row[Key][N++] = static_cast<std::uint8_t>(8 + J);
      }
      for (; N < 16; ++N) Row[Key][N] = 0x80;
    }
  }
};

[[gnu::noinline]] inline const TTriplePackTable& TriplePack() {
  static const TTriplePackTable Table;
  return Table;
}

// For eight characters of which one at most takes three bytes, the shuffle that packs
// their UTF-8 from 16 bytes of pairs, as TPairPackTable's, but for that one: its pair
// holds its second and third bytes, and its lead is taken from the second byte of a
// pair of an ASCII character, which holds it. Row `Mask + 256 * (Place + 1)` for a
// character taking three bytes at `Place` (its bit set in `Mask`), row `Mask` for none;
// the rows for eight characters above ASCII with one taking three bytes (17 bytes, no
// ASCII to lend the lead) are left empty, never used.
struct TDesktopPackTable {
  alignas(16) std::uint8_t Row[9 * 256][16];
  TDesktopPackTable() {
    for (int Key = 0; Key < 9 * 256; ++Key) {
      const int Mask = Key & 0xFF, Place = Key / 256 - 1;
      int N = 0;
      for (int K = 0; K < 16; ++K) Row[Key][K] = 0x80;
      if (Place >= 0 && ((Mask >> Place & 1) == 0 || Mask == 0xFF)) continue;
      const int Ascii = __builtin_ctz(~Mask | 0x100);
      for (int Lane = 0; Lane < 8; ++Lane) {
        if (Lane == Place) Row[Key][N++] = static_cast<std::uint8_t>(2 * Ascii + 1);
        Row[Key][N++] = static_cast<std::uint8_t>(2 * Lane);
        if (Mask & (1 << Lane)) Row[Key][N++] = static_cast<std::uint8_t>(2 * Lane + 1);
      }
    }
  }
};

[[gnu::noinline]] inline const TDesktopPackTable& DesktopPack() {
  static const TDesktopPackTable Table;
  return Table;
}

// What EncodeDesktopBlock needs of a Western page: the first, second and third bytes
// of 80-9F's UTF-8, each as a shuffle table for 80-8F and one for 90-9F in both lanes;
// and the same as pairs for TDesktopPackTable: the first byte of each, or the second
// where it takes three, then the next. `OneLead`: all of 80-9F that take three bytes
// share their lead, `Lead3`.
struct TDesktopConstants {
  const TTriplePackTable& Pack;
  const TDesktopPackTable& PairPack;
  bool OneLead;
  __m256i Lead3;
  __m256i Pair80[2], Pair90[2];
  __m256i Bytes80[3], Bytes90[3];
};

TESTENCODING_AVX2 inline TDesktopConstants DesktopConstants(const TSingleByteTables& Tables) {
  TDesktopConstants C{TriplePack(), DesktopPack(), false, {}, {}, {}, {}, {}};
  __m128i Byte[3][2];
  for (int K = 0; K < 3; ++K) {
    const std::uint8_t* Row = Tables.Rows.Utf8Bytes[K].data();  // by the byte less 0x80
    Byte[K][0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row));
    Byte[K][1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + 16));
    C.Bytes80[K] = _mm256_broadcastsi128_si256(Byte[K][0]);
    C.Bytes90[K] = _mm256_broadcastsi128_si256(Byte[K][1]);
  }
  const __m128i Zero = _mm_setzero_si128();
  __m128i Three[2];
  for (int H = 0; H < 2; ++H) Three[H] = _mm_xor_si128(_mm_cmpeq_epi8(Byte[2][H], Zero), _mm_set1_epi8(-1));
  const unsigned Takes =
      static_cast<unsigned>(_mm_movemask_epi8(Three[0])) | static_cast<unsigned>(_mm_movemask_epi8(Three[1])) << 16;
  const std::uint8_t Lead = Takes == 0 ? 0 : Tables.Rows.Utf8Bytes[0][__builtin_ctz(Takes)];
  unsigned Same = 0;
  for (int H = 0; H < 2; ++H) {
    const __m128i Leads = _mm_and_si128(Byte[0][H], Three[H]);
    Same |= static_cast<unsigned>(_mm_movemask_epi8(
                _mm_cmpeq_epi8(Leads, _mm_and_si128(_mm_set1_epi8(static_cast<char>(Lead)), Three[H]))))
            << (16 * H);
    const __m256i First = _mm256_broadcastsi128_si256(_mm_blendv_epi8(Byte[0][H], Byte[1][H], Three[H])),
                  Next = _mm256_broadcastsi128_si256(_mm_blendv_epi8(Byte[1][H], Byte[2][H], Three[H]));
    (H == 0 ? C.Pair80 : C.Pair90)[0] = First;
    (H == 0 ? C.Pair80 : C.Pair90)[1] = Next;
  }
  C.OneLead = Same == 0xFFFFFFFFu;
  C.Lead3 = Bytes(Lead);
  return C;
}

// Byte `K` of the UTF-8 of each byte of 80-9F whose `Index` (the byte less 0x80) is
// 0-31; `Upper` holds bit 4 of the index in bit 7, which picks the table.
TESTENCODING_AVX2 inline __m256i LookUp(const TDesktopConstants& C, int K, __m256i Index, __m256i Upper) {
  return _mm256_blendv_epi8(_mm256_shuffle_epi8(C.Bytes80[K], Index), _mm256_shuffle_epi8(C.Bytes90[K], Index), Upper);
}

// Where the characters of `Unit` (four of them) start in the result, by the `Keys` of
// those before: four bytes and one for each bit.
TESTENCODING_AVX2 inline int UnitPlace(std::uint64_t Keys, int Unit) {
  return 4 * Unit + static_cast<int>(_mm_popcnt_u64(_bzhi_u64(Keys, static_cast<unsigned>(8 * Unit))));
}

// The 32 characters of `Block`, ASCII, Latin-1 or 80-9F, to `Out`: up to 100 bytes, of
// which up to 12 past the result are scratch for the next step to overwrite. Each
// character's first, second and third bytes are computed (Latin-1) or looked up (80-9F)
// in three registers; four characters at a time are packed by one shuffle from the
// table, keyed by how many bytes each takes, and stored 16 bytes at a time. Returns
// the bytes of the result.
[[gnu::always_inline]] TESTENCODING_AVX2 inline std::int32_t EncodeTriplesBlock(const TDesktopConstants& C,
                                                                                __m256i Block, char* Out) {
  const __m256i Index = _mm256_xor_si256(Block, Bytes(0x80));    // 80-9F as 0-31
  const __m256i Upper = _mm256_slli_epi16(Index, 3);             // bit 4 of it in bit 7
  const __m256i Others = _mm256_cmpgt_epi8(Bytes(0xA0), Block);  // 80-9F, signed
  const __m256i Below = _mm256_cmpgt_epi8(Bytes(0xC0), Block);   // 80-BF: lead C2, not C3
  const __m256i Lead = _mm256_blendv_epi8(_mm256_blendv_epi8(Block, _mm256_add_epi8(Bytes(0xC3), Below), Block),
                                          LookUp(C, 0, Index, Upper), Others);
  const __m256i Second = _mm256_blendv_epi8(_mm256_and_si256(Block, Bytes(0xBF)), LookUp(C, 1, Index, Upper), Others);
  const __m256i Third = _mm256_and_si256(LookUp(C, 2, Index, Upper), Others);
  // The keys, a byte per four characters: the two masks interleaved by bytes, then
  // gathered, rather than spread by bit deposits, which some processors that have
  // AVX2 take many cycles over.
  const __m256i TakesThree = _mm256_xor_si256(_mm256_cmpeq_epi8(Third, _mm256_setzero_si256()), Bytes(0xFF));
  const auto Keys0 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_unpacklo_epi8(Block, TakesThree))),
             Keys1 = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_unpackhi_epi8(Block, TakesThree)));
  const std::uint64_t Keys = (Keys0 & 0xFFFFu) | (Keys1 & 0xFFFFu) << 16 |
                             static_cast<std::uint64_t>((Keys0 >> 16) | (Keys1 & 0xFFFF0000u)) << 32;
  // Four characters to a register's half: 0-3 and 16-19, 4-7 and 20-23, and so on;
  // each with the pairs in bytes 0-7 and the third bytes in 8-11.
  const __m256i Pairs0 = _mm256_unpacklo_epi8(Lead, Second), Pairs1 = _mm256_unpackhi_epi8(Lead, Second);
  const __m256i ThirdOn = _mm256_srli_si256(Third, 4);
  const __m256i Four[4] = {_mm256_unpacklo_epi64(Pairs0, Third), _mm256_alignr_epi8(ThirdOn, Pairs0, 8),
                           _mm256_blend_epi32(Pairs1, Third, 0xCC), _mm256_unpackhi_epi64(Pairs1, ThirdOn)};
  const auto Row = [&C, Keys](int Unit) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(C.Pack.Row[(Keys >> (8 * Unit)) & 0xFF]));
  };
  __m256i Packed[4];
  for (int Unit = 0; Unit < 4; ++Unit)
    Packed[Unit] = _mm256_shuffle_epi8(Four[Unit], _mm256_set_m128i(Row(Unit + 4), Row(Unit)));
  // In order: each store's scratch is written over by the next.
  for (int Unit = 0; Unit < 4; ++Unit)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + UnitPlace(Keys, Unit)), _mm256_castsi256_si128(Packed[Unit]));
  for (int Unit = 0; Unit < 4; ++Unit)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + UnitPlace(Keys, Unit + 4)),
                     _mm256_extracti128_si256(Packed[Unit], 1));
  return 32 + static_cast<int>(_mm_popcnt_u64(Keys));
}

// As EncodeTriplesBlock, by the Latin-1 block's eight characters a shuffle where each
// eight have one character at most that takes three bytes, and some ASCII beside it:
// most blocks of text typed on a desktop, for half the work. Up to 64 bytes, of which
// up to 8 past the result are scratch, on that way.
[[gnu::always_inline]] TESTENCODING_AVX2 inline std::int32_t EncodeDesktopBlock(const TDesktopConstants& C,
                                                                                __m256i Block, char* Out) {
  const __m256i Zero = _mm256_setzero_si256();
  const __m256i Index = _mm256_xor_si256(Block, Bytes(0x80));    // 80-9F as 0-31
  const __m256i Upper = _mm256_slli_epi16(Index, 3);             // bit 4 of it in bit 7
  const __m256i Others = _mm256_cmpgt_epi8(Bytes(0xA0), Block);  // 80-9F, signed
  const __m256i Above = _mm256_cmpgt_epi8(Zero, Block);
  const __m256i Below = _mm256_cmpgt_epi8(Bytes(0xC0), Block);  // 80-BF: lead C2, not C3
  const __m256i LookedFirst =
      _mm256_blendv_epi8(_mm256_shuffle_epi8(C.Pair80[0], Index), _mm256_shuffle_epi8(C.Pair90[0], Index), Upper);
  const __m256i LookedNext =
      _mm256_blendv_epi8(_mm256_shuffle_epi8(C.Pair80[1], Index), _mm256_shuffle_epi8(C.Pair90[1], Index), Upper);
  // A looked-up first byte below C0 is the second of three.
  const __m256i TakesThree = _mm256_and_si256(Others, _mm256_cmpgt_epi8(Bytes(0xC0), LookedFirst));
  // Per eight characters, those above ASCII and 8 more for each taking three: 16 or
  // more where two take three, or one with no ASCII beside it.
  const __m256i Weight = _mm256_sad_epu8(_mm256_sub_epi8(_mm256_and_si256(TakesThree, Bytes(8)), Above), Zero);
  if (!C.OneLead || !_mm256_testz_si256(Weight, _mm256_set1_epi64x(0xF0))) return EncodeTriplesBlock(C, Block, Out);
  const __m256i First =
      _mm256_blendv_epi8(_mm256_blendv_epi8(Block, _mm256_add_epi8(Bytes(0xC3), Below), Block), LookedFirst, Others);
  const __m256i Next =
      _mm256_blendv_epi8(_mm256_blendv_epi8(C.Lead3, _mm256_and_si256(Block, Bytes(0xBF)), Block), LookedNext, Others);
  // Each eight's row, as a byte offset: the mask from bit weights, the place of the one
  // taking three (plus one) from place weights, both summed per eight.
  const __m256i Mask = _mm256_sad_epu8(_mm256_and_si256(Above, _mm256_set1_epi64x(0x8040201008040201)), Zero);
  const __m256i Place = _mm256_sad_epu8(_mm256_and_si256(TakesThree, _mm256_set1_epi64x(0x0807060504030201)), Zero);
  const __m256i Offsets = _mm256_add_epi64(_mm256_slli_epi64(Mask, 4), _mm256_slli_epi64(Place, 12));
  const __m128i OffsetsHigh = _mm256_extracti128_si256(Offsets, 1);
  const auto* Rows = reinterpret_cast<const std::uint8_t*>(C.PairPack.Row);
  const auto Row = [Rows](std::int64_t Offset) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(Rows + Offset));
  };
  const __m256i Pairs0 = _mm256_unpacklo_epi8(First, Next), Pairs1 = _mm256_unpackhi_epi8(First, Next);
  const __m256i Packed0 = _mm256_shuffle_epi8(
      Pairs0, _mm256_set_m128i(Row(_mm_cvtsi128_si64(OffsetsHigh)), Row(_mm256_extract_epi64(Offsets, 0))));
  const __m256i Packed1 = _mm256_shuffle_epi8(
      Pairs1, _mm256_set_m128i(Row(_mm_extract_epi64(OffsetsHigh, 1)), Row(_mm256_extract_epi64(Offsets, 1))));
  // Each character's bytes past the first: the masks side by side.
  const std::uint64_t Extra = static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(Block))) << 32 |
                              static_cast<unsigned>(_mm256_movemask_epi8(TakesThree));
  const int At1 = 8 + static_cast<int>(_mm_popcnt_u64(Extra & 0x000000FF000000FFull)),
            At2 = 16 + static_cast<int>(_mm_popcnt_u64(Extra & 0x0000FFFF0000FFFFull)),
            At3 = 24 + static_cast<int>(_mm_popcnt_u64(Extra & 0x00FFFFFF00FFFFFFull));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), _mm256_castsi256_si128(Packed0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + At1), _mm256_castsi256_si128(Packed1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + At2), _mm256_extracti128_si256(Packed0, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + At3), _mm256_extracti128_si256(Packed1, 1));
  return 32 + static_cast<int>(_mm_popcnt_u64(Extra));
}

// Blocks from `I` on by EncodeDesktopBlock while the next step is sure to come, four at
// a time, after one with any of 80-9F: in text typed on a desktop most blocks hold
// some, and a branch per block between the ways would follow the text. Stops before
// the third four in a row with none of 80-9F (in German desktop text a four in five
// has none, and stopping at each ran 8 MiB at 0.6 of the repeated 1 MiB), or before
// four with few letters above ASCII, after the first block at least. Out of line, as
// EncodeLatin1Run. Returns the bytes read and written.
constexpr int PlainFours = 2;
[[gnu::noinline]] TESTENCODING_AVX2 inline TTaken EncodeDesktopRun(const TSingleByteTables& Tables,
                                                                   const std::uint8_t* Src, std::int64_t Count,
                                                                   std::int64_t I, char* Dst, std::int64_t Room) {
  const TDesktopConstants C = DesktopConstants(Tables);
  std::int64_t At = I, Written = EncodeDesktopBlock(C, Load(Src + I), Dst);
  int Plain = 0;  // fours in a row with none of 80-9F, counted with no branch
  for (At += 32; At + 128 + 32 <= Count && Room - Written >= 4 * 100; At += 128) {
    const __m256i Block0 = Load(Src + At), Block1 = Load(Src + At + 32), Block2 = Load(Src + At + 64),
                  Block3 = Load(Src + At + 96);
    const __m256i Others = _mm256_or_si256(_mm256_or_si256(Is80To9F(Block0), Is80To9F(Block1)),
                                           _mm256_or_si256(Is80To9F(Block2), Is80To9F(Block3)));
    Plain = (Plain + 1) & -static_cast<int>(_mm256_movemask_epi8(Others) == 0);
    if (Plain > PlainFours || Letters(Block0, Block1, Block2, Block3) < MinDesktopLetters) break;
    Written += EncodeDesktopBlock(C, Block0, Dst + Written);
    Written += EncodeDesktopBlock(C, Block1, Dst + Written);
    Written += EncodeDesktopBlock(C, Block2, Dst + Written);
    Written += EncodeDesktopBlock(C, Block3, Dst + Written);
  }
  return {At - I, Written};
}

// Each lane's character as its lead and continuation, for a lane of the run.
TESTENCODING_AVX2 inline __m256i RunPairs(__m256i Code) {
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_srli_epi16(Code, 6), _mm256_set1_epi16(0xC0)),
      _mm256_slli_epi16(_mm256_or_si256(_mm256_and_si256(Code, _mm256_set1_epi16(0x3F)), _mm256_set1_epi16(0x80)), 8));
}

// 16 characters that are not all ASCII or the run (`Known` marks those that are, as
// lanes of 16 bits, `Lanes` holds their UTF-8), eight at a time: each lane's UTF-8 in
// 32 bits (lowest byte first), those outside ASCII and the run from the table. `High`
// marks the characters above ASCII. Returns the bytes written.
[[gnu::always_inline]] TESTENCODING_AVX2 inline std::int32_t EncodeWithTable(const TEncodeConstants& C,
                                                                             const std::uint8_t* Src, __m256i Lanes,
                                                                             __m256i Known, unsigned High, char* Out) {
  int N = 0;
  for (int Half = 0; Half < 2; ++Half) {
    const __m128i Pairs = Half == 0 ? _mm256_castsi256_si128(Lanes) : _mm256_extracti128_si256(Lanes, 1);
    __m256i Chars = _mm256_cvtepu16_epi32(Pairs);
    const __m128i Known16 = Half == 0 ? _mm256_castsi256_si128(Known) : _mm256_extracti128_si256(Known, 1);
    unsigned Others = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(Known16, Known16))) & 0xFF;
    // The bytes each lane keeps, from the lengths rather than from the lanes, so that
    // the count does not wait for the table's characters to be put in.
    unsigned Kept = 0x11111111u | (C.Table.Nibbles[(High >> (8 * Half)) & 0xFF] << 1);
    if (Others != 0) {
      alignas(32) std::uint32_t Patched[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(Patched), Chars);
      for (; Others != 0; Others &= Others - 1) {
        const int K = __builtin_ctz(Others);
        const std::uint8_t Byte = Src[8 * Half + K];
        Patched[K] = C.Utf8Of[Byte];
        Kept |= static_cast<unsigned>(C.Utf8Length[Byte] == 3) << (4 * K + 2);
      }
      Chars = _mm256_load_si256(reinterpret_cast<const __m256i*>(Patched));
    }
    N += StoreKept(C.Table, _mm256_castsi256_si128(Chars), _mm256_extracti128_si256(Chars, 1), Kept, Out + N);
  }
  return N;
}

// As EncodeWithTable, for a page whose others lie in 80-9F, the first 16 bytes of
// `Block`: their UTF-8 from three shuffle tables for all 16 at once, blended into the
// lanes, instead of each patched in through memory (a store, then a load of the
// whole register, which waits for it).
[[gnu::always_inline]] TESTENCODING_AVX2 inline std::int32_t EncodeWithShuffles(const TEncodeConstants& C,
                                                                                __m256i Block, __m256i Lanes,
                                                                                __m256i Known, unsigned High,
                                                                                char* Out) {
  const __m128i Zero = _mm_setzero_si128();
  const __m128i Index = _mm_xor_si128(_mm256_castsi256_si128(Block), _mm_set1_epi8(static_cast<char>(0x80)));
  const __m128i Upper = _mm_slli_epi16(Index, 3);
  const __m128i Byte0 = OthersByte(C, 0, Index, Upper), Byte1 = OthersByte(C, 1, Index, Upper),
                Byte2 = OthersByte(C, 2, Index, Upper);
  const __m128i Known8 = _mm_packs_epi16(_mm256_castsi256_si128(Known), _mm256_extracti128_si256(Known, 1));
  // Which characters take three bytes: others with a third byte.
  const unsigned Three =
      ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(Known8, _mm_cmpeq_epi8(Byte2, Zero)))) & 0xFFFF;
  int N = 0;
  for (int Half = 0; Half < 2; ++Half) {
    const __m128i Pairs = Half == 0 ? _mm256_castsi256_si128(Lanes) : _mm256_extracti128_si256(Lanes, 1);
    const __m128i Known16 = Half == 0 ? _mm256_castsi256_si128(Known) : _mm256_extracti128_si256(Known, 1);
    const __m128i First = Half == 0 ? _mm_unpacklo_epi8(Byte0, Byte1) : _mm_unpackhi_epi8(Byte0, Byte1);
    const __m128i Last = Half == 0 ? _mm_unpacklo_epi8(Byte2, Zero) : _mm_unpackhi_epi8(Byte2, Zero);
    const __m256i Looked = _mm256_set_m128i(_mm_unpackhi_epi16(First, Last), _mm_unpacklo_epi16(First, Last));
    const __m256i Chars = _mm256_blendv_epi8(Looked, _mm256_cvtepu16_epi32(Pairs), _mm256_cvtepi16_epi32(Known16));
    const unsigned Kept = 0x11111111u | (C.Table.Nibbles[(High >> (8 * Half)) & 0xFF] << 1) |
                          (C.Table.Nibbles[(Three >> (8 * Half)) & 0xFF] << 2);
    N += StoreKept(C.Table, _mm256_castsi256_si128(Chars), _mm256_extracti128_si256(Chars, 1), Kept, Out + N);
  }
  return N;
}

// The first 16 characters of `Block`, some above ASCII (`High`): computed as ASCII or
// the page's run, stored straight when that is all they are, else with the table's
// help. Returns the bytes written.
[[gnu::always_inline]] TESTENCODING_AVX2 inline std::int32_t EncodeHalfBlock(const TEncodeConstants& C,
                                                                             const std::uint8_t* Src, __m256i Block,
                                                                             unsigned High, char* Out) {
  const __m256i Wide = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(Block));
  const __m256i Ascii = _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), Wide);
  const __m256i Offset = _mm256_sub_epi16(Wide, C.FirstByte);
  const __m256i InRun = C.RunTakesTwo ? _mm256_cmpeq_epi16(_mm256_subs_epu16(Offset, C.Last), _mm256_setzero_si256())
                                      : _mm256_setzero_si256();
  const __m256i Lanes = _mm256_blendv_epi8(RunPairs(_mm256_add_epi16(Offset, C.FirstUnit)), Wide, Ascii);
  const __m256i Known = _mm256_or_si256(Ascii, InRun);
  if (_mm256_movemask_epi8(Known) == -1) {
    // ASCII and the run only: an ASCII lane keeps its low byte.
    const unsigned Kept = ~static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_and_si256(Ascii, _mm256_set1_epi16(static_cast<short>(0xFF00)))));
    return StoreKept(C.Table, _mm256_castsi256_si128(Lanes), _mm256_extracti128_si256(Lanes, 1), Kept, Out);
  }
  if (C.ByShuffles) return EncodeWithShuffles(C, Block, Lanes, Known, High, Out);
  return EncodeWithTable(C, Src, Lanes, Known, High, Out);
}

// Copies ASCII from `At` on, 128 bytes a step while the next 128 are all ASCII and
// there is room, and moves `At` and `Written` past them. Inlined, so that both stay in
// the caller's registers.
[[gnu::always_inline]] TESTENCODING_AVX2 inline void CopyAsciiSteps(const std::uint8_t* Src, std::int64_t Count,
                                                                    std::int64_t& At, char* Dst, std::int64_t& Written,
                                                                    std::int64_t Room) {
  for (; At + 128 <= Count && Room - Written >= 128; At += 128, Written += 128) {
    const __m256i Ascii0 = Load(Src + At), Ascii1 = Load(Src + At + 32), Ascii2 = Load(Src + At + 64),
                  Ascii3 = Load(Src + At + 96);
    if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(Ascii0, Ascii1), _mm256_or_si256(Ascii2, Ascii3))) != 0)
      break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + Written), Ascii0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + Written + 32), Ascii1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + Written + 64), Ascii2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + Written + 96), Ascii3);
  }
}

// English text from `I` on: ASCII with a letter above ASCII every few words, or a curly
// quote or a dash on a desktop. On text converted once, which the predictor cannot
// learn, a branch per block between copying and patching is wrong one time in three,
// so four blocks go at a time where there is room: copied where all are ASCII, else,
// where none is of 80-9F and they have fewer than `MinLatin1Letters` letters above
// ASCII, each by EncodeLatin1Block, whatever it holds. Four with some of 80-9F go
// block by block, patched by EncodeFewOthers (up to four characters above ASCII where
// some are of 80-9F, two where not), ASCII too until the fourth ASCII block in a row,
// which starts a copy. Stops before four blocks with more letters, before a block
// with more characters above ASCII, or with any in the text's last 64 bytes, and where
// the room or the text runs short. Out of line, for Western pages: their loop calls
// the Latin-1 and desktop runs, across which it could keep none of its positions in
// the registers these ways want, and English text spent more on spills than on its
// characters.
// Returns the bytes read and written.
[[gnu::noinline]] TESTENCODING_AVX2 inline TTaken EncodeSparseRun(const TEncodeConstants& C, const TPairPackTable& Pack,
                                                                  const std::uint8_t* Src, std::int64_t Count,
                                                                  std::int64_t I, char* Dst, std::int64_t Room) {
  const std::uint32_t* const Utf8Of = C.Utf8Of;
  const std::uint8_t* const Utf8Length = C.Utf8Length;
  std::int64_t At = I, Written = 0;
  int AsciiBlocks = 0;  // in a row, up to the block at hand, counted with no branch
  for (;;) {
    if (At + 128 + 32 <= Count && Room - Written >= 4 * 80) {
      const __m256i Block0 = Load(Src + At), Block1 = Load(Src + At + 32), Block2 = Load(Src + At + 64),
                    Block3 = Load(Src + At + 96);
      const __m256i Any = _mm256_or_si256(_mm256_or_si256(Block0, Block1), _mm256_or_si256(Block2, Block3));
      if (_mm256_movemask_epi8(Any) == 0) {
        CopyAsciiSteps(Src, Count, At, Dst, Written, Room);  // these four at least
        continue;
      }
      const __m256i Three = _mm256_or_si256(_mm256_or_si256(Is80To9F(Block0), Is80To9F(Block1)),
                                            _mm256_or_si256(Is80To9F(Block2), Is80To9F(Block3)));
      if (_mm256_movemask_epi8(Three) == 0) {
        if (Letters(Block0, Block1, Block2, Block3) >= MinLatin1Letters) break;
        Written += EncodeLatin1Block(Pack, Block0, Dst + Written);
        Written += EncodeLatin1Block(Pack, Block1, Dst + Written);
        Written += EncodeLatin1Block(Pack, Block2, Dst + Written);
        Written += EncodeLatin1Block(Pack, Block3, Dst + Written);
        At += 128;
        continue;
      }
    }
    // Block by block, four of them.
    const std::int64_t End = At + 128;
    for (; At < End; At += 32) {
      if (At + 32 > Count || Room - Written < 80) return {At - I, Written};
      const __m256i Block = Load(Src + At);
      const auto High = static_cast<unsigned>(_mm256_movemask_epi8(Block));
      AsciiBlocks = (AsciiBlocks + 1) & -static_cast<int>(High == 0);
      if (AsciiBlocks > 3) {
        // Copied, 128 bytes a step while it lasts.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + Written), Block);
        Written += 32;
        At += 32;
        CopyAsciiSteps(Src, Count, At, Dst, Written, Room);
        break;
      }
      if (At + 64 > Count ||
          (_mm_popcnt_u32(High) > 2 && (_mm_popcnt_u32(High) > 4 || _mm256_movemask_epi8(Is80To9F(Block)) == 0)))
        return {At - I, Written};
      Written += EncodeFewOthers(Utf8Of, Utf8Length, Src + At, Block, High, Dst + Written);
    }
  }
  return {At - I, Written};
}

// Encode's steps, `Western` for a page whose A0-FF are Latin-1 (the tables'
// `Latin1High`): a loop of its own for each kind of page, so that the Latin-1 steps
// cost the others nothing.
template <bool Western>
TESTENCODING_AVX2 inline std::int64_t EncodeSteps(const TSingleByteTables& Tables, const std::uint8_t* Src,
                                                  std::int64_t Count, std::int64_t& Position, char* Dst,
                                                  std::int64_t Room) {
  TEncodeConstants C = EncodeConstants(Tables);
  std::int64_t I = Position, Written = 0;            // locals: the stores below may not alias them
  if (Count - I >= 256) AddOthersTables(Tables, C);  // worth making
  // Steps of 16 characters write at most 48 bytes and reach at most 6 bytes past them,
  // with 16 or more characters still to come: nothing past the result is touched.
  if constexpr (Western) {
    const TPairPackTable& Pack = PairPack();
    while (I + 32 <= Count && Room - Written >= 80) {
      const TTaken Sparse = EncodeSparseRun(C, Pack, Src, Count, I, Dst + Written, Room - Written);
      I += Sparse.Read;
      Written += Sparse.Written;
      if (I + 32 > Count || Room - Written < 80) break;
      // A block with more than two characters above ASCII, or one in the text's last
      // 64 bytes.
      char* const Out = Dst + Written;
      const __m256i Block = Load(Src + I);
      const auto High = static_cast<unsigned>(_mm256_movemask_epi8(Block));
      if (_mm_popcnt_u32(High) > 2 && I + 64 <= Count && _mm256_movemask_epi8(Is80To9F(Block)) == 0) {
        // Latin-1 text, as French or German: its blocks one after the other, and this one
        // if the run stops at once (at the text's last blocks, or where English, ASCII or
        // 80-9F follows). The block writes up to 8 bytes past its result, with 32
        // characters still to come.
        const TTaken Taken = EncodeLatin1Run(Pack, Src, Count, I, Out, Room - Written);
        I += Taken.Read;
        Written += Taken.Written;
      } else if (_mm_popcnt_u32(High) > 2 && I + 64 <= Count && Room - Written >= 100) {
        // Text typed on a desktop: this block, with some of 80-9F, and those after it
        // while they have any. The block writes up to 12 bytes past its result, with 32
        // characters still to come.
        const TTaken Taken = EncodeDesktopRun(Tables, Src, Count, I, Out, Room - Written);
        I += Taken.Read;
        Written += Taken.Written;
      } else {
        Written += EncodeHalfBlock(C, Src + I, Block, High, Out);
        I += 16;
      }
    }
    Position = I;
    return Written;
  }
  while (I + 32 <= Count && Room - Written >= 80) {
    char* const Out = Dst + Written;
    const __m256i Block = Load(Src + I);
    const auto High = static_cast<unsigned>(_mm256_movemask_epi8(Block));
    if (High == 0) {
      // All ASCII, one mask test: copied, 128 bytes a step while it lasts.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out), Block);
      Written += 32;
      I += 32;
      CopyAsciiSteps(Src, Count, I, Dst, Written, Room);
    } else if (_mm_popcnt_u32(High) <= 2 && I + 64 <= Count) {
      Written += EncodeFewOthers(C.Utf8Of, C.Utf8Length, Src + I, Block, High, Out);
      I += 32;
    } else {
      Written += EncodeHalfBlock(C, Src + I, Block, High, Out);
      I += 16;
    }
  }
  Position = I;
  return Written;
}

// Converts the page's text from `Position` on while there is room; returns the bytes
// written and moves `Position` past the characters taken.
TESTENCODING_AVX2 inline std::int64_t Encode(const TSingleByteTables& Tables, const std::uint8_t* Src,
                                             std::int64_t Count, std::int64_t& Position, char* Dst, std::int64_t Room) {
  return Tables.Latin1High ? EncodeSteps<true>(Tables, Src, Count, Position, Dst, Room)
                           : EncodeSteps<false>(Tables, Src, Count, Position, Dst, Room);
}

}  // namespace platform::detail::avx2
