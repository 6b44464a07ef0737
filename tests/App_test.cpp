// The program driven through its real window on Qt's offscreen platform, with the
// file dialogs answered through their seam. Runs on system code page 1251.
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <optional>

#include "TempDir.h"
#include "TestSupport.h"
#include "app/Application.h"
#include "app/Memo.h"
#include "app/Unit1.h"

namespace {

using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

// Answers each Execute with the next scripted name, or cancels on std::nullopt.
class TScriptedDialog : public TFileDialog {
 public:
  std::deque<std::optional<QString>> Answers;
  bool Execute(QWidget*) override {
    const auto Answer = Answers.front();
    Answers.pop_front();
    if (!Answer) return false;
    FFileName = *Answer;
    return true;
  }
};

class App : public ::testing::Test {
 protected:
  void SetUp() override {
    TApplication::ShowError = [this](const QString& Title, const QString& Text) { Errors.push_back({Title, Text}); };
    auto OpenScript = std::make_unique<TScriptedDialog>();
    auto SaveScript = std::make_unique<TScriptedDialog>();
    Open = OpenScript.get();
    Save = SaveScript.get();
    Window.OpenDialog1 = std::move(OpenScript);
    Window.SaveDialog1 = std::move(SaveScript);
  }

  QString Path(const std::string& Name) const { return QString::fromStdString(Dir / Name); }
  void ClickOpen(std::optional<QString> Answer) {
    Open->Answers.push_back(std::move(Answer));
    Window.Button1->click();
  }
  void ClickSave(std::optional<QString> Answer) {
    Save->Answers.push_back(std::move(Answer));
    Window.Button2->click();
  }

  TTempDir Dir;
  TForm1 Window;
  TScriptedDialog* Open = nullptr;
  TScriptedDialog* Save = nullptr;
  std::vector<std::pair<QString, QString>> Errors;
};

TEST_F(App, TheWindowIsBuiltFromItsForm) {
  EXPECT_EQ(Window.windowTitle(), "Form1");
  EXPECT_EQ(Window.size(), QSize(570, 419));
  EXPECT_EQ(Window.minimumSize(), Window.maximumSize()) << "fixed size";
  EXPECT_FALSE(Window.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(Window.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(Window.Memo1->geometry(), QRect(32, 32, 369, 353));
  EXPECT_EQ(Window.Button1->geometry(), QRect(440, 32, 89, 33));
  EXPECT_EQ(Window.Button2->geometry(), QRect(440, 104, 89, 33));
  EXPECT_EQ(Window.Button1->text(), QString::fromUtf8("Открыть"));
  EXPECT_EQ(Window.Button2->text(), QString::fromUtf8("Сохранить"));
  EXPECT_EQ(Window.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(Window.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

TEST_F(App, SaveRightAfterStartWritesMemo1AndCrLf) {
  ClickSave(Path("out.txt"));
  EXPECT_EQ(ReadFile(Dir / "out.txt"), "Memo1\r\n");
  EXPECT_TRUE(Errors.empty());
}

TEST_F(App, OpenShowsUtf16LinesAndSaveWritesThemInTheSystemCodePage) {
  REQUIRE_SYSTEM_CODE_PAGE(1251);
  // FF FE, "аб" CR LF "c" LF "d" CR "e": every line break becomes CR LF.
  WriteFile(Dir / "in.txt", std::string("\xFF\xFE\x30\x04\x31\x04\r\0\n\0c\0\n\0d\0\r\0e\0", 20));
  ClickOpen(Path("in.txt"));
  EXPECT_EQ(Window.Memo1->toPlainText(), QString::fromUtf8("аб\nc\nd\ne\n"));
  ClickSave(Path("out.txt"));
  EXPECT_EQ(ReadFile(Dir / "out.txt"), "\xE0\xE1\r\nc\r\nd\r\ne\r\n");
  EXPECT_TRUE(Errors.empty());
}

TEST_F(App, OpeningAMissingFileShowsTheErrorAndKeepsTheText) {
  ClickOpen(Path("missing.txt"));
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0].second, "Cannot open file \"" + Path("missing.txt") + "\". " +
                                  QString::fromLocal8Bit(testsupport::ErrorText(ENOENT)) + ".");
  EXPECT_EQ(Errors[0].first, TApplication::TitleFor(QCoreApplication::applicationFilePath()));
  EXPECT_EQ(Window.Memo1->toPlainText(), "Memo1\n");
}

TEST_F(App, ASaveThatCannotCreateTheFileReportsItAndWritesNothing) {
  ClickSave(Path("no/folder/out.txt"));
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0].second, "Cannot create file \"" + Path("no/folder/out.txt") + "\". " +
                                  QString::fromLocal8Bit(testsupport::ErrorText(ENOENT)) + ".");
}

TEST_F(App, CancelledDialogsChangeNothing) {
  WriteFile(Dir / "out.txt", "old");
  ClickOpen(std::nullopt);
  ClickSave(std::nullopt);
  EXPECT_EQ(Window.Memo1->toPlainText(), "Memo1\n");
  EXPECT_EQ(ReadFile(Dir / "out.txt"), "old");
  EXPECT_TRUE(Errors.empty());
}

TEST_F(App, AnEmptyTextSavesAnEmptyFileAndAnEmptyFileEmptiesTheText) {
  WriteFile(Dir / "empty.txt", "");
  WriteFile(Dir / "out.txt", "old content");
  ClickOpen(Path("empty.txt"));
  EXPECT_EQ(Window.Memo1->toPlainText(), "");
  ClickSave(Path("out.txt"));
  EXPECT_EQ(ReadFile(Dir / "out.txt"), "");
}

TEST_F(App, TabMovesTheFocusAndEnterInsertsALineBreak) {
  Window.show();
  QApplication::setActiveWindow(&Window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
  Window.Memo1->setFocus();
  Window.Memo1->moveCursor(QTextCursor::End);
  QTest::keyClick(Window.Memo1, Qt::Key_Return);
  QTest::keyClicks(Window.Memo1, "x");
  QTest::keyClick(Window.Memo1, Qt::Key_Tab);
  EXPECT_EQ(Window.Memo1->toPlainText(), "Memo1\n\nx");
  EXPECT_EQ(QApplication::focusWidget(), Window.Button1);
  QTest::keyClick(Window.Button1, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Window.Button2);
  ClickSave(Path("out.txt"));
  EXPECT_EQ(ReadFile(Dir / "out.txt"), "Memo1\r\n\r\nx") << "no line break added at the end";
}

TEST_F(App, TextTheCodePageLacksIsShownAsSaveWouldWriteIt) {
  REQUIRE_SYSTEM_CODE_PAGE(1251);
  Window.Memo1->setPlainText(QString::fromUtf8("Жé\r\nz"));  // é is not in 1251; CR LF is one break
  EXPECT_EQ(Window.Memo1->toPlainText(), QString::fromUtf8("Ж?\nz"));
  ClickSave(Path("out.txt"));
  EXPECT_EQ(ReadFile(Dir / "out.txt"), "\xC6?\r\nz");
}

TEST_F(App, LinesWithBytesThePageLeavesUndefinedShowThemAsQuestionMarks) {
  REQUIRE_SYSTEM_CODE_PAGE(932);
  platform::TStringList Lines;
  // 85 40: a pair 932 leaves undefined; 81: a lead byte with nothing after it.
  Lines.Add(std::string("a\x85\x40") + "b");
  Lines.Add("\x81");
  Window.Memo1->SetLines(Lines);
  EXPECT_EQ(Window.Memo1->toPlainText(), QString::fromUtf8("a?b\n?\n"));
}

TEST_F(App, TheErrorBoxIsModalWithAStopIconAndOneButton) {
  TApplication::ShowError = &TApplication::ShowErrorBox;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons Buttons;
  QString Text, Title;
  QTimer::singleShot(0, [&] {
    auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(Box, nullptr);
    Icon = Box->icon();
    Buttons = Box->standardButtons();
    Text = Box->text();
    Title = Box->windowTitle();
    Box->accept();
  });
  TApplication::Guard([] { throw platform::EReadError(); });
  EXPECT_EQ(Icon, QMessageBox::Critical);
  EXPECT_EQ(Buttons, QMessageBox::Ok);
  EXPECT_EQ(Text, "Stream read error.");
  EXPECT_EQ(Title, TApplication::TitleFor(QCoreApplication::applicationFilePath()));
}

TEST(AppText, TitleAndErrorTextFollowTheirRules) {
  EXPECT_EQ(TApplication::TitleFor("/usr/bin/TestEncoding.bin.x"), "Testencoding");
  EXPECT_EQ(TApplication::TitleFor("testencoding"), "testencoding");
  EXPECT_EQ(TApplication::ErrorText("Range check error"), "Range check error.");
  EXPECT_EQ(TApplication::ErrorText("Invalid count (3)"), "Invalid count (3)") << "')' is below '.'";
  EXPECT_EQ(TApplication::ErrorText("Done."), "Done.");
  EXPECT_EQ(TApplication::ErrorText(""), "");
}

TEST(AppDialogs, EachDialogStartsWithItsOwnLastName) {
  TTempDir Dir;
  const QString First = QString::fromStdString(Dir / "first.txt");
  auto Dialog = MakeFileDialog(TFileDialogKind::Open);
  QStringList Seen;
  const auto Answer = [&](const QString& Name) {
    QTimer::singleShot(0, [&, Name] {
      auto* Shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(Shown, nullptr);
      Seen.push_back(Shown->selectedFiles().value(0));
      if (Name.isEmpty()) {
        Shown->reject();
      } else {
        Shown->selectFile(Name);
        QMetaObject::invokeMethod(Shown, "accept");
      }
    });
  };
  Answer(First);  // a file that does not exist is accepted
  EXPECT_TRUE(Dialog->Execute(nullptr));
  EXPECT_EQ(Dialog->FileName(), First);
  Answer(QString());
  EXPECT_FALSE(Dialog->Execute(nullptr));
  EXPECT_EQ(Dialog->FileName(), First) << "a cancel keeps the name";
  ASSERT_EQ(Seen.size(), 2);
  EXPECT_EQ(Seen[1], First) << "the second use starts with the first name";
  EXPECT_TRUE(MakeFileDialog(TFileDialogKind::Save)->FileName().isEmpty()) << "dialogs do not share names";
}

}  // namespace

int main(int Argc, char** Argv) {
  ::testing::InitGoogleTest(&Argc, Argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication Application(Argc, Argv);
  return RUN_ALL_TESTS();
}
