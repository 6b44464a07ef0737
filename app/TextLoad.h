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
//
// Destroying the load stops it at once, whatever the file: a pipe whose writer stays
// and sends nothing, a device that never ends (/dev/zero), a slow network file system.
// The file is read in steps, each a moment long, with the stop looked at between them,
// and a pipe is waited on together with the stop. Only a decode under way runs to its
// end first (a second or so for the largest file). The load's thread tells the window
// nothing but through the load's own signal, so the window's members may go in any
// order: the thread is joined before the load that it posts to is gone.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace platform {
class TStream;
}

class TTextLoad : public QObject {
  Q_OBJECT

 public:
  enum class TKind { Preview, Loaded, More, End };
  struct TPiece {
    TKind Kind = TKind::End;
    std::string Text;            // 8-bit text of the system code page, each line followed by "\n"
    bool FromStart = false;      // Loaded: the text replaces the preview instead of following it
    std::exception_ptr Failure;  // End: why the load failed; null when it did not
  };

  // Starts the load.
  explicit TTextLoad(std::string FileName, QObject* Parent = nullptr);
  // Stops the load where it is and waits for the thread; pieces not yet taken are freed.
  ~TTextLoad() override;
  TTextLoad(const TTextLoad&) = delete;
  TTextLoad& operator=(const TTextLoad&) = delete;

  // The next piece, if one waits.
  bool Take(TPiece& Piece);
  // The file's size in bytes, once it is open (0 before): about twice the text's length.
  std::int64_t FileSize() const { return FFileSize.load(std::memory_order_relaxed); }

  // Bytes of the file's start decoded for a preview, and characters per piece.
  static constexpr std::int32_t PreviewBytes = 64 * 1024;
  static constexpr std::size_t PieceChars = 128 * 1024;

 signals:
  // A piece waits and the queue was empty: sent from the event loop of the load's
  // owner's thread, never from the load's own.
  void PiecesWaiting();

 private:
  class TPassOnList;
  class TStoppableFile;
  void Run();
  std::string MakePreview(platform::TStream& Stream);
  void Push(TKind Kind, std::string Text = std::string(), bool FromStart = false, std::exception_ptr Failure = nullptr);
  bool Stopping() const { return FStop.load(std::memory_order_relaxed); }

  const std::string FFileName;
  std::atomic<bool> FStop{false};
  int FWake = -1;  // an event counter that wakes a wait on a pipe when the load stops
  std::atomic<std::int64_t> FFileSize{0};
  std::mutex FLock;
  std::deque<TPiece> FPieces;  // guarded by FLock
  bool FTold = false;          // guarded by FLock: `PiecesWaiting` posted and its piece not yet taken
  std::thread FThread;         // last: starts when everything above is in place
};
