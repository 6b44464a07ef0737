/*
 * Carries out the three outputs. WriteAll serves the descriptor and the new file. A new file is
 * made unnamed and linked to its name at Commit, or else created under its name and unlinked
 * unless committed. The replaced file's stream errors are rewrapped as EFailure naming the file.
 */
#include "convert/Outputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace convert {

std::string Reason(int Errno) {
  std::string Text = std::strerror(Errno);
  while (!Text.empty() && (Text.back() == '.' || Text.back() == ' ')) Text.pop_back();
  return Text;
}

namespace {

// write may take fewer bytes than asked, so the loop goes on from where it stopped. An interrupted
// call is repeated.
void WriteAll(int Fd, const std::uint8_t* Bytes, std::int32_t Count, const std::string& Name) {
  for (std::int32_t Done = 0; Done < Count;) {
    const ssize_t N = ::write(Fd, Bytes + Done, static_cast<std::size_t>(Count - Done));
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) throw EFailure(Name + ": " + Reason(errno));
    Done += static_cast<std::int32_t>(N);
  }
}

// "a/b.txt" gives "a", "b.txt" gives ".", "/b" gives "/".
std::string FolderOf(const std::string& Name) {
  const std::size_t Slash = Name.rfind('/');
  return Slash == std::string::npos ? "." : Slash == 0 ? "/" : Name.substr(0, Slash);
}

}  // namespace

void TDescriptorOutput::Write(const std::uint8_t* Bytes, std::int32_t Count) { WriteAll(FFd, Bytes, Count, FName); }

TNewFileOutput::TNewFileOutput(const std::string& Name) : FName(Name) {
  // Any failure here, such as a file system without O_TMPFILE, falls back to O_EXCL, which fails
  // if the name already exists.
  FFd = ::open(FolderOf(Name).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (FFd < 0) {
    FNamed = true;
    FFd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }
  if (FFd < 0) throw EFailure(Name + ": " + Reason(errno));
}

TNewFileOutput::~TNewFileOutput() {
  if (FFd >= 0) ::close(FFd);
  if (FNamed && !FCommitted) ::unlink(FName.c_str());
}

void TNewFileOutput::Write(const std::uint8_t* Bytes, std::int32_t Count) { WriteAll(FFd, Bytes, Count, FName); }

void TNewFileOutput::Commit() {
  if (!FNamed) {
    const std::string Self = "/proc/self/fd/" + std::to_string(FFd);
    if (::linkat(AT_FDCWD, Self.c_str(), AT_FDCWD, FName.c_str(), AT_SYMLINK_FOLLOW) != 0)
      throw EFailure(FName + ": " + Reason(errno));
  }
  // Marked before closing, so a failed close cannot make the destructor unlink a file already in
  // place. FFd -1 keeps the destructor from closing it again.
  FCommitted = true;
  const int Closed = ::close(FFd);
  FFd = -1;
  if (Closed != 0 && errno != EINTR) throw EFailure(FName + ": " + Reason(errno));
}

TReplacedFileOutput::TReplacedFileOutput(const std::string& Name) : FName(Name), FStream(Name) {}

void TReplacedFileOutput::Write(const std::uint8_t* Bytes, std::int32_t Count) {
  try {
    FStream.WriteBuffer(Bytes, Count);
  } catch (const platform::Exception& Error) {
    throw EFailure(FName + ": " + Error.Message());
  }
}

void TReplacedFileOutput::Commit() {
  try {
    FStream.Commit();
  } catch (const platform::Exception& Error) {
    throw EFailure(FName + ": " + Error.Message());
  }
}

}  // namespace convert
