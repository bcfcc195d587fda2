// History files: paths, reading (bounded, checked, kept in memory), atomic rewriting, clearing, and
// the per-path lock registry.
#include "conversation/history.h"

#include <atomic>
#include <cctype>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>

#include "config/paths.h"
#include "conversation/history_io.h"
#include "conversation/pair_queue.h"
#include "formats/gbk_text.h"
#include "hostapi/host_api.h"
#include "system/build_info.h"
#include "system/system.h"

namespace zevrin {

struct HistoryLock::Slot {
  std::mutex mutex;
  int users = 0;  // guarded by the registry mutex
};

namespace {

constexpr char kBadSuffix[] = ".bad";
constexpr char kCutLog[] = "聊天记录超过16MB，已只保留最近8MB以内的对话，下次回答时改写：";
constexpr char kBadLog[] = "聊天记录无法读取，已改名为.bad，本次提问不带记录：";
constexpr char kBadStuckLog[] = "聊天记录无法读取，也未能改名，本次提问不带记录：";
constexpr char kUnreadableLog[] = "聊天记录暂时读不出，本次提问不带记录，记录文件不改写：";

// Slots live while somebody holds or waits for them, so the registry does not grow with every pair
// ever seen.
struct LockRegistry {
  std::mutex mutex;
  std::unordered_map<std::string, std::unique_ptr<HistoryLock::Slot>> slots;
};

LockRegistry& Registry() {
  // Destroyed with the library: the host unloads it only when no export is running.
  static LockRegistry registry;
  return registry;
}

std::atomic<std::uint64_t> g_read_whole_limit{kHistoryReadWholeLimit};
std::atomic<std::uint64_t> g_keep_limit{kHistoryKeepLimit};

// The texts last read or written, each with the stamp its file had then. An entry is used only while
// the file still has that stamp, so an edit, removal or replacement by anybody else is seen.
class HistoryMemory {
 public:
  std::shared_ptr<const std::string> Find(const std::string& path, const sys::FileStamp& stamp) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(path);
    if (it == entries_.end() || it->second.stamp != stamp) return nullptr;
    order_.splice(order_.begin(), order_, it->second.place);
    return it->second.text;
  }

  void Keep(const std::string& path, const sys::FileStamp& stamp, std::shared_ptr<const std::string> shared) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(path);
    if (shared->size() > limit_) {
      if (it != entries_.end()) DropLocked(path);
      return;
    }
    const std::uint64_t size = shared->size();
    if (it != entries_.end()) {
      // The pair's next text in the same place: no new nodes for the answer that replaces it.
      total_ -= it->second.text->size();
      it->second.stamp = stamp;
      it->second.text = std::move(shared);
      order_.splice(order_.begin(), order_, it->second.place);
    } else {
      order_.push_front(path);
      entries_.emplace(path, Entry{stamp, std::move(shared), order_.begin()});
    }
    total_ += size;
    while (total_ > limit_) DropLocked(order_.back());
  }

  void Drop(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    DropLocked(path);
  }

  void SetLimit(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    limit_ = bytes;
    while (total_ > limit_) DropLocked(order_.back());
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    order_.clear();
    total_ = 0;
  }

 private:
  struct Entry {
    sys::FileStamp stamp;
    std::shared_ptr<const std::string> text;
    std::list<std::string>::iterator place;
  };

  void DropLocked(const std::string& path) {
    auto it = entries_.find(path);
    if (it == entries_.end()) return;
    total_ -= it->second.text->size();
    order_.erase(it->second.place);
    entries_.erase(it);
  }

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> order_;  // most recently used first
  std::uint64_t total_ = 0;
  std::uint64_t limit_ = kHistoryMemoryMiB << 20;
};

HistoryMemory& Memory() {
  static HistoryMemory memory;
  return memory;
}

void Log(std::string_view what, std::string_view path) { Host().输出日志(std::string(what) + std::string(path)); }

// ---- The shape check: message objects joined by commas, as the request's messages array needs.

class ShapeCheck {
 public:
  explicit ShapeCheck(std::string_view t) : t_(t) {}

  bool Run() {
    if (t_.empty()) return true;
    do {
      Blanks();
      if (!MessageObject()) return false;
      Blanks();
    } while (Take(','));
    return i_ == t_.size();
  }

 private:
  static constexpr int kMaxDepth = 64;

  void Blanks() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\r' || t_[i_] == '\n')) ++i_;
  }
  bool Take(char c) {
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  bool String(std::string_view* out) {
    if (!Take('"')) return false;
    const std::size_t start = i_;
    while (i_ < t_.size()) {
      unsigned char c = static_cast<unsigned char>(t_[i_]);
      if (c == '"') {
        if (out) *out = t_.substr(start, i_ - start);
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++i_ >= t_.size()) return false;
        char e = t_[i_];
        if (e == 'u') {
          for (int k = 1; k <= 4; ++k) {
            if (i_ + k >= t_.size() || !std::isxdigit(static_cast<unsigned char>(t_[i_ + k]))) return false;
          }
          i_ += 4;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
        ++i_;
      } else if (gbk::IsLeadByte(c) && i_ + 1 < t_.size()) {
        i_ += 2;  // the trail byte may look like a quote's neighbour or a backslash
      } else {
        ++i_;
      }
    }
    return false;
  }

  bool Number() {
    const std::size_t start = i_;
    Take('-');
    while (i_ < t_.size() && (std::isdigit(static_cast<unsigned char>(t_[i_])) || t_[i_] == '.' ||
                              t_[i_] == 'e' || t_[i_] == 'E' || t_[i_] == '+' || t_[i_] == '-'))
      ++i_;
    return i_ > start && std::isdigit(static_cast<unsigned char>(t_[i_ - 1]));
  }

  bool Word(std::string_view w) {
    if (t_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  bool Value(int depth) {
    if (depth > kMaxDepth || i_ >= t_.size()) return false;
    switch (t_[i_]) {
      case '"': return String(nullptr);
      case '{': return Object(depth, nullptr, nullptr);
      case '[': {
        ++i_;
        Blanks();
        if (Take(']')) return true;
        do {
          Blanks();
          if (!Value(depth + 1)) return false;
          Blanks();
        } while (Take(','));
        return Take(']');
      }
      case 't': return Word("true");
      case 'f': return Word("false");
      case 'n': return Word("null");
      default: return Number();
    }
  }

  // An object; at the top (role, content given) it must carry both as strings.
  bool Object(int depth, bool* role, bool* content) {
    if (!Take('{')) return false;
    Blanks();
    if (Take('}')) return true;
    do {
      Blanks();
      std::string_view name;
      if (!String(&name)) return false;
      Blanks();
      if (!Take(':')) return false;
      Blanks();
      const bool want = role && (name == "role" || name == "content");
      if (want && i_ < t_.size() && t_[i_] == '"') {
        (name == "role" ? *role : *content) = true;
        if (!String(nullptr)) return false;
      } else if (want) {
        return false;
      } else if (!Value(depth + 1)) {
        return false;
      }
      Blanks();
    } while (Take(','));
    return Take('}');
  }

  bool MessageObject() {
    bool role = false, content = false;
    return Object(0, &role, &content) && role && content;
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

// The newest whole exchanges of a tail: from the first user object that starts inside it. Quotes in
// contents are escaped, so this boundary never occurs inside a string.
std::string NewestExchanges(const std::string& tail) {
  constexpr std::string_view kBoundary = ",{\"role\":\"user\"";
  std::size_t at = tail.find(kBoundary);
  return at == std::string::npos ? std::string() : tail.substr(at + 1);
}

// The history's text is what comes before the file's first NUL (a crash can leave a long run of
// zeros behind it), read block by block so that the zeros are never loaded. A text past the read
// limit gives its last kHistoryKeepLimit bytes, `cut` set; only those are held while reading on.
bool ReadText(const std::string& path, std::string* text, bool* cut) {
  const std::uint64_t whole = g_read_whole_limit.load(), keep = g_keep_limit.load();
  text->clear();
  *cut = false;
  const bool ok = history_io::ReadBlocks(path, [&](std::string_view block) {
    const std::size_t nul = block.find('\0');
    text->append(block.substr(0, nul));
    if (text->size() > whole) *cut = true;
    // Dropping in steps of at least `keep` moves each byte only a few times.
    if (*cut && text->size() > 2 * keep) text->erase(0, text->size() - keep);
    return nul == std::string_view::npos;
  });
  if (!ok) {
    text->clear();
    *cut = false;
    return false;
  }
  if (*cut && text->size() > keep) text->erase(0, text->size() - keep);
  return true;
}

}  // namespace

HistoryLock::Slot* HistoryLock::Join() {
  LockRegistry& reg = Registry();
  std::lock_guard<std::mutex> guard(reg.mutex);
  auto& slot = reg.slots[path_];
  if (!slot) slot = std::make_unique<Slot>();
  ++slot->users;
  return slot.get();
}

HistoryLock::HistoryLock(std::string_view path) : path_(path), slot_(Join()) {
  slot_->mutex.lock();
  owns_ = true;
}

HistoryLock::HistoryLock(std::string_view path, std::try_to_lock_t) : path_(path), slot_(Join()) {
  owns_ = slot_->mutex.try_lock();
}

HistoryLock::~HistoryLock() {
  if (owns_) slot_->mutex.unlock();
  LockRegistry& reg = Registry();
  std::lock_guard<std::mutex> guard(reg.mutex);
  if (--slot_->users == 0) reg.slots.erase(path_);
}

std::string HistoryPath(std::string_view group, std::string_view sender) {
  std::string path = CacheDirectory();
  path.append(group);
  path.push_back('_');
  path.append(sender);
  path.append(".txt");
  return path;
}

bool IsHistoryText(std::string_view text) { return ShapeCheck(text).Run(); }

std::shared_ptr<const std::string> ReadHistoryShared(std::string_view path, bool* unreadable, std::int64_t* age_s) {
  if (unreadable) *unreadable = false;
  const std::string key(path);
  std::string source;
  const sys::FileStamp stamp = history_io::StatReadable(path, &source);
  // From the same look at the file as the text: no second metadata call.
  if (age_s) *age_s = stamp.exists ? (sys::FileClockNow() - stamp.write_time) / sys::FileClockTicksPerSecond() : 0;
  if (!stamp.exists) {
    Memory().Drop(key);
    return nullptr;
  }
  if (auto known = Memory().Find(key, stamp)) return known;

  std::string text;
  bool cut = false;
  if (!ReadText(source, &text, &cut)) {
    const std::string error = history_io::LastErrorText();
    Memory().Drop(key);
    // Gone meanwhile (cleared, replaced): that is no history, not a failure.
    std::string now_source;
    if (!history_io::StatReadable(path, &now_source).exists) return nullptr;
    Log(kUnreadableLog, source + "（" + error + "）");
    if (unreadable) *unreadable = true;
    return nullptr;
  }
  if (cut) text = NewestExchanges(text);
  if (!IsHistoryText(text)) {
    // Kept for whoever wants to look at it; the pair starts again without history.
    Memory().Drop(key);
    const std::string bad = key + kBadSuffix;
    if (sys::MoveFileOver(source, bad)) {
      Log(kBadLog, bad);
    } else {
      Log(kBadStuckLog, source);  // left where it is; the next answer replaces it
    }
    return nullptr;
  }
  auto shared = std::make_shared<const std::string>(std::move(text));
  if (cut) {
    Log(kCutLog, key);
    return shared;  // the file still holds the long text until the next rewrite
  }
  // A stamp this close to the clock may belong to a file still changing within one tick of its time.
  if (sys::StampIsSettled(stamp)) Memory().Keep(key, stamp, shared);
  return shared;
}

std::string ReadHistory(std::string_view path) {
  const auto text = ReadHistoryShared(path);
  return text ? *text : std::string();
}

bool WriteHistoryText(std::string_view path, std::string text) {
  const std::string key(path);
  sys::FileStamp stamp;
  if (!history_io::ReplaceWholeFile(path, text, &stamp)) {
    Memory().Drop(key);
    return false;
  }
  // Our own text under the stamp the rename gave: the next answer of the pair needs no read.
  if (stamp.exists) {
    Memory().Keep(key, stamp, std::make_shared<const std::string>(std::move(text)));
  } else {
    Memory().Drop(key);
  }
  return true;
}

bool WriteHistory(std::string_view path, std::string_view text) { return WriteHistoryText(path, std::string(text)); }

void SetHistoryMemoryLimit(std::uint64_t bytes) { Memory().SetLimit(bytes); }

void SetHistoryLimitsForTest(std::uint64_t read_whole, std::uint64_t keep) {
  g_read_whole_limit.store(read_whole ? read_whole : kHistoryReadWholeLimit);
  g_keep_limit.store(keep ? keep : kHistoryKeepLimit);
}

void ForgetHistoriesForTest() { Memory().Clear(); }

std::string AppendHistoryObject(std::string_view history, std::string_view object) {
  std::string out;
  out.reserve(history.size() + object.size() + 1);
  out.append(history);
  if (!history.empty()) out.push_back(',');
  out.append(object);
  return out;
}

std::string ClearHistoryInTurn(std::string_view group, std::string_view sender, std::int64_t deadline_ms) {
  PairTurn turn(HistoryPath(group, sender), deadline_ms);
  if (turn.state() == PairTurn::State::kFull) return {};
  if (!turn.granted()) return "清除缓存失败";
  return ClearHistory(group, sender);
}

std::string ClearHistory(std::string_view group, std::string_view sender) {
  const std::string path = HistoryPath(group, sender);
  HistoryLock lock(path);
  Memory().Drop(path);
  switch (history_io::RemoveFile(path)) {
    case history_io::Removal::kRemoved: return "清除缓存成功";
    case history_io::Removal::kNothingThere: return "当前用户没有缓存哦！";
    case history_io::Removal::kFailed: break;
  }
  return "清除缓存失败";
}

void FinishLeftoverHistoryFiles() {
  const std::string dir = CacheDirectory();
  if (dir.empty()) return;
  // Writers hold the pair's lock from before their side files exist until after they are gone; one
  // that holds it now is left to finish, and what a crash left of it waits for the next start.
  history_io::FinishLeftovers(dir, sys::FileNames(dir),
                              [](const std::string& history, const std::function<void()>& finish) {
                                HistoryLock lock(history, std::try_to_lock);
                                if (lock.owns()) finish();
                              });
}

}  // namespace zevrin
