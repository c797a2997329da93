#pragma once

// What the tray item needs of the platform that made it, and no more: the
// main-thread check and the screen's geometry, to place a click in the
// core's coordinates.

#include <gtk/gtk.h>

#include <vector>

#include "shell/platform.h"

namespace calmora::shell::gtk {

// All on the main thread.
class TrayHost {
 public:
  virtual bool IsMainThread() const = 0;

  // The primary monitor's top-left corner in screen coordinates: the origin
  // of the core's coordinates.
  virtual GdkPoint ScreenOrigin() const = 0;

  // The displays, in the core's coordinates.
  virtual std::vector<Display> Displays() const = 0;

 protected:
  ~TrayHost() = default;
};

}  // namespace calmora::shell::gtk
