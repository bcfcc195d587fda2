// Whole-file reads and atomic replacements of history files (GBK paths). The platform variants sit in
// history_io_posix.cpp / history_io_win32.cpp.
#pragma once

#include <string>
#include <string_view>

#include "formats/codec.h"

namespace zevrin::history_io {

// The whole file; false when it is missing or cannot be read.
bool ReadWholeFile(std::string_view gbk_path, Bytes* out);
// Writes a temporary file beside the target and renames it over the target, so readers see either
// the old or the new content, never a part.
bool ReplaceWholeFile(std::string_view gbk_path, std::string_view content);
bool FileExists(std::string_view gbk_path);
bool RemoveFile(std::string_view gbk_path);

// Tests make the next writes or removals fail to see that nothing is lost or misreported.
void FailWritesForTest(bool fail);
void FailRemovalsForTest(bool fail);

}  // namespace zevrin::history_io
