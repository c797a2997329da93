/*
 * Chooses which build-time icon pixmap to draw from for a requested size and turns it into a
 * GdkPixbuf. The ARGB bytes are reordered into RGBA, and the result is scaled when the sizes
 * differ.
 */
#include "shell/gtk/tray/icon.h"

#include <cstddef>

namespace calmora::shell::gtk {

// Starts from the first pixmap, grows while the current one is below `size`, and shrinks to any
// smaller one that still reaches it. With sizes 16, 32 and 64, size 24 gives 32 and size 100 gives
// 64, in any order.
const IconPixmap* NearestPixmap(std::span<const IconPixmap> pixmaps, int size) {
  const IconPixmap* nearest = nullptr;
  for (const IconPixmap& pixmap : pixmaps) {
    if (!nearest) {
      nearest = &pixmap;
    } else if (nearest->size < size ? pixmap.size > nearest->size
                                    : pixmap.size >= size && pixmap.size < nearest->size) {
      nearest = &pixmap;
    }
  }
  return nearest;
}

GObjectPtr<GdkPixbuf> PixbufFromPixmap(const IconPixmap& pixmap, int size) {
  const int side = pixmap.size;
  // A byte span whose length is not side * side * 4 is rejected, so the loop below never reads
  // past it.
  if (size < 1 || side < 1 ||
      pixmap.argb.size() != static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4) {
    return {};
  }
  auto pixbuf =
      GObjectPtr<GdkPixbuf>::Adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side));
  if (!pixbuf) return {};
  // GdkPixbuf wants RGBA, not the item's ARGB.
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // Each input pixel is A, R, G, B in memory and each output pixel is R, G, B, A. Rows are
      // addressed by the pixbuf's rowstride, which may be larger than side * 4.
      const std::uint8_t* in = &pixmap.argb[static_cast<std::size_t>((y * side + x) * 4)];
      guchar* out = pixels + y * stride + x * 4;
      out[0] = in[1];
      out[1] = in[2];
      out[2] = in[3];
      out[3] = in[0];
    }
  }
  if (size == side) return pixbuf;
  return GObjectPtr<GdkPixbuf>::Adopt(
      gdk_pixbuf_scale_simple(pixbuf.get(), size, size, GDK_INTERP_HYPER));
}

}  // namespace calmora::shell::gtk
