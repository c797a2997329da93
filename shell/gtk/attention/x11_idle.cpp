/*
 * Reports how long the X server has seen no input, using the screen-saver extension on GDK's X11
 * display. The constructor probes once and leaves State's info empty on any failure. HasIdleTime
 * only checks that pointer, and IdleTime asks the server again on each call.
 */
#include "shell/gtk/attention/x11_idle.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <gdk/gdkx.h>

#include <cstdint>

namespace calmora::shell::gtk {

struct X11IdleTime::State {
  ::Display* xdisplay = nullptr;
  Window root = 0;
  // XFree frees it when State goes; while it is empty there is no idle time, whichever step
  // failed.
  std::unique_ptr<XScreenSaverInfo, int (*)(void*)> info{nullptr, &XFree};
};

X11IdleTime::X11IdleTime() : state_(std::make_unique<State>()) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  State& s = *state_;
  ::Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  int eventBase = 0;
  int errorBase = 0;
  if (!XScreenSaverQueryExtension(xdisplay, &eventBase, &errorBase)) return;
  s.info.reset(XScreenSaverAllocInfo());
  if (!s.info) return;
  // The display and root are stored only once info exists, so IdleTime never queries without both.
  s.xdisplay = xdisplay;
  s.root = DefaultRootWindow(xdisplay);
}

X11IdleTime::~X11IdleTime() = default;

bool X11IdleTime::HasIdleTime() const { return state_->info != nullptr; }

std::optional<std::chrono::milliseconds> X11IdleTime::IdleTime() {
  State& s = *state_;
  if (!s.info) return std::nullopt;
  if (!XScreenSaverQueryInfo(s.xdisplay, s.root, s.info.get())) return std::nullopt;
  return std::chrono::milliseconds(static_cast<std::int64_t>(s.info->idle));
}

}  // namespace calmora::shell::gtk
