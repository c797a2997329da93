#include "shell/gtk/attention/x11_full_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace calmora::shell::gtk {
namespace {

struct XFreeDeleter {
  void operator()(void* data) const {
    if (data) XFree(data);
  }
};

// Up to `maxItems` items of a 32-bit window property of `type` (Xlib hands
// them over as longs); empty when the window or the property is missing.
std::vector<unsigned long> ReadProperty(::Display* xdisplay, Window window, Atom property,
                                        Atom type, long maxItems) {
  Atom actualType = 0;
  int actualFormat = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(xdisplay, window, property, 0, maxItems, False, type,
                                        &actualType, &actualFormat, &count, &remaining, &data);
  const std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
  if (status != Success || actualType != type || actualFormat != 32 || !data) return {};
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  return {items, items + count};
}

}  // namespace

struct X11FullScreen::State {
  GdkDisplay* display = nullptr;
  ::Display* xdisplay = nullptr;
  Window root = 0;
  Atom activeWindowAtom = 0;
  Atom stateAtom = 0;
  Atom fullScreenAtom = 0;

  // While watching.
  std::function<void()> changed;
  bool filtering = false;
  // PropertyChangeMask is added to a window's event mask only where this
  // client did not select it already (GDK does on its own windows), and
  // taken away again afterwards.
  struct Selection {
    Window window = 0;
    long mask = 0;       // this client's mask before
    bool added = false;  // PropertyChangeMask was added
  };
  Selection rootSelection;
  Selection activeSelection;

  Window ActiveWindow() {
    gdk_x11_display_error_trap_push(display);
    const auto items = ReadProperty(xdisplay, root, activeWindowAtom, XA_WINDOW, 1);
    gdk_x11_display_error_trap_pop_ignored(display);
    return items.empty() ? 0 : static_cast<Window>(items.front());
  }

  bool FullScreen(Window window) {
    if (!window) return false;
    gdk_x11_display_error_trap_push(display);
    const auto states = ReadProperty(xdisplay, window, stateAtom, XA_ATOM, 64);
    gdk_x11_display_error_trap_pop_ignored(display);
    return std::find(states.begin(), states.end(), fullScreenAtom) != states.end();
  }

  Selection Select(Window window) {
    Selection selection{window, 0, false};
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(xdisplay, window, &attributes)) {
      selection.mask = attributes.your_event_mask;
      if (!(selection.mask & PropertyChangeMask)) {
        XSelectInput(xdisplay, window, selection.mask | PropertyChangeMask);
        selection.added = true;
      }
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return selection;
  }

  void Release(Selection& selection) {
    if (selection.added) {
      // The window may be gone by now.
      gdk_x11_display_error_trap_push(display);
      XSelectInput(xdisplay, selection.window, selection.mask);
      gdk_x11_display_error_trap_pop_ignored(display);
    }
    selection = {};
  }

  // Listens to the state of whichever window is active now.
  void FollowActiveWindow() {
    const Window active = ActiveWindow();
    if (active == activeSelection.window) return;
    Release(activeSelection);
    if (active) activeSelection = Select(active);
  }

  static GdkFilterReturn Filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* state = static_cast<State*>(data);
    const auto* event = static_cast<const XEvent*>(native);
    if (event->type != PropertyNotify) return GDK_FILTER_CONTINUE;
    const XPropertyEvent& property = event->xproperty;
    if (property.window == state->root && property.atom == state->activeWindowAtom) {
      state->FollowActiveWindow();
      if (state->changed) state->changed();
    } else if (property.window == state->activeSelection.window &&
               property.atom == state->stateAtom) {
      if (state->changed) state->changed();
    }
    return GDK_FILTER_CONTINUE;
  }
};

X11FullScreen::X11FullScreen() : state_(std::make_unique<State>()) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  State& s = *state_;
  s.display = display;
  s.xdisplay = gdk_x11_display_get_xdisplay(display);
  s.root = DefaultRootWindow(s.xdisplay);
  s.activeWindowAtom = gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW");
  s.stateAtom = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE");
  s.fullScreenAtom = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE_FULLSCREEN");
}

X11FullScreen::~X11FullScreen() { Unwatch(); }

bool X11FullScreen::ActiveWindowFullScreen() {
  State& s = *state_;
  if (!s.xdisplay) return false;
  return s.FullScreen(s.ActiveWindow());
}

void X11FullScreen::Watch(std::function<void()> changed) {
  State& s = *state_;
  if (!s.xdisplay) return;
  s.changed = std::move(changed);
  if (!s.filtering) {
    // A filter for every window: the active window is usually not one of
    // ours, and GDK passes its events only to filters for all windows.
    gdk_window_add_filter(nullptr, &State::Filter, &s);
    s.filtering = true;
    s.rootSelection = s.Select(s.root);
  }
  s.FollowActiveWindow();
  XFlush(s.xdisplay);
}

void X11FullScreen::Unwatch() {
  State& s = *state_;
  if (!s.filtering) return;
  gdk_window_remove_filter(nullptr, &State::Filter, &s);
  s.filtering = false;
  s.Release(s.rootSelection);
  s.Release(s.activeSelection);
  s.changed = nullptr;
  // Sent now rather than with the next request, which may be far off.
  XFlush(s.xdisplay);
}

}  // namespace calmora::shell::gtk
