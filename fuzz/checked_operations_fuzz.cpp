// The checked operations of every encoding with arbitrary indices and counts: each call
// either succeeds with a result of the size it promised or raises EEncodingError, and
// never reads or writes outside the arrays it is given.
#include <cstdlib>
#include <memory>

#include "FuzzInput.h"
#include "encodings/TestEncoding1.h"

using namespace TestEncoding1;

namespace {
const TEncoding* Pick(std::uint8_t Choice) {
  static const TUTF7Encoding Utf7;
  static const TMBCSEncoding ShiftJis(932);
  static const TUTF8Encoding Utf8On1252(1252);
  switch (Choice % 7) {
    case 0:
      return TEncoding::SharedAnsi();
    case 1:
      return TEncoding::SharedUnicode();
    case 2:
      return TEncoding::SharedBigEndianUnicode();
    case 3:
      return TEncoding::SharedUTF8();
    case 4:
      return &Utf7;
    case 5:
      return &ShiftJis;
    default:
      return &Utf8On1252;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  fuzz::TInput In(Data, Size);
  const TEncoding* Encoding = Pick(In.Byte());
  const std::uint8_t Operation = In.Byte();
  // Small values most of the time, any value sometimes.
  const auto Number = [&] {
    const auto Raw = In.Take<std::int32_t>();
    return (Raw & 0x40000000) ? Raw : Raw % 40;
  };
  const std::int32_t Index = Number(), Count = Number(), Index2 = Number();
  const std::string Text = In.RestAsString();
  const TBytes Bytes = In.Rest();
  try {
    switch (Operation % 6) {
      case 0:
        if (Encoding->ByteCountOf(Text) < 0) std::abort();
        break;
      case 1:
        (void)Encoding->ByteCountOf(Text, Index, Count);
        break;
      case 2: {
        const TBytes Out = Encoding->EncodeToBytes(Text);
        if (static_cast<std::int32_t>(Out.size()) != Encoding->ByteCountOf(Text)) std::abort();
        break;
      }
      case 3: {
        TBytes Destination(static_cast<std::size_t>(std::abs(Index2 % 64)), 0xAA);
        const std::size_t Length = Destination.size();
        const std::int32_t Written = Encoding->EncodeToBytes(Text, Index, Count, Destination, Index2);
        if (Destination.size() != Length || Written < 0 || Written > static_cast<std::int32_t>(Length)) std::abort();
        break;
      }
      case 4:
        (void)Encoding->CharCountOf(Bytes, Index, Count);
        break;
      default: {
        const std::string Decoded = Encoding->DecodeToString(Bytes, Index, Count);
        if (static_cast<std::int32_t>(Decoded.size()) != Encoding->CharCountOf(Bytes, Index, Count)) std::abort();
        break;
      }
    }
  } catch (const EEncodingError&) {
  }
  return 0;
}
