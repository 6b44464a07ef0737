/*
 * Draws a text bar on a terminal descriptor, throttled by a steady-clock deadline. The constructor
 * decides once whether the bar is on; Update redraws only after the deadline, then moves it 200 ms
 * on; the destructor wipes the line if any draw was written.
 */
#include "convert/Progress.h"

#include <unistd.h>

#include <algorithm>
#include <string>

namespace convert {

namespace {
// Below this a conversion ends before a bar could say anything.
constexpr std::int64_t LongInput = 64ll << 20;
constexpr int Width = 30;
}  // namespace

// An unknown size (-1) keeps the bar off, so FTotal is positive whenever Draw divides by it.
TProgress::TProgress(int Fd, std::int64_t Total, bool Wanted)
    : FFd(Fd), FTotal(Total), FOn(Wanted && Total >= LongInput && ::isatty(Fd) == 1) {
  FNext = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
}

TProgress::~TProgress() {
  if (FShown) {
    static const char Wipe[] = "\r\033[K";
    [[maybe_unused]] const auto Ignored = ::write(FFd, Wipe, sizeof Wipe - 1);
  }
}

void TProgress::Update(std::int64_t Done) {
  if (!FOn) return;
  const auto Now = std::chrono::steady_clock::now();
  if (Now < FNext) return;
  FNext = Now + std::chrono::milliseconds(200);
  Draw(Done);
}

void TProgress::Draw(std::int64_t Done) {
  const std::int64_t Part = std::min(Done, FTotal);
  // Example: FTotal 128 MiB, Done 32 MiB gives Filled 7 and 25%.
  const int Filled = static_cast<int>(Part * Width / FTotal);
  std::string Line = "\r" + std::to_string(Part * 100 / FTotal) + "% [" + std::string(Filled, '#') +
                     std::string(Width - Filled, '.') + "] " + std::to_string(Part >> 20) + "/" +
                     std::to_string(FTotal >> 20) + " MiB";
  // Once any write succeeded FShown stays true, so the destructor wipes.
  FShown = ::write(FFd, Line.data(), Line.size()) > 0 || FShown;
}

}  // namespace convert
