// The Save command's work, on a thread of its own: the text area's text converted to
// the system code page, written to the file and flushed to the disk through the safe
// save, so that the window answers all the while.
//
// The window takes the document's raw text on its own thread (the one part that must
// run there) and hands it over. `Ended` comes from the event loop of the thread that
// made the save once the work is done; `Failure` then says why it failed, or is null.
// The thread posts to nothing but the save itself, whose destructor waits for it: a
// save is never cut short, so that a file is never left half replaced.
#pragma once

#include <QObject>
#include <QString>
#include <exception>
#include <string>
#include <thread>

class TTextSave : public QObject {
  Q_OBJECT

 public:
  TTextSave(std::string FileName, QString RawText, QObject* Parent = nullptr);
  // Waits for the save to end.
  ~TTextSave() override;
  TTextSave(const TTextSave&) = delete;
  TTextSave& operator=(const TTextSave&) = delete;

  // Why the save failed; null when it did not. Read after `Ended`.
  std::exception_ptr Failure() const { return FFailure; }

 signals:
  void Ended();

 private:
  void Run();

  const std::string FFileName;
  QString FRawText;
  std::exception_ptr FFailure;  // written by the thread before it posts `Ended`
  std::thread FThread;          // last: starts when everything above is in place
};
