/*
 * Converts between 8-bit text of the system code page and QString through the platform's code page
 * 0 conversion. AppendLine writes converted bytes straight into the QString's own buffer, and
 * FromAnsi reuses it by appending one line and dropping the break.
 */
#include "app/AnsiText.h"

namespace ansitext {

void AppendLine(QString& Text, const std::string& Line) {
  // No byte gives more than one code unit, so the line's length bounds what it adds.
  const qsizetype From = Text.size();
  Text.resize(From + static_cast<qsizetype>(Line.size()) + 1);
  char16_t* const Chars = reinterpret_cast<char16_t*>(Text.data());
  const qsizetype Units = platform::CodePageToUtf16(0, 0, Line.data(), static_cast<std::int32_t>(Line.size()),
                                                    reinterpret_cast<std::uint8_t*>(Chars + From),
                                                    static_cast<std::int32_t>(Line.size()), NativeOrder);
  for (qsizetype K = From; K < From + Units; ++K) Chars[K] = Chars[K] == 0xFFFD ? u'?' : Chars[K];
  Chars[From + Units] = u'\n';
  // Shrinks the string to the units actually written plus the break, giving back the slack the
  // resize left when bytes joined into fewer units.
  Text.truncate(From + Units + 1);
}

QString FromAnsi(const std::string& Text) {
  QString Result;
  Result.reserve(static_cast<qsizetype>(Text.size()) + 1);
  AppendLine(Result, Text);
  // Removes the break AppendLine added, so the result is the text alone.
  Result.chop(1);
  return Result;
}

std::string ToAnsi(QStringView Text) {
  return platform::Utf16ToAnsi(reinterpret_cast<const char16_t*>(Text.utf16()), static_cast<std::int32_t>(Text.size()));
}

}  // namespace ansitext
