#include "app/TextLoad.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "encoded_list/TestEncoding2.h"
#include "platform/Streams.h"

namespace {

// Each line followed by "\n".
void AppendLine(std::string& Text, const std::string& Line) {
  Text += Line;
  Text += '\n';
}

const TestEncoding1::TEncoding* FileEncoding() { return TestEncoding1::TEncoding::SharedUnicode(); }

// The part of `Text`, the decoded start of a longer file, whose lines are certain
// whatever follows: up to its first NUL, which ends the text; else up to its last line
// break, except a CR at the very end, which a following LF would join.
std::string CertainStart(const std::string& Text) {
  const std::size_t Nul = Text.find('\0');
  if (Nul != std::string::npos) return Text.substr(0, Nul);
  std::size_t Break = Text.find_last_of("\r\n");
  if (Break != std::string::npos && Break + 1 == Text.size() && Text[Break] == '\r')
    Break = Break == 0 ? std::string::npos : Text.find_last_of("\r\n", Break - 1);
  return Break == std::string::npos ? std::string() : Text.substr(0, Break + 1);
}

}  // namespace

// An encoded string list that keeps none of its lines: each line, as the list makes it,
// goes to `Sink`.
class TTextLoad::TPassOnList : public TestEncoding2::TStringList {
 public:
  explicit TPassOnList(std::function<void(const std::string&)> Sink) : FSink(std::move(Sink)) {}
  using TestEncoding2::TStringList::Add;
  void Add(std::string&& S) override { FSink(S); }

 private:
  std::function<void(const std::string&)> FSink;
};

// The file, read in steps with the stop looked at between them. A stop makes a read
// deliver what it has so far, which the list takes for a failed read and reports as
// any other; the load then hands nothing on. A pipe is waited on together with the
// stop, so that one whose writer neither writes nor closes holds nothing up.
class TTextLoad::TStoppableFile : public platform::TStream {
 public:
  TStoppableFile(const std::string& FileName, const TTextLoad& Load)
      : FFile(FileName, platform::fmOpenRead | platform::fmShareDenyWrite), FLoad(Load) {
    struct stat Info {};
    FPipe = ::fstat(FFile.Handle(), &Info) == 0 && S_ISFIFO(Info.st_mode);
  }

  std::int64_t Size() const override { return FFile.Size(); }
  std::int64_t Position() const override { return FFile.Position(); }
  void SetPosition(std::int64_t Pos) override { FFile.SetPosition(Pos); }
  std::int32_t Write(const void*, std::int32_t) override { return 0; }

  std::int32_t Read(void* Buffer, std::int32_t Count) override {
    std::int32_t Done = 0;
    while (Done < Count && !FLoad.Stopping()) {
      const std::int32_t Step = std::min(Count - Done, SizedStep);
      const std::int32_t Got = FFile.Read(static_cast<char*>(Buffer) + Done, Step);
      Done += Got;
      if (Got < Step) break;
    }
    return Done;
  }

  // As `TFileStream::ReadUnsized`: a pipe until its writers are gone, a device or a
  // /proc file until it has no more; past 2 GiB ERangeError. Stopped, it delivers
  // nothing.
  bool ReadUnsized(std::vector<std::uint8_t>& Bytes) override {
    if (!FFile.Unsized()) return false;
    // Read into blocks and joined once at the end: a vector grown as it reads would copy
    // a gigabyte at a time now and then, with the stop unheard meanwhile.
    std::vector<std::vector<std::uint8_t>> Blocks;
    std::size_t Done = 0, InBlock = BlockBytes;
    while (!FLoad.Stopping()) {
      if (FPipe && !WaitForPipe()) break;
      if (InBlock == BlockBytes) {
        Blocks.emplace_back(BlockBytes);
        InBlock = 0;
      }
      const ssize_t Got =
          ::read(FFile.Handle(), Blocks.back().data() + InBlock, std::min(UnsizedStep, BlockBytes - InBlock));
      if (Got < 0 && errno == EINTR) continue;
      if (Got < 0 && errno == EAGAIN) break;  // a device (a terminal) holds no more now
      if (Got < 0) throw platform::EReadError();
      if (Got == 0) break;
      Done += static_cast<std::size_t>(Got);
      InBlock += static_cast<std::size_t>(Got);
      if (Done > static_cast<std::size_t>(INT32_MAX)) throw platform::ERangeError();  // counts are 32-bit
    }
    Bytes.clear();
    if (FLoad.Stopping()) return true;
    Bytes.resize(Done);
    std::size_t At = 0;
    for (const std::vector<std::uint8_t>& Block : Blocks) {
      const std::size_t Take = std::min(Block.size(), Done - At);
      std::copy_n(Block.begin(), Take, Bytes.begin() + static_cast<std::ptrdiff_t>(At));
      At += Take;
    }
    return true;
  }

 private:
  // Whether the pipe has bytes or its end; false when the load stops first.
  bool WaitForPipe() {
    pollfd Waits[2] = {{FFile.Handle(), POLLIN, 0}, {FLoad.FWake, POLLIN, 0}};
    for (;;) {
      const int Ready = ::poll(Waits, FLoad.FWake >= 0 ? 2 : 1, FLoad.FWake >= 0 ? -1 : 50);
      if (FLoad.Stopping()) return false;
      if (Ready > 0 && Waits[0].revents != 0) return true;
      if (Ready < 0 && errno != EINTR) return true;  // the read tells what is wrong
    }
  }

  static constexpr std::int32_t SizedStep = 4 << 20;
  static constexpr std::size_t UnsizedStep = 64 * 1024;
  static constexpr std::size_t BlockBytes = 4 << 20;
  platform::TFileStream FFile;
  const TTextLoad& FLoad;
  bool FPipe = false;
};

TTextLoad::TTextLoad(std::string FileName, QObject* Parent)
    : QObject(Parent), FFileName(std::move(FileName)), FWake(::eventfd(0, EFD_CLOEXEC)), FThread([this] { Run(); }) {}

TTextLoad::~TTextLoad() {
  FStop.store(true, std::memory_order_relaxed);
  if (FWake >= 0) {
    const std::uint64_t One = 1;
    [[maybe_unused]] const ssize_t Written = ::write(FWake, &One, sizeof One);
  }
  FThread.join();
  if (FWake >= 0) ::close(FWake);
}

bool TTextLoad::Take(TPiece& Piece) {
  const std::lock_guard Lock(FLock);
  if (FPieces.empty()) {
    FTold = false;
    return false;
  }
  Piece = std::move(FPieces.front());
  FPieces.pop_front();
  return true;
}

void TTextLoad::Push(TKind Kind, std::string Text, bool FromStart, std::exception_ptr Failure) {
  bool Tell = false;
  {
    const std::lock_guard Lock(FLock);
    FPieces.push_back({Kind, std::move(Text), FromStart, std::move(Failure)});
    Tell = !FTold;
    FTold = true;
  }
  // Posted to this object, which the thread outlives never: its destructor joins the
  // thread before the object, and the events posted to it, are gone.
  if (Tell) QMetaObject::invokeMethod(this, &TTextLoad::PiecesWaiting, Qt::QueuedConnection);
}

std::string TTextLoad::MakePreview(platform::TStream& Stream) {
  if (Stream.Size() <= PreviewBytes) return {};  // the whole load is as quick
  TestEncoding1::TBytes Start(PreviewBytes);
  if (Stream.Read(Start.data(), PreviewBytes) != PreviewBytes) return {};  // the whole load will tell
  const TestEncoding1::TEncoding* Encoding = FileEncoding();
  const std::int32_t Mark = TestEncoding1::TEncoding::DetectByteOrderMark(Start, Encoding);
  std::string Preview;
  TPassOnList Lines([&Preview](const std::string& Line) { AppendLine(Preview, Line); });
  Lines.SetText(CertainStart(Encoding->DecodeToString(Start, Mark, PreviewBytes - Mark)));
  return Preview;
}

void TTextLoad::Run() {
  try {
    TStoppableFile Stream(FFileName, *this);
    FFileSize.store(Stream.Size(), std::memory_order_relaxed);
    const std::string Preview = MakePreview(Stream);
    if (!Preview.empty()) Push(TKind::Preview, Preview);
    Stream.SetPosition(0);

    // The whole text, compared with the preview until it is as long, then passed on in
    // pieces; the first piece goes as soon as the list makes its first lines.
    std::string Piece;
    bool Comparing = !Preview.empty(), Loaded = false, FromStart = Preview.empty();
    const auto PassOn = [&] {
      if (Comparing) {
        FromStart = Piece.compare(0, Preview.size(), Preview) != 0;
        if (!FromStart) Piece.erase(0, Preview.size());
        Comparing = false;
      }
      Push(Loaded ? TKind::More : TKind::Loaded, std::move(Piece), FromStart && !Loaded);
      Loaded = true;
      Piece = std::string();
      Piece.reserve(PieceChars + 1024);
    };
    TPassOnList Lines([&](const std::string& Line) {
      if (Stopping()) return;  // the rest of the text is dropped as quickly
      AppendLine(Piece, Line);
      if (Comparing ? Piece.size() >= Preview.size() : Piece.size() >= (Loaded ? PieceChars : PieceChars / 8)) PassOn();
    });
    Lines.LoadFromStreamEncoded(Stream, FileEncoding());
    if (Stopping()) return;
    if (!Loaded || !Piece.empty() || Comparing) PassOn();
    Push(TKind::End);
  } catch (...) {
    if (!Stopping()) Push(TKind::End, std::string(), false, std::current_exception());
  }
}
