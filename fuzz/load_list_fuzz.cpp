// Loading an encoded string list from arbitrary bytes, with and without an encoding,
// then saving it: nothing raises but the documented errors, and what a list saved in a
// marked encoding loads back to the same lines.
#include <cstdlib>

#include "FuzzEncodings.h"
#include "FuzzInput.h"
#include "encoded_list/TestEncoding2.h"

using namespace TestEncoding1;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  fuzz::TInput In(Data, Size);

  const TEncoding* Encoding = fuzz::EncodingOrNone(In.Byte());
  const TBytes Bytes = In.Rest();
  platform::TMemoryStream Stream;
  Stream.WriteBuffer(Bytes.data(), static_cast<std::int32_t>(Bytes.size()));
  Stream.SetPosition(0);
  TestEncoding2::TStringList List;
  List.LoadFromStreamEncoded(Stream, Encoding);
  if (Stream.Position() != Stream.Size() || List.UpdateCount() != 0) std::abort();

  // Lines saved with a mark of their own come back the same, detected from the mark,
  // when the code page maps their text one-to-one.
  const std::string Text = List.Text();
  const TBytes Utf16 = TEncoding::SharedUnicode()->EncodeToBytes(Text);
  if (TEncoding::SharedUnicode()->DecodeToString(Utf16, 0, static_cast<std::int32_t>(Utf16.size())) != Text) return 0;
  for (const TEncoding* Marked : {TEncoding::SharedUnicode(), TEncoding::SharedBigEndianUnicode()}) {
    platform::TMemoryStream Saved;
    List.SaveToStreamEncoded(Saved, Marked);
    Saved.SetPosition(0);
    TestEncoding2::TStringList Back;
    Back.LoadFromStream(Saved);
    if (Back.Text() != Text) std::abort();
  }
  return 0;
}
