/*
 * Wraps each system call the file code makes in one loop that retries on EINTR and has a test
 * seam. When a hook is set, each wrapper asks it by call name before running the call. The hook
 * may fail the call with an errno, or make a read or write move fewer bytes. CreateInPlace uses
 * these wrappers to create or truncate a path for writing. It accepts a regular file, a FIFO or a
 * device without waiting at open time.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileCalls_p.h"

namespace platform {

namespace detail {
// Null by default; then every wrapper is just the system call plus the EINTR retry.
TFaultHook FaultHook = nullptr;
}  // namespace detail

namespace sys {

namespace {

// Runs `Real` unless the seam makes it fail. `Real` takes whether to move fewer bytes
// than asked.
template <class TReal>
auto Call(const char* Name, TReal&& Real) -> decltype(Real(false)) {
  for (;;) {
    bool Short = false;
    // The hook answers ShortCount to shorten the call, or a positive errno to fail it without
    // running it; any other answer lets the call run unchanged.
    if (detail::FaultHook != nullptr) {
      const int Fault = detail::FaultHook(Name);
      if (Fault == detail::ShortCount) {
        Short = true;
      } else if (Fault > 0) {
        errno = Fault;
        // An injected EINTR goes back to the hook just as a real one is retried, so a test can
        // check that interrupted calls restart.
        if (Fault == EINTR) continue;
        // -1, cast to the call's own result type (int, ssize_t or off_t), matches how the real
        // call reports failure.
        return static_cast<decltype(Real(false))>(-1);
      }
    }
    const auto Result = Real(Short);
    // Only a negative result with EINTR is retried; any other failure is returned with errno as
    // the call left it.
    if (Result < 0 && errno == EINTR) continue;
    return Result;
  }
}

// Halves the count, e.g. 4096 becomes 2048; 0 and 1 stay as they are, so a shortened read never
// asks for zero bytes, which would read as end of file.
std::size_t Shorter(std::size_t Count, bool Short) { return Short && Count > 1 ? Count / 2 : Count; }

}  // namespace

int Open(const std::string& Path, int Flags, mode_t Mode, const char* Name) {
  // O_CLOEXEC is added to every open, so the handle is closed in any program started by exec.
  return Call(Name, [&](bool) { return ::open(Path.c_str(), Flags | O_CLOEXEC, Mode); });
}
int OpenAt(int Folder, const std::string& Name, int Flags, const char* CallName) {
  return Call(CallName, [&](bool) { return ::openat(Folder, Name.c_str(), Flags | O_CLOEXEC); });
}
int Fstat(int Handle, struct stat* Info, const char* Name) {
  return Call(Name, [&](bool) { return ::fstat(Handle, Info); });
}
int FstatAt(int Folder, const std::string& Name, struct stat* Info, const char* CallName) {
  // With AT_SYMLINK_NOFOLLOW a symbolic link is described itself, not the file it points to.
  return Call(CallName, [&](bool) { return ::fstatat(Folder, Name.c_str(), Info, AT_SYMLINK_NOFOLLOW); });
}
int Stat(const std::string& Path, struct stat* Info) {
  return Call("stat", [&](bool) { return ::stat(Path.c_str(), Info); });
}
int Lstat(const std::string& Path, struct stat* Info) {
  return Call("lstat", [&](bool) { return ::lstat(Path.c_str(), Info); });
}
int StatX(const std::string& Path, struct statx* Info) {
  return Call("statx", [&](bool) { return ::statx(AT_FDCWD, Path.c_str(), 0, STATX_BASIC_STATS, Info); });
}
ssize_t ReadLink(const std::string& Path, char* Buffer, std::size_t Size) {
  return Call("readlink", [&](bool) { return ::readlink(Path.c_str(), Buffer, Size); });
}
int Access(const std::string& Path, int Mode) {
  // AT_EACCESS makes the check use the effective user and group IDs rather than the real ones.
  return Call("access", [&](bool) { return ::faccessat(AT_FDCWD, Path.c_str(), Mode, AT_EACCESS); });
}
ssize_t Read(int Handle, void* Buffer, std::size_t Count) {
  return Call("read", [&](bool Short) { return ::read(Handle, Buffer, Shorter(Count, Short)); });
}
ssize_t Write(int Handle, const void* Buffer, std::size_t Count) {
  return Call("write", [&](bool Short) { return ::write(Handle, Buffer, Shorter(Count, Short)); });
}
off_t Seek(int Handle, off_t Offset, int Whence) {
  return Call("lseek", [&](bool) { return ::lseek(Handle, Offset, Whence); });
}
int Sync(int Handle, const char* Name) {
  return Call(Name, [&](bool) { return ::fsync(Handle); });
}
int Blocking(int Handle) {
  return Call("fcntl", [&](bool) {
    const int Flags = ::fcntl(Handle, F_GETFL);
    // Clears only O_NONBLOCK and keeps the other status flags; if F_GETFL fails, its -1 is passed
    // through with its errno.
    return Flags < 0 ? Flags : ::fcntl(Handle, F_SETFL, Flags & ~O_NONBLOCK);
  });
}
int Lock(int Handle, int Operation, const char* Name) {
  return Call(Name, [&](bool) { return ::flock(Handle, Operation); });
}
int Unlink(const std::string& Path) {
  return Call("unlink", [&](bool) { return ::unlink(Path.c_str()); });
}
int UnlinkAt(int Folder, const std::string& Name, const char* CallName) {
  return Call(CallName, [&](bool) { return ::unlinkat(Folder, Name.c_str(), 0); });
}
int Rename(const std::string& From, const std::string& To) {
  return Call("rename", [&](bool) { return ::rename(From.c_str(), To.c_str()); });
}
int Link(const std::string& From, const std::string& To) {
  // AT_SYMLINK_FOLLOW makes the new name link to the target when From is a symbolic link.
  return Call("linkat",
              [&](bool) { return ::linkat(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), AT_SYMLINK_FOLLOW); });
}
int Chmod(int Handle, mode_t Mode) {
  return Call("fchmod", [&](bool) { return ::fchmod(Handle, Mode); });
}
int Chown(int Handle, uid_t Owner, gid_t Group) {
  return Call("fchown", [&](bool) { return ::fchown(Handle, Owner, Group); });
}
ssize_t ListAttributes(int Handle, char* Buffer, std::size_t Size) {
  return Call("flistxattr", [&](bool) { return ::flistxattr(Handle, Buffer, Size); });
}
ssize_t GetAttribute(int Handle, const char* Name, void* Buffer, std::size_t Size) {
  return Call("fgetxattr", [&](bool) { return ::fgetxattr(Handle, Name, Buffer, Size); });
}
int SetAttribute(int Handle, const char* Name, const void* Value, std::size_t Size) {
  return Call("fsetxattr", [&](bool) { return ::fsetxattr(Handle, Name, Value, Size, 0); });
}
int RemoveAttribute(int Handle, const char* Name) {
  return Call("fremovexattr", [&](bool) { return ::fremovexattr(Handle, Name); });
}
void Close(int Handle) {
  // The hook is told of the call, but its answer is not used; close runs exactly once and is never
  // retried.
  if (detail::FaultHook != nullptr) detail::FaultHook("close");
  ::close(Handle);
}

}  // namespace sys

namespace detail {

int CreateInPlace(const std::string& Path) {
  // O_NONBLOCK means opening a FIFO or device does not wait; the flag is cleared below for
  // anything that is not a regular file.
  int Handle = sys::Open(Path, O_RDWR | O_CREAT | O_TRUNC | O_NONBLOCK, 0666);
  if (Handle < 0) return -1;
  struct stat Info {};
  if (sys::Fstat(Handle, &Info) != 0) {
    // errno is saved across Close, which may change it, so the caller sees the error from fstat.
    const int Error = errno;
    sys::Close(Handle);
    errno = Error;
    return -1;
  }
  // A regular file keeps O_NONBLOCK, which has no effect on regular-file reads and writes.
  if (S_ISREG(Info.st_mode)) return Handle;
  if (S_ISFIFO(Info.st_mode)) {
    sys::Close(Handle);
    // The FIFO is reopened write-only; with O_NONBLOCK this fails with ENXIO when no process has
    // it open for reading, so the caller gets -1 instead of waiting.
    Handle = sys::Open(Path, O_WRONLY | O_NONBLOCK);
    if (Handle < 0) return -1;
  }
  // FIFOs and devices get blocking mode back, so later writes wait for room instead of failing
  // with EAGAIN.
  if (sys::Blocking(Handle) != 0) {
    const int Error = errno;
    sys::Close(Handle);
    errno = Error;
    return -1;
  }
  return Handle;
}

}  // namespace detail

}  // namespace platform
