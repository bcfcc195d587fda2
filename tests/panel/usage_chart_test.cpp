// The daily charts' geometry: slots, stacked parts, scale ticks and labels for the months that matter.
#include "panel/usage_chart.h"

#include <gtest/gtest.h>

#include "support/gbk_print.h"

namespace zevrin::testing {
namespace {

constexpr int kWidth = 640, kHeight = 140;
// The plot of a 640 x 140 chart: the scale column on the left, the legend above, the days below.
constexpr Rect96 kPlot{kChartScaleWidth, kChartTopMargin, kWidth - kChartScaleWidth - 6,
                       kHeight - kChartTopMargin - kChartLabelHeight};
constexpr int kBase = kPlot.y + kPlot.height;

bool Same(const Rect96& a, const Rect96& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::vector<ChartDay> Month(std::int64_t (*answered)(int), std::int64_t (*failed)(int)) {
  std::vector<ChartDay> days;
  for (int i = 0; i < 30; ++i) days.push_back({std::to_string(i + 1), {answered(i), failed(i)}, i == 29});
  return days;
}

TEST(UsageChartTest, MonthsAsBarsTicksAndLabels) {
  struct Spot {
    int bar, bottom, top;  // pixel heights of the two parts
  };
  struct Case {
    const char* name;
    std::vector<ChartDay> days;
    std::vector<std::string> ticks;
    std::vector<Spot> spots;
    bool empty;
  } cases[] = {
      // 1..30 answered, 0/1/2 failed: the largest day is 32, the scale 0..40 in tens.
      {"ordinary", Month([](int i) -> std::int64_t { return i + 1; }, [](int i) -> std::int64_t { return i % 3; }),
       {"0", "10", "20", "30", "40"},
       {{0, 3, 0}, {1, 5, 3}, {29, 80, 5}},  // 1*106/40 = 2.65; 30*106/40 = 79.5 rounds up, 32 -> 84.8
       false},
      // One day a hundred times the others: it fills the plot, the others still show a pixel each part.
      {"one large day",
       Month([](int i) -> std::int64_t { return i == 14 ? 200 : 1; }, [](int i) -> std::int64_t { return i == 14 ? 0 : 1; }),
       {"0", "50", "100", "150", "200"},
       {{14, 106, 0}, {0, 1, 1}, {29, 1, 1}},
       false},
      // A thousand times: the small days would round to nothing and are held at a pixel per part.
      {"one huge day",
       Month([](int i) -> std::int64_t { return i == 3 ? 2000 : 1; }, [](int i) -> std::int64_t { return i == 3 ? 0 : 1; }),
       {"0", "500", "1000", "1500", "2000"},
       {{3, 106, 0}, {0, 1, 1}, {29, 1, 1}},
       false},
      {"thirty zeros", Month([](int) -> std::int64_t { return 0; }, [](int) -> std::int64_t { return 0; }), {"0"},
       {{0, 0, 0}, {29, 0, 0}}, true},
      {"no days", {}, {"0"}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChartLayout l = LayoutDailyChart(c.days, kWidth, kHeight);
    EXPECT_TRUE(Same(l.plot, kPlot));
    ASSERT_EQ(l.bars.size(), c.days.size());
    ASSERT_EQ(l.ticks.size(), c.ticks.size());
    for (std::size_t t = 0; t < c.ticks.size(); ++t) {
      EXPECT_EQ(l.ticks[t].text, c.ticks[t]);
      EXPECT_LE(l.ticks[t].label.x + l.ticks[t].label.width, kChartScaleWidth);  // inside the scale column
      EXPECT_EQ(l.ticks[t].label.y + l.ticks[t].label.height / 2, l.ticks[t].y);  // centred on its line
    }
    EXPECT_EQ(l.ticks.front().y, kBase);
    if (c.ticks.size() > 1) {
      EXPECT_EQ(l.ticks.back().y, kPlot.y);  // the top tick at the plot's top
    }

    // The slots tile the plot; each bar stands on the base line inside its slot with the day under it.
    int x = kPlot.x;
    for (std::size_t i = 0; i < l.bars.size(); ++i) {
      const ChartBar& b = l.bars[i];
      EXPECT_EQ(b.slot.x, x) << i;
      x += b.slot.width;
      EXPECT_EQ(b.segments[0].y + b.segments[0].height, kBase) << i;
      EXPECT_EQ(b.segments[1].y + b.segments[1].height, b.segments[0].y) << i;
      EXPECT_GT(b.segments[0].x, b.slot.x) << i;
      EXPECT_LT(b.segments[0].x + b.segments[0].width, b.slot.x + b.slot.width) << i;
      EXPECT_GE(b.segments[1].y, kPlot.y) << i;
      EXPECT_TRUE(Same(b.label, {b.slot.x, kBase + 2, b.slot.width, kChartLabelHeight - 2})) << i;
      EXPECT_EQ(b.text, c.days[i].label);
      EXPECT_LE(b.label.y + b.label.height, kHeight);
    }
    if (!l.bars.empty()) {
      EXPECT_EQ(x, kPlot.x + kPlot.width);
    }
    for (const Spot& s : c.spots) {
      EXPECT_EQ(l.bars[s.bar].segments[0].height, s.bottom) << "bar " << s.bar;
      EXPECT_EQ(l.bars[s.bar].segments[1].height, s.top) << "bar " << s.bar;
    }

    // Today (the last day) is marked over its slot and label; nothing is marked without days.
    if (c.days.empty()) {
      EXPECT_EQ(l.today_mark.width, 0);
    } else {
      EXPECT_TRUE(l.bars.back().today);
      EXPECT_TRUE(Same(l.today_mark, {l.bars.back().slot.x, kPlot.y, l.bars.back().slot.width,
                                      kPlot.height + kChartLabelHeight}));
    }
    EXPECT_EQ(l.empty_text.width > 0, c.empty);
    // The legend sits in the top margin, inside the box, the two entries apart.
    EXPECT_LE(l.legend_text[1].x + l.legend_text[1].width, kWidth);
    EXPECT_LT(l.legend_text[0].x + l.legend_text[0].width, l.legend[1].x);
    EXPECT_LE(l.legend[0].y + l.legend[0].height, kChartTopMargin);
  }
}

TEST(UsageChartTest, ScaleIsARoundTopInAtMostFourSteps) {
  struct Case {
    std::int64_t max, top, step;
  } cases[] = {
      {0, 0, 0},         {1, 1, 1},           {4, 4, 1},           {5, 6, 2},
      {32, 40, 10},      {100, 100, 50},      {101, 150, 50},      {12345, 15000, 5000},
      {999999, 1000000, 500000}, {4000000000000LL, 4000000000000LL, 1000000000000LL},
  };
  for (const Case& c : cases) {
    const ChartScale s = NiceScale(c.max, 4);
    EXPECT_EQ(s.top, c.top) << c.max;
    EXPECT_EQ(s.step, c.step) << c.max;
    if (c.max > 0) {
      EXPECT_GE(s.top, c.max);
      EXPECT_LE(s.top / s.step, 4) << c.max;
    }
  }
}

TEST(UsageChartTest, CountsShortenToWanAndYi) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"},          {9999, "9999"},       {10000, u8"1万"},       {12345, u8"1.2万"},
      {15000, u8"1.5万"}, {99999, u8"10万"},   {350000, u8"35万"},     {150000000, u8"1.5亿"},
      {2000000000000LL, u8"20000亿"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(Gbk{ShortCount(value)}, Gbk{G(text)}) << value;
}

}  // namespace
}  // namespace zevrin::testing
