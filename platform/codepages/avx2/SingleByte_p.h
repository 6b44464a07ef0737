// NOT PART OF THE PUBLIC API: the AVX2 kernels of a single-byte page and UTF-16: those
// of sse2/SingleByte_p.h, 32 characters a step, finishing with them. Packing and
// unpacking work within each 128-bit half, hence the permutes that put the halves back
// in order. Included by Avx2.cpp only.
#pragma once

#include <immintrin.h>

#include "platform/codepages/Vector_p.h"

namespace platform::detail::avx2 {

TESTENCODING_AVX2 inline __m256i SwapBytes(__m256i V) {
  const __m256i Swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9,
                                        8, 11, 10, 13, 12, 15, 14);
  return _mm256_shuffle_epi8(V, Swap);
}

TESTENCODING_AVX2 inline __m256i MapUnits(__m256i Units, __m256i RunFirst, __m256i RunLast, __m256i RunToByte,
                                          __m256i& Ok) {
  const __m256i Zero = _mm256_setzero_si256();
  const __m256i IsAscii = _mm256_cmpeq_epi16(_mm256_subs_epu16(Units, _mm256_set1_epi16(0x7F)), Zero);
  const __m256i Offset = _mm256_sub_epi16(Units, RunFirst);
  const __m256i InRun = _mm256_cmpeq_epi16(_mm256_subs_epu16(Offset, RunLast), Zero);
  Ok = _mm256_or_si256(IsAscii, InRun);
  return _mm256_or_si256(_mm256_and_si256(IsAscii, Units),
                         _mm256_and_si256(InRun, _mm256_add_epi16(Offset, RunToByte)));
}

TESTENCODING_AVX2 inline __m256i LoadUnits(const std::uint8_t* Src, std::int64_t At) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + 2 * At));
}
TESTENCODING_AVX2 inline __m256i LoadChars(const char* Src, std::int64_t At) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + At));
}

// 32 ASCII units, still in their byte order, to their bytes.
template <TByteOrder Order>
TESTENCODING_AVX2 inline __m256i PackAscii(__m256i A, __m256i B) {
  if constexpr (Order == TByteOrder::BigEndian) {
    A = _mm256_srli_epi16(A, 8);
    B = _mm256_srli_epi16(B, 8);
  }
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(A, B), 0xD8);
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

template <TByteOrder Order>
TESTENCODING_AVX2 std::int64_t FromUtf16(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                                         char* Dst) {
  const TLinearRun& Run = Tables.Run;
  constexpr bool Big = Order == TByteOrder::BigEndian;
  const __m256i RunFirst = _mm256_set1_epi16(static_cast<short>(Run.FirstUnit));
  const __m256i RunLast = _mm256_set1_epi16(static_cast<short>(Run.Length - 1));
  const __m256i RunToByte = _mm256_set1_epi16(static_cast<short>(Run.FirstByte));
  const __m256i NotAscii = _mm256_set1_epi16(static_cast<short>(Big ? 0x80FF : 0xFF80));  // as the bytes lie
  std::int64_t I = 0;
  for (; I + 32 <= Count; I += 32) {
    __m256i A = LoadUnits(Src, I), B = LoadUnits(Src, I + 16);
    if (_mm256_testz_si256(_mm256_or_si256(A, B), NotAscii)) {
      // All ASCII, one mask test: packed, with no table work.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + I), PackAscii<Order>(A, B));
      continue;
    }
    if constexpr (Big) {
      A = SwapBytes(A);
      B = SwapBytes(B);
    }
    __m256i OkA, OkB;
    const __m256i MA = MapUnits(A, RunFirst, RunLast, RunToByte, OkA);
    const __m256i MB = MapUnits(B, RunFirst, RunLast, RunToByte, OkB);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + I),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(MA, MB), 0xD8));
    const __m256i Ok = _mm256_permute4x64_epi64(_mm256_packs_epi16(OkA, OkB), 0xD8);
    if (const unsigned Others = ~static_cast<unsigned>(_mm256_movemask_epi8(Ok)); Others != 0)
      FixOthers<32>(Others, [&](int K) {
        Dst[I + K] = static_cast<char>(Tables.FromUnicode[LoadUnit(Src + 2 * (I + K), Order)]);
      });
  }
  return I;
}

template <TByteOrder Order>
TESTENCODING_AVX2 std::int64_t ToUtf16(const TSingleByteTables& Tables, const char* Src, std::int64_t Count,
                                       std::uint8_t* Dst) {
  const TLinearRun& Run = Tables.Run;
  constexpr bool Big = Order == TByteOrder::BigEndian;
  const __m256i Zero = _mm256_setzero_si256();
  const __m256i RunFirstByte = _mm256_set1_epi8(static_cast<char>(Run.FirstByte));
  const __m256i RunLast = _mm256_set1_epi8(static_cast<char>(Run.Length - 1));
  const __m256i ByteToUnit = _mm256_set1_epi16(static_cast<short>(Run.FirstUnit - Run.FirstByte));
  std::int64_t I = 0;
  for (; I + 32 <= Count; I += 32) {
    const __m256i Raw = LoadChars(Src, I);
    const unsigned High = static_cast<unsigned>(_mm256_movemask_epi8(Raw));
    if (High == 0) {
      // All ASCII, one mask test: widened, with no table work, 64 characters a step while it lasts.
      WidenAscii<Order>(Raw, Dst + 2 * I);
      for (; I + 96 <= Count; I += 64) {
        const __m256i A = LoadChars(Src, I + 32), B = LoadChars(Src, I + 64);
        if (_mm256_movemask_epi8(_mm256_or_si256(A, B)) != 0) break;
        WidenAscii<Order>(A, Dst + 2 * I + 64);
        WidenAscii<Order>(B, Dst + 2 * I + 128);
      }
      continue;
    }
    // Ordered so that the in-lane unpacks give characters 0-15 and 16-31.
    const __m256i V = _mm256_permute4x64_epi64(Raw, 0xD8);
    __m256i Lo = _mm256_unpacklo_epi8(V, Zero), Hi = _mm256_unpackhi_epi8(V, Zero);
    const __m256i InRun = _mm256_cmpeq_epi8(_mm256_subs_epu8(_mm256_sub_epi8(V, RunFirstByte), RunLast), Zero);
    // V was permuted: lane k of the mask is character (k & ~24) | ((k & 8) << 1) | ((k & 16) >> 1).
    const unsigned Others =
        static_cast<unsigned>(_mm256_movemask_epi8(V)) & ~static_cast<unsigned>(_mm256_movemask_epi8(InRun));
    Lo = _mm256_add_epi16(Lo, _mm256_and_si256(_mm256_unpacklo_epi8(InRun, InRun), ByteToUnit));
    Hi = _mm256_add_epi16(Hi, _mm256_and_si256(_mm256_unpackhi_epi8(InRun, InRun), ByteToUnit));
    if constexpr (Big) {
      Lo = SwapBytes(Lo);
      Hi = SwapBytes(Hi);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + 2 * I), Lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + 2 * I + 32), Hi);
    if (Others != 0)
      FixOthers<32>(Others, [&](int Lane) {
        const int K = (Lane & ~24) | ((Lane & 8) << 1) | ((Lane & 16) >> 1);
        StoreUnit(Dst + 2 * (I + K), Tables.ToUnicode[static_cast<std::uint8_t>(Src[I + K])], Order);
      });
  }
  return I;
}

}  // namespace platform::detail::avx2
