// NOT PART OF THE PUBLIC API: how a shared encoding is published. Exposed so that
// tests can race the mechanism itself with encodings that count their lives.
#pragma once

#include <atomic>
#include <memory>

#include "encodings/TestEncoding1.h"

namespace TestEncoding1::detail {

using TSharedSlot = std::atomic<const TEncoding*>;

// One indivisible compare-and-exchange with a full barrier: stores `Candidate` if the
// slot holds `Expected`, and returns what the slot held before either way.
inline const TEncoding* PublishShared(TSharedSlot& Slot, const TEncoding* Candidate, const TEncoding* Expected) {
  Slot.compare_exchange_strong(Expected, Candidate, std::memory_order_seq_cst);
  return Expected;
}

// The instance in `Slot`, made by `Make` if the slot is empty. Threads that race for
// an empty slot may each make one; the first to publish wins, every other destroys
// its own at once, and all return the winner's.
template <class TMake>
const TEncoding* ObtainShared(TSharedSlot& Slot, TMake&& Make) {
  if (const TEncoding* Existing = Slot.load(std::memory_order_acquire)) return Existing;
  std::unique_ptr<const TEncoding> Fresh(Make());
  if (PublishShared(Slot, Fresh.get(), nullptr) == nullptr)
    Fresh.release();  // the slot owns it now
  else
    Fresh.reset();
  return Slot.load(std::memory_order_acquire);
}

}  // namespace TestEncoding1::detail
