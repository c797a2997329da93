#pragma once

// The outline a window is cut to where no compositing manager draws its
// transparent parts.

#include <gtk/gtk.h>

#include "shell/platform.h"

namespace calmora::shell::gtk {

// The pixels of `shape` in a width x height window, drawn without
// anti-aliasing (a window shape is all or nothing per pixel). The caller
// destroys the region.
cairo_region_t* ShapeRegion(int width, int height, const WindowShape& shape);

}  // namespace calmora::shell::gtk
