#include "app/Memo.h"

#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/CodePages.h"
#include "platform/Streams.h"

namespace {

QString FromAnsi(const std::string& Text) {
  const std::u16string Units = platform::AnsiToUtf16(Text.data(), static_cast<std::int32_t>(Text.size()));
  QString Result = QString::fromUtf16(Units.data(), static_cast<qsizetype>(Units.size()));
  // Bytes the code page leaves undefined come out as U+FFFD, which a Save would write as "?".
  Result.replace(QChar(0xFFFD), QLatin1Char('?'));
  return Result;
}

std::string ToAnsi(const QString& Text) {
  return platform::Utf16ToAnsi(reinterpret_cast<const char16_t*>(Text.utf16()),
                               static_cast<std::int32_t>(Text.size()));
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
  if (FLoading || Added <= 0) return;
  QTextCursor Range(document());
  Range.setPosition(Position);
  Range.setPosition(std::min(Position + Added, document()->characterCount() - 1), QTextCursor::KeepAnchor);
  const QString Typed = Range.selectedText();
  const QString Kept = AsTheCodePageHasIt(Typed);
  if (Kept == Typed) return;
  const QSignalBlocker Quiet(document());
  Range.insertText(Kept);
}

void TMemo::SetLines(const platform::TStrings& Lines) {
  std::string Joined;
  const std::int32_t Count = Lines.Count();
  std::size_t Length = 0;
  for (std::int32_t I = 0; I < Count; ++I) Length += Lines[I].size() + 1;
  Joined.reserve(Length);
  for (std::int32_t I = 0; I < Count; ++I) {
    Joined += Lines[I];
    Joined += '\n';
  }
  // The lines come from the code page already: nothing to keep to it.
  FLoading = true;
  setPlainText(FromAnsi(Joined));
  FLoading = false;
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
