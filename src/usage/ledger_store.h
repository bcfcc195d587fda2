// Inside the ledger: the counts of each account by day, the days known in memory, and the day files.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "usage/ledger.h"
#include "usage/ledger_writer.h"

namespace zevrin::usage {

struct DayData {
  std::map<std::string, Counts, std::less<>> groups;
  std::map<std::pair<std::string, std::string>, EndpointCounts> endpoints;
  Counts total;                 // every group of the day
  std::uint64_t changes = 0;    // counted so far
  std::uint64_t written = 0;    // `changes` as of the last successful write
  void AddGroup(std::string_view group, const Counts& counts);
  void AddEndpoint(std::string_view entry, std::string_view model, const EndpointCounts& counts);
  bool Empty() const { return groups.empty() && endpoints.empty(); }
};

// One day file: a section per account. Parse gives false for a file that is not one (a line that is
// no section, comment or key=value of ours, a number that is not one); fields it does not know are
// passed over, so an older build reads a newer file.
using DayFile = std::map<std::string, DayData, std::less<>>;
std::string FormatDayFile(Day day, const DayFile& accounts);
bool ParseDayFile(std::string_view text, DayFile* out);

class LedgerStore {
 public:
  LedgerStore();
  ~LedgerStore();
  // Runs `change` on the account's counts of `day` under the account's lock.
  template <class F>
  void Change(std::string_view account, Day day, F&& change) {
    NoteDay(day);
    {
      AccountLedger& a = Account(account);
      std::lock_guard<std::mutex> lock(a.mutex);
      DayData& d = a.days[day];
      change(d);
      ++d.changes;
    }
    MarkPending();
  }
  // Runs `read(day, data)` for each day from..to the account has counts for.
  template <class F>
  void Read(std::string_view account, Day from, Day to, F&& read) {
    AccountLedger* a = FindAccount(account);
    if (!a) return;
    std::lock_guard<std::mutex> lock(a->mutex);
    for (auto it = a->days.lower_bound(from); it != a->days.end() && it->first <= to; ++it) read(it->first, it->second);
  }
  void LoadDays(Day from, Day to);  // reads the files of days not yet in memory
  void Start(std::string_view data_directory);
  bool Flush();
  void FlushIfDue();
  std::string Directory() const;
  void Reset();
  void SetLog(std::function<void(std::string_view)> log);
  void SetFlushInterval(std::int64_t ms);
  bool WriterRunning() { return writer_.RunningForTest(); }

 private:
  struct AccountLedger {
    std::mutex mutex;
    std::map<Day, DayData> days;
  };
  void NoteDay(Day day);
  // Something is unwritten: the first count after a write starts the writer.
  void MarkPending();
  std::int64_t NextWriteMs();   // the writer's due time; -1: nothing it can write
  void WriteFromWriter();       // on the writer's thread
  AccountLedger& Account(std::string_view account);
  AccountLedger* FindAccount(std::string_view account);
  std::vector<std::pair<std::string, AccountLedger*>> Accounts();
  // days_mutex_ held; the day is known after, unless there is no directory or its file cannot be read.
  void LoadDayLocked(Day day);
  bool ForgetDayIfWrittenLocked(Day day);  // days_mutex_ held; true: gone from every account
  bool FlushLocked();           // flush_mutex_ held
  void ForgetOldDaysLocked(Day today);
  void RemoveOldFiles(const std::string& dir, Day today);
  void Log(std::string_view line);
  // The day's file cannot be read or set aside now: said once until it can.
  void LogNotNow(Day day, std::string_view line);

  mutable std::shared_mutex accounts_mutex_;
  std::map<std::string, std::unique_ptr<AccountLedger>, std::less<>> accounts_;  // never erased
  std::mutex days_mutex_;
  std::set<Day> known_days_;  // their files are read into memory (or there were none)
  std::set<Day> unreadable_days_;  // their files could not be read lately: logged once
  std::atomic<Day> last_noted_{INT32_MIN};
  std::mutex flush_mutex_;
  std::atomic<bool> pending_{false};
  std::atomic<std::int64_t> last_flush_ms_{0};
  bool failing_ = false;  // the last write failed and the log heard of it; flush_mutex_
  mutable std::mutex dir_mutex_;
  std::string dir_;
  std::atomic<std::int64_t> interval_ms_{kFlushIntervalMs};
  std::mutex log_mutex_;
  std::function<void(std::string_view)> log_;
  bool log_set_ = false;
  LedgerWriter writer_;  // last: it stops before the rest goes
};

LedgerStore& Store();

}  // namespace zevrin::usage
