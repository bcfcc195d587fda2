// The usage ledger: what the bot asked, answered, failed, refused and spent, per local day, account
// and group, and per endpoint entry and model. Counting touches only memory (but for a day's first
// count, which reads that day's file); the counts reach
// 统计/<年-月-日>.ini through Flush, and the panel reads them through snapshots.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zevrin::usage {

// A local calendar day as days since 1970-01-01.
using Day = std::int32_t;
Day DayFromDate(int year, int month, int day);
void DateOfDay(Day d, int* year, int* month, int* day);
std::string DayText(Day d);                 // "2026-12-25"
bool ParseDayText(std::string_view text, Day* out);
// A count as the ledger's files and the budget setting write it: 1 to 18 ASCII digits, nothing else.
bool ParseDecimal(std::string_view text, std::int64_t* out);

// Today by the local clock, or by the clock a test set.
Day Today();
// Tests only: the local day from this function from now on (empty: the real clock). Returns the previous.
using DayClock = std::function<Day()>;
DayClock SetDayClockForTest(DayClock clock);

// Time from the question to its answer, in fixed buckets: bucket i holds times up to
// kLatencyBoundsMs[i]; the last bucket holds everything longer.
inline constexpr std::array<std::int64_t, 17> kLatencyBoundsMs = {
    100, 200, 300, 500, 750, 1000, 1500, 2000, 3000, 5000, 7500, 10000, 15000, 20000, 30000, 60000, 120000};
inline constexpr int kLatencyBuckets = static_cast<int>(kLatencyBoundsMs.size()) + 1;
struct LatencyHistogram {
  std::array<std::int64_t, kLatencyBuckets> counts{};
  void Add(std::int64_t ms);
  void Merge(const LatencyHistogram& other);
  std::int64_t Total() const;
};
// The bucket bound under which the given share (0..1) of the times lie: 0 with no times; the last
// bucket reads as its lower bound, as nothing longer is known.
std::int64_t LatencyQuantileMs(const LatencyHistogram& h, double share);
inline std::int64_t MedianMs(const LatencyHistogram& h) { return LatencyQuantileMs(h, 0.5); }
inline std::int64_t Percentile95Ms(const LatencyHistogram& h) { return LatencyQuantileMs(h, 0.95); }

// Why a question got no answer: the order of the reply reader's failure categories after "none"
// (index 0 here is its first real category, 密钥无效). The day files store the names, so a kind is
// only ever added at the end.
inline constexpr int kFailureKinds = 11;
inline constexpr int kNoAnswerKind = 9;  // 未生成回答: what a failure nobody put in a category counts as
const char* FailureKindName(int kind);  // GBK; "" outside 0..kFailureKinds-1
// Why a question got no request.
enum class Refusal { kRateLimit, kQueueFull, kBudget, kFiltered };
inline constexpr int kRefusalKinds = 4;
const char* RefusalName(Refusal r);     // GBK

// The counts of one group (or a sum of groups) over a day (or a range of days).
struct Counts {
  std::int64_t questions = 0;   // every question: answered + failed + refused
  std::int64_t answered = 0;
  std::int64_t failed = 0;
  std::int64_t refused = 0;
  std::array<std::int64_t, kFailureKinds> failed_by{};
  std::array<std::int64_t, kRefusalKinds> refused_by{};
  std::int64_t prompt_tokens = 0;
  std::int64_t completion_tokens = 0;
  std::int64_t without_usage = 0;  // replies that reported no tokens: never estimated
  LatencyHistogram latency;        // answered questions only
  LatencyHistogram first_text;     // answered questions: time to the answer's first piece
  void Merge(const Counts& other);
  std::int64_t Tokens() const { return prompt_tokens + completion_tokens; }
};

// One endpoint entry and model over a day (or a range).
struct EndpointCounts {
  std::int64_t requests = 0;
  std::int64_t failures = 0;     // questions this entry did not answer
  std::int64_t prompt_tokens = 0;
  std::int64_t completion_tokens = 0;
  std::int64_t without_usage = 0;
  LatencyHistogram latency;      // uses that answered
  void Merge(const EndpointCounts& other);
  std::int64_t Tokens() const { return prompt_tokens + completion_tokens; }
};

// What one question did, as the message path reports it.
struct EndpointUse {
  std::string entry_name;  // "接口2"
  std::string model;
  int requests = 0;
  bool failed = false;
  bool usage_present = false;
  std::int64_t prompt_tokens = 0;
  std::int64_t completion_tokens = 0;
  std::int64_t elapsed_ms = 0;
};
struct QuestionRecord {
  std::string account;
  std::string group;              // "0" for the debug window
  bool answered = false;
  int failure_kind = -1;          // when not answered: 0..kFailureKinds-1
  bool usage_present = false;
  std::int64_t prompt_tokens = 0;
  std::int64_t completion_tokens = 0;
  std::int64_t elapsed_ms = 0;    // question to answer
  std::int64_t first_text_ms = -1;  // to the answer's first piece (a whole reply: to the reply); -1: none
  std::vector<EndpointUse> uses;  // one per entry asked, in order
};

// Counting: memory only (a day's first count reads that day's file), safe from any thread.
void CountQuestion(const QuestionRecord& record);
void CountRefused(std::string_view account, std::string_view group, Refusal why);
// Tests only: adds the counts as they stand to the given day.
void AddCountsForTest(std::string_view account, Day day, std::string_view group, const Counts& counts);
void AddEndpointCountsForTest(std::string_view account, Day day, std::string_view entry, std::string_view model,
                              const EndpointCounts& counts);

// The account's tokens of today, for the budget.
std::int64_t TokensToday(std::string_view account);

// What the panel shows: one account over the days from..to (both included).
struct DayTotals {
  Day day = 0;
  Counts counts;
};
struct GroupTotals {
  std::string group;   // 群号 in decimal
  Counts counts;
};
struct EndpointTotals {
  std::string entry_name;
  std::string model;
  EndpointCounts counts;
};
struct AccountSnapshot {
  std::string account;
  Day from = 0, to = 0;
  std::vector<DayTotals> days;            // one per day from..to, oldest first, zeros included
  std::vector<GroupTotals> groups;        // groups with any count in the range, by group number
  std::vector<EndpointTotals> endpoints;  // by entry name, then model
  Counts total;                           // the whole range
};
// Days not counted in this run are read from their files (once; a damaged one is set aside).
AccountSnapshot Snapshot(std::string_view account, Day from, Day to);

// Files. Start: the directory (data directory + "统计/") is created, files older than
// kKeepDays removed, today's file read back (a damaged one renamed to .bad with a log line; one that
// cannot be read now is tried again later and never written over).
// Calling it again first writes what it can; written days are then read again from their files,
// unwritten ones stay in memory. No count is lost or read twice.
// A thread that runs only while counts are unwritten writes them kFlushIntervalMs after the last
// write at the latest, whether or not another message comes; on Windows it keeps the DLL loaded
// until it has written them.
inline constexpr int kKeepDays = 400;
inline constexpr std::int64_t kFlushIntervalMs = 60000;
void StartLedger(std::string_view data_directory);
// Writes every day that changed since its last write; true when all were written (a day whose file
// could not be read yet is not).
bool FlushLedger();
// Flushes when kFlushIntervalMs passed since the last write and something changed; cheap otherwise,
// and never waits for a flush another thread is doing.
void FlushLedgerIfDue();
std::string LedgerDirectory();             // GBK, with a trailing separator; empty before StartLedger
std::string DayFileName(Day d);            // "2026-12-25.ini"
// Where log lines go (by default the host's log); an empty function: nowhere.
void SetLedgerLog(std::function<void(std::string_view gbk_line)> log);
// Tests only: stops the writer, forgets every count and the directory; log lines go to the host's
// log again, and the interval is kFlushIntervalMs again.
void ResetLedgerForTest();
// Tests only: the interval between writes (for the writer and FlushLedgerIfDue); 0: kFlushIntervalMs.
void SetLedgerFlushIntervalForTest(std::int64_t ms);
bool LedgerWriterRunningForTest();

// The daily budget: 每日令牌上限 of the account in 账号配置.ini; 0 when absent, empty or not a
// non-negative number (no budget).
inline constexpr char kKeyDailyTokenLimit[] = "每日令牌上限";
std::int64_t ReadDailyTokenLimit(std::string_view account);
bool WriteDailyTokenLimit(std::string_view account, std::int64_t limit);  // 0 removes the key
// True when the account has a budget and today's tokens reached it.
bool BudgetReached(std::string_view account);
// True for the account's first budget refusal of today only: that one goes to the log.
bool FirstBudgetRefusalToday(std::string_view account);
// What a refused member gets: 额度提示 of [对话] in 部署配置.ini; empty: nothing is sent.
inline constexpr char kKeyBudgetHint[] = "额度提示";
inline constexpr char kDefaultBudgetHint[] = "今日额度已用完，明天再来吧。";
std::string ReadBudgetHint();

}  // namespace zevrin::usage
