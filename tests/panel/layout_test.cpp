// Designed 96-DPI positions scaled to the system DPI as MulDiv rounds, and web-link recognition.
#include "panel/layout.h"

#include <gtest/gtest.h>

#include "panel/panel_state.h"

namespace zevrin {
namespace {

// Checks DPI scaling of positions and rectangles, the offset of a rectangle inside another, and
// which texts count as web links.
TEST(LayoutTest, ScalesLikeMulDivRoundingHalfAwayFromZero) {
  struct Case {
    int value, dpi, scaled;
  } cases[] = {
      {889, 96, 889}, {-7, 96, -7},    {889, 120, 1111}, {-7, 120, -9},  {-1, 144, -2}, {1, 144, 2},
      {670, 144, 1005}, {80, 192, 160}, {3, 120, 4},    {-3, 120, -4},  {0, 240, 0},   {50, 0, 50},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleToDpi(c.value, c.dpi), c.scaled) << c.value << " at " << c.dpi;
  // 144 DPI is 1.5 times 96: 213 becomes 319.5 and rounds to 320, 113 becomes 169.5 and rounds to
  // 170.
  EXPECT_TRUE((ScaleRect({213, 113, 676, 558}, 144) == PixelRect{320, 170, 1014, 837}));
  // The inner position is added to the outer one, 16 + 22 and 88 + 35, and the inner width is
  // kept.
  const Rect96 r = Inside({16, 88, 636, 270}, {22, 35, 592, 211});
  EXPECT_EQ(r.x, 38);
  EXPECT_EQ(r.y, 123);
  EXPECT_EQ(r.width, 592);
}

TEST(WebLinkTest, OnlyHttpAndHttpsAddressesOpen) {
  for (const char* yes : {"http://a", "https://qm.qq.com/q/x", "HTTPS://A.B"}) EXPECT_TRUE(IsWebLink(yes)) << yes;
  for (const char* no : {"", "http://", "ftp://a", "file:///c:/x", "C:\\x.exe", "calc", " https://a", "mailto:a"})
    EXPECT_FALSE(IsWebLink(no)) << no;
}

}  // namespace
}  // namespace zevrin
