// The stored conversation of one (group, sender) pair: message objects joined by single commas in a
// text file under the cache directory, plus the per-pair lock that serialises read-ask-rewrite.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zevrin {

// CacheDirectory + group + "_" + sender + ".txt"; the separator keeps 1/23 and 12/3 apart.
std::string HistoryPath(std::string_view group, std::string_view sender);

// The file's text up to its first NUL; empty when missing or unreadable.
std::string ReadHistory(std::string_view path);
// Replaces the whole file atomically; false when it could not be written.
bool WriteHistory(std::string_view path, std::string_view text);

// The history with one more message object, joined by exactly one comma.
std::string AppendHistoryObject(std::string_view history, std::string_view object);

// "当前用户没有缓存哦！", "清除缓存成功" or "清除缓存失败"; waits for a running exchange of the pair.
std::string ClearHistory(std::string_view group, std::string_view sender);

// Holds the lock of one history path for its lifetime; different paths never wait for each other.
class HistoryLock {
 public:
  explicit HistoryLock(std::string_view path);
  ~HistoryLock();
  HistoryLock(const HistoryLock&) = delete;
  HistoryLock& operator=(const HistoryLock&) = delete;

  struct Slot;

 private:
  std::string path_;
  Slot* slot_;
};

}  // namespace zevrin
