// Text encodings.
//
// All text in this code base is held as 8-bit characters of the system code page (see
// platform/CodePages.h). An encoding converts such text to and from the bytes of one
// external form: the system code page itself (`TMBCSEncoding`), UTF-16 in either byte
// order (`TUnicodeEncoding`, `TBigEndianUnicodeEncoding`), UTF-7 (`TUTF7Encoding`) or
// UTF-8 (`TUTF8Encoding`). Each knows its byte-order mark, and `DetectByteOrderMark`
// picks an encoding from the first bytes of a buffer.
//
//   const TEncoding* Utf8 = TEncoding::SharedUTF8();
//   TBytes Bytes = Utf8->EncodeToBytes("AB");             // 41 42
//   std::string Text = Utf8->DecodeToString(Bytes, 0, 2);  // "AB"
//
// Callers use the checked operations of `TEncoding`, which validate every index and
// count and raise `EEncodingError` with one of these messages:
//
//   "Invalid source array"                 the source array is empty and the count is not 0
//   "Invalid destination array"            the destination has no room for the bytes
//   "Character index out of bounds (%d)"   a character position below 1
//   "Start index out of bounds (%d)"       a byte index below 0
//   "Invalid count (%d)"                   a count below 0 or past what remains after the index
//   "Invalid destination index (%d)"       a destination index outside 0..length
//   "Invalid code page"                    `TMBCSEncoding` made for a code page the platform lacks
//
// %d is the offending value in signed decimal. Character positions are 1-based, byte
// indices 0-based. A check that fails changes nothing.
//
// The virtual operations behind them raise nothing and check nothing: a failed
// conversion shows as a result of 0. Encodings never change after construction, so one
// object may serve any number of threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

namespace TestEncoding1 {

using TBytes = std::vector<std::uint8_t>;  // new elements are 0
using TCharArray = std::vector<char>;      // new elements are NUL

class EEncodingError : public platform::Exception {
 public:
  using Exception::Exception;
};

class TEncoding {
 public:
  virtual ~TEncoding();

  const bool SingleByte;            // every character is exactly one byte
  const std::int32_t MaxCharBytes;  // the most bytes one character can take

  // --- What each encoding supplies. The checked operations below guarantee every
  // call: counts are never negative, a pointer is null only when its own count is 0,
  // pointers point into the caller's own string or array.

  // Encoding, as a pair: `ByteCountFor` is exactly what `EncodeInto` writes for the
  // same characters. `EncodeInto` writes at most `ByteCount` bytes and returns how
  // many it wrote, 0 when they do not fit.
  virtual std::int32_t ByteCountFor(const char* Chars, std::int32_t CharCount) const = 0;
  virtual std::int32_t EncodeInto(const char* Chars, std::int32_t CharCount, std::uint8_t* Bytes,
                                  std::int32_t ByteCount) const = 0;
  // Decoding, as a pair: `CharCountFor` is what `DecodeInto` produces for the same
  // bytes. `DecodeInto` writes at most `CharCount` characters; it never changes the
  // source bytes.
  virtual std::int32_t CharCountFor(const std::uint8_t* Bytes, std::int32_t ByteCount) const = 0;
  virtual std::int32_t DecodeInto(const std::uint8_t* Bytes, std::int32_t ByteCount, char* Chars,
                                  std::int32_t CharCount) const = 0;
  // Upper bounds of the bytes any `CharCount` characters take, and of the characters
  // any `ByteCount` bytes give.
  virtual std::int32_t MaxBytesFor(std::int32_t CharCount) const = 0;
  virtual std::int32_t MaxCharsFor(std::int32_t ByteCount) const = 0;
  // A new array holding the mark that starts text in this encoding; empty if none.
  virtual TBytes ByteOrderMark() const = 0;

  // --- Checked operations.

  // The bytes `S` encodes to.
  std::int32_t ByteCountOf(const std::string& S) const;
  // The bytes the `CharCount` characters from position `CharIndex` (1-based) encode to.
  std::int32_t ByteCountOf(const std::string& S, std::int32_t CharIndex, std::int32_t CharCount) const;
  // `S` encoded into a new array of exactly `ByteCountOf(S)` bytes.
  TBytes EncodeToBytes(const std::string& S) const;
  // The `CharCount` characters from position `CharIndex` encoded into the caller's
  // `Bytes` from `ByteIndex` on; `Bytes` keeps its length. Returns the bytes written.
  std::int32_t EncodeToBytes(const std::string& S, std::int32_t CharIndex, std::int32_t CharCount, TBytes& Bytes,
                             std::int32_t ByteIndex) const;
  // The characters that `ByteCount` bytes from `ByteIndex` (0-based) decode to.
  std::int32_t CharCountOf(const TBytes& Bytes, std::int32_t ByteIndex, std::int32_t ByteCount) const;
  // Those bytes decoded into a new array of exactly `CharCountOf` characters; if the
  // encoding writes fewer, the tail stays NUL.
  TCharArray DecodeToChars(const TBytes& Bytes, std::int32_t ByteIndex, std::int32_t ByteCount) const;
  // The same as a string, NUL characters included.
  std::string DecodeToString(const TBytes& Bytes, std::int32_t ByteIndex, std::int32_t ByteCount) const;

  // --- Shared instances, made on first use and owned by this module until
  // `ReleaseShared` at program exit. Callers borrow them and never free them; any
  // thread may ask at any time.
  static const TEncoding* SharedAnsi();              // TMBCSEncoding(0, 0, 0)
  static const TEncoding* SharedUnicode();           // TUnicodeEncoding
  static const TEncoding* SharedBigEndianUnicode();  // TBigEndianUnicodeEncoding
  static const TEncoding* SharedUTF8();              // TUTF8Encoding

  // The length of the byte-order mark at the start of `Buffer`, where the text begins.
  // With `Encoding` set, only that encoding's mark is looked for and `Encoding` stays.
  // With `Encoding` null, it becomes the shared encoding whose mark starts `Buffer`
  // (UTF-16 LE, UTF-16 BE, UTF-8, tried in that order), else `SharedAnsi` with 0.
  static std::int32_t DetectByteOrderMark(const TBytes& Buffer, const TEncoding*& Encoding);

  // Destroys the shared instances; runs once at program exit, when no thread uses them.
  static void ReleaseShared();

 protected:
  TEncoding(bool SingleByte, std::int32_t MaxCharBytes);
};

// Whether `Buffer` begins with all of `Mark`; an empty mark matches every buffer.
bool StartsWithMark(const TBytes& Buffer, const TBytes& Mark);

// UTF-16, least significant byte first; mark FF FE.
class TUnicodeEncoding : public TEncoding {
 public:
  TUnicodeEncoding();
  std::int32_t ByteCountFor(const char* Chars, std::int32_t CharCount) const override;
  std::int32_t EncodeInto(const char* Chars, std::int32_t CharCount, std::uint8_t* Bytes,
                          std::int32_t ByteCount) const override;
  std::int32_t CharCountFor(const std::uint8_t* Bytes, std::int32_t ByteCount) const override;
  std::int32_t DecodeInto(const std::uint8_t* Bytes, std::int32_t ByteCount, char* Chars,
                          std::int32_t CharCount) const override;
  std::int32_t MaxBytesFor(std::int32_t CharCount) const override;
  std::int32_t MaxCharsFor(std::int32_t ByteCount) const override;
  TBytes ByteOrderMark() const override;

 protected:
  // Byte order is a parameter of the one UTF-16 conversion, not a second copy of it.
  explicit TUnicodeEncoding(bool BigEndian);

 private:
  const bool FBigEndian;
};

// UTF-16, most significant byte first; mark FE FF.
class TBigEndianUnicodeEncoding : public TUnicodeEncoding {
 public:
  TBigEndianUnicodeEncoding();
  TBytes ByteOrderMark() const override;
};

// The system code page (or another code page) as it stands: encoding and decoding copy
// the characters unchanged; the code page only sets `MaxCharBytes`. No mark.
class TMBCSEncoding : public TEncoding {
 public:
  TMBCSEncoding();  // code page 0, the system code page
  explicit TMBCSEncoding(std::uint32_t CodePage);
  // Raises EEncodingError "Invalid code page" when the platform does not know `CodePage`.
  TMBCSEncoding(std::uint32_t CodePage, std::uint32_t ToCharsFlags, std::uint32_t ToBytesFlags);

  const std::uint32_t CodePageId, ToCharsFlags, ToBytesFlags;

  std::int32_t ByteCountFor(const char* Chars, std::int32_t CharCount) const override;
  std::int32_t EncodeInto(const char* Chars, std::int32_t CharCount, std::uint8_t* Bytes,
                          std::int32_t ByteCount) const override;
  std::int32_t CharCountFor(const std::uint8_t* Bytes, std::int32_t ByteCount) const override;
  std::int32_t DecodeInto(const std::uint8_t* Bytes, std::int32_t ByteCount, char* Chars,
                          std::int32_t CharCount) const override;
  std::int32_t MaxBytesFor(std::int32_t CharCount) const override;
  std::int32_t MaxCharsFor(std::int32_t ByteCount) const override;
  TBytes ByteOrderMark() const override;
};

// UTF-7 (code page 65000): text goes through UTF-16 to the code page and back. The
// character count of decoding is a count of UTF-16 code units; on a multi-byte system
// code page a code unit can give two characters, and the decoded text is then cut at
// the last whole character that fits.
class TUTF7Encoding : public TMBCSEncoding {
 public:
  TUTF7Encoding();
  using TMBCSEncoding::TMBCSEncoding;

  std::int32_t ByteCountFor(const char* Chars, std::int32_t CharCount) const override;
  std::int32_t EncodeInto(const char* Chars, std::int32_t CharCount, std::uint8_t* Bytes,
                          std::int32_t ByteCount) const override;
  std::int32_t CharCountFor(const std::uint8_t* Bytes, std::int32_t ByteCount) const override;
  std::int32_t DecodeInto(const std::uint8_t* Bytes, std::int32_t ByteCount, char* Chars,
                          std::int32_t CharCount) const override;
  std::int32_t MaxBytesFor(std::int32_t CharCount) const override;
  std::int32_t MaxCharsFor(std::int32_t ByteCount) const override;

 private:
  bool Direct() const;
};

// UTF-8 (code page 65001), converted as UTF-7 is; mark EF BB BF.
class TUTF8Encoding : public TUTF7Encoding {
 public:
  TUTF8Encoding();
  using TUTF7Encoding::TUTF7Encoding;

  std::int32_t MaxBytesFor(std::int32_t CharCount) const override;
  std::int32_t MaxCharsFor(std::int32_t ByteCount) const override;
  TBytes ByteOrderMark() const override;
};

}  // namespace TestEncoding1
