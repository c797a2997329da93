#pragma once

// The person's presence and the screen's quiet on Linux desktops: idle time
// and the screen lock, a full-screen active window, and the desktop's
// do-not-disturb. Watches the desktop's own signals; polls only where the
// desktop offers nothing to watch, and then only while asked to.

#include <chrono>
#include <functional>
#include <vector>

#include "shell/platform.h"

namespace calmora::shell::gtk {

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
  std::function<void()> onceActive_;
  std::function<void()> onceQuietEnds_;
  std::vector<std::function<void(std::chrono::milliseconds)>> back_;
};

}  // namespace calmora::shell::gtk
