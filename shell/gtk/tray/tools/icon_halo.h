#pragma once

// The tray icon's look, shared by the build-time renderer and its tests: the
// icon's black shapes in a near-black ink with a thin near-white halo, so
// that it stays visible on dark bars as well as on light ones.

#include <cstdint>
#include <span>
#include <vector>

namespace calmora::shell::gtk {

// The coverage of the shapes (0..255, one byte a pixel, `size` rows of `size`)
// drawn with the halo: `size * size` pixels of ARGB32 in network byte order
// (A, R, G, B), the StatusNotifierItem's IconPixmap format. The halo is one
// pixel wide, two from 48 px up. Empty when `coverage` does not hold
// `size * size` bytes.
std::vector<std::uint8_t> HaloArgb(int size, std::span<const std::uint8_t> coverage);

}  // namespace calmora::shell::gtk
