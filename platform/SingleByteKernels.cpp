#include <cstring>

#include "platform/Kernels_p.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TESTENCODING_X86 1
#endif

namespace platform::detail {

TLinearRun FindLinearRun(const TSingleByteTables& Tables) {
  TLinearRun Best;
  for (std::uint32_t B = 0x80; B < 256;) {
    const char16_t U = Tables.ToUnicode[B];
    std::uint32_t Length = 0;
    while (B + Length < 256 && U >= 0x80 && U + Length < 0x10000 &&
           Tables.ToUnicode[B + Length] == U + Length && Tables.FromUnicode[U + Length] == B + Length)
      ++Length;
    if (Length > Best.Length)
      Best = {U, static_cast<std::uint8_t>(B), static_cast<std::uint16_t>(Length)};
    B += Length == 0 ? 1 : Length;
  }
  return Best;
}

namespace {

// --- The scalar reference.

void ScalarToUtf16(const TSingleByteTables& Tables, const char* Src, std::int32_t Count, std::uint8_t* Dst,
                   TByteOrder Order) {
  for (std::int32_t I = 0; I < Count; ++I)
    StoreUnit(Dst + 2 * static_cast<std::ptrdiff_t>(I), Tables.ToUnicode[static_cast<std::uint8_t>(Src[I])], Order);
}

void ScalarFromUtf16(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int32_t Count,
                     TByteOrder Order, char* Dst) {
  for (std::int32_t I = 0; I < Count; ++I)
    Dst[I] = static_cast<char>(Tables.FromUnicode[LoadUnit(Src + 2 * static_cast<std::ptrdiff_t>(I), Order)]);
}

const TSingleByteKernels Scalar{"scalar", ScalarToUtf16, ScalarFromUtf16};

#ifdef TESTENCODING_X86

// --- SSE2: 16 characters a step. A step whose characters are all ASCII or in the
// page's linear run is computed; any other step goes through the tables.

inline __m128i SwapBytes(__m128i V) { return _mm_or_si128(_mm_slli_epi16(V, 8), _mm_srli_epi16(V, 8)); }

// Units to bytes for 8 units; `Ok` is set to all ones where the unit is handled.
inline __m128i MapUnits(__m128i Units, __m128i RunFirst, __m128i RunLast, __m128i RunToByte, __m128i& Ok) {
  const __m128i Zero = _mm_setzero_si128();
  const __m128i IsAscii = _mm_cmpeq_epi16(_mm_subs_epu16(Units, _mm_set1_epi16(0x7F)), Zero);
  const __m128i Offset = _mm_sub_epi16(Units, RunFirst);
  const __m128i InRun = _mm_cmpeq_epi16(_mm_subs_epu16(Offset, RunLast), Zero);
  Ok = _mm_or_si128(IsAscii, InRun);
  return _mm_or_si128(_mm_and_si128(IsAscii, Units), _mm_and_si128(InRun, _mm_add_epi16(Offset, RunToByte)));
}

void Sse2FromUtf16(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int32_t Count, TByteOrder Order,
                   char* Dst) {
  const TLinearRun& Run = Tables.Run;
  const bool Big = Order == TByteOrder::BigEndian;
  const __m128i RunFirst = _mm_set1_epi16(static_cast<short>(Run.FirstUnit));
  // With no run, an impossible one: no unit is at or below "last" after the offset.
  const __m128i RunLast = _mm_set1_epi16(static_cast<short>(Run.Length == 0 ? 0xFFFF : Run.Length - 1));
  const __m128i RunToByte = _mm_set1_epi16(static_cast<short>(Run.FirstByte));
  const __m128i NotAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  std::int32_t I = 0;
  for (; I + 16 <= Count; I += 16) {
    __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 2 * I));
    __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 2 * I + 16));
    if (Big) {
      A = SwapBytes(A);
      B = SwapBytes(B);
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(A, B), NotAscii), _mm_setzero_si128())) ==
        0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + I), _mm_packus_epi16(A, B));
      continue;
    }
    __m128i OkA, OkB;
    const __m128i MA = MapUnits(A, RunFirst, RunLast, RunToByte, OkA);
    const __m128i MB = MapUnits(B, RunFirst, RunLast, RunToByte, OkB);
    if (_mm_movemask_epi8(_mm_and_si128(OkA, OkB)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + I), _mm_packus_epi16(MA, MB));
      continue;
    }
    ScalarFromUtf16(Tables, Src + 2 * I, 16, Order, Dst + I);
  }
  ScalarFromUtf16(Tables, Src + 2 * I, Count - I, Order, Dst + I);
}

void Sse2ToUtf16(const TSingleByteTables& Tables, const char* Src, std::int32_t Count, std::uint8_t* Dst,
                 TByteOrder Order) {
  const TLinearRun& Run = Tables.Run;
  const bool Big = Order == TByteOrder::BigEndian;
  const __m128i Zero = _mm_setzero_si128();
  const __m128i RunFirstByte = _mm_set1_epi8(static_cast<char>(Run.FirstByte));
  const __m128i RunLast = _mm_set1_epi8(static_cast<char>(Run.Length == 0 ? 0xFF : Run.Length - 1));
  const __m128i ByteToUnit = _mm_set1_epi16(static_cast<short>(Run.FirstUnit - Run.FirstByte));
  std::int32_t I = 0;
  for (; I + 16 <= Count; I += 16) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + I));
    __m128i Lo = _mm_unpacklo_epi8(V, Zero), Hi = _mm_unpackhi_epi8(V, Zero);
    const int High = _mm_movemask_epi8(V);
    if (High != 0) {
      const __m128i InRun = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(V, RunFirstByte), RunLast), Zero);
      if ((_mm_movemask_epi8(InRun) | (~High & 0xFFFF)) != 0xFFFF || Run.Length == 0) {
        ScalarToUtf16(Tables, Src + I, 16, Dst + 2 * I, Order);
        continue;
      }
      Lo = _mm_add_epi16(Lo, _mm_and_si128(_mm_unpacklo_epi8(InRun, InRun), ByteToUnit));
      Hi = _mm_add_epi16(Hi, _mm_and_si128(_mm_unpackhi_epi8(InRun, InRun), ByteToUnit));
    }
    if (Big) {
      Lo = SwapBytes(Lo);
      Hi = SwapBytes(Hi);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + 2 * I), Lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + 2 * I + 16), Hi);
  }
  ScalarToUtf16(Tables, Src + I, Count - I, Dst + 2 * I, Order);
}

const TSingleByteKernels Sse2{"sse2", Sse2ToUtf16, Sse2FromUtf16};

// --- AVX2: the same, 32 characters a step. Packing and unpacking work within each
// 128-bit half, hence the permutes that put the halves back in order.

#define TESTENCODING_AVX2 __attribute__((target("avx2")))

TESTENCODING_AVX2 inline __m256i SwapBytes256(__m256i V) {
  return _mm256_or_si256(_mm256_slli_epi16(V, 8), _mm256_srli_epi16(V, 8));
}

TESTENCODING_AVX2 inline __m256i MapUnits256(__m256i Units, __m256i RunFirst, __m256i RunLast, __m256i RunToByte,
                                             __m256i& Ok) {
  const __m256i Zero = _mm256_setzero_si256();
  const __m256i IsAscii = _mm256_cmpeq_epi16(_mm256_subs_epu16(Units, _mm256_set1_epi16(0x7F)), Zero);
  const __m256i Offset = _mm256_sub_epi16(Units, RunFirst);
  const __m256i InRun = _mm256_cmpeq_epi16(_mm256_subs_epu16(Offset, RunLast), Zero);
  Ok = _mm256_or_si256(IsAscii, InRun);
  return _mm256_or_si256(_mm256_and_si256(IsAscii, Units),
                         _mm256_and_si256(InRun, _mm256_add_epi16(Offset, RunToByte)));
}

TESTENCODING_AVX2 void Avx2FromUtf16(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int32_t Count,
                                     TByteOrder Order, char* Dst) {
  const TLinearRun& Run = Tables.Run;
  const bool Big = Order == TByteOrder::BigEndian;
  const __m256i RunFirst = _mm256_set1_epi16(static_cast<short>(Run.FirstUnit));
  const __m256i RunLast = _mm256_set1_epi16(static_cast<short>(Run.Length == 0 ? 0xFFFF : Run.Length - 1));
  const __m256i RunToByte = _mm256_set1_epi16(static_cast<short>(Run.FirstByte));
  const __m256i NotAscii = _mm256_set1_epi16(static_cast<short>(0xFF80));
  std::int32_t I = 0;
  for (; I + 32 <= Count; I += 32) {
    __m256i A = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + 2 * I));
    __m256i B = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + 2 * I + 32));
    if (Big) {
      A = SwapBytes256(A);
      B = SwapBytes256(B);
    }
    __m256i Packed;
    if (_mm256_testz_si256(_mm256_or_si256(A, B), NotAscii)) {
      Packed = _mm256_packus_epi16(A, B);
    } else {
      __m256i OkA, OkB;
      const __m256i MA = MapUnits256(A, RunFirst, RunLast, RunToByte, OkA);
      const __m256i MB = MapUnits256(B, RunFirst, RunLast, RunToByte, OkB);
      if (static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(OkA, OkB))) != 0xFFFFFFFFu) {
        ScalarFromUtf16(Tables, Src + 2 * I, 32, Order, Dst + I);
        continue;
      }
      Packed = _mm256_packus_epi16(MA, MB);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + I), _mm256_permute4x64_epi64(Packed, 0xD8));
  }
  Sse2FromUtf16(Tables, Src + 2 * I, Count - I, Order, Dst + I);
}

TESTENCODING_AVX2 void Avx2ToUtf16(const TSingleByteTables& Tables, const char* Src, std::int32_t Count,
                                   std::uint8_t* Dst, TByteOrder Order) {
  const TLinearRun& Run = Tables.Run;
  const bool Big = Order == TByteOrder::BigEndian;
  const __m256i Zero = _mm256_setzero_si256();
  const __m256i RunFirstByte = _mm256_set1_epi8(static_cast<char>(Run.FirstByte));
  const __m256i RunLast = _mm256_set1_epi8(static_cast<char>(Run.Length == 0 ? 0xFF : Run.Length - 1));
  const __m256i ByteToUnit = _mm256_set1_epi16(static_cast<short>(Run.FirstUnit - Run.FirstByte));
  std::int32_t I = 0;
  for (; I + 32 <= Count; I += 32) {
    // Ordered so that the in-lane unpacks give characters 0-15 and 16-31.
    const __m256i V = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + I)), 0xD8);
    __m256i Lo = _mm256_unpacklo_epi8(V, Zero), Hi = _mm256_unpackhi_epi8(V, Zero);
    const unsigned High = static_cast<unsigned>(_mm256_movemask_epi8(V));
    if (High != 0) {
      const __m256i InRun = _mm256_cmpeq_epi8(_mm256_subs_epu8(_mm256_sub_epi8(V, RunFirstByte), RunLast), Zero);
      if ((static_cast<unsigned>(_mm256_movemask_epi8(InRun)) | ~High) != 0xFFFFFFFFu || Run.Length == 0) {
        ScalarToUtf16(Tables, Src + I, 32, Dst + 2 * I, Order);
        continue;
      }
      Lo = _mm256_add_epi16(Lo, _mm256_and_si256(_mm256_unpacklo_epi8(InRun, InRun), ByteToUnit));
      Hi = _mm256_add_epi16(Hi, _mm256_and_si256(_mm256_unpackhi_epi8(InRun, InRun), ByteToUnit));
    }
    if (Big) {
      Lo = SwapBytes256(Lo);
      Hi = SwapBytes256(Hi);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + 2 * I), Lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + 2 * I + 32), Hi);
  }
  Sse2ToUtf16(Tables, Src + I, Count - I, Dst + 2 * I, Order);
}

const TSingleByteKernels Avx2{"avx2", Avx2ToUtf16, Avx2FromUtf16};

#endif  // TESTENCODING_X86

}  // namespace

const std::vector<const TSingleByteKernels*>& AllSingleByteKernels() {
  static const std::vector<const TSingleByteKernels*> All = [] {
    std::vector<const TSingleByteKernels*> Forms{&Scalar};
#ifdef TESTENCODING_X86
    Forms.push_back(&Sse2);
    if (__builtin_cpu_supports("avx2")) Forms.push_back(&Avx2);
#endif
    return Forms;
  }();
  return All;
}

const TSingleByteKernels& BestSingleByteKernels() {
  static const TSingleByteKernels& Best = *AllSingleByteKernels().back();
  return Best;
}

}  // namespace platform::detail
