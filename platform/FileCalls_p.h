// The file system calls of the streams and of the safe save, each through one seam
// through which tests make them fail, one at a time. Not part of the API.
//
// Every call asks `FaultHook` first (when one is set) with the call's name: the system
// call's own ("open", "write", "rename"), or for one that serves several steps, the
// step's ("open-unnamed" for O_TMPFILE, "fstat-open" while opening to read,
// "open-folder" and "fsync-folder" for making a rename durable, "...-leftover" while
// removing what a crashed save left). The hook answers 0 to let the call run, an error
// number to make it fail with that error as the system would, or `ShortCount` to make a
// read or write move fewer bytes than asked (other calls then run normally). A test
// can also end the process from the hook, to stand for a crash at that step. An
// interrupted call, real or injected, is made again.
//
// Not for use outside the platform and its tests: the hook is a plain global, read
// without a lock.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace platform::detail {

constexpr int ShortCount = -1;

using TFaultHook = int (*)(const char* Call);
extern TFaultHook FaultHook;

// Opens `Path` to write as a plain create does: created when missing, truncated, read
// and write. A pipe is opened to write only and without waiting, so that one nobody
// reads fails (ENXIO) instead of swallowing the bytes or blocking; a device or pipe then
// blocks on writes as usual. -1 and errno on failure.
int CreateInPlace(const std::string& Path);

}  // namespace platform::detail

// The calls themselves: each returns what the system call returns, errno set on failure.
// `Name` tells the seam which step this is where one call serves several.
namespace platform::sys {

int Open(const std::string& Path, int Flags, mode_t Mode = 0, const char* Name = "open");
int OpenAt(int Folder, const std::string& Name, int Flags, const char* Call);
int Fstat(int Handle, struct stat* Info, const char* Name = "fstat");
int FstatAt(int Folder, const std::string& Name, struct stat* Info, const char* Call);
int Stat(const std::string& Path, struct stat* Info);
int Lstat(const std::string& Path, struct stat* Info);
int StatX(const std::string& Path, struct statx* Info);
ssize_t ReadLink(const std::string& Path, char* Buffer, std::size_t Size);
int Access(const std::string& Path, int Mode);
ssize_t Read(int Handle, void* Buffer, std::size_t Count);
ssize_t Write(int Handle, const void* Buffer, std::size_t Count);
off_t Seek(int Handle, off_t Offset, int Whence);
int Sync(int Handle, const char* Name = "fsync");
int Blocking(int Handle);
int Lock(int Handle, int Operation, const char* Name = "flock");
int Unlink(const std::string& Path);
int UnlinkAt(int Folder, const std::string& Name, const char* Call);
int Rename(const std::string& From, const std::string& To);
int Link(const std::string& From, const std::string& To);
int Chmod(int Handle, mode_t Mode);
int Chown(int Handle, uid_t Owner, gid_t Group);
ssize_t ListAttributes(int Handle, char* Buffer, std::size_t Size);
ssize_t GetAttribute(int Handle, const char* Name, void* Buffer, std::size_t Size);
int SetAttribute(int Handle, const char* Name, const void* Value, std::size_t Size);
int RemoveAttribute(int Handle, const char* Name);
// The handle is gone afterwards whatever the result (as on Linux), so it is never
// closed twice; the result is not looked at: every byte that matters was flushed before.
void Close(int Handle);

}  // namespace platform::sys
