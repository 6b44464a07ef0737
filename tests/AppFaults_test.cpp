// The window's Save with every file system call failing in turn: the old file stays
// byte for byte with its mode and owner, nothing is left behind, and the error box
// shows the exact error, or the save truly succeeded.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <filesystem>

#include "FaultSweep.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "app/Memo.h"
#include "app/Unit1.h"

namespace {

using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

// Always accepts with the name given at construction, so every round of the sweep reaches the
// write without a real dialog being shown.
class TAcceptingDialog : public TFileDialog {
 public:
  explicit TAcceptingDialog(const QString& Name) { FFileName = Name; }
  bool Execute(QWidget*) override { return true; }
};

// Parameterized over faultsweep::Faults; each value names a failure and carries the error code
// that the failing calls give.
class AppFaults : public ::testing::TestWithParam<faultsweep::TFault> {};

TEST_P(AppFaults, SaveLosesNothingWhicheverFileCallFails) {
  TTempDir Dir;
  const std::string Path = Dir / "out.txt";
  const std::string Old(3000, 'o');
  TForm1 Window;
  // The window takes ownership of the dialog, so it answers every Save click of the sweep with the
  // same path.
  Window.SaveDialog1 = std::make_unique<TAcceptingDialog>(QString::fromStdString(Path));
  Window.Memo1->setPlainText("new text\nline two");
  // The memo's LF becomes CR LF in the file, which is what a completed save must leave.
  const std::string New = "new text\r\nline two";
  std::vector<QString> Errors;
  // Errors are collected instead of shown in a modal box, so the rounds run unattended.
  TApplication::ShowError = [&](const QString&, const QString& Text) { Errors.push_back(Text); };
  const auto Setup = [&] {
    WriteFile(Path, Old);
    // A set-up that cannot give the file its owner and mode 0640 aborts, since no round after it
    // could be judged.
    if (chown(Path.c_str(), faultsweep::SweptOwner(), faultsweep::SweptGroup()) != 0 || chmod(Path.c_str(), 0640) != 0)
      std::abort();
  };
  const auto Operation = [&] {
    Errors.clear();
    Window.Button2->click();
    // The save runs behind the event loop; qWaitFor pumps events until Saving() is false, and a
    // save still running after 60 s aborts the run.
    if (!QTest::qWaitFor([&] { return !Window.Saving(); }, 60000)) std::abort();
    return Errors.empty() ? std::string() : Errors.front().toStdString();
  };
  int Lost = 0, Stray = 0, Wrong = 0;
  const auto Check = [&](const std::string& Call, const std::string& Shown, faultsweep::TCounts& Counts) {
    // An empty expected error means the failing call should not stop the save, so no box is
    // expected for it.
    const std::string Error = faultsweep::SaveError(Call, GetParam().Code, Path);
    const std::string Expected = Error.empty() ? "" : TApplication::ErrorText(Error).toStdString();
    if (Shown != Expected || Errors.size() > 1) {
      ++Wrong;
      ADD_FAILURE() << Call << " failing with " << GetParam().Name << ": \"" << Shown << "\", expected \"" << Expected
                    << "\"";
    }
    ++(Shown.empty() ? Counts.Completed : Counts.Reported);
    struct stat Info {};
    stat(Path.c_str(), &Info);
    // A shown error must leave Old, and a silent round New; owner, group and the permission bits
    // 0640 must hold either way.
    if (ReadFile(Path) != (Shown.empty() ? New : Old) || Info.st_uid != faultsweep::SweptOwner() ||
        Info.st_gid != faultsweep::SweptGroup() || (Info.st_mode & 07777) != 0640)
      ++Lost;
    // Any name besides out.txt, such as a leftover temporary file, counts as stray.
    if (Dir.Names() != std::vector<std::string>{"out.txt"}) ++Stray;
  };
  const faultsweep::TCounts Counts = faultsweep::Sweep(GetParam().Code, false, Setup, Operation, Check);
  std::printf("sweep window Save %s: calls failed %d, errors shown %d, completed anyway %d, files lost %d, stray %d\n",
              GetParam().Name, Counts.CallsFailed, Counts.Reported, Counts.Completed, Lost, Stray);
  // Fewer than six failed calls would mean the faults never reached the save's own calls.
  EXPECT_GE(Counts.CallsFailed, 6) << "the seam sees the save's calls";
  EXPECT_EQ(Lost, 0);
  EXPECT_EQ(Stray, 0);
  EXPECT_EQ(Wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, AppFaults, ::testing::ValuesIn(faultsweep::Faults),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
