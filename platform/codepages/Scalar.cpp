// The scalar reference: every conversion in plain C++, which the vector
// implementations are tested against and hand their leftovers to. Also the conversions
// that run an implementation: UTF-8 with UTF-16 and with a single-byte page.
#include <algorithm>
#include <cstring>

#include "platform/codepages/Kernels_p.h"
#include "platform/codepages/Scalar_p.h"
#include "platform/codepages/Utf8_p.h"
#include "platform/codepages/generic/AsciiRuns_p.h"

namespace platform::detail {

// The double-byte pages' runs of ASCII a byte at a time.
const TAsciiSteps ScalarAsciiSteps{
    "scalar",
    [](const std::uint8_t* Src, std::int64_t Count) { return generic::AsciiTail(Src, 0, Count); },
    [](const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst) {
      return generic::CopyTail(Src, 0, Count, Dst);
    },
    [](const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst, TByteOrder Order) {
      // InOrder turns the byte order into a compile-time constant, so each order runs its own
      // widening loop.
      return generic::InOrder(Order, [&](auto O) { return generic::WidenTail<O.value>(Src, 0, Count, Dst); });
    },
    [](const std::uint8_t* Src, std::int64_t Count, TByteOrder Order, std::uint8_t* Dst) {
      return generic::InOrder(Order, [&](auto O) { return generic::NarrowTail<O.value, true>(Src, 0, Count, Dst); });
    },
    [](const std::uint8_t* Src, std::int64_t Count, TByteOrder Order) {
      // The same narrowing with its flag false and no destination, for where nothing is written.
      return generic::InOrder(Order,
                              [&](auto O) { return generic::NarrowTail<O.value, false>(Src, 0, Count, nullptr); });
    },
};

// No vector steps: the scalar loops of each conversion do all.
const TImplementation ScalarImplementation{"scalar", 0, {}, {}, {ScalarAsciiSteps, {}, {}, {}, {}}};

namespace {
// What Utf16ToUtf8 writes for a surrogate that is not half of a pair.
constexpr char16_t Replacement = 0xFFFD;
}  // namespace

std::int64_t Utf8Units(const std::uint8_t* Src, std::int64_t Count, const TImplementation& With) {
  std::int64_t Units = 0;
  for (std::int64_t I = 0; I < Count;) {
    for (const TUtf8Steps* Step : With.Utf8) Units += Step->DecodedLength(Src, Count, I);
    if (I == Count) break;
    const std::int64_t Ascii = AsciiRun(Src + I, Count - I);
    Units += Ascii;
    I += Ascii;
    if (I == Count) break;
    char32_t Code;
    I += NextSequence(Src + I, Count - I, Code);
    Units += Code >= 0x10000 ? 2 : 1;
  }
  return Units;
}

// Gives DecodeSequence's result for callers that work in 32-bit sizes.
std::int32_t Utf8Sequence(const std::uint8_t* P, std::int32_t Left, char32_t& Code) {
  return DecodeSequence(P, Left, Code);
}

// DstCapacity and the result count code units of two bytes each; with Dst null the size comes from
// the best implementation's count, else 0 where the text does not fit.
std::int32_t Utf8ToUtf16(const char* Source, std::int32_t Count, std::uint8_t* Dst, std::int32_t DstCapacity,
                         TByteOrder Order) {
  const auto* Src = reinterpret_cast<const std::uint8_t*>(Source);
  if (Dst == nullptr) return static_cast<std::int32_t>(Utf8Units(Src, Count, BestImplementation()));
  std::int64_t Units = 0;
  for (std::int64_t I = 0; I < Count;) {
    const std::int64_t Ascii = AsciiRun(Src + I, Count - I);
    if (Units + Ascii > DstCapacity) return 0;
    std::uint8_t* Out = Dst + 2 * Units;
    for (std::int64_t K = 0; K < Ascii; ++K) StoreUnit(Out + 2 * K, Src[I + K], Order);
    Units += Ascii;
    I += Ascii;
    if (I == Count) break;
    char32_t Code;
    I += NextSequence(Src + I, Count - I, Code);
    const int Needed = Code >= 0x10000 ? 2 : 1;
    if (Units + Needed > DstCapacity) return 0;
    Out = Dst + 2 * Units;
    if (Needed == 2) {
      // The high surrogate is 0xD800 + ((Code - 0x10000) >> 10), folded to 0xD7C0 + (Code >> 10):
      // U+1F600 gives 0xD83D, then 0xDE00 from its low ten bits.
      StoreUnit(Out, static_cast<char16_t>(0xD7C0 + (Code >> 10)), Order);
      StoreUnit(Out + 2, static_cast<char16_t>(0xDC00 | (Code & 0x3FF)), Order);
    } else {
      StoreUnit(Out, static_cast<char16_t>(Code), Order);
    }
    Units += Needed;
  }
  return static_cast<std::int32_t>(Units);
}

// Count is in code units; with Dst null only the byte length is summed.
std::int32_t Utf16ToUtf8(const std::uint8_t* Src, std::int32_t Count, TByteOrder Order, char* Dst,
                         std::int32_t DstCapacity) {
  const bool CountOnly = Dst == nullptr;
  std::int64_t Bytes = 0;
  for (std::int64_t I = 0; I < Count;) {
    // Runs of ASCII code units, the common case, a unit at a time without branches
    // beyond the one test.
    char32_t Code = LoadUnit(Src + 2 * I, Order);
    ++I;
    if (Code >= 0xD800 && Code < 0xE000) {
      // Only a high surrogate followed by a low one makes a pair; a lone low, a high at the end,
      // or a high before anything else gives U+FFFD, and the unit after an unpaired high is read
      // again on its own.
      const bool Paired = Code < 0xDC00 && I < Count;
      const char32_t Next = Paired ? LoadUnit(Src + 2 * I, Order) : 0;
      if (Paired && Next >= 0xDC00 && Next < 0xE000) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        Code = 0x10000 + ((Code - 0xD800) << 10) + (Next - 0xDC00);
        ++I;
      } else {
        Code = Replacement;
      }
    }
    const int Length = Code < 0x80 ? 1 : Code < 0x800 ? 2 : Code < 0x10000 ? 3 : 4;
    if (!CountOnly) {
      if (Bytes + Length > DstCapacity) return 0;
      auto* Out = reinterpret_cast<std::uint8_t*>(Dst + Bytes);
      switch (Length) {
        case 1:
          Out[0] = static_cast<std::uint8_t>(Code);
          break;
        case 2:
          Out[0] = static_cast<std::uint8_t>(0xC0 | (Code >> 6));
          Out[1] = static_cast<std::uint8_t>(0x80 | (Code & 0x3F));
          break;
        case 3:
          Out[0] = static_cast<std::uint8_t>(0xE0 | (Code >> 12));
          Out[1] = static_cast<std::uint8_t>(0x80 | ((Code >> 6) & 0x3F));
          Out[2] = static_cast<std::uint8_t>(0x80 | (Code & 0x3F));
          break;
        default:
          Out[0] = static_cast<std::uint8_t>(0xF0 | (Code >> 18));
          Out[1] = static_cast<std::uint8_t>(0x80 | ((Code >> 12) & 0x3F));
          Out[2] = static_cast<std::uint8_t>(0x80 | ((Code >> 6) & 0x3F));
          Out[3] = static_cast<std::uint8_t>(0x80 | (Code & 0x3F));
      }
    }
    Bytes += Length;
    // The result is 32-bit, so a text whose UTF-8 passes INT32_MAX gives 0, counted or written.
    if (Bytes > INT32_MAX) return 0;
  }
  return static_cast<std::int32_t>(Bytes);
}

}  // namespace platform::detail
