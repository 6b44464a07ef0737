// `TReplaceFileStream`: saves a file so that a failed save never destroys what the file
// held, and two saves of one file at once never cost either its text.
//
// The new content goes to a temporary file of its own in the same folder, made without
// a name where the file system allows (O_TMPFILE), else under a name no other save
// shares (".~<16 hex of the target>.<16 random hex>.tmp", short enough beside any
// name). The save holds a lock on that file from its making to its end. `Commit`
// flushes it to the disk and renames it over the target, and succeeds only when the
// whole content is in the target. A stream destroyed without `Commit` (a failed save)
// leaves the target exactly as it was and no temporary file. A crashed save leaves at
// most its one temporary file; any later save of the same file removes it, and only it:
// a temporary file whose lock is held belongs to a save under way and is left alone.
// Of two saves at once, each writes its whole text and the one that commits last is
// the file's content.
//
// The replaced file keeps its permission bits, its owner where the user may give it,
// else its group, its extended attributes and with them its access control list; a
// symbolic link is followed to the file it names.
//
// Whether to replace or to write in place is decided from the target and its folder
// before anything is written. In place, as `TFileStream` with `fmCreate` does, go: a
// device or a pipe; a file with other hard links; a file mounted over another (a bind
// mount); a file in a sticky folder that neither it nor the folder belongs to the user;
// a file whose group the user may not give a new file; a file with an extended
// attribute the user may not read or give (a `security.*` one without privilege); a
// folder that takes no new file. Then a failed save leaves the target truncated, as a
// plain create would. Any other failure to make the temporary file (a full disk, no
// inodes) fails the save with the target untouched. Errors name the target as a plain
// create would, the same error included (a loop of symbolic links: "Too many levels of
// symbolic links"): EFCreateError when it cannot be created or replaced, EWriteError
// when writing or flushing fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Streams.h"

namespace platform {

struct TReplacePlan;
struct TReplaceKept;

class TReplaceFileStream : public TStream {
 public:
  explicit TReplaceFileStream(const std::string& FileName);
  ~TReplaceFileStream() override;
  TReplaceFileStream(const TReplaceFileStream&) = delete;
  TReplaceFileStream& operator=(const TReplaceFileStream&) = delete;

  // Puts the content written so far in the target's place (or, in place, on the disk).
  void Commit();
  // Whether the new content goes through a temporary file (else in place).
  bool Replaces() const { return FReplaces; }

  std::int64_t Size() const override { return FFile.Size(); }
  std::int64_t Position() const override { return FFile.Position(); }
  void SetPosition(std::int64_t Pos) override { FFile.SetPosition(Pos); }
  std::int32_t Read(void* Buffer, std::int32_t Count) override { return FFile.Read(Buffer, Count); }
  std::int32_t Write(const void* Buffer, std::int32_t Count) override { return FFile.Write(Buffer, Count); }

 private:
  TReplaceFileStream(const std::string& FileName, TReplacePlan&& Plan);
  std::string FFileName;       // as the caller named it, for messages
  std::string FTargetPath;     // the file that will be replaced, links followed
  std::string FTemporaryPath;  // the temporary file's name, once it has one
  bool FReplaces = false;
  bool FTargetExisted = false;
  std::unique_ptr<TReplaceKept> FKept;  // what the target had, given the new file again at the end
  TFileStream FFile;
  bool FCommitted = false;
};

}  // namespace platform
