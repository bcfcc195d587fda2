// The system port: the few operating-system services the entry layer and the file users need. Every path
// is GBK; the variants convert it (UTF-8 on POSIX, UTF-16 W functions on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/codec.h"

namespace zevrin::sys {

// The operating system's product name in GBK; empty when unknown (callers show "未知设备").
std::string ProductName();

// Creates the directory and any missing parents. True when it exists afterwards.
bool MakeDirectory(std::string_view gbk_path);

// A modal message box (Windows style bits such as 48 = exclamation + OK); on POSIX a line on stderr.
void ShowMessageBox(std::string_view gbk_title, std::string_view gbk_text, int style);

// The user's desktop folder (GBK) with a trailing separator; empty when unknown.
std::string DesktopFolder();
// Opens a web address with the default browser; on POSIX a line on stderr.
void OpenInBrowser(std::string_view url);

// Ends the process at once with the given exit code; no static destructors run.
[[noreturn]] void ExitProcess(int code);

// The process heap that the host and the plug-in share for blocks handed across the boundary.
void* AllocProcessHeap(std::size_t bytes);
void FreeProcessHeap(void* block);  // null is ignored

struct LocalTime {
  int year = 0, month = 0, day = 0;       // month 1-12, day 1-31
  int hour = 0, minute = 0, second = 0;
  int weekday = 0;                          // 0 = Sunday
};
LocalTime LocalTimeNow();

bool FileExists(std::string_view gbk_path);   // a regular file
bool RemoveFile(std::string_view gbk_path);   // true when it was removed
// The whole file; false (and *out empty) when it cannot be read, with the system's error (errno,
// GetLastError) as the failing call left it.
bool ReadFile(std::string_view gbk_path, Bytes* out);
// Writes a temporary file beside the target and renames it over the target, so a reader sees either
// the old or the new content, never a torn file.
bool WriteFileAtomic(std::string_view gbk_path, std::string_view bytes);
// The names (GBK, without the directory) of the regular files in a directory; empty when unreadable.
std::vector<std::string> FileNames(std::string_view gbk_dir);
// The system's words (GBK) for why the last failed call of this thread failed (errno, GetLastError):
// what a message box tells the user beside the file it could not write.
std::string LastErrorText();
// Renames a file, replacing any file of the new name.
bool MoveFileOver(std::string_view gbk_from, std::string_view gbk_to);

// What one metadata call tells about a file, enough to see that it changed since the last look.
// Which fields a change moves ((x): when the size differs):
//
//   change                                        size  write_time  index  change_time
//   write in place                                (x)       x                   x
//   write in place, write time put back           (x)                           x
//   replace by rename, write time kept (cp -p)    (x)                  x        x
//   the same twice, the first inode reused        (x)                           x
//
// POSIX sets the change time to the clock at every write, rename and time change, and nothing can
// set it back; so two looks give equal stamps only when nothing changed in between, or every change
// fell within one tick of the file system's clock of the first look. StampIsSettled rules that
// tick out: a stamp that was settled when taken moves with any later change of the file. Windows
// keeps a change time the same way on NTFS; on FAT (no change time, 0) the index decides instead,
// so there a same-size write whose write time is put back goes unseen, and the last row too.
struct FileStamp {
  bool exists = false;
  std::uint64_t size = 0;
  std::int64_t write_time = 0;  // nanoseconds (POSIX) or 100 ns units (Windows) since the epoch
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  // The metadata change time, in write_time's units: POSIX's inode change time; on Windows the one
  // of the same path query as size and write time (the index is then read only where a file system
  // keeps no change time, which leaves this 0).
  std::int64_t change_time = 0;
  bool operator==(const FileStamp& o) const {
    return exists == o.exists && size == o.size && write_time == o.write_time && volume == o.volume &&
           index == o.index && change_time == o.change_time;
  }
  bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
FileStamp StatFile(std::string_view gbk_path);
// The wall clock in FileStamp::write_time units, and how many of those make a second: a stamp written
// less than a clock tick of the file system ago may still change without its time moving.
std::int64_t FileClockNow();
std::int64_t FileClockTicksPerSecond();
// True when the stamp's write and change times lie far enough back (two seconds, a FAT tick) that a
// change to the file would move one of them: what was read under it may be kept and trusted.
bool StampIsSettled(const FileStamp& stamp);

// Waiting and the clock go through here so that tests can shorten the product's real waits.
// SleepMs blocks the calling thread; SteadyMs is a monotonic clock in milliseconds.
void SleepMs(std::int64_t ms);
std::int64_t SteadyMs();
// Tests only: replaces the sleep (an empty function restores the real one). Returns the previous.
using SleepFunction = std::function<void(std::int64_t ms)>;
SleepFunction SetSleepForTest(SleepFunction sleep);

}  // namespace zevrin::sys
