// Streams of bytes: the abstract `TStream`, files (`TFileStream`) and memory
// (`TMemoryStream`). The safe save of a file, `TReplaceFileStream`, has a header of its
// own, ReplaceFileStream.h, which this one includes last.
//
// Failures raise the stream exceptions of Exceptions.h:
//   opening a file to read          EFOpenError  "Cannot open file "<path>". <reason>"
//   creating or replacing a file    EFCreateError "Cannot create file "<path>". <reason>"
//   `WriteBuffer` taking too little  EWriteError "Stream write error"
// `Read` and `Write` raise nothing: they return how many bytes they moved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

namespace platform {

class TStream {
 public:
  virtual ~TStream();
  virtual std::int64_t Size() const = 0;
  virtual std::int64_t Position() const = 0;
  // Any position at or above 0, also beyond the end.
  virtual void SetPosition(std::int64_t Pos) = 0;
  // One read request for `Count` bytes at the position: the bytes delivered, fewer only
  // at the end of the stream or on a failure (0 when the read fails at once).
  virtual std::int32_t Read(void* Buffer, std::int32_t Count) = 0;
  // Writes at the position: the bytes taken, fewer on a failure (disk full).
  virtual std::int32_t Write(const void* Buffer, std::int32_t Count) = 0;
  // Writes all `Count` bytes, or raises EWriteError; nothing for a count of 0.
  void WriteBuffer(const void* Buffer, std::int32_t Count);
  // For a stream whose size says nothing of what it delivers (a pipe, a device, a file
  // of /proc): reads from the position until the stream ends, into `Bytes`, and returns
  // true; raises EReadError when a read fails and ERangeError past 2 GiB. Else returns
  // false and reads nothing: `Size` tells what there is.
  virtual bool ReadUnsized(std::vector<std::uint8_t>& Bytes);
};

// Every byte from the stream's position to its end, read with one request. Raises
// ERangeError, reading nothing, when the position lies beyond the end or the remainder
// is 2 GiB or more (counts are 32-bit), and EReadError when fewer bytes arrive than the
// stream said it held (a file that shrank, an I/O error): never a silently short result.
// A stream without a meaningful size is read until it ends (`ReadUnsized`).
std::vector<std::uint8_t> ReadRemainder(TStream& Stream);

// File open modes. Linux has no share modes that other programs honour, so the share
// bits are accepted and not enforced: a file opened to read may be changed by another
// program meanwhile (a load then sees a short read and fails), and a file being written
// may be read by others. No advisory lock is taken, since nothing else would heed it.
constexpr std::uint16_t fmOpenRead = 0x0000, fmShareDenyWrite = 0x0020, fmCreate = 0xFFFF;

// A file opened by name. `fmCreate` creates the file or truncates it to length 0 and
// opens it to read and write; any other mode opens an existing file to read. A folder
// is refused as a file. Opening never waits for the other end of a pipe: a pipe opened
// to read is read until its writers are gone (at once when there are none), and one
// opened to write with no reader fails ("No such device or address") rather than lose
// the bytes. A device opened to read gives what it holds, without waiting for more. `Size` and `Position` raise
// EReadError when the system cannot tell them. Move-only; the destructor closes the file and never throws.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& FileName, std::uint16_t Mode);
  ~TFileStream() override;
  TFileStream(TFileStream&& Other) noexcept;
  TFileStream& operator=(TFileStream&& Other) noexcept;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::int64_t Size() const override;
  std::int64_t Position() const override;
  void SetPosition(std::int64_t Pos) override;
  std::int32_t Read(void* Buffer, std::int32_t Count) override;
  std::int32_t Write(const void* Buffer, std::int32_t Count) override;
  bool ReadUnsized(std::vector<std::uint8_t>& Bytes) override;
  // Whether `ReadUnsized` reads this stream (a pipe, a device, a file of /proc).
  bool Unsized() const { return FUnsized; }

  // Forces the written bytes to the disk; false when the system reports a failure (a
  // pipe or a device, which keeps nothing to flush, never fails).
  bool Flush();
  int Handle() const { return FHandle; }

 private:
  friend class TReplaceFileStream;
  explicit TFileStream(int Handle) : FHandle(Handle) {}
  int FHandle = -1;
  bool FUnsized = false;
};

// Bytes in memory, growing as they are written.
class TMemoryStream : public TStream {
 public:
  const std::uint8_t* Memory() const { return FBytes.data(); }

  std::int64_t Size() const override { return static_cast<std::int64_t>(FBytes.size()); }
  std::int64_t Position() const override { return FPosition; }
  void SetPosition(std::int64_t Pos) override;
  std::int32_t Read(void* Buffer, std::int32_t Count) override;
  std::int32_t Write(const void* Buffer, std::int32_t Count) override;

 private:
  std::vector<std::uint8_t> FBytes;
  std::int64_t FPosition = 0;
};

}  // namespace platform

// Code that includes this header for the safe save keeps finding it here.
#include "platform/ReplaceFileStream.h"  // IWYU pragma: export
