// Every file system call of the list's save and load failing in turn (EIO, ENOSPC,
// EDQUOT, an interrupted call, a short transfer), and a save killed at every step:
// nothing lost, nothing left behind, and the exact error or a true success each time.
#include "FaultSweep.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "TempDir.h"
#include "TestSupport.h"
#include "encoded_list/TestEncoding2.h"

namespace {

using faultsweep::LoadError;
using faultsweep::SaveError;
using faultsweep::TCounts;
using faultsweep::TFault;
using testsupport::ErrorText;
using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;
using TList = TestEncoding2::TStringList;

// Where the tests run as root these are another user's ids, so the check after each run can see
// whether a save that replaced the file kept its owner and group.
const uid_t OldOwner = faultsweep::SweptOwner();
const gid_t OldGroup = faultsweep::SweptGroup();
constexpr mode_t OldMode = 0640;

// Any difference from these 3000 bytes after a failed save counts as a lost file.
const std::string OldContent(3000, 'o');
const std::string LoadContent(
    "\xFF\xFE"
    "a\0\r\0\n\0b\0",
    10);  // UTF-16: "a" CR LF "b"

// Built anew for every save, and once for NewContent, so a successful save must leave exactly the
// text it was given.
TList NewLines() {
  TList List;
  for (int I = 0; I < 500; ++I) List.Add("new line " + std::to_string(I));
  return List;
}
const std::string NewContent = NewLines().Text();

// Only platform::Exception becomes a message; any other exception escapes the run and fails the
// test.
std::string Attempt(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const platform::Exception& Error) {
    return Error.Message();
  }
  return "";
}

struct TScenario {
  const char* Name;
  bool Load;
  bool TargetExists;
  // When true, the hook answers the "open-unnamed" call with EOPNOTSUPP, so the save takes its
  // named-temporary-file path.
  bool NoUnnamedFiles;  // a file system without O_TMPFILE: named temporary files
};

const TScenario Scenarios[] = {
    {"SaveOverAFile", false, true, false}, {"SaveOverAFileWithoutUnnamedFiles", false, true, true},
    {"SaveANewFile", false, false, false}, {"SaveANewFileWithoutUnnamedFiles", false, false, true},
    {"Load", true, true, false},
};

class FaultSweep : public ::testing::TestWithParam<std::tuple<TScenario, TFault>> {};

TEST_P(FaultSweep, NothingIsLostAndEveryErrorIsExact) {
  const auto& [Scenario, Fault] = GetParam();
  TTempDir Dir;
  const std::string Path = Dir / "f.txt";
  // Runs before every injected run. Removing the file first means nothing from the previous run is
  // carried over. chown to another user's ids needs root, and a failed chown or chmod aborts
  // rather than sweeping a wrongly prepared file.
  const auto Setup = [&] {
    std::filesystem::remove(Path);
    if (!Scenario.TargetExists) return;
    WriteFile(Path, Scenario.Load ? LoadContent : OldContent);
    if (chown(Path.c_str(), OldOwner, OldGroup) != 0 || chmod(Path.c_str(), OldMode) != 0) std::abort();
  };
  TList Loaded;
  const auto Operation = [&] {
    if (Scenario.Load) {
      // Reset to "kept" each run, so a failed load can be seen to leave the list untouched.
      Loaded.Clear();
      Loaded.Add("kept");
      return Attempt([&] { Loaded.LoadFromFileEncoded(Path, TestEncoding1::TEncoding::SharedUnicode()); });
    }
    return Attempt([&] { NewLines().SaveToFile(Path); });
  };
  const auto Check = [&](const std::string& Call, const std::string& Message, TCounts& Counts) {
    const std::string Expected = Scenario.Load ? LoadError(Call, Fault.Code, Path) : SaveError(Call, Fault.Code, Path);
    const bool Failed = !Message.empty();
    // An empty expected message with an empty result counts as Completed. A non-empty match counts
    // as Reported.
    if (Message == Expected) {
      ++(Failed ? Counts.Reported : Counts.Completed);
    } else {
      ++Counts.WrongOutcome;
      ADD_FAILURE() << Call << " failing with " << Fault.Name << ": \"" << Message << "\", expected \"" << Expected
                    << "\"";
    }
    const std::vector<std::string> Names = Dir.Names();
    const bool Exists = std::filesystem::exists(Path);
    const std::string Content = ReadFile(Path);
    if (Scenario.Load) {
      if (Content != LoadContent) ++Counts.FilesLost;
      if (Loaded.Text() != (Failed ? "kept\r\n" : "a\r\nb\r\n")) ++Counts.WrongOutcome;
    } else if (Failed) {
      // A failed save over a file must leave the old bytes. A failed save of a new file must leave
      // no file at all.
      if (Scenario.TargetExists ? Content != OldContent : Exists) ++Counts.FilesLost;
    } else if (Content != NewContent) {
      ++Counts.FilesLost;
    }
    // The folder may hold only the target itself, and nothing when it does not exist. Any other
    // entry is a leftover temporary file.
    if (Names.size() != (Exists ? 1u : 0u)) ++Counts.StrayFiles;
    if (Scenario.TargetExists && Exists) {
      struct stat Info {};
      stat(Path.c_str(), &Info);
      // Masking with 07777 compares the permission bits together with the setuid, setgid and
      // sticky bits.
      if (Info.st_uid != OldOwner || Info.st_gid != OldGroup || (Info.st_mode & 07777) != OldMode) {
        ++Counts.FilesLost;
        ADD_FAILURE() << Call << " failing with " << Fault.Name << ": owner, group or mode changed";
      }
    }
  };
  const TCounts Counts = faultsweep::Sweep(Fault.Code, Scenario.NoUnnamedFiles, Setup, Operation, Check);
  std::printf("sweep %s %s: calls failed %d, errors reported %d, completed anyway %d, files lost %d, stray %d\n",
              Scenario.Name, Fault.Name, Counts.CallsFailed, Counts.Reported, Counts.Completed, Counts.FilesLost,
              Counts.StrayFiles);
  // With fewer failed calls than this, the seam would not be seeing the operation's calls.
  EXPECT_GE(Counts.CallsFailed, Scenario.Load ? 4 : 6) << "the seam sees the operation's calls";
  EXPECT_EQ(Counts.FilesLost, 0);
  EXPECT_EQ(Counts.StrayFiles, 0);
  EXPECT_EQ(Counts.WrongOutcome, 0);
}

// Each case is named scenario, underscore, fault, for example SaveOverAFile_EIO.
INSTANTIATE_TEST_SUITE_P(EveryCall, FaultSweep,
                         ::testing::Combine(::testing::ValuesIn(Scenarios), ::testing::ValuesIn(faultsweep::Faults)),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param).Name) + "_" + std::get<1>(Info.param).Name;
                         });

// --- A save killed at each of its steps.

int KillAt = 0, CallsSeen = 0;
bool NoUnnamedFiles = false;
int NoUnnamedHook(const char* Call) { return std::string(Call) == "open-unnamed" ? EOPNOTSUPP : 0; }
// This runs in the forked child only. At the KillAt-th call through the seam the child dies at
// once, so the save gets no chance to clean up.
int KillHook(const char* Call) {
  if (NoUnnamedFiles && std::string(Call) == "open-unnamed") return EOPNOTSUPP;
  if (++CallsSeen == KillAt) raise(SIGKILL);
  return 0;
}

class CrashedSave : public ::testing::TestWithParam<bool> {};

TEST_P(CrashedSave, LeavesTheOldOrTheNewContentAndAtMostOneFileThatTheNextSaveRemoves) {
  const bool NoUnnamed = GetParam();
  TTempDir Dir;
  const std::string Path = Dir / "f.txt";
  int Steps = 0, Strays = 0;
  // Step 1 kills at the first call. Each pass moves the kill one call later, until the save
  // finishes before it is reached.
  for (int Step = 1;; ++Step) {
    WriteFile(Path, OldContent);
    // Forking keeps the kill inside the child; the parent then inspects what the dead save left.
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      KillAt = Step;
      NoUnnamedFiles = NoUnnamed;
      platform::detail::FaultHook = &KillHook;
      NewLines().SaveToFile(Path);
      _exit(0);
    }
    int Status = 0;
    waitpid(Child, &Status, 0);
    const std::string Content = ReadFile(Path);
    EXPECT_TRUE(Content == OldContent || Content == NewContent) << "killed before step " << Step;
    std::vector<std::string> Names = Dir.Names();
    // At most the target and one temporary file.
    EXPECT_LE(Names.size(), 2u) << "killed before step " << Step;
    if (Names.size() == 2) ++Strays;
    // The next save removes what the crashed one left.
    platform::detail::FaultHook = NoUnnamed ? &NoUnnamedHook : nullptr;
    TList Again;
    Again.Add("again");
    Again.SaveToFile(Path);
    platform::detail::FaultHook = nullptr;
    EXPECT_EQ(ReadFile(Path), "again\r\n");
    EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"f.txt"})) << "killed before step " << Step;
    // The child exits normally only when KillAt exceeded its number of calls. Every earlier child
    // died by SIGKILL.
    if (WIFEXITED(Status)) break;  // the save ran to its end
    ++Steps;
  }
  std::printf("crash %s: killed at %d steps, a stray temporary file after %d of them\n",
              NoUnnamed ? "named temporary files" : "unnamed temporary files", Steps, Strays);
  EXPECT_GE(Steps, 6);
  if (!NoUnnamed) {
    EXPECT_LE(Strays, 1) << "an unnamed file has a name only for the rename";
  }
}

// The parameter true selects the named-temporary-file case.
INSTANTIATE_TEST_SUITE_P(TemporaryFiles, CrashedSave, ::testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "Named" : "Unnamed"; });

}  // namespace
