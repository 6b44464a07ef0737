// NOT PART OF THE PUBLIC API: the AVX2 kernels of a single-byte page and UTF-16, 32
// characters a step, finishing with the SSE2 ones. Every step goes the same way whether
// it holds ASCII or not: ASCII and the page's run arithmetically, with one mask test for
// anything else, so that no branch follows the text. The bytes 80-9F of a page like
// 1252 (curly quotes, dashes, the euro sign) come from a 32-entry table by shuffles,
// for the step, however many there are; other pages' others are fixed one by one.
// Packing and unpacking work within each 128-bit half, hence the permutes that put the
// halves back in order. Included by Avx2.cpp only.
#pragma once

#include <immintrin.h>

#include "platform/codepages/Vector_p.h"

namespace platform::detail::avx2 {

TESTENCODING_AVX2 inline __m256i SwapBytes(__m256i V) {
  const __m256i Swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9,
                                        8, 11, 10, 13, 12, 15, 14);
  return _mm256_shuffle_epi8(V, Swap);
}

TESTENCODING_AVX2 inline __m256i LoadUnits(const std::uint8_t* Src, std::int64_t At) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + 2 * At));
}
TESTENCODING_AVX2 inline __m256i LoadChars(const char* Src, std::int64_t At) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + At));
}

// Whether every byte above ASCII outside the page's run lies in 80-9F, below the run,
// as in 1252: those take their units from a table of 32 in registers.
inline bool OthersIn80To9F(const TLinearRun& Run) {
  return Run.FirstByte >= 0x80 && Run.FirstByte <= 0xA0 && Run.FirstByte + Run.Length == 0x100;
}

template <TByteOrder Order>
TESTENCODING_AVX2 std::int64_t FromUtf16(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                                         char* Dst) {
  const TLinearRun& Run = Tables.Run;
  const __m256i Zero = _mm256_setzero_si256();
  const __m256i AsciiLast = _mm256_set1_epi16(0x7F);
  const __m256i RunFirst = _mm256_set1_epi16(static_cast<short>(Run.FirstUnit));
  const __m256i RunLast = _mm256_set1_epi16(static_cast<short>(Run.Length - 1));
  const __m256i RunToByte = _mm256_set1_epi16(static_cast<short>(Run.FirstByte - Run.FirstUnit));
  // Latin-1 in 1252: the run's units are its bytes, and ASCII and the run need nothing
  // but the pack.
  const bool RunIsItself = Run.FirstByte == Run.FirstUnit;
  // A page like 1252, whose run is Latin-1's and whose others lie below it in 80-9F:
  // a step whose units all fit a byte, none of them in 80-9F, is its own bytes, two
  // mask tests and no arithmetic.
  const bool Latin1 = RunIsItself && OthersIn80To9F(Run);
  const __m256i HighBytes = _mm256_set1_epi16(static_cast<short>(0xFF00));
  const __m256i BelowRun = _mm256_set1_epi8(static_cast<char>(Run.FirstByte));  // signed: 80 up to it
  std::int64_t I = 0;
  for (; I + 32 <= Count; I += 32) {
    __m256i A = LoadUnits(Src, I), B = LoadUnits(Src, I + 16);
    if constexpr (Order == TByteOrder::BigEndian) {
      A = SwapBytes(A);
      B = SwapBytes(B);
    }
    if (Latin1) {
      const __m256i Bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(A, B), 0xD8);
      if (_mm256_testz_si256(_mm256_or_si256(A, B), HighBytes) &
          (_mm256_movemask_epi8(_mm256_cmpgt_epi8(BelowRun, Bytes)) == 0)) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + I), Bytes);
        continue;
      }
    }
    // How far each unit lies past ASCII and past the run's end, the smaller of the two:
    // 0 for a unit in either, for one mask test of the whole step. The same way for
    // ASCII and the run, with no branch between them, which would follow the text.
    const __m256i OffsetA = _mm256_sub_epi16(A, RunFirst), OffsetB = _mm256_sub_epi16(B, RunFirst);
    const __m256i PastRunA = _mm256_subs_epu16(OffsetA, RunLast), PastRunB = _mm256_subs_epu16(OffsetB, RunLast);
    const __m256i OutsideA = _mm256_min_epu16(_mm256_subs_epu16(A, AsciiLast), PastRunA);
    const __m256i OutsideB = _mm256_min_epu16(_mm256_subs_epu16(B, AsciiLast), PastRunB);
    if (!RunIsItself) {
      A = _mm256_add_epi16(A, _mm256_and_si256(_mm256_cmpeq_epi16(PastRunA, Zero), RunToByte));
      B = _mm256_add_epi16(B, _mm256_and_si256(_mm256_cmpeq_epi16(PastRunB, Zero), RunToByte));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + I), _mm256_permute4x64_epi64(_mm256_packus_epi16(A, B), 0xD8));
    const __m256i Outside = _mm256_or_si256(OutsideA, OutsideB);
    if (_mm256_testz_si256(Outside, Outside)) continue;
    const __m256i Ok = _mm256_permute4x64_epi64(
        _mm256_packs_epi16(_mm256_cmpeq_epi16(OutsideA, Zero), _mm256_cmpeq_epi16(OutsideB, Zero)), 0xD8);
    FixOthers<32>(~static_cast<unsigned>(_mm256_movemask_epi8(Ok)), [&](int K) {
      Dst[I + K] = static_cast<char>(Tables.FromUnicode[LoadUnit(Src + 2 * (I + K), Order)]);
    });
  }
  return I;
}

// The units of the bytes 80-9F as four shuffle tables, each in both halves: the low
// and the high bytes of 80-8F and of 90-9F.
struct TOthersTable {
  __m256i Low[2], High[2];
};

TESTENCODING_AVX2 inline TOthersTable OthersTable(const TSingleByteTables& Tables) {
  alignas(16) std::uint8_t Low[32], High[32];
  for (int K = 0; K < 32; ++K) {
    Low[K] = static_cast<std::uint8_t>(Tables.ToUnicode[0x80 + K]);
    High[K] = static_cast<std::uint8_t>(Tables.ToUnicode[0x80 + K] >> 8);
  }
  TOthersTable Table;
  for (int Half = 0; Half < 2; ++Half) {
    Table.Low[Half] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(Low + 16 * Half)));
    Table.High[Half] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(High + 16 * Half)));
  }
  return Table;
}

// Characters 0-15 (`Lo`) and 16-31 (`Hi`) of the block `Raw`, as units, with those of
// the lanes `Others` (bytes in 80-9F) put in from the table: four shuffles and their
// blends for the block, whatever the count of such characters, instead of one fix for
// each.
TESTENCODING_AVX2 inline void PutOthers(const TOthersTable& Table, __m256i Raw, __m256i Others, __m256i& Lo,
                                        __m256i& Hi) {
  // Ordered so that the in-lane unpacks give characters 0-15 and 16-31.
  const __m256i V = _mm256_permute4x64_epi64(Raw, 0xD8), Mask = _mm256_permute4x64_epi64(Others, 0xD8);
  // 80-9F to 00-1F, their index; bit 4, which of the two tables, to bit 7 for the blends.
  const __m256i Index = _mm256_xor_si256(V, _mm256_set1_epi8(static_cast<char>(0x80)));
  const __m256i Second = _mm256_slli_epi16(Index, 3);
  const __m256i Low =
      _mm256_blendv_epi8(_mm256_shuffle_epi8(Table.Low[0], Index), _mm256_shuffle_epi8(Table.Low[1], Index), Second);
  const __m256i High =
      _mm256_blendv_epi8(_mm256_shuffle_epi8(Table.High[0], Index), _mm256_shuffle_epi8(Table.High[1], Index), Second);
  Lo = _mm256_blendv_epi8(Lo, _mm256_unpacklo_epi8(Low, High), _mm256_unpacklo_epi8(Mask, Mask));
  Hi = _mm256_blendv_epi8(Hi, _mm256_unpackhi_epi8(Low, High), _mm256_unpackhi_epi8(Mask, Mask));
}

// 32 ASCII characters widened to units in the byte order, stored at `Out`.
template <TByteOrder Order>
TESTENCODING_AVX2 inline void WidenAscii(__m256i V, std::uint8_t* Out) {
  __m256i Lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(V)),
          Hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(V, 1));
  if constexpr (Order == TByteOrder::BigEndian) {
    Lo = _mm256_slli_epi16(Lo, 8);
    Hi = _mm256_slli_epi16(Hi, 8);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out), Lo);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + 32), Hi);
}

// What ToUtf16 needs of the page, computed once per call.
struct TToUtf16Constants {
  __m256i RunFirstByte, RunLast, ByteToUnit;
  // Latin-1 in 1252: the run's bytes are their units, and widening is all ASCII and
  // the run need.
  bool RunIsItself, ByTable;
  TOthersTable Table;
  bool TableMade;  // made at the first block that needs it: short texts never do
};

// The 32 characters at `Src + I` to units at `Dst + 2 * I`: every block the same way,
// ASCII or not, with no branch that follows the text.
template <TByteOrder Order>
TESTENCODING_AVX2 inline void ToUtf16Block(const TSingleByteTables& Tables, TToUtf16Constants& C, const char* Src,
                                           std::int64_t I, std::uint8_t* Dst) {
  const __m256i Zero = _mm256_setzero_si256();
  const __m256i Raw = LoadChars(Src, I);
  __m256i Lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(Raw)),
          Hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(Raw, 1));
  const __m256i InRun =
      C.RunIsItself && C.ByTable
          ? Zero
          : _mm256_cmpeq_epi8(_mm256_subs_epu8(_mm256_sub_epi8(Raw, C.RunFirstByte), C.RunLast), Zero);
  if (!C.RunIsItself) {
    Lo = _mm256_add_epi16(Lo, _mm256_and_si256(_mm256_cvtepi8_epi16(_mm256_castsi256_si128(InRun)), C.ByteToUnit));
    Hi = _mm256_add_epi16(Hi, _mm256_and_si256(_mm256_cvtepi8_epi16(_mm256_extracti128_si256(InRun, 1)), C.ByteToUnit));
  }
  // The characters above ASCII outside the run: below it, one signed comparison, where
  // the run ends at FF and starts at A0 or lower.
  const __m256i OthersMask =
      C.ByTable ? _mm256_cmpgt_epi8(C.RunFirstByte, Raw) : _mm256_andnot_si256(InRun, Raw);  // top bits
  const auto Others = static_cast<unsigned>(_mm256_movemask_epi8(OthersMask));
  if (Others != 0 && C.ByTable) {
    if (!C.TableMade) {
      C.Table = OthersTable(Tables);
      C.TableMade = true;
    }
    PutOthers(C.Table, Raw, OthersMask, Lo, Hi);
  }
  if constexpr (Order == TByteOrder::BigEndian) {
    Lo = SwapBytes(Lo);
    Hi = SwapBytes(Hi);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + 2 * I), Lo);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + 2 * I + 32), Hi);
  if (Others != 0 && !C.ByTable)
    FixOthers<32>(Others, [&](int K) {
      StoreUnit(Dst + 2 * (I + K), Tables.ToUnicode[static_cast<std::uint8_t>(Src[I + K])], Order);
    });
}

template <TByteOrder Order>
TESTENCODING_AVX2 std::int64_t ToUtf16(const TSingleByteTables& Tables, const char* Src, std::int64_t Count,
                                       std::uint8_t* Dst) {
  const TLinearRun& Run = Tables.Run;
  TToUtf16Constants C{_mm256_set1_epi8(static_cast<char>(Run.FirstByte)),
                      _mm256_set1_epi8(static_cast<char>(Run.Length - 1)),
                      _mm256_set1_epi16(static_cast<short>(Run.FirstUnit - Run.FirstByte)),
                      Run.FirstByte == Run.FirstUnit,
                      OthersIn80To9F(Run),
                      {},
                      false};
  if (Count < 32) return 0;
  // The stores on 32-byte boundaries, where the destination allows: one that straddles
  // two cache lines costs as much as two. The first block as it lies, then the blocks
  // from the first boundary on, which take part of it again.
  ToUtf16Block<Order>(Tables, C, Src, 0, Dst);
  const auto Misplaced = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(Dst) & 31);
  std::int64_t I = Misplaced % 2 == 0 && Misplaced != 0 ? (32 - Misplaced) / 2 : 32;
  while (I + 32 <= Count) {
    if (I + 128 > Count) {
      ToUtf16Block<Order>(Tables, C, Src, I, Dst);
      I += 32;
      continue;
    }
    // A window of four steps: plain ASCII is widened with no other work, 128
    // characters a step while it lasts. Chosen per window, not per step: in English
    // text a step's ASCII follows the text, in no order a branch could predict.
    const __m256i A0 = LoadChars(Src, I), A1 = LoadChars(Src, I + 32), A2 = LoadChars(Src, I + 64),
                  A3 = LoadChars(Src, I + 96);
    if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(A0, A1), _mm256_or_si256(A2, A3))) == 0) {
      WidenAscii<Order>(A0, Dst + 2 * I);
      WidenAscii<Order>(A1, Dst + 2 * I + 64);
      WidenAscii<Order>(A2, Dst + 2 * I + 128);
      WidenAscii<Order>(A3, Dst + 2 * I + 192);
    } else {
      for (int K = 0; K < 4; ++K) ToUtf16Block<Order>(Tables, C, Src, I + 32 * K, Dst);
    }
    I += 128;
  }
  return I;
}

}  // namespace platform::detail::avx2
