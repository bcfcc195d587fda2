// Win32: the 使用统计 page and its control ids.
#pragma once

#include "panel/views/page_view_win32.h"

namespace zevrin::panel_ids {

inline constexpr int kUsageTotals = 2100;      // today's totals line
inline constexpr int kUsageBudget = 2101;      // 每日令牌上限
inline constexpr int kUsageBudgetShare = 2102;
inline constexpr int kUsageRange = 2103;       // 今天 / 7天 / 30天
inline constexpr int kUsageExport = 2104;      // 导出CSV
inline constexpr int kUsageQuestionChart = 2105;
inline constexpr int kUsageTokenChart = 2106;
inline constexpr int kUsageGroups = 2107;      // the groups of the range
inline constexpr int kUsageEndpoints = 2108;   // endpoint entries and models
inline constexpr int kUsageLabelBase = 2110;   // labels and group boxes

}  // namespace zevrin::panel_ids

namespace zevrin::views {

// How often the shown page reads the ledger again.
inline constexpr UINT kUsageRefreshMs = 5000;

std::unique_ptr<PageView> MakeUsagePage();

}  // namespace zevrin::views
