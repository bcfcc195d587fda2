// Faults in the system port's file calls for one test, through the platform's call table: reads of
// one file that fail, a hook where a finished temporary file is about to be renamed into place, and
// (POSIX) metadata of a file system that reuses inodes or whose change times stand still. The default
// calls come back when the object goes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zevrin::testing {

class FileFaults {
 public:
  FileFaults();
  ~FileFaults();
  FileFaults(const FileFaults&) = delete;
  FileFaults& operator=(const FileFaults&) = delete;

  // The next `times` opens of the file for reading fail (-1: every one), as when the process has no
  // descriptor left (POSIX: EMFILE) or another program holds the file (Windows: a sharing violation).
  void FailReads(const std::string& gbk_path, int times = 1);
  int FailedReads() const;

  // Runs on the writer's thread just before a file named *.tmp is renamed to its next name; the hook
  // gets the file's path (GBK).
  void BeforeTemporaryRename(std::function<void(const std::string& gbk_from)> hook);

  // Metadata calls report the change time equal to the write time, as if every change so far fell
  // within one tick of the clock, or as if a write time a test put back were the last change.
  void ChangeTimeFollowsWriteTime();
  // POSIX: the file's metadata give this inode, as on a file system that hands a freed inode straight
  // back to the next file created (ext4 does, others may not).
  void HandInodeBack(const std::string& gbk_path, std::uint64_t inode);
};

// Puts a file's write time at a value in FileStamp::write_time units, to the platform's full
// resolution, as a change within one tick of the file system's clock leaves it.
bool SetWriteTime(const std::string& gbk_path, std::int64_t write_time);

}  // namespace zevrin::testing
