#pragma once

// The X11 side of the presence watch, on GDK's X11 display: the idle time
// from the X server's screen-saver extension, and whether the active window
// fills the screen. Kept apart because Xlib's macros (None, Status, Bool)
// clash with the platform's names. Main thread only.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace calmora::shell::gtk {

class X11Attention {
 public:
  // Looks at GDK's default display; on a display that is not X11, every
  // answer is "nothing known".
  X11Attention();
  ~X11Attention();

  X11Attention(const X11Attention&) = delete;
  X11Attention& operator=(const X11Attention&) = delete;

  // Whether the X server reports idle time (MIT-SCREEN-SAVER).
  bool HasIdleTime() const;
  // The time since the last keyboard or pointer input, one round trip to the
  // X server; empty without the extension.
  std::optional<std::chrono::milliseconds> IdleTime();

  // Whether the active window (_NET_ACTIVE_WINDOW) has
  // _NET_WM_STATE_FULLSCREEN in its _NET_WM_STATE.
  bool ActiveWindowFullScreen();

  // From now until Unwatch, `changed` runs (inside the toolkit's event
  // dispatch: it should only schedule work) whenever the active window
  // changes or the active window's state does. Listens to PropertyNotify on
  // the root window and on the active window, following the active window as
  // it changes. A second Watch replaces the first.
  void Watch(std::function<void()> changed);
  void Unwatch();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace calmora::shell::gtk
