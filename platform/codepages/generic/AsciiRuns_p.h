// NOT PART OF THE PUBLIC API: the double-byte pages' steps over runs of ASCII (Kernels_p.h's
// TAsciiSteps), written once over an instruction set's primitives `S`:
//
//   S::Bytes                  the bytes a block: 16, 32, ...
//   S::High(P)                a bit for each byte of the block at `P` above ASCII
//   S::Copy(P, Out)           the block at `P` stored at `Out`
//   S::Widen<Order>(P, Out)   the block's bytes stored as code units in `Order`
//   S::AllAscii<Order>(P)     whether the `S::Bytes` code units at `P` are below 0x80
//   S::Narrow<Order>(P, Out)  those units stored as their low bytes
//
// Each primitive carries its instruction set's target attribute (Target_p.h); the loops
// here are inlined into the step that instantiates them, which carries it too, so the
// primitives are inlined in turn. Each loop takes whole blocks while they are ASCII, then
// the ASCII bytes (units) of the block where the run stops one at a time, so that the
// caller's scalar loop is not called back for each. None reads or writes past `Count`.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/codepages/CodePageTables_p.h"
#include "platform/codepages/generic/ByteOrder_p.h"

namespace platform::detail::generic {

// The tails, from `I` on, within `Count`: the whole of the scalar reference's steps.
inline std::int64_t AsciiTail(const std::uint8_t* Src, std::int64_t I, std::int64_t Count) {
  while (I < Count && Src[I] < 0x80) ++I;
  return I;
}
inline std::int64_t CopyTail(const std::uint8_t* Src, std::int64_t I, std::int64_t Count, std::uint8_t* Dst) {
  for (; I < Count && Src[I] < 0x80; ++I) Dst[I] = Src[I];
  return I;
}
template <TByteOrder Order>
inline std::int64_t WidenTail(const std::uint8_t* Src, std::int64_t I, std::int64_t Count, std::uint8_t* Dst) {
  for (; I < Count && Src[I] < 0x80; ++I) StoreUnit(Dst + 2 * I, Src[I], Order);
  return I;
}
template <TByteOrder Order, bool Store>
inline std::int64_t NarrowTail(const std::uint8_t* Src, std::int64_t I, std::int64_t Count, std::uint8_t* Dst) {
  for (; I < Count; ++I) {
    const char16_t U = LoadUnit(Src + 2 * I, Order);
    if (U >= 0x80) break;
    if constexpr (Store) Dst[I] = static_cast<std::uint8_t>(U);
  }
  return I;
}

// The length of the run of ASCII bytes from `Src`.
template <class S>
[[gnu::always_inline]] inline std::int64_t AsciiLength(const std::uint8_t* Src, std::int64_t Count) {
  std::int64_t I = 0;
  for (; I + S::Bytes <= Count; I += S::Bytes)
    if (const auto High = S::High(Src + I); High != 0) return I + std::countr_zero(High);
  return AsciiTail(Src, I, Count);
}

// Copies the run of ASCII bytes from `Src` to `Dst`; its length.
template <class S>
[[gnu::always_inline]] inline std::int64_t CopyAscii(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst) {
  std::int64_t I = 0;
  for (; I + S::Bytes <= Count && S::High(Src + I) == 0; I += S::Bytes) S::Copy(Src + I, Dst + I);
  return CopyTail(Src, I, Count, Dst);
}

// Widens the run of ASCII bytes from `Src` to code units in `Order`; its length.
template <class S, TByteOrder Order>
[[gnu::always_inline]] inline std::int64_t WidenAscii(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst) {
  std::int64_t I = 0;
  for (; I + S::Bytes <= Count && S::High(Src + I) == 0; I += S::Bytes) S::template Widen<Order>(Src + I, Dst + 2 * I);
  return WidenTail<Order>(Src, I, Count, Dst);
}
template <class S>
[[gnu::always_inline]] inline std::int64_t WidenAscii(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst,
                                                      TByteOrder Order) {
  return InOrder(
      Order, [&](auto O) __attribute__((always_inline)) { return WidenAscii<S, O.value>(Src, Count, Dst); });
}

// The run of code units below 0x80 from `Src`: narrowed to bytes at `Dst` where `Store`;
// its length.
template <class S, TByteOrder Order, bool Store>
[[gnu::always_inline]] inline std::int64_t NarrowAscii(const std::uint8_t* Src, std::int64_t Count, std::uint8_t* Dst) {
  std::int64_t I = 0;
  for (; I + S::Bytes <= Count && S::template AllAscii<Order>(Src + 2 * I); I += S::Bytes)
    if constexpr (Store) S::template Narrow<Order>(Src + 2 * I, Dst + I);
  return NarrowTail<Order, Store>(Src, I, Count, Dst);
}
template <class S>
[[gnu::always_inline]] inline std::int64_t NarrowAscii(const std::uint8_t* Src, std::int64_t Count, TByteOrder Order,
                                                       std::uint8_t* Dst) {
  return InOrder(
      Order, [&](auto O) __attribute__((always_inline)) { return NarrowAscii<S, O.value, true>(Src, Count, Dst); });
}
template <class S>
[[gnu::always_inline]] inline std::int64_t AsciiUnitLength(const std::uint8_t* Src, std::int64_t Count,
                                                           TByteOrder Order) {
  return InOrder(
      Order, [&](auto O)
                 __attribute__((always_inline)) { return NarrowAscii<S, O.value, false>(Src, Count, nullptr); });
}

}  // namespace platform::detail::generic
