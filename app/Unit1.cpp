#include "app/Unit1.h"

#include <QFile>

#include "app/Application.h"
#include "app/Memo.h"
#include "encoded_list/TestEncoding2.h"
#include "ui_Unit1.h"

TForm1* Form1 = nullptr;

namespace {
// File names go to the operating system as its own bytes.
std::string NativeName(const QString& FileName) { return QFile::encodeName(FileName).toStdString(); }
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
  setFixedSize(size());
  // An exception never crosses the event loop: each handler's failure is shown here.
  connect(Button1, &QPushButton::clicked, this, [this] { TApplication::Guard([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { TApplication::Guard([this] { Button2Click(); }); });
}

TForm1::~TForm1() = default;

void TForm1::Button1Click() {
  TestEncoding2::TStringList List;
  if (!OpenDialog1->Execute(this)) return;
  List.LoadFromFileEncoded(NativeName(OpenDialog1->FileName()), TestEncoding1::TEncoding::SharedUnicode());
  Memo1->SetLines(List);
}

void TForm1::Button2Click() {
  if (!SaveDialog1->Execute(this)) return;
  Memo1->SaveToFile(NativeName(SaveDialog1->FileName()));
}
