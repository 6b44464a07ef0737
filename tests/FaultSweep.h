// Every file system call of an operation failing in turn, through the streams' seam:
// for N = 1, 2, ... the operation runs afresh with its N-th call failing, until it
// makes fewer than N calls.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "platform/FileCalls_p.h"

namespace faultsweep {

// The faults of a sweep: real errors of a disk, an interrupted call, a short transfer.
struct TFault {
  const char* Name;
  int Code;  // an error number, or platform::detail::ShortCount
};
inline const TFault Faults[] = {{"EIO", EIO},
                                {"ENOSPC", ENOSPC},
                                {"EDQUOT", EDQUOT},
                                {"EINTR", EINTR},
                                {"ShortCount", platform::detail::ShortCount}};

class TInjector {
 public:
  // Fails the `At`-th call with `Fault`; a file system without unnamed files when
  // `NoUnnamedFiles`.
  static void Arm(int At, int Fault, bool NoUnnamedFiles) {
    Calls = 0;
    FailAt = At;
    Code = Fault;
    NoUnnamed = NoUnnamedFiles;
    FailedCall.clear();
    platform::detail::FaultHook = &Hook;
  }
  static void Disarm() { platform::detail::FaultHook = nullptr; }

  static inline int Calls = 0;
  static inline std::string FailedCall;  // empty when the operation ended first

 private:
  static int Hook(const char* Call) {
    if (NoUnnamed && std::string(Call) == "open-unnamed") return EOPNOTSUPP;
    if (++Calls != FailAt) return 0;
    FailedCall = Call;
    return Code;
  }
  static inline int FailAt = 0, Code = 0;
  static inline bool NoUnnamed = false;
};

// The owner and group the swept file is given: another user's where the tests run as
// root (so that keeping them is seen), else the user's own.
inline uid_t SweptOwner() { return geteuid() == 0 ? 1234 : geteuid(); }
inline gid_t SweptGroup() { return geteuid() == 0 ? 5678 : getegid(); }

struct TCounts {
  int CallsFailed = 0;   // runs in which one call was made to fail
  int Reported = 0;      // of those, runs that raised the exact error
  int Completed = 0;     // of those, runs the fault did not stop (retried, a short count)
  int FilesLost = 0;     // runs after which the file held neither its old nor its new content
  int StrayFiles = 0;    // runs that left a file behind
  int WrongOutcome = 0;  // success reported for failed work, or a wrong error
};

inline bool IsFault(int Code) { return Code != EINTR && Code != platform::detail::ShortCount; }

// What a save must raise when its `Call` fails with `Fault`: nothing when the call is
// made again or completed (an interrupted call, a short transfer), when the new file
// is already in place (closing, making the rename durable), when removing what crashed
// saves left or locking the save's own temporary file fails (neither is needed for this
// save's text); "Stream write error" when the content cannot be written; else the
// system's reason, naming the file.
inline std::string SaveError(const std::string& Call, int Fault, const std::string& Path) {
  const bool Optional = Call == "close" || Call == "open-folder" || Call == "fsync-folder" || Call == "flock" ||
                        Call.ends_with("-leftover") || Call.ends_with("-leftovers");
  if (!IsFault(Fault) || Optional) return "";
  if (Call == "write" || Call == "fsync") return "Stream write error";
  return "Cannot create file \"" + Path + "\". " + testsupport::ErrorText(Fault);
}

// The same for a load: opening fails with the system's reason; reading, or asking the
// size or position of the open file, with "Stream read error".
inline std::string LoadError(const std::string& Call, int Fault, const std::string& Path) {
  if (!IsFault(Fault) || Call == "close") return "";
  if (Call == "open" || Call == "fstat-open")
    return "Cannot open file \"" + Path + "\". " + testsupport::ErrorText(Fault);
  return "Stream read error";
}

// One run: `Setup` makes a fresh file; `Operation` returns the error's message, or an
// empty string on success. `Check` gets the failed call's name and the message, and
// adds the run to the counts.
inline TCounts Sweep(int Fault, bool NoUnnamedFiles, const std::function<void()>& Setup,
                     const std::function<std::string()>& Operation,
                     const std::function<void(const std::string& Call, const std::string& Message, TCounts&)>& Check) {
  TCounts Counts;
  for (int At = 1;; ++At) {
    Setup();
    TInjector::Arm(At, Fault, NoUnnamedFiles);
    const std::string Message = Operation();
    TInjector::Disarm();
    if (TInjector::FailedCall.empty()) break;  // done before its At-th call
    ++Counts.CallsFailed;
    Check(TInjector::FailedCall, Message, Counts);
  }
  return Counts;
}

}  // namespace faultsweep
