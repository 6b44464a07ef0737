// A progress bar on standard error, for a long conversion on a terminal.
#pragma once

#include <chrono>
#include <cstdint>

namespace convert {

// Draws "NN% [#####.....] done/total MiB" on `Fd`, redrawn at most five times a second,
// and wipes it when destroyed. Draws nothing unless `Fd` is a terminal and the input's
// size is known and large enough for a bar to help.
class TProgress {
 public:
  TProgress(int Fd, std::int64_t Total, bool Wanted);
  ~TProgress();
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;

  void Update(std::int64_t Done);

 private:
  void Draw(std::int64_t Done);
  int FFd;
  std::int64_t FTotal;
  bool FShown = false, FOn = false;
  std::chrono::steady_clock::time_point FNext;
};

}  // namespace convert
