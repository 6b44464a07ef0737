#include "platform/ReplaceFileStream.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/FileCalls_p.h"

namespace platform {

struct TAttribute {
  std::string Name;
  std::string Value;
};

struct TReplaceKept {
  struct statx Info {};
  std::vector<TAttribute> Attributes;
};

struct TReplacePlan {
  std::string TargetPath;
  std::string TemporaryPath;  // empty while the temporary file has no name
  bool Replaces = false;
  bool TargetExists = false;
  std::unique_ptr<TReplaceKept> Kept;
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

// ---------------------------------------------------------------------------
// Temporary files: one per save, named after the target so that a later save of it
// finds what a crashed one left, and locked while the save runs.

// What the names of the target's temporary files begin with: a fixed-length hash of its
// own name, short enough beside any name.
std::string TemporaryPrefixFor(const std::string& Target) {
  std::uint64_t Hash = 14695981039346656037ull;  // FNV-1a
  for (const char C : BaseNameOf(Target)) Hash = (Hash ^ static_cast<unsigned char>(C)) * 1099511628211ull;
  char Prefix[24];
  std::snprintf(Prefix, sizeof Prefix, ".~%016llx", static_cast<unsigned long long>(Hash));
  return Prefix;
}

std::uint64_t RandomNumber() {
  std::uint64_t Value = 0;
  if (::getrandom(&Value, sizeof Value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof Value)) return Value;
  // Without the kernel's generator: the process, the moment and a count differ between
  // any two saves at once; an exclusive create catches the rest.
  static std::atomic<std::uint64_t> Count{0};
  const auto Now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return (static_cast<std::uint64_t>(::getpid()) << 40) ^ Now ^ (Count++ * 0x9E3779B97F4A7C15ull);
}

// A name beside `Target` that no other save uses.
std::string FreshTemporaryName(const std::string& Target) {
  char Suffix[24];
  std::snprintf(Suffix, sizeof Suffix, ".%016llx.tmp", static_cast<unsigned long long>(RandomNumber()));
  return DirectoryOf(Target) + "/" + TemporaryPrefixFor(Target) + Suffix;
}

bool SameFile(const struct stat& A, const struct stat& B) { return A.st_dev == B.st_dev && A.st_ino == B.st_ino; }

// Removes the temporary files that crashed saves of `Target` left: those whose lock can
// be had. One being made this moment, not yet locked, may be taken for one; its maker
// then finds its name gone and makes another. Nothing here fails the save: what cannot
// be removed now is left for a later one.
void RemoveLeftovers(const std::string& Target) {
  const int Folder = sys::Open(DirectoryOf(Target), O_RDONLY | O_DIRECTORY, 0, "open-leftovers");
  if (Folder < 0) return;
  DIR* const Listing = ::fdopendir(Folder);
  if (Listing == nullptr) {
    sys::Close(Folder);
    return;
  }
  const std::string Prefix = TemporaryPrefixFor(Target);
  std::vector<std::string> Found;
  while (const dirent* Entry = ::readdir(Listing)) {
    const std::string_view Name(Entry->d_name);
    if (Name.size() >= Prefix.size() + 4 && Name.starts_with(Prefix) && Name.ends_with(".tmp"))
      Found.emplace_back(Name);
  }
  for (const std::string& Name : Found) {
    // To read and write where the user may: some file systems lock only what is open to write.
    int Handle = sys::OpenAt(Folder, Name, O_RDWR | O_NOFOLLOW | O_NONBLOCK, "open-leftover");
    if (Handle < 0) Handle = sys::OpenAt(Folder, Name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, "open-leftover");
    if (Handle < 0) continue;
    struct stat Held {
    }, Named{};
    if (sys::Lock(Handle, LOCK_EX | LOCK_NB, "flock-leftover") == 0 &&
        sys::Fstat(Handle, &Held, "fstat-leftover") == 0 && S_ISREG(Held.st_mode) &&
        sys::FstatAt(Folder, Name, &Named, "fstat-leftover") == 0 && SameFile(Held, Named))
      sys::UnlinkAt(Folder, Name, "unlink-leftover");
    sys::Close(Handle);
  }
  ::closedir(Listing);
}

// Locks the temporary file just made under `Name` for the save, and makes sure it still
// has that name: until it was locked, a save cleaning up could take it for a leftover.
// False when it is gone or being removed (then another is made). Where the file system
// has no locks, the file goes unlocked, and no save can take it for a leftover either.
bool HoldAsOwn(const std::string& FileName, int Handle, const std::string& Name) {
  if (sys::Lock(Handle, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    sys::Unlink(Name);  // the other save removes it this moment; no one else uses the name
    return false;
  }
  struct stat Held {
  }, Named{};
  if (sys::Fstat(Handle, &Held) != 0) {
    const int Error = errno;
    sys::Unlink(Name);
    throw EFCreateError(FileName, Error);
  }
  if (sys::Lstat(Name, &Named) != 0) {
    if (errno == ENOENT) return false;
    const int Error = errno;
    sys::Unlink(Name);
    throw EFCreateError(FileName, Error);
  }
  return SameFile(Held, Named);
}

// Whether files can be made without a name here: only where the file system has
// O_TMPFILE and /proc can name the file afterwards.
bool UnnamedFilesPossible() {
  static const bool HasProc = ::access("/proc/self/fd", X_OK) == 0;
  return HasProc;
}

// Tries so many names at most: a clash is a one in 2^64 chance per try.
constexpr int NameAttempts = 100;

void CreateTemporary(const std::string& FileName, TReplacePlan& Plan) {
  RemoveLeftovers(Plan.TargetPath);
  if (UnnamedFilesPossible()) {
    Plan.Handle = sys::Open(DirectoryOf(Plan.TargetPath), O_TMPFILE | O_RDWR, 0666, "open-unnamed");
    if (Plan.Handle >= 0) {
      // Nobody can open it before it has a name; locked for the moment it has one.
      sys::Lock(Plan.Handle, LOCK_EX | LOCK_NB);
      return;
    }
    // EOPNOTSUPP or EISDIR: this file system has no unnamed files. Any other failure
    // (a full disk, no inodes) would as well fail a named one.
    if (errno != EOPNOTSUPP && errno != EISDIR) throw EFCreateError(FileName, errno);
  }
  for (int Attempt = 0; Attempt < NameAttempts; ++Attempt) {
    const std::string Name = FreshTemporaryName(Plan.TargetPath);
    const int Handle = sys::Open(Name, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (Handle < 0) {
      if (errno == EEXIST) continue;
      throw EFCreateError(FileName, errno);
    }
    bool Held = false;
    try {
      Held = HoldAsOwn(FileName, Handle, Name);
    } catch (...) {
      sys::Close(Handle);
      throw;
    }
    if (Held) {
      Plan.Handle = Handle;
      Plan.TemporaryPath = Name;
      return;
    }
    sys::Close(Handle);
  }
  throw EFCreateError(FileName, EEXIST);
}

// ---------------------------------------------------------------------------
// What the replaced file had beside its content.

// Failures that mean an attribute cannot be carried over by this user, here: then the
// file is written in place, where it keeps them all.
bool CannotCarry(int Error) { return Error == EPERM || Error == EACCES || Error == EOPNOTSUPP; }

// The names in a list as the system gives it: each followed by NUL.
std::vector<std::string> NamesIn(const std::string& List) {
  std::vector<std::string> Names;
  for (std::size_t At = 0; At < List.size();) {
    const std::size_t End = List.find('\0', At);
    Names.push_back(List.substr(At, End - At));
    At = End == std::string::npos ? List.size() : End + 1;
  }
  return Names;
}

// Reads a value whose size may change between asking and reading. -1 and errno on
// failure.
template <class TRead>
int ReadGrowing(std::string& Value, TRead&& Read) {
  for (;;) {
    const ssize_t Size = Read(nullptr, 0);
    if (Size < 0) return -1;
    Value.resize(static_cast<std::size_t>(Size));
    const ssize_t Got = Read(Value.data(), Value.size());
    if (Got >= 0) {
      Value.resize(static_cast<std::size_t>(Got));
      return 0;
    }
    if (errno != ERANGE) return -1;
  }
}

// The extended attributes (the access control list among them) of the target, open as
// `Handle`; false when the user may not read one, so that it cannot be carried over.
// A target removed meanwhile (by another save, on a file system that looks files up by
// name) took them with it.
bool ReadAttributes(const std::string& FileName, int Handle, std::vector<TAttribute>& Attributes) {
  const auto Gone = [](int Error) { return Error == EOPNOTSUPP || Error == ENOENT || Error == ESTALE; };
  std::string List;
  if (ReadGrowing(List, [&](char* Buffer, std::size_t Size) { return sys::ListAttributes(Handle, Buffer, Size); }) !=
      0) {
    if (Gone(errno)) return true;
    if (CannotCarry(errno)) return false;
    throw EFCreateError(FileName, errno);
  }
  for (std::string& Name : NamesIn(List)) {
    std::string Value;
    if (ReadGrowing(Value, [&](char* Buffer, std::size_t Size) {
          return sys::GetAttribute(Handle, Name.c_str(), Buffer, Size);
        }) != 0) {
      if (errno == ENODATA || Gone(errno)) continue;
      if (CannotCarry(errno)) return false;
      throw EFCreateError(FileName, errno);
    }
    Attributes.push_back({std::move(Name), std::move(Value)});
  }
  return true;
}

// Gives the temporary file the target's extended attributes, and only those (a folder's
// default access control list gives new files one of their own); false when one cannot
// be given or taken.
bool CarryAttributes(const std::string& FileName, int Handle, const std::vector<TAttribute>& Attributes) {
  const auto Fail = [&](int Error) {
    if (CannotCarry(Error)) return false;
    throw EFCreateError(FileName, Error);
  };
  for (const TAttribute& Attribute : Attributes) {
    // One the new file has already (a security label the system gave it) is not given
    // again: that could ask for a privilege the same value does not need.
    std::string Had;
    if (ReadGrowing(Had,
                    [&](char* Buffer, std::size_t Size) {
                      return sys::GetAttribute(Handle, Attribute.Name.c_str(), Buffer, Size);
                    }) == 0 &&
        Had == Attribute.Value)
      continue;
    if (sys::SetAttribute(Handle, Attribute.Name.c_str(), Attribute.Value.data(), Attribute.Value.size()) != 0)
      return Fail(errno);
  }
  std::string List;
  if (ReadGrowing(List, [&](char* Buffer, std::size_t Size) { return sys::ListAttributes(Handle, Buffer, Size); }) != 0)
    return errno == EOPNOTSUPP ? Attributes.empty() : Fail(errno);
  for (const std::string& Name : NamesIn(List)) {
    const bool Kept =
        std::any_of(Attributes.begin(), Attributes.end(), [&](const TAttribute& A) { return A.Name == Name; });
    if (!Kept && sys::RemoveAttribute(Handle, Name.c_str()) != 0 && errno != ENODATA) return Fail(errno);
  }
  return true;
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

// The replaced file's owner and group where they may be given, else its group alone
// (`MustWriteInPlace` made sure the group may be given), its extended attributes and
// its permission bits; false when an attribute cannot be carried over.
bool KeepAttributes(const std::string& FileName, int Handle, const TReplaceKept& Kept) {
  const bool KeepOwner = geteuid() == 0 || Kept.Info.stx_uid == geteuid();
  const uid_t Owner = KeepOwner ? Kept.Info.stx_uid : static_cast<uid_t>(-1);
  // Always asked: a folder with the set-group bit gives new files its own group.
  if (sys::Chown(Handle, Owner, Kept.Info.stx_gid) != 0) throw EFCreateError(FileName, errno);
  // Before the permission bits, which may take the user's own right to write them away.
  if (!CarryAttributes(FileName, Handle, Kept.Attributes)) return false;
  // After the owner: giving a file away clears its set-user and set-group bits.
  if (sys::Chmod(Handle, Kept.Info.stx_mode & 07777) != 0) throw EFCreateError(FileName, errno);
  return true;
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

void WriteInPlace(const std::string& FileName, TReplacePlan& Plan) {
  Plan.Handle = detail::CreateInPlace(Plan.TargetPath);
  if (Plan.Handle < 0) throw EFCreateError(FileName, errno);
  Plan.Replaces = false;
  Plan.Kept.reset();
}

// Drops the temporary file of a plan that goes no further.
void DropTemporary(TReplacePlan& Plan) {
  if (!Plan.TemporaryPath.empty()) sys::Unlink(Plan.TemporaryPath);
  sys::Close(std::exchange(Plan.Handle, -1));
  Plan.TemporaryPath.clear();
}

// What to do, looked at again when the target is replaced or removed meanwhile (by
// another save) between looking at it and opening it.
TReplacePlan PlanReplacement(const std::string& FileName, int Attempt = 0) {
  TReplacePlan Plan;
  // What a plain create would refuse (a loop of links, a folder in the way, a name too
  // long) is refused with the same error before anything is made.
  auto Kept = std::make_unique<TReplaceKept>();
  Plan.TargetExists = sys::StatX(FileName, &Kept->Info) == 0;
  if (!Plan.TargetExists && errno != ENOENT) throw EFCreateError(FileName, errno);
  if (Plan.TargetExists && S_ISDIR(Kept->Info.stx_mode)) throw EFCreateError(FileName, EISDIR);
  Plan.TargetPath = FollowLinks(FileName);

  bool InPlace = false;
  if (Plan.TargetExists) {
    InPlace = MustWriteInPlace(FileName, Plan.TargetPath, Kept->Info);
    if (!InPlace) {
      // The save must fail where writing the file itself would: ask the system now.
      const int Probe = sys::Open(Plan.TargetPath, O_WRONLY | O_NONBLOCK);
      if (Probe < 0 && errno == ENOENT && Attempt < 3) return PlanReplacement(FileName, Attempt + 1);
      if (Probe < 0) throw EFCreateError(FileName, errno);
      try {
        InPlace = !ReadAttributes(FileName, Probe, Kept->Attributes);
      } catch (...) {
        sys::Close(Probe);
        throw;
      }
      sys::Close(Probe);
    }
  } else {
    InPlace = FolderRefusesNewFiles(FileName, Plan.TargetPath);  // the create then fails as a plain one
  }
  if (InPlace) {
    WriteInPlace(FileName, Plan);
    return Plan;
  }

  CreateTemporary(FileName, Plan);
  Plan.Replaces = true;
  if (Plan.TargetExists) {
    bool Carried = false;
    try {
      Carried = KeepAttributes(FileName, Plan.Handle, *Kept);
    } catch (...) {
      DropTemporary(Plan);
      throw;
    }
    if (!Carried) {
      DropTemporary(Plan);
      WriteInPlace(FileName, Plan);
      return Plan;
    }
    Plan.Kept = std::move(Kept);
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
      FReplaces(Plan.Replaces),
      FTargetExisted(Plan.TargetExists),
      FKept(std::move(Plan.Kept)),
      FFile(Plan.Handle) {}

TReplaceFileStream::~TReplaceFileStream() {
  // An unnamed temporary file vanishes with its handle; a named one is this save's
  // alone (its lock keeps other saves off it).
  if (!FCommitted && !FTemporaryPath.empty()) sys::Unlink(FTemporaryPath);
}

void TReplaceFileStream::Commit() {
  if (FCommitted) return;
  if (FReplaces && FKept) {
    // Writing took away what the system strips from a file being written (the
    // set-user and set-group bits of a user without the right to keep them, file
    // capabilities): given again, now that the content is complete.
    if (!KeepAttributes(FFileName, FFile.Handle(), *FKept)) throw EFCreateError(FFileName, EPERM);
  }
  if (!FFile.Flush()) throw EWriteError();
  if (!FReplaces) {
    FCommitted = true;
    return;
  }
  if (FTemporaryPath.empty()) {
    const std::string Unnamed = "/proc/self/fd/" + std::to_string(FFile.Handle());
    // A new file gets its name in one step, and nothing is ever left behind.
    if (!FTargetExisted) {
      if (sys::Link(Unnamed, FTargetPath) == 0) {
        FCommitted = true;
        SyncFolder(FTargetPath);
        return;
      }
      // Made meanwhile by another save: replaced as any file is.
      if (errno != EEXIST) throw EFCreateError(FFileName, errno);
    }
    // A name of its own beside the target for the moment of the rename.
    for (int Attempt = 0; FTemporaryPath.empty(); ++Attempt) {
      const std::string Name = FreshTemporaryName(FTargetPath);
      if (sys::Link(Unnamed, Name) == 0)
        FTemporaryPath = Name;
      else if (errno != EEXIST || Attempt + 1 == NameAttempts)
        throw EFCreateError(FFileName, errno);
    }
  }
  if (sys::Rename(FTemporaryPath, FTargetPath) != 0) throw EFCreateError(FFileName, errno);
  FCommitted = true;
  SyncFolder(FTargetPath);
}

}  // namespace platform
