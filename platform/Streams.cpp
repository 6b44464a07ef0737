/*
 * Implements byte streams: helpers on the base class, a file stream over a POSIX descriptor
 * reached through the sys wrappers, and a memory stream that grows as it is written. ReadRemainder
 * first lets the stream read itself through ReadUnsized, and only when the stream declines does it
 * size a single read from Size minus Position. File Read and Write go through Transfer, so a short
 * count means the end was reached or a call failed. The constructor decides once whether a file is
 * unsized, and the move operations carry that flag along with the handle.
 */
#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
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

TStream::~TStream() = default;

void TStream::WriteBuffer(const void* Buffer, std::int32_t Count) {
  // A short count from Write becomes EWriteError whatever its cause; a negative Count reaches
  // Write, which returns 0 for it in both streams here, so it throws too.
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError();
}

// Declining here makes ReadRemainder fall back on Size and Position.
bool TStream::ReadUnsized(std::vector<std::uint8_t>&) { return false; }

std::vector<std::uint8_t> ReadRemainder(TStream& Stream) {
  std::vector<std::uint8_t> Buffer;
  if (Stream.ReadUnsized(Buffer)) return Buffer;
  const std::int64_t Remainder = Stream.Size() - Stream.Position();
  // A position past the end gives a negative remainder, e.g. Size 100 at Position 120 gives -20,
  // which throws before anything is read.
  if (Remainder < 0 || Remainder > INT32_MAX) throw ERangeError();
  const auto Count = static_cast<std::int32_t>(Remainder);
  Buffer.resize(static_cast<std::size_t>(Count));
  // A stream that delivers fewer bytes than Size promised fails here instead of returning a short
  // vector.
  if (Count != 0 && Stream.Read(Buffer.data(), Count) != Count) throw EReadError();
  return Buffer;
}

namespace {

// Keeps reading or writing until all is moved, the end is reached or the system fails.
template <class TCall>
std::int32_t Transfer(std::int32_t Count, TCall&& Call) {
  std::int32_t Done = 0;
  while (Done < Count) {
    // Each call resumes at offset Done with only the bytes still left, since the system may move
    // fewer than asked.
    const ssize_t Step = Call(Done, static_cast<std::size_t>(Count - Done));
    // A step of 0 (end of file) or below 0 (failure) stops the loop, and Done then reports what
    // was moved; a step never exceeds the bytes left, so the narrowing below cannot overflow.
    if (Step <= 0) break;
    Done += static_cast<std::int32_t>(Step);
  }
  return Done;
}

}  // namespace

// ---------------------------------------------------------------------------
// TFileStream

TFileStream::TFileStream(const std::string& FileName, std::uint16_t Mode) {
  // A created file returns early, so FUnsized keeps its default of false.
  if (Mode == fmCreate) {
    FHandle = detail::CreateInPlace(FileName);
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
    // A throwing constructor runs no destructor, so the handle is closed here and FHandle is left
    // at -1.
    sys::Close(std::exchange(FHandle, -1));
    throw EFOpenError(FileName, Error);
  }
  // A pipe, a device (still without waiting), or a file whose size says nothing (those
  // of /proc show 0).
  FUnsized = !S_ISREG(Info.st_mode) || Info.st_size == 0;
}

TFileStream::~TFileStream() {
  // A moved-from stream holds -1 and closes nothing.
  if (FHandle >= 0) sys::Close(FHandle);
}

TFileStream::TFileStream(TFileStream&& Other) noexcept
    : FHandle(std::exchange(Other.FHandle, -1)), FUnsized(Other.FUnsized) {}

TFileStream& TFileStream::operator=(TFileStream&& Other) noexcept {
  if (this != &Other) {
    // The handle already held is closed before it is overwritten; the self-check keeps a self-move
    // from closing the stream's own handle.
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
  // A count of 0 or below makes no system call.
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
    // Keeps at least Step bytes free after Done: with Done 65536 and a size of 65536, it grows to
    // 131072; the bytes are written from index 0 on, over whatever Bytes held before.
    if (Bytes.size() - Done < Step) Bytes.resize(Done + Step);
    const ssize_t Got = sys::Read(FHandle, Bytes.data() + Done, Step);
    if (Got < 0 && errno == EAGAIN) break;  // a device (a terminal) holds no more now
    if (Got < 0) throw EReadError();
    // Zero means the writers are gone or the file has ended.
    if (Got == 0) break;
    Done += static_cast<std::size_t>(Got);
    if (Done > static_cast<std::size_t>(INT32_MAX)) throw ERangeError();  // counts are 32-bit
  }
  // Trims the unused tail of the last step.
  Bytes.resize(Done);
  return true;
}

bool TFileStream::Flush() {
  if (sys::Sync(FHandle) == 0) return true;
  // A pipe or a device holds nothing to flush.
  return errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

// ---------------------------------------------------------------------------
// TMemoryStream

void TMemoryStream::SetPosition(std::int64_t Pos) { FPosition = std::max<std::int64_t>(Pos, 0); }

std::int32_t TMemoryStream::Read(void* Buffer, std::int32_t Count) {
  const std::int64_t Available = Size() - FPosition;
  if (Count <= 0 || Available <= 0) return 0;
  // Delivers at most what remains: with Size 10 at Position 8, a Count of 5 gives 2.
  const auto N = static_cast<std::int32_t>(std::min<std::int64_t>(Count, Available));
  std::memcpy(Buffer, FBytes.data() + FPosition, static_cast<std::size_t>(N));
  FPosition += N;
  return N;
}

std::int32_t TMemoryStream::Write(const void* Buffer, std::int32_t Count) {
  if (Count <= 0) return 0;
  const std::int64_t End = FPosition + Count;
  // A position past the end leaves a gap that resize fills with zero bytes, e.g. writing 3 bytes
  // at 10 into 4 bytes gives 13 bytes, with 4 to 9 zero.
  if (End > Size()) FBytes.resize(static_cast<std::size_t>(End));
  std::memcpy(FBytes.data() + FPosition, Buffer, static_cast<std::size_t>(Count));
  FPosition = End;
  return Count;
}

}  // namespace platform
