// The text area of the main window.
//
// Its text is 8-bit text of the system code page with CR LF line breaks, as the rest of
// the program sees it; on screen it is Unicode. The two meet through the platform's
// conversion of code page 0 and no other table. So that the screen never shows text
// that a Save would write differently, the text area holds only characters the system
// code page has: anything typed or pasted that the code page lacks is shown as the "?"
// that a Save would write, within the same undo step as the typing or the paste. Every
// line break, typed, pasted (CR, LF or CR LF) or loaded, is one line break on screen and
// CR LF in the text; every other character, the no-break space included, is saved as it
// is shown.
//
// A large text comes in pieces (`BeginPieces` ... `EndPieces`): the first piece shows at
// once, and the text the area held before can be put back until the new text is known
// to come whole.
//
// A line longer than `BlockChars` characters is held as several blocks of the document,
// each after the first marked as joined to the one before: the toolkit lays a block
// out whole at every change and every blink of the caret, which for a line of
// megabytes froze the window for seconds. A joined block starts a new row on screen
// and nothing else: its boundary is no character of the text. The text, a copy of a
// selection and a Save leave it out; Backspace and Delete there take the character
// beyond it.
#pragma once

#include <QPlainTextEdit>
#include <memory>
#include <string>

#include "platform/Strings.h"

class TMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TMemo(QWidget* Parent = nullptr);
  ~TMemo() override;

  // Replaces the text with `Lines`, each followed by CR LF, in one step: the control
  // repaints once, after all lines are in.
  void SetLines(const platform::TStrings& Lines);
  // The whole text as 8-bit characters of the system code page, line breaks CR LF.
  std::string Text() const;
  // Writes `Text()` to the file with one write. A failed save leaves a file that
  // existed as it was (EFCreateError, EWriteError).
  void SaveToFile(const std::string& FileName) const;
  // The two halves of both, for a save on another thread: the document's raw text
  // (U+2029 between paragraphs), taken on the window's thread, and what becomes of it,
  // on any thread.
  QString RawText() const;
  // The same from the start of the block at or before `From` on, taken whole blocks at a
  // time to about `Characters` characters (at least one block), so that a large text is
  // copied a slice per turn of the event loop; `From` moves to where the next slice
  // begins, past the end when the copy is complete.
  void AppendRawText(QString& Raw, int& From, int Characters) const;
  static std::string TextOf(QString Raw);
  static void SaveTextTo(const std::string& FileName, QString Raw);

  // A text that arrives in pieces, each a run of lines each followed by "\n", holding
  // only the code page's characters. `BeginPieces` shows an empty text and keeps the
  // text it had aside; `AddPiece` appends (not undoable) and leaves the caret where it
  // was; `ClearPieces` starts again; `DropKeptText` frees the text kept aside once the
  // new text is sure to come whole. `EndPieces` starts an empty undo history for the
  // new text, or puts the kept text back if it is still kept.
  void BeginPieces();
  // `Piece` may end inside a line; the next piece goes on with it.
  void AddPiece(QStringView Piece);
  void ClearPieces();
  void DropKeptText();
  void EndPieces();
  bool TakingPieces() const { return FTakingPieces; }

  static constexpr int BlockChars = 16 * 1024;

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  QMimeData* createMimeDataFromSelection() const override;
  void inputMethodEvent(QInputMethodEvent* Event) override;
  void insertFromMimeData(const QMimeData* Source) override;

 private:
  void KeepToTheCodePage(int Position, int Removed, int Added);
  void UseDocument(QTextDocument* Document);
  // `Raw`, the raw text of the document from `From` on, without the boundaries of
  // joined blocks.
  QString WithoutJoins(QString Raw, int From) const;
  bool FMayHaveJoins = false;  // a joined block was made since the document began
  bool FOwnChange = false;     // text the control is given already holds only the code page's characters
  bool FTakingPieces = false;
  std::unique_ptr<QTextDocument> FKept;  // the text before pieces began, until they end
};
