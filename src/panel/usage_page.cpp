// 使用统计: snapshots of the ledger turned into the totals line, the chart days, the sorted group
// table and the endpoint list; the budget field and the CSV export.
#include "panel/usage_page.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "config/settings.h"
#include "formats/codec.h"
#include "panel/save_failure.h"
#include "system/system.h"

namespace zevrin {

namespace {

constexpr char kTitle[] = "使用统计";
constexpr char kMsgBudgetNotNumber[] = "每日令牌上限必须是0或正整数（0为不限）。";
constexpr char kMsgNoDesktop[] = "找不到桌面文件夹，未能导出。";
constexpr char kMsgExported[] = "已导出到桌面：";
// The debug window counts under group 0, which no host lists.
constexpr char kDebugGroupName[] = "调试窗口";

const char* const kRangeNames[] = {"今天", "7天", "30天"};
const char* const kColumnTitles[kUsageGroupColumns] = {"群号", "群名", "问题", "回答", "失败", "令牌"};

bool AccountNumber(const std::string& text, std::int64_t* number) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, *number);
  return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

// Decimal group numbers compare as numbers (no leading zeros in what the ledger and host give).
bool GroupLess(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::int64_t Value(const UsageGroupRow& r, int column) {
  switch (column) {
    case kUsageColQuestions: return r.questions;
    case kUsageColAnswered: return r.answered;
    case kUsageColFailed: return r.failed;
    case kUsageColTokens: return r.tokens;
    default: return 0;
  }
}

// One CSV field: quoted when it holds a separator, a quote or a line break. A text that a
// spreadsheet would run as a formula (= + - @ at its start) gets a leading apostrophe: group names
// come from outside.
std::string CsvField(const std::string& utf8) {
  std::string text = utf8;
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' || text[0] == '\t' ||
                        text[0] == '\r'))
    text.insert(text.begin(), '\'');
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Percent(std::int64_t part, std::int64_t whole) {
  if (whole <= 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return buf;
}

// Two group lists, each ordered by group number, as one.
std::vector<usage::GroupTotals> MergeGroups(const std::vector<usage::GroupTotals>& a,
                                            const std::vector<usage::GroupTotals>& b) {
  std::vector<usage::GroupTotals> out;
  out.reserve(a.size() + b.size());
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && GroupLess(a[i].group, b[j].group))) {
      out.push_back(a[i++]);
    } else if (i == a.size() || GroupLess(b[j].group, a[i].group)) {
      out.push_back(b[j++]);
    } else {
      out.push_back(a[i++]);
      out.back().counts.Merge(b[j++].counts);
    }
  }
  return out;
}

// Two endpoint lists as one, by entry name, then model.
std::vector<usage::EndpointTotals> MergeEndpoints(const std::vector<usage::EndpointTotals>& a,
                                                  const std::vector<usage::EndpointTotals>& b) {
  std::map<std::pair<std::string, std::string>, usage::EndpointCounts> all;
  for (const auto* list : {&a, &b})
    for (const usage::EndpointTotals& e : *list) all[{e.entry_name, e.model}].Merge(e.counts);
  std::vector<usage::EndpointTotals> out;
  out.reserve(all.size());
  for (const auto& [key, counts] : all) out.push_back({key.first, key.second, counts});
  return out;
}

}  // namespace

int UsageRangeDays(UsageRange range) {
  switch (range) {
    case UsageRange::kToday: return 1;
    case UsageRange::kWeek: return 7;
    case UsageRange::kMonth: return kUsageChartDays;
  }
  return 1;
}

const char* UsageGroupColumnTitle(int column) {
  return column >= 0 && column < kUsageGroupColumns ? kColumnTitles[column] : "";
}

std::string UsageGroupCell(const UsageGroupRow& row, int column) {
  switch (column) {
    case kUsageColGroup: return row.group;
    case kUsageColName: return row.name;
    case kUsageColQuestions:
    case kUsageColAnswered:
    case kUsageColFailed:
    case kUsageColTokens: return std::to_string(Value(row, column));
    default: return {};
  }
}

std::string LatencyText(std::int64_t ms) {
  if (ms <= 0) return "-";
  // Seconds throughout, so that a column of times reads alike: 0.1s, 0.75s, 1.5s, 120s.
  char buf[32];
  std::snprintf(buf, sizeof buf, ms < 1000 ? "%.2f" : "%.1f", static_cast<double>(ms) / 1000.0);
  std::string text = buf;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text + "s";
}

std::string UsageGroupsCsv(const std::vector<UsageGroupRow>& rows) {
  std::string csv = "\xEF\xBB\xBF";
  for (int c = 0; c < kUsageGroupColumns; ++c) {
    if (c > 0) csv += ',';
    csv += GbkToUtf8(kColumnTitles[c]);
  }
  csv += "\r\n";
  for (const UsageGroupRow& r : rows) {
    csv += CsvField(r.group) + ',' + CsvField(GbkToUtf8(r.name));
    for (int c = kUsageColQuestions; c < kUsageGroupColumns; ++c) csv += ',' + std::to_string(Value(r, c));
    csv += "\r\n";
  }
  return csv;
}

UsagePresenter::UsagePresenter(UsageView& view, PanelState& state, PanelServices& services)
    : view_(view), state_(state), services_(services) {}

void UsagePresenter::OnPanelOpening() {
  view_.SetRangeItems({std::begin(kRangeNames), std::end(kRangeNames)}, static_cast<int>(range_));
}

void UsagePresenter::OnAccountChanged() {
  OnBudgetConfirmed();  // the typed value belongs to the account it was typed for
  names_account_.clear();  // read again for the new account when the page shows
  ForgetPastDays();
  if (!shown_) return;
  LoadGroupNames();
  ShowBudget();
  Refresh();
}

void UsagePresenter::OnShown() {
  shown_ = true;
  ForgetPastDays();  // read the earlier days afresh once per showing
  LoadGroupNames();
  ShowBudget();
  Refresh();
}

void UsagePresenter::LoadGroupNames() {
  // The host's list is read when the page shows or the account changes, not at every refresh.
  names_.clear();
  names_account_ = state_.current_account;
  std::int64_t account = 0;
  std::vector<HostGroup> groups;
  if (!AccountNumber(state_.current_account, &account) || !services_.GroupList(account, &groups)) return;
  for (const HostGroup& g : groups) names_[QqText(g.group)] = g.name;
}

void UsagePresenter::OnHidden() {
  OnBudgetConfirmed();
  shown_ = false;
}

void UsagePresenter::ShowBudget() {
  const std::int64_t limit = state_.current_account.empty() ? 0 : usage::ReadDailyTokenLimit(state_.current_account);
  budget_account_ = state_.current_account;
  budget_pending_ = false;
  budget_text_ = std::to_string(limit);
  view_.SetBudgetText(budget_text_);
}

void UsagePresenter::ShowBudgetShare(std::int64_t tokens_today) {
  const std::int64_t limit = state_.current_account.empty() ? 0 : usage::ReadDailyTokenLimit(state_.current_account);
  if (limit <= 0) {
    view_.SetBudgetShare("未设上限，今日已用 " + std::to_string(tokens_today));
  } else {
    view_.SetBudgetShare("今日已用 " + std::to_string(tokens_today) + " / " + std::to_string(limit) + "（" +
                         Percent(tokens_today, limit) + "）");
  }
}

void UsagePresenter::ForgetPastDays() {
  past_account_.clear();
  past_month_ = {};
  past_week_ = {};
  have_past_week_ = false;
}

void UsagePresenter::Refresh() {
  const std::string& account = state_.current_account;
  const usage::Day today = usage::Today();
  // Counting only ever adds to today: the days before are read once per showing, account and day, and
  // each refresh reads today alone.
  if (past_account_ != account || past_day_ != today) {
    ForgetPastDays();
    past_account_ = account;
    past_day_ = today;
    if (!account.empty()) past_month_ = usage::Snapshot(account, today - (kUsageChartDays - 1), today - 1);
  }
  usage::AccountSnapshot now;
  if (!account.empty()) now = usage::Snapshot(account, today, today);

  // Totals of today and the two charts.
  std::vector<ChartDay> questions, tokens;
  questions.reserve(kUsageChartDays);
  tokens.reserve(kUsageChartDays);
  const usage::Counts& today_counts = now.total;
  for (int i = 0; i < kUsageChartDays; ++i) {
    const usage::Day d = today - (kUsageChartDays - 1) + i;
    usage::Counts c;
    if (d == today) {
      c = today_counts;
    } else if (static_cast<std::size_t>(i) < past_month_.days.size() &&
               past_month_.days[static_cast<std::size_t>(i)].day == d) {
      c = past_month_.days[static_cast<std::size_t>(i)].counts;
    }
    int y = 0, m = 0, day = 0;
    usage::DateOfDay(d, &y, &m, &day);
    questions.push_back({std::to_string(day), {c.answered, c.failed}, d == today});
    tokens.push_back({std::to_string(day), {c.prompt_tokens, c.completion_tokens}, d == today});
  }
  // The median time to an answer's first piece stands beside the answers' own: where the line runs
  // out of room, the 95% is what it loses first.
  view_.SetTotals("今天  问题 " + std::to_string(today_counts.questions) + "   回答 " +
                  std::to_string(today_counts.answered) + "   失败 " + std::to_string(today_counts.failed) +
                  "   拒绝 " + std::to_string(today_counts.refused) + "   令牌 入 " +
                  std::to_string(today_counts.prompt_tokens) + " / 出 " +
                  std::to_string(today_counts.completion_tokens) + "   用时 中位 " +
                  LatencyText(usage::MedianMs(today_counts.latency)) + "（首段 " +
                  LatencyText(usage::MedianMs(today_counts.first_text)) + "） / 95% " +
                  LatencyText(usage::Percentile95Ms(today_counts.latency)));
  view_.SetCharts(questions, tokens);
  ShowBudgetShare(today_counts.Tokens());

  // The range's groups and endpoints: today's, or the earlier days' with today's added.
  const int days = UsageRangeDays(range_);
  if (days == 7 && !have_past_week_ && !account.empty()) {
    past_week_ = usage::Snapshot(account, today - 6, today - 1);
    have_past_week_ = true;
  }
  const usage::AccountSnapshot* past = days == 7 ? &past_week_ : days == kUsageChartDays ? &past_month_ : nullptr;
  std::vector<usage::GroupTotals> merged_groups;
  std::vector<usage::EndpointTotals> merged_endpoints;
  if (past) {
    merged_groups = MergeGroups(past->groups, now.groups);
    merged_endpoints = MergeEndpoints(past->endpoints, now.endpoints);
  }
  struct {
    const std::vector<usage::GroupTotals>& groups;
    const std::vector<usage::EndpointTotals>& endpoints;
  } range{past ? merged_groups : now.groups, past ? merged_endpoints : now.endpoints};

  if (names_account_ != account) LoadGroupNames();
  // A refresh that changed no row leaves the table alone: its scroll position and selection stay.
  const std::vector<UsageGroupRow> before = std::move(rows_);
  rows_.clear();
  rows_.reserve(range.groups.size() + names_.size());
  for (const usage::GroupTotals& g : range.groups) {
    auto it = names_.find(g.group);
    const std::string name = it != names_.end() ? it->second : g.group == "0" ? kDebugGroupName : "";
    rows_.push_back({g.group, name, g.counts.questions, g.counts.answered, g.counts.failed, g.counts.Tokens()});
  }
  // The account's other groups show with zeros: the table lists all of them.
  for (const auto& [group, name] : names_) {
    const auto at = std::lower_bound(range.groups.begin(), range.groups.end(), group,
                                     [](const usage::GroupTotals& g, const std::string& v) { return GroupLess(g.group, v); });
    const bool counted = at != range.groups.end() && at->group == group;
    if (!counted) rows_.push_back({group, name, 0, 0, 0, 0});
  }
  SortRows();
  if (!table_set_ || rows_.size() != before.size()) {
    table_set_ = true;
    view_.SetGroupRows(static_cast<int>(rows_.size()), sort_column_, descending_);
  } else {
    // Repainting a whole report list costs about 25 ms under Wine whatever its size: only the rows
    // that changed are redrawn.
    int first = -1, last = -1;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i] == before[i]) continue;
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
    }
    if (first >= 0) view_.RedrawGroupRows(first, last);
  }

  std::vector<std::vector<std::string>> endpoints;
  endpoints.reserve(range.endpoints.size());
  for (const usage::EndpointTotals& e : range.endpoints) {
    const usage::EndpointCounts& c = e.counts;
    endpoints.push_back({e.entry_name, e.model, std::to_string(c.requests), Percent(std::min(c.failures, c.requests), c.requests),
                         LatencyText(usage::MedianMs(c.latency)) + "/" + LatencyText(usage::Percentile95Ms(c.latency))});
  }
  view_.SetEndpointRows(endpoints);
}

void UsagePresenter::SortRows() {
  const int column = sort_column_;
  const bool descending = descending_;
  std::sort(rows_.begin(), rows_.end(), [column, descending](const UsageGroupRow& a, const UsageGroupRow& b) {
    // Ties (and the group column itself) fall back to the group number, ascending.
    if (column == kUsageColName && a.name != b.name) return descending ? b.name < a.name : a.name < b.name;
    if (column >= kUsageColQuestions) {
      const std::int64_t va = Value(a, column), vb = Value(b, column);
      if (va != vb) return descending ? va > vb : va < vb;
    }
    if (column == kUsageColGroup && descending) return GroupLess(b.group, a.group);
    return GroupLess(a.group, b.group);
  });
}

void UsagePresenter::OnRangePicked(int index) {
  if (index < 0 || index > static_cast<int>(UsageRange::kMonth)) return;
  range_ = static_cast<UsageRange>(index);
  Refresh();
}

void UsagePresenter::OnColumnClicked(int column) {
  if (column < 0 || column >= kUsageGroupColumns) return;
  if (column == sort_column_) {
    descending_ = !descending_;
  } else {
    sort_column_ = column;
    // Counts start with the largest, number and name in their natural order.
    descending_ = column >= kUsageColQuestions;
  }
  SortRows();
  view_.SetGroupRows(static_cast<int>(rows_.size()), sort_column_, descending_);
}

void UsagePresenter::OnBudgetEdited(const std::string& text) {
  // Saved only when confirmed: each keystroke of 50000 would be a limit for a moment.
  budget_typed_ = text;
  budget_pending_ = true;
}

void UsagePresenter::OnBudgetConfirmed() {
  if (!budget_pending_) return;
  budget_pending_ = false;  // first: the message box below takes the focus, which confirms again
  const std::string account = budget_account_;
  if (account.empty()) return;
  std::int64_t limit = 0;
  // Empty: no limit, as 0.
  if (!budget_typed_.empty() && !usage::ParseDecimal(budget_typed_, &limit)) {
    view_.ShowMessage(kMsgBudgetNotNumber, kTitle);
    view_.SetBudgetText(budget_text_);
    return;
  }
  if (!usage::WriteDailyTokenLimit(account, limit)) {
    view_.ShowMessage(SettingSaveFailedText(kAccountConfigFile), kSaveFailedTitle);
    return;
  }
  budget_text_ = budget_typed_;
  if (account == state_.current_account) ShowBudgetShare(usage::TokensToday(account));
}

std::string UsagePresenter::ExportFileName() const {
  const usage::Day today = usage::Today();
  const usage::Day from = today - (UsageRangeDays(range_) - 1);
  return state_.current_account + "_使用统计_" + usage::DayText(from) + "_" + usage::DayText(today) + ".csv";
}

void UsagePresenter::OnExportClicked() {
  if (state_.current_account.empty()) return;
  const std::string desktop = services_.DesktopFolder();
  if (desktop.empty()) {
    view_.ShowMessage(kMsgNoDesktop, kTitle);
    return;
  }
  // What the table shows is what is written: refreshed first so that the file and the table agree.
  Refresh();
  const std::string name = ExportFileName();
  if (!sys::WriteFileAtomic(desktop + name, UsageGroupsCsv(rows_))) {
    view_.ShowMessage(SaveFailedText(desktop + name, sys::LastErrorText()), kSaveFailedTitle);
    return;
  }
  view_.ShowMessage(kMsgExported + name, kTitle);
}

}  // namespace zevrin
