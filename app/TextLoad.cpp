#include "app/TextLoad.h"

#include "encoded_list/TestEncoding2.h"
#include "platform/Streams.h"

namespace {

// Thrown through the list's load to leave it when the window no longer waits.
struct TStopped {};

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

TTextLoad::TTextLoad(std::string FileName, std::function<void()> Ready)
    : FFileName(std::move(FileName)), FReady(std::move(Ready)), FThread([this] { Run(); }) {}

TTextLoad::~TTextLoad() {
  FStop.store(true, std::memory_order_relaxed);
  FThread.join();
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
  if (Tell) FReady();
}

std::string TTextLoad::MakePreview(platform::TFileStream& Stream) {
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
    platform::TFileStream Stream(FFileName, platform::fmOpenRead | platform::fmShareDenyWrite);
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
      if (Stopping()) throw TStopped();
      AppendLine(Piece, Line);
      if (Comparing ? Piece.size() >= Preview.size() : Piece.size() >= (Loaded ? PieceChars : PieceChars / 8)) PassOn();
    });
    Lines.LoadFromStreamEncoded(Stream, FileEncoding());
    if (Stopping()) return;
    if (!Loaded || !Piece.empty() || Comparing) PassOn();
    Push(TKind::End);
  } catch (const TStopped&) {
  } catch (...) {
    if (!Stopping()) Push(TKind::End, std::string(), false, std::current_exception());
  }
}
