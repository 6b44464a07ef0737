// NOT PART OF THE PUBLIC API: the AVX2 step from UTF-8 to a double-byte page
// (Kernels_p.h's FFromUtf8), and its count. UTF-8 is read in blocks of 32 bytes at fixed
// places, checked as avx2/Utf8Decode_p.h's single-byte steps check them: a block takes
// each character whose first byte lies in it. A block of ASCII, with the two bytes after
// it, is copied; so are runs of such blocks, four a step, so that the ASCII between
// lines of another script goes as fast as plain ASCII.
//
// Other blocks go by chunks of up to eight, in three passes: the code units of every
// character of the chunk to a small array, which stays in the fastest cache; then the
// units above ASCII through the page's table, in place, by scalar loads (gathers from the
// table ran slower); then each block's bytes packed and stored at once. Apart, no block's
// bytes wait for the stores of its own lookups (a vector load of what scalar stores wrote
// just before waits for them to reach the cache), and no branch depends on the text: in
// text that mixes short ASCII runs with another script, how many characters above ASCII
// a block holds is what a processor cannot predict. Included by Avx2.cpp only.
#pragma once

#include <immintrin.h>

#include <bit>

#include "platform/codepages/MultiByte_p.h"
#include "platform/codepages/avx2/Common_p.h"
#include "platform/codepages/avx2/MultiByte_p.h"
#include "platform/codepages/avx2/Utf8Decode_p.h"

namespace platform::detail::avx2 {

// The code units of UTF-8 sequences in lanes of 16 bits, from their first three bytes
// `B0`, `B1`, `B2` each in a lane of its own, each computed as if its byte began a
// character of one, two or three bytes; the lanes of continuation bytes hold nonsense,
// for the caller to drop.
TESTENCODING_AVX2 inline __m256i SequenceUnits(__m256i B0, __m256i B1, __m256i B2) {
  const __m256i Low6 = _mm256_set1_epi16(0x3F);
  B1 = _mm256_and_si256(B1, Low6);
  B2 = _mm256_and_si256(B2, Low6);
  // The lead's low four bits land at the top of 16 bits by themselves.
  const __m256i Three = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(B0, 12), _mm256_slli_epi16(B1, 6)), B2);
  const __m256i Two = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(B0, _mm256_set1_epi16(0x1F)), 6), B1);
  const __m256i Long = _mm256_blendv_epi8(Two, Three, _mm256_cmpgt_epi16(B0, _mm256_set1_epi16(0xDF)));
  return _mm256_blendv_epi8(B0, Long, _mm256_cmpgt_epi16(B0, _mm256_set1_epi16(0x7F)));
}

// The code units of the block `V` (`Next1`, `Next2` read one and two bytes on), one a
// byte, stored from `Codes` on in the order the unpacks to 16 bits leave them: bytes 0-7,
// 16-23, 8-15, 24-31, which the packs back to bytes undo. Returns the lanes, in that
// order, that begin a character above ASCII.
TESTENCODING_AVX2 inline std::uint32_t StoreUnits(__m256i V, __m256i Next1, __m256i Next2, std::uint16_t* Codes) {
  const __m256i Zero = _mm256_setzero_si256();
  _mm256_store_si256(reinterpret_cast<__m256i*>(Codes),
                     SequenceUnits(_mm256_unpacklo_epi8(V, Zero), _mm256_unpacklo_epi8(Next1, Zero),
                                   _mm256_unpacklo_epi8(Next2, Zero)));
  _mm256_store_si256(reinterpret_cast<__m256i*>(Codes + 16),
                     SequenceUnits(_mm256_unpackhi_epi8(V, Zero), _mm256_unpackhi_epi8(Next1, Zero),
                                   _mm256_unpackhi_epi8(Next2, Zero)));
  const __m256i Leads = _mm256_cmpeq_epi8(_mm256_and_si256(V, Bytes(0xC0)), Bytes(0xC0));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_permute4x64_epi64(Leads, 0xD8)));
}

// Each code unit of `Lanes` of `Codes` through the page's table, in place. As many
// passes as a block of three-byte sequences needs run whatever the block holds (more
// only for sequences of two bytes), so that no branch depends on the text: a pass with no
// lane left looks up one of the lanes after the block's 32, each once.
constexpr int LookUpPasses = 11;
TESTENCODING_AVX2 inline void LookUp(const std::uint16_t* Table, std::uint32_t Lanes, std::uint16_t* Codes) {
  std::uint64_t Left = Lanes | (((std::uint64_t{1} << LookUpPasses) - 1) << 32);
#pragma GCC unroll 11
  for (int Pass = 0; Pass < LookUpPasses; ++Pass, Left &= Left - 1) {
    const int K = std::countr_zero(Left);
    Codes[K] = Table[Codes[K]];
  }
  for (Lanes = static_cast<std::uint32_t>(Left); Lanes != 0; Lanes &= Lanes - 1) {
    const int K = std::countr_zero(Lanes);
    Codes[K] = Table[Codes[K]];
  }
}

// The page's bytes of the block `V`, from its code units looked up in `Codes`, each
// character's bytes where its UTF-8 lies: the first on its first byte, the second, if
// any, on the next (which continues it). The block's bytes to keep are `Kept`;
// `SecondOfLast` is the second byte of the character that begins on the block's last
// byte, or 0.
struct TPlacedBytes {
  __m256i Block;
  std::uint32_t Kept;
  char SecondOfLast;
};
TESTENCODING_AVX2 inline TPlacedBytes PlaceBytes(__m256i V, const std::uint16_t* Codes) {
  const __m256i Zero = _mm256_setzero_si256(), LowByte = _mm256_set1_epi16(0xFF);
  const __m256i Continuations = _mm256_cmpgt_epi8(Bytes(0xC0), V);
  const __m256i Entries0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(Codes)),
                Entries1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(Codes + 16));
  const __m256i First = _mm256_packus_epi16(_mm256_and_si256(Entries0, LowByte), _mm256_and_si256(Entries1, LowByte));
  // None on a continuation byte's lane, which holds nonsense.
  const __m256i Second = _mm256_andnot_si256(
      Continuations, _mm256_packus_epi16(_mm256_srli_epi16(Entries0, 8), _mm256_srli_epi16(Entries1, 8)));
  // Each one byte on, across the halves.
  const __m256i SecondOn = _mm256_alignr_epi8(Second, _mm256_permute2x128_si256(Second, Second, 0x08), 15);
  const auto Dropped = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_and_si256(Continuations, _mm256_cmpeq_epi8(SecondOn, Zero))));
  return {_mm256_blendv_epi8(First, SecondOn, Continuations), ~Dropped,
          static_cast<char>(_mm_extract_epi8(_mm256_extracti128_si256(Second, 1), 15))};
}

// The bytes of PlaceBytes packed from `Out` on; returns their count. The 8-byte stores
// reach up to 8 bytes past them.
TESTENCODING_AVX2 inline int StorePlaced(const TCompactTable& Compact, const TPlacedBytes& Placed, char* Out) {
  const int N = StoreKept(Compact, _mm256_castsi256_si128(Placed.Block), _mm256_extracti128_si256(Placed.Block, 1),
                          Placed.Kept, Out);
  Out[N] = Placed.SecondOfLast;
  return N + (Placed.SecondOfLast != 0);
}

// The characters (code units) whose first byte lies in the block `V`.
TESTENCODING_AVX2 inline int StartsIn(__m256i V) {
  return 32 - _mm_popcnt_u32(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(Bytes(0xC0), V))));
}

// UTF-8 to the page, or with `Counting` its count (`Dst` null), as described above.
template <bool Counting>
TESTENCODING_AVX2 inline std::int64_t FromUtf8Blocks(const TMultiByteTables& Tables, const std::uint8_t* Src,
                                                     std::int64_t Count, std::uint8_t* Dst, std::int64_t DstCapacity,
                                                     TUtf8Decoded& Done) {
  // A block writes at most 33 bytes (a character gives no more bytes than it has, and the
  // last, which may reach two bytes past the block, at most two), and its packing stores
  // reach up to 8 bytes past them. With 32 bytes still to read after it, at least 8 bytes
  // of characters follow (a sequence of up to four bytes gives at least two), which
  // write over those, as they fit in the room left: nothing past the result is touched.
  constexpr std::int64_t Ahead = 64, RoomNeeded = 88, BlockMost = 33;
  constexpr int ChunkBlocks = 8, Stride = 48;  // a block's lanes, and those LookUp adds
  // ASCII this long at the start of a block that is not all ASCII is taken alone.
  constexpr int LongAscii = 8;
  const auto Room = [&](std::int64_t Out) { return Counting || DstCapacity - Out >= RoomNeeded; };
  std::int64_t I = 0, Out = Done.Chars, Units = 0;  // locals: the stores below may not alias them
  if (Count < Ahead || !Room(Out) || !FirstTwoGood(Src)) return 0;
  const TWindowTables Window = WindowTables();
  const TCompactTable& Compact = avx2::Compact();
  const std::uint16_t* const Table = Tables.FromUnicode.data();
  alignas(32) std::uint16_t Codes[ChunkBlocks * Stride] = {};
  std::uint32_t Lanes[ChunkBlocks];
  bool Stopped = false;  // at a block that is not of its kind
  while (!Stopped && I + Ahead <= Count && Room(Out)) {
    const __m256i V = Load(Src + I);
    if (AllAscii(V, Load(Src + I + 2))) {
      if constexpr (!Counting) StoreBlock(Dst + Out, V);
      I += 32;
      Out += 32;
      Units += 32;
      for (; I + 128 + Ahead <= Count && Room(Out + 128); I += 128, Out += 128, Units += 128) {
        const __m256i A0 = Load(Src + I), A1 = Load(Src + I + 32), A2 = Load(Src + I + 64), A3 = Load(Src + I + 96);
        if (!AllAscii(_mm256_or_si256(_mm256_or_si256(A0, A1), _mm256_or_si256(A2, A3)), Load(Src + I + 98))) break;
        if constexpr (!Counting) {
          StoreBlock(Dst + Out, A0);
          StoreBlock(Dst + Out + 32, A1);
          StoreBlock(Dst + Out + 64, A2);
          StoreBlock(Dst + Out + 96, A3);
        }
      }
      continue;
    }
    if (const int Ascii = std::countr_zero(static_cast<unsigned>(_mm256_movemask_epi8(V))); Ascii >= LongAscii) {
      // A run of ASCII ends in the block, as where a line of another script begins in a
      // log: the run is copied, and the next block begins where it ends.
      if constexpr (!Counting) StoreBlock(Dst + Out, V);
      I += Ascii;
      Out += Ascii;
      Units += Ascii;
      Stopped = !FirstTwoGood(Src + I);
      continue;
    }
    // A chunk: the blocks up to one of ASCII, one not of its kind, or the room's end.
    const std::int64_t From = I;
    int Blocks = 0;
    do {
      const __m256i Block = Load(Src + I), Next1 = Load(Src + I + 1), Next2 = Load(Src + I + 2);
      if (Blocks > 0 && AllAscii(Block, Next2)) break;
      Stopped = !ShortSequenceWindow(Window, Block, Next1, Next2);
      if (Stopped) break;
      Lanes[Blocks] = StoreUnits(Block, Next1, Next2, Codes + Stride * Blocks);
      ++Blocks;
      I += 32;
    } while (Blocks < ChunkBlocks && I + Ahead <= Count && Room(Out + BlockMost * Blocks));
    for (int B = 0; B < Blocks; ++B) LookUp(Table, Lanes[B], Codes + Stride * B);
    for (int B = 0; B < Blocks; ++B) {
      const __m256i Block = Load(Src + From + 32 * B);
      const TPlacedBytes Placed = PlaceBytes(Block, Codes + Stride * B);
      if constexpr (Counting)
        Out += _mm_popcnt_u32(Placed.Kept) + (Placed.SecondOfLast != 0);
      else
        Out += StorePlaced(Compact, Placed, reinterpret_cast<char*>(Dst + Out));
      Units += StartsIn(Block);
    }
  }
  if (I == 0) return 0;
  Done.Chars = Out;
  Done.Units += Units;
  return I + Overhang(Src + I);
}

// UTF-8 to the page (Kernels_p.h's FFromUtf8).
TESTENCODING_AVX2 inline std::int64_t FromUtf8(const TMultiByteTables& Tables, const std::uint8_t* Src,
                                               std::int64_t Count, std::uint8_t* Dst, std::int64_t DstCapacity,
                                               TUtf8Decoded& Done) {
  if (Dst == nullptr) return FromUtf8Blocks<true>(Tables, Src, Count, Dst, DstCapacity, Done);
  return FromUtf8Blocks<false>(Tables, Src, Count, Dst, DstCapacity, Done);
}

}  // namespace platform::detail::avx2
