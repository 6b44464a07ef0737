// Reads typed values off the front of a fuzzer's input, the rest being data.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz {

class TInput {
 public:
  TInput(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}

  template <class T>
  T Take() {
    T Value{};
    const std::size_t N = std::min(sizeof(T), FSize);
    std::memcpy(&Value, FData, N);
    FData += N;
    FSize -= N;
    return Value;
  }
  std::uint8_t Byte() { return Take<std::uint8_t>(); }
  std::vector<std::uint8_t> Rest() const { return {FData, FData + FSize}; }
  std::string RestAsString() const { return {reinterpret_cast<const char*>(FData), FSize}; }

 private:
  const std::uint8_t* FData;
  std::size_t FSize;
};

}  // namespace fuzz
