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
#pragma once

#include <QWidget>
#include <memory>

#include "app/FileDialogs.h"

class TMemo;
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
  std::unique_ptr<TFileDialog> OpenDialog1;
  std::unique_ptr<TFileDialog> SaveDialog1;

  void Button1Click();  // Open
  void Button2Click();  // Save

 private:
  std::unique_ptr<Ui::TForm1> FUi;
};

// The one main window, set when the application creates it.
extern TForm1* Form1;
