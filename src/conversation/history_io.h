// The platform's side of history files (GBK paths): which file a read takes, atomic replacement and
// the clean-up of side files. The variants sit in history_io_posix.cpp / history_io_win32.cpp.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "system/system.h"

namespace zevrin::history_io {

// The stamp of the file that holds the history and, in *source, its name: the file itself or, where
// the variant keeps one, the complete side copy that stands in while the file is missing.
sys::FileStamp StatReadable(std::string_view gbk_path, std::string* source);
// Writes a temporary file beside the target and renames it over the target, so readers see either
// the old or the new content, never a part. With `written`, also the stamp the new file has under its
// name (exists false when it could not be had).
bool ReplaceWholeFile(std::string_view gbk_path, std::string_view content, sys::FileStamp* written = nullptr);
bool FileExists(std::string_view gbk_path);
// Reads the file from its start, handing each block read to `take` until it returns false or the
// file ends. False when the file cannot be opened or a read fails.
bool ReadBlocks(std::string_view gbk_path, const std::function<bool(std::string_view block)>& take);
// Removes the history and any side copy that stands in for it.
enum class Removal { kRemoved, kNothingThere, kFailed };
Removal RemoveFile(std::string_view gbk_path);
// For each side file named in `names` (files of `dir`): completes the history it belongs to when the
// read would take it, removes it otherwise. Each is done inside `hold` (the history's path, the work),
// which runs the work only when no writer of that history can be at it.
using HoldHistory = std::function<void(const std::string& history, const std::function<void()>& work)>;
void FinishLeftovers(std::string_view gbk_dir, const std::vector<std::string>& names, const HoldHistory& hold);

// The system's error of this thread's last failed file call, as a short text for a log line.
std::string LastErrorText();

// Tests make the next writes or removals fail to see that nothing is lost or misreported.
void FailWritesForTest(bool fail);
void FailRemovalsForTest(bool fail);

}  // namespace zevrin::history_io
