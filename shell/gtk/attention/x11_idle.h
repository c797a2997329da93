#pragma once

// The idle time from the X server's screen-saver extension
// (MIT-SCREEN-SAVER), on GDK's X11 display. Kept apart because Xlib's macros
// (None, Status, Bool) clash with the platform's names. Main thread only.

#include <chrono>
#include <memory>
#include <optional>

namespace calmora::shell::gtk {

class X11IdleTime {
 public:
  // Looks at GDK's default display; on a display that is not X11, there is
  // no idle time.
  X11IdleTime();
  ~X11IdleTime();

  X11IdleTime(const X11IdleTime&) = delete;
  X11IdleTime& operator=(const X11IdleTime&) = delete;

  // Whether the X server reports idle time.
  bool HasIdleTime() const;
  // The time since the last keyboard or pointer input, one round trip to the
  // X server; empty without the extension.
  std::optional<std::chrono::milliseconds> IdleTime();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace calmora::shell::gtk
