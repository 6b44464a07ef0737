/*
 * Routes every exception from a command or an event handler to one error box. Guard and notify
 * catch it, ShowCurrentException rethrows it to read its message, and ShowError shows that with a
 * title made from the executable's name. Run owns the main window for as long as the event loop
 * runs, and publishes it through Form1 only meanwhile.
 */
#include "app/Application.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QTranslator>

#include "app/Memo.h"
#include "app/Unit1.h"
#include "platform/Exceptions.h"

void TApplication::ShowErrorBox(const QString& Title, const QString& Text) {
  QMessageBox Box(QMessageBox::Critical, Title, Text, QMessageBox::Ok, QApplication::activeWindow());
  Box.exec();
}

std::function<void(const QString&, const QString&)> TApplication::ShowError = &TApplication::ShowErrorBox;

TApplication::TApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {
  setWindowIcon(QIcon(QStringLiteral(":/icons/testencoding.png")));
  // Qt's own texts (file dialogs, the error box's button) in the user's language; the
  // window's own captions are fixed.
  auto* Translator = new QTranslator(this);
  if (Translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    installTranslator(Translator);
}

QString TApplication::TitleFor(const QString& ExecutablePath) {
  QString Name = QFileInfo(ExecutablePath).fileName();
  // With no dot indexOf gives -1 and the whole name stays; "TestEncoding.bin" keeps
  // "TestEncoding".
  Name.truncate(Name.indexOf(QLatin1Char('.')) < 0 ? Name.size() : Name.indexOf(QLatin1Char('.')));
  if (Name.size() > 1) Name = Name.left(1) + Name.mid(1).toLower();
  return Name;
}

QString TApplication::ErrorText(const std::string& Message) {
  // Messages name files as the operating system spells them, in the locale's encoding.
  QString Text = QString::fromLocal8Bit(Message.data(), static_cast<qsizetype>(Message.size()));
  // The byte is read unsigned, so a message ending in a letter or any byte above 127 gets a dot,
  // while one ending in "!" or ")" gets none.
  if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.') Text += QLatin1Char('.');
  return Text;
}

// Shows the exception being handled; called only from inside a catch block.
void TApplication::ShowCurrentException() {
  std::string Message;
  try {
    // The rethrow needs an exception being handled; outside a catch block it ends the program
    // through std::terminate.
    throw;
  } catch (const std::exception& Error) {
    Message = Error.what();
  } catch (...) {
    Message = "Unknown error";
  }
  ShowError(TitleFor(QCoreApplication::applicationFilePath()), ErrorText(Message));
}

void TApplication::Guard(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (...) {
    ShowCurrentException();
  }
}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (...) {
    ShowCurrentException();
    // The exception goes no further, so Qt's event loop runs on; the event counts as not handled.
    return false;
  }
}

int TApplication::Run() {
  TForm1 Window;
  Form1 = &Window;
  // Without a primary screen the rectangle is empty, the offsets go negative and std::max puts the
  // window at 0,0.
  const QRect Desktop = primaryScreen() ? primaryScreen()->virtualGeometry() : QRect();
  const QSize Outer = Window.frameGeometry().size();
  Window.move(std::max(0, Desktop.x() + (Desktop.width() - Outer.width()) / 2),
              std::max(0, Desktop.y() + (Desktop.height() - Outer.height()) / 2));
  Window.Memo1->setFocus();
  Window.show();
  exec();
  // Cleared before the window is destroyed at the end of the scope, so Form1 never points at a
  // destroyed window.
  Form1 = nullptr;
  return 0;
}
