// What the 使用统计 page shows and asks for, as its presenter sees it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "panel/usage_chart.h"

namespace zevrin {

class UsageView {
 public:
  virtual ~UsageView() = default;
  // Setters call nothing back.
  virtual void SetTotals(const std::string& line) = 0;
  // Answered and failed per day, prompt and completion tokens per day; oldest first, today last.
  virtual void SetCharts(const std::vector<ChartDay>& questions, const std::vector<ChartDay>& tokens) = 0;
  virtual void SetRangeItems(const std::vector<std::string>& items, int selected) = 0;
  // The group table: `rows` rows whose texts the presenter gives (UsageGroupCell); `sort_column`
  // shows the order, descending or not.
  virtual void SetGroupRows(int rows, int sort_column, bool descending) = 0;
  // The same rows in number and order of columns, rows first..last with new texts: only those repaint.
  virtual void RedrawGroupRows(int first, int last) = 0;
  virtual void SetEndpointRows(const std::vector<std::vector<std::string>>& rows) = 0;
  virtual void SetBudgetText(const std::string& text) = 0;
  virtual void SetBudgetShare(const std::string& text) = 0;
  virtual void ShowMessage(std::string_view text, std::string_view title) = 0;
};

}  // namespace zevrin
