// Conversions between code pages and UTF-16.
//
// A code page is named by its number: the Windows code page numbers (874, 1250-1258,
// 932, 936, 949, 950 and the others the conversion tables know), 65000 for UTF-7,
// 65001 for UTF-8, and 0 for the system code page, the ANSI code page of the user's
// locale (`SystemCodePage`). All 8-bit text in this code base is text of the system
// code page.
//
// The two conversions come as a pair and behave alike:
//   - the input is a counted run; a NUL inside it converts like any other character;
//   - with no output (`Dst` null or `DstCapacity` 0) the result is the size needed;
//   - with an output the result is the size written, or 0 when it does not fit
//     (the output's content is then not to be relied on);
//   - an empty input gives 0;
//   - a size needed that has no 32-bit value raises ERangeError (never a result of 0,
//     which would read as "no text");
//   - `Flags` must be 0.
// A character the target code page lacks becomes its default character "?" (one per
// UTF-16 code unit); bytes that are malformed in the source code page become U+FFFD.
// UTF-16 is given as bytes in a stated byte order, at any alignment, so callers can
// convert straight out of and into byte arrays.
//
// Every function here is safe to call from several threads at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The ANSI code page that code page 0 stands for. Chosen once per process from the
// first of LC_ALL, LC_CTYPE, LANG that is set and not empty, by its language and,
// for Chinese, its territory: ru uk be bg sr mk -> 1251; pl cs sk hu hr sl ro sq bs ->
// 1250; el -> 1253; tr az -> 1254; he -> 1255; ar fa ur -> 1256; et lv lt -> 1257;
// vi -> 1258; th -> 874; ja -> 932; zh_CN zh_SG -> 936; ko -> 949; zh_TW zh_HK zh_MO ->
// 950; anything else, C and POSIX included -> 1252.
std::uint32_t SystemCodePage();

// The same choice for a given locale name ("ru_RU.UTF-8"); what `SystemCodePage` uses.
std::uint32_t AnsiCodePageForLocale(const std::string& LocaleName);

enum class TByteOrder : std::uint8_t { LittleEndian, BigEndian };

// Code page -> UTF-16. `Src` holds `SrcCount` bytes; `Dst` has room for `DstCapacity`
// code units, written in `Order`. Result: code units.
std::int32_t CodePageToUtf16(std::uint32_t CodePage, std::uint32_t Flags, const char* Src, std::int32_t SrcCount,
                             std::uint8_t* Dst, std::int32_t DstCapacity, TByteOrder Order = TByteOrder::LittleEndian);

// UTF-16 -> code page. `Src` holds `SrcCount` code units in `Order`; `Dst` has room for
// `DstCapacity` bytes. Result: bytes.
std::int32_t Utf16ToCodePage(std::uint32_t CodePage, std::uint32_t Flags, const std::uint8_t* Src,
                             std::int32_t SrcCount, TByteOrder Order, char* Dst, std::int32_t DstCapacity);

// The largest number of bytes one character takes in `CodePage` (1 for single-byte
// pages, 2 for 932/936/949/950, 5 for UTF-7, 4 for UTF-8), or nothing when the code
// page is unknown.
std::optional<std::int32_t> CodePageMaxCharSize(std::uint32_t CodePage);

// Between the system code page and UTF-8 in one step, without the text in between:
// exactly what converting through UTF-16 (`CodePageToUtf16`, then `Utf16ToCodePage`)
// gives. Each returns -1 when the system code page has no such step: convert through
// UTF-16 then.
//   AnsiToUtf8: the UTF-8 bytes written, or needed with `Dst` null; 0 when they do
//     not fit. ERangeError when the bytes needed have no 32-bit size.
//   Utf8ToAnsi: the pair a decode into a fixed buffer wants. With `Dst` null, the
//     characters the bytes give. With `Dst`, it writes each whole character, in order,
//     while it fits in `DstCapacity` (never half of a double-byte character) and returns
//     the UTF-16 code units the bytes decode to, 0 when those exceed `DstCapacity`
//     (then `Dst` is not to be relied on). On a single-byte page a code unit is one
//     character, so both are the same count.
std::int32_t AnsiToUtf8(const char* Src, std::int32_t SrcCount, char* Dst, std::int32_t DstCapacity);
std::int32_t Utf8ToAnsi(const char* Src, std::int32_t SrcCount, char* Dst, std::int32_t DstCapacity);

// For conversions into room for their largest result, in one pass and in blocks.
//   Utf8ToAnsiChars: as `Utf8ToAnsi` with `Dst`, but the characters written, 0 when
//     they do not all fit; -1 without the direct step.
//   AnsiCut: where a block of system-code-page text at `Src` that would end at `At`
//     may end, so that each block converts to what it gives inside the whole: the last
//     character boundary at or before `At`, found from `From`, a boundary itself
//     (`Src[At]` must be part of the text). -1 when the page has no tables that tell
//     (then convert the text whole).
std::int32_t Utf8ToAnsiChars(const char* Src, std::int32_t SrcCount, char* Dst, std::int32_t DstCapacity);
std::int32_t AnsiCut(const char* Src, std::int32_t From, std::int32_t At);

// For conversions of a text that arrives in pieces, on any code page (0 the system's).
//   CodePageCut: as `AnsiCut`, for `CodePage`: the last character boundary at or before
//     `At` (`Src[At]` part of the text), found from the boundary `From`; -1 when the page
//     has no tables that tell (a stateful or ICU-only multi-byte page, UTF-7, UTF-8).
//   CodePageToUtf8, Utf8ToCodePage: as `AnsiToUtf8` and `Utf8ToAnsiChars` for
//     `CodePage`, exactly what converting through UTF-16 gives: the bytes written, 0
//     when they do not all fit; -1 when the page has no such step.
std::int32_t CodePageCut(std::uint32_t CodePage, const char* Src, std::int32_t From, std::int32_t At);
std::int32_t CodePageToUtf8(std::uint32_t CodePage, const char* Src, std::int32_t SrcCount, char* Dst,
                            std::int32_t DstCapacity);
std::int32_t Utf8ToCodePage(std::uint32_t CodePage, const char* Src, std::int32_t SrcCount, char* Dst,
                            std::int32_t DstCapacity);

// What the calls above can do on the system code page, the same for the whole process:
// `DirectUtf8`, whether AnsiToUtf8, Utf8ToAnsi and Utf8ToAnsiChars convert in one step
// (each returns -1 where not); `Cuts`, whether AnsiCut tells where a block may end (it
// returns -1 where not).
struct TAnsiAbilities {
  bool DirectUtf8;
  bool Cuts;
};
TAnsiAbilities AnsiAbilities();
// The same for `CodePage` (0 the system's) and the by-number calls above: neither where
// the page is unknown.
TAnsiAbilities CodePageAbilities(std::uint32_t CodePage);

// The UTF-8 sequence at `Src` (`Left` bytes there, at least 1) as these conversions read
// it: its length in bytes, and in `WellFormed` whether it is a whole character or the
// maximal ill-formed subsequence that reads as one U+FFFD.
std::int32_t Utf8SequenceAt(const char* Src, std::int32_t Left, bool& WellFormed);

// The platform's string conversions on the system code page, for callers that want
// a whole string rather than a buffer. Native byte order.
std::u16string AnsiToUtf16(const char* Src, std::int32_t SrcCount);
std::string Utf16ToAnsi(const char16_t* Src, std::int32_t SrcCount);

}  // namespace platform
