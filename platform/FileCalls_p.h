// The seam through which tests make the streams' system calls fail, one at a time.
//
// Every call that Streams.cpp makes to the file system asks `FaultHook` first (when
// one is set) with the call's name: the system call's own ("open", "write", "rename"),
// or for one that serves several steps, the step's ("open-unnamed" for O_TMPFILE,
// "fstat-open" while opening to read, "open-folder" and "fsync-folder" for making a
// rename durable). The hook answers 0 to let the call run, an error
// number to make it fail with that error as the system would, or `ShortCount` to make a
// read or write move fewer bytes than asked (other calls then run normally). A test
// can also end the process from the hook, to stand for a crash at that step.
//
// Not for use outside tests: the hook is a plain global, read without a lock.
#pragma once

namespace platform::detail {

constexpr int ShortCount = -1;

using TFaultHook = int (*)(const char* Call);
extern TFaultHook FaultHook;

}  // namespace platform::detail
