#include "convert/Program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/Options.h"
#include "convert/Outputs.h"
#include "convert/Parts.h"
#include "convert/Progress.h"
#include "encodings/Converters.h"
#include "platform/Streams.h"

namespace convert {

using TestEncoding1::TConverter;
using TestEncoding1::TEncoding;

namespace {

void Say(int Fd, const std::string& Text) {
  for (std::size_t Done = 0; Done < Text.size();) {
    const ssize_t N = ::write(Fd, Text.data() + Done, Text.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return;  // nowhere left to say it
    Done += static_cast<std::size_t>(N);
  }
}

// Pieces of this size keep the converter's work in the processor's caches while the
// system calls stay few (4096 a GiB each way).
constexpr std::int32_t PieceSize = 256 * 1024;

// One input: a named file or standard input.
class TInput {
 public:
  TInput(const std::string& Name, int StandardInput) : FName(Name == "-" ? "standard input" : Name) {
    if (Name == "-") {
      FFd = StandardInput;
    } else {
      FFile.emplace(Name, platform::fmOpenRead | platform::fmShareDenyWrite);  // EFOpenError
      FFd = FFile->Handle();
      ::posix_fadvise(FFd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    struct stat Status {};
    if (::fstat(FFd, &Status) == 0 && S_ISREG(Status.st_mode)) {
      FSize = Status.st_size;
      FDevice = Status.st_dev;
      FInode = Status.st_ino;
    }
  }
  const std::string& Name() const { return FName; }
  std::int64_t Size() const { return FSize; }  // -1 when unknown
  bool Is(const struct stat& Status) const { return FSize >= 0 && Status.st_dev == FDevice && Status.st_ino == FInode; }
  // The encoding whose byte-order mark the file begins with, as `auto` detects it (the
  // system code page without one), read without taking the bytes; null where the file
  // cannot be so read.
  const TEncoding* Marked() const {
    const off_t At = FSize >= 0 ? ::lseek(FFd, 0, SEEK_CUR) : -1;
    TestEncoding1::TBytes Head(3);
    const ssize_t N = At >= 0 ? ::pread(FFd, Head.data(), Head.size(), At) : -1;
    if (N < 0) return nullptr;
    Head.resize(static_cast<std::size_t>(N));
    const TEncoding* Found = nullptr;
    TEncoding::DetectByteOrderMark(Head, Found);
    return Found;
  }
  // Up to `Count` bytes; 0 at the end.
  std::int32_t Read(std::uint8_t* Buffer, std::int32_t Count) {
    for (;;) {
      const ssize_t N = ::read(FFd, Buffer, static_cast<std::size_t>(Count));
      if (N >= 0) return static_cast<std::int32_t>(N);
      if (errno != EINTR) throw EFailure(FName + ": " + Reason(errno));
    }
  }

 private:
  std::string FName;
  std::optional<platform::TFileStream> FFile;
  int FFd = -1;
  std::int64_t FSize = -1;
  dev_t FDevice = 0;
  ino_t FInode = 0;
};

// The safe save writes in place where it cannot replace (a file with other hard links,
// a device, a folder that takes no new file): a file being read must not be the one
// written so.
void RefuseWritingOverInput(const std::string& Target, const std::vector<std::unique_ptr<TInput>>& Inputs) {
  struct stat Status {};
  if (::stat(Target.c_str(), &Status) != 0) return;
  bool Read = false;
  for (const auto& Input : Inputs) Read = Read || Input->Is(Status);
  if (!Read) return;
  const std::string Folder = Target.find('/') == std::string::npos ? "." : Target.substr(0, Target.rfind('/') + 1);
  if (Status.st_nlink > 1 || ::access(Folder.c_str(), W_OK) != 0)
    throw EFailure(Target +
                   ": cannot be replaced while it is read (other hard links or a folder that takes no "
                   "new file)");
}

// The file a new output is made as: a link to a file not there yet makes its target, as
// a shell's redirection does; the link itself could not be named over.
std::string LinkTarget(const std::string& Name) {
  struct stat Status {};
  if (::lstat(Name.c_str(), &Status) != 0 || !S_ISLNK(Status.st_mode)) return Name;
  std::string Target(4096, '\0');
  const ssize_t Length = ::readlink(Name.c_str(), Target.data(), Target.size());
  if (Length <= 0 || static_cast<std::size_t>(Length) >= Target.size()) return Name;
  Target.resize(static_cast<std::size_t>(Length));
  const std::size_t Slash = Name.rfind('/');
  return Target.front() == '/' || Slash == std::string::npos ? Target : Name.substr(0, Slash + 1) + Target;
}

struct TRun {
  const TEncoding* From;
  const TEncoding& To;
  TestEncoding1::TConvertOptions Options;
  int Err;
  bool Progress;
  std::vector<std::uint8_t> In, Out;

  // Converts the whole of `Input` to `Output` as one text.
  void Convert(TInput& Input, TOutput& Output, bool WriteMark) {
    TestEncoding1::TConvertOptions Each = Options;
    Each.WriteMark = WriteMark;
    // A file's mark is read first, so that the converter knows its source and may cut it
    // into parts; the mark is then dropped as `auto` drops it.
    const TEncoding* const Source = From != nullptr ? From : Input.Marked();
    TConverter Converter(Source, To, Each);
    TProgress Bar(Err, Input.Size(), Progress);
    try {
      // Only a file's reads never wait for ever: a failure on one thread must not wait
      // for a read of a pipe on another.
      const int Threads = PartThreads();
      if (Input.Size() >= 0 && Threads > 1 && Converter.CutsIntoParts()) {
        TestEncoding1::TConvertOptions Part = Options;
        Part.SkipMark = false;
        const auto Read = [&](std::uint8_t* Buffer, std::int32_t Count) { return Input.Read(Buffer, Count); };
        const auto MakePart = [&] { return std::make_unique<TConverter>(Source, To, Part); };
        const auto Done = [&](std::int64_t Bytes) { Bar.Update(Bytes); };
        ConvertInParts({Read, &Output, &Converter, MakePart, Done}, Threads, PieceSize);
        return;
      }
      In.resize(PieceSize);
      // Room for what the converter may write; it grows only while a UTF-7 run is held.
      const auto Room = [&](std::int32_t Count) {
        const auto Need = static_cast<std::size_t>(Converter.MaxBytesFor(Count));
        if (Out.size() < Need) Out.resize(Need);
        return static_cast<std::int32_t>(Out.size());
      };
      for (;;) {
        const std::int32_t Count = Input.Read(In.data(), PieceSize);
        if (Count == 0) break;
        const std::int32_t Size = Room(Count);
        Output.Write(Out.data(), Converter.Convert(In.data(), Count, Out.data(), Size));
        Bar.Update(Converter.BytesTaken());
      }
      const std::int32_t Size = Room(0);
      Output.Write(Out.data(), Converter.Flush(Out.data(), Size));
    } catch (const TestEncoding1::EEncodingError& Error) {
      throw EFailure(Input.Name() + ": " + Error.Message());
    }
  }
};

int Run(const TOptions& Options, int StandardInput, int StandardOutput, int Err) {
  const std::unique_ptr<TEncoding> From = MakeEncoding(Options.From, true);
  const std::unique_ptr<TEncoding> To = MakeEncoding(Options.To, false);
  TestEncoding1::TConvertOptions Convert;
  Convert.Strict = Options.Strict;
  Convert.LineBreaks = Options.LineBreaks;
  try {
    TConverter Check(From.get(), *To, Convert);  // refuses what it cannot convert before any file is touched
  } catch (const TestEncoding1::EEncodingError& Error) {
    throw EUsage(Error.Message());
  }
  // A bar drawn on the terminal that also shows the converted text would break into it.
  const bool ToTerminal =
      !Options.InPlace && (Options.Output.empty() || Options.Output == "-") && ::isatty(StandardOutput) == 1;
  TRun Conversion{From.get(), *To, Convert, Err, Options.Progress && !ToTerminal, {}, {}};
  const std::vector<std::string> Names = Options.Files.empty() ? std::vector<std::string>{"-"} : Options.Files;

  if (Options.InPlace) {
    int Status = 0;
    for (const std::string& Name : Names) {
      try {
        std::vector<std::unique_ptr<TInput>> Input;
        Input.push_back(std::make_unique<TInput>(Name, StandardInput));
        RefuseWritingOverInput(Name, Input);
        TReplacedFileOutput Output(Name);
        Conversion.Convert(*Input.front(), Output, Options.Mark);
        Output.Commit();
      } catch (const EFailure& Failure) {
        Say(Err, std::string("testencoding-convert: ") + Failure.what() + "\n");
        Status = 1;
      } catch (const platform::Exception& Error) {
        Say(Err, "testencoding-convert: " + Error.Message() + "\n");
        Status = 1;
      }
    }
    return Status;
  }

  // Every input is opened before the output is made, so that a missing input leaves an
  // existing output file as it was.
  std::vector<std::unique_ptr<TInput>> Inputs;
  for (const std::string& Name : Names) Inputs.push_back(std::make_unique<TInput>(Name, StandardInput));
  std::unique_ptr<TOutput> Output;
  if (Options.Output.empty() || Options.Output == "-") {
    // "FILE >> FILE": each piece written would be read again, and the file would grow
    // until the disk is full.
    struct stat Status {};
    if (::fstat(StandardOutput, &Status) == 0 && S_ISREG(Status.st_mode))
      for (const auto& Input : Inputs)
        if (Input->Is(Status)) throw EFailure(Input->Name() + ": input file is output file");
    Output = std::make_unique<TDescriptorOutput>(StandardOutput, "standard output");
  } else {
    RefuseWritingOverInput(Options.Output, Inputs);
    struct stat Status {};
    if (::stat(Options.Output.c_str(), &Status) != 0 && errno == ENOENT)
      Output = std::make_unique<TNewFileOutput>(LinkTarget(Options.Output));
    else
      Output = std::make_unique<TReplacedFileOutput>(Options.Output);
  }
  bool First = true;
  for (const auto& Input : Inputs) {
    Conversion.Convert(*Input, *Output, Options.Mark && First);
    First = false;
  }
  Output->Commit();
  return 0;
}

}  // namespace

int RunConverter(int ArgCount, char** Args, int In, int Out, int Err) {
  try {
    const TOptions Options = ParseOptions(ArgCount, Args);
    if (Options.Help || Options.List || Options.Version) {
      TDescriptorOutput Output(Out, "standard output");
      const std::string Text = Options.Help   ? HelpText()
                               : Options.List ? ListText()
                                              : std::string("testencoding-convert 1.0.0\n");
      Output.Write(reinterpret_cast<const std::uint8_t*>(Text.data()), static_cast<std::int32_t>(Text.size()));
      return 0;
    }
    return Run(Options, In, Out, Err);
  } catch (const EUsage& Usage) {
    Say(Err, std::string("testencoding-convert: ") + Usage.what() + "\n");
    return 2;
  } catch (const EFailure& Failure) {
    Say(Err, std::string("testencoding-convert: ") + Failure.what() + "\n");
    return 1;
  } catch (const platform::Exception& Error) {
    Say(Err, "testencoding-convert: " + Error.Message() + "\n");
    return 1;
  } catch (const std::bad_alloc&) {
    Say(Err, "testencoding-convert: out of memory\n");
    return 1;
  }
}

}  // namespace convert
