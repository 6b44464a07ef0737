#include "app/Memo.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/AnsiText.h"
#include "platform/CodePages.h"
#include "platform/ReplaceFileStream.h"

namespace {

// The state of a block that goes on with the line of the block before it.
constexpr int Joined = 1;
bool IsJoined(const QTextBlock& Block) { return Block.isValid() && Block.userState() == Joined; }

// `Text` as the system code page has it: what a Save of it, read back, shows.
QString AsTheCodePageHasIt(const QString& Text) {
  QStringList Paragraphs = Text.split(QChar::ParagraphSeparator);
  for (QString& Paragraph : Paragraphs) Paragraph = ansitext::FromAnsi(ansitext::ToAnsi(Paragraph));
  return Paragraphs.join(QChar::ParagraphSeparator);
}

}  // namespace

TMemo::TMemo(QWidget* Parent) : QPlainTextEdit(Parent) { UseDocument(document()); }

TMemo::~TMemo() = default;

void TMemo::UseDocument(QTextDocument* Document) {
  connect(Document, &QTextDocument::contentsChange, this, &TMemo::KeepToTheCodePage, Qt::UniqueConnection);
}

void TMemo::KeepToTheCodePage(int Position, int, int Added) {
  // What typing, input methods, pasting and dropping bring in is kept to the code page
  // before it goes in (below), as one undo step with it. This catches the rest: text
  // set by the program.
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

void TMemo::keyPressEvent(QKeyEvent* Event) {
  if (FMayHaveJoins && !isReadOnly()) {
    QTextCursor Cursor = textCursor();
    const int Key = Event->key();
    // Backspace and Delete at the boundary of a joined block take the character beyond it.
    if (!Cursor.hasSelection() && Key == Qt::Key_Backspace && Cursor.atBlockStart() && IsJoined(Cursor.block())) {
      Cursor.movePosition(QTextCursor::PreviousCharacter);
      setTextCursor(Cursor);
    } else if (!Cursor.hasSelection() && Key == Qt::Key_Delete && Cursor.atBlockEnd() &&
               IsJoined(Cursor.block().next())) {
      Cursor.movePosition(QTextCursor::NextCharacter);
      setTextCursor(Cursor);
    } else if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
      // The line break typed is a true one, whichever half the toolkit made anew.
      const int Before = Cursor.block().userState();
      QPlainTextEdit::keyPressEvent(Event);
      QTextBlock After = textCursor().block();
      After.setUserState(-1);
      if (After.previous().isValid()) After.previous().setUserState(Before);
      return;
    }
  }
  const QString Kept = AsTheCodePageHasIt(Event->text());
  if (Kept == Event->text()) return QPlainTextEdit::keyPressEvent(Event);
  QKeyEvent Replaced(Event->type(), Event->key(), Event->modifiers(), Event->nativeScanCode(),
                     Event->nativeVirtualKey(), Event->nativeModifiers(), Kept, Event->isAutoRepeat(),
                     static_cast<quint16>(Event->count()));
  QPlainTextEdit::keyPressEvent(&Replaced);
  Event->setAccepted(Replaced.isAccepted());
}

void TMemo::inputMethodEvent(QInputMethodEvent* Event) {
  const QString Kept = AsTheCodePageHasIt(Event->commitString());
  if (Kept != Event->commitString())
    Event->setCommitString(Kept, Event->replacementStart(), Event->replacementLength());
  QPlainTextEdit::inputMethodEvent(Event);
}

QMimeData* TMemo::createMimeDataFromSelection() const {
  if (!FMayHaveJoins) return QPlainTextEdit::createMimeDataFromSelection();
  const QTextCursor Cursor = textCursor();
  QString Text = WithoutJoins(Cursor.selectedText(), Cursor.selectionStart());
  Text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  auto* Data = new QMimeData;
  Data->setText(Text);
  return Data;
}

QString TMemo::WithoutJoins(QString Raw, int From) const {
  if (!FMayHaveJoins) return Raw;
  // The boundary before each joined block is the separator just ahead of it.
  std::vector<qsizetype> Drop;
  const qsizetype End = From + Raw.size();
  for (QTextBlock Block = document()->findBlock(From).next(); Block.isValid() && Block.position() - 1 < End;
       Block = Block.next())
    if (IsJoined(Block)) Drop.push_back(Block.position() - 1 - From);
  if (Drop.empty()) return Raw;
  QString Result;
  Result.reserve(Raw.size() - static_cast<qsizetype>(Drop.size()));
  qsizetype At = 0;
  for (const qsizetype Separator : Drop) {
    Result.append(QStringView(Raw).mid(At, Separator - At));
    At = Separator + 1;
  }
  Result.append(QStringView(Raw).mid(At));
  return Result;
}

void TMemo::insertFromMimeData(const QMimeData* Source) {
  // The text area takes plain text only, whatever else comes with it.
  QMimeData Kept;
  Kept.setText(AsTheCodePageHasIt(Source->text()));
  QPlainTextEdit::insertFromMimeData(&Kept);
}

void TMemo::SetLines(const platform::TStrings& Lines) {
  // Every line converted straight into the one string the control takes.
  const std::int32_t Count = Lines.Count();
  qsizetype Length = 0;
  for (std::int32_t I = 0; I < Count; ++I) Length += static_cast<qsizetype>(Lines[I].size()) + 1;
  QString Text;
  Text.reserve(Length);
  for (std::int32_t I = 0; I < Count; ++I) ansitext::AppendLine(Text, Lines[I]);
  // The lines come from the code page already: nothing to keep to it.
  FOwnChange = true;
  setPlainText(Text);
  FOwnChange = false;
  FMayHaveJoins = false;
}

std::string TMemo::Text() const { return TextOf(RawText()); }

// The raw text holds every character as it is shown (the plain text would make each
// no-break space a space), with U+2029 between paragraphs.
QString TMemo::RawText() const { return WithoutJoins(document()->toRawText(), 0); }

void TMemo::AppendRawText(QString& Raw, int& From, int Characters) const {
  const int Length = document()->characterCount() - 1;  // without the last block's end
  if (From >= Length) {
    From = Length + 1;
    return;
  }
  // Block starts are always whole characters: a slice never splits a surrogate pair.
  From = document()->findBlock(From).position();
  int To = Length;
  if (From + Characters < Length) {
    To = document()->findBlock(From + Characters).position();
    if (To <= From) {  // one block longer than a slice: taken whole
      const QTextBlock Next = document()->findBlock(From).next();
      To = Next.isValid() ? Next.position() : Length;
    }
  }
  QTextCursor Range(document());
  Range.setPosition(From);
  Range.setPosition(To, QTextCursor::KeepAnchor);
  Raw += WithoutJoins(Range.selectedText(), From);
  From = To < Length ? To : Length + 1;
}

std::string TMemo::TextOf(QString Raw) {
  // Each U+2029 becomes LF, which no other character converts to; the whole text is
  // converted in one call, behind room for the CR of every break, and one pass forward
  // makes each LF a CR LF.
  qsizetype Breaks = 0;
  for (QChar& C : Raw) {
    const bool Break = C == QChar::ParagraphSeparator;
    Breaks += Break;
    C = Break ? QChar(u'\n') : C;
  }
  const std::int32_t MaxChar = platform::CodePageMaxCharSize(platform::SystemCodePage()).value_or(2);
  if (Raw.size() > INT32_MAX / MaxChar) throw platform::ERangeError();
  std::string Result(static_cast<std::size_t>(Breaks + Raw.size() * MaxChar), '\0');
  const std::int32_t Converted = platform::Utf16ToCodePage(
      0, 0, reinterpret_cast<const std::uint8_t*>(Raw.utf16()), static_cast<std::int32_t>(Raw.size()),
      ansitext::NativeOrder, Result.data() + Breaks, static_cast<std::int32_t>(Raw.size() * MaxChar));
  Raw = QString();
  char* Out = Result.data();
  const char* In = Out + Breaks;
  const char* const End = In + Converted;
  while (In < End) {
    const char* Lf = static_cast<const char*>(std::memchr(In, '\n', static_cast<std::size_t>(End - In)));
    if (Lf == nullptr) Lf = End;
    std::memmove(Out, In, static_cast<std::size_t>(Lf - In));
    Out += Lf - In;
    In = Lf;
    if (In < End) {
      *Out++ = '\r';
      *Out++ = '\n';
      ++In;
    }
  }
  Result.resize(static_cast<std::size_t>(Out - Result.data()));
  return Result;
}

void TMemo::SaveToFile(const std::string& FileName) const { SaveTextTo(FileName, RawText()); }

void TMemo::SaveTextTo(const std::string& FileName, QString Raw) {
  platform::TReplaceFileStream Stream(FileName);
  const std::string Bytes = TextOf(std::move(Raw));
  if (Bytes.size() > INT32_MAX) throw platform::ERangeError();
  Stream.WriteBuffer(Bytes.data(), static_cast<std::int32_t>(Bytes.size()));
  Stream.Commit();
}

void TMemo::BeginPieces() {
  QTextDocument* const Old = document();
  auto* Fresh = new QTextDocument(this);
  Fresh->setDocumentLayout(new QPlainTextDocumentLayout(Fresh));
  Fresh->setDefaultFont(Old->defaultFont());
  Fresh->setDefaultTextOption(Old->defaultTextOption());
  Fresh->setDocumentMargin(Old->documentMargin());
  Fresh->setUndoRedoEnabled(false);
  if (!FKept) {  // a load that starts again keeps the text from before the first
    Old->setParent(nullptr);
    FKept.reset(Old);
  }
  setDocument(Fresh);
  if (Old != FKept.get()) delete Old;
  UseDocument(Fresh);
  FTakingPieces = true;
}

void TMemo::AddPiece(QStringView Piece) {
  QTextCursor End(document());
  End.movePosition(QTextCursor::End);
  // A caret where the text goes in would move on with it (into an empty text, to the
  // end of the first piece); it stays where it was.
  QTextCursor Caret = textCursor();
  const int At = End.position();
  const bool CaretThere = !Caret.hasSelection() && Caret.position() == At;
  FOwnChange = true;
  // Lines of ordinary length go in as they are; a long one block by block.
  qsizetype InBlock = End.block().length() - 1, Longest = InBlock;
  for (qsizetype Line = 0; Line < Piece.size() && Longest <= BlockChars;) {
    const qsizetype Break = Piece.indexOf(QLatin1Char('\n'), Line);
    Longest = std::max(Longest, (Break < 0 ? Piece.size() : Break) - Line + (Line == 0 ? InBlock : 0));
    Line = Break < 0 ? Piece.size() : Break + 1;
  }
  if (Longest <= BlockChars && !IsJoined(End.block())) {
    End.insertText(Piece.toString());
  } else {
    FMayHaveJoins = true;
    for (qsizetype Next = 0; Next < Piece.size();) {
      if (Piece[Next] == QLatin1Char('\n')) {
        End.insertBlock();
        End.block().setUserState(-1);
        InBlock = 0;
        ++Next;
        continue;
      }
      if (InBlock >= BlockChars) {
        End.insertBlock();
        End.block().setUserState(Joined);
        InBlock = 0;
      }
      const qsizetype Break = Piece.indexOf(QLatin1Char('\n'), Next);
      qsizetype Take = std::min((Break < 0 ? Piece.size() : Break) - Next, BlockChars - InBlock);
      // A surrogate pair stays in one block.
      if (Take > 1 && Next + Take < Piece.size() && Piece[Next + Take - 1].isHighSurrogate()) --Take;
      End.insertText(Piece.mid(Next, Take).toString());
      InBlock += Take;
      Next += Take;
    }
  }
  FOwnChange = false;
  if (CaretThere) {
    Caret.setPosition(At);
    setTextCursor(Caret);
  }
}

void TMemo::ClearPieces() {
  FOwnChange = true;
  document()->clear();
  FOwnChange = false;
}

void TMemo::DropKeptText() { FKept.reset(); }

void TMemo::EndPieces() {
  if (FKept) {
    QTextDocument* const Taken = document();
    FKept->setParent(this);
    setDocument(FKept.release());
    delete Taken;
  } else {
    document()->setUndoRedoEnabled(true);  // with an empty history: the loaded text is not undoable
  }
  FTakingPieces = false;
}
