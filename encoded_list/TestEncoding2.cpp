/*
 * Implements the encoded string list. The plain load and save operations forward with a null
 * encoding, and the file operations open a stream and hand it to the stream operations. A file
 * save writes through a replacing stream that is committed only after every write has succeeded.
 */
#include "encoded_list/TestEncoding2.h"

#include "platform/ReplaceFileStream.h"

namespace TestEncoding2 {

using TestEncoding1::TBytes;
using TestEncoding1::TEncoding;

void TStringList::LoadFromFile(const std::string& FileName) { LoadFromFileEncoded(FileName, nullptr); }
void TStringList::LoadFromStream(platform::TStream& Stream) { LoadFromStreamEncoded(Stream, nullptr); }
void TStringList::SaveToFile(const std::string& FileName) { SaveToFileEncoded(FileName, nullptr); }
void TStringList::SaveToStream(platform::TStream& Stream) { SaveToStreamEncoded(Stream, nullptr); }

void TStringList::LoadFromFileEncoded(const std::string& FileName, const TEncoding* Encoding) {
  platform::TFileStream Stream(FileName, platform::fmOpenRead | platform::fmShareDenyWrite);
  LoadFromStreamEncoded(Stream, Encoding);
}

void TStringList::LoadFromStreamEncoded(platform::TStream& Stream, const TEncoding* Encoding) {
  const platform::TUpdateScope Update(*this);
  std::string Text;
  {
    const TBytes Buffer = platform::ReadRemainder(Stream);
    // The returned length of the mark is skipped, and with a null Encoding the mark picks the
    // encoding.
    const std::int32_t Mark = TEncoding::DetectByteOrderMark(Buffer, Encoding);
    Text = Encoding->DecodeToString(Buffer, Mark, static_cast<std::int32_t>(Buffer.size()) - Mark);
  }  // the bytes go before the lines are made, so buffer, text and lines never coexist
  // Only this call changes the lines, so a failed read or decode leaves them untouched.
  SetText(Text);
}

void TStringList::SaveToFileEncoded(const std::string& FileName, const TEncoding* Encoding) {
  platform::TReplaceFileStream Stream(FileName);
  SaveToStreamEncoded(Stream, Encoding);
  // An exception from the save skips Commit.
  Stream.Commit();
}

void TStringList::SaveToStreamEncoded(platform::TStream& Stream, const TEncoding* Encoding) {
  if (Encoding == nullptr) Encoding = TEncoding::SharedAnsi();
  const TBytes Bytes = Encoding->EncodeToBytes(Text());
  const TBytes Mark = Encoding->ByteOrderMark();
  Stream.WriteBuffer(Mark.data(), static_cast<std::int32_t>(Mark.size()));
  Stream.WriteBuffer(Bytes.data(), static_cast<std::int32_t>(Bytes.size()));
}

}  // namespace TestEncoding2
