#pragma once

// The person's presence and the screen's quiet on Linux desktops: idle time
// and the screen lock, a full-screen active window, and the desktop's
// do-not-disturb. Watches the desktop's own signals; polls only where the
// desktop offers nothing to watch, and then only while asked to.
//
// Idle time comes from the first of these that answers: GNOME's
// org.gnome.Mutter.IdleMonitor (watches, never polled), then
// org.freedesktop.ScreenSaver (KDE), then the X server's screen-saver
// extension (not under Wayland: XWayland sees only the input that goes to
// X11 windows); with none of them the idle time is 0. The lock comes from
// logind's session on the system bus and from org.freedesktop.ScreenSaver's
// ActiveChanged. Full screen is read from the active window's _NET_WM_STATE
// (under Wayland, of X11 windows only); do-not-disturb from GNOME's
// show-banners setting or org.freedesktop.Notifications' Inhibited property.

#include <chrono>
#include <functional>
#include <memory>

#include "shell/gtk/attention/tracker.h"
#include "shell/platform.h"

namespace calmora::shell::gtk {

// The test program runs the presence watch's periods faster; the program
// itself never calls this. Applies to Attention objects made afterwards.
void SetAttentionTimingForTests(AttentionTiming timing);

class Attention {
 public:
  // After the toolkit has started, on the main thread.
  Attention();
  ~Attention();

  Attention(const Attention&) = delete;
  Attention& operator=(const Attention&) = delete;

  // All on the main thread; see Platform.
  Presence CurrentPresence();
  Quiet CurrentQuiet();
  void OnceActive(std::function<void()> handler);
  void OnceQuietEnds(std::function<void()> handler);
  void OnBack(std::function<void(std::chrono::milliseconds away)> handler);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace calmora::shell::gtk
