/*
 * Supplies the file dialogs through QFileDialog: each Execute builds a fresh dialog, opens it at
 * the folder and name of the last accepted path, and stores the chosen path back only when the
 * user accepts.
 */
#include "app/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>

TFileDialog::~TFileDialog() = default;

namespace {

class TQtFileDialog : public TFileDialog {
 public:
  explicit TQtFileDialog(TFileDialogKind Kind) : FKind(Kind) {}

  bool Execute(QWidget* Parent) override {
    QFileDialog Dialog(Parent);
    Dialog.setAcceptMode(FKind == TFileDialogKind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    Dialog.setFileMode(QFileDialog::AnyFile);
    Dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP")) Dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (!FFileName.isEmpty()) {
      const QFileInfo Last(FFileName);
      Dialog.setDirectory(Last.absolutePath());
      Dialog.selectFile(Last.fileName());
    }
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return false;
    // Stored as an absolute path, so the next Execute can split it into folder and name.
    FFileName = QFileInfo(Dialog.selectedFiles().constFirst()).absoluteFilePath();
    return true;
  }

 private:
  TFileDialogKind FKind;
};

}  // namespace

std::unique_ptr<TFileDialog> MakeFileDialog(TFileDialogKind Kind) { return std::make_unique<TQtFileDialog>(Kind); }
