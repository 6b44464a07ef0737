// Real faults of the file system, each leaving a clear error and nothing lost: missing
// files and folders, folders given as files, permissions refused, a file that shrinks
// while it is read. (Disk full and a 3 GiB file are among the encoded list's tests.)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "TempDir.h"
#include "TestSupport.h"
#include "encoded_list/TestEncoding2.h"

namespace {

using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;
using TList = TestEncoding2::TStringList;
using TestEncoding1::TEncoding;

TList ListOf(std::initializer_list<const char*> Lines) {
  TList List;
  for (const char* Line : Lines) List.Add(Line);
  return List;
}

std::string Message(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const platform::Exception& Error) {
    return Error.Message();
  }
  return "(nothing raised)";
}

// Runs `Body` in a child process as an unprivileged user (root passes every permission
// check, so the fault would not be real for it); returns what the body returned.
int AsUnprivileged(const std::function<int()>& Body) {
  const pid_t Child = fork();
  if (Child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    _exit(Body());
  }
  int Status = 0;
  waitpid(Child, &Status, 0);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 200;
}

TEST(Faults, MissingFolderAndFolderAsFile) {
  TTempDir Dir;
  TList List = ListOf({"kept"});
  EXPECT_EQ(Message([&] { List.LoadFromFile(Dir / "no/such/file.txt"); }),
            "Cannot open file \"" + (Dir / "no/such/file.txt") + "\". No such file or directory");
  EXPECT_EQ(Message([&] { List.LoadFromFileEncoded(Dir.Path().string(), TEncoding::SharedUnicode()); }),
            "Cannot open file \"" + Dir.Path().string() + "\". Is a directory");
  EXPECT_EQ(Message([&] { List.SaveToFile(Dir.Path().string()); }),
            "Cannot create file \"" + Dir.Path().string() + "\". Is a directory");
  EXPECT_EQ(List.Text(), "kept\r\n");
}

TEST(Faults, AFileThatMayNotBeReadIsRefusedAndTheLinesStay) {
  TTempDir Dir;
  ASSERT_EQ(chmod(Dir.Path().c_str(), 0755), 0);
  WriteFile(Dir / "secret.txt", "hidden");
  ASSERT_EQ(chmod((Dir / "secret.txt").c_str(), 0600), 0);
  if (geteuid() != 0) {
    ASSERT_EQ(chmod((Dir / "secret.txt").c_str(), 0000), 0);
  }
  const std::string Expected = "Cannot open file \"" + (Dir / "secret.txt") + "\". Permission denied";
  EXPECT_EQ(AsUnprivileged([&] {
              TList List = ListOf({"kept"});
              const std::string Got = Message([&] { List.LoadFromFile(Dir / "secret.txt"); });
              return Got == Expected && List.Text() == "kept\r\n" ? 0 : 1;
            }),
            0);
}

TEST(Faults, ASaveThatMayNotReplaceTheFileLeavesItAsItWas) {
  TTempDir Dir;
  ASSERT_EQ(chmod(Dir.Path().c_str(), 0755), 0);  // no one else may add a file here
  WriteFile(Dir / "readonly.txt", "old");
  ASSERT_EQ(chmod((Dir / "readonly.txt").c_str(), 0644), 0);
  const std::string Expected = "Cannot create file \"" + (Dir / "readonly.txt") + "\". Permission denied";
  if (geteuid() != 0) {
    ASSERT_EQ(chmod((Dir / "readonly.txt").c_str(), 0444), 0);
  }
  EXPECT_EQ(AsUnprivileged(
                [&] { return Message([&] { ListOf({"new"}).SaveToFile(Dir / "readonly.txt"); }) == Expected ? 0 : 1; }),
            0);
  EXPECT_EQ(ReadFile(Dir / "readonly.txt"), "old");
  EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"readonly.txt"}));
}

TEST(Faults, AFolderThatAllowsNoTemporaryFileIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs another user's folder";
  TTempDir Dir;
  ASSERT_EQ(chmod(Dir.Path().c_str(), 0755), 0);
  WriteFile(Dir / "shared.txt", "old content");
  ASSERT_EQ(chmod((Dir / "shared.txt").c_str(), 0666), 0);
  EXPECT_EQ(AsUnprivileged([&] {
              ListOf({"new"}).SaveToFile(Dir / "shared.txt");
              return 0;
            }),
            0);
  EXPECT_EQ(ReadFile(Dir / "shared.txt"), "new\r\n");
  EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"shared.txt"}));
}

// A file stream whose file is cut short by "another program" right after its size was
// asked: the read then delivers less than the size said.
class TShrinkingFile : public platform::TFileStream {
 public:
  TShrinkingFile(const std::string& Name) : TFileStream(Name, platform::fmOpenRead), FName(Name) {}
  std::int64_t Size() const override {
    const std::int64_t Before = TFileStream::Size();
    if (truncate(FName.c_str(), Before / 2) != 0) std::abort();
    return Before;
  }

 private:
  std::string FName;
};

TEST(Faults, AFileThatShrinksWhileReadRaisesAndTheLinesStay) {
  TTempDir Dir;
  WriteFile(Dir / "shrinking.txt", std::string("\xFF\xFE"
                                               "a\0b\0c\0d\0",
                                               10));
  TList List = ListOf({"kept"});
  TShrinkingFile Stream(Dir / "shrinking.txt");
  EXPECT_EQ(Message([&] { List.LoadFromStreamEncoded(Stream, TEncoding::SharedUnicode()); }), "Stream read error");
  EXPECT_EQ(List.Text(), "kept\r\n");
}

}  // namespace
