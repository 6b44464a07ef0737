// testencoding-convert driven as a user drives it: command lines on standard input,
// files and folders, failures that must leave every file whole.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "FaultSweep.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "convert/Program.h"
#include "encodings/Converters.h"

namespace {

using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

// What one in-process run leaves behind: the program's return value and all it wrote to standard
// output and standard error.
struct TResult {
  int Status;
  std::string Out, Err;
};

// Runs the program in this process on `Args`, `In` as its standard input.
TResult Convert(const TTempDir& Dir, std::vector<std::string> Args, const std::string& In = "") {
  // Standard input is an ordinary file in the test's folder, so the program reads a real
  // descriptor just as it would from a redirect.
  WriteFile(Dir / ".in", In);
  const int InFd = ::open((Dir / ".in").c_str(), O_RDONLY);
  // The output files are truncated so that one run never reads bytes left by the run before it.
  const int OutFd = ::open((Dir / ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int ErrFd = ::open((Dir / ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // argv[0] is the program's name, as a shell would pass it. Args is taken by value, so this
  // insert leaves the caller's vector alone.
  Args.insert(Args.begin(), "testencoding-convert");
  std::vector<char*> Argv;
  // Argv points into the strings of Args, so Args must outlive the call and must not grow once
  // this loop has run.
  for (std::string& Arg : Args) Argv.push_back(Arg.data());
  // argv ends with a null pointer. argc counts only the real arguments.
  Argv.push_back(nullptr);
  TResult Result;
  Result.Status = convert::RunConverter(static_cast<int>(Args.size()), Argv.data(), InFd, OutFd, ErrFd);
  ::close(InFd);
  ::close(OutFd);
  ::close(ErrFd);
  // The files are read back only after their descriptors are closed.
  Result.Out = ReadFile(Dir / ".out");
  Result.Err = ReadFile(Dir / ".err");
  // The scratch files are removed so that the folder listings the tests compare never show them.
  for (const char* Name : {".in", ".out", ".err"}) std::remove((Dir / Name).c_str());
  return Result;
}

// The program as its own process, through the shell: pipes, limits, signals.
int Shell(const std::string& Command) {
  // std::system runs Command through the shell and returns a wait status.
  const int Status = std::system(Command.c_str());
  // Reports the status as a shell does: an exit code as it is, and a death by signal as 128 plus
  // the signal's number. A process killed by SIGXFSZ therefore reads as 128 + SIGXFSZ.
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

// Path of the built program, from the TESTENCODING_CONVERT macro, for the tests that run it
// through the shell.
const std::string Program = TESTENCODING_CONVERT;
const std::string Privet1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет"
// The text every test expects when Privet1251 is read as cp1251 and written as UTF-8.
const std::string PrivetUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";

// Each case runs one command line in process and checks the exit status and the exact standard
// error: 0 for a conversion, 1 for a conversion that stopped, 2 for a command line the program
// refuses.
TEST(ConvertCommandLine, ConvertsAsAskedAndSaysWhatIsWrongInOneLine) {
  struct TCase {
    std::vector<std::string> Args;
    std::string In;
    int Status;
    std::string Out, Err;
  };
  // Every error is one line that starts with the program's name and a colon.
  const std::string Prefix = "testencoding-convert: ";
  const std::vector<TCase> Cases = {
      {{"-f", "cp1251", "-t", "utf-8"}, Privet1251, 0, PrivetUtf8, ""},
      {{"--from-code=windows-1251", "--to-code=UTF_16BE"}, "\xE6", 0, std::string("\x04\x36", 2), ""},
      {{"-t", "utf-16le", "--bom", "--newline=crlf"},
       "a\nb",
       0,
       std::string("\xFF\xFE"
                   "a\0\r\0\n\0b\0",
                   10),
       ""},
      {{"-f", "auto", "-t", "1251"}, "\xEF\xBB\xBF\xD0\xB6", 0, "\xE6", ""},
      {{"-f", "utf-16le", "-t", "utf-8", "--newline=lf"}, std::string("\xFF\xFEx\0\r\0\n\0", 8), 0, "x\n", ""},
      {{"-f", "utf-8", "-t", "cp1252"}, "a\xD0\xB6\xC3(", 0, "a?\x3F(", ""},
      {{"-f", "utf-8", "-t", "cp1252", "--strict"},
       "a\xD0\xB6",
       1,
       "",
       Prefix + "standard input: Unmappable character at byte 1: D0 B6\n"},
      {{"-f", "utf-8", "-t", "utf-16le", "--strict", "-"},
       "ab\xC3(",
       1,
       "",
       Prefix + "standard input: Malformed input at byte 2: C3\n"},
      // Options after the files, as iconv takes them.
      {{"-f", "cp1251", "-", "-t", "utf-16be"}, "\xE6", 0, std::string("\x04\x36", 2), ""},
      {{"-f", "nope"}, "", 2, "", Prefix + "unknown encoding 'nope' (--list shows the encodings)\n"},
      {{"-t", "auto"}, "", 2, "", Prefix + "'auto' is for the input only\n"},
      {{"--frob"}, "", 2, "", Prefix + "unknown option '--frob'\n"},
      {{"a.txt", "--frob=1"}, "", 2, "", Prefix + "unknown option '--frob=1'\n"},
      {{"a.txt", "-iq"}, "", 2, "", Prefix + "unknown option '-q'\n"},
      {{"-t"}, "", 2, "", Prefix + "option '-t' needs a value\n"},
      {{"a.txt", "--output"}, "", 2, "", Prefix + "option '--output' needs a value\n"},
      {{"--newline=cr"}, "", 2, "", Prefix + "--newline takes keep, lf or crlf, not 'cr'\n"},
      {{"-i"}, "", 2, "", Prefix + "-i needs the files to convert\n"},
      {{"-i", "-o", "x", "y"}, "", 2, "", Prefix + "-i and -o exclude each other\n"},
  };
  // One folder serves every case, because Convert leaves nothing behind in it.
  const TTempDir Dir;
  for (const TCase& Case : Cases) {
    std::string Line;
    // The command line, joined with spaces, labels any failure of the case.
    for (const std::string& Arg : Case.Args) Line += Arg + " ";
    SCOPED_TRACE(Line);
    const TResult Result = Convert(Dir, Case.Args, Case.In);
    EXPECT_EQ(Result.Status, Case.Status);
    EXPECT_EQ(Result.Err, Case.Err);
    // For a refused command line (status 2) only the message is checked, and the output is not
    // compared.
    if (Case.Status != 2) {
      EXPECT_EQ(Result.Out, Case.Out);
    }
  }
  // --help prints its usage text to standard output.
  const std::string Help = Convert(Dir, {"--help"}).Out;
  EXPECT_THAT(Help, ::testing::StartsWith("Usage: testencoding-convert"));
  // No line wraps on a terminal of 80 columns.
  for (std::size_t Start = 0, End; (End = Help.find('\n', Start)) != std::string::npos; Start = End + 1)
    EXPECT_LT(End - Start, 80u) << Help.substr(Start, End - Start);
  // cp1251 and cp932 are matched together with the newlines around them, so each must be a whole
  // line and not part of a longer name.
  EXPECT_THAT(Convert(Dir, {"--list"}).Out,
              ::testing::AllOf(::testing::HasSubstr("\ncp1251\n"), ::testing::HasSubstr("\ncp932\n"),
                               ::testing::HasSubstr("utf-16be")));
}

// -o and -i write whole files, including when the output is also an input or is reached through a
// dangling link.
TEST(ConvertFiles, WritesFilesAndReplacesThemInPlace) {
  const TTempDir Dir;
  WriteFile(Dir / "a.txt", Privet1251);
  WriteFile(Dir / "b.txt", "\xE6");
  // Several inputs to standard output, each its own text.
  EXPECT_EQ(Convert(Dir, {"-f", "1251", Dir / "a.txt", Dir / "b.txt"}).Out, PrivetUtf8 + "\xD0\xB6");
  // -o makes a new file, or replaces one, or one of its own inputs.
  EXPECT_EQ(Convert(Dir, {"-f", "1251", "-o", Dir / "new.txt", Dir / "a.txt"}).Status, 0);
  EXPECT_EQ(ReadFile(Dir / "new.txt"), PrivetUtf8);
  EXPECT_EQ(Convert(Dir, {"-f", "1251", "-t", "utf-16be", "-o", Dir / "new.txt", Dir / "b.txt"}).Status, 0);
  EXPECT_EQ(ReadFile(Dir / "new.txt"), std::string("\x04\x36", 2));
  // Here the output file is also the input. The expected content shows that the input was read
  // before b.txt was replaced, with --bom putting the UTF-8 mark in front.
  EXPECT_EQ(Convert(Dir, {"-f", "1251", "--bom", "-o", Dir / "b.txt", Dir / "b.txt"}).Status, 0);
  EXPECT_EQ(ReadFile(Dir / "b.txt"), "\xEF\xBB\xBF\xD0\xB6");
  // A link to a file not there yet makes its target.
  ASSERT_EQ(::symlink("target.txt", (Dir / "link.txt").c_str()), 0);
  // No error, and target.txt holds the text: the program followed the dangling link and did not
  // replace the link itself.
  EXPECT_EQ(Convert(Dir, {"-f", "1251", "-o", Dir / "link.txt", Dir / "a.txt"}).Err, "");
  EXPECT_EQ(ReadFile(Dir / "target.txt"), PrivetUtf8);
  // Both are removed so that the final listing holds only a.txt, b.txt and new.txt.
  std::remove((Dir / "link.txt").c_str());
  std::remove((Dir / "target.txt").c_str());
  // -i replaces each file by its own conversion; the mark of each is its own.
  WriteFile(Dir / "b.txt", "\xE6");
  EXPECT_EQ(Convert(Dir, {"-f", "1251", "-t", "utf-8", "--bom", "-i", Dir / "a.txt", Dir / "b.txt"}).Status, 0);
  EXPECT_EQ(ReadFile(Dir / "a.txt"), "\xEF\xBB\xBF" + PrivetUtf8);
  EXPECT_EQ(ReadFile(Dir / "b.txt"), "\xEF\xBB\xBF\xD0\xB6");
  // An in-place conversion leaves no temporary file in the folder.
  EXPECT_THAT(Dir.Names(), ::testing::ElementsAre("a.txt", "b.txt", "new.txt"));
}

// A file of many pieces is converted on several threads, each piece by a converter of
// its own and cut wherever its characters end: the output is still the one conversion of
// the whole text, and a strict stop names its offset in the whole file.
TEST(ConvertFiles, AFileOfManyPiecesIsConvertedAsOneText) {
  using namespace TestEncoding1;
  // The reference conversion: one converter, a single Convert over the whole text, then Flush.
  // From may be null, as in the auto case, to have the source detected.
  const auto Convert1 = [](const TEncoding* From, const TEncoding& To, const std::string& In, bool Mark) {
    TConvertOptions Options;
    Options.WriteMark = Mark;
    TConverter Converter(From, To, Options);
    TBytes Out;
    Converter.Convert(reinterpret_cast<const std::uint8_t*>(In.data()), static_cast<std::int32_t>(In.size()), Out);
    // Flush writes what the converter still holds, such as a character cut off at the end of the
    // input.
    Converter.Flush(Out);
    return std::string(Out.begin(), Out.end());
  };
  // A megabyte and more of characters of one to four bytes, some no page has, and bytes
  // no encoding reads whole: most pieces end inside a character.
  const auto Text = [](bool WithBadBytes) {
    std::string Utf8;
    // Lines are added until the text passes 1,300,000 bytes. K % 7 adds 0 to 6 x's, so the line
    // length varies and piece boundaries fall at different places in each line.
    for (int K = 0; Utf8.size() < 1300000; ++K)
      Utf8 += "Привет, мир! 日本語のテキスト、中文文本 € 😀 " + std::string(K % 7, 'x') +
              (WithBadBytes && K % 97 == 0 ? "\xC3(\xF0\x9F\n" : "\r\n");
    return Utf8;
  };
  const std::string Utf8 = Text(true);
  const TUTF8Encoding AsUtf8;
  // The code-page encodings are TUTF7Encoding objects built with a page number.
  const TUTF7Encoding Cp932(932), Cp936(936), Cp1252(1252);
  // Args is the command line. From, To and Mark describe the same conversion to Convert1, which
  // computes the file the program must write.
  struct TCase {
    std::vector<std::string> Args;
    const TEncoding* From;
    const TEncoding* To;
    std::string In;
    bool Mark;
  };
  // Each input is made by Convert1 from the UTF-8 text, so it is in the From encoding. The auto
  // case starts with a UTF-16 mark (Mark true) for detection to find. The UTF-16 BE case ends with
  // one extra byte, so its last unit is incomplete.
  const std::vector<TCase> Cases = {
      {{"-f", "cp932", "-t", "utf-8", "--bom"}, &Cp932, &AsUtf8, Convert1(&AsUtf8, Cp932, Utf8, false), true},
      {{"-f", "auto", "-t", "cp1252"},
       nullptr,
       &Cp1252,
       Convert1(&AsUtf8, *TEncoding::SharedUnicode(), Utf8, true),
       false},
      {{"-f", "utf-8", "-t", "cp936"}, &AsUtf8, &Cp936, Utf8, false},
      {{"-f", "utf-16be", "-t", "utf-8"},
       TEncoding::SharedBigEndianUnicode(),
       &AsUtf8,
       Convert1(&AsUtf8, *TEncoding::SharedBigEndianUnicode(), Utf8, false) + "\xD8",
       false},
  };
  const TTempDir Dir;
  for (const TCase& Case : Cases) {
    // Args[1] and Args[3] are the source and target names.
    SCOPED_TRACE(Case.Args[1] + " -> " + Case.Args[3]);
    WriteFile(Dir / "in.txt", Case.In);
    std::vector<std::string> Args = Case.Args;
    // The output goes to a file and is removed after each case, so every case starts without it.
    Args.insert(Args.end(), {"-o", Dir / "out.txt", Dir / "in.txt"});
    ASSERT_EQ(Convert(Dir, Args).Err, "");
    // EXPECT_TRUE on == reports a mismatch without printing both megabyte strings.
    EXPECT_TRUE(ReadFile(Dir / "out.txt") == Convert1(Case.From, *Case.To, Case.In, Case.Mark));
    std::remove((Dir / "out.txt").c_str());
  }
  std::string Bad = Text(false);
  // The bad bytes go in at a space past the first megabyte. The error must then name offset At in
  // the whole file, not an offset within one piece.
  const std::size_t At = Bad.find(' ', 1000000);
  Bad.insert(At, "\xC3(");
  WriteFile(Dir / "in.txt", Bad);
  const TResult Result =
      Convert(Dir, {"-f", "utf-8", "-t", "utf-16le", "--strict", "-o", Dir / "out.txt", Dir / "in.txt"});
  EXPECT_EQ(Result.Status, 1);
  EXPECT_EQ(Result.Err,
            "testencoding-convert: " + Dir / "in.txt" + ": Malformed input at byte " + std::to_string(At) + ": C3\n");
  // The failed strict run leaves neither out.txt nor any temporary file.
  EXPECT_THAT(Dir.Names(), ::testing::ElementsAre("in.txt"));
}

// Failures must not touch existing files, must create no new ones, and in place must keep each bad
// file as it was.
TEST(ConvertFiles, AFailureLeavesEveryFileAsItWas) {
  const TTempDir Dir;
  const std::string Good = "old content, kept whole";
  const std::string Bad = "fine \xC3( then bad";
  WriteFile(Dir / "out.txt", Good);
  WriteFile(Dir / "bad.txt", Bad);
  WriteFile(Dir / "ok.txt", Privet1251);
  const std::string BadName = Dir / "bad.txt";
  // A strict stop, into an existing file and a new one.
  TResult Result = Convert(Dir, {"-f", "utf-8", "--strict", "-o", Dir / "out.txt", BadName});
  EXPECT_EQ(Result.Status, 1);
  EXPECT_EQ(Result.Err, "testencoding-convert: " + BadName + ": Malformed input at byte 5: C3\n");
  EXPECT_EQ(ReadFile(Dir / "out.txt"), Good);
  // Into a new file, the same failure returns 1, and the final listing shows new.txt was never
  // made.
  EXPECT_EQ(Convert(Dir, {"-f", "utf-8", "--strict", "-o", Dir / "new.txt", BadName}).Status, 1);
  // A missing input, before anything is written.
  Result = Convert(Dir, {"-o", Dir / "out.txt", Dir / "ok.txt", Dir / "missing.txt"});
  EXPECT_EQ(Result.Status, 1);
  EXPECT_EQ(Result.Err,
            "testencoding-convert: Cannot open file \"" + Dir / "missing.txt" + "\". No such file or directory\n");
  EXPECT_EQ(ReadFile(Dir / "out.txt"), Good);
  // In place: the bad file is kept, the good one still converted.
  Result = Convert(Dir, {"-f", "utf-8", "-t", "utf-16le", "--strict", "-i", BadName, Dir / "out.txt"});
  EXPECT_EQ(Result.Status, 1);
  EXPECT_EQ(ReadFile(Dir / "bad.txt"), Bad);
  EXPECT_EQ(ReadFile(Dir / "out.txt").size(), 2 * Good.size());
  // Neither new.txt nor a temporary file remains.
  EXPECT_THAT(Dir.Names(), ::testing::ElementsAre("bad.txt", "ok.txt", "out.txt"));
}

TEST(ConvertFiles, EveryFailingFileCallOfAnInPlaceConversionKeepsTheFile) {
  const TTempDir Dir;
  const std::string Path = Dir / "text.txt";
  // Old is 300,000 cp1251 bytes. New is the UTF-8 they must become, two bytes each, 600,000 in
  // all.
  const std::string Old(300000, '\xE6'), New = [] {
    std::string Text;
    for (int K = 0; K < 300000; ++K) Text += "\xD0\xB6";
    return Text;
  }();
  // For each fault, Sweep is given a setup that rewrites Old, a run that converts in place, and a
  // check that adds the outcome of one run to Run.
  for (const auto& Fault : faultsweep::Faults) {
    SCOPED_TRACE(Fault.Name);
    const faultsweep::TCounts Counts = faultsweep::Sweep(
        Fault.Code, false, [&] { WriteFile(Path, Old); },
        [&] {
          const TResult Result = Convert(Dir, {"-f", "1251", "-i", Path});
          // Success is returned as an empty string, and a failure as the program's error text.
          return Result.Status == 0 ? std::string() : Result.Err;
        },
        [&](const std::string& Call, const std::string& Message, faultsweep::TCounts& Run) {
          const std::string Content = ReadFile(Path);
          // A file is lost if it is neither the old text nor the complete new one, for example
          // half written.
          Run.FilesLost += Content != Old && Content != New;
          // Anything in the folder besides text.txt, such as a leftover temporary file, counts as
          // stray.
          Run.StrayFiles += Dir.Names().size() != 1;
          // SaveError gives the error the program should report when Call fails. If it is empty,
          // the fault must not stop the conversion, so there is no message and the file holds New.
          // Otherwise the message must be one prefixed line and the file must still hold Old.
          const std::string Expected = faultsweep::SaveError(Call, Fault.Code, Path);
          Run.WrongOutcome += Expected.empty() ? !Message.empty() || Content != New
                                               : Message.rfind("testencoding-convert: ", 0) != 0 ||
                                                     Message.back() != '\n' || Content != Old;
        });
    // The sweep must have failed more than three calls for the counts below to mean anything.
    EXPECT_GT(Counts.CallsFailed, 3);
    EXPECT_EQ(Counts.FilesLost, 0);
    EXPECT_EQ(Counts.StrayFiles, 0);
    EXPECT_EQ(Counts.WrongOutcome, 0);
  }
}

TEST(ConvertFiles, AFullDiskLeavesNoNewFile) {
  const TTempDir Dir;
  WriteFile(Dir / "in.txt", std::string(200000, '\xE6'));
  // A file-size limit stands for the full disk, as real a fault as there is.
  rlimit Old{};
  ::getrlimit(RLIMIT_FSIZE, &Old);
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the test
  // process.
  const auto Previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit Small = Old;
  // The 200,000 cp1251 bytes become 400,000 bytes of UTF-8, so the writes must pass this
  // 100,000-byte soft limit.
  Small.rlim_cur = 100000;
  ::setrlimit(RLIMIT_FSIZE, &Small);
  const TResult Result = Convert(Dir, {"-f", "1251", "-o", Dir / "new.txt", Dir / "in.txt"});
  ::setrlimit(RLIMIT_FSIZE, &Old);
  std::signal(SIGXFSZ, Previous);
  EXPECT_EQ(Result.Status, 1);
  // The error names the output file and gives the system's text for EFBIG.
  EXPECT_EQ(Result.Err, "testencoding-convert: " + Dir / "new.txt" + ": " + testsupport::ErrorText(EFBIG) + "\n");
  // new.txt does not exist after the failure.
  EXPECT_THAT(Dir.Names(), ::testing::ElementsAre("in.txt"));
}

TEST(ConvertProcess, PipesAndAKilledConversion) {
  const TTempDir Dir;
  // A pipeline's status is that of its last command, so the hex text read back below is what
  // checks the program's output.
  EXPECT_EQ(
      Shell("printf '\\317\\360\\350' | " + Program + " -f cp1251 | od -An -tx1 | tr -d ' \\n' > " + Dir / "od.txt"),
      0);
  EXPECT_EQ(ReadFile(Dir / "od.txt"), "d09fd180d0b8");
  // A strict stop inside a pipe still exits with 1.
  EXPECT_EQ(Shell("printf 'a\\303(' | " + Program + " --strict -f utf-8 -t cp1252 >/dev/null 2>" + Dir / "e"), 1);
  // Standard output appended to an input: refused before it reads its own output forever.
  WriteFile(Dir / "same.txt", Privet1251);
  // Run from Dir, so the message names the file by the relative name given on the command line.
  EXPECT_EQ(Shell("cd " + Dir.Path().string() + " && " + Program + " -f 1251 same.txt >>same.txt 2>e"), 1);
  EXPECT_EQ(ReadFile(Dir / "e"), "testencoding-convert: same.txt: input file is output file\n");
  // The same file as standard input is named "standard input" in the message.
  EXPECT_EQ(Shell(Program + " -f 1251 <" + Dir / "same.txt" + " >>" + Dir / "same.txt" + " 2>" + Dir / "e"), 1);
  EXPECT_EQ(ReadFile(Dir / "e"), "testencoding-convert: standard input: input file is output file\n");
  // Neither refused run wrote to same.txt.
  EXPECT_EQ(ReadFile(Dir / "same.txt"), Privet1251);
  std::remove((Dir / "same.txt").c_str());
  // Killed halfway (past its file-size limit): the file replaced in place is whole.
  const std::string Old(400000, '\xE6');
  WriteFile(Dir / "big.txt", Old);
  // ulimit -f 300 sets a limit of 300 blocks in the shell, and exec replaces the shell by the
  // program. The 400,000 cp1251 bytes become 800,000 bytes of UTF-8, past the limit, so the
  // program dies by SIGXFSZ.
  EXPECT_EQ(Shell("ulimit -f 300; exec " + Program + " -f 1251 -i " + Dir / "big.txt"), 128 + SIGXFSZ);
  EXPECT_EQ(ReadFile(Dir / "big.txt"), Old);
  // Only the test's own files remain, with no temporary file from the killed run.
  EXPECT_THAT(Dir.Names(), ::testing::ElementsAre("big.txt", "e", "od.txt"));
}

}  // namespace
