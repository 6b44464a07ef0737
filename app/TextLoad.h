// The Open command's load, on a thread of its own, handed to the window in pieces.
//
// The thread opens the file and loads it whole through the encoded string list, read
// as UTF-16 LE with a leading FF FE skipped, exactly as a load on the window's thread
// would; each line the list makes goes into the current piece at once, so the list's
// lines never pile up. The pieces wait in a queue for the window, which takes them from
// its event loop, a few at a time, so it never stops answering. Pieces are 8-bit text,
// half the size of the screen's: a fast load may leave most of a file waiting.
//
// Reading and decoding a large file takes a moment before its first line is made, so a
// file larger than a preview first gives a `Preview`: the whole lines of its first
// bytes, decoded by the same rules. The whole load may still fail after a preview (the
// file shrinks, the read fails): the window then puts back the text it had. A load that
// does not fail gives one `Loaded` piece, once the whole file is read and decoded (from
// then on only a lack of memory could stop it), then `More` pieces, then `End`; a
// failure gives `End` with the exception.
//
// Everything is made from the file's one open handle, so a file renamed or replaced on
// disk meanwhile cannot mix two files; if the file's content changes between the
// preview and the whole load, the whole load's text replaces the preview
// (`FromStart`).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {
class TFileStream;
}

class TTextLoad {
 public:
  enum class TKind { Preview, Loaded, More, End };
  struct TPiece {
    TKind Kind = TKind::End;
    std::string Text;            // 8-bit text of the system code page, each line followed by "\n"
    bool FromStart = false;      // Loaded: the text replaces the preview instead of following it
    std::exception_ptr Failure;  // End: why the load failed; null when it did not
  };

  // Starts the load. `Ready` is called on the load's thread when a piece waits and the
  // queue was empty; it must only pass the news on to the window's thread.
  TTextLoad(std::string FileName, std::function<void()> Ready);
  // Stops the load where it is (a read or decode under way runs to its end first) and
  // waits for the thread; pieces not yet taken are freed.
  ~TTextLoad();
  TTextLoad(const TTextLoad&) = delete;
  TTextLoad& operator=(const TTextLoad&) = delete;

  // The next piece, if one waits.
  bool Take(TPiece& Piece);
  // The file's size in bytes, once it is open (0 before): about twice the text's length.
  std::int64_t FileSize() const { return FFileSize.load(std::memory_order_relaxed); }

  // Bytes of the file's start decoded for a preview, and characters per piece.
  static constexpr std::int32_t PreviewBytes = 64 * 1024;
  static constexpr std::size_t PieceChars = 128 * 1024;

 private:
  class TPassOnList;
  void Run();
  std::string MakePreview(platform::TFileStream& Stream);
  void Push(TKind Kind, std::string Text = std::string(), bool FromStart = false, std::exception_ptr Failure = nullptr);
  bool Stopping() const { return FStop.load(std::memory_order_relaxed); }

  const std::string FFileName;
  const std::function<void()> FReady;
  std::atomic<bool> FStop{false};
  std::atomic<std::int64_t> FFileSize{0};
  std::mutex FLock;
  std::deque<TPiece> FPieces;  // guarded by FLock
  bool FTold = false;          // guarded by FLock: `Ready` called and its piece not yet taken
  std::thread FThread;         // last: starts when everything above is in place
};
