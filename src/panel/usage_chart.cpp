// Geometry of the daily stacked bar charts: slots, bar parts, the scale's round ticks, labels.
#include "panel/usage_chart.h"

#include <algorithm>

namespace zevrin {

namespace {

// value * pixels / top, rounded half up; all three non-negative, top > 0.
int ScaledHeight(std::int64_t value, int pixels, std::int64_t top) {
  // Rounded in two steps, so that a huge count never overflows the product.
  const std::int64_t whole = value / top, rest = value % top;
  return static_cast<int>(whole * pixels + (rest * pixels * 2 + top) / (top * 2));
}

}  // namespace

ChartScale NiceScale(std::int64_t max, int max_ticks) {
  if (max <= 0 || max_ticks <= 0) return {};
  const std::int64_t raw = (max + max_ticks - 1) / max_ticks;
  std::int64_t step = 0;
  for (std::int64_t power = 1; step == 0; power *= 10) {
    for (std::int64_t m : {1, 2, 5}) {
      if (m * power >= raw) {
        step = m * power;
        break;
      }
    }
  }
  return {(max + step - 1) / step * step, step};
}

std::string ShortCount(std::int64_t value) {
  if (value < 0) return "-" + ShortCount(-value);
  if (value < 10000) return std::to_string(value);
  const bool yi = value >= 100000000;
  const std::int64_t unit = yi ? 100000000 : 10000;
  const char* name = yi ? "亿" : "万";
  // Tenths of the unit, rounded half up; one decimal below 10 units, whole units above.
  const std::int64_t tenths = (value * 10 + unit / 2) / unit;
  if (tenths >= 100) return std::to_string((value + unit / 2) / unit) + name;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text + name;
}

ChartLayout LayoutDailyChart(const std::vector<ChartDay>& days, int width, int height) {
  ChartLayout out;
  out.plot = {kChartScaleWidth, kChartTopMargin, std::max(0, width - kChartScaleWidth - 6),
              std::max(0, height - kChartTopMargin - kChartLabelHeight)};
  const Rect96& plot = out.plot;
  const int base = plot.y + plot.height;

  std::int64_t max = 0;
  for (const ChartDay& d : days) max = std::max(max, std::max<std::int64_t>(0, d.values[0]) + std::max<std::int64_t>(0, d.values[1]));
  const ChartScale scale = NiceScale(max, 4);
  out.scale_top = scale.top;

  if (scale.top == 0) {
    out.ticks.push_back({0, base, {0, base - 7, kChartScaleWidth - 6, 14}, "0"});
  } else {
    for (std::int64_t v = 0; v <= scale.top; v += scale.step) {
      const int y = base - ScaledHeight(v, plot.height, scale.top);
      out.ticks.push_back({v, y, {0, y - 7, kChartScaleWidth - 6, 14}, ShortCount(v)});
    }
  }

  const int n = static_cast<int>(days.size());
  out.bars.reserve(days.size());
  for (int i = 0; i < n; ++i) {
    const ChartDay& d = days[static_cast<std::size_t>(i)];
    const int x0 = plot.x + i * plot.width / n, x1 = plot.x + (i + 1) * plot.width / n;
    const int slot_w = x1 - x0;
    const int gap = std::max(1, slot_w / 5);
    ChartBar bar;
    bar.slot = {x0, plot.y, slot_w, plot.height};
    bar.label = {x0, base + 2, slot_w, kChartLabelHeight - 2};
    bar.text = d.label;
    bar.today = d.today;
    const std::int64_t v0 = std::max<std::int64_t>(0, d.values[0]), v1 = std::max<std::int64_t>(0, d.values[1]);
    int h0 = 0, h_total = 0;
    if (scale.top > 0) {
      h0 = ScaledHeight(v0, plot.height, scale.top);
      h_total = ScaledHeight(v0 + v1, plot.height, scale.top);
      // A day with any count stays visible beside one a hundred times larger: each non-zero part
      // gets at least one pixel.
      if (v0 > 0) h0 = std::max(h0, 1);
      if (v1 > 0) h_total = std::max(h_total, h0 + 1);
      if (h_total > plot.height) {
        h_total = plot.height;
        h0 = std::min(h0, plot.height - 1);
      }
    }
    const int bx = x0 + gap / 2, bw = std::max(1, slot_w - gap);
    bar.segments[0] = {bx, base - h0, bw, h0};
    bar.segments[1] = {bx, base - h_total, bw, h_total - h0};
    if (d.today) out.today_mark = {x0, plot.y, slot_w, plot.height + kChartLabelHeight};
    out.bars.push_back(std::move(bar));
  }

  // The legend in the top margin, right-aligned: swatch, two-character name, then the second.
  constexpr int kText = 28, kSwatch = 10;
  int right = width - 6;
  for (int k = 1; k >= 0; --k) {
    out.legend_text[k] = {right - kText, 1, kText, 15};
    out.legend[k] = {right - kText - kSwatch - 4, 4, kSwatch, kSwatch};
    right = out.legend[k].x - 10;
  }
  if (max == 0) out.empty_text = {plot.x, plot.y + plot.height / 2 - 10, plot.width, 20};
  return out;
}

}  // namespace zevrin
