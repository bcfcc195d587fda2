// The writer's loop, the same on every target: wait for the due time, write, and end as soon as
// nothing is left unwritten. The platform files start and end the thread.
#include "usage/ledger_writer.h"

#include <chrono>

#include "system/system.h"

namespace zevrin::usage {

LedgerWriter::LedgerWriter(std::function<std::int64_t()> next_due_ms, std::function<void()> write)
    : next_due_ms_(std::move(next_due_ms)), write_(std::move(write)) {}

LedgerWriter::~LedgerWriter() { EndAtExit(); }

bool LedgerWriter::Wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) {
    changed_.notify_all();
    return true;
  }
  if (stop_) return false;
  running_ = true;
  if (!StartThreadLocked()) {
    running_ = false;
    return false;
  }
  return true;
}

void LedgerWriter::Nudge() {
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.notify_all();
}

void LedgerWriter::Stop() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stop_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !running_; });
  }
  JoinThread();
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = false;
}

bool LedgerWriter::RunningForTest() {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

void LedgerWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    // Read under the lock: a count that comes after this reading finds running_ false and starts
    // another thread, one that came before it is seen here.
    const std::int64_t due = next_due_ms_();
    if (due < 0) break;
    const std::int64_t now = sys::SteadyMs();
    if (now < due) {
      changed_.wait_for(lock, std::chrono::milliseconds(due - now));
      continue;
    }
    lock.unlock();
    write_();
    lock.lock();
  }
  running_ = false;
  changed_.notify_all();
}

}  // namespace zevrin::usage
