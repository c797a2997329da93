/*
 * Draws the icon's shapes over a light halo: for each pixel the halo is 0.85 of the strongest ink
 * within reach, and the pixel's own ink is laid over it to give one alpha and one grey level.
 */
#include "shell/gtk/tray/tools/icon_halo.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace calmora::shell::gtk {

std::vector<std::uint8_t> HaloArgb(int size, std::span<const std::uint8_t> coverage) {
  if (size <= 0) return {};
  const auto count = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
  if (coverage.size() != count) return {};
  const auto ink = [&](int x, int y) {
    return coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) +
                    static_cast<std::size_t>(x)] /
           255.0;
  };
  // The window searched is (2 * reach + 1) pixels square: 3 x 3 below 48 px, 5 x 5 from 48 px up.
  const int reach = size >= 48 ? 2 : 1;
  std::vector<std::uint8_t> argb;
  argb.reserve(count * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double halo = 0;
      for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= size || ny >= size) continue;
          halo = std::max(halo, ink(nx, ny));
        }
      }
      halo *= 0.85;
      const double a = ink(x, y);
      // Ink over halo: full ink gives 1, no ink leaves the halo alone, e.g. 0.85.
      const double total = a + halo * (1 - a);
      // The shapes in a near-black ink over a near-white halo.
      const double shade = total > 0 ? (0x1f * a + 0xf4 * halo * (1 - a)) / total : 0;
      const auto level = static_cast<std::uint8_t>(std::lround(shade));
      // Alpha first, then R, G and B, all the same grey.
      argb.push_back(static_cast<std::uint8_t>(std::lround(total * 255)));
      argb.push_back(level);
      argb.push_back(level);
      argb.push_back(level);
    }
  }
  return argb;
}

}  // namespace calmora::shell::gtk
