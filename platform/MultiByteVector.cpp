// The vector steps of the double-byte pages: runs of ASCII, 16 bytes a step with SSE2
// (every x86-64 processor) and 32 with AVX2. Each ends with the ASCII bytes of the step
// where the run stops, one at a time, so the scalar loop is not called back for each.
#include "platform/MultiByte_p.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// Functions marked with this are compiled for AVX2 and BMI whatever the build flags say. They may
// only be reached through Avx2Steps, which VectorMultiByteSteps offers only when the processor
// reports both features; BMI supplies `_tzcnt_u32`.
#define TESTENCODING_AVX2 __attribute__((target("avx2,bmi")))

namespace platform::detail {

namespace {

// The ASCII bytes from `I` on, within `Count`, after the last whole step.
inline std::int64_t AsciiTail(const std::uint8_t* Src, std::int64_t I, std::int64_t Count) {
  while (I < Count && Src[I] < 0x80) ++I;
  return I;
}

// Stops at `Count` or at the first byte of 0x80 or more. It returns that index, which is also the
// number of bytes taken, since every run starts at 0.
inline std::int64_t CopyTail(const std::uint8_t* Src, std::int64_t I, std::int64_t Count, std::uint8_t* Dst) {
  for (; I < Count && Src[I] < 0x80; ++I) Dst[I] = Src[I];
  return I;
}

// Each remaining ASCII byte becomes one code unit at `Dst + 2 * I`, written in `Order`.
template <TByteOrder Order>
inline std::int64_t WidenTail(const std::uint8_t* Src, std::int64_t I, std::int64_t Count, std::uint8_t* Dst) {
  for (; I < Count && Src[I] < 0x80; ++I) StoreUnit(Dst + 2 * I, Src[I], Order);
  return I;
}

// With `Dst` null this only counts the units below 0x80. That is how the AsciiUnitLength steps
// reuse the narrowing loops.
template <TByteOrder Order>
inline std::int64_t NarrowTail(const std::uint8_t* Src, std::int64_t I, std::int64_t Count, std::uint8_t* Dst) {
  for (; I < Count; ++I) {
    const char16_t U = LoadUnit(Src + 2 * I, Order);
    if (U >= 0x80) break;
    if (Dst != nullptr) Dst[I] = static_cast<std::uint8_t>(U);
  }
  return I;
}

// Turns the run-time byte order into a compile-time constant, so the lambda is instantiated once
// per order and its `if constexpr` choices stay out of the loop.
template <class TKernel>
inline std::int64_t WithOrder(TByteOrder Order, TKernel&& Kernel) {
  return Order == TByteOrder::LittleEndian ? Kernel(std::integral_constant<TByteOrder, TByteOrder::LittleEndian>{})
                                           : Kernel(std::integral_constant<TByteOrder, TByteOrder::BigEndian>{});
}

// --- SSE2

inline __m128i Load16(const std::uint8_t* P) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P)); }
inline void Store16(std::uint8_t* P, __m128i V) { _mm_storeu_si128(reinterpret_cast<__m128i*>(P), V); }

// movemask gathers bit 7 of all 16 bytes, and the lowest set bit marks the first non-ASCII byte.
// For example, with bytes 0 to 4 ASCII and byte 5 being 0xE3, High has bit 5 as its lowest bit and
// the result is I + 5, with no tail loop.
std::int64_t Sse2AsciiLength(const std::uint8_t* Src, std::int64_t Count) {
  std::int64_t I = 0;
  for (; I + 16 <= Count; I += 16)
    if (const int High = _mm_movemask_epi8(Load16(Src + I)); High != 0) return I + __builtin_ctz(High);
  return AsciiTail(Src, I, Count);
}

// A block that holds a high byte is not stored. CopyTail then copies that block's leading ASCII
// bytes one at a time.
std::int64_t Sse2CopyAscii(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst) {
  std::int64_t I = 0;
  for (; I + 16 <= Count; I += 16) {
    const __m128i V = Load16(Src + I);
    if (_mm_movemask_epi8(V) != 0) break;
    Store16(Dst + I, V);
  }
  return CopyTail(Src, I, Count, Dst);
}

// The code units of 16 bytes, in `Order`: the byte and a zero byte.
template <TByteOrder Order>
inline void Sse2Widen(const __m128i V, std::uint8_t* Dst) {
  const __m128i Zero = _mm_setzero_si128();
  // Interleaving the byte before the zero puts the character at the lower address, which is a
  // little-endian unit.
  if constexpr (Order == TByteOrder::LittleEndian) {
    Store16(Dst, _mm_unpacklo_epi8(V, Zero));
    Store16(Dst + 16, _mm_unpackhi_epi8(V, Zero));
  } else {
    // Putting the zero first places it at the lower address, as the high byte of a big-endian
    // unit.
    Store16(Dst, _mm_unpacklo_epi8(Zero, V));
    Store16(Dst + 16, _mm_unpackhi_epi8(Zero, V));
  }
}

// Each 16-byte block writes 32 bytes of output, so the output offset is `2 * I`.
std::int64_t Sse2WidenAscii(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst, TByteOrder Order) {
  return WithOrder(Order, [&](auto O) {
    std::int64_t I = 0;
    for (; I + 16 <= Count; I += 16) {
      const __m128i V = Load16(Src + I);
      if (_mm_movemask_epi8(V) != 0) break;
      Sse2Widen<decltype(O)::value>(V, Dst + 2 * I);
    }
    return WidenTail<decltype(O)::value>(Src, I, Count, Dst);
  });
}

// Eight code units as their low bytes in the low half, when all are below 0x80 (a
// lane's high byte, or bit 7 of its low byte, set shows in `Wide`).
template <TByteOrder Order>
inline __m128i Sse2LowBytes(__m128i Units, __m128i& Wide) {
  // For big-endian, swaps the two bytes of each lane so the character sits in the low half, where
  // the mask and packus expect it.
  if constexpr (Order == TByteOrder::BigEndian)
    Units = _mm_or_si128(_mm_srli_epi16(Units, 8), _mm_slli_epi16(Units, 8));
  // 0xFF80 catches every unit of 0x80 or more. For example, 0x00E9 sets bit 7 and 0x3042 sets bits
  // of the high byte.
  Wide = _mm_or_si128(Wide, _mm_and_si128(Units, _mm_set1_epi16(static_cast<short>(0xFF80))));
  return Units;
}

// One step covers 16 units, which is 32 bytes of source read in two loads.
template <TByteOrder Order>
std::int64_t Sse2Narrow(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst) {
  std::int64_t I = 0;
  for (; I + 16 <= Count; I += 16) {
    __m128i Wide = _mm_setzero_si128();
    const __m128i A = Sse2LowBytes<Order>(Load16(Src + 2 * I), Wide);
    const __m128i B = Sse2LowBytes<Order>(Load16(Src + 2 * I + 16), Wide);
    // cmpeq yields a full 0xFFFF mask only when every lane of `Wide` is zero, meaning all 16 units
    // are below 0x80.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(Wide, _mm_setzero_si128())) != 0xFFFF) break;
    // All lanes are below 0x80, so the saturating pack just keeps the low bytes: A's eight, then
    // B's eight.
    if (Dst != nullptr) Store16(Dst + I, _mm_packus_epi16(A, B));
  }
  return NarrowTail<Order>(Src, I, Count, Dst);
}

std::int64_t Sse2NarrowAscii(const std::uint8_t* Src, std::int64_t Count, TByteOrder Order, std::uint8_t* Dst) {
  return WithOrder(Order, [&](auto O) { return Sse2Narrow<decltype(O)::value>(Src, Count, Dst); });
}

std::int64_t Sse2AsciiUnitLength(const std::uint8_t* Src, std::int64_t Count, TByteOrder Order) {
  return WithOrder(Order, [&](auto O) { return Sse2Narrow<decltype(O)::value>(Src, Count, nullptr); });
}

// --- AVX2

TESTENCODING_AVX2 inline __m256i Load32(const std::uint8_t* P) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
}
TESTENCODING_AVX2 inline void Store32(std::uint8_t* P, __m256i V) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(P), V);
}

// Same as the SSE2 form with 32-byte blocks. The lowest set bit, found by `_tzcnt_u32`, gives the
// exact stopping index.
TESTENCODING_AVX2 std::int64_t Avx2AsciiLength(const std::uint8_t* Src, std::int64_t Count) {
  std::int64_t I = 0;
  for (; I + 32 <= Count; I += 32)
    if (const unsigned High = static_cast<unsigned>(_mm256_movemask_epi8(Load32(Src + I))); High != 0)
      return I + _tzcnt_u32(High);
  return AsciiTail(Src, I, Count);
}

TESTENCODING_AVX2 std::int64_t Avx2CopyAscii(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst) {
  std::int64_t I = 0;
  for (; I + 32 <= Count; I += 32) {
    const __m256i V = Load32(Src + I);
    if (_mm256_movemask_epi8(V) != 0) break;
    Store32(Dst + I, V);
  }
  return CopyTail(Src, I, Count, Dst);
}

// Zero-extends 16 bytes into 16-bit lanes, half a block at a time. For big-endian, shifting left
// by 8 turns lane value 0x0041 into 0x4100, which lies in memory as 00 41.
template <TByteOrder Order>
TESTENCODING_AVX2 inline void Avx2Widen(const std::uint8_t* Src, std::uint8_t* Dst) {
  for (int Half = 0; Half < 2; ++Half) {
    __m256i Units = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 16 * Half)));
    if constexpr (Order == TByteOrder::BigEndian) Units = _mm256_slli_epi16(Units, 8);
    Store32(Dst + 32 * Half, Units);
  }
}

template <TByteOrder Order>
TESTENCODING_AVX2 std::int64_t Avx2Widen(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst) {
  std::int64_t I = 0;
  for (; I + 32 <= Count; I += 32) {
    if (_mm256_movemask_epi8(Load32(Src + I)) != 0) break;
    Avx2Widen<Order>(Src + I, Dst + 2 * I);
  }
  return WidenTail<Order>(Src, I, Count, Dst);
}

TESTENCODING_AVX2 std::int64_t Avx2WidenAscii(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst,
                                              TByteOrder Order) {
  return Order == TByteOrder::LittleEndian ? Avx2Widen<TByteOrder::LittleEndian>(Src, Count, Dst)
                                           : Avx2Widen<TByteOrder::BigEndian>(Src, Count, Dst);
}

template <TByteOrder Order>
TESTENCODING_AVX2 std::int64_t Avx2Narrow(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst) {
  std::int64_t I = 0;
  // In a big-endian lane the unit's high byte is the lane's low byte and the unit's bit 7 is lane
  // bit 15. Hence the mask 0x80FF there, against 0xFF80 for little-endian.
  const __m256i HighBits = _mm256_set1_epi16(static_cast<short>(Order == TByteOrder::LittleEndian ? 0xFF80 : 0x80FF));
  for (; I + 32 <= Count; I += 32) {
    __m256i A = Load32(Src + 2 * I), B = Load32(Src + 2 * I + 32);
    // A single test over both loads ORed together rejects the whole 32-unit step if any unit is
    // 0x80 or more.
    if (!_mm256_testz_si256(_mm256_or_si256(A, B), HighBits)) break;
    if (Dst == nullptr) continue;
    if constexpr (Order == TByteOrder::BigEndian) {
      // Moves each big-endian unit's character byte down into the lane's low byte, as packus
      // needs.
      A = _mm256_srli_epi16(A, 8);
      B = _mm256_srli_epi16(B, 8);
    }
    // packus works within 128-bit lanes: put the quarters back in order.
    Store32(Dst + I, _mm256_permute4x64_epi64(_mm256_packus_epi16(A, B), 0xD8));
  }
  return NarrowTail<Order>(Src, I, Count, Dst);
}

TESTENCODING_AVX2 std::int64_t Avx2NarrowAscii(const std::uint8_t* Src, std::int64_t Count, TByteOrder Order,
                                               std::uint8_t* Dst) {
  return Order == TByteOrder::LittleEndian ? Avx2Narrow<TByteOrder::LittleEndian>(Src, Count, Dst)
                                           : Avx2Narrow<TByteOrder::BigEndian>(Src, Count, Dst);
}

TESTENCODING_AVX2 std::int64_t Avx2AsciiUnitLength(const std::uint8_t* Src, std::int64_t Count, TByteOrder Order) {
  return Order == TByteOrder::LittleEndian ? Avx2Narrow<TByteOrder::LittleEndian>(Src, Count, nullptr)
                                           : Avx2Narrow<TByteOrder::BigEndian>(Src, Count, nullptr);
}

// Eight code units from `P` in 32-bit lanes.
template <TByteOrder Order>
TESTENCODING_AVX2 inline __m256i Avx2EightUnits(const std::uint8_t* P) {
  // The big-endian shuffle swaps each pair of bytes. Zero-extending to 32-bit lanes then gives
  // values usable as gather indices and shift counts.
  __m128i Units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
  if constexpr (Order == TByteOrder::BigEndian)
    Units = _mm_shuffle_epi8(Units, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
  return _mm256_cvtepu16_epi32(Units);
}

// Spills the eight 32-bit partial counts to an aligned array and adds them into 64 bits.
TESTENCODING_AVX2 inline std::int64_t Avx2LaneSum(__m256i Sum) {
  alignas(32) std::int32_t Lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(Lanes), Sum);
  std::int64_t Total = 0;
  for (const std::int32_t Lane : Lanes) Total += Lane;
  return Total;
}

// Each unit's bit of `TakesTwo`, gathered eight at a time.
template <TByteOrder Order>
TESTENCODING_AVX2 std::int64_t Avx2TwoByteUnits(const TMultiByteTables& Tables, const std::uint8_t* Src,
                                                std::int64_t Count, std::int64_t& I) {
  // On this little-endian processor, 32-bit word U / 32 holds bit U % 32 of the same bitset. For
  // example, U = 0x3042 reads word 0x182, bit 2.
  const auto* Words = reinterpret_cast<const int*>(Tables.TakesTwo.data());
  std::int64_t Total = 0;
  // The step moves by 8 units but requires 16 available, so 8 to 15 units are left for the scalar
  // code. For example, with Count = 20 starting from 0, steps run at I = 0 and I = 8, then stop at
  // 16.
  while (I + 16 <= Count) {
    __m256i Sum = _mm256_setzero_si256();
    // A lane counts at most one a step: summed into 64 bits long before it could wrap.
    for (int Steps = 0; Steps < (1 << 20) && I + 16 <= Count; ++Steps, I += 8) {
      const __m256i Units = Avx2EightUnits<Order>(Src + 2 * I);
      // Every unit is at most 0xFFFF, so a zero test against 0xFF80 in each 32-bit lane means all
      // eight are ASCII.
      if (_mm256_testz_si256(Units, _mm256_set1_epi32(0xFF80))) continue;  // ASCII takes one byte
      // The index is the unit shifted right by 5, scaled by 4 bytes per int.
      const __m256i Word = _mm256_i32gather_epi32(Words, _mm256_srli_epi32(Units, 5), 4);
      // Shifting each word by the unit's low five bits brings that unit's bit down to bit 0.
      const __m256i Bit = _mm256_srlv_epi32(Word, _mm256_and_si256(Units, _mm256_set1_epi32(31)));
      Sum = _mm256_add_epi32(Sum, _mm256_and_si256(Bit, _mm256_set1_epi32(1)));
    }
    // Flushing after at most 2^20 steps keeps each lane far below the int32 limit.
    Total += Avx2LaneSum(Sum);
  }
  return Total;
}

TESTENCODING_AVX2 std::int64_t Avx2TwoByteUnits(const TMultiByteTables& Tables, const std::uint8_t* Src,
                                                std::int64_t Count, TByteOrder Order, std::int64_t& I) {
  return Order == TByteOrder::LittleEndian ? Avx2TwoByteUnits<TByteOrder::LittleEndian>(Tables, Src, Count, I)
                                           : Avx2TwoByteUnits<TByteOrder::BigEndian>(Tables, Src, Count, I);
}

// The fields follow TMultiByteSteps' order. The SSE2 form has no TwoByteUnits (null), so counting
// two-byte units stays scalar there.
const TMultiByteSteps Sse2Steps = {"SSE2",          Sse2AsciiLength,     Sse2CopyAscii, Sse2WidenAscii,
                                   Sse2NarrowAscii, Sse2AsciiUnitLength, nullptr};
const TMultiByteSteps Avx2Steps = {"AVX2",          Avx2AsciiLength,     Avx2CopyAscii,   Avx2WidenAscii,
                                   Avx2NarrowAscii, Avx2AsciiUnitLength, Avx2TwoByteUnits};

}  // namespace

// The SSE2 form is listed unconditionally. The AVX2 form is appended only when the processor
// reports both AVX2 and BMI, so the best form comes last. `__builtin_cpu_init` fills the feature
// data that `__builtin_cpu_supports` reads.
std::vector<const TMultiByteSteps*> VectorMultiByteSteps() {
  std::vector<const TMultiByteSteps*> Forms = {&Sse2Steps};
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi")) Forms.push_back(&Avx2Steps);
  return Forms;
}

}  // namespace platform::detail

#else

namespace platform::detail {
// Other processors get no vector forms, so only the scalar reference runs.
std::vector<const TMultiByteSteps*> VectorMultiByteSteps() { return {}; }
}  // namespace platform::detail

#endif
