// A file converted on every core the process may use. The input is cut into pieces where
// characters end; each piece is converted by a converter of its own while others are
// being read, converted or written, the reading and the writing still one piece at a
// time and in order, so the output is the one conversion of the whole text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "convert/Outputs.h"
#include "encodings/Converters.h"

namespace convert {

struct TPartsJob {
  // Reads up to `Count` bytes into `Buffer`; returns 0 at the end; raises EFailure. It
  // must not wait for ever (a file's read): a failure elsewhere waits for it to return.
  std::function<std::int32_t(std::uint8_t* Buffer, std::int32_t Count)> Read;
  TOutput* Output = nullptr;
  // The converter of the start of the text, and a maker of the converters of later
  // parts, as `TConverter::PartEnd` says they are made.
  TestEncoding1::TConverter* First = nullptr;
  std::function<std::unique_ptr<TestEncoding1::TConverter>()> MakePart;
  // Told, after each piece is written, how many input bytes are converted and written.
  std::function<void(std::int64_t)> Done;
};

// The threads worth converting on: the processors this process may run on, at most four.
int PartThreads();

// Converts the whole input to the output on `Threads` threads, this one among them, in
// pieces of about `PieceSize` bytes. A failure is raised after every piece before the
// failing one is written, as converting in turn would raise it: EFailure from a read or
// a write, EConversionError with its offset counted from the first byte of the input.
void ConvertInParts(const TPartsJob& Job, int Threads, std::int32_t PieceSize);

}  // namespace convert
