// The application object: runs the event loop and shows every failure of a command in
// a modal error box (stop icon, one OK button) titled with the application's title.
#pragma once

#include <QApplication>
#include <QString>
#include <functional>
#include <string>

class TApplication : public QApplication {
  Q_OBJECT

 public:
  // Loads Qt's translations for the user's language, where Qt has them.
  TApplication(int& Argc, char** Argv);

  // Creates the main window, centred on the desktop, with the focus in its text area,
  // and runs the event loop until the window is closed. Returns the exit code, 0.
  int Run();

  // Runs `Handler`; an exception that leaves it is shown in the error box instead.
  static void Guard(const std::function<void()>& Handler);

  // The title: the executable's name without its folder, cut at the first ".", every
  // character after the first in lower case ("TestEncoding.bin" -> "Testencoding").
  static QString TitleFor(const QString& ExecutablePath);
  // The box's text: the message, with "." appended when it is not empty and its last
  // character's code is above that of "." itself.
  static QString ErrorText(const std::string& Message);

  // The modal error box.
  static void ShowErrorBox(const QString& Title, const QString& Text);
  // How failures are shown: `ShowErrorBox` unless a test puts its own here.
  static std::function<void(const QString& Title, const QString& Text)> ShowError;

  // The last line of defence: nothing thrown inside an event handler reaches Qt.
  bool notify(QObject* Receiver, QEvent* Event) override;

 private:
  static void ShowCurrentException();
};
