#pragma once

// The tray icon's pixmaps: drawn from its SVG at build time
// (tools/render_icon.cpp), offered to the tray as IconPixmap and drawn into
// the XEmbed fallback.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "shell/gtk/core/ref.h"

namespace calmora::shell::gtk {

// One square rendering of the icon: ARGB32 pixels, network byte order (the
// StatusNotifierItem's IconPixmap format), `size * size * 4` bytes.
struct IconPixmap {
  int size = 0;
  std::span<const std::uint8_t> argb;
};

// An SVG icon drawn at build time: the SVG's text and its pixmaps, smallest
// first, with a thin light halo around the black shapes so that the icon
// stays visible on dark bars as well as on light ones.
struct IconRendering {
  std::string_view svg;
  std::span<const IconPixmap> pixmaps;
};

// The tray icon (menubar/tray_icon.svg) as drawn at build time.
IconRendering TrayIconRendering();
// The same of the paused icon (menubar/tray_icon_paused.svg).
IconRendering PausedTrayIconRendering();

// The pixmap to draw `size` pixels from: the smallest that is at least that
// large, else the largest; null when there is none.
const IconPixmap* NearestPixmap(std::span<const IconPixmap> pixmaps, int size);

// A pixmap as a GdkPixbuf (RGBA) of `size` pixels, scaled when the pixmap has
// another size; null for a size below 1 or a pixmap without its bytes.
GObjectPtr<GdkPixbuf> PixbufFromPixmap(const IconPixmap& pixmap, int size);

}  // namespace calmora::shell::gtk
