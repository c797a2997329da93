#pragma once

// Whether the active window fills the screen, on GDK's X11 display, and a
// watch on it. Kept apart because Xlib's macros (None, Status, Bool) clash
// with the platform's names. Main thread only.

#include <functional>
#include <memory>

namespace calmora::shell::gtk {

class X11FullScreen {
 public:
  // Looks at GDK's default display; on a display that is not X11, every
  // answer is "nothing known".
  X11FullScreen();
  ~X11FullScreen();

  X11FullScreen(const X11FullScreen&) = delete;
  X11FullScreen& operator=(const X11FullScreen&) = delete;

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
