// The usage ledger: what each kind of question adds, the latency quantiles, the day turning, the day
// files written and read back, damaged and old files, and many threads counting at once.
#include "usage/ledger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/settings.h"
#include "conversation/outcome_counts.h"
#include "conversation/reply_reader.h"
#include "messaging/test_data_dir.h"
#include "support/file_faults.h"
#include "support/gbk_print.h"
#include "system/system.h"
#include "usage/ledger_store.h"

namespace zevrin::usage {
namespace {

using testing::G;
using testing::Gbk;

// The day the fake clock starts on. Tests reach its neighbours by plain arithmetic, such as kDay +
// 1 for the next midnight or kDay - 401 for an expired file.
const Day kDay = DayFromDate(2026, 12, 25);

// The ledger is reached through free functions over state shared by the whole process, so each
// test begins and ends with a reset. The fixture gives a test its own data directory, a day it can
// move by assigning today_, and a log it can count lines in. Nothing is read from or written to
// the directory until the test calls StartLedger with it.
class LedgerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLedgerForTest();
    // The clock is set apart from the reset: tests that reset midway install a log again but no
    // clock, and still count on today_ being the current day.
    SetDayClockForTest([this] { return today_.load(); });
    // The sink may run on whichever thread makes the ledger log, so it locks. It captures the
    // fixture, as the clock does, and must not outlive it.
    SetLedgerLog([this](std::string_view line) {
      std::lock_guard<std::mutex> lock(log_mutex_);
      log_.push_back(std::string(line));
    });
  }
  void TearDown() override {
    // Puts the local clock back before the fixture goes, since the test clock reads today_ through
    // a captured pointer.
    SetDayClockForTest({});
    ResetLedgerForTest();
  }
  std::string DayPath(Day d) const { return dir_.text() + "统计/" + DayFileName(d); }
  std::string FileText(Day d) const {
    Bytes b;
    sys::ReadFile(DayPath(d), &b);
    return std::string(b.begin(), b.end());
  }
  // A group with no entry gives zero counts, so a missing group and an idle one look the same to
  // the caller.
  Counts GroupCounts(std::string_view account, std::string_view group, Day from, Day to) {
    for (const GroupTotals& g : Snapshot(account, from, to).groups) {
      if (g.group == group) return g.counts;
    }
    return {};
  }

  testing::TestDataDir dir_;
  // Atomic because counting threads and snapshot readers ask for the day at the same time.
  std::atomic<Day> today_{kDay};
  // Guards log_ inside the sink from SetUp; the test bodies read and clear log_ without it.
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

QuestionRecord Answered(std::string account, std::string group, std::int64_t prompt, std::int64_t completion,
                        std::int64_t ms) {
  QuestionRecord r;
  r.account = std::move(account);
  r.group = std::move(group);
  r.answered = true;
  r.usage_present = true;
  r.prompt_tokens = prompt;
  r.completion_tokens = completion;
  r.elapsed_ms = ms;
  r.first_text_ms = ms / 4;
  r.uses.push_back(EndpointUse{"接口1", "gpt-3.5-turbo", 1, false, true, prompt, completion, ms});
  return r;
}

bool SameCounts(const Counts& a, const Counts& b) {
  return a.questions == b.questions && a.answered == b.answered && a.failed == b.failed && a.refused == b.refused &&
         a.failed_by == b.failed_by && a.refused_by == b.refused_by && a.prompt_tokens == b.prompt_tokens &&
         a.completion_tokens == b.completion_tokens && a.without_usage == b.without_usage &&
         a.latency.counts == b.latency.counts && a.first_text.counts == b.first_text.counts;
}

TEST(LedgerDays, DatesAndTheirTexts) {
  // A Day is a plain number of days with 1970-01-01 as zero, which is why tests may add and
  // subtract it.
  EXPECT_EQ(DayFromDate(1970, 1, 1), 0);
  EXPECT_EQ(DayText(DayFromDate(2024, 2, 29)), "2024-02-29");
  EXPECT_EQ(DayFromDate(2027, 1, 1) - DayFromDate(2026, 12, 31), 1);
  Day d = 0;
  ASSERT_TRUE(ParseDayText("2026-12-25", &d));
  EXPECT_EQ(d, kDay);
  // The first two have the right shape but name no real date; the rest break the fixed form of
  // four, two and two digits with dashes.
  for (const char* bad : {"2026-02-30", "2026-13-01", "2026-1-01", "20261225", "2026-12-2x", ""}) {
    EXPECT_FALSE(ParseDayText(bad, &d)) << bad;
  }
}

// The one reading of a count, for the day files, the budget setting and the budget field.
TEST(LedgerDecimal, OnlyPlainDigitsUpToEighteen) {
  // Eighteen digits fit a signed 64-bit integer whatever they are, while nineteen may not, so the
  // limit on length also rules out overflow.
  struct Case {
    const char* text;
    bool ok;
    std::int64_t value;
  } cases[] = {
      {"0", true, 0},          {"007", true, 7},    {"123456789012345678", true, 123456789012345678},
      {"", false, 0},          {"-1", false, 0},    {"+1", false, 0},
      {" 1", false, 0},        {"1 ", false, 0},    {"1e3", false, 0},
      {"1234567890123456789", false, 0},             {"\xA3\xB1", false, 0} /* a full-width 1 in GBK */,
  };
  for (const Case& c : cases) {
    // A start value no accepted text can produce, since signs are refused; finding it afterwards
    // proves the output was not written.
    std::int64_t v = -1;
    EXPECT_EQ(ParseDecimal(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -1) << c.text;  // untouched when refused
  }
}

TEST(LedgerLatency, MedianAndPercentileFromTheBuckets) {
  // The histogram keeps only buckets, so a quantile is the upper bound of the bucket its rank
  // falls in: a single 40 ms answer reads as 100.
  struct Case {
    std::vector<std::int64_t> times_ms;
    std::int64_t median, p95;
  } cases[] = {
      {{}, 0, 0},
      {{40}, 100, 100},
      {{100, 101}, 100, 200},                    // a bound belongs to its own bucket
      {{900, 900, 900, 900, 900, 900, 900, 900, 900, 900, 900, 900, 900, 900, 900, 900, 900, 900, 900, 4000},
       1000, 1000},                              // 19 of 20 at or under 1 s: the 95th is 1 s
      {{900, 900, 900, 900, 900, 900, 900, 900, 900, 900, 900, 900, 900, 900, 900, 900, 900, 900, 4000, 4000},
       1000, 5000},
      {{500000}, 120000, 120000},                // past the last bound: only "longer" is known
  };
  // With 20 times the 95th percentile is the 19th in order. Given 19 of 900 ms it lies in the
  // bucket up to 1000; given 18 of 900 and two of 4000, the 19th is a 4000 and the result is that
  // bucket's bound, 5000.
  for (const Case& c : cases) {
    LatencyHistogram h;
    for (std::int64_t t : c.times_ms) h.Add(t);
    EXPECT_EQ(h.Total(), static_cast<std::int64_t>(c.times_ms.size()));
    EXPECT_EQ(MedianMs(h), c.median) << c.times_ms.size() << " times";
    EXPECT_EQ(Percentile95Ms(h), c.p95) << c.times_ms.size() << " times";
  }
}

// What one outcome of the exchange becomes: the category, the tokens, the entries asked.
TEST(LedgerOutcomes, EachOutcomeCountsUnderItsKind) {
  struct Case {
    const char* what;
    ChatOutcome outcome;
    bool answered;
    int kind;  // when failed
  } cases[] = {
      {"answer", ChatOutcome{"ok", "", false, ReplyFailure::kNone, {true, 7, 3}, {}}, true, -1},
      {"category", ChatOutcome{"", "x", false, ReplyFailure::kInvalidKey, {}, {}}, false, 0},
      {"error text with a category", ChatOutcome{"too long", "", false, ReplyFailure::kTooLong, {}, {}}, false, 5},
      {"transport cause", ChatOutcome{"", "请求 3 次，最后一次：无法连接", false, ReplyFailure::kNone, {}, {}}, false, 8},
      {"http cause", ChatOutcome{"", "请求 1 次，最后一次：HTTP 200，回复中没有回答", false, ReplyFailure::kNone, {}, {}},
       false, 9},
      {"never its turn", ChatOutcome{"", "总时限 180 秒内没有轮到", false, ReplyFailure::kNone, {}, {}}, false, 9},
      {"no endpoint configured", ChatOutcome{"", "x", false, ReplyFailure::kNotConfigured, {}, {}}, false, 10},
  };
  for (const Case& c : cases) {
    const QuestionRecord r = QuestionRecordOf("10001", "20001", c.outcome, 1234);
    EXPECT_EQ(r.answered, c.answered) << c.what;
    if (!c.answered) {
      EXPECT_EQ(r.failure_kind, c.kind) << c.what << ": " << FailureKindName(r.failure_kind);
    }
    EXPECT_EQ(r.usage_present, c.outcome.usage.present) << c.what;
  }
  ChatOutcome fallback{"ok", "", false, ReplyFailure::kNone, {true, 10, 4}, {}};
  fallback.uses.push_back(TargetUse{"接口1", "m1", 3, true, {}, 9000});
  fallback.uses.push_back(TargetUse{"接口2", "m2", 1, false, {true, 10, 4}, 800});
  fallback.first_text_ms = 9700;
  const QuestionRecord r = QuestionRecordOf("10001", "20001", fallback, 9800);
  EXPECT_EQ(r.first_text_ms, 9700);
  // A failed answer has no first piece to count, even when some text went out.
  ChatOutcome cut{"", "x", false, ReplyFailure::kNetwork, {}, {}};
  cut.first_text_ms = 300;
  EXPECT_EQ(QuestionRecordOf("10001", "20001", cut, 900).first_text_ms, -1);
  ASSERT_EQ(r.uses.size(), 2u);
  EXPECT_EQ(r.uses[0].entry_name, "接口1");
  EXPECT_TRUE(r.uses[0].failed);
  EXPECT_EQ(r.uses[0].requests, 3);
  EXPECT_EQ(r.uses[1].prompt_tokens, 10);
}

TEST(LedgerOutcomes, UsageOfTheReplyInEitherNamingOrNone) {
  // Usage is present as soon as one of the two fields holds a usable count, and the other then
  // reads as 0. Negative, fractional, textual or overlong values are not usable: the 23-digit
  // prompt count gives 0 while the 7 beside it still counts.
  struct Case {
    const char* json;
    bool present;
    std::int64_t prompt, completion;
  } cases[] = {
      {R"({"usage":{"prompt_tokens":12,"completion_tokens":30,"total_tokens":42}})", true, 12, 30},
      {R"({"usage":{"input_tokens":5,"output_tokens":8}})", true, 5, 8},
      {R"({"usage":{"prompt_tokens":12}})", true, 12, 0},
      {R"({"choices":[]})", false, 0, 0},
      {R"({"usage":null})", false, 0, 0},
      {R"({"usage":{"prompt_tokens":-3,"completion_tokens":"many"}})", false, 0, 0},
      {R"({"usage":{"prompt_tokens":1.5}})", false, 0, 0},
      {R"({"usage":{"prompt_tokens":99999999999999999999999,"completion_tokens":7}})", true, 0, 7},
      {R"({"usage":{"prompt_tokens":1234567890123456}})", false, 0, 0},  // past 15 digits: no count
  };
  for (const Case& c : cases) {
    const ReplyUsage u = ReadReply(200, "", c.json, "").usage;
    EXPECT_EQ(u.present, c.present) << c.json;
    EXPECT_EQ(u.prompt_tokens, c.prompt) << c.json;
    EXPECT_EQ(u.completion_tokens, c.completion) << c.json;
  }
}

TEST_F(LedgerTest, CountsPerGroupKindAndEndpoint) {
  CountQuestion(Answered("10001", "20001", 100, 40, 800));
  QuestionRecord no_usage = Answered("10001", "20001", 0, 0, 2500);
  no_usage.usage_present = false;
  no_usage.uses[0].usage_present = false;
  no_usage.first_text_ms = -1;  // no time to a first piece known
  CountQuestion(no_usage);
  QuestionRecord failed;
  failed.account = "10001";
  failed.group = "20002";
  failed.failure_kind = 8;
  failed.uses.push_back(EndpointUse{"接口1", "gpt-3.5-turbo", 3, true, false, 0, 0, 6000});
  CountQuestion(failed);
  CountRefused("10001", "20002", Refusal::kRateLimit);
  CountRefused("10001", "20002", Refusal::kBudget);
  CountRefused("10001", "20001", Refusal::kQueueFull);
  CountQuestion(Answered("10002", "20001", 5, 5, 100));  // another account stays apart

  const AccountSnapshot s = Snapshot("10001", kDay, kDay);
  ASSERT_EQ(s.groups.size(), 2u);
  const Counts& g1 = s.groups[0].counts;
  EXPECT_EQ(s.groups[0].group, "20001");
  EXPECT_EQ(g1.questions, 3);
  EXPECT_EQ(g1.answered, 2);
  EXPECT_EQ(g1.refused_by[static_cast<int>(Refusal::kQueueFull)], 1);
  EXPECT_EQ(g1.prompt_tokens, 100);
  EXPECT_EQ(g1.completion_tokens, 40);
  EXPECT_EQ(g1.without_usage, 1);  // counted as such, never estimated
  EXPECT_EQ(MedianMs(g1.latency), 1000);
  EXPECT_EQ(g1.first_text.Total(), 1);
  EXPECT_EQ(MedianMs(g1.first_text), 200);  // 800 / 4
  const Counts& g2 = s.groups[1].counts;
  EXPECT_EQ(g2.questions, 3);
  EXPECT_EQ(g2.failed, 1);
  EXPECT_EQ(g2.failed_by[8], 1);
  EXPECT_EQ(g2.refused, 2);
  EXPECT_EQ(g2.latency.Total(), 0);  // no answer, no time to it
  EXPECT_EQ(g2.first_text.Total(), 0);
  EXPECT_EQ(s.total.questions, 6);
  EXPECT_EQ(s.total.Tokens(), 140);
  ASSERT_EQ(s.endpoints.size(), 1u);
  EXPECT_EQ(s.endpoints[0].counts.requests, 5);
  EXPECT_EQ(s.endpoints[0].counts.failures, 1);
  EXPECT_EQ(s.endpoints[0].counts.without_usage, 1);
  EXPECT_EQ(s.endpoints[0].counts.latency.Total(), 2);
  EXPECT_EQ(TokensToday("10001"), 140);
  EXPECT_EQ(TokensToday("10002"), 10);
  EXPECT_EQ(TokensToday("10003"), 0);
}

TEST_F(LedgerTest, TheDayTurnsAtMidnight) {
  CountQuestion(Answered("10001", "20001", 60, 40, 100));
  today_ = kDay + 1;
  // Today's tokens start from zero with the new day, though nothing was flushed or restarted.
  EXPECT_EQ(TokensToday("10001"), 0);
  CountQuestion(Answered("10001", "20001", 1, 2, 100));
  CountQuestion(Answered("10001", "20001", 1, 2, 100));
  // Both ends of the range belong to it, so kDay - 28 to kDay + 1 makes 30 entries, with kDay at
  // index 28 and the next day at 29.
  const AccountSnapshot s = Snapshot("10001", kDay - 28, kDay + 1);
  ASSERT_EQ(s.days.size(), 30u);
  EXPECT_EQ(s.days.front().day, kDay - 28);
  EXPECT_EQ(s.days[28].counts.answered, 1);
  EXPECT_EQ(s.days[29].counts.answered, 2);
  EXPECT_EQ(s.days[29].counts.Tokens(), 6);
  // A day without counts keeps its place with zeros, so an index into days can be worked out from
  // the date.
  EXPECT_EQ(s.days[0].counts.questions, 0);
  EXPECT_EQ(TokensToday("10001"), 6);
}

// Today's tokens are of one day even when midnight passes while they are read.
TEST_F(LedgerTest, TodaysTokensAreOfOneDayAcrossMidnight) {
  CountQuestion(Answered("10001", "20001", 6, 4, 100));
  today_ = kDay + 1;
  CountQuestion(Answered("10001", "20001", 2, 3, 100));
  std::atomic<int> reads{0};
  // If TokensToday read the clock a second time it would mix the two days or answer for the new
  // one. The expected 10 is exactly the first day's 6 + 4. The lambda refers to a local counter,
  // so another clock replaces it before the test ends.
  SetDayClockForTest([&reads] { return reads++ == 0 ? kDay : kDay + 1; });  // midnight after the first read
  EXPECT_EQ(TokensToday("10001"), 10);
  SetDayClockForTest([this] { return today_.load(); });
  EXPECT_EQ(TokensToday("10001"), 5);
  // Without a test clock, the local clock.
  SetDayClockForTest({});
  const sys::LocalTime t = sys::LocalTimeNow();
  const Day real = Today();
  // The date was taken before Today() ran, and midnight may have passed between the two.
  EXPECT_TRUE(real == DayFromDate(t.year, t.month, t.day) || real == DayFromDate(t.year, t.month, t.day) + 1);
}

TEST_F(LedgerTest, FlushWritesReadableDayFilesThatReadBack) {
  StartLedger(dir_.text());
  CountQuestion(Answered("10001", "5550001", 100, 40, 800));
  QuestionRecord odd = Answered("10001", "0", 3, 4, 120000);
  odd.uses[0].model = "models/gemini-1.5=pro; x";  // dots, '=', ';' and a blank in a model name
  CountQuestion(odd);
  CountRefused("10002", "7", Refusal::kBudget);
  today_ = kDay + 1;
  CountQuestion(Answered("10001", "5550001", 1, 1, 50));
  ASSERT_TRUE(FlushLedger());

  const std::string text = FileText(kDay);
  EXPECT_NE(text.find("[10001]\r\n"), std::string::npos) << GbkToUtf8(text);
  EXPECT_NE(text.find("群5550001.问题=1\r\n"), std::string::npos) << GbkToUtf8(text);
  EXPECT_NE(text.find("群5550001.首段用时=0,1,0,"), std::string::npos) << GbkToUtf8(text);  // 200 ms
  EXPECT_NE(text.find("群7.拒绝-额度用完=1\r\n"), std::string::npos) << GbkToUtf8(text);
  EXPECT_NE(text.find("端点.接口1.models/gemini-1.5%3Dpro%3B%20x.请求=1\r\n"), std::string::npos) << GbkToUtf8(text);
  EXPECT_FALSE(FileText(kDay + 1).empty());

  const AccountSnapshot before = Snapshot("10001", kDay, kDay + 1);
  const AccountSnapshot other_before = Snapshot("10002", kDay, kDay);
  ResetLedgerForTest();
  SetLedgerLog([](std::string_view) {});
  StartLedger(dir_.text());  // today (kDay + 1) is read back; kDay when a snapshot asks
  EXPECT_EQ(TokensToday("10001"), 2);
  const AccountSnapshot after = Snapshot("10001", kDay, kDay + 1);
  ASSERT_EQ(after.groups.size(), before.groups.size());
  for (std::size_t i = 0; i < after.groups.size(); ++i) {
    EXPECT_EQ(after.groups[i].group, before.groups[i].group);
    EXPECT_TRUE(SameCounts(after.groups[i].counts, before.groups[i].counts)) << after.groups[i].group;
  }
  ASSERT_EQ(after.endpoints.size(), 2u);
  EXPECT_EQ(after.endpoints[1].model, "models/gemini-1.5=pro; x");
  EXPECT_EQ(after.endpoints[1].counts.latency.counts, before.endpoints[1].counts.latency.counts);
  EXPECT_TRUE(SameCounts(after.total, before.total));
  EXPECT_TRUE(SameCounts(Snapshot("10002", kDay, kDay).total, other_before.total));

  // Counting goes on from what was read, and a second start first writes what is unwritten.
  CountQuestion(Answered("10001", "5550001", 1, 1, 50));
  StartLedger(dir_.text());
  EXPECT_EQ(TokensToday("10001"), 4);
  EXPECT_EQ(GroupCounts("10001", "5550001", kDay + 1, kDay + 1).answered, 2);
}

// A second start loses no count and reads no file twice: counts that arrive while it writes, a day
// whose file was not read when its first count came, and counting and snapshots going on throughout.
TEST_F(LedgerTest, ASecondStartKeepsEveryCountExactlyOnce) {
  StartLedger(dir_.text());
  CountQuestion(Answered("10001", "20001", 1, 1, 50));
  {
    testing::FileFaults faults;
    int during = 0;
    faults.BeforeTemporaryRename([&](const std::string&) {
      // Adds a question in the middle of the write, after its content was made up but before the
      // file takes its name. The counter limits this to the first rename, so later writes do not
      // add more.
      if (during++ == 0) CountQuestion(Answered("10001", "20001", 1, 1, 50));
    });
    StartLedger(dir_.text());
  }
  // Two questions of two tokens: the one before the start and the one that slipped in during it.
  EXPECT_EQ(TokensToday("10001"), 4);
  ASSERT_TRUE(FlushLedger());

  Counts one;
  one.questions = 1;
  one.refused = 1;
  // Yesterday's file, not read by this start, then counted on: the file's counts stay under the new.
  AddCountsForTest("10001", kDay - 1, "20001", one);
  ASSERT_TRUE(FlushLedger());
  ResetLedgerForTest();
  SetLedgerLog([](std::string_view) {});
  StartLedger(dir_.text());
  // The same day gets its first new count before its file was read in this run. The result must be
  // 2: a file overwritten would give 1, a file added twice 3.
  AddCountsForTest("10001", kDay - 1, "20001", one);
  ASSERT_TRUE(FlushLedger());
  StartLedger(dir_.text());
  EXPECT_EQ(GroupCounts("10001", "20001", kDay - 1, kDay - 1).questions, 2);

  constexpr int kThreads = 4, kEach = 1500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      // One token each, so the tokens can be checked against the number of questions.
      for (int i = 0; i < kEach; ++i) CountQuestion(Answered("10001", "20002", 1, 0, 10));
    });
  }
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) Snapshot("10001", kDay - 2, kDay);
  });
  // Restarts the ledger again and again while four threads count and one takes snapshots; each
  // start writes and reads back under their hands.
  for (int i = 0; i < 40; ++i) StartLedger(dir_.text());
  for (std::thread& t : threads) t.join();
  done = true;
  reader.join();
  // Writes what is left, then resets and reads again, so the sums below are those of the files: 2
  // + 4 * 1500 = 6002 questions today and 6004 tokens.
  StartLedger(dir_.text());
  ASSERT_TRUE(FlushLedger());
  ResetLedgerForTest();
  SetLedgerLog([](std::string_view) {});
  StartLedger(dir_.text());
  const AccountSnapshot s = Snapshot("10001", kDay - 1, kDay);
  EXPECT_EQ(s.days[0].counts.questions, 2);
  EXPECT_EQ(s.days[1].counts.questions, 2 + kThreads * kEach);
  EXPECT_EQ(TokensToday("10001"), 4 + kThreads * kEach);
}

// A day file written before the time to the first piece was kept reads as it did, without one.
TEST_F(LedgerTest, AFileWithoutTheFirstPieceTimesStillReads) {
  const std::string buckets = "0,0,0,0,0,0,1,1,0,0,0,0,0,0,0,0,0,0";
  DayFile old_file, new_file;
  ASSERT_TRUE(ParseDayFile("[10001]\r\n群20001.问题=2\r\n群20001.回答=2\r\n群20001.用时=" + buckets + "\r\n", &old_file));
  EXPECT_EQ(old_file["10001"].total.latency.Total(), 2);
  EXPECT_EQ(old_file["10001"].total.first_text.Total(), 0);
  ASSERT_TRUE(ParseDayFile("[10001]\r\n群20001.回答=2\r\n群20001.首段用时=" + buckets + "\r\n", &new_file));
  EXPECT_EQ(MedianMs(new_file["10001"].total.first_text), 1500);
}

TEST_F(LedgerTest, ADamagedFileIsSetAsideAndCountingStartsAfresh) {
  StartLedger(dir_.text());
  const std::string path = DayPath(kDay);
  const char* damaged[] = {
      "[10001]\r\n群20001.问题=3\r\n群20001.回答=\r\n",       // cut short in a value
      "群20001.问题=3\r\n",                                    // a key before any section
      "[10001]\r\n群20001.问题=3\r\n\x01\x02\xff\xfe garbage\r\n",
      "[10001]\r\n群20001.用时=1,2,3\r\n",                    // too few buckets
      "[10001]\r\n端点.接口1.m%4.请求=1\r\n",                  // a broken escape
  };
  for (const char* text : damaged) {
    SCOPED_TRACE(GbkToUtf8(text));
    ASSERT_TRUE(sys::WriteFileAtomic(path, text));
    log_.clear();
    ResetLedgerForTest();
    SetLedgerLog([this](std::string_view line) { log_.push_back(std::string(line)); });
    StartLedger(dir_.text());
    EXPECT_EQ(Snapshot("10001", kDay, kDay).total.questions, 0);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_NE(log_[0].find(DayFileName(kDay) + ".bad"), std::string::npos) << GbkToUtf8(log_[0]);
    Bytes kept;
    ASSERT_TRUE(sys::ReadFile(path + ".bad", &kept));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), text);
    EXPECT_FALSE(sys::FileExists(path));
    CountRefused("10001", "20001", Refusal::kRateLimit);
    ASSERT_TRUE(FlushLedger());
    DayFile reread;
    Bytes fresh;
    ASSERT_TRUE(sys::ReadFile(path, &fresh));
    ASSERT_TRUE(ParseDayFile(std::string(fresh.begin(), fresh.end()), &reread));
    EXPECT_EQ(reread["10001"].total.questions, 1);
    sys::RemoveFile(path);
    sys::RemoveFile(path + ".bad");
  }
  // A second damaged file of the day goes beside the first, not over it.
  ASSERT_TRUE(sys::WriteFileAtomic(path, "first"));
  ResetLedgerForTest();
  SetLedgerLog([](std::string_view) {});
  StartLedger(dir_.text());
  ASSERT_TRUE(sys::WriteFileAtomic(path, "second"));
  ResetLedgerForTest();
  SetLedgerLog([](std::string_view) {});
  StartLedger(dir_.text());
  Bytes first, second;
  ASSERT_TRUE(sys::ReadFile(path + ".bad", &first));
  ASSERT_TRUE(sys::ReadFile(DayPath(kDay) + ".2.bad", &second));
  EXPECT_EQ(std::string(first.begin(), first.end()), "first");
  EXPECT_EQ(std::string(second.begin(), second.end()), "second");
  // Fields a later build may add are passed over, not taken for damage; kinds are read by name, so
  // files from before a kind was added read as they did; a last line without its line end still counts.
  DayFile file;
  EXPECT_TRUE(ParseDayFile("; note\r\n[10001]\r\n群20001.问题=3\r\n群20001.新字段=9\r\n"
                           "群20001.失败-未生成回答=1\r\n群20001.失败-另一种=4\r\n群20001.失败-未配置接口=2",
                           &file));
  EXPECT_EQ(file["10001"].groups["20001"].questions, 3);
  EXPECT_EQ(file["10001"].groups["20001"].failed_by[9], 1);
  EXPECT_EQ(file["10001"].groups["20001"].failed_by[10], 2);
}

// A file that merely cannot be read now is no damaged file: it stays as it is, the day is not
// written over it, the log hears of it once, and a later read that works puts it under the counts.
TEST_F(LedgerTest, AFileThatCannotBeReadNowIsTriedAgainNotSetAside) {
  StartLedger(dir_.text());
  CountQuestion(Answered("10001", "20001", 2, 1, 100));
  CountQuestion(Answered("10001", "20001", 2, 1, 100));
  ASSERT_TRUE(FlushLedger());
  const std::string written = FileText(kDay);
  // The number of reads that fail; -1 keeps them failing for as long as the fault object lives.
  for (int failing : {1, -1}) {  // a fault that passes by the next flush, one that lasts a while
    SCOPED_TRACE(failing);
    // The flush at the end of the first round changed the file, so the second round puts the
    // original back.
    ASSERT_TRUE(sys::WriteFileAtomic(DayPath(kDay), written));
    ResetLedgerForTest();
    SetLedgerLog([this](std::string_view line) { log_.push_back(std::string(line)); });
    log_.clear();
    {
      testing::FileFaults faults;
      faults.FailReads(DayPath(kDay), failing);
      StartLedger(dir_.text());
      EXPECT_GE(faults.FailedReads(), 1);
      ASSERT_EQ(log_.size(), 1u);
      EXPECT_EQ(log_[0].find(".bad"), std::string::npos) << GbkToUtf8(log_[0]);
      EXPECT_FALSE(sys::FileExists(DayPath(kDay) + ".bad"));
      // Counted while the old counts are still unread; it has to wait in memory until they can be
      // put under it.
      CountRefused("10001", "20001", Refusal::kRateLimit);
      if (failing < 0) {
        // Writing now would replace the two stored questions with this one, so the flush refuses
        // and says so.
        EXPECT_FALSE(FlushLedger());
        EXPECT_FALSE(FlushLedger());
        Snapshot("10001", kDay, kDay);
        EXPECT_EQ(log_.size(), 1u);
      }
    }
    EXPECT_EQ(FileText(kDay), written);  // the reads failed, so the flushes did not write it
    // The fault is gone: this flush first reads the file, then writes the sum, 2 answered and 1
    // refused, with 2 * 3 = 6 tokens.
    ASSERT_TRUE(FlushLedger());
    DayFile file;
    ASSERT_TRUE(ParseDayFile(FileText(kDay), &file));
    EXPECT_EQ(file["10001"].total.questions, 3);
    EXPECT_EQ(file["10001"].total.Tokens(), 6);
    EXPECT_EQ(TokensToday("10001"), 6);
    EXPECT_EQ(Snapshot("10001", kDay, kDay).total.refused, 1);
  }
}

TEST_F(LedgerTest, FilesOlderThanFourHundredDaysAreRemovedAtStart) {
  const std::string dir = dir_.text() + "统计/";
  ASSERT_TRUE(sys::MakeDirectory(dir));
  // Files set aside as damaged age by the date in their name like the others, with or without a
  // number before .bad.
  const std::string old_file = DayFileName(kDay - 401), old_bad = DayFileName(kDay - 500) + ".bad",
                    old_second_bad = DayFileName(kDay - 402) + ".2.bad";
  // The limit itself stays: 400 days old is kept, 401 goes. A name that is no day file is left
  // alone whatever its age.
  const std::string kept = DayFileName(kDay - 400), other = "notes.txt";
  for (const std::string& name : {old_file, old_bad, old_second_bad, kept, other}) ASSERT_TRUE(sys::WriteFileAtomic(dir + name, "; x\r\n"));
  StartLedger(dir_.text());
  EXPECT_FALSE(sys::FileExists(dir + old_file));
  EXPECT_FALSE(sys::FileExists(dir + old_bad));
  EXPECT_FALSE(sys::FileExists(dir + old_second_bad));
  EXPECT_TRUE(sys::FileExists(dir + kept));
  EXPECT_TRUE(sys::FileExists(dir + other));
}

// A write that fails loses nothing: the counts stay and go out with the next write that works; the
// log hears of it once, not at every try.
TEST_F(LedgerTest, AFailedWriteKeepsTheCountsForTheNextOne) {
  const std::string folder = dir_.text() + "统计";
  ASSERT_TRUE(sys::WriteFileAtomic(folder, "in the way"));  // a file where the folder should be
  StartLedger(dir_.text());
  CountQuestion(Answered("10001", "20001", 5, 5, 100));
  // The day's file cannot be created under a plain file, and the count must survive both failed
  // tries.
  EXPECT_FALSE(FlushLedger());
  EXPECT_FALSE(FlushLedger());
  EXPECT_EQ(log_.size(), 1u);
  ASSERT_TRUE(sys::RemoveFile(folder));
  ASSERT_TRUE(sys::MakeDirectory(folder));
  ASSERT_TRUE(FlushLedger());
  DayFile file;
  Bytes bytes;
  ASSERT_TRUE(sys::ReadFile(DayPath(kDay), &bytes));
  ASSERT_TRUE(ParseDayFile(std::string(bytes.begin(), bytes.end()), &file));
  EXPECT_EQ(file["10001"].total.answered, 1);
}

// Counts reach their file with no further message: the writer thread starts with the first count
// after a write, writes once the interval has passed and ends when nothing is left. It never calls the
// host: a failed write of its own is told by the next write on a host thread.
TEST_F(LedgerTest, CountsReachTheirFileWithoutAFurtherMessage) {
  const auto test_thread = std::this_thread::get_id();
  std::vector<std::thread::id> log_threads;
  SetLedgerLog([&](std::string_view line) {
    std::lock_guard<std::mutex> lock(log_mutex_);
    log_.push_back(std::string(line));
    log_threads.push_back(std::this_thread::get_id());
  });
  StartLedger(dir_.text());
  EXPECT_FALSE(LedgerWriterRunningForTest());  // nothing to write
  const auto wait_for = [](const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) sys::SleepMs(10);
    return done();
  };
  const auto answered_on_disk = [this] {
    DayFile file;
    return ParseDayFile(FileText(kDay), &file) ? file["10001"].total.answered : -1;
  };

  SetLedgerFlushIntervalForTest(3600 * 1000);
  CountQuestion(Answered("10001", "20001", 5, 5, 100));
  EXPECT_TRUE(LedgerWriterRunningForTest());
  EXPECT_FALSE(sys::FileExists(DayPath(kDay)));  // not before the interval
  SetLedgerFlushIntervalForTest(20);
  ASSERT_TRUE(wait_for([&] { return answered_on_disk() == 1 && !LedgerWriterRunningForTest(); }));

  // The next count after that write starts a writer again; a write that fails keeps it running, and
  // the log hears of the failure from a host thread's write.
  std::atomic<bool> renamed_on_writer{false};
  {
    testing::FileFaults faults;
    faults.BeforeTemporaryRename([&](const std::string&) {
      if (std::this_thread::get_id() != test_thread) renamed_on_writer = true;
    });
    ASSERT_TRUE(sys::RemoveFile(DayPath(kDay)));
    ASSERT_TRUE(sys::MakeDirectory(DayPath(kDay)));  // the rename into place fails
    CountQuestion(Answered("10001", "20001", 5, 5, 100));
    ASSERT_TRUE(wait_for([&] { return renamed_on_writer.load(); }));
    EXPECT_TRUE(LedgerWriterRunningForTest());
    ASSERT_TRUE(wait_for([&] {
      FlushLedgerIfDue();
      std::lock_guard<std::mutex> lock(log_mutex_);
      return !log_.empty();
    }));
    ASSERT_TRUE(std::filesystem::remove(std::filesystem::u8path(GbkToUtf8(DayPath(kDay)))));
  }
  ASSERT_TRUE(wait_for([&] { return answered_on_disk() == 2 && !LedgerWriterRunningForTest(); }));
  std::lock_guard<std::mutex> lock(log_mutex_);
  EXPECT_EQ(log_.size(), 1u);
  for (const std::thread::id& id : log_threads) EXPECT_EQ(id, test_thread);
}

// Many host threads answer at once while the panel takes snapshots and the ledger writes: every
// count arrives, and the last file holds them all.
TEST_F(LedgerTest, ManyThreadsCountExactly) {
  StartLedger(dir_.text());
  constexpr int kThreads = 8, kEach = 2000;
  std::vector<std::thread> threads;
  std::atomic<bool> done{false};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Odd threads use one account and even ones the other, four threads each.
      const std::string account = t % 2 ? "10001" : "10002";
      for (int i = 0; i < kEach; ++i) {
        const std::string group = std::to_string(20000 + i % 50);
        // Every fourth question is refused: 500 of the 2000 in each thread.
        if (i % 4 == 3) {
          CountRefused(account, group, Refusal::kRateLimit);
        } else {
          CountQuestion(Answered(account, group, 2, 1, i));
        }
      }
    });
  }
  std::thread reader([&] {
    while (!done) {
      Snapshot("10001", kDay - 29, kDay);
      // Flushes run against the counting on purpose: a count that arrives during a write must
      // still reach a later one.
      FlushLedger();
      FlushLedgerIfDue();
    }
  });
  for (std::thread& t : threads) t.join();
  done = true;
  reader.join();
  ASSERT_TRUE(FlushLedger());
  // 4 * 2000 = 8000 questions, of which 2000 were refused and 6000 answered with 3 tokens each,
  // 18000 in all.
  const std::int64_t per_account = kThreads / 2 * kEach;
  for (const char* account : {"10001", "10002"}) {
    const AccountSnapshot s = Snapshot(account, kDay, kDay);
    EXPECT_EQ(s.total.questions, per_account);
    EXPECT_EQ(s.total.refused, per_account / 4);
    EXPECT_EQ(s.total.answered, per_account * 3 / 4);
    EXPECT_EQ(s.total.Tokens(), per_account * 3 / 4 * 3);
    EXPECT_EQ(s.total.latency.Total(), per_account * 3 / 4);
    EXPECT_EQ(s.groups.size(), 50u);
    ASSERT_EQ(s.endpoints.size(), 1u);
    EXPECT_EQ(s.endpoints[0].counts.requests, per_account * 3 / 4);
  }
  DayFile file;
  Bytes bytes;
  ASSERT_TRUE(sys::ReadFile(DayPath(kDay), &bytes));
  ASSERT_TRUE(ParseDayFile(std::string(bytes.begin(), bytes.end()), &file));
  EXPECT_EQ(file["10001"].total.questions, per_account);
  EXPECT_EQ(file["10002"].total.questions, per_account);
}

TEST_F(LedgerTest, TheBudgetSettingReadsOnlyWholeNumbers) {
  struct Case {
    const char* stored;  // null: absent
    std::int64_t limit;
  } cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"1000", 1000}, {"abc", 0}, {"-5", 0}, {" 10 ", 10} /* the INI rules trim blanks */, {"1e6", 0}, {"10 000", 0}};
  for (const Case& c : cases) {
    // Clears the value of the previous case, so that the null case really has no key.
    DeleteSettingKey(kAccountConfigFile, "10001", kKeyDailyTokenLimit);
    if (c.stored) WriteSetting(kAccountConfigFile, "10001", kKeyDailyTokenLimit, c.stored);
    EXPECT_EQ(ReadDailyTokenLimit("10001"), c.limit) << (c.stored ? c.stored : "(absent)");
  }
  ASSERT_TRUE(WriteDailyTokenLimit("10001", 5000));
  EXPECT_EQ(ReadSetting(kAccountConfigFile, "10001", kKeyDailyTokenLimit, ""), "5000");
  // A limit of 0 means none and is stored by removing the key, as the default coming back shows.
  ASSERT_TRUE(WriteDailyTokenLimit("10001", 0));
  EXPECT_EQ(ReadSetting(kAccountConfigFile, "10001", kKeyDailyTokenLimit, "absent"), "absent");
  EXPECT_TRUE(WriteDailyTokenLimit("10001", 0));  // already absent

  WriteDailyTokenLimit("10001", 100);
  // 60 + 39 = 99 tokens, one short of the limit. The next question brings exactly 100, which
  // already counts as reached.
  CountQuestion(Answered("10001", "1", 60, 39, 10));
  EXPECT_FALSE(BudgetReached("10001"));
  CountQuestion(Answered("10001", "1", 1, 0, 10));
  EXPECT_TRUE(BudgetReached("10001"));
  EXPECT_FALSE(BudgetReached("10002"));  // no budget there
  today_ = kDay + 1;
  // The setting is unchanged; the new day's tokens start at zero, which frees the account again.
  EXPECT_FALSE(BudgetReached("10001"));
}

}  // namespace
}  // namespace zevrin::usage
