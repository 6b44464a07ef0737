// The main window: a text area and two buttons.
//
//   Open ("Открыть")   asks for a file and shows its lines, read as UTF-16 LE (a
//                      leading FF FE skipped) through the encoded string list;
//   Save ("Сохранить") asks for a file name and writes the text area's text as 8-bit
//                      text of the system code page, CR LF line breaks, no mark.
//
// The window is built from the form Unit1.ui and stays thin: the commands call the
// library. A failure of either command is shown in an error box and the window goes
// on as the failure left it; nothing is lost on screen or on disk.
//
// Open never stops the window: the file is read and decoded on a thread of its own
// (`TTextLoad`), the first lines show at once, and the rest is added from the event
// loop a little at a time, with a progress bar and a busy cursor. Until the text is
// complete both buttons are disabled, so the commands never overlap; closing the window
// stops the load. A load that fails shows the error box and leaves the text area with
// the text it had.
//
// Save neither: the window takes its text's raw copy, and the conversion, the write and
// the flush run on a thread of their own (`TTextSave`), behind the same progress bar
// and busy cursor, with the text area read-only and both buttons disabled until the
// save has ended. A save that fails shows the error box; the text area is as it was.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "app/FileDialogs.h"

class TMemo;
class TTextLoad;
class TTextSave;
class QProgressBar;
class QPushButton;
namespace Ui {
class TForm1;
}

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* Parent = nullptr);
  ~TForm1() override;

  TMemo* Memo1;
  QPushButton* Button1;
  QPushButton* Button2;
  QProgressBar* Progress1;  // shown while an Open's text comes in
  std::unique_ptr<TFileDialog> OpenDialog1;
  std::unique_ptr<TFileDialog> SaveDialog1;

  void Button1Click();  // Open; returns when the load has started
  void Button2Click();  // Save; returns when the save has started

  // Whether an Open's text is still coming in.
  bool Loading() const { return FLoad != nullptr; }
  // Whether a Save is still under way.
  bool Saving() const { return FSave != nullptr || FCopying; }

 signals:
  // An Open has ended: its text is complete, or it failed and the error box was shown.
  void LoadEnded();
  // A Save has ended: the file holds the text, or the error box was shown.
  void SaveEnded();

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  void TakePieces();
  void EndLoad();
  void Busy(bool Value);
  void CopyForSave();
  void EndSave();

  // The application's busy cursor for as long as it exists.
  class TCursorOverride {
   public:
    explicit TCursorOverride(Qt::CursorShape Shape);
    ~TCursorOverride();
    TCursorOverride(const TCursorOverride&) = delete;
    TCursorOverride& operator=(const TCursorOverride&) = delete;
  };

  // Each member ends its own part when the window goes, in whatever order: the load
  // stops and joins its thread, which posts to nothing but the load.
  std::unique_ptr<Ui::TForm1> FUi;
  std::unique_ptr<TTextLoad> FLoad;
  std::unique_ptr<TTextSave> FSave;  // waits for its thread: a save is never cut short
  // A Save's copy of the text, taken a slice per turn of the event loop before its
  // thread starts; closing the window meanwhile drops it, the file untouched.
  bool FCopying = false;
  QString FSaveText;
  int FSaveCopied = 0;
  std::string FSaveName;
  QTimer FCopyMore;
  std::optional<TCursorOverride> FBusyCursor;
  QTimer FTakeMore;  // takes the next pieces after the events that wait
  QString FPending;  // a piece's text not yet added, a slice at a time
  qsizetype FPendingAt = 0;
  std::int64_t FTaken = 0;  // characters added so far, for the progress bar
};

// The one main window, set when the application creates it.
extern TForm1* Form1;
