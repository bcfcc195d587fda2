// The writer's thread on POSIX: a std::thread, joined when it is stopped and when the library's
// statics go, so that no thread runs on in unloaded code (what it had not written stays unwritten).
#include "usage/ledger_writer.h"

namespace zevrin::usage {

bool LedgerWriter::StartThreadLocked() {
  // An earlier thread has left Run already (running_ was false): this only collects it.
  if (thread_.joinable()) thread_.join();
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void LedgerWriter::JoinThread() {
  std::thread done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done = std::move(thread_);
  }
  if (done.joinable()) done.join();
}

void LedgerWriter::EndAtExit() { Stop(); }

}  // namespace zevrin::usage
