#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <utility>

namespace platform {

TStream::~TStream() = default;

void TStream::WriteBuffer(const void* Buffer, std::int32_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError();
}

std::vector<std::uint8_t> ReadRemainder(TStream& Stream) {
  const std::int64_t Remainder = Stream.Size() - Stream.Position();
  if (Remainder < 0 || Remainder > INT32_MAX) throw ERangeError();
  const auto Count = static_cast<std::int32_t>(Remainder);
  std::vector<std::uint8_t> Buffer(static_cast<std::size_t>(Count));
  if (Count != 0 && Stream.Read(Buffer.data(), Count) != Count) throw EReadError();
  return Buffer;
}

// ---------------------------------------------------------------------------
// TFileStream

namespace {
int OpenForMode(const std::string& FileName, std::uint16_t Mode) {
  if (Mode == fmCreate) return ::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
}

// Keeps reading or writing until all is moved, the end is reached or the system fails.
template <class TCall>
std::int32_t Transfer(std::int32_t Count, TCall&& Call) {
  std::int32_t Done = 0;
  while (Done < Count) {
    const ssize_t Step = Call(Done, static_cast<std::size_t>(Count - Done));
    if (Step < 0 && errno == EINTR) continue;
    if (Step <= 0) break;
    Done += static_cast<std::int32_t>(Step);
  }
  return Done;
}
}  // namespace

TFileStream::TFileStream(const std::string& FileName, std::uint16_t Mode) {
  FHandle = OpenForMode(FileName, Mode);
  const bool Create = Mode == fmCreate;
  if (FHandle < 0) {
    const int Error = errno;
    if (Create) throw EFCreateError(FileName, Error);
    throw EFOpenError(FileName, Error);
  }
  struct stat Info {};
  if (!Create && ::fstat(FHandle, &Info) == 0 && S_ISDIR(Info.st_mode)) {
    ::close(FHandle);
    FHandle = -1;
    throw EFOpenError(FileName, EISDIR);
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

TFileStream::TFileStream(TFileStream&& Other) noexcept : FHandle(std::exchange(Other.FHandle, -1)) {}

TFileStream& TFileStream::operator=(TFileStream&& Other) noexcept {
  if (this != &Other) {
    if (FHandle >= 0) ::close(FHandle);
    FHandle = std::exchange(Other.FHandle, -1);
  }
  return *this;
}

std::int64_t TFileStream::Size() const {
  struct stat Info {};
  if (::fstat(FHandle, &Info) != 0) return 0;
  return static_cast<std::int64_t>(Info.st_size);
}

std::int64_t TFileStream::Position() const {
  const off_t Pos = ::lseek(FHandle, 0, SEEK_CUR);
  return Pos < 0 ? 0 : static_cast<std::int64_t>(Pos);
}

void TFileStream::SetPosition(std::int64_t Pos) { ::lseek(FHandle, static_cast<off_t>(Pos), SEEK_SET); }

std::int32_t TFileStream::Read(void* Buffer, std::int32_t Count) {
  if (Count <= 0) return 0;
  return Transfer(Count, [&](std::int32_t Done, std::size_t Left) {
    return ::read(FHandle, static_cast<char*>(Buffer) + Done, Left);
  });
}

std::int32_t TFileStream::Write(const void* Buffer, std::int32_t Count) {
  if (Count <= 0) return 0;
  return Transfer(Count, [&](std::int32_t Done, std::size_t Left) {
    return ::write(FHandle, static_cast<const char*>(Buffer) + Done, Left);
  });
}

bool TFileStream::Flush() { return ::fsync(FHandle) == 0; }

// ---------------------------------------------------------------------------
// TReplaceFileStream

struct TReplacePlan {
  std::string TargetPath;
  std::string TemporaryPath;  // empty: write in place
  int Handle = -1;
};

namespace {

std::string DirectoryOf(const std::string& Path) {
  const auto Slash = Path.rfind('/');
  if (Slash == std::string::npos) return ".";
  return Slash == 0 ? "/" : Path.substr(0, Slash);
}

// Follows symbolic links to the file they name (which need not exist yet).
std::string FollowLinks(std::string Path) {
  for (int Hops = 0; Hops < 40; ++Hops) {
    struct stat Info {};
    if (::lstat(Path.c_str(), &Info) != 0 || !S_ISLNK(Info.st_mode)) break;
    std::string Link(PATH_MAX, '\0');
    const ssize_t Length = ::readlink(Path.c_str(), Link.data(), Link.size());
    if (Length <= 0) break;
    Link.resize(static_cast<std::size_t>(Length));
    Path = Link.front() == '/' ? Link : DirectoryOf(Path) + "/" + Link;
  }
  return Path;
}

// A new file beside `Target`, readable and writable as the umask allows.
int CreateTemporary(const std::string& Target, std::string& TemporaryPath) {
  const std::string Directory = DirectoryOf(Target);
  const std::string Base = Target.substr(Target.rfind('/') == std::string::npos ? 0 : Target.rfind('/') + 1);
  thread_local std::mt19937_64 Random{std::random_device{}()};
  for (int Attempt = 0; Attempt < 16; ++Attempt) {
    char Suffix[20];
    std::snprintf(Suffix, sizeof Suffix, "%012llx", static_cast<unsigned long long>(Random() & 0xFFFFFFFFFFFFull));
    TemporaryPath = Directory + "/." + Base + "." + Suffix + ".tmp";
    const int Handle = ::open(TemporaryPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Handle >= 0 || errno != EEXIST) return Handle;
  }
  return -1;
}

TReplacePlan PlanReplacement(const std::string& FileName) {
  TReplacePlan Plan;
  Plan.TargetPath = FollowLinks(FileName);
  struct stat Info {};
  const bool Exists = ::stat(Plan.TargetPath.c_str(), &Info) == 0;
  const bool Replaceable = !Exists || (S_ISREG(Info.st_mode) && Info.st_nlink == 1);
  if (Replaceable) {
    if (Exists) {
      // The save must fail where writing the file itself would: ask the system now.
      const int Probe = ::open(Plan.TargetPath.c_str(), O_WRONLY | O_CLOEXEC);
      if (Probe < 0) throw EFCreateError(FileName, errno);
      ::close(Probe);
    }
    Plan.Handle = CreateTemporary(Plan.TargetPath, Plan.TemporaryPath);
    if (Plan.Handle >= 0) {
      if (Exists) {
        ::fchmod(Plan.Handle, Info.st_mode & 07777);
        if (::fchown(Plan.Handle, Info.st_uid, Info.st_gid) != 0) {
          // Only the owner's group may be kept; the permission bits already are.
        }
      }
      return Plan;
    }
    Plan.TemporaryPath.clear();
  }
  // In place, as a plain create does.
  Plan.Handle = OpenForMode(Plan.TargetPath, fmCreate);
  if (Plan.Handle < 0) throw EFCreateError(FileName, errno);
  return Plan;
}

}  // namespace

TReplaceFileStream::TReplaceFileStream(const std::string& FileName)
    : TReplaceFileStream(FileName, PlanReplacement(FileName)) {}

TReplaceFileStream::TReplaceFileStream(const std::string& FileName, TReplacePlan&& Plan)
    : FFileName(FileName),
      FTargetPath(std::move(Plan.TargetPath)),
      FTemporaryPath(std::move(Plan.TemporaryPath)),
      FFile(Plan.Handle) {}

TReplaceFileStream::~TReplaceFileStream() {
  if (!FCommitted && !FTemporaryPath.empty()) ::unlink(FTemporaryPath.c_str());
}

void TReplaceFileStream::Commit() {
  if (FCommitted) return;
  if (!FFile.Flush() && !FTemporaryPath.empty()) throw EWriteError();
  if (FTemporaryPath.empty()) {
    FCommitted = true;
    return;
  }
  if (::rename(FTemporaryPath.c_str(), FTargetPath.c_str()) != 0) throw EFCreateError(FFileName, errno);
  FCommitted = true;
  // Make the rename itself durable; the content already is.
  const int Directory = ::open(DirectoryOf(FTargetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Directory >= 0) {
    ::fsync(Directory);
    ::close(Directory);
  }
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
