#include "app/TextSave.h"

#include "app/Memo.h"

TTextSave::TTextSave(std::string FileName, QString RawText, QObject* Parent)
    : QObject(Parent), FFileName(std::move(FileName)), FRawText(std::move(RawText)), FThread([this] { Run(); }) {}

TTextSave::~TTextSave() { FThread.join(); }

void TTextSave::Run() {
  try {
    TMemo::SaveTextTo(FFileName, std::move(FRawText));
  } catch (...) {
    FFailure = std::current_exception();
  }
  // The posted event carries the thread's writes over to the window's thread.
  QMetaObject::invokeMethod(this, &TTextSave::Ended, Qt::QueuedConnection);
}
