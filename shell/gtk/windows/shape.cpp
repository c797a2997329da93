/*
 * Turns a window shape into a region by painting a rounded body, plus an optional arrow above it,
 * into a 1-bit mask. The set pixels of the mask become the region.
 */
#include "shell/gtk/windows/shape.h"

#include <algorithm>

namespace calmora::shell::gtk {

cairo_region_t* ShapeRegion(int width, int height, const WindowShape& shape) {
  // The top is clamped to 0..height-1, and a height of 0 gives 0.
  const double top = std::clamp(shape.top, 0, std::max(height - 1, 0));
  const double body = height - top;
  // The radius is capped so opposite arcs never overlap. In a 200x100 window with top 20, a radius
  // of 60 becomes 40.
  const double r = std::min({double(shape.cornerRadius), width / 2.0, body / 2.0});
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
  cairo_t* cr = cairo_create(mask);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_new_sub_path(cr);
  cairo_arc(cr, width - r, top + r, r, -G_PI / 2, 0);
  cairo_arc(cr, width - r, height - r, r, 0, G_PI / 2);
  cairo_arc(cr, r, height - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, r, top + r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
  if (shape.arrowHalfWidth > 0 && top > 0) {
    const double middle = shape.arrowX >= 0 ? shape.arrowX : width / 2.0;
    // The triangle starts one pixel inside the body, so no gap opens between it and the arrow.
    cairo_move_to(cr, middle - shape.arrowHalfWidth, top + 1);
    cairo_line_to(cr, middle, 0);
    cairo_line_to(cr, middle + shape.arrowHalfWidth, top + 1);
    cairo_close_path(cr);
  }
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
  cairo_surface_destroy(mask);
  return region;
}

}  // namespace calmora::shell::gtk
