#include "app/Memo.h"

#include <QSysInfo>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/CodePages.h"
#include "platform/Streams.h"

namespace {

constexpr platform::TByteOrder NativeOrder = QSysInfo::ByteOrder == QSysInfo::LittleEndian
                                                 ? platform::TByteOrder::LittleEndian
                                                 : platform::TByteOrder::BigEndian;

QString FromAnsi(const std::string& Text) {
  const std::u16string Units = platform::AnsiToUtf16(Text.data(), static_cast<std::int32_t>(Text.size()));
  QString Result = QString::fromUtf16(Units.data(), static_cast<qsizetype>(Units.size()));
  // Bytes the code page leaves undefined come out as U+FFFD, which a Save would write as "?".
  Result.replace(QChar(0xFFFD), QLatin1Char('?'));
  return Result;
}

std::string ToAnsi(const QString& Text) {
  return platform::Utf16ToAnsi(reinterpret_cast<const char16_t*>(Text.utf16()), static_cast<std::int32_t>(Text.size()));
}

// `Text` as the system code page has it: what a Save of it, read back, shows.
QString AsTheCodePageHasIt(const QString& Text) {
  QStringList Paragraphs = Text.split(QChar::ParagraphSeparator);
  for (QString& Paragraph : Paragraphs) Paragraph = FromAnsi(ToAnsi(Paragraph));
  return Paragraphs.join(QChar::ParagraphSeparator);
}

}  // namespace

TMemo::TMemo(QWidget* Parent) : QPlainTextEdit(Parent) {
  connect(document(), &QTextDocument::contentsChange, this, &TMemo::KeepToTheCodePage);
}

void TMemo::KeepToTheCodePage(int Position, int, int Added) {
  if (FOwnChange || Added <= 0) return;
  QTextCursor Range(document());
  Range.setPosition(Position);
  Range.setPosition(std::min(Position + Added, document()->characterCount() - 1), QTextCursor::KeepAnchor);
  const QString Typed = Range.selectedText();
  const QString Kept = AsTheCodePageHasIt(Typed);
  if (Kept == Typed) return;
  FOwnChange = true;
  Range.insertText(Kept);
  FOwnChange = false;
}

void TMemo::SetLines(const platform::TStrings& Lines) {
  // Every line converted straight into the one string the control takes; no character
  // gives more than one code unit, so the string's length is an upper bound.
  const std::int32_t Count = Lines.Count();
  qsizetype Length = 0;
  for (std::int32_t I = 0; I < Count; ++I) Length += static_cast<qsizetype>(Lines[I].size()) + 1;
  QString Text(Length, Qt::Uninitialized);
  auto* Out = reinterpret_cast<std::uint8_t*>(Text.data());
  qsizetype Units = 0;
  char16_t* const Chars = reinterpret_cast<char16_t*>(Text.data());
  for (std::int32_t I = 0; I < Count; ++I) {
    const std::string& Line = Lines[I];
    const qsizetype From = Units;
    Units += platform::CodePageToUtf16(0, 0, Line.data(), static_cast<std::int32_t>(Line.size()), Out + 2 * Units,
                                       static_cast<std::int32_t>(Line.size()), NativeOrder);
    // Bytes the code page leaves undefined come out as U+FFFD, which a Save would write
    // as "?"; replaced while the line is still in the cache.
    for (qsizetype K = From; K < Units; ++K) Chars[K] = Chars[K] == 0xFFFD ? u'?' : Chars[K];
    Chars[Units++] = u'\n';
  }
  Text.truncate(Units);
  // The lines come from the code page already: nothing to keep to it.
  FOwnChange = true;
  setPlainText(Text);
  FOwnChange = false;
}

std::string TMemo::Text() const {
  // A QString keeps paragraphs apart with LF; the text's line breaks are CR LF.
  QString Content = toPlainText();
  Content.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return ToAnsi(Content);
}

void TMemo::SaveToFile(const std::string& FileName) const {
  platform::TReplaceFileStream Stream(FileName);
  const std::string Bytes = Text();
  if (Bytes.size() > INT32_MAX) throw platform::ERangeError();
  Stream.WriteBuffer(Bytes.data(), static_cast<std::int32_t>(Bytes.size()));
  Stream.Commit();
}
