// The single-byte pages: their tables, made from ICU, and their conversions with UTF-8,
// which run an implementation's vector steps where the text allows and finish in scalar
// code.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/codepages/Kernels_p.h"
#include "platform/codepages/Scalar_p.h"
#include "platform/codepages/SingleByte_p.h"
#include "platform/codepages/Utf8_p.h"

namespace platform::detail {

// Probes ICU one byte and one code unit at a time; every later table is derived from ToUnicode and
// FromUnicode, so those come first.
std::unique_ptr<TSingleByteTables> MakeSingleByteTables(const TCodePage& Page) {
  auto Tables = std::make_unique<TSingleByteTables>();
  for (std::uint32_t B = 0; B < 256; ++B) {
    const char Byte = static_cast<char>(B);
    std::uint8_t Unit[4];
    // A byte that ICU does not read as exactly one code unit reads as U+FFFD.
    const std::int32_t Units = Page.IcuToUtf16(&Byte, 1, Unit, 2, TByteOrder::LittleEndian);
    Tables->ToUnicode[B] = Units == 1 ? LoadUnit(Unit, TByteOrder::LittleEndian) : char16_t{0xFFFD};
  }
  for (std::uint32_t U = 0; U < 65536; ++U) {
    std::uint8_t Unit[2];
    StoreUnit(Unit, static_cast<char16_t>(U), TByteOrder::LittleEndian);
    char Byte[4];
    // A code unit, lone surrogates included, that ICU does not write as exactly one byte writes as
    // '?'.
    const std::int32_t Bytes = Page.IcuFromUtf16(Unit, 1, TByteOrder::LittleEndian, Byte, 4);
    Tables->FromUnicode[U] = static_cast<std::uint8_t>(Bytes == 1 ? Byte[0] : '?');
  }
  Tables->Run = FindLinearRun(*Tables);
  for (std::uint32_t B = 0; B < 256; ++B) {
    std::uint8_t Unit[2];
    StoreUnit(Unit, Tables->ToUnicode[B], TByteOrder::LittleEndian);
    char Utf8[4] = {};
    const std::int32_t Length = Utf16ToUtf8(Unit, 1, TByteOrder::LittleEndian, Utf8, 4);
    std::uint32_t Packed = 0;
    // UTF-8 bytes are packed first byte lowest, as SingleByteToUtf8 unpacks them: U+00E9, C3 A9,
    // packs as 0xA9C3.
    for (std::int32_t K = Length - 1; K >= 0; --K) Packed = (Packed << 8) | static_cast<std::uint8_t>(Utf8[K]);
    Tables->Utf8Of[B] = Packed;
    Tables->Utf8Length[B] = static_cast<std::uint8_t>(Length);
  }
  Tables->AsciiIsItself = true;
  for (std::uint32_t B = 0; B < 128; ++B)
    Tables->AsciiIsItself = Tables->AsciiIsItself && Tables->ToUnicode[B] == B && Tables->FromUnicode[B] == B;
  Tables->TakesThree = {};
  Tables->Utf8Direct = Tables->AsciiIsItself;
  for (std::uint32_t B = 0x80; B < 256; ++B) {
    // Bit (high nibble - 8) of the entry for the low nibble: byte 0x9A sets bit 1 of
    // TakesThree[0xA].
    if (Tables->Utf8Length[B] == 3) Tables->TakesThree[B & 0x0F] |= static_cast<std::uint8_t>(1u << ((B >> 4) - 8));
    // A byte above 0x7F with fewer than two UTF-8 bytes reads as ASCII, which rules out the direct
    // steps.
    Tables->Utf8Direct = Tables->Utf8Direct && Tables->Utf8Length[B] >= 2;
  }
  Tables->Latin1High = true;
  for (std::uint32_t B = 0xA0; B < 256; ++B) Tables->Latin1High = Tables->Latin1High && Tables->ToUnicode[B] == B;
  BuildUtf8Rows(*Tables);
  BuildControlHash(*Tables);
  return Tables;
}

// A perfect hash into 64 places of the code units, outside U+00A0 to U+00FF, that write as bytes
// 0x80 to 0x9F; only on Latin1High pages, and left cleared where there are none, more than 40, or
// no multiplier separates them.
void BuildControlHash(TSingleByteTables& Tables) {
  Tables.ControlHash = {};
  if (!Tables.Latin1High) return;
  std::vector<char16_t> Units;
  for (std::uint32_t U = 0x80; U < 0x10000; ++U)
    if ((U < 0xA0 || U > 0xFF) && Tables.FromUnicode[U] >= 0x80 && Tables.FromUnicode[U] < 0xA0)
      Units.push_back(static_cast<char16_t>(U));
  if (Units.empty() || Units.size() > 40) return;
  const auto Place = [](char16_t Unit, std::uint32_t Multiplier) {
    // The top six of the low 16 bits of Unit * Multiplier: 0x20AC with Multiplier 1 lands at 8.
    return static_cast<std::uint16_t>(Unit * Multiplier) >> 10;
  };
  // Odd multipliers in turn until one gives every unit a place of its own: with a few
  // dozen units among 64 places, one in a few hundred does.
  for (std::uint32_t Multiplier = 1; Multiplier < 0x10000; Multiplier += 2) {
    std::uint64_t Taken = 0;
    bool Distinct = true;
    for (const char16_t U : Units) {
      const std::uint64_t Bit = std::uint64_t{1} << Place(U, Multiplier);
      Distinct = Distinct && (Taken & Bit) == 0;
      Taken |= Bit;
    }
    if (!Distinct) continue;
    // The first multiplier that gives no two units one place is kept, each place with its unit and
    // that unit's byte.
    Tables.ControlHash.Multiplier = static_cast<std::uint16_t>(Multiplier);
    for (const char16_t U : Units) {
      Tables.ControlHash.Units[Place(U, Multiplier)] = U;
      Tables.ControlHash.Bytes[Place(U, Multiplier)] = Tables.FromUnicode[U];
    }
    return;
  }
}

// Vector kernels only where ASCII is itself and a linear run was found; any other page runs the
// scalar loops.
const TSingleByteKernels& SingleByteKernelsFor(const TSingleByteTables& Tables, const TImplementation& With) {
  return Tables.AsciiIsItself && Tables.Run.Length > 0 ? With.SingleByte : ScalarImplementation.SingleByte;
}

void TSingleByteKernels::ToUtf16(const TSingleByteTables& Tables, const char* Src, std::int64_t Count,
                                 std::uint8_t* Dst, TByteOrder Order) const {
  std::int64_t I = 0;
  for (const TSingleByteSteps* Step : Steps) I += Step->ToUtf16(Tables, Src + I, Count - I, Dst + 2 * I, Order);
  ScalarToUtf16(Tables, Src + I, Count - I, Dst + 2 * I, Order);
}

void TSingleByteKernels::FromUtf16(const TSingleByteTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                                   TByteOrder Order, char* Dst) const {
  std::int64_t I = 0;
  for (const TSingleByteSteps* Step : Steps) I += Step->FromUtf16(Tables, Src + 2 * I, Count - I, Order, Dst + I);
  ScalarFromUtf16(Tables, Src + 2 * I, Count - I, Order, Dst + I);
}

// The longest run of bytes from 0x80 that read as consecutive code units from U+0080 on and write
// back to the same bytes; ties keep the first.
TLinearRun FindLinearRun(const TSingleByteTables& Tables) {
  TLinearRun Best;
  for (std::uint32_t B = 0x80; B < 256;) {
    const char16_t U = Tables.ToUnicode[B];
    std::uint32_t Length = 0;
    while (B + Length < 256 && U >= 0x80 && U + Length < 0x10000 && Tables.ToUnicode[B + Length] == U + Length &&
           Tables.FromUnicode[U + Length] == B + Length)
      ++Length;
    if (Length > Best.Length) Best = {U, static_cast<std::uint8_t>(B), static_cast<std::uint16_t>(Length)};
    // A run found is skipped whole, since any run starting inside it ends at the same byte and is
    // shorter.
    B += Length == 0 ? 1 : Length;
  }
  return Best;
}

// Utf8Bytes holds each high byte's UTF-8 bytes in three planes, zero past its length.
void BuildUtf8Rows(TSingleByteTables& Tables) {
  TSingleByteTables::TUtf8Rows& Rows = Tables.Rows;
  Rows = {};
  for (std::uint32_t B = 0x80; B < 256; ++B)
    for (std::uint32_t K = 0; K < 3; ++K)
      Rows.Utf8Bytes[K][B - 0x80] =
          K < Tables.Utf8Length[B] ? static_cast<std::uint8_t>(Tables.Utf8Of[B] >> (8 * K)) : std::uint8_t{0};
  // A prefix is a code point without its low six bits: a lead of two bytes (2-0x1F) or
  // a lead and second byte of three (0x20 on). Rows for those the most bytes of the
  // page take, in order of the prefix where as many take two.
  std::array<std::uint32_t, 0x400> Uses{};
  // Only high bytes whose character takes two or more UTF-8 bytes and is not U+FFFD count toward a
  // prefix.
  for (std::uint32_t B = 0x80; B < 256; ++B)
    if (Tables.Utf8Length[B] >= 2 && Tables.ToUnicode[B] != 0xFFFD) ++Uses[Tables.ToUnicode[B] >> 6];
  std::array<std::uint16_t, 0x400> Prefixes;
  for (std::uint16_t P = 0; P < Prefixes.size(); ++P) Prefixes[P] = P;
  // Most used first; stable, so prefixes used as often stay in ascending order.
  std::stable_sort(Prefixes.begin(), Prefixes.end(), [&](auto A, auto B) { return Uses[A] > Uses[B]; });
  int Row = 0;
  for (const std::uint16_t Prefix : Prefixes) {
    if (Row == 8 || Uses[Prefix] == 0) break;
    // Names are never zero, which marks an empty slot: rows 0 to 7 give 0x01, 0x41, 0x02, 0x42,
    // 0x04, 0x44, 0x08, 0x48.
    const auto Name = static_cast<std::uint8_t>((1u << (Row / 2)) | ((Row % 2) << 6));
    // A two-byte prefix is indexed by its lead byte's low five bits, lead 0xC0 | Prefix.
    if (Prefix < 0x20) {
      Rows.RowOfLead[Prefix] = Name;
    } else {
      // Three bytes: found by the second byte, which another prefix may hold already.
      if (Rows.RowOfSecond[Prefix & 0x3F] != 0) continue;
      Rows.RowOfSecond[Prefix & 0x3F] = Name;
      // U+20AC has prefix 0x82: second byte 0x82, slot 0x02, lead 0xE2.
      Rows.LeadOfSecond[Prefix & 0x3F] = static_cast<std::uint8_t>(0xE0 | (Prefix >> 6));
    }
    // Each row holds the page byte of the 64 code units sharing the prefix, '?' where the page
    // lacks one.
    for (std::uint32_t Low = 0; Low < 64; ++Low) Rows.Bytes[64 * Row + Low] = Tables.FromUnicode[(Prefix << 6) | Low];
    ++Row;
  }
}

std::int32_t SingleByteToUtf8(const TSingleByteTables& Tables, const char* Source, std::int32_t Count, char* Dst,
                              std::int32_t DstCapacity, const TImplementation& With) {
  const auto* Src = reinterpret_cast<const std::uint8_t*>(Source);
  std::int64_t I = 0;
  if (Dst == nullptr) {
    std::int64_t Bytes = 0;
    for (const TUtf8Steps* Step : With.Utf8) Bytes += Step->EncodedLength(Tables, Src, Count, I);
    for (; I < Count; ++I) Bytes += Tables.Utf8Length[Src[I]];
    return Bytes > INT32_MAX ? 0 : static_cast<std::int32_t>(Bytes);
  }
  // No count first: the writing stops, with 0, where the room ends.
  std::int64_t Written = 0;
  for (const TUtf8Steps* Step : With.Utf8)
    Written += Step->Encode(Tables, Src, Count, I, Dst + Written, DstCapacity - Written);
  for (; I < Count; ++I) {
    const std::uint32_t Packed = Tables.Utf8Of[Src[I]];
    const int Length = Tables.Utf8Length[Src[I]];
    if (DstCapacity - Written < Length) return 0;
    for (int K = 0; K < Length; ++K) Dst[Written++] = static_cast<char>(Packed >> (8 * K));
  }
  return static_cast<std::int32_t>(Written);
}

// Each UTF-16 code unit writes as one byte, so the size asked for with Dst null is the UTF-16 unit
// count.
std::int32_t Utf8ToSingleByte(const TSingleByteTables& Tables, const char* Source, std::int32_t Count, char* Dst,
                              std::int32_t DstCapacity, const TImplementation& With) {
  const auto* Src = reinterpret_cast<const std::uint8_t*>(Source);
  if (Dst == nullptr) return static_cast<std::int32_t>(Utf8Units(Src, Count, With));
  std::int64_t Written = 0;
  for (std::int64_t I = 0; I < Count;) {
    // Runs of ASCII and short sequences go through the vector form.
    for (const TUtf8Steps* Step : With.Utf8)
      Written += Step->Decode(Tables, Src, Count, I, Dst + Written, DstCapacity - Written);
    if (I == Count) break;
    const std::int64_t Ascii = AsciiRun(Src + I, Count - I);
    // The ASCII run is copied unchanged, which holds where ASCII is itself, as Utf8Direct requires
    // of the pages Pieces.cpp sends here.
    if (Ascii > DstCapacity - Written) return 0;
    std::memcpy(Dst + Written, Src + I, static_cast<std::size_t>(Ascii));
    Written += Ascii;
    I += Ascii;
    // Sequences above ASCII up to the next ASCII byte, each code unit to its byte through
    // FromUnicode.
    while (I < Count && Src[I] >= 0x80) {
      char32_t Code;
      I += NextSequence(Src + I, Count - I, Code);
      if (Code >= 0x10000) {  // two code units, each a character the page lacks
        if (DstCapacity - Written < 2) return 0;
        Dst[Written++] = static_cast<char>(Tables.FromUnicode[0xD7C0 + (Code >> 10)]);
        Dst[Written++] = static_cast<char>(Tables.FromUnicode[0xDC00 | (Code & 0x3FF)]);
      } else {
        if (Written == DstCapacity) return 0;
        Dst[Written++] = static_cast<char>(Tables.FromUnicode[Code]);
      }
    }
  }
  return static_cast<std::int32_t>(Written);
}

}  // namespace platform::detail
