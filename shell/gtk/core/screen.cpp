/*
 * Converts GDK's monitor geometry into the core's coordinates by subtracting the primary monitor's
 * top-left corner from every rectangle and pointer position. Each function accepts a null display
 * and then returns empty or zero results.
 */
#include "shell/gtk/core/screen.h"

namespace calmora::shell::gtk {
namespace {

// Only the position moves; the size is kept. With the primary monitor at (1920, 0), a monitor at
// (0, 0) sized 1920x1080 becomes (-1920, 0) sized 1920x1080.
Rect Moved(const GdkRectangle& r, const GdkPoint& origin) {
  return {r.x - origin.x, r.y - origin.y, r.width, r.height};
}

Display DisplayOf(GdkMonitor* monitor, const GdkPoint& origin) {
  GdkRectangle geometry, workArea;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &workArea);
  return {Moved(geometry, origin), Moved(workArea, origin)};
}

}  // namespace

GdkMonitor* PrimaryMonitor(GdkDisplay* display) {
  if (!display) return nullptr;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // When no primary monitor is set, the first monitor is used instead; with no monitors at all,
  // the result is null.
  return monitor ? monitor : gdk_display_get_monitor(display, 0);
}

GdkPoint ScreenOriginOf(GdkDisplay* display) {
  GdkMonitor* primary = PrimaryMonitor(display);
  if (!primary) return {0, 0};
  GdkRectangle geometry;
  gdk_monitor_get_geometry(primary, &geometry);
  return {geometry.x, geometry.y};
}

std::vector<Display> DisplaysOf(GdkDisplay* display) {
  std::vector<Display> displays;
  if (!display) return displays;
  // The origin is computed once per call and applied to every monitor, so all displays share the
  // same shift.
  const GdkPoint origin = ScreenOriginOf(display);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    displays.push_back(DisplayOf(gdk_display_get_monitor(display, i), origin));
  }
  return displays;
}

Display PrimaryDisplayOf(GdkDisplay* display) {
  GdkMonitor* primary = PrimaryMonitor(display);
  if (!primary) return {};
  return DisplayOf(primary, ScreenOriginOf(display));
}

std::optional<Point> PointerOf(GdkDisplay* display) {
  if (!display) return std::nullopt;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  GdkScreen* screen = nullptr;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, &screen, &x, &y);
  // The core's coordinates are those of the default screen.
  if (screen != gdk_display_get_default_screen(display)) return std::nullopt;
  const GdkPoint origin = ScreenOriginOf(display);
  return Point{x - origin.x, y - origin.y};
}

GdkRectangle WorkAreaFor(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  // gdk_display_get_monitor_at_window is asked only for a mapped window that has a GdkWindow;
  // otherwise the primary monitor's work area is used.
  GdkMonitor* monitor = gdkWindow && gtk_widget_get_mapped(window)
                            ? gdk_display_get_monitor_at_window(display, gdkWindow)
                            : PrimaryMonitor(display);
  GdkRectangle area{0, 0, 0, 0};
  // Without any monitor, the result stays an all-zero rectangle.
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

}  // namespace calmora::shell::gtk
