// Text that the system code page maps one-to-one (it comes back unchanged through
// UTF-16) must also come back unchanged through big-endian UTF-16, and through UTF-8
// wherever each of its UTF-16 code units is one character: UTF-8 decoding counts code
// units, so double-byte text of a multi-byte page is cut there by design. Run it under
// several system code pages (LC_ALL).
#include <cstdlib>

#include "FuzzInput.h"
#include "encodings/TestEncoding1.h"

using namespace TestEncoding1;

namespace {
std::string Through(const TEncoding* Encoding, const std::string& Text) {
  const TBytes Bytes = Encoding->EncodeToBytes(Text);
  return Encoding->DecodeToString(Bytes, 0, static_cast<std::int32_t>(Bytes.size()));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  if (Through(TEncoding::SharedUnicode(), Text) != Text) return 0;  // not one-to-one
  if (Through(TEncoding::SharedBigEndianUnicode(), Text) != Text) std::abort();
  const bool UnitPerCharacter = TEncoding::SharedUnicode()->ByteCountOf(Text) == 2 * static_cast<std::int32_t>(Size);
  if (UnitPerCharacter && Through(TEncoding::SharedUTF8(), Text) != Text) std::abort();
  return 0;
}
