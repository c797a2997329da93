#pragma once

// The X server going away: it ended, or the connection to it broke. Left to
// GDK, the process ends at once with status 1 and without a word. Here the
// program says so in one line on standard error and quits as it does on
// SIGTERM: the windows close, the settings writer finishes what it has, and
// the status is 0.

#include <gdk/gdk.h>

#include <functional>

namespace calmora::shell::gtk {

class DisplayLossWatch {
 public:
  // Watches GDK's X display (nothing for any other kind). When the
  // connection is found gone, "calmora: display: connection lost" goes to
  // standard error once, and then, on the main thread, once:
  //  - `betweenSteps` as a step of the main loop, when the hang-up of the
  //    connection is seen there first, as it mostly is. It should ask for
  //    the quit; Xlib then lets the program go on, every later call on the
  //    display doing nothing, and the toolkit copes with that;
  //  - else `midway`, from inside the Xlib call that found the connection
  //    gone, in the middle of whatever the toolkit was doing, which does not
  //    cope with an answer that never comes: it should not return.
  DisplayLossWatch(GdkDisplay* display, std::function<void()> betweenSteps,
                   std::function<void()> midway);
  // Neither is called any more; Xlib's handlers stay, so that a loss found
  // while the process ends still lets it end as it was going to.
  ~DisplayLossWatch();

  DisplayLossWatch(const DisplayLossWatch&) = delete;
  DisplayLossWatch& operator=(const DisplayLossWatch&) = delete;

 private:
  guint hangUp_ = 0;  // the watch on the connection's socket
};

}  // namespace calmora::shell::gtk
