// The platform's streams, string lists and safe file replacement.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "TempDir.h"
#include "TestSupport.h"
#include "platform/Streams.h"
#include "platform/Strings.h"

namespace {

using namespace platform;
using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

// Each message is compared whole: EFCreateError puts the path in quotes and then the system's text
// for the error number, so a change in either wording fails here.
TEST(Exceptions, CarryTheirMessages) {
  EXPECT_STREQ(ERangeError().what(), "Range check error");
  EXPECT_EQ(EReadError().Message(), "Stream read error");
  EXPECT_EQ(EWriteError().Message(), "Stream write error");
  EXPECT_EQ(EFCreateError("/x/y", EACCES).Message(), "Cannot create file \"/x/y\". " + testsupport::ErrorText(EACCES));
  EXPECT_EQ(SystemErrorText(ENOENT), testsupport::ErrorText(ENOENT));
}

// Writing at position 5 after three bytes grows the stream to 6 with zeros in the gap. A read at
// the end gives 0, and a read of 8 from position 1 gives the 5 bytes left.
TEST(MemoryStream, ReadsWritesAndSeeksBeyondTheEnd) {
  TMemoryStream Stream;
  Stream.WriteBuffer("abc", 3);
  Stream.SetPosition(5);
  Stream.WriteBuffer("z", 1);
  EXPECT_EQ(Stream.Size(), 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Stream.Memory()), 6), std::string("abc\0\0z", 6));
  char Buffer[8];
  EXPECT_EQ(Stream.Read(Buffer, 8), 0);
  Stream.SetPosition(1);
  EXPECT_EQ(Stream.Read(Buffer, 8), 5);
}

// Always takes one byte less than asked; for "abc" it takes 2.
class TFullStream : public TMemoryStream {
 public:
  std::int32_t Write(const void* Buffer, std::int32_t Count) override {
    return TMemoryStream::Write(Buffer, Count - 1);
  }
};

TEST(Stream, WriteBufferRaisesWhenTheStreamTakesTooLittle) {
  TFullStream Stream;
  // An empty write is expected not to raise even on this stream.
  Stream.WriteBuffer("", 0);
  EXPECT_THROW_MSG(Stream.WriteBuffer("abc", 3), EWriteError, "Stream write error");
}

TEST(FileStream, RefusesFoldersAndMissingFiles) {
  TTempDir Dir;
  // A folder opened for reading fails with the EISDIR text; creating over a folder fails as
  // EFCreateError.
  EXPECT_THROW_MSG(TFileStream(Dir.Path().string(), fmOpenRead), EFOpenError,
                   "Cannot open file \"" + Dir.Path().string() + "\". " + testsupport::ErrorText(EISDIR));
  EXPECT_THROW(TFileStream(Dir / "missing", fmOpenRead | fmShareDenyWrite), EFOpenError);
  EXPECT_THROW(TFileStream(Dir.Path().string(), fmCreate), EFCreateError);
}

// An empty list's text is "", and one empty line gives "\r\n", since every line ends with CR LF.
TEST(StringList, JoinsAndSortsUnderTheDuplicatesRule) {
  TStringList List;
  EXPECT_EQ(List.Text(), "");
  List.Add("");
  EXPECT_EQ(List.Text(), "\r\n");
  List.Clear();
  List.SetSorted(true);
  for (const char* S : {"b", "A", "a", "c"}) List.Add(S);
  // Comparison folds case, so "a" counts as a duplicate of "A" and is dropped.
  EXPECT_EQ(List.Text(), "A\r\nb\r\nc\r\n") << "duplicates ignored, case folded";
  List.SetDuplicates(TDuplicates::dupAccept);
  List.Add("B");
  // Under dupAccept, "B" stays beside "b", giving 4 lines; index 4 is then past the end.
  EXPECT_EQ(List.Count(), 4);
  EXPECT_THROW(List[4], ERangeError);
}

// Add and Clear each fire OnChanging and OnChange once.
TEST(StringList, SingleChangesOutsideABracketAreHeard) {
  TStringList List;
  int Changing = 0, Changed = 0;
  List.OnChanging = [&] { ++Changing; };
  List.OnChange = [&] { ++Changed; };
  List.Add("a");
  List.Clear();
  EXPECT_EQ(Changing, 2);
  EXPECT_EQ(Changed, 2);
  List.BeginUpdate();
  List.BeginUpdate();
  // Inside nested BeginUpdate calls, SetText fires nothing, though it adds two lines; only the
  // outermost EndUpdate fires each event once.
  List.SetText("a\rb");
  List.EndUpdate();
  EXPECT_EQ(Changed, 2);
  List.EndUpdate();
  EXPECT_EQ(Changing, 3);
  EXPECT_EQ(Changed, 3);
}

// --- Replacing a file.

std::string Save(const std::string& Path, const std::string& Content) {
  // Nothing reaches the path before Commit; the file is then read back.
  TReplaceFileStream Stream(Path);
  Stream.WriteBuffer(Content.data(), static_cast<std::int32_t>(Content.size()));
  Stream.Commit();
  return ReadFile(Path);
}

// A save through a symlink must change the link's target, keep the link a link and keep mode 0640;
// Names shows that no temporary file remains.
TEST(ReplaceFileStream, KeepsPermissionsAndFollowsLinks) {
  TTempDir Dir;
  WriteFile(Dir / "f.txt", "old");
  ASSERT_EQ(chmod((Dir / "f.txt").c_str(), 0640), 0);
  std::filesystem::create_symlink("f.txt", Dir / "link.txt");
  EXPECT_EQ(Save(Dir / "link.txt", "new"), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(Dir / "link.txt"));
  EXPECT_EQ(ReadFile(Dir / "f.txt"), "new");
  struct stat Info {};
  ASSERT_EQ(stat((Dir / "f.txt").c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 07777, 0640u);
  EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"f.txt", "link.txt"}));
}

// With a second hard link, or a device, Replaces() is false and the text goes into the existing
// file, so both names see "new".
TEST(ReplaceFileStream, WritesInPlaceWhereARenameWouldChangeWhatTheTargetIs) {
  TTempDir Dir;
  WriteFile(Dir / "f.txt", "old");
  std::filesystem::create_hard_link(Dir / "f.txt", Dir / "other-name.txt");
  TReplaceFileStream Linked(Dir / "f.txt");
  EXPECT_FALSE(Linked.Replaces());
  Linked.WriteBuffer("new", 3);
  Linked.Commit();
  EXPECT_EQ(ReadFile(Dir / "other-name.txt"), "new") << "both names still share the file";

  TReplaceFileStream Device("/dev/null");
  EXPECT_FALSE(Device.Replaces());
  Device.WriteBuffer("x", 1);
  Device.Commit();
}

// A stream destroyed without Commit leaves the old content, and for a path that did not exist it
// leaves no file.
TEST(ReplaceFileStream, AnAbandonedSaveLeavesNothingBehind) {
  TTempDir Dir;
  WriteFile(Dir / "f.txt", "old");
  {
    TReplaceFileStream Stream(Dir / "f.txt");
    EXPECT_TRUE(Stream.Replaces());
    Stream.WriteBuffer("partial", 7);
  }
  EXPECT_EQ(ReadFile(Dir / "f.txt"), "old");
  { TReplaceFileStream Stream(Dir / "new.txt"); }
  EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"f.txt"}));
}

}  // namespace
