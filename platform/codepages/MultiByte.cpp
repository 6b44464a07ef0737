// The double-byte pages as tables, made from ICU, and their conversions, which hand
// runs of ASCII and whole blocks to the steps of an implementation's record (Kernels_p.h),
// one after the other, and read the rest a character at a time.
#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "platform/codepages/Kernels_p.h"
#include "platform/codepages/MultiByteBlock_p.h"
#include "platform/codepages/MultiByte_p.h"
#include "platform/codepages/generic/ByteOrder_p.h"

namespace platform::detail {

namespace {

constexpr char16_t Replacement = 0xFFFD;

bool IsSurrogate(char16_t U) { return U >= 0xD800 && U < 0xE000; }

// What the ICU path reads from `Count` bytes, as code units; more than 2 means "not
// one or two".
std::int32_t IcuRead(const TCodePage& Page, const std::uint8_t* Bytes, std::int32_t Count, char16_t* Units) {
  std::uint8_t Out[8];
  const std::int32_t N = Page.IcuToUtf16(reinterpret_cast<const char*>(Bytes), Count, Out, 4, TByteOrder::LittleEndian);
  for (std::int32_t K = 0; K < N && K < 2; ++K) Units[K] = LoadUnit(Out + 2 * K, TByteOrder::LittleEndian);
  return N;
}

}  // namespace

std::unique_ptr<TMultiByteTables> MakeMultiByteTables(const TCodePage& Page) {
  auto Tables = std::make_unique<TMultiByteTables>();
  // Each byte alone, and each byte followed by each byte: a byte is a lead byte when
  // ICU reads it and some byte after it as one character.
  std::vector<char16_t> Read(2 * 256 * 256);
  std::vector<std::uint8_t> Reads(256 * 256);
  for (std::uint32_t B = 0; B < 256; ++B) {
    const std::uint8_t Byte = static_cast<std::uint8_t>(B);
    char16_t Units[2];
    if (IcuRead(Page, &Byte, 1, Units) != 1 || IsSurrogate(Units[0])) return nullptr;
    Tables->Single[B] = Units[0];
    for (std::uint32_t T = 0; T < 256; ++T) {
      const std::uint8_t Pair[2] = {Byte, static_cast<std::uint8_t>(T)};
      const std::int32_t N = IcuRead(Page, Pair, 2, &Read[2 * (B * 256 + T)]);
      if (N < 1 || N > 2) return nullptr;
      Reads[B * 256 + T] = static_cast<std::uint8_t>(N);
      if (N == 1) Tables->IsLead[B] = true;
    }
  }
  for (std::uint32_t B = 0; B < 256; ++B) {
    if (!Tables->IsLead[B]) {
      // Read on its own, whatever follows.
      for (std::uint32_t T = 0; T < 256; ++T) {
        if (Reads[B * 256 + T] != 2 || Read[2 * (B * 256 + T)] != Tables->Single[B]) return nullptr;
        Tables->Pairs[(B << 8) | T] = TMultiByteTables::NoPair;
      }
      continue;
    }
    if (B < 0x80 || Tables->Single[B] != Replacement) return nullptr;
    for (std::uint32_t T = 0; T < 256; ++T) {
      const char16_t* Units = &Read[2 * (B * 256 + T)];
      char16_t& Entry = Tables->Pairs[(B << 8) | T];
      if (Reads[B * 256 + T] == 1) {
        if (IsSurrogate(Units[0])) return nullptr;
        Entry = Units[0];
      } else {
        // The lead alone, then the trail as the start of what follows.
        const char16_t Next = Tables->IsLead[T] ? Replacement : Tables->Single[T];
        if (Units[0] != Replacement || Units[1] != Next) return nullptr;
        Entry = TMultiByteTables::LoneLead;
      }
    }
  }

  for (std::uint32_t U = 0; U < 65536; ++U) {
    std::uint8_t Unit[2];
    StoreUnit(Unit, static_cast<char16_t>(U), TByteOrder::LittleEndian);
    std::uint8_t Bytes[8];
    const std::int32_t N =
        Page.IcuFromUtf16(Unit, 1, TByteOrder::LittleEndian, reinterpret_cast<char*>(Bytes), sizeof Bytes);
    if (N == 1 && !Tables->IsLead[Bytes[0]]) {
      Tables->FromUnicode[U] = TMultiByteTables::InMemory(Bytes[0], 0);
    } else if (N == 2 && Tables->IsLead[Bytes[0]] && Bytes[1] != 0) {
      Tables->FromUnicode[U] = TMultiByteTables::InMemory(Bytes[0], Bytes[1]);
      Tables->TakesTwo[U >> 6] |= std::uint64_t{1} << (U & 63);
    } else {
      return nullptr;
    }
  }
  // Unit by unit holds for a surrogate pair only if it gives what its two units give.
  const std::uint8_t PairUnits[4] = {0x3D, 0xD8, 0x00, 0xDE};
  char PairBytes[8];
  if (Page.IcuFromUtf16(PairUnits, 2, TByteOrder::LittleEndian, PairBytes, sizeof PairBytes) != 2 ||
      Tables->FromUnicode[0xD83D] != TMultiByteTables::InMemory(static_cast<std::uint8_t>(PairBytes[0]), 0) ||
      Tables->FromUnicode[0xDE00] != TMultiByteTables::InMemory(static_cast<std::uint8_t>(PairBytes[1]), 0))
    return nullptr;

  Tables->AsciiIsItself = true;
  for (std::uint32_t B = 0; B < 128; ++B)
    Tables->AsciiIsItself = Tables->AsciiIsItself && Tables->Single[B] == B &&
                            Tables->FromUnicode[B] == TMultiByteTables::InMemory(static_cast<std::uint8_t>(B), 0);
  int Ranges = 0;
  for (std::uint32_t B = 0; B < 256; ++B) {
    if (!Tables->IsLead[B] || (B > 0 && Tables->IsLead[B - 1])) continue;
    std::uint32_t Last = B;
    while (Last < 255 && Tables->IsLead[Last + 1]) ++Last;
    if (Ranges < 2) {
      Tables->LeadFirst[Ranges] = static_cast<std::uint8_t>(B);
      Tables->LeadLast[Ranges] = static_cast<std::uint8_t>(Last);
    }
    ++Ranges;
  }
  if (Ranges == 1) {
    Tables->LeadFirst[1] = Tables->LeadFirst[0];
    Tables->LeadLast[1] = Tables->LeadLast[0];
  }
  Tables->LeadRanges = Ranges <= 2 ? Ranges : 0;
  return Tables;
}

// ---------------------------------------------------------------------------
// The conversions. Each runs through its text once, checking the room as it fills:
// nothing is counted twice, and a destination that turns out too small gives 0 with
// its content not to be relied on, as CodePages.h allows.

namespace {

using TTables = TMultiByteTables;

// The bytes of a code unit of the page: one, or a lead and a trail.
inline int StoreBytes(std::uint8_t* Out, std::uint16_t Both) {
  Out[0] = TTables::ByteOf(Both, 0);
  if (TTables::LengthOf(Both) == 1) return 1;
  Out[1] = TTables::ByteOf(Both, 1);
  return 2;
}

// As `StoreBytes` in one store and without a branch: always two bytes, of which the
// second is overwritten by what follows when the code unit takes one.
inline int StoreBytesAhead(std::uint8_t* Out, std::uint16_t Both) { return TTables::StoreAhead(Out, Both); }

inline int Utf8Length(char16_t U) { return 1 + (U >= 0x80) + (U >= 0x800); }

inline int StoreUtf8(std::uint8_t* Out, char16_t U) {
  if (U < 0x80) {
    Out[0] = static_cast<std::uint8_t>(U);
    return 1;
  }
  if (U < 0x800) {
    Out[0] = static_cast<std::uint8_t>(0xC0 | (U >> 6));
    Out[1] = static_cast<std::uint8_t>(0x80 | (U & 0x3F));
    return 2;
  }
  Out[0] = static_cast<std::uint8_t>(0xE0 | (U >> 12));
  Out[1] = static_cast<std::uint8_t>(0x80 | ((U >> 6) & 0x3F));
  Out[2] = static_cast<std::uint8_t>(0x80 | (U & 0x3F));
  return 3;
}

// As `StoreUtf8` in one store of four bytes, of which those past the character's are
// overwritten by what follows.
inline int StoreUtf8Ahead(std::uint8_t* Out, char16_t U) {
  if constexpr (std::endian::native != std::endian::little) return StoreUtf8(Out, U);
  std::uint32_t Packed;
  int Length;
  if (U < 0x80) {
    Packed = U;
    Length = 1;
  } else if (U < 0x800) {
    Packed = (0xC0u | (U >> 6)) | ((0x80u | (U & 0x3Fu)) << 8);
    Length = 2;
  } else {
    Packed = (0xE0u | (U >> 12)) | ((0x80u | ((U >> 6) & 0x3Fu)) << 8) | ((0x80u | (U & 0x3Fu)) << 16);
    Length = 3;
  }
  std::memcpy(Out, &Packed, 4);
  return Length;
}

// Whether the two bytes at `P` are one double-byte character, and which. Taken first,
// as text of these languages is mostly such characters; the way out is kept a branch
// (an empty statement the compiler may not move), since folded into arithmetic every
// character's place would wait for the table load of the one before.
inline bool ReadPair(const TTables& Tables, const std::uint8_t* P, char16_t& Unit) {
  Unit = Tables.Pair(P[0], P[1]);
  if (static_cast<char16_t>(Unit - TTables::NoPair) > 1) return true;
  __asm__ volatile("");
  return false;
}

inline bool AsciiRunAhead(const TTables& Tables, const std::uint8_t* P) {
  return (P[0] | P[1]) < 0x80 && Tables.AsciiIsItself;
}

// The block steps `Steps` one after the other, each by `Run(Step, From, Written)` from
// where the one before stopped: the bytes taken, and `Out` moved past what they wrote.
// None where the page's lead bytes are no ranges the steps test.
template <class TFunction, class TRun>
std::int64_t RunBlocks(const TTables& Tables, TSteps<TFunction> Steps, std::int64_t& Out, TRun&& Run) {
  std::int64_t I = 0;
  if (!multibyte::ReadsByBlocks(Tables)) return 0;
  for (const TStep<TFunction>* Step : Steps) {
    std::int64_t Written = 0;
    I += Run(Step->Run, I, Written);
    Out += Written;
  }
  return I;
}

// What the characters of the page's text weigh together: `Weight` of each one's code
// unit, ASCII runs by their length. The counts of both conversions from the page.
template <class TWeight>
std::int64_t CountCharacters(const TTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                             const TAsciiSteps& Steps, TWeight&& Weight) {
  std::int64_t I = 0, Sum = 0;
  while (I + 1 < Count) {
    char16_t Unit;
    if (ReadPair(Tables, Src + I, Unit)) {
      Sum += Weight(Unit);
      I += 2;
      continue;
    }
    if (AsciiRunAhead(Tables, Src + I)) {
      const std::int64_t N = Steps.AsciiLength(Src + I, Count - I);
      I += N;
      Sum += N;
      if (N > 0) continue;
    }
    Sum += Weight(Tables.Single[Src[I++]]);
  }
  if (I < Count) Sum += Weight(Tables.Single[Src[I]]);
  return Sum;
}

std::int64_t CountUnits(const TTables& Tables, const std::uint8_t* Src, std::int64_t Count, const TAsciiSteps& Steps) {
  return CountCharacters(Tables, Src, Count, Steps, [](char16_t) { return 1; });
}

template <TByteOrder Order>
std::int64_t ToUtf16(const TTables& Tables, const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst,
                     std::int64_t DstCapacity, const TMultiByteKernels& Steps) {
  std::int64_t Out = 0;
  std::int64_t I =
      RunBlocks(Tables, Steps.BlocksToUtf16, Out, [&](FBlocksToUtf16* Run, std::int64_t From, std::int64_t& Written) {
        return Run(Tables, Src + From, Count - From, Dst + 2 * Out, DstCapacity - Out, Order, Written);
      });
  while (I + 1 < Count && Out < DstCapacity) {
    char16_t Unit;
    if (ReadPair(Tables, Src + I, Unit)) {
      StoreUnit(Dst + 2 * Out++, Unit, Order);
      I += 2;
      continue;
    }
    if (AsciiRunAhead(Tables, Src + I)) {
      const std::int64_t N =
          Steps.Ascii.WidenAscii(Src + I, std::min(Count - I, DstCapacity - Out), Dst + 2 * Out, Order);
      I += N;
      Out += N;
      if (N > 0) continue;
    }
    StoreUnit(Dst + 2 * Out++, Tables.Single[Src[I++]], Order);
  }
  if (I + 1 == Count && Out < DstCapacity) {
    StoreUnit(Dst + 2 * Out++, Tables.Single[Src[I]], Order);
    ++I;
  }
  return I == Count ? Out : 0;
}

// Whether the eight code units from `P` on are all ASCII: two loads and one test.
template <TByteOrder Order>
inline bool AllAscii8(const std::uint8_t* P) {
  // The bits of a unit of 0x80 or more, as its two bytes lie in a word, four units a word.
  constexpr bool Native = (Order == TByteOrder::LittleEndian) == (std::endian::native == std::endian::little);
  constexpr std::uint64_t High = Native ? 0xFF80FF80FF80FF80u : 0x80FF80FF80FF80FFu;
  std::uint64_t A, B;
  std::memcpy(&A, P, 8);
  std::memcpy(&B, P + 8, 8);
  return ((A | B) & High) == 0;
}

template <TByteOrder Order>
std::int64_t FromUtf16(const TTables& Tables, const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst,
                       std::int64_t DstCapacity, const TAsciiSteps& Steps) {
  std::int64_t I = 0, Out = 0;
  const bool Ascii = Tables.AsciiIsItself;
  const auto Put = [&](std::int64_t K) {
    Out += StoreBytesAhead(Dst + Out, Tables.FromUnicode[LoadUnit(Src + 2 * K, Order)]);
  };
  // Eight units a step, each two bytes in one store without a branch, while units
  // follow to overwrite the spare bytes. Only a step whose eight units are all ASCII
  // looks for a run of them: a test that text of one kind predicts, where a test of
  // each unit would fail at every space between words.
  while (I + 9 <= Count && Out + 16 <= DstCapacity) {
    if (Ascii && AllAscii8<Order>(Src + 2 * I)) {
      const std::int64_t N = Steps.NarrowAscii(Src + 2 * I, std::min(Count - I, DstCapacity - Out), Order, Dst + Out);
      I += N;
      Out += N;
      continue;
    }
    // Each unit's place is the step's plus the second bytes before it in the step.
    std::uint8_t* const Step = Dst + Out;
    unsigned Seconds = 0;
    for (int K = 0; K < 8; ++K) {
      const std::uint16_t Bytes = Tables.FromUnicode[LoadUnit(Src + 2 * (I + K), Order)];
      std::memcpy(Step + K + Seconds, &Bytes, 2);
      Seconds += TTables::SecondOf(Bytes);
    }
    Out += 8 + Seconds;
    I += 8;
  }
  // Then two bytes a unit while a unit follows.
  for (; I + 1 < Count && Out + 2 <= DstCapacity; ++I) Put(I);
  for (; I < Count; ++I) {
    const std::uint16_t Bytes = Tables.FromUnicode[LoadUnit(Src + 2 * I, Order)];
    if (Out + TTables::LengthOf(Bytes) > DstCapacity) return 0;
    Out += StoreBytes(Dst + Out, Bytes);
  }
  return Out;
}

// The bytes of `Count` code units: one each, and one more for each that takes two,
// which a bit table of 8 KiB tells from the fastest cache.
template <TByteOrder Order>
std::int64_t CountBytes(const TTables& Tables, const std::uint8_t* Src, std::int64_t Count,
                        const TMultiByteKernels& Steps) {
  std::int64_t Bytes = Count;
  {
    std::int64_t I = 0;
    for (const TStep<FTwoByteUnits>* Step : Steps.TwoByteUnits) Bytes += Step->Run(Tables, Src, Count, Order, I);
    Src += 2 * I;
    Count -= I;
  }
  const bool Ascii = Tables.AsciiIsItself;
  const auto TakesTwo = [&](std::int64_t K) {
    const char16_t U = LoadUnit(Src + 2 * K, Order);
    return static_cast<std::int64_t>((Tables.TakesTwo[U >> 6] >> (U & 63)) & 1);
  };
  std::int64_t I = 0;
  while (I + 8 <= Count) {
    if (Ascii && AllAscii8<Order>(Src + 2 * I)) {
      I += Steps.Ascii.AsciiUnitLength(Src + 2 * I, Count - I, Order);
      continue;
    }
    for (int K = 0; K < 8; ++K) Bytes += TakesTwo(I + K);
    I += 8;
  }
  for (; I < Count; ++I) Bytes += TakesTwo(I);
  return Bytes;
}

std::int64_t Utf8Size(const TTables& Tables, const std::uint8_t* Src, std::int64_t Count, const TAsciiSteps& Steps) {
  return CountCharacters(Tables, Src, Count, Steps, [](char16_t U) { return Utf8Length(U); });
}

}  // namespace

std::int64_t MultiByteToUtf16(const TTables& Tables, const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst,
                              std::int64_t DstCapacity, TByteOrder Order, const TImplementation& With) {
  const TMultiByteKernels& Steps = With.MultiByte;
  if (Dst == nullptr) return CountUnits(Tables, Src, Count, Steps.Ascii);
  return generic::InOrder(Order, [&](auto O) { return ToUtf16<O.value>(Tables, Src, Count, Dst, DstCapacity, Steps); });
}

std::int64_t Utf16ToMultiByte(const TTables& Tables, const std::uint8_t* Src, std::int64_t Count, TByteOrder Order,
                              std::uint8_t* Dst, std::int64_t DstCapacity, const TImplementation& With) {
  const TMultiByteKernels& Steps = With.MultiByte;
  return generic::InOrder(Order, [&](auto O) {
    return Dst == nullptr ? CountBytes<O.value>(Tables, Src, Count, Steps)
                          : FromUtf16<O.value>(Tables, Src, Count, Dst, DstCapacity, Steps.Ascii);
  });
}

std::int64_t MultiByteToUtf8(const TTables& Tables, const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst,
                             std::int64_t DstCapacity, const TImplementation& With) {
  const TMultiByteKernels& Steps = With.MultiByte;
  if (Dst == nullptr) return Utf8Size(Tables, Src, Count, Steps.Ascii);
  std::int64_t Out = 0;
  std::int64_t I =
      RunBlocks(Tables, Steps.BlocksToUtf8, Out, [&](FBlocksToUtf8* Run, std::int64_t From, std::int64_t& Written) {
        return Run(Tables, Src + From, Count - From, Dst + Out, DstCapacity - Out, Written);
      });
  while (I + 1 < Count) {
    char16_t U;
    int Length = 2;
    if (!ReadPair(Tables, Src + I, U)) {
      if (AsciiRunAhead(Tables, Src + I)) {
        const std::int64_t N = Steps.Ascii.CopyAscii(Src + I, std::min(Count - I, DstCapacity - Out), Dst + Out);
        I += N;
        Out += N;
        if (N > 0) continue;
      }
      U = Tables.Single[Src[I]];
      Length = 1;
    }
    // Four bytes at once while three characters or more follow to overwrite the spare.
    if (Out + 4 <= DstCapacity && I + 8 <= Count) {
      Out += StoreUtf8Ahead(Dst + Out, U);
    } else {
      if (Out + Utf8Length(U) > DstCapacity) return 0;
      Out += StoreUtf8(Dst + Out, U);
    }
    I += Length;
  }
  if (I < Count) {
    const char16_t U = Tables.Single[Src[I]];
    if (Out + Utf8Length(U) > DstCapacity) return 0;
    Out += StoreUtf8(Dst + Out, U);
  }
  return Out;
}

namespace {

// The code point of a well-formed three-byte sequence at `P`, which carry every script
// of these pages (Korean's last syllables among them behind ED); zero if there is none.
// The code point is U+0800 or above, and no surrogate: E0 asks for a second byte of
// A0-BF, ED for one of 80-9F.
inline char32_t ThreeByteCode(const std::uint8_t* P, std::int64_t Left) {
  if (Left < 3 || (P[0] & 0xF0) != 0xE0 || (P[1] & 0xC0) != 0x80 || (P[2] & 0xC0) != 0x80) return 0;
  const char32_t Code = ((P[0] & 0x0Fu) << 12) | ((P[1] & 0x3Fu) << 6) | (P[2] & 0x3Fu);
  return Code >= 0x800 && (Code < 0xD800 || Code >= 0xE000) ? Code : 0;
}

template <bool CountOnly>
TUtf8Decoded FromUtf8(const TTables& Tables, const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst,
                      std::int64_t DstCapacity, const TMultiByteKernels& Steps) {
  TUtf8Decoded Result;
  const bool Ascii = Tables.AsciiIsItself;
  // The vector steps take what they can (or count it where `Dst` is null), one after
  // the other; past a block they stop at (what they leave to this loop: ill-formed or
  // four-byte sequences), they are tried again.
  const bool Blocks = Ascii && !Steps.FromUtf8.empty();
  constexpr std::int64_t PastBlock = 40;
  std::int64_t I = 0, Resume = 0;
  while (I < Count) {
    if (Blocks && I >= Resume) {
      for (const TStep<FFromUtf8>* Step : Steps.FromUtf8)
        I += Step->Run(Tables, Src + I, Count - I, Dst, DstCapacity, Result);
      Resume = I + PastBlock;
      if (I == Count) break;
    }
    // A run of three-byte sequences, each one code unit of one or two bytes; while
    // room for two more characters is left, stored in one go ahead of the next.
    if (const char32_t Code = ThreeByteCode(Src + I, Count - I); Code != 0) {
      const std::uint16_t Bytes = Tables.FromUnicode[Code];
      if constexpr (CountOnly) {
        Result.Chars += 1 + static_cast<std::int64_t>((Tables.TakesTwo[Code >> 6] >> (Code & 63)) & 1);
      } else if (Result.Chars + 6 <= DstCapacity && I + 3 < Count) {
        Result.Chars += StoreBytesAhead(Dst + Result.Chars, Bytes);
      } else {
        if (Result.Chars + TTables::LengthOf(Bytes) > DstCapacity) break;
        Result.Chars += StoreBytes(Dst + Result.Chars, Bytes);
      }
      ++Result.Units;
      I += 3;
      continue;
    }
    const std::uint8_t B = Src[I];
    if (B < 0x80) {
      if (Ascii && I + 1 < Count && Src[I + 1] < 0x80) {
        const std::int64_t N =
            CountOnly
                ? Steps.Ascii.AsciiLength(Src + I, Count - I)
                : Steps.Ascii.CopyAscii(Src + I, std::min(Count - I, DstCapacity - Result.Chars), Dst + Result.Chars);
        I += N;
        Result.Chars += N;
        Result.Units += N;
        if (N > 0) continue;
      }
      const std::uint16_t Bytes = Tables.FromUnicode[B];
      const int Length = TTables::LengthOf(Bytes);
      if (!CountOnly && Result.Chars + Length > DstCapacity) break;
      if (!CountOnly) StoreBytes(Dst + Result.Chars, Bytes);
      Result.Chars += Length;
      ++Result.Units;
      ++I;
      continue;
    }
    // The rest, rare and ill-formed sequences included, as the UTF-8 reader reads them.
    char32_t Code;
    const std::int32_t Taken =
        Utf8Sequence(Src + I, static_cast<std::int32_t>(std::min<std::int64_t>(Count - I, 4)), Code);
    std::uint16_t First, Second = 0;
    int Units = 1;
    if (Code >= 0x10000) {
      First = Tables.FromUnicode[0xD7C0 + (Code >> 10)];
      Second = Tables.FromUnicode[0xDC00 | (Code & 0x3FF)];
      Units = 2;
    } else {
      First = Tables.FromUnicode[Code];
    }
    const int Length = TTables::LengthOf(First) + (Units == 2 ? TTables::LengthOf(Second) : 0);
    if (!CountOnly) {
      if (Result.Chars + Length > DstCapacity) break;
      std::uint8_t* Out = Dst + Result.Chars;
      Out += StoreBytes(Out, First);
      if (Units == 2) StoreBytes(Out, Second);
    }
    Result.Chars += Length;
    Result.Units += Units;
    I += Taken;
  }
  // The destination is full: what is left counts only as code units.
  Result.Whole = I == Count;
  if (I < Count)
    Result.Units += Utf8ToUtf16(reinterpret_cast<const char*>(Src + I), static_cast<std::int32_t>(Count - I), nullptr,
                                0, TByteOrder::LittleEndian);
  return Result;
}

}  // namespace

std::int64_t MultiByteCut(const TTables& Tables, const std::uint8_t* Src, std::int64_t From, std::int64_t At) {
  // A byte that is no lead byte ends a character, alone or as a trail; from the last
  // one before `At`, only lead bytes follow, each read alone or with the byte after it.
  std::int64_t I = At;
  while (I > From && Tables.IsLead[Src[I - 1]]) --I;
  while (I < At) {
    const std::int64_t Next = I + (Tables.Pair(Src[I], Src[I + 1]) == TTables::LoneLead ? 1 : 2);
    if (Next > At) break;
    I = Next;
  }
  return I;
}

TUtf8Decoded Utf8ToMultiByte(const TTables& Tables, const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst,
                             std::int64_t DstCapacity, const TImplementation& With) {
  return Dst == nullptr ? FromUtf8<true>(Tables, Src, Count, Dst, DstCapacity, With.MultiByte)
                        : FromUtf8<false>(Tables, Src, Count, Dst, DstCapacity, With.MultiByte);
}

}  // namespace platform::detail
