// The 使用统计 page's presenter headless: ledger counts of a test day through snapshots to the totals
// line, the charts, the range tables and their sorting; the budget field; the CSV export.
#include "panel/usage_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "config/config_test_dir.h"
#include "config/settings.h"
#include "panel_fakes.h"
#include "support/gbk_print.h"
#include "usage/ledger.h"

namespace zevrin::testing {
namespace {

// Runs the usage page's presenter against a recording view, a ledger filled by hand and a clock
// that reads a fixture member, then checks what reached the view. Counts go into the ledger first;
// a call such as OnShown, Refresh or OnRangePicked then pushes totals, chart days and endpoint
// rows into the fake's fields. The group table is read back from the presenter's Rows(), as the
// view is told just a row count and the sort state. Ledger and clock are set through free
// functions, so the fixture resets both before and after a test.
class FakeUsageView : public UsageView {
 public:
  std::string totals, budget, share;
  std::vector<ChartDay> questions, tokens;
  std::vector<std::string> ranges;
  int range_selected = -1;
  // set_rows_calls counts full resets of the table, which the refresh test tells apart from
  // redraws of single rows.
  int rows = -1, sort_column = -1, set_rows_calls = 0;
  bool descending = false;
  std::vector<std::vector<std::string>> endpoints;
  std::vector<std::string> messages;
  // Not cleared between refreshes, so an expected list holds the earlier calls too.
  std::vector<std::pair<int, int>> redrawn;  // RedrawGroupRows calls

  void SetTotals(const std::string& t) override { totals = t; }
  void SetCharts(const std::vector<ChartDay>& q, const std::vector<ChartDay>& t) override {
    questions = q;
    tokens = t;
  }
  void SetRangeItems(const std::vector<std::string>& items, int selected) override {
    ranges = items;
    range_selected = selected;
  }
  void SetGroupRows(int n, int column, bool desc) override {
    ++set_rows_calls;
    rows = n;
    sort_column = column;
    descending = desc;
  }
  void RedrawGroupRows(int first, int last) override { redrawn.push_back({first, last}); }
  void SetEndpointRows(const std::vector<std::vector<std::string>>& r) override { endpoints = r; }
  void SetBudgetText(const std::string& t) override { budget = t; }
  void SetBudgetShare(const std::string& t) override { share = t; }
  void ShowMessage(std::string_view text, std::string_view) override { messages.emplace_back(text); }
};

// Builds one group's counts for a day. questions is the sum of the three outcomes, so 3 answered,
// 1 failed and 1 refused give 5. The first answer is slow (2600 ms, first text after 1400 ms) and
// the others quick (800 and 300 ms), which sets the median apart from the 95% value. With answered
// at 0 no sample is added.
usage::Counts Tally(std::int64_t answered, std::int64_t failed, std::int64_t refused, std::int64_t prompt,
                    std::int64_t completion) {
  usage::Counts c;
  c.answered = answered;
  c.failed = failed;
  c.refused = refused;
  c.questions = answered + failed + refused;
  c.prompt_tokens = prompt;
  c.completion_tokens = completion;
  for (int i = 0; i < answered; ++i) c.latency.Add(i == 0 ? 2600 : 800);
  for (int i = 0; i < answered; ++i) c.first_text.Add(i == 0 ? 1400 : 300);
  return c;
}

class UsagePageTest : public ConfigDirTest {
 protected:
  void SetUp() override {
    ConfigDirTest::SetUp();
    usage::ResetLedgerForTest();
    today_ = usage::DayFromDate(2026, 12, 25);
    // The clock reads today_ through the fixture, so a test that increments today_ moves the
    // presenter to the next day. Because the lambda captures this object, TearDown has to put the
    // old clock back.
    previous_clock_ = usage::SetDayClockForTest([this] { return today_; });
    state_.current_account = "10001";
    // The second name starts like a spreadsheet formula and holds quotes and a comma, to try the
    // export. Groups the host lists get a table row even without counts, which is where the zero
    // rows in the tests come from.
    services_.groups[10001] = {{20001, G(u8"测试群")}, {20002, G(u8"=HYPERLINK(\"x\"),群")}, {20003, G(u8"三群")}};
    services_.desktop = dir_ + "desktop/";
    std::filesystem::create_directories(std::filesystem::u8path(GbkToUtf8(services_.desktop)));
  }
  void TearDown() override {
    usage::SetDayClockForTest(previous_clock_);
    usage::ResetLedgerForTest();
    ConfigDirTest::TearDown();
  }
  std::vector<std::string> Groups() const {
    std::vector<std::string> g;
    for (const UsageGroupRow& r : page_.Rows()) g.push_back(r.group);
    return g;
  }
  // A usual week: today two groups and the debug window, earlier days one group, another account.
  void CountAWeek() {
    // With the next line this makes today's totals: 5 + 1 = 6 questions, 3 + 1 = 4 answers, 1240
    // tokens in and 310 out.
    usage::AddCountsForTest("10001", today_, "20001", Tally(3, 1, 1, 1200, 300));
    usage::AddCountsForTest("10001", today_, "0", Tally(1, 0, 0, 40, 10));
    usage::AddCountsForTest("10001", today_ - 1, "20002", Tally(2, 0, 0, 2000, 500));
    // Today is one of the seven days, so six days back is the oldest day inside the 7-day range.
    usage::AddCountsForTest("10001", today_ - 6, "20003", Tally(0, 2, 0, 0, 0));
    usage::AddCountsForTest("10001", today_ - 7, "20003", Tally(9, 0, 0, 90, 9));  // outside 7天
    usage::AddCountsForTest("10001", today_ - 40, "20001", Tally(50, 0, 0, 5, 5));  // outside the charts
    usage::AddCountsForTest("10002", today_, "20001", Tally(7, 7, 7, 7, 7));        // another account
    usage::EndpointCounts e;
    e.requests = 8;
    e.failures = 2;
    e.latency.Add(800);
    e.latency.Add(800);
    e.latency.Add(2600);
    usage::AddEndpointCountsForTest("10001", today_, G(u8"接口1"), "model-a", e);
    // Three days old, so this endpoint appears in the 7 and 30 day ranges and is missing from
    // today's.
    usage::EndpointCounts f;
    f.requests = 3;
    usage::AddEndpointCountsForTest("10001", today_ - 3, G(u8"接口2"), "model-b", f);
  }

  usage::Day today_ = 0;
  usage::DayClock previous_clock_;
  PanelState state_;
  FakePanelServices services_;
  FakeUsageView view_;
  // Declared last because it is built from view_, state_ and services_; it is also destroyed
  // before them.
  UsagePresenter page_{view_, state_, services_};
};

TEST_F(UsagePageTest, ShownItTotalsTodayChartsThirtyDaysAndListsTheRangeGroups) {
  CountAWeek();
  page_.OnPanelOpening();
  EXPECT_EQ(view_.ranges, (std::vector<std::string>{G(u8"今天"), G(u8"7天"), G(u8"30天")}));
  EXPECT_EQ(view_.range_selected, 0);
  page_.OnShown();

  // The samples of both groups are merged, 800, 800, 2600 and 2600 ms; the line shows them as 1s
  // and 3s, not as exact values.
  EXPECT_EQ(Gbk{view_.totals},
            Gbk{G(u8"今天  问题 6   回答 4   失败 1   拒绝 1   令牌 入 1240 / 出 310   用时 中位 1s（首段 0.3s） / 95% 3s")});
  ASSERT_EQ(view_.questions.size(), 30u);
  ASSERT_EQ(view_.tokens.size(), 30u);
  // Index 29 is today and index 0 lies 29 days back, so index 28 is yesterday and index 23 is six
  // days ago.
  EXPECT_EQ(view_.questions.front().label, "26");  // 2026-11-26
  EXPECT_EQ(view_.questions.back().label, "25");
  EXPECT_TRUE(view_.questions.back().today);
  EXPECT_FALSE(view_.questions[28].today);
  // values[0] is answered and values[1] failed; the refused question is in neither.
  EXPECT_EQ(view_.questions.back().values[0], 4);
  EXPECT_EQ(view_.questions.back().values[1], 1);
  EXPECT_EQ(view_.questions[28].values[0], 2);
  EXPECT_EQ(view_.questions[23].values[1], 2);
  EXPECT_EQ(view_.tokens.back().values[0], 1240);
  EXPECT_EQ(view_.tokens.back().values[1], 310);
  EXPECT_EQ(view_.tokens[28].values[0], 2000);

  // Over 30 days 20003 has 2 + 9 = 11 questions and 99 tokens, which lifts it past the debug
  // window's 50. Over 7 days it has no tokens and comes last.
  struct Range {
    int index;
    std::vector<std::string> groups;  // by tokens, largest first, ties by number
    std::int64_t tokens_20002, questions_20003;
    std::size_t endpoint_rows;
  } ranges[] = {
      {0, {"20001", "0", "20002", "20003"}, 0, 0, 1},
      {1, {"20002", "20001", "0", "20003"}, 2500, 2, 2},
      {2, {"20002", "20001", "20003", "0"}, 2500, 11, 2},
  };
  for (const Range& r : ranges) {
    page_.OnRangePicked(r.index);
    SCOPED_TRACE(r.index);
    EXPECT_EQ(Groups(), r.groups);
    EXPECT_EQ(view_.rows, static_cast<int>(r.groups.size()));
    for (const UsageGroupRow& row : page_.Rows()) {
      if (row.group == "20002") {
        EXPECT_EQ(row.tokens, r.tokens_20002);
      }
      if (row.group == "20003") {
        EXPECT_EQ(row.questions, r.questions_20003);
      }
    }
    EXPECT_EQ(view_.endpoints.size(), r.endpoint_rows);
  }
  page_.OnRangePicked(0);
  const UsageGroupRow& first = page_.Rows()[0];
  EXPECT_EQ(Gbk{first.name}, Gbk{G(u8"测试群")});
  EXPECT_EQ((std::vector<std::string>{UsageGroupCell(first, 0), UsageGroupCell(first, 2), UsageGroupCell(first, 3),
                                      UsageGroupCell(first, 4), UsageGroupCell(first, 5)}),
            (std::vector<std::string>{"20001", "5", "3", "1", "1500"}));
  EXPECT_EQ(Gbk{page_.Rows()[1].name}, Gbk{G(u8"调试窗口")});
  ASSERT_EQ(view_.endpoints.size(), 1u);
  EXPECT_EQ(view_.endpoints[0], (std::vector<std::string>{G(u8"接口1"), "model-a", "8", "25.0%", "1s/3s"}));
  EXPECT_EQ(Gbk{view_.share}, Gbk{G(u8"未设上限，今日已用 1550")});
}

// The page stays shown while the day changes, so a plain Refresh has to shift the charts by one
// place without a second OnShown.
TEST_F(UsagePageTest, AtMidnightTodayMovesIntoTheChartsPastAndTheTotalsStartAgain) {
  usage::AddCountsForTest("10001", today_ - 1, "20001", Tally(4, 0, 0, 10, 0));
  usage::AddCountsForTest("10001", today_, "20001", Tally(2, 0, 0, 100, 0));
  page_.OnShown();
  EXPECT_NE(view_.totals.find(G(u8"问题 2 ")), std::string::npos) << GbkToUtf8(view_.totals);
  EXPECT_EQ(view_.questions[28].values[0], 4);
  EXPECT_EQ(view_.questions[29].values[0], 2);

  ++today_;
  page_.Refresh();
  EXPECT_NE(view_.totals.find(G(u8"问题 0 ")), std::string::npos) << GbkToUtf8(view_.totals);
  EXPECT_EQ(view_.questions[27].values[0], 4);
  EXPECT_EQ(view_.questions[28].values[0], 2);
  EXPECT_EQ(view_.questions[29].values[0], 0);
  EXPECT_EQ(view_.questions[29].label, "26");
  EXPECT_TRUE(view_.questions[29].today);
  EXPECT_FALSE(view_.questions[28].today);
  EXPECT_EQ(page_.Rows()[0].questions, 0);  // 今天 is the new day

  usage::AddCountsForTest("10001", today_, "20001", Tally(1, 0, 0, 5, 0));
  // Picking a range also brings the totals up to date, without a Refresh. The 7 days hold 4 + 2 +
  // 1 = 7 questions and 10 + 100 + 5 = 115 tokens.
  page_.OnRangePicked(1);
  EXPECT_NE(view_.totals.find(G(u8"问题 1 ")), std::string::npos) << GbkToUtf8(view_.totals);
  ASSERT_EQ(page_.Rows()[0].group, "20001");
  EXPECT_EQ(page_.Rows()[0].questions, 7);
  EXPECT_EQ(page_.Rows()[0].tokens, 115);
  page_.OnRangePicked(2);
  EXPECT_EQ(page_.Rows()[0].questions, 7);
}

TEST_F(UsagePageTest, NoAccountShowsZerosAndAnEmptyTable) {
  // The ledger has counts for two accounts, so the zeros below come from the missing account and
  // not from an empty ledger.
  CountAWeek();
  state_.current_account.clear();
  page_.OnShown();
  EXPECT_EQ(view_.rows, 0);
  EXPECT_TRUE(view_.endpoints.empty());
  ASSERT_EQ(view_.questions.size(), 30u);
  EXPECT_EQ(view_.questions.back().values[0], 0);
  EXPECT_EQ(view_.budget, "0");
  page_.OnBudgetEdited("100");
  page_.OnBudgetConfirmed();
  page_.OnExportClicked();
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::u8path(GbkToUtf8(services_.desktop))));
}

TEST_F(UsagePageTest, ColumnHeadsSortAndASecondClickReverses) {
  // 20002 is left without counts and 100000 is not in the host's list, so the table has a zero row
  // and an unnamed row to sort.
  usage::AddCountsForTest("10001", today_, "20001", Tally(1, 4, 0, 100, 0));
  usage::AddCountsForTest("10001", today_, "20003", Tally(6, 0, 0, 100, 0));
  usage::AddCountsForTest("10001", today_, "100000", Tally(2, 1, 0, 300, 0));
  page_.OnShown();
  EXPECT_EQ(view_.sort_column, kUsageColTokens);
  EXPECT_TRUE(view_.descending);
  // The clicks build on each other. The table starts on tokens descending, so the first click on
  // that column reverses it. A newly chosen count column starts descending, group and name
  // ascending. Equal values stay in ascending number order even in a descending sort, as 20002 and
  // 20003 with 0 failures show.
  struct Click {
    int column;
    std::vector<std::string> order;
    bool descending;
  } clicks[] = {
      {kUsageColTokens, {"20002", "20001", "20003", "100000"}, false},  // ties by number
      {kUsageColQuestions, {"20003", "20001", "100000", "20002"}, true},
      {kUsageColFailed, {"20001", "100000", "20002", "20003"}, true},
      {kUsageColGroup, {"20001", "20002", "20003", "100000"}, false},  // as numbers, not texts
      {kUsageColGroup, {"100000", "20003", "20002", "20001"}, true},
      {kUsageColName, {"100000", "20002", "20001", "20003"}, false},    // unnamed, "=...", 测试群, 三群 (GBK order)
      {kUsageColAnswered, {"20003", "100000", "20001", "20002"}, true},
      {kUsageColAnswered, {"20002", "20001", "100000", "20003"}, false},
  };
  for (const Click& c : clicks) {
    page_.OnColumnClicked(c.column);
    EXPECT_EQ(Groups(), c.order) << "column " << c.column;
    EXPECT_EQ(view_.sort_column, c.column);
    EXPECT_EQ(view_.descending, c.descending);
  }
  // The order holds over the timer's refresh and a range change.
  page_.Refresh();
  // clicks[7] is the last click. The counts are from today alone, so the 7-day range gives the
  // same order.
  EXPECT_EQ(Groups(), clicks[7].order);
  page_.OnRangePicked(1);
  EXPECT_EQ(Groups(), clicks[7].order);
}

TEST_F(UsagePageTest, ATimerRefreshRedrawsOnlyTheRowsThatChanged) {
  usage::AddCountsForTest("10001", today_, "20001", Tally(1, 0, 0, 100, 0));
  usage::AddCountsForTest("10001", today_, "20003", Tally(1, 0, 0, 50, 0));
  page_.OnShown();
  EXPECT_EQ(Groups(), (std::vector<std::string>{"20001", "20003", "20002"}));
  EXPECT_EQ(view_.set_rows_calls, 1);
  // The steps add up: 20002 goes from 0 to 10 tokens and stays in row 2, then to 210 and passes
  // 100 and 50, which changes rows 0 to 2. A fourth row changes the count, so SetGroupRows is
  // called again and no redraw is added.
  struct Step {
    const char* group;
    std::int64_t tokens;  // counted before the refresh; 0: nothing new
    int set_rows_calls;
    std::vector<std::pair<int, int>> redrawn;
  } steps[] = {
      {nullptr, 0, 1, {}},
      {"20002", 10, 1, {{2, 2}}},           // its own row only
      {"20002", 200, 1, {{2, 2}, {0, 2}}},  // now first: every row moved
      {"30000", 1, 2, {{2, 2}, {0, 2}}},    // a group the host does not list: one row more
  };
  for (const Step& s : steps) {
    if (s.group) usage::AddCountsForTest("10001", today_, s.group, Tally(1, 0, 0, s.tokens, 0));
    page_.Refresh();
    EXPECT_EQ(view_.set_rows_calls, s.set_rows_calls) << (s.group ? s.group : "none");
    EXPECT_EQ(view_.redrawn, s.redrawn) << (s.group ? s.group : "none");
  }
  EXPECT_EQ(Groups(), (std::vector<std::string>{"20002", "20001", "20003", "30000"}));
}

TEST_F(UsagePageTest, BudgetFieldSavesConfirmedNumbersAndRefusesAnythingElse) {
  usage::AddCountsForTest("10001", today_, "20001", Tally(1, 0, 0, 300, 200));
  // The limit has to be on disk before OnShown, which reads it. The 300 + 200 tokens used are
  // 25.0% of 2000.
  WriteRaw(G(u8"账号配置.ini"), G(u8"[10001]\r\n每日令牌上限=2000\r\n群聊开关=开\r\n"));
  page_.OnShown();
  EXPECT_EQ(view_.budget, "2000");
  EXPECT_EQ(Gbk{view_.share}, Gbk{G(u8"今日已用 500 / 2000（25.0%）")});

  // The cases run in order on one file: the first stores 1000, and the refused ones after it must
  // leave that value. Empty and 0 both remove the key, so the read below gives its empty default.
  struct Case {
    const char* typed;
    bool refused;
    const char* stored;  // the key's value afterwards; "" when absent
  } cases[] = {
      {"1000", false, "1000"},
      {"12a", true, "1000"},
      {"-5", true, "1000"},
      {" 15", true, "1000"},
      {u8"１５", true, "1000"},                   // full-width digits
      {"1234567890123456789", true, "1000"},      // past a 64-bit count
      {"", false, ""},                            // cleared: no limit
      {"0", false, ""},
      {"250", false, "250"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    view_.messages.clear();
    // A marker that tells a field the presenter left alone from one it wrote.
    view_.budget = "<untouched>";
    page_.OnBudgetEdited(G(c.typed));
    page_.OnBudgetConfirmed();
    page_.OnBudgetConfirmed();  // Enter, then the focus leaving: one save, one message
    EXPECT_EQ(view_.messages.size(), c.refused ? 1u : 0u);
    // A refused text is replaced by the value in force; an accepted one stays as typed.
    EXPECT_EQ(view_.budget, c.refused ? std::string("1000") : std::string("<untouched>"));
    EXPECT_EQ(ReadSetting(kAccountConfigFile, "10001", usage::kKeyDailyTokenLimit, ""), c.stored);
  }
  EXPECT_EQ(Gbk{view_.share}, Gbk{G(u8"今日已用 500 / 250（200.0%）")});
  EXPECT_EQ(ReadSetting(kAccountConfigFile, "10001", kKeyGroupSwitch, ""), G(u8"开"));  // the section's other keys stay
}

// Typing 50000 is no limit of 5, 50, 500 and 5000 on the way: nothing is saved until the user
// confirms, or leaves the page or the account with the edit pending (saved to the account it was
// typed for).
TEST_F(UsagePageTest, BudgetIsSavedWhenConfirmedNotWhileTyping) {
  // Reads the file and not the presenter, so an edit still held in memory shows as nothing stored.
  const auto stored = [](const char* account) {
    return ReadSetting(kAccountConfigFile, account, usage::kKeyDailyTokenLimit, "");
  };
  page_.OnShown();
  for (const char* typed : {"5", "50", "500", "5000"}) {
    page_.OnBudgetEdited(typed);
    EXPECT_EQ(stored("10001"), "") << typed;
  }
  page_.OnBudgetEdited("50000");
  page_.OnBudgetConfirmed();
  EXPECT_EQ(stored("10001"), "50000");
  EXPECT_EQ(Gbk{view_.share}, Gbk{G(u8"今日已用 0 / 50000（0.0%）")});

  struct Case {
    const char* what;
    std::function<void()> leave;
  } cases[] = {
      {"page hidden", [this] { page_.OnHidden(); }},
      {"account changed", [this] {
         // The state changes before the presenter is told, so the presenter cannot take the
         // account for the pending save from state_; 10002 must stay without a limit.
         state_.current_account = "10002";
         page_.OnAccountChanged();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state_.current_account = "10001";
    page_.OnShown();
    page_.OnBudgetEdited("700");
    EXPECT_EQ(stored("10001"), "50000");
    c.leave();
    EXPECT_EQ(stored("10001"), "700");
    EXPECT_EQ(stored("10002"), "");
    // Puts 50000 back so that the second case starts from the same stored value.
    ASSERT_TRUE(usage::WriteDailyTokenLimit("10001", 50000));
  }
  EXPECT_EQ(view_.budget, "0");  // 10002's, shown after the change
  EXPECT_TRUE(view_.messages.empty());
}

TEST_F(UsagePageTest, ExportWritesTheRangeTableAsUtf8CsvOnTheDesktop) {
  CountAWeek();
  page_.OnShown();
  page_.OnRangePicked(1);
  page_.OnColumnClicked(kUsageColGroup);
  // The range counts both end days: 12-19 to 12-25 is seven.
  const std::string name = G(u8"10001_使用统计_2026-12-19_2026-12-25.csv");
  EXPECT_EQ(Gbk{page_.ExportFileName()}, Gbk{name});
  page_.OnExportClicked();
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(Gbk{view_.messages[0]}, Gbk{G(u8"已导出到桌面：") + name});
  // The bytes are compared: a UTF-8 byte order mark, CRLF line ends, and rows in the table's
  // current sort, here by group ascending. The formula-like name gets a leading apostrophe; its
  // inner quotes are doubled and the field is quoted.
  EXPECT_EQ(ReadRaw("desktop/" + name),
            std::string("\xEF\xBB\xBF") +
                u8"群号,群名,问题,回答,失败,令牌\r\n"
                u8"0,调试窗口,1,1,0,50\r\n"
                u8"20001,测试群,5,3,1,1500\r\n"
                u8"20002,\"'=HYPERLINK(\"\"x\"\"),群\",2,2,0,2500\r\n"  // quoted, and never run as a formula
                u8"20003,三群,2,0,2,0\r\n");

  // Today's range names one day; a desktop that cannot be written says so.
  page_.OnRangePicked(0);
  EXPECT_EQ(Gbk{page_.ExportFileName()}, Gbk{G(u8"10001_使用统计_2026-12-25_2026-12-25.csv")});
  services_.desktop = dir_ + "no such folder/";
  view_.messages.clear();
  page_.OnExportClicked();
  ASSERT_EQ(view_.messages.size(), 1u);
  // The refused write names the file and the system's reason, as every page's does.
  EXPECT_EQ(view_.messages[0].rfind(G(u8"无法写入文件：") + dir_ + "no such folder/", 0), 0u)
      << GbkToUtf8(view_.messages[0]);
  EXPECT_NE(view_.messages[0].find(G(u8"原因：")), std::string::npos);
  services_.desktop.clear();
  view_.messages.clear();
  page_.OnExportClicked();
  EXPECT_EQ(view_.messages, std::vector<std::string>{G(u8"找不到桌面文件夹，未能导出。")});
}

TEST_F(UsagePageTest, HostGroupNamesAreReadOnShowAndAccountChangeNotAtEveryRefresh) {
  services_.groups[10002] = {{30001, G(u8"乙号群")}};
  usage::AddCountsForTest("10002", today_, "30001", Tally(1, 0, 0, 10, 10));
  page_.OnAccountChanged();  // hidden: nothing read
  EXPECT_TRUE(services_.calls.empty());
  page_.OnShown();
  page_.Refresh();
  page_.Refresh();
  EXPECT_EQ(services_.calls, std::vector<std::string>{"groups:10001"});
  state_.current_account = "10002";
  page_.OnAccountChanged();
  EXPECT_EQ(services_.calls.back(), "groups:10002");
  // The three groups of 10001 are gone from the table, and the one row left has its name from the
  // new account's list.
  ASSERT_EQ(page_.Rows().size(), 1u);
  EXPECT_EQ(Gbk{page_.Rows()[0].name}, Gbk{G(u8"乙号群")});
  EXPECT_EQ(page_.Rows()[0].questions, 1);
}

TEST_F(UsagePageTest, TimesReadAsSeconds) {
  // 0 reads as a dash. Trailing zeros are dropped, so 1500 is 1.5s and 1000 is 1s, and there is no
  // step to minutes: 120000 is 120s.
  const std::pair<std::int64_t, const char*> cases[] = {{0, "-"},     {100, "0.1s"},  {750, "0.75s"}, {1000, "1s"},
                                                        {1500, "1.5s"}, {7500, "7.5s"}, {120000, "120s"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(LatencyText(ms), text) << ms;
}

}  // namespace
}  // namespace zevrin::testing
