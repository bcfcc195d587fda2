// Placement of the panel's controls: positions are designed in 96-DPI pixels and scaled to the
// system's DPI by one pure function, as MulDiv rounds (half away from zero).
#pragma once

namespace zevrin {

struct Rect96 {
  int x = 0, y = 0, width = 0, height = 0;
};

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

inline constexpr int kDesignDpi = 96;

int ScaleToDpi(int value, int dpi);
PixelRect ScaleRect(const Rect96& r, int dpi);
// A control placed inside a group box or panel: its position is relative to the container's.
Rect96 Inside(const Rect96& container, const Rect96& r);

}  // namespace zevrin
