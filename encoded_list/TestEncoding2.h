// A string list that loads and saves its lines through an encoding.
//
//   TestEncoding2::TStringList Lines;
//   Lines.LoadFromFileEncoded("notes.txt", TEncoding::SharedUnicode());  // FF FE skipped
//   Lines.SaveToFileEncoded("notes-utf8.txt", TEncoding::SharedUTF8());  // EF BB BF, text
//
// A load takes every byte from the stream's position to its end (or the whole file),
// skips the byte-order mark that `DetectByteOrderMark` finds, decodes the rest into one
// text and replaces the lines with its lines (see platform/Strings.h for the rules).
// With no encoding (null) the mark chooses one, and without a mark the bytes are taken
// as the system code page. A load runs inside the list's update bracket, and a load
// that fails leaves the lines untouched.
//
// A save writes the encoding's mark, then the encoded text, every line followed by
// CR LF; with no encoding it writes the system code page without a mark. The text is
// encoded before anything is written. A save to a named file never destroys what the
// file held when it fails (see `platform::TReplaceFileStream`).
//
// The four plain operations of the base list forward to the encoded ones with no
// encoding, through virtual calls, so overriding an encoded operation changes both.
#pragma once

#include <string>

#include "encodings/TestEncoding1.h"
#include "platform/Strings.h"

namespace TestEncoding2 {

class TStringList : public platform::TStringList {
 public:
  void LoadFromFile(const std::string& FileName) override;
  void LoadFromStream(platform::TStream& Stream) override;
  void SaveToFile(const std::string& FileName) override;
  void SaveToStream(platform::TStream& Stream) override;

  // EFOpenError when the file cannot be opened.
  virtual void LoadFromFileEncoded(const std::string& FileName, const TestEncoding1::TEncoding* Encoding);
  // ERangeError when the position lies beyond the end or 2 GiB or more remain;
  // EReadError when the stream delivers less than it holds; both before any change.
  virtual void LoadFromStreamEncoded(platform::TStream& Stream, const TestEncoding1::TEncoding* Encoding);
  // EFCreateError when the file cannot be created or replaced.
  virtual void SaveToFileEncoded(const std::string& FileName, const TestEncoding1::TEncoding* Encoding);
  // EWriteError when the stream takes fewer bytes than given.
  virtual void SaveToStreamEncoded(platform::TStream& Stream, const TestEncoding1::TEncoding* Encoding);
};

}  // namespace TestEncoding2
