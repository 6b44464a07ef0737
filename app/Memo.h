// The text area of the main window.
//
// Its text is 8-bit text of the system code page with CR LF line breaks, as the rest of
// the program sees it; on screen it is Unicode. The two meet through the platform's
// conversion of code page 0 and no other table. So that the screen never shows text
// that a Save would write differently, the text area holds only characters the system
// code page has: anything typed or pasted that the code page lacks is shown as the "?"
// that a Save would write. Every line break, typed, pasted (CR, LF or CR LF) or loaded,
// is one line break on screen and CR LF in the text.
#pragma once

#include <QPlainTextEdit>
#include <string>

#include "platform/Strings.h"

class TMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TMemo(QWidget* Parent = nullptr);

  // Replaces the text with `Lines`, each followed by CR LF, in one step: the control
  // repaints once, after all lines are in.
  void SetLines(const platform::TStrings& Lines);
  // The whole text as 8-bit characters of the system code page, line breaks CR LF.
  std::string Text() const;
  // Writes `Text()` to the file with one write. A failed save leaves a file that
  // existed as it was (EFCreateError, EWriteError).
  void SaveToFile(const std::string& FileName) const;

 private:
  void KeepToTheCodePage(int Position, int Removed, int Added);
  bool FOwnChange = false;  // text the control is given already holds only the code page's characters
};
