/*
 * Converts text between a single-byte code page and UTF-16 bytes of either byte order, using a
 * per-byte `ToUnicode` table and a per-unit `FromUnicode` table. `FindLinearRun` finds the longest
 * stretch of high bytes that map one to one onto consecutive units. The SSE2 and AVX2 kernels take
 * ASCII as its own unit and a run member as a fixed offset, store a whole step at once, and then
 * patch the lanes that are neither from the tables through `FixOthers`. Each vector kernel hands
 * its tail to the next narrower form and finally to the scalar loop, so any `Count` is handled.
 * `AllSingleByteKernels` lists the forms this processor can run, scalar first, and
 * `BestSingleByteKernels` takes the last of them.
 */
#include <cstring>
#include <type_traits>

#include "platform/Kernels_p.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TESTENCODING_X86 1
#endif

namespace platform::detail {

// Only bytes 0x80 and up are scanned, so a run never holds ASCII and its length is at most 128,
// which lets the byte kernels keep `Length - 1` in a single byte. If no stretch is longer than the
// default `Best`, that default is returned.
TLinearRun FindLinearRun(const TSingleByteTables& Tables) {
  TLinearRun Best;
  for (std::uint32_t B = 0x80; B < 256;) {
    const char16_t U = Tables.ToUnicode[B];
    std::uint32_t Length = 0;
    // A byte belongs to the run only when both tables agree in both directions; `U + Length <
    // 0x10000` keeps the unit within 16 bits. For example, if bytes 0xA0 to 0xFF each map to the
    // unit of the same value and back, the run is {0xA0, 0xA0, 96}.
    while (B + Length < 256 && U >= 0x80 && U + Length < 0x10000 && Tables.ToUnicode[B + Length] == U + Length &&
           Tables.FromUnicode[U + Length] == B + Length)
      ++Length;
    if (Length > Best.Length) Best = {U, static_cast<std::uint8_t>(B), static_cast<std::uint16_t>(Length)};
    // The scan resumes after the run it just measured, because a byte inside that run can only
    // start a shorter one. A byte with no run moves the scan on by one.
    B += Length == 0 ? 1 : Length;
  }
  return Best;
}

namespace {

// --- The scalar reference.

void ScalarToUtf16(const TSingleByteTables& Tables, const char* Src, std::int32_t Count, std::uint8_t* Dst,
                   TByteOrder Order) {
  // The result is written byte by byte through `StoreUnit`, so `Dst` needs no alignment and the
  // byte order is applied one unit at a time.
  for (std::int32_t I = 0; I < Count; ++I)
    StoreUnit(Dst + 2 * static_cast<std::ptrdiff_t>(I), Tables.ToUnicode[static_cast<std::uint8_t>(Src[I])], Order);
}

void ScalarFromUtf16(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int32_t Count, TByteOrder Order,
                     char* Dst) {
  for (std::int32_t I = 0; I < Count; ++I)
    Dst[I] = static_cast<char>(Tables.FromUnicode[LoadUnit(Src + 2 * static_cast<std::ptrdiff_t>(I), Order)]);
}

// Every vector kernel must give exactly the results of this entry, since each one falls back to
// these loops for its tail.
const TSingleByteKernels Scalar{"scalar", ScalarToUtf16, ScalarFromUtf16};

#ifdef TESTENCODING_X86

// --- SSE2: 16 characters a step, computed as ASCII or as the page's linear run (which
// must not be empty); the few characters that are neither come from the tables.

inline __m128i SwapBytes(__m128i V) { return _mm_or_si128(_mm_slli_epi16(V, 8), _mm_srli_epi16(V, 8)); }

// Calls `Fix(k)` for every set bit k of `Others`, the characters of a step that are
// neither ASCII nor in the run. Real text has one or two of them in some steps: those
// two are fixed without a branch (a lane without an exception, the step's last, is
// simply recomputed from the table, which gives the same result), so a step costs the
// same whether it has one or none, and the processor has nothing to mispredict.
template <int Lanes, class TFix>
inline void FixOthers(unsigned Others, TFix&& Fix) {
  constexpr unsigned Last = 1u << (Lanes - 1);
  // When `Others` is 0, `Others | Last` makes ctz pick the last lane, which is harmlessly
  // recomputed. For Lanes 16 and Others 0b100, the first call fixes lane 2, clearing that bit
  // leaves 0, and the second call fixes lane 15.
  Fix(__builtin_ctz(Others | Last));
  Others &= Others - 1;
  Fix(__builtin_ctz(Others | Last));
  Others &= Others - 1;
  // Lanes beyond the first two are rare, so they are handled in a loop that does branch.
  for (; Others != 0; Others &= Others - 1) Fix(__builtin_ctz(Others));
}

// Units to bytes for 8 units; `Ok` is set to all ones where the unit is handled.
inline __m128i MapUnits(__m128i Units, __m128i RunFirst, __m128i RunLast, __m128i RunToByte, __m128i& Ok) {
  const __m128i Zero = _mm_setzero_si128();
  // Saturating subtraction gives 0 only for units up to 0x7F, so the compare marks the ASCII
  // lanes.
  const __m128i IsAscii = _mm_cmpeq_epi16(_mm_subs_epu16(Units, _mm_set1_epi16(0x7F)), Zero);
  const __m128i Offset = _mm_sub_epi16(Units, RunFirst);
  // The subtraction wraps below `RunFirst` to a large unsigned value, so a single saturating
  // compare checks both ends of the run. With FirstUnit 0x0410, Length 64 and FirstByte 0xC0, unit
  // 0x0415 gives offset 5 and byte 0xC5.
  const __m128i InRun = _mm_cmpeq_epi16(_mm_subs_epu16(Offset, RunLast), Zero);
  Ok = _mm_or_si128(IsAscii, InRun);
  // Lanes that are neither ASCII nor in the run come out 0 here; the caller overwrites them from
  // the table.
  return _mm_or_si128(_mm_and_si128(IsAscii, Units), _mm_and_si128(InRun, _mm_add_epi16(Offset, RunToByte)));
}

// Inlined wherever used, so that inside the AVX2 kernels (which finish their tails
// with them) they are encoded as AVX too: mixing the two encodings stalls the processor.
template <TByteOrder Order>
inline __attribute__((always_inline)) void Sse2FromUtf16(const TSingleByteTables& Tables, const std::uint8_t* Src,
                                                         std::int32_t Count, char* Dst) {
  const TLinearRun& Run = Tables.Run;
  constexpr bool Big = Order == TByteOrder::BigEndian;
  const __m128i RunFirst = _mm_set1_epi16(static_cast<short>(Run.FirstUnit));
  const __m128i RunLast = _mm_set1_epi16(static_cast<short>(Run.Length - 1));
  const __m128i RunToByte = _mm_set1_epi16(static_cast<short>(Run.FirstByte));
  const __m128i NotAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  std::int32_t I = 0;
  for (; I + 16 <= Count; I += 16) {
    __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 2 * I));
    __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 2 * I + 16));
    if constexpr (Big) {
      A = SwapBytes(A);
      B = SwapBytes(B);
    }
    // When no unit of A or B has a bit above 0x7F, every compared 16-bit lane is all ones and the
    // mask is 0xFFFF. The step is then pure ASCII and is packed without `MapUnits`.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(A, B), NotAscii), _mm_setzero_si128())) ==
        0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + I), _mm_packus_epi16(A, B));
      continue;
    }
    __m128i OkA, OkB;
    const __m128i MA = MapUnits(A, RunFirst, RunLast, RunToByte, OkA);
    const __m128i MB = MapUnits(B, RunFirst, RunLast, RunToByte, OkB);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + I), _mm_packus_epi16(MA, MB));
    // Signed packing turns each all-ones lane of `Ok` into 0xFF and each zero lane into 0, which
    // gives one mask bit per character. The inverted mask marks the characters that must be taken
    // from `FromUnicode`.
    FixOthers<16>(~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(OkA, OkB))) & 0xFFFFu, [&](int K) {
      Dst[I + K] = static_cast<char>(Tables.FromUnicode[LoadUnit(Src + 2 * (I + K), Order)]);
    });
  }
  // The scalar loop handles the last 0 to 15 units.
  ScalarFromUtf16(Tables, Src + 2 * I, Count - I, Order, Dst + I);
}

template <TByteOrder Order>
inline __attribute__((always_inline)) void Sse2ToUtf16(const TSingleByteTables& Tables, const char* Src,
                                                       std::int32_t Count, std::uint8_t* Dst) {
  const TLinearRun& Run = Tables.Run;
  constexpr bool Big = Order == TByteOrder::BigEndian;
  const __m128i Zero = _mm_setzero_si128();
  const __m128i RunFirstByte = _mm_set1_epi8(static_cast<char>(Run.FirstByte));
  const __m128i RunLast = _mm_set1_epi8(static_cast<char>(Run.Length - 1));
  // Adding this difference to a zero-extended run byte gives its unit directly. It is applied only
  // in lanes whose `InRun` mask is set.
  const __m128i ByteToUnit = _mm_set1_epi16(static_cast<short>(Run.FirstUnit - Run.FirstByte));
  std::int32_t I = 0;
  for (; I + 16 <= Count; I += 16) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + I));
    __m128i Lo = _mm_unpacklo_epi8(V, Zero), Hi = _mm_unpackhi_epi8(V, Zero);
    // The sign bit of each byte marks the non-ASCII characters. When none are set, the
    // zero-extended bytes are already the units.
    const unsigned High = static_cast<unsigned>(_mm_movemask_epi8(V));
    unsigned Others = 0;
    if (High != 0) {
      // Run bytes are all 0x80 or higher, so the wrap-around check never catches an ASCII byte.
      // Others therefore holds exactly the high bytes outside the run.
      const __m128i InRun = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(V, RunFirstByte), RunLast), Zero);
      Others = High & ~static_cast<unsigned>(_mm_movemask_epi8(InRun)) & 0xFFFFu;
      // Unpacking the byte mask with itself widens it to one 16-bit mask per character, in the
      // same order as `Lo` and `Hi`.
      Lo = _mm_add_epi16(Lo, _mm_and_si128(_mm_unpacklo_epi8(InRun, InRun), ByteToUnit));
      Hi = _mm_add_epi16(Hi, _mm_and_si128(_mm_unpackhi_epi8(InRun, InRun), ByteToUnit));
    }
    if constexpr (Big) {
      Lo = SwapBytes(Lo);
      Hi = SwapBytes(Hi);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + 2 * I), Lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + 2 * I + 16), Hi);
    FixOthers<16>(Others, [&](int K) {
      StoreUnit(Dst + 2 * (I + K), Tables.ToUnicode[static_cast<std::uint8_t>(Src[I + K])], Order);
    });
  }
  // The scalar loop finishes the last 0 to 15 bytes.
  ScalarToUtf16(Tables, Src + I, Count - I, Dst + 2 * I, Order);
}

// Byte order is a template parameter of the vector kernels, so their loops test nothing
// for it; this calls `Kernel` with the instance's order as a compile-time constant.
template <class TKernel>
void WithOrder(TByteOrder Order, TKernel&& Kernel) {
  if (Order == TByteOrder::BigEndian)
    Kernel(std::integral_constant<TByteOrder, TByteOrder::BigEndian>{});
  else
    Kernel(std::integral_constant<TByteOrder, TByteOrder::LittleEndian>{});
}

void Sse2ToUtf16Any(const TSingleByteTables& Tables, const char* Src, std::int32_t Count, std::uint8_t* Dst,
                    TByteOrder Order) {
  WithOrder(Order, [&](auto O) { Sse2ToUtf16<decltype(O)::value>(Tables, Src, Count, Dst); });
}
void Sse2FromUtf16Any(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int32_t Count, TByteOrder Order,
                      char* Dst) {
  WithOrder(Order, [&](auto O) { Sse2FromUtf16<decltype(O)::value>(Tables, Src, Count, Dst); });
}

const TSingleByteKernels Sse2{"sse2", Sse2ToUtf16Any, Sse2FromUtf16Any};

// --- AVX2: the same, 32 characters a step. Packing and unpacking work within each
// 128-bit half, hence the permutes that put the halves back in order.

#define TESTENCODING_AVX2 __attribute__((target("avx2")))

TESTENCODING_AVX2 inline __m256i SwapBytes256(__m256i V) {
  // This shuffle swaps the two bytes of every 16-bit unit in both 128-bit halves. It does the same
  // job as `SwapBytes`, in a single instruction.
  const __m256i Swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9,
                                        8, 11, 10, 13, 12, 15, 14);
  return _mm256_shuffle_epi8(V, Swap);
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

template <TByteOrder Order>
TESTENCODING_AVX2 void Avx2FromUtf16(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int32_t Count,
                                     char* Dst) {
  const TLinearRun& Run = Tables.Run;
  constexpr bool Big = Order == TByteOrder::BigEndian;
  const __m256i RunFirst = _mm256_set1_epi16(static_cast<short>(Run.FirstUnit));
  const __m256i RunLast = _mm256_set1_epi16(static_cast<short>(Run.Length - 1));
  const __m256i RunToByte = _mm256_set1_epi16(static_cast<short>(Run.FirstByte));
  std::int32_t I = 0;
  // Unlike the SSE2 loop, this one has no all-ASCII shortcut: every step maps both vectors and
  // then patches the lanes that need it.
  for (; I + 32 <= Count; I += 32) {
    __m256i A = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + 2 * I));
    __m256i B = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + 2 * I + 32));
    if constexpr (Big) {
      A = SwapBytes256(A);
      B = SwapBytes256(B);
    }
    __m256i OkA, OkB;
    const __m256i MA = MapUnits256(A, RunFirst, RunLast, RunToByte, OkA);
    const __m256i MB = MapUnits256(B, RunFirst, RunLast, RunToByte, OkB);
    // The 256-bit pack works within each half and leaves the quarters in the order A0-7, B0-7,
    // A8-15, B8-15. Permute 0xD8 selects quadwords 0, 2, 1, 3, which puts the 32 characters back
    // in order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + I),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(MA, MB), 0xD8));
    // The `Ok` masks get the same pack and permute, so bit k of the movemask is character k, and
    // all 32 bits fit in an `unsigned`.
    const __m256i Ok = _mm256_permute4x64_epi64(_mm256_packs_epi16(OkA, OkB), 0xD8);
    FixOthers<32>(~static_cast<unsigned>(_mm256_movemask_epi8(Ok)), [&](int K) {
      Dst[I + K] = static_cast<char>(Tables.FromUnicode[LoadUnit(Src + 2 * (I + K), Order)]);
    });
  }
  // Up to 31 units remain: the SSE2 body takes 16 of them when it can, and the scalar loop takes
  // the rest.
  Sse2FromUtf16<Order>(Tables, Src + 2 * I, Count - I, Dst + I);
}

template <TByteOrder Order>
TESTENCODING_AVX2 void Avx2ToUtf16(const TSingleByteTables& Tables, const char* Src, std::int32_t Count,
                                   std::uint8_t* Dst) {
  const TLinearRun& Run = Tables.Run;
  constexpr bool Big = Order == TByteOrder::BigEndian;
  const __m256i Zero = _mm256_setzero_si256();
  const __m256i RunFirstByte = _mm256_set1_epi8(static_cast<char>(Run.FirstByte));
  const __m256i RunLast = _mm256_set1_epi8(static_cast<char>(Run.Length - 1));
  const __m256i ByteToUnit = _mm256_set1_epi16(static_cast<short>(Run.FirstUnit - Run.FirstByte));
  std::int32_t I = 0;
  for (; I + 32 <= Count; I += 32) {
    // Ordered so that the in-lane unpacks give characters 0-15 and 16-31.
    const __m256i V = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + I)), 0xD8);
    // After the permute, the low half holds quadwords 0 and 2 and the high half holds 1 and 3. The
    // in-lane unpacks therefore give Lo as characters 0-15 and Hi as characters 16-31.
    __m256i Lo = _mm256_unpacklo_epi8(V, Zero), Hi = _mm256_unpackhi_epi8(V, Zero);
    const unsigned High = static_cast<unsigned>(_mm256_movemask_epi8(V));
    unsigned Others = 0;
    if (High != 0) {
      const __m256i InRun = _mm256_cmpeq_epi8(_mm256_subs_epu8(_mm256_sub_epi8(V, RunFirstByte), RunLast), Zero);
      // V was permuted: lane k of the mask is character (k & ~24) | ((k & 8) << 1) | ((k & 16) >> 1).
      Others = High & ~static_cast<unsigned>(_mm256_movemask_epi8(InRun));
      Lo = _mm256_add_epi16(Lo, _mm256_and_si256(_mm256_unpacklo_epi8(InRun, InRun), ByteToUnit));
      Hi = _mm256_add_epi16(Hi, _mm256_and_si256(_mm256_unpackhi_epi8(InRun, InRun), ByteToUnit));
    }
    if constexpr (Big) {
      Lo = SwapBytes256(Lo);
      Hi = SwapBytes256(Hi);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + 2 * I), Lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + 2 * I + 32), Hi);
    FixOthers<32>(Others, [&](int Lane) {
      // The permute moves mask lanes 8-15 to characters 16-23 and lanes 16-23 to characters 8-15.
      // For example, lane 9 maps to 1 | 16 = character 17 and lane 17 maps to 1 | 8 = character 9,
      // while lane 31, the one `FixOthers` falls back on, maps to itself.
      const int K = (Lane & ~24) | ((Lane & 8) << 1) | ((Lane & 16) >> 1);
      StoreUnit(Dst + 2 * (I + K), Tables.ToUnicode[static_cast<std::uint8_t>(Src[I + K])], Order);
    });
  }
  // Up to 31 bytes remain; they go through the SSE2 step and then the scalar loop.
  Sse2ToUtf16<Order>(Tables, Src + I, Count - I, Dst + 2 * I);
}

void Avx2ToUtf16Any(const TSingleByteTables& Tables, const char* Src, std::int32_t Count, std::uint8_t* Dst,
                    TByteOrder Order) {
  WithOrder(Order, [&](auto O) { Avx2ToUtf16<decltype(O)::value>(Tables, Src, Count, Dst); });
}
void Avx2FromUtf16Any(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int32_t Count, TByteOrder Order,
                      char* Dst) {
  WithOrder(Order, [&](auto O) { Avx2FromUtf16<decltype(O)::value>(Tables, Src, Count, Dst); });
}

const TSingleByteKernels Avx2{"avx2", Avx2ToUtf16Any, Avx2FromUtf16Any};

#endif  // TESTENCODING_X86

}  // namespace

const std::vector<const TSingleByteKernels*>& AllSingleByteKernels() {
  // The list is built once, on first use, and runs from the slowest form to the fastest. AVX2 is
  // added only when the running processor reports support for it, since its kernels are compiled
  // for that target whatever the build's baseline.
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
  // The reference stays valid because it points into the function-local static list, which lives
  // for the rest of the program. Being last, this entry is the fastest form the processor
  // supports.
  static const TSingleByteKernels& Best = *AllSingleByteKernels().back();
  return Best;
}

}  // namespace platform::detail
