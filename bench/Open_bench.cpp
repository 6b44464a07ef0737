// The window's Open of a 32 MiB UTF-16 LE file, from the dialog's answer to the text
// shown, beside the text area taking the same text in one piece.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QString>
#include <cstdio>

#include "Ratios.h"
#include "Texts.h"
#include "app/Application.h"
#include "app/Memo.h"
#include "app/Unit1.h"

namespace {

// Answers every Open with the same file.
class TFixedDialog : public TFileDialog {
 public:
  explicit TFixedDialog(QString Name) { FFileName = std::move(Name); }
  bool Execute(QWidget*) override { return true; }
};

std::string FilePath;
QString FileText;  // the file's text as the text area shows it

void MakeFile() {
  char Template[] = "/tmp/testencoding-open-XXXXXX";
  const int Handle = mkstemp(Template);
  FilePath = Template;
  const std::u16string Text = bench::MakeText(true, bench::Quick() ? 1 << 18 : 16 << 20);  // 32 MiB as UTF-16
  const auto Bytes = bench::LittleEndianBytes(Text);
  const unsigned char Mark[2] = {0xFF, 0xFE};
  if (write(Handle, Mark, 2) != 2 || write(Handle, Bytes.data(), Bytes.size()) != static_cast<ssize_t>(Bytes.size()))
    std::abort();
  close(Handle);
  FileText = QString::fromStdU16String(Text);
  FileText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (!FileText.endsWith(QLatin1Char('\n'))) FileText += QLatin1Char('\n');
}

void Shown(TForm1& Window) {
  Window.Memo1->viewport()->repaint();
  QCoreApplication::processEvents();
}

void OpenCommand(benchmark::State& State) {
  TForm1 Window;
  Window.OpenDialog1 = std::make_unique<TFixedDialog>(QString::fromStdString(FilePath));
  Window.show();
  for (auto _ : State) {
    Window.Button1Click();
    Shown(Window);
    State.PauseTiming();
    Window.Memo1->clear();
    State.ResumeTiming();
  }
  State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(2 * FileText.size()));
}

// The same kind of text area as the window's, in the same place, without the program's
// own handling of typed text: the toolkit's intake alone.
void TextAreaIntake(benchmark::State& State) {
  TForm1 Window;
  QPlainTextEdit Plain(&Window);
  Plain.setGeometry(Window.Memo1->geometry());
  Plain.setLineWrapMode(Window.Memo1->lineWrapMode());
  Plain.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Plain.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Window.Memo1->hide();
  Window.show();
  for (auto _ : State) {
    Plain.setPlainText(FileText);
    Plain.viewport()->repaint();
    QCoreApplication::processEvents();
    State.PauseTiming();
    Plain.clear();
    State.ResumeTiming();
  }
  State.SetBytesProcessed(State.iterations() * static_cast<std::int64_t>(2 * FileText.size()));
}

}  // namespace

int main(int Argc, char** Argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication Application(Argc, Argv);
  MakeFile();
  benchmark::RegisterBenchmark("Open/Window/32MiB", OpenCommand)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Open/TextAreaIntake/32MiB", TextAreaIntake)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&Argc, Argv);
  bench::TRatioReporter Reporter("for the window's Open of a 32 MiB file",
                                 {{"Open command / the text area's own intake, as speed", "Open/Window/32MiB",
                                   "Open/TextAreaIntake/32MiB", 1 / 1.5}});
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  std::remove(FilePath.c_str());
  return 0;
}
