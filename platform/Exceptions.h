// Exceptions of the platform layer.
//
// Every failure in this code base is an exception that carries a message text.
// `Exception` is the root; the classes below are the platform's own failures,
// each with the fixed message it stands for:
//
//   ERangeError       "Range check error"       a value outside the range a call can take
//   EStringListError  (message given)           a string list refused a change, e.g.
//                                               "String list does not allow duplicates"
//   EStreamError      (message given)           root of the stream failures below
//   EFOpenError       "Cannot open file "%s". %s"    a file could not be opened for reading
//   EFCreateError     "Cannot create file "%s". %s"  a file could not be created or replaced
//   EReadError        "Stream read error"       a stream delivered fewer bytes than it holds
//   EWriteError       "Stream write error"      a stream took fewer bytes than it was given
//
// In the two file messages the first %s is the full path and the second the operating
// system's text for the error (see `FileErrorMessage`).
#pragma once

#include <exception>
#include <string>

namespace platform {

class Exception : public std::exception {
 public:
  explicit Exception(std::string Message);
  const std::string& Message() const noexcept;
  const char* what() const noexcept override;

 private:
  std::string FMessage;
};

class ERangeError : public Exception {
 public:
  ERangeError();
};

class EStringListError : public Exception {
 public:
  using Exception::Exception;
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
  // "Cannot open file "<full path>". <system text>" for the error number `Errno`.
  EFOpenError(const std::string& FileName, int Errno);
};

class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
  // "Cannot create file "<full path>". <system text>" for the error number `Errno`.
  EFCreateError(const std::string& FileName, int Errno);
};

class EReadError : public EStreamError {
 public:
  EReadError();
};

class EWriteError : public EStreamError {
 public:
  EWriteError();
};

// The operating system's text for an error number, with trailing blanks, control
// characters and periods removed ("No such file or directory").
std::string SystemErrorText(int Errno);

// `FileName` made absolute against the current directory, without touching the file
// system beyond asking for the current directory; an empty name stays empty.
std::string ExpandFileName(const std::string& FileName);

}  // namespace platform
