#pragma once

// The screen's geometry, as GDK gives it and as the core sees it: the core's
// coordinates are the screen's moved so that the primary monitor's top-left
// corner is the origin. Main thread; a null display (the toolkit has not
// started) has no monitors.

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "shell/platform.h"

namespace calmora::shell::gtk {

// The primary monitor, else the first one; null when there is none.
GdkMonitor* PrimaryMonitor(GdkDisplay* display);

// The primary monitor's top-left corner in screen coordinates; {0, 0}
// without one.
GdkPoint ScreenOriginOf(GdkDisplay* display);

// Every monitor, in the core's coordinates.
std::vector<Display> DisplaysOf(GdkDisplay* display);

// The primary monitor, in the core's coordinates; all zero without one.
Display PrimaryDisplayOf(GdkDisplay* display);

// Where the seat's pointer is, in the core's coordinates; none without a
// display or a pointer, or while the pointer is on a screen of the display
// other than the default one.
std::optional<Point> PointerOf(GdkDisplay* display);

// The work area, in screen coordinates, of the monitor the window is on
// (the primary one when it is not on screen yet).
GdkRectangle WorkAreaFor(GtkWidget* window);

}  // namespace calmora::shell::gtk
