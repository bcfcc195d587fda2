// The stored conversation of one (group, sender) pair: message objects joined by single commas in a
// text file under the cache directory, plus the per-pair lock that serialises read-ask-rewrite.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zevrin {

// CacheDirectory + group + "_" + sender + ".txt"; the separator keeps 1/23 and 12/3 apart.
std::string HistoryPath(std::string_view group, std::string_view sender);

// The file's text up to its first NUL; empty when missing or unreadable. Served from memory while the
// file's stamp is the one last seen. A file larger than kHistoryReadWholeLimit gives only its newest
// exchanges that fit in kHistoryKeepLimit (the next rewrite stores that); a text that is not
// comma-joined message objects is moved aside to <path>.bad and reads as empty. Both say so in the log.
// A file that is there but cannot be read (no file handle left, held by another program) reads as
// empty too, with a log line naming it and the error, and *unreadable set: a rewrite from that
// empty text would wipe the stored conversation.
std::string ReadHistory(std::string_view path);
// The same text without a copy of it (null when missing or unreadable); it stays valid while held.
// *age_s: the seconds since the file was last written (0 when there is none).
std::shared_ptr<const std::string> ReadHistoryShared(std::string_view path, bool* unreadable = nullptr,
                                                     std::int64_t* age_s = nullptr);
// Replaces the whole file atomically; false when it could not be written.
bool WriteHistory(std::string_view path, std::string_view text);
// The same, keeping `text` itself in memory rather than a copy.
bool WriteHistoryText(std::string_view path, std::string text);

inline constexpr std::uint64_t kHistoryReadWholeLimit = 16u << 20;
inline constexpr std::uint64_t kHistoryKeepLimit = 8u << 20;
// Total bytes of history texts kept in memory; the least recently used pairs go first past it.
void SetHistoryMemoryLimit(std::uint64_t bytes);
// Tests only: smaller size limits (0, 0 restores the real ones) and an empty memory.
void SetHistoryLimitsForTest(std::uint64_t read_whole, std::uint64_t keep);
void ForgetHistoriesForTest();

// True when the text is message objects ({"role":"...","content":"..."}, other members allowed)
// joined by commas, blanks allowed around them; the empty text holds no objects and passes.
bool IsHistoryText(std::string_view text);

// Finishes or removes the side files that a crash between writing and renaming left in the cache
// directory, by the same rule a read falls back by. A pair whose lock is held is left alone: its side
// files may be a running answer's rewrite (a start while the answers of a re-enabled plug-in run).
void FinishLeftoverHistoryFiles();

// The history with one more message object, joined by exactly one comma.
std::string AppendHistoryObject(std::string_view history, std::string_view object);

// "当前用户没有缓存哦！", "清除缓存成功" or "清除缓存失败"; waits for a running exchange of the pair.
std::string ClearHistory(std::string_view group, std::string_view sender);
// The same in its turn among the pair's questions (the pair queue), so that a flood of it holds no
// more host threads than questions do: empty, with nothing done, when the queue is full;
// "清除缓存失败" when the turn did not come by `deadline_ms` (sys::SteadyMs).
std::string ClearHistoryInTurn(std::string_view group, std::string_view sender, std::int64_t deadline_ms);

// Holds the lock of one history path for its lifetime; different paths never wait for each other.
class HistoryLock {
 public:
  explicit HistoryLock(std::string_view path);
  // Takes the lock only when nobody holds it; owns() tells.
  HistoryLock(std::string_view path, std::try_to_lock_t);
  ~HistoryLock();
  HistoryLock(const HistoryLock&) = delete;
  HistoryLock& operator=(const HistoryLock&) = delete;
  bool owns() const { return owns_; }

  struct Slot;

 private:
  Slot* Join();

  std::string path_;
  Slot* slot_;
  bool owns_ = false;
};

}  // namespace zevrin
