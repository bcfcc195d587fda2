// The 使用统计 page's bar charts as geometry: every bar, tick and label rectangle of a stacked daily
// chart, in designed 96-DPI pixels relative to the chart's own box. The view only paints what this says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "panel/layout.h"

namespace zevrin {

// One day's column: up to two stacked values, the first at the bottom.
struct ChartDay {
  std::string label;  // under the bar (GBK), e.g. "25"
  std::int64_t values[2] = {0, 0};
  bool today = false;
};

struct ChartBar {
  Rect96 slot;         // the day's whole column, from the plot's top to its base line
  Rect96 segments[2];  // bottom and top part; height 0 when the value is 0
  Rect96 label;        // the day's text, centred under the slot
  std::string text;
  bool today = false;
};

struct ChartTick {
  std::int64_t value = 0;
  int y = 0;           // the grid line
  Rect96 label;        // right-aligned in the scale column
  std::string text;
};

struct ChartLayout {
  Rect96 plot;                   // where bars stand; the base line is plot.y + plot.height
  std::vector<ChartBar> bars;
  std::vector<ChartTick> ticks;  // bottom (0) first
  std::int64_t scale_top = 0;    // the value at the plot's top
  Rect96 today_mark;             // behind today's slot and label; width 0 without today
  Rect96 legend[2];              // colour swatches, top right
  Rect96 legend_text[2];
  Rect96 empty_text;             // "暂无数据" over the plot when every value is 0; width 0 otherwise
};

inline constexpr int kChartScaleWidth = 46;   // the scale column on the left
inline constexpr int kChartLabelHeight = 16;  // the day labels under the base line
inline constexpr int kChartTopMargin = 18;    // room for the legend and the top tick's text

// The chart of `days`, oldest first, in a box of `width` x `height`.
ChartLayout LayoutDailyChart(const std::vector<ChartDay>& days, int width, int height);

// A round scale top at or above `max` and its step, at most `max_ticks` steps: 1, 2 or 5 times a power
// of ten per step. `max` 0 gives top 0 and step 0 (a flat chart).
struct ChartScale {
  std::int64_t top = 0, step = 0;
};
ChartScale NiceScale(std::int64_t max, int max_ticks);

// A count as the charts and lists show it: 9999, 1.2万, 35万, 1.5亿.
std::string ShortCount(std::int64_t value);

}  // namespace zevrin
