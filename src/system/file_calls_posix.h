// The POSIX calls under the system port's file functions and the history files, in one table that a
// test may replace entry by entry to make a call fail (fault injection).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace zevrin::sys {

struct PosixFileCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buf, size_t n);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  off_t (*seek)(int fd, off_t offset, int whence);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*stat)(const char* path, struct stat* st);
  int (*fstat)(int fd, struct stat* st);
};

struct FileStamp;
// What StatFile reports for a regular file with these metadata.
FileStamp StampOf(const struct stat& st);

// The table in use; tests change entries and put DefaultFileCalls() back when done.
PosixFileCalls& FileCalls();
PosixFileCalls DefaultFileCalls();

}  // namespace zevrin::sys
