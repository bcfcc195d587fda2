// The system port: the few operating-system services the entry layer and the file users need. Every path
// is GBK; the variants convert it (UTF-8 on POSIX, UTF-16 W functions on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/codec.h"

namespace zevrin::sys {

// The operating system's product name in GBK; empty when unknown (callers show "未知设备").
std::string ProductName();

// Creates the directory and any missing parents. True when it exists afterwards.
bool MakeDirectory(std::string_view gbk_path);

// A modal message box (Windows style bits such as 48 = exclamation + OK); on POSIX a line on stderr.
void ShowMessageBox(std::string_view gbk_title, std::string_view gbk_text, int style);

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
// The whole file; false (and *out empty) when it cannot be read.
bool ReadFile(std::string_view gbk_path, Bytes* out);
// Writes a temporary file beside the target and renames it over the target, so a reader sees either
// the old or the new content, never a torn file.
bool WriteFileAtomic(std::string_view gbk_path, std::string_view bytes);

}  // namespace zevrin::sys
