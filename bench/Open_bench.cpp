// The window's Open and Save of UTF-16 LE files of 32 and 256 MiB, with lines of about
// 60 characters and with long paragraphs, run through the real window and its event
// loop on Qt's offscreen platform.
//
// Open, from the dialog's answer until the text is complete:
//   first_text_ms   until the text area first paints text of the file;
//   longest_gap_ms  the longest time the event loop did not answer (a 1 ms timer late);
//   peak_per_file   the most memory the process held above what it held before, as a
//                   multiple of the file's size (peak resident set, reset before);
//   CPU time        of the whole process, the loading thread's included;
// beside the same file loaded and handed to the text area in one piece on the window's
// thread, as the window did before it fed its text in pieces.
//
// Save of the loaded text, beside taking the document's plain text, converting it in one
// call and writing it the same way, and beside converting and writing a ready string.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <map>

#include "Ratios.h"
#include "Texts.h"
#include "app/AnsiText.h"
#include "app/Application.h"
#include "app/Memo.h"
#include "app/Unit1.h"
#include "encoded_list/TestEncoding2.h"
#include "platform/Streams.h"

namespace {

// Answers every Open with the same file.
class TFixedDialog : public TFileDialog {
 public:
  explicit TFixedDialog(QString Name) { FFileName = std::move(Name); }
  bool Execute(QWidget*) override { return true; }
};

struct TFile {
  std::string Path;
  std::int64_t Size = 0;
};
std::map<std::string, TFile> Files;

// Running text with a line break after the first word that reaches `LineLength`.
std::u16string ShortLines(std::u16string Text, std::size_t LineLength) {
  std::u16string Result;
  Result.reserve(Text.size() + Text.size() / LineLength * 2);
  std::size_t Column = 0;
  for (const char16_t C : Text) {
    if (C == u'\r' || C == u'\n') continue;
    if (C == u' ' && Column >= LineLength) {
      Result += u"\r\n";
      Column = 0;
      continue;
    }
    Result += C;
    ++Column;
  }
  return Result;
}

void MakeFile(const std::string& Name, const std::u16string& Text) {
  char Template[] = "/tmp/testencoding-open-XXXXXX";
  const int Handle = mkstemp(Template);
  const auto Bytes = bench::LittleEndianBytes(Text);
  const unsigned char Mark[2] = {0xFF, 0xFE};
  if (write(Handle, Mark, 2) != 2 || write(Handle, Bytes.data(), Bytes.size()) != static_cast<ssize_t>(Bytes.size()))
    std::abort();
  close(Handle);
  Files[Name] = {Template, static_cast<std::int64_t>(Bytes.size()) + 2};
}

// Memory held now and the most held since the last reset, in bytes.
std::int64_t StatusValue(const char* Key) {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind(Key, 0) == 0) return std::stoll(Line.substr(std::string(Key).size())) * 1024;
  return 0;
}
void ResetPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

struct TWindow {
  explicit TWindow(const TFile& File) {
    Window.OpenDialog1 = std::make_unique<TFixedDialog>(QString::fromStdString(File.Path));
    Window.show();
    QCoreApplication::processEvents();
  }
  // The file's lines in the text area at once, as an Open ends with them.
  void ShowFile(const TFile& File) {
    TestEncoding2::TStringList List;
    List.LoadFromFileEncoded(File.Path, TestEncoding1::TEncoding::SharedUnicode());
    Window.Memo1->SetLines(List);
  }
  void Clear() {
    Window.Memo1->clear();
    QCoreApplication::processEvents();
    malloc_trim(0);
  }
  TForm1 Window;
};

// The event loop's longest wait: a 1 ms timer's longest lateness between `Start` and
// `Stop`, and the time since `Start`.
class TGapMeter {
 public:
  TGapMeter() {
    FTicks.setTimerType(Qt::PreciseTimer);
    FTicks.setInterval(1);
    QObject::connect(&FTicks, &QTimer::timeout, [this] {
      const qint64 Now = FClock.nsecsElapsed();
      FLongest = std::max(FLongest, (Now - FLastTick) / 1e6);
      FLastTick = Now;
    });
  }
  void Start() {
    FLongest = 0;
    FLastTick = 0;
    FClock.start();
    FTicks.start();
  }
  void Stop() { FTicks.stop(); }
  double LongestMs() const { return FLongest; }
  double ElapsedMs() const { return FClock.nsecsElapsed() / 1e6; }

 private:
  QElapsedTimer FClock;
  QTimer FTicks;
  double FLongest = 0;
  qint64 FLastTick = 0;
};

void Open(benchmark::State& State, const std::string& Name) {
  const TFile& File = Files.at(Name);
  TWindow Shown(File);
  TForm1& Window = Shown.Window;
  TGapMeter Gaps;
  double FirstText = 0, Peak = 0;
  bool TextPainted = false;
  struct TPaintWatch : QObject {
    std::function<void()> Painted;
    bool eventFilter(QObject*, QEvent* Event) override {
      if (Event->type() == QEvent::Paint) Painted();
      return false;
    }
  } Watch;
  Watch.Painted = [&] {
    if (!TextPainted && Window.Memo1->document()->characterCount() > 1) {
      TextPainted = true;
      FirstText = Gaps.ElapsedMs();
    }
  };
  Window.Memo1->viewport()->installEventFilter(&Watch);
  for (auto _ : State) {
    State.PauseTiming();
    Shown.Clear();
    ResetPeak();
    const std::int64_t Before = StatusValue("VmRSS:");
    TextPainted = false;
    State.ResumeTiming();
    QEventLoop Loop;
    QObject::connect(&Window, &TForm1::LoadEnded, &Loop, &QEventLoop::quit);
    Gaps.Start();
    Window.Button1Click();
    Loop.exec();
    Window.Memo1->viewport()->repaint();
    Gaps.Stop();
    Peak = static_cast<double>(StatusValue("VmHWM:") - Before) / static_cast<double>(File.Size);
  }
  Window.Memo1->viewport()->removeEventFilter(&Watch);
  State.counters["first_text_ms"] = FirstText;
  State.counters["longest_gap_ms"] = Gaps.LongestMs();
  State.counters["peak_per_file"] = Peak;
  State.SetBytesProcessed(State.iterations() * File.Size);
}

// The window's Open as it was: the whole load, then the text area takes all lines at once.
void OpenInOnePiece(benchmark::State& State, const std::string& Name) {
  const TFile& File = Files.at(Name);
  TWindow Shown(File);
  double Peak = 0;
  for (auto _ : State) {
    State.PauseTiming();
    Shown.Clear();
    ResetPeak();
    const std::int64_t Before = StatusValue("VmRSS:");
    State.ResumeTiming();
    {
      TestEncoding2::TStringList List;
      List.LoadFromFileEncoded(File.Path, TestEncoding1::TEncoding::SharedUnicode());
      Shown.Window.Memo1->SetLines(List);
    }
    Shown.Window.Memo1->viewport()->repaint();
    QCoreApplication::processEvents();
    Peak = static_cast<double>(StatusValue("VmHWM:") - Before) / static_cast<double>(File.Size);
  }
  State.counters["peak_per_file"] = Peak;
  State.SetBytesProcessed(State.iterations() * File.Size);
}

// A file of one line, opened through the window, then the text area used as a user
// would: focused with its caret blinking, typed into at the end and in the middle.
// longest_gap_ms is the longest the event loop did not answer after the Open ended.
void LongLine(benchmark::State& State, const std::string& Name) {
  const TFile& File = Files.at(Name);
  TWindow Shown(File);
  TForm1& Window = Shown.Window;
  TGapMeter Gaps;
  const auto RunFor = [](int Milliseconds) {
    QEventLoop Loop;
    QTimer::singleShot(Milliseconds, &Loop, &QEventLoop::quit);
    Loop.exec();
  };
  const auto Type = [&](QTextCursor::MoveOperation Where) {
    Window.Memo1->moveCursor(Where);
    if (Where == QTextCursor::Start)
      for (int I = 0; I < 1000; ++I) Window.Memo1->moveCursor(QTextCursor::Right);
    for (const char C : std::string("abc")) {
      QKeyEvent Press(QEvent::KeyPress, Qt::Key_A + (C - 'a'), Qt::NoModifier, QString(QLatin1Char(C)));
      QCoreApplication::sendEvent(Window.Memo1, &Press);
      RunFor(100);
    }
  };
  for (auto _ : State) {
    State.PauseTiming();
    Shown.Clear();
    State.ResumeTiming();
    QEventLoop Loop;
    QObject::connect(&Window, &TForm1::LoadEnded, &Loop, &QEventLoop::quit);
    Window.Button1Click();
    Loop.exec();
    Window.activateWindow();
    Window.Memo1->setFocus();
    Gaps.Start();
    RunFor(3000);  // the caret blinks
    Type(QTextCursor::End);
    Type(QTextCursor::Start);
    RunFor(1000);
    Gaps.Stop();
  }
  State.counters["longest_gap_ms"] = Gaps.LongestMs();
  State.SetBytesProcessed(State.iterations() * File.Size);
}

// Times `Write` (which writes `Out` and returns its size) with the file removed between
// runs, outside the timing.
template <class TWrite>
void TimeWrites(benchmark::State& State, const std::string& Out, TWrite&& Write) {
  std::int64_t Bytes = 0;
  for (auto _ : State) {
    Bytes = Write();
    State.PauseTiming();
    std::remove(Out.c_str());
    State.ResumeTiming();
  }
  State.SetBytesProcessed(State.iterations() * Bytes);
}

// Save of the text an Open of the file shows.
void Save(benchmark::State& State, const std::string& Name) {
  const TFile& File = Files.at(Name);
  TWindow Shown(File);
  Shown.ShowFile(File);
  const std::string Out = File.Path + ".saved";
  TimeWrites(State, Out, [&] {
    Shown.Window.Memo1->SaveToFile(Out);
    State.PauseTiming();  // the size is read outside the timing
    const std::int64_t Bytes = std::ifstream(Out, std::ios::binary | std::ios::ate).tellg();
    State.ResumeTiming();
    return Bytes;
  });
}

// The window's Save of the text an Open of the file shows, from the click until the
// save has ended: longest_gap_ms is the longest the event loop did not answer.
void SaveInTheWindow(benchmark::State& State, const std::string& Name) {
  const TFile& File = Files.at(Name);
  TWindow Shown(File);
  Shown.ShowFile(File);
  TForm1& Window = Shown.Window;
  const std::string Out = File.Path + ".window";
  Window.SaveDialog1 = std::make_unique<TFixedDialog>(QString::fromStdString(Out));
  TGapMeter Gaps;
  for (auto _ : State) {
    QEventLoop Loop;
    QObject::connect(&Window, &TForm1::SaveEnded, &Loop, &QEventLoop::quit);
    Gaps.Start();
    Window.Button2Click();
    Loop.exec();
    Gaps.Stop();
    State.PauseTiming();
    std::remove(Out.c_str());
    State.ResumeTiming();
  }
  State.counters["longest_gap_ms"] = Gaps.LongestMs();
  State.SetBytesProcessed(State.iterations() * File.Size);
}

// Converts `Text` in one call and writes it as a Save does, to a temporary file renamed
// over the target once flushed.
std::int64_t ConvertAndWriteText(const QString& Text, const std::string& FileName) {
  const std::string Converted = ansitext::ToAnsi(Text);
  platform::TReplaceFileStream Stream(FileName);
  Stream.WriteBuffer(Converted.data(), static_cast<std::int32_t>(Converted.size()));
  Stream.Commit();
  return static_cast<std::int64_t>(Converted.size());
}

// The text a Save of the file's lines writes, CR LF line breaks, ready in one string:
// converted and written.
void ConvertAndWrite(benchmark::State& State, const std::string& Name) {
  const TFile& File = Files.at(Name);
  TestEncoding2::TStringList List;
  List.LoadFromFileEncoded(File.Path, TestEncoding1::TEncoding::SharedUnicode());
  const QString Text = ansitext::FromAnsi(List.Text());
  List.Clear();
  const std::string Out = File.Path + ".written";
  TimeWrites(State, Out, [&] { return ConvertAndWriteText(Text, Out); });
}

// The text area's plain text taken out of its document, converted and written: the
// Save as it was without its line-break replacement, whose cost grew with the square
// of the line count (and without its loss of no-break spaces).
void PlainTextConvertAndWrite(benchmark::State& State, const std::string& Name) {
  const TFile& File = Files.at(Name);
  TWindow Shown(File);
  Shown.ShowFile(File);
  const std::string Out = File.Path + ".plain";
  TimeWrites(State, Out, [&] { return ConvertAndWriteText(Shown.Window.Memo1->toPlainText(), Out); });
}

// The ratio goals, then the Open's own limits, each from the median where repetitions
// were asked for.
class TOpenReporter : public bench::TRatioReporter {
 public:
  using TRatioReporter::TRatioReporter;

  void ReportRuns(const std::vector<Run>& Measured) override {
    // Named without the fixed iteration count and the time kind, as the goals name them.
    std::vector<Run> Runs = Measured;
    for (Run& R : Runs) {
      R.run_name.iterations.clear();
      R.run_name.time_type.clear();
    }
    TRatioReporter::ReportRuns(Runs);
    for (const Run& R : Runs) {
      if (R.run_type == Run::RT_Aggregate && R.aggregate_name != "median") continue;
      if (R.run_name.str().rfind("Open/", 0) != 0) continue;
      for (const auto& [Counter, Value] : R.counters) FCounters[R.run_name.str()][Counter] = Value;
    }
  }

  void Finalize() override {
    TRatioReporter::Finalize();
    std::printf("\nThe Open's limits:\n%-22s %14s %15s %14s\n", "file", "first text ms", "longest gap ms",
                "peak / file");
    bool AllMet = true;
    for (const auto& [Name, Counters] : FCounters) {
      const double First = Counters.at("first_text_ms"), Gap = Counters.at("longest_gap_ms"),
                   Peak = Counters.at("peak_per_file");
      const bool Met = First <= 200 && Gap <= 200 && Peak <= 3;
      AllMet = AllMet && Met;
      std::printf("%-22s %14.0f %15.0f %14.2f%s\n", Name.c_str(), First, Gap, Peak, Met ? "" : "  NOT MET");
    }
    std::printf("%s (first text and longest gap at most 200 ms, peak at most 3x the file)\n",
                AllMet ? "All met" : "NOT ALL MET");
  }

 private:
  std::map<std::string, std::map<std::string, double>> FCounters;
};

}  // namespace

int main(int Argc, char** Argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication Application(Argc, Argv);
  std::setlocale(LC_NUMERIC, "C");  // figures printed with a decimal point, whatever the locale
  const std::size_t MiB = bench::Quick() ? 1 << 12 : 1 << 20;  // a quick run makes 4 KiB of each "MiB"
  {
    const std::u16string Long = bench::MakeText(true, 128 * MiB);  // 256 "MiB" as UTF-16
    MakeFile("60/32MiB", ShortLines(Long.substr(0, 16 * MiB), 60).substr(0, 16 * MiB));
    MakeFile("60/256MiB", ShortLines(Long, 60).substr(0, 128 * MiB));
    MakeFile("long/32MiB", Long.substr(0, 16 * MiB));
  }
  {
    std::u16string OneLine = bench::MakeText(false, 15 * MiB / 2);  // 15 "MiB" as UTF-16
    std::replace_if(
        OneLine.begin(), OneLine.end(), [](char16_t C) { return C == u'\r' || C == u'\n'; }, u' ');
    MakeFile("oneline/15MiB", OneLine);
  }
  benchmark::RegisterBenchmark("LongLine/oneline/15MiB", [](benchmark::State& S) { LongLine(S, "oneline/15MiB"); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  std::vector<bench::TGoal> Goals;
  for (const std::string Name : {"60/32MiB", "long/32MiB", "60/256MiB"}) {
    benchmark::RegisterBenchmark(("Open/" + Name).c_str(), [Name](benchmark::State& S) { Open(S, Name); })
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark(("OpenInOnePiece/" + Name).c_str(),
                                 [Name](benchmark::State& S) { OpenInOnePiece(S, Name); })
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark(("Save/" + Name).c_str(), [Name](benchmark::State& S) { Save(S, Name); })
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark(("SaveInTheWindow/" + Name).c_str(),
                                 [Name](benchmark::State& S) { SaveInTheWindow(S, Name); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark(("ConvertAndWrite/" + Name).c_str(),
                                 [Name](benchmark::State& S) { ConvertAndWrite(S, Name); })
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark(("PlainTextConvertAndWrite/" + Name).c_str(),
                                 [Name](benchmark::State& S) { PlainTextConvertAndWrite(S, Name); })
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
    Goals.push_back(
        {"Open in pieces / in one piece, as CPU speed, " + Name, "Open/" + Name, "OpenInOnePiece/" + Name, 1 / 1.05});
    Goals.push_back({"Save / plain text, convert, write, as speed, " + Name, "Save/" + Name,
                     "PlainTextConvertAndWrite/" + Name, 0.5});
    Goals.push_back(
        {"Save / convert and write a ready string, as speed, " + Name, "Save/" + Name, "ConvertAndWrite/" + Name, 0});
  }
  benchmark::Initialize(&Argc, Argv);
  TOpenReporter Reporter("for the window's Open and Save", Goals);
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  for (const auto& [Name, File] : Files) std::remove(File.Path.c_str());
  return 0;
}
