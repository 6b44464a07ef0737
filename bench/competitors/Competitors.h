// The conversions the project is measured against, each producing a fresh result as
// the project's own operations do: ICU's converters and glibc's iconv. Kept apart from
// the project's code; each opens its converter once, outside the timed loop.
#pragma once

#include <iconv.h>
#include <unicode/ucnv.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

class TIcu {
 public:
  explicit TIcu(const char* Name) {
    UErrorCode Error = U_ZERO_ERROR;
    FConverter = ucnv_open(Name, &Error);
    if (U_FAILURE(Error)) throw std::runtime_error(std::string("ICU cannot open ") + Name);
  }
  ~TIcu() { ucnv_close(FConverter); }
  UConverter* Get() const { return FConverter; }

  // UTF-16 (native) to the code page, into a new string of the single-byte size.
  std::string FromUtf16(const std::uint8_t* Bytes, std::size_t Units) const {
    std::string Out(Units * static_cast<std::size_t>(ucnv_getMaxCharSize(FConverter)), '\0');
    UErrorCode Error = U_ZERO_ERROR;
    const auto N = ucnv_fromUChars(FConverter, Out.data(), static_cast<int32_t>(Out.size()),
                                   reinterpret_cast<const UChar*>(Bytes), static_cast<int32_t>(Units), &Error);
    Out.resize(static_cast<std::size_t>(N));
    return Out;
  }
  // The code page to UTF-16, into a new array of the exact size.
  std::vector<std::uint8_t> ToUtf16(const std::string& Text) const {
    std::vector<std::uint8_t> Out(2 * Text.size());
    UErrorCode Error = U_ZERO_ERROR;
    const auto N = ucnv_toUChars(FConverter, reinterpret_cast<UChar*>(Out.data()), static_cast<int32_t>(Text.size()),
                                 Text.data(), static_cast<int32_t>(Text.size()), &Error);
    Out.resize(2 * static_cast<std::size_t>(N));
    return Out;
  }

 private:
  UConverter* FConverter;
};

// ICU between two code pages through its UTF-16 pivot, into a new buffer.
inline std::string IcuConvert(const TIcu& To, const TIcu& From, const std::string& Text, std::size_t Room) {
  std::string Out(Room, '\0');
  UErrorCode Error = U_ZERO_ERROR;
  char* Target = Out.data();
  const char* Source = Text.data();
  ucnv_convertEx(To.Get(), From.Get(), &Target, Out.data() + Out.size(), &Source, Text.data() + Text.size(), nullptr,
                 nullptr, nullptr, nullptr, true, true, &Error);
  Out.resize(static_cast<std::size_t>(Target - Out.data()));
  return Out;
}

class TIconv {
 public:
  TIconv(const char* To, const char* From) : FHandle(iconv_open(To, From)) {
    if (FHandle == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv cannot convert");
  }
  ~TIconv() { iconv_close(FHandle); }
  std::string Convert(const void* Data, std::size_t Size, std::size_t Room) const {
    std::string Out(Room, '\0');
    char* In = static_cast<char*>(const_cast<void*>(Data));
    char* OutP = Out.data();
    std::size_t InLeft = Size, OutLeft = Out.size();
    iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
    iconv(FHandle, &In, &InLeft, &OutP, &OutLeft);
    Out.resize(Out.size() - OutLeft);
    return Out;
  }

 private:
  iconv_t FHandle;
};

}  // namespace bench
