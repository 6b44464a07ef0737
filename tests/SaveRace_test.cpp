// Two saves of one file at once, on each kind of file system the program meets: a local
// one, tmpfs, and FUSE (through bindfs, where it is installed), with and without
// unnamed temporary files. Each round starts two saving processes at the same moment;
// in half the rounds one of them is killed at one of its steps. Whatever the timing, the
// file holds one saver's whole text, every save that said "ok" is whole, no save fails
// for the other's sake, and nothing stays behind once the next save has run.
//
// TESTENCODING_RACE_ROUNDS sets the rounds per case (default 25; the reliability notes
// give a run of 400).
#include <signal.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "FaultSweep.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "encoded_list/TestEncoding2.h"

namespace {

using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;
using TList = TestEncoding2::TStringList;

enum class TKind { Local, Tmpfs, Fuse };

// A folder on a file system of `Kind`, mounted for the test where it must be; `Ready`
// false, with the reason, where this machine cannot give one.
class TRaceFolder {
 public:
  explicit TRaceFolder(TKind Kind) : FKind(Kind) {
    if (Kind == TKind::Local) {
      FPath = FDir.Path().string();
      return;
    }
    std::filesystem::create_directory(FDir / "mnt");
    FPath = FDir / "mnt";
    if (Kind == TKind::Tmpfs) {
      FMounted = mount("none", FPath.c_str(), "tmpfs", 0, "size=16m,mode=0777") == 0;
      if (!FMounted) FWhy = "cannot mount tmpfs here: " + testsupport::ErrorText(errno);
      return;
    }
    if (std::system("command -v bindfs >/dev/null 2>&1") != 0) {
      FWhy = "bindfs is not installed";
      return;
    }
    std::filesystem::create_directory(FDir / "under");
    const std::string Command = "bindfs '" + (FDir / "under") + "' '" + FPath + "' 2>/dev/null";
    struct statfs Info {};
    FMounted = std::system(Command.c_str()) == 0 && statfs(FPath.c_str(), &Info) == 0 && Info.f_type == 0x65735546;
    if (!FMounted) FWhy = "cannot mount FUSE here (needs /dev/fuse and the right to mount)";
  }
  ~TRaceFolder() {
    if (!FMounted) return;
    if (FKind == TKind::Fuse) {
      const std::string Command = "fusermount3 -u '" + FPath + "' 2>/dev/null || umount -l '" + FPath + "'";
      if (std::system(Command.c_str()) != 0) umount2(FPath.c_str(), MNT_DETACH);
    } else {
      umount2(FPath.c_str(), MNT_DETACH);
    }
  }
  bool Ready() const { return FKind == TKind::Local || FMounted; }
  const std::string& Why() const { return FWhy; }
  std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }
  std::vector<std::string> Names() const {
    std::vector<std::string> Result;
    for (const auto& Entry : std::filesystem::directory_iterator(FPath))
      Result.push_back(Entry.path().filename().string());
    return Result;
  }

 private:
  TTempDir FDir;
  TKind FKind;
  std::string FPath;
  bool FMounted = false;
  std::string FWhy;
};

int Rounds() {
  const char* Value = std::getenv("TESTENCODING_RACE_ROUNDS");
  return Value != nullptr && std::atoi(Value) > 0 ? std::atoi(Value) : 25;
}

// Every line followed by CR LF: the text a save of `Line` writes.
TList ListOf(const std::string& Line) {
  TList List;
  List.Add(Line);
  return List;
}

bool NoUnnamedFiles = false;
int KillAt = 0, CallsSeen = 0;
int SaverHook(const char* Call) {
  if (NoUnnamedFiles && std::string(Call) == "open-unnamed") return EOPNOTSUPP;
  if (++CallsSeen == KillAt) raise(SIGKILL);
  return 0;
}

// A process that saves `Line` to `Path` once the writing end of `Start` is closed;
// killed at its `Kill`-th file call when that is not 0.
pid_t StartSaver(const std::string& Path, const std::string& Line, const int (&Start)[2], bool NoUnnamed, int Kill) {
  const pid_t Child = fork();
  if (Child != 0) return Child;
  alarm(20);
  close(Start[1]);
  char Byte = 0;
  while (read(Start[0], &Byte, 1) > 0) {
  }
  NoUnnamedFiles = NoUnnamed;
  KillAt = Kill;
  platform::detail::FaultHook = &SaverHook;
  try {
    ListOf(Line).SaveToFile(Path);
  } catch (const platform::Exception& Error) {
    std::fprintf(stderr, "save failed: %s\n", Error.Message().c_str());
    _exit(1);
  }
  _exit(0);
}

struct TRaceCounts {
  int Saves = 0, FailedSaves = 0, TornOrEmpty = 0, LeftBehind = 0, Killed = 0;
};

struct TRaceCase {
  TKind Kind;
  const char* Name;
  bool NoUnnamed;
};

class SaveRace : public ::testing::TestWithParam<TRaceCase> {};

TEST_P(SaveRace, NoSaveLosesTheFileOrTheOtherSaversText) {
  const TRaceCase& Case = GetParam();
  const TRaceFolder Folder(Case.Kind);
  if (!Folder.Ready()) GTEST_SKIP() << Folder.Why();
  const std::string Path = Folder / "f.txt";
  const std::string Old = ListOf(std::string(50000, 'o')).Text();
  const std::string LineA(70000, 'a'), LineB(90000, 'b');
  const std::string TextA = ListOf(LineA).Text(), TextB = ListOf(LineB).Text();
  TRaceCounts Counts;
  for (int Round = 0; Round < Rounds(); ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    WriteFile(Path, Old);
    // Every other round, the second saver is killed at one of its first 24 calls.
    const int Kill = Round % 2 == 1 ? 1 + (Round / 2) % 24 : 0;
    int Start[2];
    ASSERT_EQ(pipe(Start), 0);
    const pid_t A = StartSaver(Path, LineA, Start, Case.NoUnnamed, 0);
    const pid_t B = StartSaver(Path, LineB, Start, Case.NoUnnamed, Kill);
    close(Start[0]);
    close(Start[1]);  // both go
    int StatusA = 0, StatusB = 0;
    waitpid(A, &StatusA, 0);
    waitpid(B, &StatusB, 0);
    const bool KilledB = WIFSIGNALED(StatusB);
    Counts.Saves += KilledB ? 1 : 2;
    Counts.Killed += KilledB;
    Counts.FailedSaves += !(WIFEXITED(StatusA) && WEXITSTATUS(StatusA) == 0);
    Counts.FailedSaves += !KilledB && !(WIFEXITED(StatusB) && WEXITSTATUS(StatusB) == 0);
    // A said "ok": its text went in whole, and only B's whole text may have followed.
    const std::string Content = ReadFile(Path);
    Counts.TornOrEmpty += Content != TextA && Content != TextB;
    if (!KilledB) Counts.LeftBehind += Folder.Names().size() != 1;
    // What a killed save left goes with the next save.
    ListOf("again").SaveToFile(Path);
    Counts.LeftBehind += Folder.Names().size() != 1;
  }
  std::printf("race %s: %d rounds, %d saves (%d killed), %d failed, %d torn or empty, %d left behind\n", Case.Name,
              Rounds(), Counts.Saves, Counts.Killed, Counts.FailedSaves, Counts.TornOrEmpty, Counts.LeftBehind);
  EXPECT_EQ(Counts.FailedSaves, 0);
  EXPECT_EQ(Counts.TornOrEmpty, 0);
  EXPECT_EQ(Counts.LeftBehind, 0);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SaveRace,
                         ::testing::Values(TRaceCase{TKind::Local, "Local", false},
                                           TRaceCase{TKind::Local, "LocalWithoutUnnamedFiles", true},
                                           TRaceCase{TKind::Tmpfs, "Tmpfs", false},
                                           TRaceCase{TKind::Tmpfs, "TmpfsWithoutUnnamedFiles", true},
                                           TRaceCase{TKind::Fuse, "Fuse", false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
