// The ledger's writer: a thread that lives only while counts are unwritten and writes them once the
// interval since the last write has passed, so that a quiet host loses no more than that interval.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace zevrin::usage {

class LedgerWriter {
 public:
  // `next_due_ms`: when the next write is due (sys::SteadyMs), or -1 when there is nothing to write;
  // `write`: one write, on the writer's thread.
  LedgerWriter(std::function<std::int64_t()> next_due_ms, std::function<void()> write);
  ~LedgerWriter();
  LedgerWriter(const LedgerWriter&) = delete;
  LedgerWriter& operator=(const LedgerWriter&) = delete;

  // Counts are waiting: starts the thread when none runs, else lets it look at the due time again.
  // False when no thread could be started (the writes after messages still come).
  bool Wake();
  // Lets a running thread look again (a write by another thread, a new interval); starts none.
  void Nudge();
  // Ends the thread without a write and waits until it has left the writer; Wake starts one again.
  void Stop();
  bool RunningForTest();

 private:
  void Run();                // the thread's body
  bool StartThreadLocked();  // platform part; mutex_ held, running_ already set
  void JoinThread();         // platform part; after the thread left Run
  void EndAtExit();          // platform part; from the destructor

  std::function<std::int64_t()> next_due_ms_;
  std::function<void()> write_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;  // a thread is inside Run (or about to be)
  bool stop_ = false;
  std::thread thread_;    // the POSIX thread, joined; the Windows one is never joined
};

}  // namespace zevrin::usage
