// Where testencoding-convert writes: a descriptor (standard output), a new file, or an
// existing file replaced through the safe save. A file gets its content only at
// `Commit`; an output destroyed before that leaves the folder as it was.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/Streams.h"

namespace convert {

// A failure that ends the run, as the line that says it.
class EFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The system's text for an error number, without a trailing period.
std::string Reason(int Errno);

class TOutput {
 public:
  virtual ~TOutput() = default;
  // Writes all `Count` bytes or raises EFailure naming the output.
  virtual void Write(const std::uint8_t* Bytes, std::int32_t Count) = 0;
  // The output is complete: a file takes its content now. Raises EFailure.
  virtual void Commit() {}
};

class TDescriptorOutput : public TOutput {
 public:
  TDescriptorOutput(int Fd, std::string Name) : FFd(Fd), FName(std::move(Name)) {}
  void Write(const std::uint8_t* Bytes, std::int32_t Count) override;

 private:
  int FFd;
  std::string FName;
};

// A file that does not exist yet. It is made without a name in its folder and named at
// `Commit` (where the file system cannot, it is made under its name and removed on
// failure). Nothing is there to keep, so nothing is forced to the disk, as a plain
// create would not. Raises EFailure when it cannot be made, or named because another
// file took the name meanwhile.
class TNewFileOutput : public TOutput {
 public:
  explicit TNewFileOutput(const std::string& Name);
  ~TNewFileOutput() override;
  TNewFileOutput(const TNewFileOutput&) = delete;
  TNewFileOutput& operator=(const TNewFileOutput&) = delete;
  void Write(const std::uint8_t* Bytes, std::int32_t Count) override;
  void Commit() override;

 private:
  std::string FName;
  int FFd = -1;
  bool FNamed = false;  // made under its name (no unnamed files here)
  bool FCommitted = false;
};

// An existing file, replaced through the safe save (`platform::TReplaceFileStream`):
// forced to the disk and renamed over the old one at `Commit`, which a failure or a
// crash before leaves whole.
class TReplacedFileOutput : public TOutput {
 public:
  explicit TReplacedFileOutput(const std::string& Name);
  void Write(const std::uint8_t* Bytes, std::int32_t Count) override;
  void Commit() override;

 private:
  std::string FName;
  platform::TReplaceFileStream FStream;
};

}  // namespace convert
