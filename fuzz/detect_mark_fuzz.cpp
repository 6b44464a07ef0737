// Byte-order-mark detection on any buffer, with and without an encoding given: the
// result is a mark that the buffer begins with, and the encoding is never left empty.
#include <cstdlib>

#include "FuzzEncodings.h"
#include "FuzzInput.h"
#include "encodings/TestEncoding1.h"

using namespace TestEncoding1;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  fuzz::TInput In(Data, Size);
  const std::uint8_t Choice = In.Byte();
  const TBytes Buffer = In.Rest();
  const TEncoding* Encoding = fuzz::EncodingOrNone(Choice);
  const TEncoding* Before = Encoding;
  const std::int32_t Length = TEncoding::DetectByteOrderMark(Buffer, Encoding);
  if (Encoding == nullptr || Length < 0 || Length > static_cast<std::int32_t>(Buffer.size())) std::abort();
  if (Before != nullptr && Encoding != Before) std::abort();
  const TBytes Mark = Encoding->ByteOrderMark();
  if (Length != 0 && (static_cast<std::int32_t>(Mark.size()) != Length || !StartsWithMark(Buffer, Mark))) std::abort();
  return 0;
}
