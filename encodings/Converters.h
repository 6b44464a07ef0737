// Conversion of text that arrives in pieces: a file of any size, a pipe, a socket.
//
// A `TConverter` turns the bytes of one encoding into the bytes of another, piece by
// piece, holding back whatever a piece ends inside (part of a UTF-8 sequence, a lead
// byte, half of a surrogate pair, an open UTF-7 base64 run, the first bytes of a
// byte-order mark) until the next piece or `Flush` completes it. However the input is
// cut, the joined output is the same. It converts through UTF-16, so no character is
// lost on the way; only the target's lack of a character loses it.
//
//   TConverter Converter(TEncoding::SharedUnicode(), *TEncoding::SharedUTF8());
//   TBytes Out;
//   Converter.Convert(Piece1.data(), Piece1.size(), Out);  // appends to Out
//   Converter.Convert(Piece2.data(), Piece2.size(), Out);
//   Converter.Flush(Out);                                   // the held-back end
//
// `TDecoder` and `TEncoder` are the same for one encoding and the system's 8-bit text:
// their joined output equals what `DecodeToString` and `EncodeToBytes` give for the
// whole text.
//
// What each encoding stands for here (other classes derived from `TEncoding` cannot be
// converted in pieces and are refused):
//   TUnicodeEncoding, TBigEndianUnicodeEncoding   UTF-16 LE, UTF-16 BE
//   TUTF7Encoding, TUTF8Encoding made for a code page   that code page: 65000 UTF-7,
//       65001 UTF-8, any other number that page's text (`TUTF7Encoding(1251)`)
//   TMBCSEncoding                                   the system code page's own text
//
// By default bad input is replaced as the whole-text conversions replace it: malformed
// bytes become U+FFFD, a character the target lacks becomes "?" (U+FFFD in UTF-8 and
// UTF-7). A strict converter stops instead at the first of them and raises
// `EConversionError`, which tells the byte offset in the input (counted from the first
// byte given, a byte-order mark included) and the bytes there, with one of:
//
//   "Malformed input at byte %d: %s"      bytes that are no character of the source
//                                         encoding (a lone surrogate of UTF-16 included)
//   "Unmappable character at byte %d: %s" a character the target encoding lacks
//
// %d is the offset in decimal, %s the bytes in hexadecimal ("C3 28"); a bad UTF-7 base64
// run is named by the offset of its "+" and shows at most its first 16 bytes, however
// long it is. A converter that has raised is spent: any later call raises EEncodingError
// "The converter stopped at bad input".
//
// Other failures raise `EEncodingError`:
//   "Encoding cannot be converted in pieces"      an encoding not in the list above
//   "Code page %d cannot be converted in pieces"  a page that keeps state between
//                                                 characters or has no tables here
//
// Memory: besides room in proportion to the largest piece given, a converter holds a few
// hundred kilobytes whatever it converts. Of a UTF-7 base64 run that goes on past a piece
// it keeps only its last few characters (the bits not yet making a whole code unit, and
// whether a high surrogate waits for its low one); the rest is converted as it comes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "encodings/TestEncoding1.h"

namespace TestEncoding1 {

class EConversionError : public EEncodingError {
 public:
  enum class TKind { Malformed, Unmappable };
  EConversionError(TKind Kind, std::int64_t Offset, TBytes Bytes);
  TKind Kind() const { return FKind; }
  std::int64_t Offset() const { return FOffset; }
  const TBytes& Bytes() const { return FBytes; }

 private:
  TKind FKind;
  std::int64_t FOffset;
  TBytes FBytes;
};

enum class TLineBreaks : std::uint8_t {
  Keep,  // as they come
  Lf,    // CR LF and a lone CR become LF
  CrLf,  // LF and a lone CR become CR LF
};

struct TConvertOptions {
  bool Strict = false;     // stop at bad input instead of replacing it
  bool SkipMark = true;    // a byte-order mark of the source at the start is dropped
  bool WriteMark = false;  // the target's byte-order mark is written first (if it has one)
  TLineBreaks LineBreaks = TLineBreaks::Keep;
};

class TConverter {
 public:
  // `From` null: the source is detected from its first bytes as `DetectByteOrderMark`
  // detects it (UTF-16 LE, UTF-16 BE, UTF-8 by their marks, else the system code page),
  // and its mark is dropped. Raises EEncodingError for an encoding it cannot convert.
  TConverter(const TEncoding* From, const TEncoding& To, TConvertOptions Options = {});
  ~TConverter();
  TConverter(const TConverter&) = delete;
  TConverter& operator=(const TConverter&) = delete;

  // The most bytes the next `Convert` of `ByteCount` bytes, or the next `Flush` with a
  // count of 0, writes. Raises ERangeError when that has no 32-bit size.
  std::int32_t MaxBytesFor(std::int32_t ByteCount) const;
  // Converts the next `ByteCount` bytes into `Out`, which has room for `OutCount`, at
  // least `MaxBytesFor(ByteCount)`; returns the bytes written. A strict converter
  // raises EConversionError at bad input, and `Out` is then not to be relied on.
  std::int32_t Convert(const std::uint8_t* Bytes, std::int32_t ByteCount, std::uint8_t* Out, std::int32_t OutCount);
  // Ends the text: converts what was held back, as the end of the text. Afterwards the
  // converter starts a new text.
  std::int32_t Flush(std::uint8_t* Out, std::int32_t OutCount);

  // The same, appending to `Out`.
  void Convert(const std::uint8_t* Bytes, std::int32_t ByteCount, TBytes& Out);
  void Flush(TBytes& Out);

  // Where a text may be cut so that its parts, each converted by a converter of its own
  // (at the same time, on other threads), give what the whole gives. Of the `ByteCount`
  // bytes at `Bytes`, which begin where a character of the source does, returns the
  // length of the longest start that ends where one ends: the rest begins the next part.
  // The first part goes to a converter as the start of the text, cut from at least its
  // first four bytes so that a mark there stays whole; each later part goes to one
  // made with the same source, target and strictness that neither skips nor writes a
  // mark, fed the part whole and flushed, and whose offsets count from the part's first
  // byte. Returns -1 where characters depend on the ones before them and the text cannot
  // be cut: a UTF-7 source or target, line breaks made over, a source to be detected.
  std::int32_t PartEnd(const std::uint8_t* Bytes, std::int32_t ByteCount) const;
  // Whether `PartEnd` cuts this conversion at all (it returns -1 for every text where not).
  bool CutsIntoParts() const;

  // The bytes taken since the start of the text.
  std::int64_t BytesTaken() const;
  // The source encoding: `From`, or once detected the encoding found (null before).
  const TEncoding* Source() const;

 private:
  struct TState;
  std::unique_ptr<TState> F;
};

// The bytes of `Encoding` to the system's 8-bit text, as `DecodeToString`: no mark is
// dropped, and bad input is replaced (or, strict, raises EConversionError).
class TDecoder {
 public:
  explicit TDecoder(const TEncoding& Encoding, bool Strict = false);
  // Appends the characters of the next piece to `Chars`.
  void Convert(const std::uint8_t* Bytes, std::int32_t ByteCount, std::string& Chars);
  void Flush(std::string& Chars);

 private:
  TConverter FConverter;
};

// The system's 8-bit text to the bytes of `Encoding`, as `EncodeToBytes`: no mark.
class TEncoder {
 public:
  explicit TEncoder(const TEncoding& Encoding, bool Strict = false);
  // Appends the bytes of the next piece to `Bytes`.
  void Convert(const char* Chars, std::int32_t CharCount, TBytes& Bytes);
  void Flush(TBytes& Bytes);

 private:
  TConverter FConverter;
};

}  // namespace TestEncoding1
