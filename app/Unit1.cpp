#include "app/Unit1.h"

#include <QCloseEvent>
#include <QFile>
#include <utility>

#include "app/AnsiText.h"
#include "app/Application.h"
#include "app/Memo.h"
#include "app/TextLoad.h"
#include "app/TextSave.h"
#include "ui_Unit1.h"

TForm1* Form1 = nullptr;

namespace {

// File names go to the operating system as its own bytes.
std::string NativeName(const QString& FileName) { return QFile::encodeName(FileName).toStdString(); }

// How long the window adds pieces of an Open's text before it answers its events again.
constexpr qint64 TakeMilliseconds = 20;
// How many characters of a piece the text area takes at once.
constexpr qsizetype SliceCharacters = 256 * 1024;
// About how many characters of the text a Save copies at once.
constexpr int CopyCharacters = 1 << 20;
}  // namespace

TForm1::TForm1(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      OpenDialog1(MakeFileDialog(TFileDialogKind::Open)),
      SaveDialog1(MakeFileDialog(TFileDialogKind::Save)),
      FUi(std::make_unique<Ui::TForm1>()) {
  FUi->setupUi(this);
  Memo1 = FUi->Memo1;
  Button1 = FUi->Button1;
  Button2 = FUi->Button2;
  Progress1 = FUi->Progress1;
  Progress1->hide();
  setFixedSize(size());
  // An exception never crosses the event loop: each handler's failure is shown here.
  connect(Button1, &QPushButton::clicked, this, [this] { TApplication::Guard([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { TApplication::Guard([this] { Button2Click(); }); });
  FTakeMore.setSingleShot(true);
  FTakeMore.setInterval(0);
  connect(&FTakeMore, &QTimer::timeout, this, &TForm1::TakePieces);
  FCopyMore.setSingleShot(true);
  FCopyMore.setInterval(0);
  connect(&FCopyMore, &QTimer::timeout, this, &TForm1::CopyForSave);
}

TForm1::~TForm1() = default;

TForm1::TCursorOverride::TCursorOverride(Qt::CursorShape Shape) { QApplication::setOverrideCursor(Shape); }
TForm1::TCursorOverride::~TCursorOverride() { QApplication::restoreOverrideCursor(); }

void TForm1::closeEvent(QCloseEvent* Event) {
  if (Loading()) EndLoad();
  if (FCopying) {
    FCopyMore.stop();
    FCopying = false;
    FSaveText = QString();
    Busy(false);
  }
  Event->accept();
}

void TForm1::Button1Click() {
  if (Loading() || Saving()) return;
  if (!OpenDialog1->Execute(this)) return;
  FLoad = std::make_unique<TTextLoad>(NativeName(OpenDialog1->FileName()));
  connect(FLoad.get(), &TTextLoad::PiecesWaiting, this, &TForm1::TakePieces);
  FTaken = 0;
  Busy(true);
}

// While a command runs on its thread: both buttons disabled, the text area read-only,
// the progress bar busy (until an Open's first text comes) and a busy cursor.
void TForm1::Busy(bool Value) {
  Button1->setEnabled(!Value);
  Button2->setEnabled(!Value);
  Memo1->setReadOnly(Value);
  Progress1->setRange(0, 0);
  Progress1->setVisible(Value);
  if (Value)
    FBusyCursor.emplace(Qt::BusyCursor);
  else
    FBusyCursor.reset();
}

void TForm1::TakePieces() {
  QElapsedTimer Spent;
  Spent.start();
  TTextLoad::TPiece Piece;
  for (;;) {
    if (!FPending.isEmpty()) {
      // A slice of the piece at a time: a piece of one long line is megabytes.
      qsizetype Take = std::min(FPending.size() - FPendingAt, SliceCharacters);
      if (FPendingAt + Take < FPending.size() && FPending[FPendingAt + Take - 1].isHighSurrogate()) --Take;
      Memo1->AddPiece(QStringView(FPending).mid(FPendingAt, Take));
      FPendingAt += Take;
      FTaken += Take;
      if (FPendingAt == FPending.size()) {
        FPending = QString();  // freed as soon as the text area holds it
        FPendingAt = 0;
      }
      const std::int64_t Expected = std::max<std::int64_t>(1, FLoad->FileSize() / 2);
      Progress1->setRange(0, 100);
      Progress1->setValue(static_cast<int>(std::min<std::int64_t>(99, FTaken * 100 / Expected)));
      if (Spent.elapsed() >= TakeMilliseconds) {
        FTakeMore.start();
        return;
      }
      continue;
    }
    if (!FLoad || !FLoad->Take(Piece)) return;
    switch (Piece.Kind) {
      case TTextLoad::TKind::Preview:
        Memo1->BeginPieces();
        break;
      case TTextLoad::TKind::Loaded:
        if (!Memo1->TakingPieces()) Memo1->BeginPieces();
        Memo1->DropKeptText();
        if (Piece.FromStart) {
          Memo1->ClearPieces();
          FTaken = 0;
        }
        break;
      case TTextLoad::TKind::More:
        break;
      case TTextLoad::TKind::End:
        EndLoad();
        if (Piece.Failure) TApplication::Guard([&Piece] { std::rethrow_exception(Piece.Failure); });
        emit LoadEnded();
        return;
    }
    FPending = ansitext::FromAnsi(Piece.Text);
    Piece = {};
  }
}

void TForm1::EndLoad() {
  FTakeMore.stop();
  FPending = QString();
  FPendingAt = 0;
  FLoad.reset();
  if (Memo1->TakingPieces()) Memo1->EndPieces();
  Busy(false);
}

void TForm1::Button2Click() {
  if (Loading() || Saving()) return;
  if (!SaveDialog1->Execute(this)) return;
  FSaveName = NativeName(SaveDialog1->FileName());
  FSaveText = QString();
  FSaveText.reserve(Memo1->document()->characterCount());  // never copied again as it grows
  FSaveCopied = 0;
  FCopying = true;
  Busy(true);  // the text area read-only: the text stays as it is while it is copied
  FCopyMore.start();
}

void TForm1::CopyForSave() {
  QElapsedTimer Spent;
  Spent.start();
  const int Length = Memo1->document()->characterCount() - 1;
  while (FSaveCopied <= Length) {
    Memo1->AppendRawText(FSaveText, FSaveCopied, CopyCharacters);
    if (FSaveCopied <= Length && Spent.elapsed() >= TakeMilliseconds) {
      FCopyMore.start();
      return;
    }
  }
  FCopying = false;
  FSave = std::make_unique<TTextSave>(std::move(FSaveName), std::exchange(FSaveText, QString()));
  connect(FSave.get(), &TTextSave::Ended, this, &TForm1::EndSave);
}

void TForm1::EndSave() {
  const std::exception_ptr Failure = FSave->Failure();
  FSave.reset();
  Busy(false);
  if (Failure) TApplication::Guard([&Failure] { std::rethrow_exception(Failure); });
  emit SaveEnded();
}
