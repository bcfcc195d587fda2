// DPI scaling of designed positions.
#include "panel/layout.h"

#include <cstdint>

namespace zevrin {

// The 64-bit product cannot overflow. Negative values are negated before the half is added,
// because integer division truncates toward zero: at 144 DPI, 5 becomes 8 and -5 becomes -8.
int ScaleToDpi(int value, int dpi) {
  if (dpi <= 0) dpi = kDesignDpi;
  const std::int64_t n = static_cast<std::int64_t>(value) * dpi;
  const std::int64_t half = kDesignDpi / 2;
  return static_cast<int>(n >= 0 ? (n + half) / kDesignDpi : -((-n + half) / kDesignDpi));
}

PixelRect ScaleRect(const Rect96& r, int dpi) {
  return {ScaleToDpi(r.x, dpi), ScaleToDpi(r.y, dpi), ScaleToDpi(r.width, dpi), ScaleToDpi(r.height, dpi)};
}

Rect96 Inside(const Rect96& container, const Rect96& r) {
  return {container.x + r.x, container.y + r.y, r.width, r.height};
}

}  // namespace zevrin
