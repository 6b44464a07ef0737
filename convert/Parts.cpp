#include "convert/Parts.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace convert {

using TestEncoding1::EConversionError;
using TestEncoding1::TConverter;

int PartThreads() {
  cpu_set_t Set;
  CPU_ZERO(&Set);
  if (::sched_getaffinity(0, sizeof Set, &Set) != 0) return 1;
  return std::clamp(CPU_COUNT(&Set), 1, 4);
}

namespace {

class TParts {
 public:
  TParts(const TPartsJob& Job, std::int32_t PieceSize) : FJob(Job), FPieceSize(PieceSize) {}

  // Reads, converts and writes pieces until the input ends or a piece fails. Raises
  // nothing: a failure is kept in `Failure`.
  void Work(TConverter& Part) {
    std::vector<std::uint8_t> In, Out;
    for (;;) {
      std::int64_t Piece = 0, Base = 0;
      std::int32_t Count = 0, Written = 0;
      bool Last = false;
      std::exception_ptr Fault;
      {
        const std::lock_guard Lock(FReading);
        if (FInputDone || FStopped) return;
        Piece = FNextPiece++;
        Base = FNextOffset;
        try {
          Count = ReadPiece(In, Last);
          if (!Last) {
            const std::int32_t End = Part.PartEnd(In.data(), Count);
            FCarry.assign(In.begin() + End, In.begin() + Count);
            Count = End;
          }
        } catch (...) {
          Fault = std::current_exception();
          Last = true;
        }
        FInputDone = Last;
        FNextOffset += Count;
      }
      if (!Fault) {
        // The first piece carries the start of the text (its mark); every later one is
        // converted whole and flushed, and nothing is held back at a cut.
        TConverter& Converter = Piece == 0 ? *FJob.First : Part;
        try {
          Written = Convert(Converter, In.data(), Count, Out);
          if (Piece != 0 || Last) Written += Flush(Converter, Written, Out);
        } catch (const EConversionError& Error) {
          Fault = std::make_exception_ptr(EConversionError(Error.Kind(), Base + Error.Offset(), Error.Bytes()));
        } catch (...) {
          Fault = std::current_exception();
        }
      }
      std::unique_lock Lock(FWriting);
      FTurn.wait(Lock, [&] { return FWriteTurn == Piece || FStopped; });
      if (FStopped) return;
      try {
        if (Fault) std::rethrow_exception(Fault);
        FJob.Output->Write(Out.data(), Written);
        FJob.Done(Base + Count);
      } catch (...) {
        Failure = std::current_exception();
        FStopped = true;
        FTurn.notify_all();
        return;
      }
      ++FWriteTurn;
      FTurn.notify_all();
    }
  }

  std::exception_ptr Failure;  // of the first piece that failed

 private:
  // The next piece into `In`, behind what the last cut left: a whole piece, or what is
  // left of the input (`Last`).
  std::int32_t ReadPiece(std::vector<std::uint8_t>& In, bool& Last) {
    const auto Held = static_cast<std::int32_t>(FCarry.size());
    In.resize(static_cast<std::size_t>(Held) + static_cast<std::size_t>(FPieceSize));
    std::copy(FCarry.begin(), FCarry.end(), In.begin());
    FCarry.clear();
    std::int32_t Got = 0;
    while (Got < FPieceSize) {
      const std::int32_t N = FJob.Read(In.data() + Held + Got, FPieceSize - Got);
      if (N == 0) break;
      Got += N;
    }
    Last = Got < FPieceSize;
    return Held + Got;
  }

  static std::int32_t Convert(TConverter& Converter, const std::uint8_t* In, std::int32_t Count,
                              std::vector<std::uint8_t>& Out) {
    const std::int32_t Room = Converter.MaxBytesFor(Count);
    if (Out.size() < static_cast<std::size_t>(Room)) Out.resize(static_cast<std::size_t>(Room));
    return Converter.Convert(In, Count, Out.data(), Room);
  }

  static std::int32_t Flush(TConverter& Converter, std::int32_t Written, std::vector<std::uint8_t>& Out) {
    const std::int32_t Room = Converter.MaxBytesFor(0);
    if (Out.size() < static_cast<std::size_t>(Written) + static_cast<std::size_t>(Room))
      Out.resize(static_cast<std::size_t>(Written) + static_cast<std::size_t>(Room));
    return Converter.Flush(Out.data() + Written, Room);
  }

  const TPartsJob& FJob;
  const std::int32_t FPieceSize;
  std::mutex FReading;               // the read turn: one piece read and cut at a time
  std::vector<std::uint8_t> FCarry;  // the start of the next piece, behind the last cut
  std::int64_t FNextPiece = 0, FNextOffset = 0;
  bool FInputDone = false;
  std::mutex FWriting;  // the write turn: the pieces written in order
  std::condition_variable FTurn;
  std::int64_t FWriteTurn = 0;
  std::atomic<bool> FStopped = false;
};

}  // namespace

void ConvertInParts(const TPartsJob& Job, int Threads, std::int32_t PieceSize) {
  std::vector<std::unique_ptr<TConverter>> Parts;
  for (int I = 0; I < std::max(Threads, 1); ++I) Parts.push_back(Job.MakePart());
  TParts Run(Job, PieceSize);
  std::vector<std::thread> Others;
  for (std::size_t I = 1; I < Parts.size(); ++I) {
    try {
      Others.emplace_back([&Run, &Part = *Parts[I]] { Run.Work(Part); });
    } catch (const std::system_error&) {
      break;  // fewer threads do the same work
    }
  }
  Run.Work(*Parts[0]);
  for (std::thread& Other : Others) Other.join();
  if (Run.Failure) std::rethrow_exception(Run.Failure);
}

}  // namespace convert
