#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/FileCalls_p.h"

namespace platform {

namespace detail {
TFaultHook FaultHook = nullptr;
}  // namespace detail

TStream::~TStream() = default;

void TStream::WriteBuffer(const void* Buffer, std::int32_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError();
}

bool TStream::ReadUnsized(std::vector<std::uint8_t>&) { return false; }

std::vector<std::uint8_t> ReadRemainder(TStream& Stream) {
  std::vector<std::uint8_t> Buffer;
  if (Stream.ReadUnsized(Buffer)) return Buffer;
  const std::int64_t Remainder = Stream.Size() - Stream.Position();
  if (Remainder < 0 || Remainder > INT32_MAX) throw ERangeError();
  const auto Count = static_cast<std::int32_t>(Remainder);
  Buffer.resize(static_cast<std::size_t>(Count));
  if (Count != 0 && Stream.Read(Buffer.data(), Count) != Count) throw EReadError();
  return Buffer;
}

// ---------------------------------------------------------------------------
// The system calls, each through the fault seam.

namespace {
namespace sys {

// Runs `Real` unless the seam makes it fail; an interrupted call, real or injected, is
// made again. `Real` takes whether to move fewer bytes than asked.
template <class TReal>
auto Call(const char* Name, TReal&& Real) -> decltype(Real(false)) {
  for (;;) {
    bool Short = false;
    if (detail::FaultHook != nullptr) {
      const int Fault = detail::FaultHook(Name);
      if (Fault == detail::ShortCount) {
        Short = true;
      } else if (Fault > 0) {
        errno = Fault;
        if (Fault == EINTR) continue;
        return static_cast<decltype(Real(false))>(-1);
      }
    }
    const auto Result = Real(Short);
    if (Result < 0 && errno == EINTR) continue;
    return Result;
  }
}

std::size_t Shorter(std::size_t Count, bool Short) { return Short && Count > 1 ? Count / 2 : Count; }

// `Name` tells the seam which call this is where one call serves several steps.
int Open(const std::string& Path, int Flags, mode_t Mode = 0, const char* Name = "open") {
  return Call(Name, [&](bool) { return ::open(Path.c_str(), Flags | O_CLOEXEC, Mode); });
}
int Fstat(int Handle, struct stat* Info, const char* Name = "fstat") {
  return Call(Name, [&](bool) { return ::fstat(Handle, Info); });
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
int Sync(int Handle, const char* Name = "fsync") {
  return Call(Name, [&](bool) { return ::fsync(Handle); });
}
int Blocking(int Handle) {
  return Call("fcntl", [&](bool) {
    const int Flags = ::fcntl(Handle, F_GETFL);
    return Flags < 0 ? Flags : ::fcntl(Handle, F_SETFL, Flags & ~O_NONBLOCK);
  });
}
int Unlink(const std::string& Path) {
  return Call("unlink", [&](bool) { return ::unlink(Path.c_str()); });
}
int Rename(const std::string& From, const std::string& To) {
  return Call("rename", [&](bool) { return ::rename(From.c_str(), To.c_str()); });
}
int Link(const std::string& From, const std::string& To) {
  return Call("linkat",
              [&](bool) { return ::linkat(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), AT_SYMLINK_FOLLOW); });
}
int Chmod(int Handle, mode_t Mode) {
  return Call("fchmod", [&](bool) { return ::fchmod(Handle, Mode); });
}
int Chown(int Handle, uid_t Owner, gid_t Group) {
  return Call("fchown", [&](bool) { return ::fchown(Handle, Owner, Group); });
}
// The handle is gone afterwards whatever the result (as on Linux), so it is never
// closed twice; the result is not looked at: every byte that matters was flushed before.
void Close(int Handle) {
  if (detail::FaultHook != nullptr) detail::FaultHook("close");
  ::close(Handle);
}

}  // namespace sys

// Keeps reading or writing until all is moved, the end is reached or the system fails.
template <class TCall>
std::int32_t Transfer(std::int32_t Count, TCall&& Call) {
  std::int32_t Done = 0;
  while (Done < Count) {
    const ssize_t Step = Call(Done, static_cast<std::size_t>(Count - Done));
    if (Step <= 0) break;
    Done += static_cast<std::int32_t>(Step);
  }
  return Done;
}

// Opens `Path` to write as a plain create does: created when missing, truncated, read
// and write. A pipe is opened to write only and without waiting, so that one nobody
// reads fails (ENXIO) instead of swallowing the bytes or blocking; a device or pipe then
// blocks on writes as usual. -1 and errno on failure.
int CreateInPlace(const std::string& Path) {
  int Handle = sys::Open(Path, O_RDWR | O_CREAT | O_TRUNC | O_NONBLOCK, 0666);
  if (Handle < 0) return -1;
  struct stat Info {};
  if (sys::Fstat(Handle, &Info) != 0) {
    const int Error = errno;
    sys::Close(Handle);
    errno = Error;
    return -1;
  }
  if (S_ISREG(Info.st_mode)) return Handle;
  if (S_ISFIFO(Info.st_mode)) {
    sys::Close(Handle);
    Handle = sys::Open(Path, O_WRONLY | O_NONBLOCK);
    if (Handle < 0) return -1;
  }
  if (sys::Blocking(Handle) != 0) {
    const int Error = errno;
    sys::Close(Handle);
    errno = Error;
    return -1;
  }
  return Handle;
}

}  // namespace

// ---------------------------------------------------------------------------
// TFileStream

TFileStream::TFileStream(const std::string& FileName, std::uint16_t Mode) {
  if (Mode == fmCreate) {
    FHandle = CreateInPlace(FileName);
    if (FHandle < 0) throw EFCreateError(FileName, errno);
    return;
  }
  // Without waiting: opening a pipe or a device to read must not block until some
  // other program opens its other end.
  FHandle = sys::Open(FileName, O_RDONLY | O_NONBLOCK);
  if (FHandle < 0) throw EFOpenError(FileName, errno);
  struct stat Info {};
  int Error = 0;
  if (sys::Fstat(FHandle, &Info, "fstat-open") != 0)
    Error = errno;
  else if (S_ISDIR(Info.st_mode))
    Error = EISDIR;
  else if (S_ISFIFO(Info.st_mode) && sys::Blocking(FHandle) != 0)  // read until its writers are gone
    Error = errno;
  if (Error != 0) {
    sys::Close(std::exchange(FHandle, -1));
    throw EFOpenError(FileName, Error);
  }
  // A pipe, a device (still without waiting), or a file whose size says nothing (those
  // of /proc show 0).
  FUnsized = !S_ISREG(Info.st_mode) || Info.st_size == 0;
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) sys::Close(FHandle);
}

TFileStream::TFileStream(TFileStream&& Other) noexcept
    : FHandle(std::exchange(Other.FHandle, -1)), FUnsized(Other.FUnsized) {}

TFileStream& TFileStream::operator=(TFileStream&& Other) noexcept {
  if (this != &Other) {
    if (FHandle >= 0) sys::Close(FHandle);
    FHandle = std::exchange(Other.FHandle, -1);
    FUnsized = Other.FUnsized;
  }
  return *this;
}

std::int64_t TFileStream::Size() const {
  struct stat Info {};
  if (sys::Fstat(FHandle, &Info) != 0) throw EReadError();
  return static_cast<std::int64_t>(Info.st_size);
}

std::int64_t TFileStream::Position() const {
  const off_t Pos = sys::Seek(FHandle, 0, SEEK_CUR);
  if (Pos < 0 && errno == ESPIPE) return 0;  // a pipe has no position
  if (Pos < 0) throw EReadError();
  return static_cast<std::int64_t>(Pos);
}

void TFileStream::SetPosition(std::int64_t Pos) { sys::Seek(FHandle, static_cast<off_t>(Pos), SEEK_SET); }

std::int32_t TFileStream::Read(void* Buffer, std::int32_t Count) {
  if (Count <= 0) return 0;
  return Transfer(Count, [&](std::int32_t Done, std::size_t Left) {
    return sys::Read(FHandle, static_cast<char*>(Buffer) + Done, Left);
  });
}

std::int32_t TFileStream::Write(const void* Buffer, std::int32_t Count) {
  if (Count <= 0) return 0;
  return Transfer(Count, [&](std::int32_t Done, std::size_t Left) {
    return sys::Write(FHandle, static_cast<const char*>(Buffer) + Done, Left);
  });
}

bool TFileStream::ReadUnsized(std::vector<std::uint8_t>& Bytes) {
  if (!FUnsized) return false;
  constexpr std::size_t Step = 64 * 1024;
  std::size_t Done = 0;
  for (;;) {
    if (Bytes.size() - Done < Step) Bytes.resize(Done + Step);
    const ssize_t Got = sys::Read(FHandle, Bytes.data() + Done, Step);
    if (Got < 0 && errno == EAGAIN) break;  // a device (a terminal) holds no more now
    if (Got < 0) throw EReadError();
    if (Got == 0) break;
    Done += static_cast<std::size_t>(Got);
    if (Done > static_cast<std::size_t>(INT32_MAX)) throw ERangeError();  // counts are 32-bit
  }
  Bytes.resize(Done);
  return true;
}

bool TFileStream::Flush() {
  if (sys::Sync(FHandle) == 0) return true;
  // A pipe or a device holds nothing to flush.
  return errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

// ---------------------------------------------------------------------------
// TReplaceFileStream

struct TReplacePlan {
  std::string TargetPath;
  std::string TemporaryPath;  // the temporary file's name, or where it will be linked
  bool Named = false;         // the temporary file has its name from the start
  bool Replaces = false;
  bool TargetExists = false;
  int Handle = -1;
};

namespace {

std::string DirectoryOf(const std::string& Path) {
  const auto Slash = Path.rfind('/');
  if (Slash == std::string::npos) return ".";
  return Slash == 0 ? "/" : Path.substr(0, Slash);
}

std::string BaseNameOf(const std::string& Path) {
  const auto Slash = Path.rfind('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// The file that `FileName` names, symbolic links followed; it need not exist, but a
// symbolic link whose target is missing leads to where a plain create would put it.
std::string FollowLinks(const std::string& FileName) {
  std::string Path = FileName;
  for (int Hops = 0;; ++Hops) {
    struct stat Info {};
    if (sys::Lstat(Path, &Info) != 0) {
      if (errno == ENOENT) return Path;
      throw EFCreateError(FileName, errno);
    }
    if (!S_ISLNK(Info.st_mode)) return Path;
    if (Hops == 40) throw EFCreateError(FileName, ELOOP);
    std::string Link(PATH_MAX, '\0');
    const ssize_t Length = sys::ReadLink(Path, Link.data(), Link.size());
    if (Length < 0) throw EFCreateError(FileName, errno);
    Link.resize(static_cast<std::size_t>(Length));
    Path = !Link.empty() && Link.front() == '/' ? Link : DirectoryOf(Path) + "/" + Link;
  }
}

// One fixed-length name per target, beside it: short enough for any folder, and the
// same for every save of the file, so that a save finds and removes what a crashed one
// left behind.
std::string TemporaryNameFor(const std::string& Target) {
  std::uint64_t Hash = 14695981039346656037ull;  // FNV-1a of the file's own name
  for (const char C : BaseNameOf(Target)) Hash = (Hash ^ static_cast<unsigned char>(C)) * 1099511628211ull;
  char Name[32];
  std::snprintf(Name, sizeof Name, ".~%016llx.tmp", static_cast<unsigned long long>(Hash));
  return DirectoryOf(Target) + "/" + Name;
}

// Whether the effective user may give a file `Group`.
bool MayGiveGroup(gid_t Group) {
  if (geteuid() == 0 || getegid() == Group) return true;
  const int Count = ::getgroups(0, nullptr);
  if (Count <= 0) return false;
  std::vector<gid_t> Groups(static_cast<std::size_t>(Count));
  const int Got = ::getgroups(Count, Groups.data());
  return std::find(Groups.begin(), Groups.begin() + std::max(Got, 0), Group) != Groups.begin() + std::max(Got, 0);
}

// Whether the folder of `Target` takes no new file from this user; any other failure
// to tell (a missing folder, a read-only file system) is the one a plain create meets.
bool FolderRefusesNewFiles(const std::string& FileName, const std::string& Target) {
  if (sys::Access(DirectoryOf(Target), W_OK | X_OK) == 0) return false;
  if (errno == EACCES) return true;
  throw EFCreateError(FileName, errno);
}

// Why a rename over the existing `Target` cannot keep what it is to others, or is
// refused although the file itself may be written; false when replacing is sound.
bool MustWriteInPlace(const std::string& FileName, const std::string& Target, const struct statx& Info) {
  // A device or a pipe stays what it is; a file with other names keeps sharing them.
  if (!S_ISREG(Info.stx_mode) || Info.stx_nlink > 1) return true;
  // A file mounted over another (a bind mount, as containers use) cannot be renamed over.
  if ((Info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (Info.stx_attributes & STATX_ATTR_MOUNT_ROOT)) return true;
  struct stat Folder {};
  if (sys::Stat(DirectoryOf(Target), &Folder) != 0) throw EFCreateError(FileName, errno);
  const dev_t Device = makedev(Info.stx_dev_major, Info.stx_dev_minor);
  if (Folder.st_dev != Device) return true;
  const uid_t User = geteuid();
  // A sticky folder lets only the file's or the folder's owner replace the file.
  if ((Folder.st_mode & S_ISVTX) && User != 0 && Info.stx_uid != User && Folder.st_uid != User) return true;
  // A new file would lose the group, and with it the access of the group's members.
  if (!MayGiveGroup(Info.stx_gid)) return true;
  return FolderRefusesNewFiles(FileName, Target);
}

// Whether files can be made without a name here: only where the file system has
// O_TMPFILE and /proc can name the file afterwards.
bool UnnamedFilesPossible() {
  static const bool HasProc = ::access("/proc/self/fd", X_OK) == 0;
  return HasProc;
}

void CreateTemporary(const std::string& FileName, TReplacePlan& Plan) {
  const std::string Folder = DirectoryOf(Plan.TargetPath);
  Plan.TemporaryPath = TemporaryNameFor(Plan.TargetPath);
  if (UnnamedFilesPossible()) {
    Plan.Handle = sys::Open(Folder, O_TMPFILE | O_RDWR, 0666, "open-unnamed");
    if (Plan.Handle >= 0) return;
    // EOPNOTSUPP or EISDIR: this file system has no unnamed files. Any other failure
    // (a full disk, no inodes) would as well fail a named one.
    if (errno != EOPNOTSUPP && errno != EISDIR) throw EFCreateError(FileName, errno);
  }
  for (int Attempt = 0; Attempt < 2; ++Attempt) {
    Plan.Handle = sys::Open(Plan.TemporaryPath, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (Plan.Handle >= 0) {
      Plan.Named = true;
      return;
    }
    // Left over by a save that did not end: it holds nothing anyone needs.
    if (errno != EEXIST || Attempt == 1 || sys::Unlink(Plan.TemporaryPath) != 0) break;
  }
  throw EFCreateError(FileName, errno);
}

// The replaced file's permission bits, and its owner and group where they may be given;
// else its group alone (`MustWriteInPlace` made sure the group may be given).
void KeepAttributes(const std::string& FileName, int Handle, const struct statx& Info) {
  const bool KeepOwner = geteuid() == 0 || Info.stx_uid == geteuid();
  const uid_t Owner = KeepOwner ? Info.stx_uid : static_cast<uid_t>(-1);
  // Always asked: a folder with the set-group bit gives new files its own group.
  if (sys::Chown(Handle, Owner, Info.stx_gid) != 0) throw EFCreateError(FileName, errno);
  // After the owner: giving a file away clears its set-user and set-group bits.
  if (sys::Chmod(Handle, Info.stx_mode & 07777) != 0) throw EFCreateError(FileName, errno);
}

TReplacePlan PlanReplacement(const std::string& FileName) {
  TReplacePlan Plan;
  // What a plain create would refuse (a loop of links, a folder in the way, a name too
  // long) is refused with the same error before anything is made.
  struct statx Info {};
  Plan.TargetExists = sys::StatX(FileName, &Info) == 0;
  if (!Plan.TargetExists && errno != ENOENT) throw EFCreateError(FileName, errno);
  if (Plan.TargetExists && S_ISDIR(Info.stx_mode)) throw EFCreateError(FileName, EISDIR);
  Plan.TargetPath = FollowLinks(FileName);

  bool InPlace = false;
  if (Plan.TargetExists) {
    InPlace = MustWriteInPlace(FileName, Plan.TargetPath, Info);
    if (!InPlace) {
      // The save must fail where writing the file itself would: ask the system now.
      const int Probe = sys::Open(Plan.TargetPath, O_WRONLY | O_NONBLOCK);
      if (Probe < 0) throw EFCreateError(FileName, errno);
      sys::Close(Probe);
    }
  } else {
    InPlace = FolderRefusesNewFiles(FileName, Plan.TargetPath);  // the create then fails as a plain one
  }
  if (InPlace) {
    Plan.Handle = CreateInPlace(Plan.TargetPath);
    if (Plan.Handle < 0) throw EFCreateError(FileName, errno);
    return Plan;
  }

  CreateTemporary(FileName, Plan);
  Plan.Replaces = true;
  if (Plan.TargetExists) {
    try {
      KeepAttributes(FileName, Plan.Handle, Info);
    } catch (...) {
      if (Plan.Named) sys::Unlink(Plan.TemporaryPath);
      sys::Close(Plan.Handle);
      throw;
    }
  }
  return Plan;
}

// Makes a finished rename durable; the content already is. A failure here leaves the
// new file in place and is not the save's.
void SyncFolder(const std::string& Path) {
  const int Folder = sys::Open(DirectoryOf(Path), O_RDONLY | O_DIRECTORY, 0, "open-folder");
  if (Folder < 0) return;
  sys::Sync(Folder, "fsync-folder");
  sys::Close(Folder);
}

}  // namespace

TReplaceFileStream::TReplaceFileStream(const std::string& FileName)
    : TReplaceFileStream(FileName, PlanReplacement(FileName)) {}

TReplaceFileStream::TReplaceFileStream(const std::string& FileName, TReplacePlan&& Plan)
    : FFileName(FileName),
      FTargetPath(std::move(Plan.TargetPath)),
      FTemporaryPath(std::move(Plan.TemporaryPath)),
      FNamed(Plan.Named),
      FReplaces(Plan.Replaces),
      FTargetExisted(Plan.TargetExists),
      FFile(Plan.Handle) {}

TReplaceFileStream::~TReplaceFileStream() {
  // An unnamed temporary file vanishes with its handle.
  if (!FCommitted && FNamed) sys::Unlink(FTemporaryPath);
}

void TReplaceFileStream::Commit() {
  if (FCommitted) return;
  if (!FFile.Flush()) throw EWriteError();
  if (!FReplaces) {
    FCommitted = true;
    return;
  }
  if (!FNamed) {
    const std::string Unnamed = "/proc/self/fd/" + std::to_string(FFile.Handle());
    // A new file gets its name in one step, and nothing is ever left behind.
    if (!FTargetExisted && sys::Link(Unnamed, FTargetPath) == 0) {
      FCommitted = true;
      SyncFolder(FTargetPath);
      return;
    }
    if (FTargetExisted || errno == EEXIST) {
      // A name beside the target for the moment of the rename; one left by a save
      // that did not end is removed first.
      int Linked = sys::Link(Unnamed, FTemporaryPath);
      if (Linked != 0 && errno == EEXIST && sys::Unlink(FTemporaryPath) == 0)
        Linked = sys::Link(Unnamed, FTemporaryPath);
      if (Linked == 0) FNamed = true;
    }
    if (!FNamed) throw EFCreateError(FFileName, errno);
  }
  if (sys::Rename(FTemporaryPath, FTargetPath) != 0) throw EFCreateError(FFileName, errno);
  FCommitted = true;
  SyncFolder(FTargetPath);
}

// ---------------------------------------------------------------------------
// TMemoryStream

void TMemoryStream::SetPosition(std::int64_t Pos) { FPosition = std::max<std::int64_t>(Pos, 0); }

std::int32_t TMemoryStream::Read(void* Buffer, std::int32_t Count) {
  const std::int64_t Available = Size() - FPosition;
  if (Count <= 0 || Available <= 0) return 0;
  const auto N = static_cast<std::int32_t>(std::min<std::int64_t>(Count, Available));
  std::memcpy(Buffer, FBytes.data() + FPosition, static_cast<std::size_t>(N));
  FPosition += N;
  return N;
}

std::int32_t TMemoryStream::Write(const void* Buffer, std::int32_t Count) {
  if (Count <= 0) return 0;
  const std::int64_t End = FPosition + Count;
  if (End > Size()) FBytes.resize(static_cast<std::size_t>(End));
  std::memcpy(FBytes.data() + FPosition, Buffer, static_cast<std::size_t>(Count));
  FPosition = End;
  return Count;
}

}  // namespace platform
