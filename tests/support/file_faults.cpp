// FileFaults' state, which the platform's wrappers of the file calls consult.
#include "support/file_faults.h"

#include <mutex>

#include "support/file_faults_port.h"

namespace zevrin::testing {
namespace {

// Keeps one process-wide record of the faults a test has asked for. FileFaults' methods write it,
// and the platform's wrappers query it through the file_faults_port functions, possibly on other
// threads, so both sides take its mutex. The constructor clears the record before installing the
// wrappers, and the destructor removes them before clearing it. As there is only one record, two
// FileFaults objects alive together would disturb each other.
struct State {
  std::mutex mutex;
  std::string fail_path;
  int fail_times = 0;
  int failed = 0;
  std::function<void(const std::string&)> before_rename;
  std::string inode_path;
  std::uint64_t inode = 0;

  // The caller holds the mutex. inode may keep its old value, since it is read only while
  // inode_path is set.
  void Reset() {
    fail_path.clear();
    fail_times = 0;
    failed = 0;
    before_rename = nullptr;
    inode_path.clear();
  }
};

State& TheState() {
  static State state;
  return state;
}

}  // namespace

namespace file_faults_port {

bool ReadFails(const std::string& gbk_path) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.fail_times == 0 || s.fail_path != gbk_path) return false;
  // Only a positive count runs down: 2 gives two failures and then normal reads, while -1 stays
  // and fails every time.
  if (s.fail_times > 0) --s.fail_times;
  ++s.failed;
  return true;
}

void BeforeRename(const std::string& gbk_from) {
  std::function<void(const std::string&)> hook;
  {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The hook is copied under the lock and run outside it. A hook that reads a file or calls
    // FileFaults takes the same mutex, which is not recursive, and would otherwise deadlock.
    hook = s.before_rename;
  }
  if (hook) hook(gbk_from);
}

bool InodeHandedBack(const std::string& gbk_path, std::uint64_t* inode) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.inode_path.empty() || s.inode_path != gbk_path) return false;
  *inode = s.inode;
  return true;
}

}  // namespace file_faults_port

FileFaults::FileFaults() {
  {
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.Reset();
  }
  file_faults_port::Install();
}

FileFaults::~FileFaults() {
  file_faults_port::Uninstall();
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.Reset();
}

// Replaces any earlier request, as only one path is held. The count of failed reads carries on.
void FileFaults::FailReads(const std::string& gbk_path, int times) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.fail_path = gbk_path;
  s.fail_times = times;
}

int FileFaults::FailedReads() const {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.failed;
}

void FileFaults::BeforeTemporaryRename(std::function<void(const std::string& gbk_from)> hook) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.before_rename = std::move(hook);
}

void FileFaults::ChangeTimeFollowsWriteTime() { file_faults_port::ChangeTimeFollowsWriteTime(); }

void FileFaults::HandInodeBack(const std::string& gbk_path, std::uint64_t inode) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.inode_path = gbk_path;
  s.inode = inode;
}

}  // namespace zevrin::testing
