// Counting and snapshots of the usage ledger: memory only, a lock per account so that accounts never
// wait for each other. The files are ledger_file.cpp's.
#include "usage/ledger.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#include "system/system.h"
#include "usage/ledger_store.h"

namespace zevrin::usage {
namespace {

constexpr const char* kFailureNames[kFailureKinds] = {
    "密钥无效", "余额不足", "请求过于频繁", "模型不可用", "内容被拦截",
    "对话过长", "参数不被接受", "服务繁忙", "网络错误", "未生成回答", "未配置接口",
};
constexpr const char* kRefusalNames[kRefusalKinds] = {"频率限制", "队列已满", "额度用完", "内容过滤"};

std::mutex g_clock_mutex;
// Guarded by g_clock_mutex. Shared ownership lets Today keep a clock alive while calling it, even
// if it is replaced meanwhile.
std::shared_ptr<const DayClock> g_clock;
// Raised while a test clock is set: the real clock takes no lock.
std::atomic<bool> g_clock_set{false};

// Days from the civil date (proleptic Gregorian), after Howard Hinnant's days_from_civil.
Day DaysFromCivil(int y, int m, int d) {
  // The year is taken to start in March, which puts the leap day at its end; January and February
  // therefore belong to the year before.
  y -= m <= 2;
  // Division in C++ rounds toward zero, so negative years are shifted to round down: year -1 gives
  // era -1, not 0.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // March counts as month 0, and the 153 formula gives the days before a month: January is month
  // 10, and (1530 + 2) / 5 = 306.
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days. For 1970-01-01, era 4 and day 135080 within it give
  // 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

}  // namespace

Day DayFromDate(int year, int month, int day) { return DaysFromCivil(year, month, day); }

// The inverse of DaysFromCivil, by the same March years and eras. Day 0 gives era 4, year 369 of
// the era and day 306 of that year, which is 1970-01-01.
void DateOfDay(Day z, int* year, int* month, int* day) {
  z += 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = z - era * 146097;
  // Takes out the leap days before dividing by 365, so that the last day of a leap year does not
  // spill into the next one.
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  const int d = doy - (153 * mp + 2) / 5 + 1;
  // Turns the March-based month back: 0 to 9 become March to December, 10 and 11 become January
  // and February, for which the year then goes up by one.
  const int m = mp + (mp < 10 ? 3 : -9);
  *year = yoe + era * 400 + (m <= 2);
  *month = m;
  *day = d;
}

std::string DayText(Day d) {
  int y = 0, m = 0, dd = 0;
  DateOfDay(d, &y, &m, &dd);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, dd);
  return text;
}

// Takes exactly the form DayText writes for four-digit years, with leading zeros and no spaces.
// out is written only on success.
bool ParseDayText(std::string_view t, Day* out) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  int parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i) {
    for (std::size_t k = 0; k < lengths[i]; ++k) {
      const char c = t[starts[i] + k];
      if (c < '0' || c > '9') return false;
      parts[i] = parts[i] * 10 + (c - '0');
    }
  }
  if (parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31) return false;
  // The conversion accepts a day past the end of a month and runs into the next, so February 30 of
  // 2026 becomes March 2. Converting back and comparing exposes this.
  const Day d = DayFromDate(parts[0], parts[1], parts[2]);
  int y = 0, m = 0, dd = 0;
  DateOfDay(d, &y, &m, &dd);
  if (y != parts[0] || m != parts[1] || dd != parts[2]) return false;  // 2026-02-30
  *out = d;
  return true;
}

// Digits only: a sign, a space or an empty text is refused, and out then stays unchanged. Leading
// zeros count toward the length.
bool ParseDecimal(std::string_view text, std::int64_t* out) {
  if (text.empty() || text.size() > 18) return false;  // 18 digits cannot pass a 64-bit count
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

Day Today() {
  // The acquire pairs with the release in SetDayClockForTest, so a thread that sees the flag
  // raised also sees what was written before it.
  if (g_clock_set.load(std::memory_order_acquire)) {
    std::shared_ptr<const DayClock> fake;
    {
      std::lock_guard<std::mutex> lock(g_clock_mutex);
      // The clock is copied under the lock and called outside it, so a clock that itself calls
      // SetDayClockForTest does not deadlock.
      fake = g_clock;
    }
    // The clock may have been removed between the flag test and the lock; the real time is then
    // used.
    if (fake) return (*fake)();
  }
  const sys::LocalTime t = sys::LocalTimeNow();
  return DayFromDate(t.year, t.month, t.day);
}

// Returns the clock set before, or an empty one, so that a test can put it back. Passing an empty
// clock returns to real time.
DayClock SetDayClockForTest(DayClock clock) {
  std::lock_guard<std::mutex> lock(g_clock_mutex);
  DayClock previous = g_clock ? *g_clock : DayClock();
  g_clock = clock ? std::make_shared<const DayClock>(std::move(clock)) : nullptr;
  g_clock_set.store(g_clock != nullptr, std::memory_order_release);
  return previous;
}

void LatencyHistogram::Add(std::int64_t ms) {
  // Finds the first bound not below ms, so a time equal to a bound belongs to that bound's bucket.
  // A time above the last bound gets the index just past the bounds, the open-ended bucket.
  const auto at = std::lower_bound(kLatencyBoundsMs.begin(), kLatencyBoundsMs.end(), ms);
  ++counts[static_cast<std::size_t>(at - kLatencyBoundsMs.begin())];
}

void LatencyHistogram::Merge(const LatencyHistogram& other) {
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] += other.counts[i];
}

std::int64_t LatencyHistogram::Total() const {
  std::int64_t total = 0;
  for (std::int64_t c : counts) total += c;
  return total;
}

// The answer is the upper bound of a bucket, not a measured time. With no times at all it is 0.
std::int64_t LatencyQuantileMs(const LatencyHistogram& h, double share) {
  const std::int64_t total = h.Total();
  if (total == 0) return 0;
  share = std::clamp(share, 0.0, 1.0);
  // The smallest bucket holding at least ceil(share * total) of the times (at least one).
  std::int64_t rank = static_cast<std::int64_t>(share * static_cast<double>(total));
  // Rounds up by hand: 10 times and a share of 0.75 give 7.5, cut to 7 and raised to 8. A share of
  // 0 would give rank 0, which the next line lifts to 1.
  if (static_cast<double>(rank) < share * static_cast<double>(total)) ++rank;
  rank = std::max<std::int64_t>(rank, 1);
  std::int64_t seen = 0;
  for (std::size_t i = 0; i < h.counts.size(); ++i) {
    seen += h.counts[i];
    // The open-ended bucket has no upper bound, so the last bound stands in, and the true time may
    // be longer.
    if (seen >= rank) return i < kLatencyBoundsMs.size() ? kLatencyBoundsMs[i] : kLatencyBoundsMs.back();
  }
  return kLatencyBoundsMs.back();
}

const char* FailureKindName(int kind) { return kind >= 0 && kind < kFailureKinds ? kFailureNames[kind] : ""; }

const char* RefusalName(Refusal r) {
  const int i = static_cast<int>(r);
  return i >= 0 && i < kRefusalKinds ? kRefusalNames[i] : "";
}

void Counts::Merge(const Counts& o) {
  questions += o.questions;
  answered += o.answered;
  failed += o.failed;
  refused += o.refused;
  for (int i = 0; i < kFailureKinds; ++i) failed_by[i] += o.failed_by[i];
  for (int i = 0; i < kRefusalKinds; ++i) refused_by[i] += o.refused_by[i];
  prompt_tokens += o.prompt_tokens;
  completion_tokens += o.completion_tokens;
  without_usage += o.without_usage;
  latency.Merge(o.latency);
  first_text.Merge(o.first_text);
}

void EndpointCounts::Merge(const EndpointCounts& o) {
  requests += o.requests;
  failures += o.failures;
  prompt_tokens += o.prompt_tokens;
  completion_tokens += o.completion_tokens;
  without_usage += o.without_usage;
  latency.Merge(o.latency);
}

namespace {

Counts QuestionCounts(const QuestionRecord& r) {
  Counts c;
  c.questions = 1;
  if (r.answered) {
    c.answered = 1;
    c.latency.Add(std::max<std::int64_t>(r.elapsed_ms, 0));
    if (r.first_text_ms >= 0) c.first_text.Add(r.first_text_ms);
  } else {
    c.failed = 1;
    // A failure nobody put in a category is one with no usable answer.
    const int kind = r.failure_kind >= 0 && r.failure_kind < kFailureKinds ? r.failure_kind : kNoAnswerKind;
    ++c.failed_by[static_cast<std::size_t>(kind)];
  }
  if (r.usage_present) {
    c.prompt_tokens = std::max<std::int64_t>(r.prompt_tokens, 0);
    c.completion_tokens = std::max<std::int64_t>(r.completion_tokens, 0);
  } else if (r.answered) {
    c.without_usage = 1;
  }
  return c;
}

// Counts one endpoint's part in a question. requests may exceed 1, yet failures, missing usage and
// latency count at most once per use.
EndpointCounts UseCounts(const EndpointUse& u) {
  EndpointCounts c;
  c.requests = std::max(u.requests, 0);
  c.failures = u.failed ? 1 : 0;
  if (u.usage_present) {
    c.prompt_tokens = std::max<std::int64_t>(u.prompt_tokens, 0);
    c.completion_tokens = std::max<std::int64_t>(u.completion_tokens, 0);
  } else if (!u.failed) {
    c.without_usage = 1;
  }
  if (!u.failed) c.latency.Add(std::max<std::int64_t>(u.elapsed_ms, 0));
  return c;
}

}  // namespace

void CountQuestion(const QuestionRecord& record) {
  const Counts counts = QuestionCounts(record);
  const Day today = Today();
  // The question counts once for its group and each use for its own entry and model: a question
  // with two uses adds one question and two endpoint records, all in the same Change.
  Store().Change(record.account, today, [&](DayData& day) {
    day.AddGroup(record.group, counts);
    for (const EndpointUse& use : record.uses) day.AddEndpoint(use.entry_name, use.model, UseCounts(use));
  });
}

void CountRefused(std::string_view account, std::string_view group, Refusal why) {
  Counts counts;
  // A refused question still counts as asked, but as neither answered nor failed, and it adds no
  // tokens or latency.
  counts.questions = 1;
  counts.refused = 1;
  ++counts.refused_by[static_cast<std::size_t>(why)];
  Store().Change(account, Today(), [&](DayData& day) { day.AddGroup(group, counts); });
}

void AddCountsForTest(std::string_view account, Day day, std::string_view group, const Counts& counts) {
  Store().Change(account, day, [&](DayData& d) { d.AddGroup(group, counts); });
}

void AddEndpointCountsForTest(std::string_view account, Day day, std::string_view entry, std::string_view model,
                              const EndpointCounts& counts) {
  Store().Change(account, day, [&](DayData& d) { d.AddEndpoint(entry, model, counts); });
}

std::int64_t TokensToday(std::string_view account) {
  std::int64_t tokens = 0;
  const Day today = Today();  // once: two reads could straddle midnight
  Store().Read(account, today, today, [&](Day, const DayData& day) { tokens += day.total.Tokens(); });
  return tokens;
}

AccountSnapshot Snapshot(std::string_view account, Day from, Day to) {
  AccountSnapshot s;
  s.account = std::string(account);
  if (to < from) std::swap(from, to);
  // Both ends count, hence the - 1: if 30 days were kept, a range ending on day 100 could start no
  // earlier than day 71.
  from = std::max(from, to - (kKeepDays - 1));  // nothing older is kept
  s.from = from;
  s.to = to;
  // Loading comes before Read, so that the requested days are in the store when they are summed.
  Store().LoadDays(from, to);
  // Each day of the range gets a row, even one without counts. This makes d - from a valid index
  // in the callback below.
  for (Day d = from; d <= to; ++d) s.days.push_back(DayTotals{d, {}});
  std::map<std::string, Counts, std::less<>> groups;
  // Keyed by entry and model together, so one entry used with two models gives two rows, in order
  // of entry and then model.
  std::map<std::pair<std::string, std::string>, EndpointCounts> endpoints;
  Store().Read(account, from, to, [&](Day d, const DayData& day) {
    s.days[static_cast<std::size_t>(d - from)].counts.Merge(day.total);
    s.total.Merge(day.total);
    for (const auto& [group, counts] : day.groups) groups[group].Merge(counts);
    for (const auto& [key, counts] : day.endpoints) endpoints[key].Merge(counts);
  });
  for (auto& [group, counts] : groups) s.groups.push_back(GroupTotals{group, counts});
  // Group numbers sort as numbers, not as texts.
  std::stable_sort(s.groups.begin(), s.groups.end(), [](const GroupTotals& a, const GroupTotals& b) {
    // Shorter texts come first and equal lengths compare as text, so 9 stands before 10, where
    // plain text order would put 10 first.
    return a.group.size() != b.group.size() ? a.group.size() < b.group.size() : a.group < b.group;
  });
  for (auto& [key, counts] : endpoints) s.endpoints.push_back(EndpointTotals{key.first, key.second, counts});
  return s;
}

}  // namespace zevrin::usage
