#pragma once

// The person's presence and the screen's quiet on Linux desktops, as the
// platform offers them: the presence watch (presence.h: idle time, screen
// lock, returns, programs keeping the screen awake) and the quiet watch
// (quiet.h: full screen, do-not-disturb, calls, watching), which share the
// session bus and one delivery of their handlers from the main loop.

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>

#include "shell/gtk/attention/tracker.h"
#include "shell/gtk/core/ref.h"
#include "shell/platform.h"

namespace calmora::shell::gtk {

class AttentionDelivery;
class PresenceWatch;
class QuietWatch;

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
  static void onSessionBus(GObject*, GAsyncResult* result, gpointer self);
  static void onSystemBus(GObject*, GAsyncResult* result, gpointer self);

  // Held apart so that this header stays free of what they include (Xlib's
  // macros would clash with their names where the X11 headers are seen).
  std::unique_ptr<AttentionDelivery> delivery_;
  std::unique_ptr<PresenceWatch> presence_;
  std::unique_ptr<QuietWatch> quiet_;
  GObjectPtr<GCancellable> cancellable_;  // the buses on their way
};

}  // namespace calmora::shell::gtk
