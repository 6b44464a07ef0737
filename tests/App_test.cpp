// The program driven through its real window on Qt's offscreen platform, with the
// file dialogs answered through their seam. Runs under several system code pages.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <deque>
#include <optional>

#include "TempDir.h"
#include "TestSupport.h"
#include "app/AnsiText.h"
#include "app/Application.h"
#include "app/Memo.h"
#include "app/TextLoad.h"
#include "app/Unit1.h"
#include "encoded_list/TestEncoding2.h"
#include "platform/Exceptions.h"

namespace {

using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

// Answers each Execute with the next scripted name, or cancels on std::nullopt.
class TScriptedDialog : public TFileDialog {
 public:
  // Taken front first, one for each Execute; a test pushes an answer before each click that should
  // open a dialog.
  std::deque<std::optional<QString>> Answers;
  bool Execute(QWidget*) override {
    const auto Answer = Answers.front();
    Answers.pop_front();
    if (!Answer) return false;
    FFileName = *Answer;
    return true;
  }
};

// Routes error boxes into Errors and gives the window two scripted dialogs, keeping plain pointers
// to them for pushing answers.
class App : public ::testing::Test {
 protected:
  void SetUp() override {
    TApplication::ShowError = [this](const QString& Title, const QString& Text) { Errors.push_back({Title, Text}); };
    auto OpenScript = std::make_unique<TScriptedDialog>();
    auto SaveScript = std::make_unique<TScriptedDialog>();
    // The pointers are taken before the moves, because each unique_ptr is empty once its dialog
    // belongs to the window.
    Open = OpenScript.get();
    Save = SaveScript.get();
    Window.OpenDialog1 = std::move(OpenScript);
    Window.SaveDialog1 = std::move(SaveScript);
  }

  QString Path(const std::string& Name) const { return QString::fromStdString(Dir / Name); }
  // Clicks Open and lets the event loop run until its text is complete or it failed.
  void ClickOpen(std::optional<QString> Answer) {
    StartOpen(std::move(Answer));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Window.Loading(); }, 60000));
  }
  // Returns at once with the load still running, for tests that watch the busy window.
  void StartOpen(std::optional<QString> Answer) {
    Open->Answers.push_back(std::move(Answer));
    Window.Button1->click();
  }
  // Clicks Save and lets the event loop run until the save has ended.
  void ClickSave(std::optional<QString> Answer) {
    Save->Answers.push_back(std::move(Answer));
    Window.Button2->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Window.Saving(); }, 60000));
  }

  // Members are destroyed in reverse order, so the window goes before the temporary directory is
  // removed.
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

// The window starts with the text "Memo1\n"; its one line break is written as CR LF.
TEST_F(App, SaveRightAfterStartWritesMemo1AndCrLf) {
  ClickSave(Path("out.txt"));
  EXPECT_EQ(ReadFile(Dir / "out.txt"), "Memo1\r\n");
  EXPECT_TRUE(Errors.empty());
}

// 300000 characters keep the save running long enough to see the busy window right after the
// click. The direct Button1Click and Button2Click calls get past the disabled buttons, and the
// Open answer left queued shows they started nothing.
TEST_F(App, ASaveRunsBehindTheBusyWindowAndChangesNothingInIt) {
  const QString Text = QString(300000, QLatin1Char('x')) + QStringLiteral("\nlast");
  Window.Memo1->setPlainText(Text);
  Save->Answers.push_back(Path("out.txt"));
  Open->Answers.push_back(Path("out.txt"));
  Window.Button2->click();
  ASSERT_TRUE(Window.Saving());
  EXPECT_FALSE(Window.Button1->isEnabled());
  EXPECT_FALSE(Window.Button2->isEnabled());
  EXPECT_TRUE(Window.Memo1->isReadOnly());
  EXPECT_FALSE(Window.Progress1->isHidden());
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  Window.Button1Click();
  Window.Button2Click();
  EXPECT_EQ(Open->Answers.size(), 1u) << "no Open meanwhile";
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Window.Saving(); }, 60000));
  EXPECT_EQ(ReadFile(Dir / "out.txt"), std::string(300000, 'x') + "\r\nlast");
  EXPECT_TRUE(Window.Button1->isEnabled());
  EXPECT_TRUE(Window.Button2->isEnabled());
  EXPECT_FALSE(Window.Memo1->isReadOnly());
  EXPECT_TRUE(Window.Progress1->isHidden());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(Window.Memo1->toPlainText(), Text);
  EXPECT_TRUE(Errors.empty());
}

// The 20 bytes are the FF FE mark and UTF-16 LE units; CR LF, a lone LF and a lone CR each count
// as one break, and the last line gains one too. Under 1251 а and б are written as E0 and E1.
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

// The message is "Cannot open file", the quoted path, the system's text for ENOENT and a period;
// the title comes from the program's path.
TEST_F(App, OpeningAMissingFileShowsTheErrorAndKeepsTheText) {
  ClickOpen(Path("missing.txt"));
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0].second.toStdString(),
            "Cannot open file \"" + Dir / "missing.txt" + "\". " + platform::SystemErrorText(ENOENT) + ".");
  EXPECT_EQ(Errors[0].first, TApplication::TitleFor(QCoreApplication::applicationFilePath()));
  EXPECT_EQ(Window.Memo1->toPlainText(), "Memo1\n");
}

// The folder "no/folder" does not exist, so creating the file fails with ENOENT.
TEST_F(App, ASaveThatCannotCreateTheFileReportsItAndWritesNothing) {
  ClickSave(Path("no/folder/out.txt"));
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0].second.toStdString(),
            "Cannot create file \"" + Dir / "no/folder/out.txt" + "\". " + platform::SystemErrorText(ENOENT) + ".");
}

// A std::nullopt answer makes Execute return false, and neither command touches the memo or the
// existing file.
TEST_F(App, CancelledDialogsChangeNothing) {
  WriteFile(Dir / "out.txt", "old");
  ClickOpen(std::nullopt);
  ClickSave(std::nullopt);
  EXPECT_EQ(Window.Memo1->toPlainText(), "Memo1\n");
  EXPECT_EQ(ReadFile(Dir / "out.txt"), "old");
  EXPECT_TRUE(Errors.empty());
}

// An empty file leaves no line at all, not even an empty one, and saving that gives zero bytes.
TEST_F(App, AnEmptyTextSavesAnEmptyFileAndAnEmptyFileEmptiesTheText) {
  WriteFile(Dir / "empty.txt", "");
  WriteFile(Dir / "out.txt", "old content");
  ClickOpen(Path("empty.txt"));
  EXPECT_EQ(Window.Memo1->toPlainText(), "");
  ClickSave(Path("out.txt"));
  EXPECT_EQ(ReadFile(Dir / "out.txt"), "");
}

// Key events reach the memo only in a shown, active window. Tab moves the focus instead of going
// into the text, and a last line without a break is saved without CR LF.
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

// é has no byte in 1251, so the memo shows "?" at once, matching what Save writes; Ж is C6 in the
// file.
TEST_F(App, TextTheCodePageLacksIsShownAsSaveWouldWriteIt) {
  REQUIRE_SYSTEM_CODE_PAGE(1251);
  Window.Memo1->setPlainText(QString::fromUtf8("Жé\r\nz"));  // é is not in 1251; CR LF is one break
  EXPECT_EQ(Window.Memo1->toPlainText(), QString::fromUtf8("Ж?\nz"));
  ClickSave(Path("out.txt"));
  EXPECT_EQ(ReadFile(Dir / "out.txt"), "\xC6?\r\nz");
}

// SetLines takes bytes in the system page 932; each byte or pair it cannot map shows as one "?".
TEST_F(App, LinesWithBytesThePageLeavesUndefinedShowThemAsQuestionMarks) {
  REQUIRE_SYSTEM_CODE_PAGE(932);
  platform::TStringList Lines;
  // 85 40: a pair 932 leaves undefined; 81: a lead byte with nothing after it.
  Lines.Add(std::string("a\x85\x40") + "b");
  Lines.Add("\x81");
  Window.Memo1->SetLines(Lines);
  EXPECT_EQ(Window.Memo1->toPlainText(), QString::fromUtf8("a?b\n?\n"));
}

// Uses the real box. The zero-time timer fires inside the box's own modal loop, reads it and
// accepts it, which lets Guard return after catching the thrown EReadError.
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

// Types `Text` as a keyboard of any layout would, one character a key.
void Type(QWidget* Widget, const QString& Text) {
  // Key_unknown with the character as the event's text, so the widget inserts the text whatever
  // key layout is in use.
  for (const QChar C : Text) {
    QKeyEvent Press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(C));
    QKeyEvent Release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(C));
    QApplication::sendEvent(Widget, &Press);
    QApplication::sendEvent(Widget, &Release);
  }
}

// The text of `Lines`, each followed by CR LF, as a UTF-16 LE file with its mark.
std::string Utf16File(const QStringList& Lines) {
  QString Text;
  for (const QString& Line : Lines) Text += Line + QStringLiteral("\r\n");
  // FF FE is the UTF-16 LE byte order mark; each unit follows with its low byte first.
  std::string Bytes = "\xFF\xFE";
  for (const QChar C : Text) {
    Bytes += static_cast<char>(C.unicode() & 0xFF);
    Bytes += static_cast<char>(C.unicode() >> 8);
  }
  return Bytes;
}

// Many short numbered lines: a file larger than a preview, delivered in many pieces.
QStringList ManyLines(int Count) {
  QStringList Lines;
  for (int I = 0; I < Count; ++I) Lines << QStringLiteral("line %1 of the text, with words to fill it").arg(I);
  return Lines;
}

// Defined holds each byte whose FromAnsi is not "?", plus "?" itself; the test opens a UTF-16 file
// of them and saves, and the saved bytes must match one for one.
TEST_F(App, EveryByteThePageDefinesComesThroughOpenAndSaveUnchanged) {
  // Each byte but NUL, CR and LF, the no-break space A0 among them, once in the middle
  // of a line and once alone on a line.
  const std::uint32_t Page = platform::SystemCodePage();
  if (Page != 1251 && Page != 1252) GTEST_SKIP() << "needs system code page 1251 or 1252 (LC_ALL)";
  std::string Defined;
  for (int B = 1; B < 256; ++B) {
    if (B == '\r' || B == '\n') continue;
    const std::string Byte(1, static_cast<char>(B));
    if (ansitext::FromAnsi(Byte) != QStringLiteral("?") || B == '?') Defined += Byte;
  }
  // Both 1251 and 1252 map A0 to the no-break space, so it must be among the defined bytes.
  ASSERT_NE(Defined.find('\xA0'), std::string::npos);
  QStringList Lines{QStringLiteral("<") + ansitext::FromAnsi(Defined) + QStringLiteral(">")};
  for (const char C : Defined) Lines << ansitext::FromAnsi(std::string(1, C));
  WriteFile(Dir / "in.txt", Utf16File(Lines));
  ClickOpen(Path("in.txt"));
  ClickSave(Path("out.txt"));
  std::string Expected = "<" + Defined + ">\r\n";
  for (const char C : Defined) Expected += std::string(1, C) + "\r\n";
  EXPECT_EQ(ReadFile(Dir / "out.txt"), Expected);
  EXPECT_TRUE(Errors.empty());
}

TEST_F(App, TypedNoBreakSpacesAreSavedAsTheyAreShown) {
  // ToAnsi gives "?" for a character the page lacks, which is how the test detects that there is
  // no no-break space.
  const std::string Space = ansitext::ToAnsi(QStringView(u"\u00A0"));
  if (Space == "?") GTEST_SKIP() << "the system code page has no no-break space";
  Window.Memo1->setPlainText(QString());
  Window.Memo1->setFocus();
  Type(Window.Memo1, QString::fromUtf16(u"a\u00A0b"));
  ClickSave(Path("out.txt"));
  EXPECT_EQ(ReadFile(Dir / "out.txt"), "a" + Space + "b");
}

// Shown is what the page keeps of the pasted text after a round trip; it must differ from it, so
// the replacement actually happens.
TEST_F(App, OneUndoTakesBackAPasteWhoseCharactersWereReplaced) {
  const QString Pasted = QString::fromUtf16(u"caf\u00E9 \u2603");
  const QString Shown = ansitext::FromAnsi(ansitext::ToAnsi(Pasted));
  ASSERT_NE(Shown, Pasted) << "the system code page lacks a snowman";
  Window.Memo1->setPlainText(QString());
  Window.Memo1->setFocus();
  Type(Window.Memo1, "hello ");
  QApplication::clipboard()->setText(Pasted);
  ASSERT_EQ(QApplication::clipboard()->text(), Pasted);
  Window.Memo1->paste();
  EXPECT_EQ(Window.Memo1->toPlainText().toStdString(), ("hello " + Shown).toStdString());
  // The paste and its replacement form one undo step: a single undo returns to "hello ", and a
  // redo brings back the replaced text.
  Window.Memo1->undo();
  EXPECT_EQ(Window.Memo1->toPlainText(), "hello ");
  Window.Memo1->redo();
  EXPECT_EQ(Window.Memo1->toPlainText(), "hello " + Shown);
  // Typed the same way: one undo takes back the character and its "?".
  Window.Memo1->setPlainText(QStringLiteral("x"));
  Window.Memo1->moveCursor(QTextCursor::End);
  Type(Window.Memo1, QString::fromUtf16(u"\u2603"));
  EXPECT_EQ(Window.Memo1->toPlainText(), "x?");
  Window.Memo1->undo();
  EXPECT_EQ(Window.Memo1->toPlainText(), "x");
}

// 60000 lines of about 45 characters, two bytes each, make about 5 MiB. While it loads, clicks and
// direct calls start nothing, so one queued answer for each dialog stays unused.
TEST_F(App, AnOpenDeliversEveryLineWhileTheCommandsWait) {
  const QStringList Lines = ManyLines(60000);  // about 5 MiB
  WriteFile(Dir / "in.txt", Utf16File(Lines));
  WriteFile(Dir / "out.txt", "old");
  StartOpen(Path("in.txt"));
  ASSERT_TRUE(Window.Loading());
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
  EXPECT_FALSE(Window.Progress1->isHidden());
  EXPECT_FALSE(Window.Button1->isEnabled());
  EXPECT_FALSE(Window.Button2->isEnabled());
  Open->Answers.push_back(Path("in.txt"));
  Save->Answers.push_back(Path("out.txt"));
  Window.Button1->click();
  Window.Button2->click();
  Window.Button1Click();
  Window.Button2Click();
  EXPECT_EQ(Open->Answers.size(), 1u) << "no second Open meanwhile";
  EXPECT_EQ(Save->Answers.size(), 1u) << "no Save meanwhile";
  EXPECT_TRUE(Window.Memo1->isReadOnly());
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Window.Loading(); }, 60000));
  EXPECT_EQ(Window.Memo1->toPlainText(), Lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
  EXPECT_TRUE(Window.Button1->isEnabled());
  EXPECT_TRUE(Window.Button2->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(Window.Progress1->isHidden());
  EXPECT_FALSE(Window.Memo1->isReadOnly());
  // The load leaves no undo step, puts the caret at position 0 with no selection, and keeps
  // wrapping and font as before.
  EXPECT_FALSE(Window.Memo1->document()->isUndoAvailable()) << "the loaded text is not undoable";
  EXPECT_EQ(Window.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(Window.Memo1->document()->defaultFont(), Window.Memo1->font());
  EXPECT_EQ(Window.Memo1->textCursor().position(), 0);
  EXPECT_FALSE(Window.Memo1->textCursor().hasSelection());
  EXPECT_EQ(ReadFile(Dir / "out.txt"), "old");
  EXPECT_TRUE(Errors.empty());
  // The text area keeps to the code page after a load, too.
  Window.Memo1->setFocus();
  Type(Window.Memo1, QString::fromUtf16(u"\u2603"));
  EXPECT_EQ(Window.Memo1->toPlainText().left(10).toStdString(), "?line 0 of");
}

// truncate pads the file with zero bytes to 2 GiB after a valid start. The first lines are shown,
// then the load is refused with "Range check error." and the earlier text comes back.
TEST_F(App, ALoadThatFailsAfterItsFirstLinesShowedPutsTheTextBack) {
  // The file's start makes a preview; the whole file, 2 GiB, is then refused.
  const std::string Start = Utf16File({"first", "second"});
  WriteFile(Dir / "huge.txt", Start);
  ASSERT_EQ(::truncate((Dir / "huge.txt").c_str(), 2LL << 30), 0);
  Window.Memo1->setPlainText(QStringLiteral("before\n"));
  ClickOpen(Path("huge.txt"));
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0].second, "Range check error.");
  EXPECT_EQ(Window.Memo1->toPlainText(), "before\n");
  EXPECT_TRUE(Window.Button1->isEnabled());
  EXPECT_FALSE(Window.Memo1->isReadOnly());
}

// qWait(1) lets the load start; close must end it before returning, since Loading() is checked
// right after.
TEST_F(App, ClosingTheWindowDuringAnOpenEndsTheLoad) {
  WriteFile(Dir / "in.txt", Utf16File(ManyLines(100000)));
  StartOpen(Path("in.txt"));
  QTest::qWait(1);
  Window.close();
  EXPECT_FALSE(Window.Loading());
  EXPECT_TRUE(Window.Button1->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // A window destroyed while its load runs.
  auto Other = std::make_unique<TForm1>();
  // The window takes ownership through reset, so the scripted dialog is destroyed with the window.
  auto* Script = new TScriptedDialog;
  Script->Answers.push_back(Path("in.txt"));
  Other->OpenDialog1.reset(Script);
  Other->Button1->click();
  ASSERT_TRUE(Other->Loading());
  // Destroying the window mid-load must still restore the cursor, and it must show no error.
  Other.reset();
  QTest::qWait(10);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(Errors.empty());
}

// A line far longer than a block of the document is held in several, and stays one
// line to the text, to Save, to a copy, to Backspace and Delete at a boundary; a line
// break typed inside it is a true one.
TEST_F(App, ALongLineHeldInBlocksIsOneLineToEverything) {
  const int Block = TMemo::BlockChars;
  QString Line;
  // 3 * Block + 100 characters cycling through a to z, so the line needs four blocks.
  for (int I = 0; I < 3 * Block + 100; ++I) Line += QChar(u'a' + I % 26);
  TMemo& Memo = *Window.Memo1;
  Memo.BeginPieces();
  // The first piece ends inside the long line, and the second completes it with two more lines.
  Memo.AddPiece(QStringView(Line).left(1000));  // a piece may end inside a line
  Memo.AddPiece(Line.mid(1000) + QStringLiteral("\nshort\n"));
  Memo.DropKeptText();
  Memo.EndPieces();
  EXPECT_GE(Memo.document()->blockCount(), 6) << "four blocks of the long line, the short one, the empty last";
  std::string Expected = Line.toStdString() + "\r\nshort\r\n";
  EXPECT_TRUE(Memo.Text() == Expected);
  Memo.selectAll();
  Memo.copy();
  EXPECT_TRUE(QApplication::clipboard()->text() == Line + QStringLiteral("\nshort\n"));

  Memo.setFocus();
  const auto PutCaret = [&Memo](int BlockNumber, QTextCursor::MoveOperation Where) {
    QTextCursor Caret(Memo.document()->findBlockByNumber(BlockNumber));
    Caret.movePosition(Where);
    Memo.setTextCursor(Caret);
  };
  // The caret goes to the start of the second block; Backspace removes the character at Block - 1
  // without joining lines, since a block boundary is no break.
  PutCaret(1, QTextCursor::StartOfBlock);
  QTest::keyClick(&Memo, Qt::Key_Backspace);  // the last character of the first block
  Expected.erase(Block - 1, 1);
  EXPECT_TRUE(Memo.Text() == Expected);
  // After that deletion the second block ends at 2 * Block - 1, and Delete removes the character
  // there, the first one of the next block.
  PutCaret(1, QTextCursor::EndOfBlock);
  QTest::keyClick(&Memo, Qt::Key_Delete);  // the first character of the third block
  Expected.erase(2 * Block - 1, 1);
  EXPECT_TRUE(Memo.Text() == Expected);
  PutCaret(2, QTextCursor::StartOfBlock);
  for (int I = 0; I < 10; ++I) Memo.moveCursor(QTextCursor::Right);
  QTest::keyClick(&Memo, Qt::Key_Return);
  // Ten characters into the third block, Return puts a true CR LF in the saved text at 2 * Block -
  // 1 + 10.
  Expected.insert(2 * Block - 1 + 10, "\r\n");
  EXPECT_TRUE(Memo.Text() == Expected);
  ClickSave(Path("out.txt"));
  EXPECT_TRUE(ReadFile(Dir / "out.txt") == Expected) << "saved as shown";
  EXPECT_TRUE(Errors.empty());
}

// Loads that would never end by themselves: a pipe whose writer stays and sends
// nothing, a device without end. Closing the window stops them at once (a load that
// did not stop would keep the close, and this test, waiting for good).
TEST_F(App, ClosingTheWindowStopsALoadThatNeverEnds) {
  // alarm(60) kills the process if closing fails to stop a load, instead of letting the test wait
  // for good; alarm(0) cancels it at the end.
  alarm(60);
  ASSERT_EQ(mkfifo((Dir / "pipe").c_str(), 0644), 0);
  // A writer end held open means the reader waits instead of seeing end of file; O_NONBLOCK keeps
  // this open from waiting for a reader.
  const int Writer = ::open((Dir / "pipe").c_str(), O_RDWR | O_NONBLOCK);  // stays, sends nothing
  ASSERT_GE(Writer, 0);
  // /dev/zero never reaches end of file, so its load would not end on its own either.
  for (const std::string& Source : {Dir / "pipe", std::string("/dev/zero")}) {
    SCOPED_TRACE(Source);
    StartOpen(QString::fromStdString(Source));
    QTest::qWait(100);
    ASSERT_TRUE(Window.Loading());
    Window.close();
    EXPECT_FALSE(Window.Loading());
    EXPECT_EQ(Window.Memo1->toPlainText(), "Memo1\n");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
  ::close(Writer);
  EXPECT_TRUE(Errors.empty());
  alarm(0);
}

// What a load hands over, put together as the window does; whether a preview came first.
std::string PiecedText(const std::string& FileName, bool& Previewed) {
  // Take returning false means no piece is ready, so the loop sleeps 1 ms and polls again. An End
  // piece rethrows the load's failure or returns the text; FromStart replaces what came before,
  // otherwise the piece is appended.
  TTextLoad Load(FileName);
  std::string Text;
  Previewed = false;
  for (TTextLoad::TPiece Piece;;) {
    if (!Load.Take(Piece)) {
      usleep(1000);
      continue;
    }
    if (Piece.Kind == TTextLoad::TKind::End) {
      if (Piece.Failure) std::rethrow_exception(Piece.Failure);
      return Text;
    }
    Previewed = Previewed || Piece.Kind == TTextLoad::TKind::Preview;
    Text = Piece.FromStart ? Piece.Text : Text + Piece.Text;
  }
}

TEST(AppLoad, PiecesAndPreviewMakeExactlyTheLinesOfALoadInOnePiece) {
  // Files around the preview's end: a line break cut in two there, a NUL inside it, a
  // line longer than it, no mark, an odd size.
  const int Units = TTextLoad::PreviewBytes / 2;
  const auto Repeat = [](const std::string& Unit, int Count) {
    std::string Result;
    for (int I = 0; I < Count; ++I) Result += Unit;
    return Result;
  };
  const std::string A("a\0", 2), Cr("\r\0", 2), Lf("\n\0", 2), Nul("\0\0", 2), Mark("\xFF\xFE");
  const std::string Tail = Repeat(A + Cr + Lf, 5000);
  const struct {
    const char* Name;
    std::string Bytes;
    bool Previewed;
  } Cases[] = {
      {"CR LF across the preview's end", Mark + Repeat(A + Lf, 10) + Repeat(A, Units - 22) + Cr + Lf + Tail, true},
      {"CR CR at the preview's end", Mark + Repeat(A + Lf, 10) + Repeat(A, Units - 23) + Cr + Cr + Lf + Tail, true},
      {"LF CR at the preview's end", Mark + Repeat(A + Lf, 10) + Repeat(A, Units - 23) + Lf + Cr + Lf + Tail, true},
      {"a NUL inside the preview", Mark + Repeat(A + Lf, 100) + A + Nul + Tail + Tail + Tail, true},
      {"a line longer than the preview", Mark + Repeat(A, 3 * Units) + Lf + Tail, false},
      {"no mark and an odd size", Repeat(A + Cr + Lf, Units) + "b", true},
      {"a surrogate pair across the preview's end", Mark + Repeat(A + Lf, Units / 2 - 1) + "\x3D\xD8\x00\xDE" + Tail,
       true},
      {"many pieces", Mark + Repeat(A + A + A + Lf, 200000), true},
  };
  TTempDir Dir;
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    WriteFile(Dir / "in.txt", Case.Bytes);
    // The reference reads the whole file at once; its lines, each followed by LF, are the text the
    // pieces must add up to.
    TestEncoding2::TStringList Reference;
    Reference.LoadFromFileEncoded(Dir / "in.txt", TestEncoding1::TEncoding::SharedUnicode());
    std::string Expected;
    for (std::int32_t I = 0; I < Reference.Count(); ++I) Expected += Reference[I] + "\n";
    bool Previewed = false;
    EXPECT_EQ(PiecedText(Dir / "in.txt", Previewed), Expected);
    // Only the line longer than the preview gives no preview.
    EXPECT_EQ(Previewed, Case.Previewed) << Case.Name;
  }
}

// Each translation must differ from its English source, which shows that a translation was
// installed and is in use.
TEST(AppText, QtsOwnTextsSpeakTheUsersLanguage) {
  // Dialogs and the error box's button; the languages the suite runs under, whose
  // translations the set-up installs.
  const QString Language = QLocale().name().section(QLatin1Char('_'), 0, 0);
  if (Language != "ru" && Language != "ja") GTEST_SKIP() << "checked under ru and ja";
  EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
  EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
}

TEST(AppText, TitleAndErrorTextFollowTheirRules) {
  // "TestEncoding.bin.x" becomes "Testencoding": the name before the first dot, its first letter
  // upper case and the rest lower case; "testencoding" stays as it is.
  EXPECT_EQ(TApplication::TitleFor("/usr/bin/TestEncoding.bin.x"), "Testencoding");
  EXPECT_EQ(TApplication::TitleFor("testencoding"), "testencoding");
  // A period is added only when the last character sorts above '.', so ")" and "." ends stay as
  // they are, and empty text stays empty.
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
    // The zero-time timer runs once the dialog's modal loop is up; it records the preselected
    // file, then rejects for an empty name or selects the name and accepts.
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
  // A new Save dialog starts with an empty name, so the Open dialog's name is not shared with it.
  EXPECT_TRUE(MakeFileDialog(TFileDialogKind::Save)->FileName().isEmpty()) << "dialogs do not share names";
}

}  // namespace
