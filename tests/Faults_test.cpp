// Real faults of the file system, each leaving a clear error and nothing lost: missing
// files and folders, folders given as files, permissions refused, a file that shrinks
// while it is read, a file system without a free inode, loops of links; and the saves
// that must succeed as a plain create would although the file cannot be replaced
// (sticky folders, bind mounts, an attribute the saver may not give), keeping the
// file's group, access control list and extended attributes. Pipes and /proc files load
// without waiting and whole. (Disk full and a 3 GiB file are among the encoded list's
// tests; every system call failing in turn is FaultSweep_test.cpp, two saves at once
// SaveRace_test.cpp.)
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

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

constexpr uid_t Nobody = 65534;

// Runs `Body` in a child process, as user 65534 with only the supplementary `Groups`
// when the tests run as root (root passes every permission check, so the fault would
// not be real for it); returns what the body returned, 200 when the child was killed
// (for one that waits: after 10 seconds).
int AsUnprivileged(const std::function<int()>& Body, const std::vector<gid_t>& Groups = {}) {
  const pid_t Child = fork();
  if (Child == 0) {
    alarm(10);
    if (geteuid() == 0 && (setgroups(Groups.size(), Groups.data()) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0))
      _exit(100);
    _exit(Body());
  }
  int Status = 0;
  waitpid(Child, &Status, 0);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 200;
}

// The same in a child that keeps the test's own user.
int InChild(const std::function<int()>& Body) {
  const pid_t Child = fork();
  if (Child == 0) {
    alarm(10);
    _exit(Body());
  }
  int Status = 0;
  waitpid(Child, &Status, 0);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 200;
}

struct stat StatOf(const std::string& Path) {
  struct stat Info {};
  if (lstat(Path.c_str(), &Info) != 0) Info.st_ino = 0;
  return Info;
}

// A file system mounted for one test, unmounted afterwards; `Mounted` false where the
// sandbox forbids mounting.
class TMount {
 public:
  TMount(const std::string& Source, const std::string& Target, const char* Type, unsigned long Flags,
         const char* Options)
      : FTarget(Target) {
    FMounted = mount(Source.c_str(), Target.c_str(), Type, Flags, Options) == 0;
    FError = errno;
  }
  ~TMount() {
    if (FMounted) umount2(FTarget.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return FMounted; }
  std::string Why() const { return "cannot mount here: " + testsupport::ErrorText(FError); }

 private:
  std::string FTarget;
  bool FMounted = false;
  int FError = 0;
};

TEST(Faults, MissingFolderAndFolderAsFile) {
  TTempDir Dir;
  TList List = ListOf({"kept"});
  EXPECT_EQ(Message([&] { List.LoadFromFile(Dir / "no/such/file.txt"); }),
            "Cannot open file \"" + (Dir / "no/such/file.txt") + "\". " + testsupport::ErrorText(ENOENT));
  EXPECT_EQ(Message([&] { List.LoadFromFileEncoded(Dir.Path().string(), TEncoding::SharedUnicode()); }),
            "Cannot open file \"" + Dir.Path().string() + "\". " + testsupport::ErrorText(EISDIR));
  EXPECT_EQ(Message([&] { List.SaveToFile(Dir.Path().string()); }),
            "Cannot create file \"" + Dir.Path().string() + "\". " + testsupport::ErrorText(EISDIR));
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
  const std::string Expected = "Cannot open file \"" + (Dir / "secret.txt") + "\". " + testsupport::ErrorText(EACCES);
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
  const std::string Expected =
      "Cannot create file \"" + (Dir / "readonly.txt") + "\". " + testsupport::ErrorText(EACCES);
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

// --- Saves where the file cannot be replaced but may be written: they succeed, as a
// plain create would, in place.

TEST(Faults, ASharedFileInAStickyFolderIsSavedInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs another user's file";
  TTempDir Dir;
  ASSERT_EQ(chmod(Dir.Path().c_str(), 01777), 0);  // as /tmp: anyone adds, only owners remove
  WriteFile(Dir / "shared.txt", "old content");
  ASSERT_EQ(chmod((Dir / "shared.txt").c_str(), 0666), 0);
  const ino_t Inode = StatOf(Dir / "shared.txt").st_ino;
  EXPECT_EQ(AsUnprivileged([&] {
              const std::string Got = Message([&] { ListOf({"new"}).SaveToFile(Dir / "shared.txt"); });
              return Got == "(nothing raised)" ? 0 : (std::fprintf(stderr, "%s\n", Got.c_str()), 1);
            }),
            0);
  EXPECT_EQ(ReadFile(Dir / "shared.txt"), "new\r\n");
  EXPECT_EQ(StatOf(Dir / "shared.txt").st_ino, Inode);
  EXPECT_EQ(StatOf(Dir / "shared.txt").st_uid, 0u) << "still the owner's file";
  EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"shared.txt"}));
}

TEST(Faults, ABindMountedFileIsSavedInPlace) {
  TTempDir Dir;
  WriteFile(Dir / "source.txt", "old content");
  WriteFile(Dir / "mounted.txt", "");
  const TMount Bind(Dir / "source.txt", Dir / "mounted.txt", nullptr, MS_BIND, nullptr);
  if (!Bind.Mounted()) GTEST_SKIP() << Bind.Why();
  EXPECT_EQ(Message([&] { ListOf({"new"}).SaveToFile(Dir / "mounted.txt"); }), "(nothing raised)");
  EXPECT_EQ(ReadFile(Dir / "source.txt"), "new\r\n") << "written through the mount";
  EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"mounted.txt", "source.txt"}));
}

// A non-owner's save keeps the file's group where the user may give it (the file is
// replaced, and the members of the group keep their access); where the user may not,
// the file is written in place, so that its owner and group stay.
struct TGroupCase {
  const char* Name;
  gid_t FileGroup;
  std::vector<gid_t> SaverGroups;
  bool Replaced;
};

class GroupOfASharedFile : public ::testing::TestWithParam<TGroupCase> {};

TEST_P(GroupOfASharedFile, StaysTheFilesGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs another user's file";
  TTempDir Dir;
  ASSERT_EQ(chmod(Dir.Path().c_str(), 0777), 0);
  WriteFile(Dir / "team.txt", "old content");
  ASSERT_EQ(chown((Dir / "team.txt").c_str(), 0, GetParam().FileGroup), 0);
  ASSERT_EQ(chmod((Dir / "team.txt").c_str(), 0666), 0);
  const ino_t Inode = StatOf(Dir / "team.txt").st_ino;
  EXPECT_EQ(AsUnprivileged(
                [&] {
                  const std::string Got = Message([&] { ListOf({"new"}).SaveToFile(Dir / "team.txt"); });
                  return Got == "(nothing raised)" ? 0 : (std::fprintf(stderr, "%s\n", Got.c_str()), 1);
                },
                GetParam().SaverGroups),
            0);
  const struct stat After = StatOf(Dir / "team.txt");
  EXPECT_EQ(ReadFile(Dir / "team.txt"), "new\r\n");
  EXPECT_EQ(After.st_gid, GetParam().FileGroup);
  EXPECT_EQ(After.st_mode & 07777, 0666u);
  EXPECT_EQ(After.st_ino != Inode, GetParam().Replaced);
  EXPECT_EQ(After.st_uid, GetParam().Replaced ? Nobody : 0u);
  EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"team.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Savers, GroupOfASharedFile,
                         ::testing::Values(TGroupCase{"AMemberOfTheGroup", 4242, {4242}, true},
                                           TGroupCase{"NotAMember", 4343, {}, false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// --- What a file carries beside its content.

// An access control list in the form the system stores it: version 2, then entries of
// tag, permissions and id, in the order of their tags.
std::string AccessControlList(std::initializer_list<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> Entries) {
  std::string Value;
  const auto Put = [&Value](std::uint32_t Number, int Bytes) {
    for (int I = 0; I < Bytes; ++I) Value.push_back(static_cast<char>((Number >> (8 * I)) & 0xFF));
  };
  Put(2, 4);
  for (const auto& [Tag, Permissions, Id] : Entries) {
    Put(Tag, 2);
    Put(Permissions, 2);
    Put(Id, 4);
  }
  return Value;
}

std::string Attribute(const std::string& Path, const char* Name) {
  std::string Value(4096, '\0');
  const ssize_t Got = getxattr(Path.c_str(), Name, Value.data(), Value.size());
  Value.resize(Got < 0 ? 0 : static_cast<std::size_t>(Got));
  return Got < 0 ? "(none)" : Value;
}

TEST(Faults, ASaveKeepsTheFilesAccessControlListAndExtendedAttributes) {
  TTempDir Dir;
  const std::string Path = Dir / "acl.txt";
  WriteFile(Path, "old content");
  ASSERT_EQ(chmod(Dir.Path().c_str(), 0755), 0);
  // The owner reads and writes, user 65534 too through the list; others nothing.
  const std::string Acl = AccessControlList(
      {{0x01, 6, 0xFFFFFFFF}, {0x02, 6, Nobody}, {0x04, 4, 0xFFFFFFFF}, {0x10, 6, 0xFFFFFFFF}, {0x20, 0, 0xFFFFFFFF}});
  if (setxattr(Path.c_str(), "system.posix_acl_access", Acl.data(), Acl.size(), 0) != 0)
    GTEST_SKIP() << "no access control lists here: " << testsupport::ErrorText(errno);
  if (setxattr(Path.c_str(), "user.origin", "kept", 4, 0) != 0)
    GTEST_SKIP() << "no user attributes here: " << testsupport::ErrorText(errno);
  const struct stat Before = StatOf(Path);

  ListOf({"new"}).SaveToFile(Path);
  const struct stat After = StatOf(Path);
  EXPECT_NE(After.st_ino, Before.st_ino) << "replaced, not written in place";
  EXPECT_EQ(ReadFile(Path), "new\r\n");
  EXPECT_EQ(Attribute(Path, "system.posix_acl_access"), Acl);
  EXPECT_EQ(Attribute(Path, "user.origin"), "kept");
  EXPECT_EQ(After.st_mode & 07777, Before.st_mode & 07777);
  EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"acl.txt"}));
  if (geteuid() == 0) {
    EXPECT_EQ(AsUnprivileged([&] { return ReadFile(Path) == "new\r\n" ? 0 : 1; }), 0)
        << "the user the list names may still read it";
  }
}

TEST(Faults, AnAttributeTheSaverMayNotGiveKeepsTheFileWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a privileged attribute on another user's file";
  TTempDir Dir;
  ASSERT_EQ(chmod(Dir.Path().c_str(), 0777), 0);
  const std::string Path = Dir / "labelled.txt";
  WriteFile(Path, "old content");
  ASSERT_EQ(chown(Path.c_str(), Nobody, Nobody), 0);
  if (setxattr(Path.c_str(), "security.testencoding", "label", 5, 0) != 0)
    GTEST_SKIP() << "no security attributes here: " << testsupport::ErrorText(errno);
  const ino_t Inode = StatOf(Path).st_ino;
  EXPECT_EQ(AsUnprivileged([&] {
              const std::string Got = Message([&] { ListOf({"new"}).SaveToFile(Path); });
              return Got == "(nothing raised)" ? 0 : (std::fprintf(stderr, "%s\n", Got.c_str()), 1);
            }),
            0);
  EXPECT_EQ(ReadFile(Path), "new\r\n");
  EXPECT_EQ(StatOf(Path).st_ino, Inode);
  EXPECT_EQ(Attribute(Path, "security.testencoding"), "label");
  EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"labelled.txt"}));
}

// --- Failures a plain create gives, given alike.

TEST(Faults, ALoopOfSymbolicLinksIsRefusedAsAPlainCreateRefusesIt) {
  TTempDir Dir;
  std::filesystem::create_symlink("b", Dir / "a");
  std::filesystem::create_symlink("a", Dir / "b");
  const std::string Expected = "Cannot create file \"" + (Dir / "a") + "\". " + testsupport::ErrorText(ELOOP);
  EXPECT_EQ(Message([&] { platform::TFileStream(Dir / "a", platform::fmCreate); }), Expected);
  EXPECT_EQ(Message([&] { ListOf({"new"}).SaveToFile(Dir / "a"); }), Expected);
  EXPECT_TRUE(std::filesystem::is_symlink(Dir / "a"));
  EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"a", "b"}));
}

// A file system without a free inode, and nearly full: the temporary file cannot be
// made, so the save fails before it touches the file (writing in place instead would
// cut the file and then run out of room half-way).
TEST(Faults, NoFreeInodeFailsTheSaveBeforeTheFileIsTouched) {
  TTempDir Dir;
  std::filesystem::create_directory(Dir / "small");
  const TMount Small("none", Dir / "small", "tmpfs", 0, "size=256k,nr_inodes=16,mode=0777");
  if (!Small.Mounted()) GTEST_SKIP() << Small.Why();
  const std::string Target = Dir / "small/f.txt";
  const std::string Old(8192, 'o');
  WriteFile(Target, Old);
  {
    std::ofstream Filler(Dir / "small/filler", std::ios::binary);
    for (int I = 0;; ++I) {  // every inode taken
      const int Handle = open((Dir / ("small/empty" + std::to_string(I))).c_str(), O_CREAT | O_WRONLY, 0644);
      if (Handle < 0) break;
      close(Handle);
    }
    const std::string Block(4096, 'f');
    while (Filler.write(Block.data(), Block.size()) && Filler.flush()) {  // every block taken
    }
  }
  const std::string Expected = "Cannot create file \"" + Target + "\". " + testsupport::ErrorText(ENOSPC);
  EXPECT_EQ(Message([&] { ListOf({std::string(65536, 'n').c_str()}).SaveToFile(Target); }), Expected);
  EXPECT_EQ(ReadFile(Target), Old);
}

// --- Pipes, devices and /proc.

// A pipe that holds "a" CR LF "b" and has no writer left: a reader gets those bytes
// and then the end.
class TFilledPipe {
 public:
  explicit TFilledPipe(const std::string& Path) {
    mkfifo(Path.c_str(), 0644);
    FKeep = open(Path.c_str(), O_RDONLY | O_NONBLOCK);  // keeps the bytes while no one reads
    const int Writer = open(Path.c_str(), O_WRONLY | O_NONBLOCK);
    if (write(Writer, "a\r\nb", 4) != 4) std::abort();
    close(Writer);
  }
  ~TFilledPipe() { close(FKeep); }

 private:
  int FKeep = -1;
};

TEST(Faults, LoadingAPipeOrATerminalNeverWaitsAndReadsWhatItHolds) {
  TTempDir Dir;
  ASSERT_EQ(mkfifo((Dir / "empty-pipe").c_str(), 0644), 0);
  EXPECT_EQ(InChild([&] {
              TList List = ListOf({"kept"});
              List.LoadFromFile(Dir / "empty-pipe");  // no writer: at once, and empty
              return List.Count() == 0 ? 0 : 1;
            }),
            0);
  // A terminal nobody types into: nothing now, and no waiting for more.
  const int Terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(Terminal, 0);
  ASSERT_EQ(grantpt(Terminal) | unlockpt(Terminal), 0);
  const std::string TerminalName = ptsname(Terminal);
  EXPECT_EQ(InChild([&] {
              TList List = ListOf({"kept"});
              List.LoadFromFile(TerminalName);
              return List.Count() == 0 ? 0 : 1;
            }),
            0);
  close(Terminal);
  const TFilledPipe Pipe(Dir / "pipe");
  TList List;
  EXPECT_EQ(InChild([&] {
              List.LoadFromFile(Dir / "pipe");
              return List.Text() == "a\r\nb\r\n" ? 0 : 1;
            }),
            0);
}

TEST(Faults, AProcFileOfSizeZeroIsReadToItsEnd) {
  std::ifstream In("/proc/version");
  std::string Line;
  ASSERT_TRUE(std::getline(In, Line));
  ASSERT_EQ(StatOf("/proc/version").st_size, 0);
  TList List;
  List.LoadFromFileEncoded("/proc/version", TEncoding::SharedAnsi());
  ASSERT_EQ(List.Count(), 1);
  EXPECT_EQ(List[0], Line);
}

TEST(Faults, SavingToAPipeWithoutAReaderFailsAndWithOneDelivers) {
  TTempDir Dir;
  ASSERT_EQ(mkfifo((Dir / "pipe").c_str(), 0644), 0);
  const std::string Expected = "Cannot create file \"" + (Dir / "pipe") + "\". " + testsupport::ErrorText(ENXIO);
  EXPECT_EQ(Message([&] { platform::TFileStream(Dir / "pipe", platform::fmCreate); }), Expected);
  EXPECT_EQ(Message([&] { ListOf({"lost"}).SaveToFile(Dir / "pipe"); }), Expected);
  const int Reader = open((Dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(Reader, 0);
  EXPECT_EQ(Message([&] { ListOf({"sent"}).SaveToFile(Dir / "pipe"); }), "(nothing raised)");
  char Got[16] = {};
  EXPECT_EQ(read(Reader, Got, sizeof Got), 6);
  EXPECT_STREQ(Got, "sent\r\n");
  close(Reader);
}

}  // namespace
