// The encoded string list: line splitting, marks, the update bracket, saved bytes,
// and the failures that must leave the lines, and the files, as they were.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "TempDir.h"
#include "TestSupport.h"
#include "encoded_list/TestEncoding2.h"

namespace {

using namespace TestEncoding1;
using platform::TMemoryStream;
using testsupport::Chars;
using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;
using TList = TestEncoding2::TStringList;

// Copies each line, index 0 to Count() - 1, into a vector, so that a whole list compares with one
// EXPECT_EQ and a failure prints every line.
std::vector<std::string> Lines(const platform::TStrings& List) {
  std::vector<std::string> Result;
  for (std::int32_t I = 0; I < List.Count(); ++I) Result.push_back(List[I]);
  return Result;
}

// Writes the bytes and then rewinds. The size is cast to a 32-bit count, which these short test
// texts always fit.
TMemoryStream StreamOf(const std::string& Bytes) {
  TMemoryStream Stream;
  Stream.WriteBuffer(Bytes.data(), static_cast<std::int32_t>(Bytes.size()));
  // Without the rewind the position would sit at the end, and a load, which reads from the
  // position onward, would see no bytes.
  Stream.SetPosition(0);
  return Stream;
}

// Reads the stream's whole memory from byte 0 to Size, whatever the position. The std::string
// takes an explicit length, so NUL bytes written by a save are kept.
std::string Written(const TMemoryStream& Stream) {
  return std::string(reinterpret_cast<const char*>(Stream.Memory()), static_cast<std::size_t>(Stream.Size()));
}

// --- Splitting: loaded with no encoding, so as the system code page.

struct TSplitCase {
  // Used as the test's name suffix by the generator lambda of the instantiation.
  const char* Name;
  std::string Bytes;
  std::vector<std::string> Lines;
};

class LineSplitting : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(LineSplitting, FollowsTheLineBreakRules) {
  TList List;
  // The list already holds "old" before the load, yet no expected result contains it, even for
  // empty input. So a load replaces the lines rather than appending to them.
  List.Add("old");
  TMemoryStream Stream = StreamOf(GetParam().Bytes);
  List.LoadFromStream(Stream);
  EXPECT_EQ(Lines(List), GetParam().Lines);
}

// Traced: "a\n\rb" gives LF ending "a", then a lone CR ending an empty line, then "b". CR LF
// together count as a single break. A break at the very end starts no further line. A NUL ends the
// text, so the bytes after it are dropped, and a leading NUL leaves no lines at all.
INSTANTIATE_TEST_SUITE_P(Texts, LineSplitting,
                         ::testing::Values(TSplitCase{"Empty", "", {}}, TSplitCase{"CrLf", "a\r\nb", {"a", "b"}},
                                           TSplitCase{"LfCrIsTwoBreaks", "a\n\rb", {"a", "", "b"}},
                                           TSplitCase{"LoneCrAndLoneLf", "a\rb\nc", {"a", "b", "c"}},
                                           TSplitCase{"FinalBreakAddsNoLine", "a\r\n", {"a"}},
                                           TSplitCase{"OnlyABreak", "\r\n", {""}},
                                           TSplitCase{"TwoBreaks", "\r\n\r\n", {"", ""}},
                                           TSplitCase{"NulEndsTheText", Chars({'a', 0, 'b'}), {"a"}},
                                           TSplitCase{"LeadingNul", Chars({0, 'a'}), {}}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// --- Marks and positions.

TEST(EncodedListLoad, SkipsOnlyTheGivenEncodingsMark) {
  // Two bytes that are exactly the given encoding's mark: the mark is skipped, nothing remains,
  // and the list ends empty.
  TList List;
  TMemoryStream MarkOnly = StreamOf("\xFF\xFE");
  List.LoadFromStreamEncoded(MarkOnly, TEncoding::SharedUnicode());
  EXPECT_EQ(List.Count(), 0);

  // With no encoding given, the mark chooses UTF-16 little-endian. The remaining six bytes decode
  // to "a", CR, "b", and the CR splits them into two lines.
  TMemoryStream Detected =
      StreamOf(std::string("\xFF\xFE"
                           "a\0\r\0b\0",
                           8));
  List.LoadFromStream(Detected);
  EXPECT_EQ(Lines(List), (std::vector<std::string>{"a", "b"}));

  // A UTF-8 mark read as UTF-16: nothing skipped, the three bytes are text.
  TMemoryStream Utf8Marked =
      StreamOf(std::string("\xEF\xBB\xBF"
                           "a",
                           4));
  // The four bytes pair into two UTF-16 code units, so the single line holds two characters,
  // whatever the system code page makes of them.
  List.LoadFromStreamEncoded(Utf8Marked, TEncoding::SharedUnicode());
  ASSERT_EQ(List.Count(), 1);
  EXPECT_EQ(List[0].size(), 2u);
}

TEST(EncodedListLoad, ReadsFromThePositionToTheEnd) {
  TList List;
  // Ten bytes, positioned at 3 where a UTF-16 mark starts: the mark is found there.
  TMemoryStream Stream =
      StreamOf(std::string("xyz\xFF\xFE"
                           "a\0b\0\0",
                           10));
  // Bytes 0 to 2 are never read, so "xyz" does not appear. Decoding stops at the NUL code unit
  // that follows "b".
  Stream.SetPosition(3);
  List.LoadFromStream(Stream);
  EXPECT_EQ(Lines(List), (std::vector<std::string>{"ab"}));
  // The position still ends at the stream's end: all bytes from the position were consumed, even
  // though the text ended at the NUL.
  EXPECT_EQ(Stream.Position(), 10);
}

TEST(EncodedListLoad, PositionBeyondTheEndRaisesAndKeepsTheLines) {
  TList List;
  List.Add("kept");
  // Count the notifications, to show that the update bracket was opened and also closed around the
  // failed load.
  int Changing = 0, Changed = 0;
  List.OnChanging = [&] { ++Changing; };
  List.OnChange = [&] { ++Changed; };
  TMemoryStream Stream = StreamOf("abc");
  Stream.SetPosition(4);
  // Position 4 on a 3-byte stream leaves a negative byte count, and the load reports it as a range
  // error.
  EXPECT_THROW_MSG(List.LoadFromStream(Stream), platform::ERangeError, "Range check error");
  EXPECT_EQ(Lines(List), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(Changing, 1);
  EXPECT_EQ(Changed, 1);
  // The update count is back to 0, so the failure left no bracket open for later calls.
  EXPECT_EQ(List.UpdateCount(), 0);
}

// Three lines added and the old one removed still give exactly one "changing" and one "change".
TEST(EncodedListLoad, ListenersHearTheLoadOnceAndNotInsideTheCallersBracket) {
  TList List;
  List.Add("x");
  std::vector<std::string> Heard;
  List.OnChanging = [&] { Heard.push_back("changing"); };
  List.OnChange = [&] { Heard.push_back("change"); };
  TMemoryStream Stream = StreamOf("a\r\nb\r\nc");
  List.LoadFromStream(Stream);
  EXPECT_EQ(Heard, (std::vector<std::string>{"changing", "change"}));

  // Inside the caller's own bracket the load raises no notification. The only one heard is a
  // single "change" when the outer EndUpdate closes the bracket.
  List.BeginUpdate();
  Heard.clear();
  TMemoryStream Again = StreamOf("");
  List.LoadFromStream(Again);
  EXPECT_TRUE(Heard.empty());
  List.EndUpdate();
  EXPECT_EQ(Heard, (std::vector<std::string>{"change"}));
}

// A stream that says it holds more than it delivers, as a file that shrank does.
class TShortStream : public TMemoryStream {
 public:
  // Returns at most half of the requested bytes, while Size still reports all six.
  std::int32_t Read(void* Buffer, std::int32_t Count) override { return TMemoryStream::Read(Buffer, Count / 2); }
};

TEST(EncodedListLoad, AShortReadRaisesInsteadOfDecodingZeros) {
  TList List;
  List.Add("kept");
  TShortStream Stream;
  Stream.WriteBuffer("abcdef", 6);
  Stream.SetPosition(0);
  // The load raises a read error instead of decoding the bytes it never received. The old line
  // stays.
  EXPECT_THROW_MSG(List.LoadFromStream(Stream), platform::EReadError, "Stream read error");
  EXPECT_EQ(Lines(List), (std::vector<std::string>{"kept"}));
}

// Loading "b, a, b, c" into a sorted list that rejects duplicates: "old" is cleared, "a" and "b"
// go in sorted order, the second "b" raises, and "c" is never reached. The lines added before the
// failure stay, and the old content does not come back.
TEST(EncodedListLoad, ASortedListRefusingADuplicateKeepsTheLinesBeforeIt) {
  TList List;
  List.SetSorted(true);
  List.SetDuplicates(platform::TDuplicates::dupError);
  List.Add("old");
  TMemoryStream Stream = StreamOf("b\r\na\r\nb\r\nc");
  EXPECT_THROW_MSG(List.LoadFromStream(Stream), platform::EStringListError, "String list does not allow duplicates");
  EXPECT_EQ(Lines(List), (std::vector<std::string>{"a", "b"}));
}

// --- Saving.

TEST(EncodedListSave, WritesTheMarkThenEveryLineWithCrLf) {
  TList List;
  TMemoryStream Empty;
  // An empty list saved with no encoding writes nothing. Saved as UTF-16, it writes just the
  // two-byte mark.
  List.SaveToStream(Empty);
  EXPECT_EQ(Written(Empty), "");
  TMemoryStream MarkOnly;
  List.SaveToStreamEncoded(MarkOnly, TEncoding::SharedUnicode());
  EXPECT_EQ(Written(MarkOnly), "\xFF\xFE");

  List.Add("");
  TMemoryStream OneEmptyLine;
  List.SaveToStream(OneEmptyLine);
  // Every line, the last one included, ends with CR LF, so one empty line is exactly one break.
  EXPECT_EQ(Written(OneEmptyLine), "\r\n");

  List.Clear();
  List.Add("a");
  List.Add("b");
  TMemoryStream Plain, Utf8, Big;
  List.SaveToStream(Plain);
  EXPECT_EQ(Written(Plain), "a\r\nb\r\n");
  List.SaveToStreamEncoded(Utf8, TEncoding::SharedUTF8());
  EXPECT_EQ(Written(Utf8),
            "\xEF\xBB\xBF"
            "a\r\nb\r\n");
  List.SaveToStreamEncoded(Big, TEncoding::SharedBigEndianUnicode());
  // 14 bytes: the 2-byte mark, then six characters at 2 bytes each, high byte first.
  EXPECT_EQ(Written(Big), std::string("\xFE\xFF\0a\0\r\0\n\0b\0\r\0\n", 14));
}

// The list includes an empty middle line, which survives the round trip because each line is
// written with its own CR LF.
TEST(EncodedListSave, RoundTripsThroughEveryEncoding) {
  TList List;
  List.Add("first line");
  List.Add("");
  List.Add("third");
  for (const TEncoding* Encoding : {TEncoding::SharedAnsi(), TEncoding::SharedUnicode(),
                                    TEncoding::SharedBigEndianUnicode(), TEncoding::SharedUTF8()}) {
    TMemoryStream Stream;
    List.SaveToStreamEncoded(Stream, Encoding);
    Stream.SetPosition(0);
    TList Back;
    // Loaded with no encoding, so the reading encoding is chosen from the saved mark.
    Back.LoadFromStream(Stream);  // detected from the mark
    EXPECT_EQ(Lines(Back), Lines(List));
  }
}

// The list's operations, recorded, to show every plain form forwards to them.
class TRecordingList : public TList {
 public:
  // Each override records whether a null encoding arrived, then forwards to the real
  // implementation.
  std::vector<std::string> Calls;
  void LoadFromStreamEncoded(platform::TStream& Stream, const TEncoding* Encoding) override {
    Calls.push_back(Encoding == nullptr ? "load(null)" : "load");
    TList::LoadFromStreamEncoded(Stream, Encoding);
  }
  void SaveToStreamEncoded(platform::TStream& Stream, const TEncoding* Encoding) override {
    Calls.push_back(Encoding == nullptr ? "save(null)" : "save");
    TList::SaveToStreamEncoded(Stream, Encoding);
  }
};

// Saving to a stream and to a file, loading from a stream and from a file, and loading through a
// base TStrings reference each reach an override, always with a null encoding. That makes five
// recorded calls in all.
TEST(EncodedList, PlainOperationsForwardThroughVirtualCalls) {
  TTempDir Dir;
  TRecordingList List;
  List.Add("x");
  TMemoryStream Stream;
  List.SaveToStream(Stream);
  List.SaveToFile(Dir / "f.txt");
  Stream.SetPosition(0);
  List.LoadFromStream(Stream);
  List.LoadFromFile(Dir / "f.txt");
  platform::TStrings& Base = List;
  Base.LoadFromFile(Dir / "f.txt");
  EXPECT_EQ(List.Calls,
            (std::vector<std::string>{"save(null)", "save(null)", "load(null)", "load(null)", "load(null)"}));
  // A save with no encoding writes no mark, only the line and its CR LF.
  EXPECT_EQ(ReadFile(Dir / "f.txt"), "x\r\n");
}

// --- Files, and the failures that must lose nothing.

TEST(EncodedListFiles, SaveReplacesTheWholeContent) {
  TTempDir Dir;
  WriteFile(Dir / "f.txt", "a much longer old content\r\n");
  TList List;
  List.Add("new");
  // The old content is longer than the new one, so this shows the file is truncated, not just
  // overwritten at its start.
  List.SaveToFileEncoded(Dir / "f.txt", nullptr);
  EXPECT_EQ(ReadFile(Dir / "f.txt"), "new\r\n");
  TList Empty;
  Empty.SaveToFile(Dir / "f.txt");
  EXPECT_EQ(ReadFile(Dir / "f.txt"), "");
  // Only the target name remains in the folder: no other file is left behind by the saves.
  EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"f.txt"}));
}

TEST(EncodedListFiles, MissingFileNamesTheFullPathAndTheReason) {
  TTempDir Dir;
  TList List;
  List.Add("kept");
  const auto Here = std::filesystem::current_path();
  std::filesystem::current_path(Dir.Path());
  // The relative name is resolved against the current folder. The message gives the full path in
  // quotes, followed by the system's own text for the error.
  const std::string Expected = "Cannot open file \"" + (Dir / "missing.txt") + "\". " + testsupport::ErrorText(ENOENT);
  EXPECT_THROW_MSG(List.LoadFromFile("missing.txt"), platform::EFOpenError, Expected);
  // The folder is restored here because EXPECT_THROW_MSG does not abort the test on failure, so
  // this line always runs.
  std::filesystem::current_path(Here);
  EXPECT_EQ(Lines(List), (std::vector<std::string>{"kept"}));
  // A save into folders that do not exist fails while creating the file, with the same message
  // format.
  EXPECT_THROW_MSG(List.SaveToFile(Dir / "no/such/folder.txt"), platform::EFCreateError,
                   "Cannot create file \"" + (Dir / "no/such/folder.txt") + "\". " + testsupport::ErrorText(ENOENT));
}

// An encoding whose counts are wrong, so that encoding fails on a save.
class TBrokenEncoding : public TMBCSEncoding {
 public:
  TBrokenEncoding() : TMBCSEncoding(1252) {}
  // A negative byte count, which the checked save path reports as an encoding error.
  std::int32_t ByteCountFor(const char*, std::int32_t) const override { return -1; }
};

TEST(EncodedListFiles, AFailedEncodingLeavesTheOldFileAsItWas) {
  TTempDir Dir;
  WriteFile(Dir / "f.txt", "precious");
  TList List;
  List.Add("new");
  const TBrokenEncoding Broken;
  // The error is raised before the old file is touched: its content stays and no other file
  // appears.
  EXPECT_THROW(List.SaveToFileEncoded(Dir / "f.txt", &Broken), EEncodingError);
  EXPECT_EQ(ReadFile(Dir / "f.txt"), "precious");
  EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"f.txt"}));
}

// Short names, and names so long that no temporary name made from them would fit.
class DiskFull : public ::testing::TestWithParam<std::string> {};

// The old file is 3000 bytes. The new line is 10000 bytes, well past the child's 4096-byte limit,
// so the write itself fails partway.
TEST_P(DiskFull, ASaveLeavesTheOldFileAsItWas) {
  TTempDir Dir;
  const std::string Old(3000, 'o');
  const std::string Name = GetParam();
  WriteFile(Dir / Name, Old);
  // The system refuses writes past 4 KiB in a child process: a real write failure.
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    // SIGXFSZ would otherwise kill the child when it writes past the limit. Ignoring it makes the
    // write return an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit Limit{4096, 4096};
    // The limit is set after fork, so it applies only to the child, and the parent can still read
    // the file.
    setrlimit(RLIMIT_FSIZE, &Limit);
    TList List;
    List.Add(std::string(10000, 'n'));
    try {
      List.SaveToFile(Dir / Name);
    } catch (const platform::EWriteError& Error) {
      // _exit ends the child at once, without running the test framework's shutdown in a copy of
      // the parent. The exit code tells the parent which case happened.
      _exit(Error.Message() == "Stream write error" ? 0 : 2);
    } catch (...) {
      _exit(3);
    }
    _exit(1);
  }
  int Status = 0;
  waitpid(Child, &Status, 0);
  // If the child was killed by a signal rather than exiting, the exit code would mean nothing, so
  // the test stops here.
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0) << "1: no error, 2: wrong message, 3: wrong exception";
  // Back in the parent, the file still holds the 3000 old bytes, and no other file remains in the
  // folder.
  EXPECT_EQ(ReadFile(Dir / Name), Old);
  EXPECT_EQ(Dir.Names(), (std::vector<std::string>{Name}));
}

// Names the cases by length, since the 250-byte name would be unreadable as a test name.
INSTANTIATE_TEST_SUITE_P(Names, DiskFull, ::testing::Values("f.txt", std::string(250, 'n')),
                         [](const auto& Info) { return Info.param.size() < 100 ? "Short" : "Of250Bytes"; });

// A file stream that counts its reads.
class TCountingFileStream : public platform::TFileStream {
 public:
  using TFileStream::TFileStream;
  int Reads = 0;
  std::int32_t Read(void* Buffer, std::int32_t Count) override {
    // Counted before delegating, so any read attempt is counted, even one that returns no bytes.
    ++Reads;
    return TFileStream::Read(Buffer, Count);
  }
};

TEST(EncodedListFiles, AThreeGigabyteFileIsRefusedWithNothingRead) {
  TTempDir Dir;
  {
    platform::TFileStream Create(Dir / "huge.bin", platform::fmCreate);
    // 3 << 30 is 3221225472 bytes, more than INT32_MAX. The inner scope closes the creating stream
    // before the file is opened for reading.
    ASSERT_EQ(ftruncate(Create.Handle(), 3LL << 30), 0);  // sparse: takes no disk
  }
  TList List;
  List.Add("kept");
  TCountingFileStream Stream(Dir / "huge.bin", platform::fmOpenRead);
  // The size is refused as out of range before any read, so Reads stays 0, and the old line is
  // kept.
  EXPECT_THROW_MSG(List.LoadFromStreamEncoded(Stream, TEncoding::SharedUnicode()), platform::ERangeError,
                   "Range check error");
  EXPECT_EQ(Stream.Reads, 0);
  EXPECT_EQ(Lines(List), (std::vector<std::string>{"kept"}));
}

}  // namespace
