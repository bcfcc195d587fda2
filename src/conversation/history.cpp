// History files: paths, reading, atomic rewriting, clearing, and the per-path lock registry.
#include "conversation/history.h"

#include <mutex>
#include <unordered_map>

#include "config/paths.h"
#include "conversation/history_io.h"

namespace zevrin {

struct HistoryLock::Slot {
  std::mutex mutex;
  int users = 0;  // guarded by the registry mutex
};

namespace {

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

}  // namespace

HistoryLock::HistoryLock(std::string_view path) : path_(path) {
  LockRegistry& reg = Registry();
  {
    std::lock_guard<std::mutex> guard(reg.mutex);
    auto& slot = reg.slots[path_];
    if (!slot) slot = std::make_unique<Slot>();
    slot_ = slot.get();
    ++slot_->users;
  }
  slot_->mutex.lock();
}

HistoryLock::~HistoryLock() {
  slot_->mutex.unlock();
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

std::string ReadHistory(std::string_view path) {
  Bytes bytes;
  if (!history_io::ReadWholeFile(path, &bytes)) return {};
  std::size_t nul = bytes.find('\0');
  if (nul != Bytes::npos) bytes.resize(nul);
  return bytes;
}

bool WriteHistory(std::string_view path, std::string_view text) {
  return history_io::ReplaceWholeFile(path, text);
}

std::string AppendHistoryObject(std::string_view history, std::string_view object) {
  std::string out;
  out.reserve(history.size() + object.size() + 1);
  out.append(history);
  if (!history.empty()) out.push_back(',');
  out.append(object);
  return out;
}

std::string ClearHistory(std::string_view group, std::string_view sender) {
  const std::string path = HistoryPath(group, sender);
  HistoryLock lock(path);
  if (!history_io::FileExists(path)) return "当前用户没有缓存哦！";
  return history_io::RemoveFile(path) ? "清除缓存成功" : "清除缓存失败";
}

}  // namespace zevrin
