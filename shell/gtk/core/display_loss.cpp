#include "shell/gtk/core/display_loss.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>

#include <cstdio>
#include <utility>

namespace calmora::shell::gtk {
namespace {

// Main thread only: Xlib calls its handlers on the thread that found the
// connection gone, and only the main thread uses the display.
struct Handlers {
  std::function<void()> betweenSteps;
  std::function<void()> midway;
  bool told = false;     // the line is out
  bool handled = false;  // one of the two has run
};
Handlers handlers;

void SayLost() {
  if (handlers.told) return;
  handlers.told = true;
  std::fputs("calmora: display: connection lost\n", stderr);
  std::fflush(stderr);
}

// Runs one of the two handlers, the first time only: Xlib calls in again
// for each later request on the dead display.
void Handle(std::function<void()> Handlers::*which) {
  SayLost();
  if (handlers.handled) return;
  handlers.handled = true;
  const std::function<void()> handler = std::exchange(handlers.*which, nullptr);
  handlers.betweenSteps = handlers.midway = nullptr;
  if (handler) handler();
}

// Called for any display whose connection breaks. Xlib wants no return from
// it in general; with an exit handler of the display's own (below) a return
// is how the program goes on.
int OnIOError(::Display*) {
  SayLost();
  return 0;
}

// Called for GDK's display once OnIOError has returned: from inside the call
// that found the connection gone, unless the hang-up was handled already.
void OnIOErrorExit(::Display*, void*) { Handle(&Handlers::midway); }

}  // namespace

DisplayLossWatch::DisplayLossWatch(GdkDisplay* display, std::function<void()> betweenSteps,
                                   std::function<void()> midway) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  handlers.betweenSteps = std::move(betweenSteps);
  handlers.midway = std::move(midway);
  ::Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  // Replaces GDK's handler, which ends the process. Process-wide in Xlib;
  // the display's exit handler is its own.
  XSetIOErrorHandler(&OnIOError);
  XSetIOErrorExitHandler(xdisplay, &OnIOErrorExit, nullptr);
  // The server's end shows on the connection's socket as a hang-up. Seen
  // here, before GDK reads from the socket, the loss is handled between two
  // steps of the main loop rather than inside whatever GDK was doing.
  hangUp_ = g_unix_fd_add_full(
      G_PRIORITY_HIGH, ConnectionNumber(xdisplay), static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR),
      [](gint, GIOCondition, gpointer) -> gboolean {
        Handle(&Handlers::betweenSteps);
        return G_SOURCE_REMOVE;
      },
      this, [](gpointer self) { static_cast<DisplayLossWatch*>(self)->hangUp_ = 0; });
  // GDK reads the keyboard's map the first time something asks for it, and
  // stops the process with an error when it cannot. Read now, while the
  // display is there: the quit sequence after a loss may well ask for it.
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), GDK_KEY_Escape, &keys,
                                        &count)) {
    g_free(keys);
  }
}

DisplayLossWatch::~DisplayLossWatch() {
  if (hangUp_) g_source_remove(hangUp_);
  handlers.betweenSteps = handlers.midway = nullptr;
}

}  // namespace calmora::shell::gtk
