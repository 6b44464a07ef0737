// NOT PART OF THE PUBLIC API: the AVX-512 kernels of a single-byte page and UTF-16, 64
// characters a step. The page to UTF-16 looks every byte above ASCII up in the page's
// own table, four registers of its upper half, so that no character is left to fix
// afterwards; UTF-16 to the page takes ASCII as itself and the page's run
// arithmetically, as the AVX2 kernel does, and the table for the others. Included by Avx512.cpp only.
#pragma once

#include <immintrin.h>

#include "platform/codepages/avx512/Common_p.h"

namespace platform::detail::avx512 {

// Each 16-bit lane's bytes exchanged.
TESTENCODING_AVX512 inline __m512i SwapBytes(__m512i V) {
  return _mm512_shuffle_epi8(V, _mm512_set4_epi32(0x0E0F0C0D, 0x0A0B0809, 0x06070405, 0x02030001));
}

// 32 bytes of the page widened and looked up, as units in the byte order: ASCII as
// itself, the upper half from the table's four registers `Upper` (already in the order).
template <TByteOrder Order>
TESTENCODING_AVX512 inline __m512i Units(__m256i Bytes32, const __m512i (&Upper)[4]) {
  __m512i Wide = _mm512_cvtepu8_epi16(Bytes32);
  const __mmask32 Ascii = _mm512_cmplt_epu16_mask(Wide, _mm512_set1_epi16(0x80));
  const __mmask32 Top = _mm512_cmpge_epu16_mask(Wide, _mm512_set1_epi16(0xC0));
  const __m512i Looked = _mm512_mask_mov_epi16(_mm512_permutex2var_epi16(Upper[0], Wide, Upper[1]), Top,
                                               _mm512_permutex2var_epi16(Upper[2], Wide, Upper[3]));
  if constexpr (Order == TByteOrder::BigEndian) Wide = _mm512_slli_epi16(Wide, 8);
  return _mm512_mask_mov_epi16(Looked, Ascii, Wide);
}

template <TByteOrder Order>
TESTENCODING_AVX512 std::int64_t ToUtf16Table(const TSingleByteTables& Tables, const char* Src, std::int64_t Count,
                                              std::uint8_t* Dst) {
  __m512i Upper[4];
  for (int K = 0; K < 4; ++K) {
    Upper[K] = Load(Tables.ToUnicode.data() + 128 + 32 * K);
    if constexpr (Order == TByteOrder::BigEndian) Upper[K] = SwapBytes(Upper[K]);
  }
  std::int64_t I = 0;
  for (; I + 64 <= Count; I += 64) {
    const __m512i V = Load(Src + I);
    __m512i Lo, Hi;
    if (IsAscii(V)) {
      // One mask test, then widened with no table work.
      Lo = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(V));
      Hi = _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(V, 1));
      if constexpr (Order == TByteOrder::BigEndian) {
        Lo = _mm512_slli_epi16(Lo, 8);
        Hi = _mm512_slli_epi16(Hi, 8);
      }
    } else {
      Lo = Units<Order>(_mm512_castsi512_si256(V), Upper);
      Hi = Units<Order>(_mm512_extracti64x4_epi64(V, 1), Upper);
    }
    _mm512_storeu_si512(Dst + 2 * I, Lo);
    _mm512_storeu_si512(Dst + 2 * I + 64, Hi);
  }
  return I;
}

// A page whose A0-FF are Latin-1's characters of the same numbers, ASCII itself: every
// byte but 80-9F widens to its unit, ASCII and Latin-1 alike after one mask test, and
// 80-9F, one register of 32 units, are looked up over the widened bytes.
template <TByteOrder Order>
TESTENCODING_AVX512 std::int64_t ToUtf16Western(const TSingleByteTables& Tables, const char* Src, std::int64_t Count,
                                                std::uint8_t* Dst) {
  __m512i Controls = Load(Tables.ToUnicode.data() + 0x80);
  if constexpr (Order == TByteOrder::BigEndian) Controls = SwapBytes(Controls);
  const __m512i Below80 = Bytes(0xA0);  // signed: 80-9F are the only bytes below A0
  // 64 bytes widened, and 80-9F looked up where `Looked`.
  const auto Step = [&](std::int64_t At, bool Looked) TESTENCODING_AVX512 {
    const __m512i V = Load(Src + At);
    const __m512i WideLo = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(V)),
                  WideHi = _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(V, 1));
    __m512i Lo = WideLo, Hi = WideHi;
    if constexpr (Order == TByteOrder::BigEndian) {
      Lo = _mm512_slli_epi16(Lo, 8);
      Hi = _mm512_slli_epi16(Hi, 8);
    }
    if (Looked) {
      const __mmask64 Is80To9F = _mm512_cmplt_epi8_mask(V, Below80);
      Lo = _mm512_mask_permutexvar_epi16(Lo, static_cast<__mmask32>(Is80To9F), WideLo, Controls);
      Hi = _mm512_mask_permutexvar_epi16(Hi, static_cast<__mmask32>(Is80To9F >> 32), WideHi, Controls);
    }
    _mm512_storeu_si512(Dst + 2 * At, Lo);
    _mm512_storeu_si512(Dst + 2 * At + 64, Hi);
  };
  std::int64_t I = 0;
  if (Count >= 128) {
    // Stores from the start of a cache line on: one across two lines costs as much as two.
    Step(0, true);
    I = static_cast<std::int64_t>((0 - reinterpret_cast<std::uintptr_t>(Dst)) & 63) / 2;
  }
  while (I + 64 <= Count) {
    if (_mm512_cmplt_epi8_mask(Load(Src + I), Below80) == 0) {
      Step(I, false);
      I += 64;
      continue;
    }
    // Text typed on a desktop has 80-9F every sentence or so: a stretch of steps that
    // look them up, rather than a branch per step that follows the text.
    for (int K = 0; K < 4 && I + 64 <= Count; ++K, I += 64) Step(I, true);
  }
  return I;
}

template <TByteOrder Order>
TESTENCODING_AVX512 std::int64_t ToUtf16(const TSingleByteTables& Tables, const char* Src, std::int64_t Count,
                                         std::uint8_t* Dst) {
  return Tables.Latin1High && Tables.AsciiIsItself ? ToUtf16Western<Order>(Tables, Src, Count, Dst)
                                                   : ToUtf16Table<Order>(Tables, Src, Count, Dst);
}

// The byte of each unit that holds its value below 0x100, from two registers.
alignas(64) inline constexpr std::uint8_t UnitLowBytes[2][64] = {
    {0,  2,  4,  6,  8,  10, 12,  14,  16,  18,  20,  22,  24,  26,  28,  30,  32,  34,  36,  38, 40, 42,
     44, 46, 48, 50, 52, 54, 56,  58,  60,  62,  64,  66,  68,  70,  72,  74,  76,  78,  80,  82, 84, 86,
     88, 90, 92, 94, 96, 98, 100, 102, 104, 106, 108, 110, 112, 114, 116, 118, 120, 122, 124, 126},
    {1,  3,  5,  7,  9,  11, 13,  15,  17,  19,  21,  23,  25,  27,  29,  31,  33,  35,  37,  39, 41, 43,
     45, 47, 49, 51, 53, 55, 57,  59,  61,  63,  65,  67,  69,  71,  73,  75,  77,  79,  81,  83, 85, 87,
     89, 91, 93, 95, 97, 99, 101, 103, 105, 107, 109, 111, 113, 115, 117, 119, 121, 123, 125, 127}};
template <TByteOrder Order>
TESTENCODING_AVX512 std::int64_t FromUtf16Run(const TSingleByteTables& Tables, const std::uint8_t* Src,
                                              std::int64_t Count, char* Dst) {
  const TLinearRun& Run = Tables.Run;
  constexpr bool Big = Order == TByteOrder::BigEndian;
  const __m512i NotAscii = _mm512_set1_epi16(static_cast<short>(Big ? 0x80FF : 0xFF80));  // as the bytes lie
  const __m512i RunFirst = _mm512_set1_epi16(static_cast<short>(Run.FirstUnit));
  const __m512i RunLast = _mm512_set1_epi16(static_cast<short>(Run.Length - 1));
  const __m512i RunToByte = _mm512_set1_epi16(static_cast<short>(Run.FirstByte - Run.FirstUnit));
  const __m512i Ascii = _mm512_set1_epi16(0x7F);
  const __m512i PackInOrder = Load(UnitLowBytes[Big ? 1 : 0]), Pack = Load(UnitLowBytes[0]);
  // A page like 1252, whose run is Latin-1's and whose others lie below it in 80-9F: a
  // step whose units all fit a byte, none of them in 80-9F, is its own bytes, packed
  // after two mask tests, ASCII or not: a branch between the two would follow the text.
  const bool Latin1 = Run.FirstByte == Run.FirstUnit && Run.FirstByte >= 0x80 && Run.FirstByte <= 0xA0 &&
                      Run.FirstByte + Run.Length == 0x100;
  const __m512i HighBytes = _mm512_set1_epi16(static_cast<short>(Big ? 0x00FF : 0xFF00));  // as the bytes lie
  const __m512i BelowRun = Bytes(Run.FirstByte);                                           // signed: 80 up to the run
  std::int64_t I = 0;
  for (; I + 64 <= Count; I += 64) {
    __m512i A = Load(Src + 2 * I), B = Load(Src + 2 * I + 64);
    if (Latin1) {
      const __m512i Packed = _mm512_permutex2var_epi8(A, PackInOrder, B);
      if ((_mm512_test_epi16_mask(_mm512_or_si512(A, B), HighBytes) == 0) &
          (_mm512_cmplt_epi8_mask(Packed, BelowRun) == 0)) {
        _mm512_storeu_si512(Dst + I, Packed);
        continue;
      }
    } else if (_mm512_test_epi16_mask(_mm512_or_si512(A, B), NotAscii) == 0) {
      // All ASCII, one mask test: packed, with no table work.
      _mm512_storeu_si512(Dst + I, _mm512_permutex2var_epi8(A, PackInOrder, B));
      continue;
    }
    if constexpr (Big) {
      A = SwapBytes(A);
      B = SwapBytes(B);
    }
    // ASCII as itself, the page's run arithmetically; the table for the others.
    const __mmask32 InRunA = _mm512_cmple_epu16_mask(_mm512_sub_epi16(A, RunFirst), RunLast),
                    InRunB = _mm512_cmple_epu16_mask(_mm512_sub_epi16(B, RunFirst), RunLast);
    const __mmask32 AsciiA = _mm512_cmple_epu16_mask(A, Ascii), AsciiB = _mm512_cmple_epu16_mask(B, Ascii);
    A = _mm512_mask_add_epi16(A, InRunA, A, RunToByte);
    B = _mm512_mask_add_epi16(B, InRunB, B, RunToByte);
    _mm512_storeu_si512(Dst + I, _mm512_permutex2var_epi8(A, Pack, B));
    for (std::uint64_t Others = ~((std::uint64_t{AsciiB | InRunB} << 32) | (AsciiA | InRunA)); Others != 0;
         Others &= Others - 1) {
      const int K = __builtin_ctzll(Others);
      Dst[I + K] = static_cast<char>(Tables.FromUnicode[LoadUnit(Src + 2 * (I + K), Order)]);
    }
  }
  return I;
}

// How many steps after one that needs the hash take it too: on desktop text, more
// cost the steps without quotes more than the branch they spare.
constexpr int MixedStretch = 2;

// A Western page (A0-FF Latin-1's, ASCII itself, the run A0-FF or from below): a step
// whose units all fit a byte, none of them in 80-9F, is its own bytes, packed after
// two mask tests, ASCII or not (a branch between the two would follow the text); in
// any other step the units the page takes into 80-9F are found in their own table
// (`ControlHash`), every lane at once, and only what is left, characters the page
// lacks, goes to the page's table one at a time; the `MixedStretch` steps after such
// a step go that way too.
template <TByteOrder Order>
TESTENCODING_AVX512 std::int64_t FromUtf16Western(const TSingleByteTables& Tables, const std::uint8_t* Src,
                                                  std::int64_t Count, char* Dst) {
  constexpr bool Big = Order == TByteOrder::BigEndian;
  const __m512i PackInOrder = Load(UnitLowBytes[Big ? 1 : 0]), Pack = Load(UnitLowBytes[0]);
  const __m512i HighBytes = _mm512_set1_epi16(static_cast<short>(Big ? 0x00FF : 0xFF00));  // as the bytes lie
  const __m512i BelowRun = Bytes(Tables.Run.FirstByte);                                    // signed: 80 up to the run
  const __m512i Multiplier = _mm512_set1_epi16(static_cast<short>(Tables.ControlHash.Multiplier));
  const __m512i Hash[4] = {Load(Tables.ControlHash.Units.data()), Load(Tables.ControlHash.Units.data() + 32),
                           Load(Tables.ControlHash.Bytes.data()), Load(Tables.ControlHash.Bytes.data() + 32)};
  std::int64_t I = 0;
  int Mixed = 0;  // steps still to go the way of the hash
  for (; I + 64 <= Count; I += 64) {
    __m512i A = Load(Src + 2 * I), B = Load(Src + 2 * I + 64);
    const __m512i Packed = _mm512_permutex2var_epi8(A, PackInOrder, B);
    const std::uint64_t NotOwn = (std::uint64_t{_mm512_test_epi16_mask(B, HighBytes)} << 32) |
                                 _mm512_test_epi16_mask(A, HighBytes) | _mm512_cmplt_epi8_mask(Packed, BelowRun);
    if (Mixed == 0 && NotOwn == 0) {
      _mm512_storeu_si512(Dst + I, Packed);
      continue;
    }
    // Text typed on a desktop has a quote or a dash every sentence or so: the steps
    // after one that has go this way too, so that the way does not flip with the text.
    Mixed = NotOwn != 0 ? MixedStretch : Mixed - 1;
    if constexpr (Big) {
      A = SwapBytes(A);
      B = SwapBytes(B);
    }
    const __m512i PlaceA = _mm512_srli_epi16(_mm512_mullo_epi16(A, Multiplier), 10),
                  PlaceB = _mm512_srli_epi16(_mm512_mullo_epi16(B, Multiplier), 10);
    const std::uint64_t Found =
        (std::uint64_t{_mm512_cmpeq_epi16_mask(_mm512_permutex2var_epi16(Hash[0], PlaceB, Hash[1]), B)} << 32) |
        _mm512_cmpeq_epi16_mask(_mm512_permutex2var_epi16(Hash[0], PlaceA, Hash[1]), A);
    const __m512i FoundBytes = _mm512_permutex2var_epi8(_mm512_permutex2var_epi16(Hash[2], PlaceA, Hash[3]), Pack,
                                                        _mm512_permutex2var_epi16(Hash[2], PlaceB, Hash[3]));
    _mm512_storeu_si512(Dst + I, _mm512_mask_mov_epi8(Packed, _cvtu64_mask64(Found), FoundBytes));
    for (std::uint64_t Others = NotOwn & ~Found; Others != 0; Others &= Others - 1) {
      const int K = __builtin_ctzll(Others);
      Dst[I + K] = static_cast<char>(Tables.FromUnicode[LoadUnit(Src + 2 * (I + K), Order)]);
    }
  }
  return I;
}

template <TByteOrder Order>
TESTENCODING_AVX512 std::int64_t FromUtf16(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                                           char* Dst) {
  return IsWestern(Tables) ? FromUtf16Western<Order>(Tables, Src, Count, Dst)
                           : FromUtf16Run<Order>(Tables, Src, Count, Dst);
}

}  // namespace platform::detail::avx512
