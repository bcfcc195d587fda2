// The 使用统计 page: the current account's usage from ledger snapshots: today's totals, two daily
// charts of the last 30 days, the groups and the endpoint entries of a chosen range, the daily budget
// and the CSV export of the group table.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "panel/panel_state.h"
#include "panel/usage_view.h"
#include "usage/ledger.h"

namespace zevrin {

inline constexpr int kUsageChartDays = 30;

// The range drop-down's items: 今天, 7天, 30天.
enum class UsageRange { kToday = 0, kWeek = 1, kMonth = 2 };
int UsageRangeDays(UsageRange range);

// Columns of the group table, left to right.
enum UsageGroupColumn : int {
  kUsageColGroup = 0,  // 群号
  kUsageColName,       // 群名
  kUsageColQuestions,  // 问题
  kUsageColAnswered,   // 回答
  kUsageColFailed,     // 失败
  kUsageColTokens,     // 令牌
  kUsageGroupColumns,
};
const char* UsageGroupColumnTitle(int column);

struct UsageGroupRow {
  std::string group;  // 群号 in decimal
  std::string name;   // from the host's group list (GBK); empty when the host does not list it
  std::int64_t questions = 0, answered = 0, failed = 0, tokens = 0;
  bool operator==(const UsageGroupRow& o) const {
    return group == o.group && name == o.name && questions == o.questions && answered == o.answered &&
           failed == o.failed && tokens == o.tokens;
  }
  bool operator!=(const UsageGroupRow& o) const { return !(*this == o); }
};
std::string UsageGroupCell(const UsageGroupRow& row, int column);

// A time as the page shows it, in seconds: "0.75s", "1.5s", "-" for none.
std::string LatencyText(std::int64_t ms);

// The group table as CSV: UTF-8 with a byte-order mark, CR LF lines, the header row first.
std::string UsageGroupsCsv(const std::vector<UsageGroupRow>& rows);

class UsagePresenter : public PanelPage {
 public:
  UsagePresenter(UsageView& view, PanelState& state, PanelServices& services);

  void OnPanelOpening() override;
  void OnAccountChanged() override;

  // The page became visible / hidden: shown, it reads the host's group names and refreshes.
  void OnShown();
  // Hidden, it first saves a budget the user typed and did not confirm.
  void OnHidden();
  // Reads a snapshot of the ledger and shows it (the page's timer calls this while it is shown).
  void Refresh();

  void OnRangePicked(int index);
  void OnColumnClicked(int column);
  // The budget field: typing only records the text; Enter or the focus leaving saves it (a
  // non-number is refused with a message and the value in force shown again).
  void OnBudgetEdited(const std::string& text);
  void OnBudgetConfirmed();
  void OnExportClicked();

  const std::vector<UsageGroupRow>& Rows() const { return rows_; }
  UsageRange Range() const { return range_; }
  // The file name the export writes for the current account and range.
  std::string ExportFileName() const;

 private:
  void LoadGroupNames();
  void ShowBudget();
  void ShowBudgetShare(std::int64_t tokens_today);
  void SortRows();
  void ForgetPastDays();

  UsageView& view_;
  PanelState& state_;
  PanelServices& services_;
  std::map<std::string, std::string> names_;  // group number -> the host's name
  std::string names_account_;                 // whose names `names_` holds
  std::vector<UsageGroupRow> rows_;           // in the order shown
  UsageRange range_ = UsageRange::kToday;
  int sort_column_ = kUsageColTokens;
  bool descending_ = true;
  std::string budget_text_;                   // the last value written or read
  std::string budget_account_;                // whose budget the field shows
  std::string budget_typed_;                  // typed and not yet confirmed, when budget_pending_
  bool budget_pending_ = false;
  bool table_set_ = false;                    // the view has been given the table once
  // The days before today, read once per showing, account and day: counting only adds to today.
  std::string past_account_;
  usage::Day past_day_ = 0;
  usage::AccountSnapshot past_month_;         // the 29 days before today
  usage::AccountSnapshot past_week_;          // the 6 days before today
  bool have_past_week_ = false;
  bool shown_ = false;
};

}  // namespace zevrin
