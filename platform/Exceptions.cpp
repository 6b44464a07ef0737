/*
 * Builds the messages of the platform exceptions. The range, read and write errors carry fixed
 * texts. The two file errors carry a prefix, the quoted absolute path and the system's text for
 * the errno. SystemErrorText and ExpandFileName are also used on their own.
 */
#include "platform/Exceptions.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace platform {

Exception::Exception(std::string Message) : FMessage(std::move(Message)) {}
const std::string& Exception::Message() const noexcept { return FMessage; }
// The pointer points into FMessage, so it stays valid only as long as the exception object lives.
const char* Exception::what() const noexcept { return FMessage.c_str(); }

ERangeError::ERangeError() : Exception("Range check error") {}
EReadError::EReadError() : EStreamError("Stream read error") {}
EWriteError::EWriteError() : EStreamError("Stream write error") {}

namespace {
std::string FileMessage(const char* Format, const std::string& FileName, int Errno) {
  return std::string(Format) + "\"" + ExpandFileName(FileName) + "\". " + SystemErrorText(Errno);
}
}  // namespace

EFOpenError::EFOpenError(const std::string& FileName, int Errno)
    : EStreamError(FileMessage("Cannot open file ", FileName, Errno)) {}
EFCreateError::EFCreateError(const std::string& FileName, int Errno)
    : EStreamError(FileMessage("Cannot create file ", FileName, Errno)) {}

std::string SystemErrorText(int Errno) {
  std::string Text = std::generic_category().message(Errno);
  // Trims from the end every byte at or below a space, and every period, until another byte
  // appears; e.g. "Permission denied.\n" becomes "Permission denied", and a text made only of
  // blanks becomes empty.
  while (!Text.empty()) {
    const unsigned char Last = static_cast<unsigned char>(Text.back());
    if (Last > ' ' && Last != '.') break;
    Text.pop_back();
  }
  return Text;
}

std::string ExpandFileName(const std::string& FileName) {
  if (FileName.empty()) return FileName;
  std::error_code Error;
  const std::filesystem::path Absolute = std::filesystem::absolute(FileName, Error);
  // When the absolute path cannot be formed, the name is kept as given, so building the message
  // itself does not fail.
  if (Error) return FileName;
  return Absolute.lexically_normal().string();
}

}  // namespace platform
