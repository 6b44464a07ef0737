// NOT PART OF THE PUBLIC API: the AVX-512 step from UTF-8 to a double-byte page
// (Kernels_p.h's FFromUtf8). As the AVX2 step (avx2/MultiByteFromUtf8_p.h), in
// blocks at fixed places, each taking the characters whose first byte lies in it and
// checked two bytes past it by the single-byte pages' window (avx512/Utf8Decode_p.h),
// and by chunks of blocks; but 64 bytes a block, with no step per character: the code
// units of a block's characters are computed in 16-bit lanes, those above ASCII of a
// whole chunk are compressed one after the other and looked up by gathers of 16 lanes
// with none to spare, expanded back to their lanes, and each block's characters' one or
// two bytes packed by compresses and written by one store. So no character's place waits
// for the table load of the one before, as it does in a loop that stores each
// character's bytes after the last's, and no gather is spent on ASCII.
// A block alone between runs of ASCII (a log's line of another script) gathers in
// registers instead, as does the text's last block. What is too short for a block, or
// not of its kind, is left to the next step of the record (Avx512.cpp's names the AVX2
// step). Included by Avx512.cpp only.
#pragma once

#include <immintrin.h>

#include <bit>

#include "platform/codepages/MultiByte_p.h"
#include "platform/codepages/avx512/Common_p.h"
#include "platform/codepages/avx512/Utf8Decode_p.h"

namespace platform::detail::avx512 {

TESTENCODING_AVX512 inline __m512i Widened32(const std::uint8_t* P) {
  return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(P)));
}

// The code units of the 32 bytes from `P`, one a lane of 16 bits, each computed as if
// its byte began a character of one, two or three bytes (`Above`: the bytes above
// ASCII, `Three`: those of E0 and above); the bytes after it are read to `P + 34`, and
// the lanes of continuation bytes hold nonsense, for the caller to drop.
TESTENCODING_AVX512 inline __m512i SequenceUnits(const std::uint8_t* P, __mmask32 Above, __mmask32 Three) {
  const __m512i B0 = Widened32(P), B1 = Widened32(P + 1), B2 = Widened32(P + 2);
  const __m512i Low6 = _mm512_set1_epi16(0x3F);
  // The lead's low four bits land at the top of 16 bits by themselves.
  const __m512i Middle = _mm512_and_si512(_mm512_slli_epi16(B1, 6), _mm512_set1_epi16(0xFC0));
  const __m512i Two = _mm512_ternarylogic_epi32(_mm512_slli_epi16(B0, 6), _mm512_set1_epi16(0x7C0),
                                                _mm512_and_si512(B1, Low6), 0xEA);  // (A & B) | C
  const __m512i Long = _mm512_ternarylogic_epi32(_mm512_slli_epi16(B0, 12), Middle, _mm512_and_si512(B2, Low6),
                                                 0xFE);  // A | B | C
  return _mm512_mask_mov_epi16(_mm512_mask_mov_epi16(B0, Above, Two), Three, Long);
}

// The page's entries of 16 (8) code units `Units`, each in the high half of a lane of
// 32 bits. Only the units above ASCII are looked up, ASCII being itself; each lane
// reads the entry before its own with it, so that none reads past the table's end
// (0xFFFF is a unit of a three-byte sequence) nor before its start. A gather costs as
// much for a lane it skips as for one it reads, so the units are packed first.
TESTENCODING_AVX512 inline __m512i Entries(const std::uint16_t* Table, __m256i Units) {
  const __m512i U = _mm512_cvtepu16_epi32(Units);
  const __mmask16 Others = _mm512_cmpge_epu32_mask(U, _mm512_set1_epi32(0x80));
  return _mm512_mask_i32gather_epi32(_mm512_slli_epi32(U, 16), Others, _mm512_sub_epi32(U, _mm512_set1_epi32(1)), Table,
                                     2);
}
TESTENCODING_AVX512 inline __m256i Entries(const std::uint16_t* Table, __m128i Units) {
  const __m256i U = _mm256_cvtepu16_epi32(Units);
  const __mmask8 Others = _mm256_cmpge_epu32_mask(U, _mm256_set1_epi32(0x80));
  return _mm256_mmask_i32gather_epi32(_mm256_slli_epi32(U, 16), Others, _mm256_sub_epi32(U, _mm256_set1_epi32(1)),
                                      Table, 2);
}

// The characters' bytes in the first `Count` lanes of 16 bits of `Words`, each as they
// lie in memory, the second 0 where there is none, the lanes after them 0: written
// packed from `Out` on; returns the bytes written. Nothing past them is touched.
TESTENCODING_AVX512 inline int PackBytes(__m512i Words, int Count, std::uint8_t* Out) {
  const __mmask64 Kept = _cvtu64_mask64(_bzhi_u64(0x5555555555555555ull, static_cast<unsigned>(2 * Count)) |
                                        (_cvtmask64_u64(_mm512_test_epi8_mask(Words, Words)) & 0xAAAAAAAAAAAAAAAAull));
  const int Written = __builtin_popcountll(_cvtmask64_u64(Kept));
  StoreFirst(reinterpret_cast<char*>(Out), _mm512_maskz_compress_epi8(Kept, Words), Written);
  return Written;
}

// The first `N0` lanes of `Low` then those of `High`, in one register (the two counts
// 32 at most together).
TESTENCODING_AVX512 inline __m512i JoinHalves(__m512i Low, int N0, __m512i High) {
  // Lane j of `Low` below N0, else lane j - N0 of `High`.
  const __m512i Lanes = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12,
                                         11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m512i Index = _mm512_mask_add_epi16(Lanes, _cvtu32_mask32(~_bzhi_u32(~0u, static_cast<unsigned>(N0))), Lanes,
                                              _mm512_set1_epi16(static_cast<short>(32 - N0)));
  return _mm512_permutex2var_epi16(Low, Index, High);
}

// The `N` code units packed at the front of `Codes` (N <= 32, the lanes after them 0),
// written from `Out` on; returns the bytes written. Nothing past them is touched.
TESTENCODING_AVX512 inline int StoreUnits(const std::uint16_t* Table, __m512i Codes, int N, std::uint8_t* Out) {
  const __m512i Lo = Entries(Table, _mm512_castsi512_si256(Codes));
  const __m256i Upper = _mm512_extracti64x4_epi64(Codes, 1);
  const __m512i Hi = N > 24   ? Entries(Table, Upper)
                     : N > 16 ? _mm512_zextsi256_si512(Entries(Table, _mm256_castsi256_si128(Upper)))
                              : _mm512_setzero_si512();
  // The high halves, in order: every character's bytes as they lie in memory, the
  // second 0 where there is none; the lanes past the characters are 0.
  const __m512i OddWords = _mm512_set_epi16(63, 61, 59, 57, 55, 53, 51, 49, 47, 45, 43, 41, 39, 37, 35, 33, 31, 29, 27,
                                            25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
  return PackBytes(_mm512_permutex2var_epi16(Lo, OddWords, Hi), N, Out);
}

// The characters whose first byte lies in the 32 bytes from `P` (`Starts`), their code
// units `Codes`, written from `Out` on; returns the bytes written.
TESTENCODING_AVX512 inline int StoreHalf(const std::uint16_t* Table, const std::uint8_t* P, __mmask32 Starts,
                                         __mmask32 Above, __m512i Codes, std::uint8_t* Out) {
  const int N = __builtin_popcount(Starts);
  if ((Starts & Above) == 0) {
    // Only ASCII begins here, as in a log between lines of another script.
    _mm256_mask_storeu_epi8(
        Out, _bzhi_u32(~0u, static_cast<unsigned>(N)),
        _mm256_maskz_compress_epi8(Starts, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P))));
    return N;
  }
  return StoreUnits(Table, _mm512_maskz_compress_epi16(Starts, Codes), N, Out);
}

// The characters whose first byte lies in the 64 bytes from `P`, written from `Out` on;
// returns the bytes written. Text of these pages' scripts has about 21 characters in
// 64 bytes: those of both halves are put together and looked up and written at once.
TESTENCODING_AVX512 inline int StoreBlock(const std::uint16_t* Table, const std::uint8_t* P, std::uint64_t Starts,
                                          std::uint64_t Above, std::uint64_t Three, std::uint8_t* Out) {
  const auto Low = [](std::uint64_t Mask) { return static_cast<__mmask32>(Mask); };
  const auto High = [](std::uint64_t Mask) { return static_cast<__mmask32>(Mask >> 32); };
  const __m512i Codes0 = SequenceUnits(P, Low(Above), Low(Three));
  const __m512i Codes1 = SequenceUnits(P + 32, High(Above), High(Three));
  const int N0 = __builtin_popcount(Low(Starts)), N = __builtin_popcountll(Starts);
  if (N <= 32)
    return StoreUnits(Table,
                      JoinHalves(_mm512_maskz_compress_epi16(Low(Starts), Codes0), N0,
                                 _mm512_maskz_compress_epi16(High(Starts), Codes1)),
                      N, Out);
  const int Written = StoreHalf(Table, P, Low(Starts), Low(Above), Codes0, Out);
  return Written + StoreHalf(Table, P + 32, High(Starts), High(Above), Codes1, Out + Written);
}

// The block `V` at `P`, `Next1` and `Next2` read one and two bytes on, the characters
// that begin at `Starts`: checked up to two bytes past it, then written from `Out` on.
// Returns the bytes written, or -1 (and nothing written) where the block holds anything
// but ASCII and complete sequences of two or three bytes.
TESTENCODING_AVX512 inline int MixedBlock(const TWindowTables& Window, const std::uint16_t* Table,
                                          const std::uint8_t* P, __m512i V, __m512i Next1, __m512i Next2,
                                          std::uint64_t Starts, std::uint8_t* Out) {
  if (!ShortSequenceWindow(Window, V, Next1, Next2)) return -1;
  return StoreBlock(Table, P, Starts, _cvtmask64_u64(_mm512_movepi8_mask(V)),
                    _cvtmask64_u64(_mm512_cmpge_epu8_mask(V, Bytes(0xE0))), Out);
}

// A chunk of blocks that are not ASCII, gathered together: the code units of each
// block's characters above ASCII are put one after the other (`Dense`), looked up 16 a
// gather with no lane to spare, and put back in their blocks' lanes by expands. A block
// alone gathers its units above ASCII with its ASCII ones, and whether its units fill one
// gather, one and a half or two is what text that mixes short ASCII runs with another
// script keeps changing.
struct TChunk {
  static constexpr int Blocks = 8;
  alignas(64) std::uint16_t Codes[Blocks][64];  // each byte's code unit (SequenceUnits)
  std::uint64_t Starts[Blocks], Leads[Blocks];
  int First[Blocks];  // each block's first unit in `Dense`
  // The units above ASCII, then their entries, with room for the stores and loads of
  // whole registers past the last.
  alignas(64) std::uint16_t Dense[Blocks * 64 + 64];
  alignas(64) std::uint16_t Found[Blocks * 64 + 64];
};

// Block `B` of the chunk: the block `V` at `P`, checked, its units and characters noted;
// `N` is the count of units in `Dense` so far.
TESTENCODING_AVX512 inline void AddBlock(TChunk& Chunk, int B, const std::uint8_t* P, __m512i V, int& N) {
  const std::uint64_t Above = _cvtmask64_u64(_mm512_movepi8_mask(V));
  const std::uint64_t Three = _cvtmask64_u64(_mm512_cmpge_epu8_mask(V, Bytes(0xE0)));
  const std::uint64_t Starts = ~_cvtmask64_u64(Continuations(V)), Leads = Starts & Above;
  const __m512i Codes0 = SequenceUnits(P, static_cast<__mmask32>(Above), static_cast<__mmask32>(Three));
  const __m512i Codes1 =
      SequenceUnits(P + 32, static_cast<__mmask32>(Above >> 32), static_cast<__mmask32>(Three >> 32));
  _mm512_store_si512(Chunk.Codes[B], Codes0);
  _mm512_store_si512(Chunk.Codes[B] + 32, Codes1);
  Chunk.Starts[B] = Starts;
  Chunk.Leads[B] = Leads;
  Chunk.First[B] = N;
  _mm512_storeu_si512(Chunk.Dense + N, _mm512_maskz_compress_epi16(static_cast<__mmask32>(Leads), Codes0));
  N += __builtin_popcount(static_cast<std::uint32_t>(Leads));
  _mm512_storeu_si512(Chunk.Dense + N, _mm512_maskz_compress_epi16(static_cast<__mmask32>(Leads >> 32), Codes1));
  N += __builtin_popcount(static_cast<std::uint32_t>(Leads >> 32));
}

// The entries of the first `N` units of `Dense`, 16 a gather, to `Found`.
TESTENCODING_AVX512 inline void FindEntries(const std::uint16_t* Table, TChunk& Chunk, int N) {
  for (int K = 0; K < N; K += 16) {
    const __m512i Found = Entries(Table, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Chunk.Dense + K)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Chunk.Found + K),
                        _mm512_cvtepi32_epi16(_mm512_srli_epi32(Found, 16)));
  }
}

// The page's bytes of block `B` of the chunk, from `Out` on;
// returns the bytes written (at most 65: see FromUtf8).
TESTENCODING_AVX512 inline int StoreChunkBlock(const TChunk& Chunk, int B, std::uint8_t* Out) {
  const std::uint64_t Starts = Chunk.Starts[B], Leads = Chunk.Leads[B];
  const auto Low = [](std::uint64_t Mask) { return static_cast<__mmask32>(Mask); };
  const auto High = [](std::uint64_t Mask) { return static_cast<__mmask32>(Mask >> 32); };
  const std::uint16_t* const Found = Chunk.Found + Chunk.First[B];
  // Each character's bytes as they lie in memory in its first byte's lane, the second
  // 0 where there is none (an ASCII unit is its own byte and a 0).
  const __m512i Lanes0 = _mm512_mask_expand_epi16(_mm512_load_si512(Chunk.Codes[B]), Low(Leads), Load(Found));
  const __m512i Lanes1 = _mm512_mask_expand_epi16(_mm512_load_si512(Chunk.Codes[B] + 32), High(Leads),
                                                  Load(Found + __builtin_popcount(Low(Leads))));
  const int N0 = __builtin_popcount(Low(Starts)), N = __builtin_popcountll(Starts);
  if (N <= 32)
    return PackBytes(JoinHalves(_mm512_maskz_compress_epi16(Low(Starts), Lanes0), N0,
                                _mm512_maskz_compress_epi16(High(Starts), Lanes1)),
                     N, Out);
  const int Written = PackBytes(_mm512_maskz_compress_epi16(Low(Starts), Lanes0), N0, Out);
  return Written + PackBytes(_mm512_maskz_compress_epi16(High(Starts), Lanes1), N - N0, Out + Written);
}

// UTF-8 to the page (Kernels_p.h's FFromUtf8) in blocks of 64 bytes at fixed places;
// a block of ASCII, with the two bytes after it, is copied, then four blocks a step
// while the ASCII lasts. The text's last bytes, fewer than a block and the two after it
// (the end of a line, say), make a block of their own, with zeros after them, which
// end no sequence well.
TESTENCODING_AVX512 inline std::int64_t FromUtf8(const TMultiByteTables& Tables, const std::uint8_t* Src,
                                                 std::int64_t Count, std::uint8_t* Dst, std::int64_t DstCapacity,
                                                 TUtf8Decoded& Done) {
  // A block writes at most 65 bytes: a character gives no more bytes than it has, and
  // the last, which may reach two bytes past the block, at most two.
  // The count alone is left to the next step of the record (AVX2's): without writing, a
  // block has little to gain.
  if (Dst == nullptr) return 0;
  constexpr std::int64_t Ahead = 66, RoomNeeded = 65;
  // ASCII this long at the start of a block that is not all ASCII is taken alone.
  constexpr int LongAscii = 8;
  std::int64_t I = 0, Out = Done.Chars, Units = 0;  // locals: the stores below may not alias them
  if (Count < Ahead || !FirstTwoGood(Src)) return 0;
  const TWindowTables Window = WindowTables();
  const std::uint16_t* const Table = Tables.FromUnicode.data();
  TChunk Chunk;
  bool Mixed = false;    // whether the last block taken was, so that its last characters may reach past it
  bool Stopped = false;  // at a block that is not of its kind
  while (I + Ahead <= Count && DstCapacity - Out >= RoomNeeded) {
    const __m512i V = Load(Src + I), Next2 = Load(Src + I + 2);
    if (IsAscii(_mm512_or_si512(V, Next2))) {
      _mm512_storeu_si512(Dst + Out, V);
      // On to where the stores are aligned: a block stored across two cache lines
      // costs as much as two.
      const int Taken = ToAligned(reinterpret_cast<char*>(Dst + Out));
      Out += Taken;
      I += Taken;
      Units += Taken;
      const std::int64_t Copied =
          CopyAsciiSteps(Src + I, Count - I, reinterpret_cast<char*>(Dst + Out), DstCapacity - Out);
      I += Copied;
      Out += Copied;
      Units += Copied;
      Mixed = false;
      continue;
    }
    if (const int Ascii = std::countr_zero(_cvtmask64_u64(_mm512_movepi8_mask(V))); Ascii >= LongAscii) {
      // A run of ASCII ends in the block, as where a line of another script begins in
      // a log: the run is copied, and the next block begins where it ends.
      StoreFirst(reinterpret_cast<char*>(Dst + Out), V, Ascii);
      I += Ascii;
      Out += Ascii;
      Units += Ascii;
      Mixed = false;
      Stopped = !FirstTwoGood(Src + I);
      if (Stopped) break;
      continue;
    }
    const auto Ends = [&](std::int64_t At) TESTENCODING_AVX512 {
      const __m512i Block = Load(Src + At);
      return IsAscii(_mm512_or_si512(Block, Load(Src + At + 2))) ||
             std::countr_zero(_cvtmask64_u64(_mm512_movepi8_mask(Block))) >= LongAscii;
    };
    if (I + 128 + Ahead > Count || DstCapacity - Out - 130 < RoomNeeded || Ends(I + 64) || Ends(I + 128)) {
      // A block alone, or one of two, as a log's line of another script is: looked up in
      // registers, where a chunk's lookups would go through memory just before they are
      // read.
      const std::uint64_t Starts = ~_cvtmask64_u64(Continuations(V));
      const int Written = MixedBlock(Window, Table, Src + I, V, Load(Src + I + 1), Next2, Starts, Dst + Out);
      Stopped = Written < 0;
      if (Stopped) break;
      Out += Written;
      Units += __builtin_popcountll(Starts);
      I += 64;
      Mixed = true;
      continue;
    }
    // A chunk: the blocks up to one of ASCII or starting with a long run of it, one not
    // of its kind, or the room's end.
    int Blocks = 0, N = 0;
    do {
      if (Blocks > 0 && Ends(I)) break;
      const __m512i Block = Load(Src + I), After2 = Load(Src + I + 2);
      Stopped = !ShortSequenceWindow(Window, Block, Load(Src + I + 1), After2);
      if (Stopped) break;
      AddBlock(Chunk, Blocks, Src + I, Block, N);
      ++Blocks;
      I += 64;
    } while (Blocks < TChunk::Blocks && I + Ahead <= Count && DstCapacity - Out - 65 * Blocks >= RoomNeeded);
    FindEntries(Table, Chunk, N);
    for (int B = 0; B < Blocks; ++B) {
      Out += StoreChunkBlock(Chunk, B, Dst + Out);
      Units += __builtin_popcountll(Chunk.Starts[B]);
    }
    if (Blocks > 0) Mixed = true;
    if (Stopped) break;
  }
  if (const std::int64_t Left = Count - I; !Stopped && Left >= 2 && Left <= 64 && DstCapacity - Out >= RoomNeeded) {
    // Where a block begins: its first two bytes are checked already.
    alignas(64) std::uint8_t Last[128];
    const __m512i V = _mm512_maskz_loadu_epi8(_cvtu64_mask64(_bzhi_u64(~0ull, static_cast<unsigned>(Left))), Src + I);
    _mm512_store_si512(Last, V);
    _mm512_store_si512(Last + 64, _mm512_setzero_si512());
    const std::uint64_t Starts = ~_cvtmask64_u64(Continuations(V)) & _bzhi_u64(~0ull, static_cast<unsigned>(Left));
    if (const int Written = MixedBlock(Window, Table, Last, V, Load(Last + 1), Load(Last + 2), Starts, Dst + Out);
        Written >= 0) {
      Out += Written;
      Units += __builtin_popcountll(Starts);
      // Every character of the block ends in it.
      I = Count;
      Mixed = false;
    }
  }
  Done.Chars = Out;
  Done.Units += Units;
  // After ASCII nothing reaches on.
  if (Mixed) I += Overhang(Src + I);
  return I;
}

}  // namespace platform::detail::avx512
