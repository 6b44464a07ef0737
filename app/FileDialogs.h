// The file dialogs of the two commands.
//
// Each dialog keeps its own file name between uses: the next time it opens, its name
// field starts with the last name accepted; a cancel leaves the name as it was. The
// Open dialog accepts the name of a file that does not exist (the load then reports
// it), and the Save dialog replaces a file without asking.
//
// `TFileDialog` is the seam through which tests answer the dialogs.
#pragma once

#include <QString>
#include <memory>

class QWidget;

class TFileDialog {
 public:
  virtual ~TFileDialog();
  // Shows the dialog modally; true when the user accepted a name.
  virtual bool Execute(QWidget* Parent) = 0;
  // The full path of the last name accepted; empty until then.
  const QString& FileName() const { return FFileName; }

 protected:
  QString FFileName;
};

enum class TFileDialogKind { Open, Save };

// Qt's own file dialog. Where no desktop environment runs, Qt's widget-based dialog is
// used instead of the desktop's, so the program behaves the same under Xvfb.
std::unique_ptr<TFileDialog> MakeFileDialog(TFileDialogKind Kind);
