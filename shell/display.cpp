/*
 * Picks the display whose bounds overlap a rectangle the most; ties, and no overlap at all, keep
 * the earliest display.
 */
#include <algorithm>
#include <cstdint>

#include "shell/platform.h"

namespace calmora::shell {
namespace {

std::int64_t OverlapArea(const Rect& a, const Rect& b) {
  const std::int64_t left = std::max(a.x, b.x);
  const std::int64_t top = std::max(a.y, b.y);
  // Edges are summed in 64 bits; for a at x 0 width 100 and b at x 50 width 100, left is 50 and
  // right is 100, so the overlap is 50 wide.
  const std::int64_t right =
      std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  const std::int64_t bottom =
      std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  if (right <= left || bottom <= top) return 0;
  return (right - left) * (bottom - top);
}

}  // namespace

Display DisplayMatching(const std::vector<Display>& displays, const Rect& rect) {
  if (displays.empty()) return Display{};
  const Display* best = &displays.front();
  std::int64_t bestArea = 0;
  for (const auto& display : displays) {
    const std::int64_t area = OverlapArea(display.bounds, rect);
    if (area > bestArea) {
      best = &display;
      bestArea = area;
    }
  }
  return *best;
}

}  // namespace calmora::shell
