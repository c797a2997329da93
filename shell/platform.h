#pragma once

// The platform layer as the portable core sees it. A backend (GTK/WebKitGTK on
// Linux today, AppKit/WebKit later) implements these interfaces; nothing here
// names a toolkit type.
//
// Threading: the program's logic runs on the main thread, driven by the
// platform's event loop. Every method here, and every handler the backend
// calls, runs on it; only Post, Quit and IsMainThread may be called from
// another thread (the one that does blocking work for the program).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace calmora::shell {

// Screen coordinates: origin at the top-left corner of the primary display,
// y growing downwards, in logical pixels (points).
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
};

// A point in the same coordinates.
struct Point {
  int x = 0;
  int y = 0;

  friend bool operator==(const Point&, const Point&) = default;
};

struct Display {
  Rect bounds;
  Rect workArea;  // the part not covered by panels and docks

  friend bool operator==(const Display&, const Display&) = default;
};

// Room on each side of what a page paints, in points.
struct Margins {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  friend bool operator==(const Margins&, const Margins&) = default;
};

// The outline of what a transparent window's page paints: a rounded rectangle
// below an optional arrow centred on the top edge. Where the screen cannot
// show transparency, the window is cut to this outline instead.
//
// Where it can, the page may draw a shadow around the outline, in a
// transparent room of `shadowRoom` around it: the backend then makes the
// window larger by that room, tells the page so (the page's root element
// gets data-composited="true", else "false", before its first paint and
// whenever that changes) and lets clicks on the room through to what is
// below. Everything the core sees of the window (its options' size and
// position, Bounds, SetPosition, SetContentSize) is of the window without
// the room, whether or not the backend adds it.
struct WindowShape {
  int cornerRadius = 0;    // 0: no outline, the window stays rectangular
  int top = 0;             // the rectangle starts this far below the window's top edge
  int arrowHalfWidth = 0;  // half the base of the arrow, whose tip is at the top edge; 0: none
  int arrowX = -1;         // where the tip is, from the window's left edge; below 0: centred
  Margins shadowRoom{};    // the room for the page's shadow where the screen composites

  friend bool operator==(const WindowShape&, const WindowShape&) = default;
};

struct WindowOptions {
  std::string title;
  std::string page;  // path and query on the app's own origin, e.g. "/notification.html?key=blink"
  int width = 0;     // start size of the content area
  int height = 0;
  std::optional<int> x;  // top-left corner; centred on the screen when absent
  std::optional<int> y;
  int minWidth = 0;  // 0: no limit
  int maxWidth = 0;
  int minHeight = 0;
  int maxHeight = 0;
  bool fitContent = false;  // the height follows the page's content, held to the work area
  bool hidden = false;      // created without being shown
  bool frameless = false;
  bool transparent = false;  // only what the page paints is visible
  WindowShape shape;         // with `transparent`: the outline of what the page paints
  bool alwaysOnTop = false;
  // Floating utility panel: no taskbar entry, not in window cycling. One
  // shown with Show (with the focus) acts like a popover: a click outside
  // the program's windows goes no further and counts as the panel's blur,
  // also where the desktop gives the focus to nothing on such a click (an
  // empty desktop on GNOME) and the panel would otherwise keep it.
  bool panel = false;
  bool skipTaskbar = false;
  bool resizable = true;
  bool movable = true;
  bool closable = true;
  bool minimizable = true;
  bool maximizable = true;

  friend bool operator==(const WindowOptions&, const WindowOptions&) = default;
};

// The backend keeps each window
// alive until it has closed and its closed handler has returned, also when
// that handler drops the last handle the program held.
class Window {
 public:
  virtual ~Window() = default;

  // Event handlers. Each may be set once; a later call replaces the earlier
  // handler. They run on the main thread.
  virtual void OnReadyToShow(std::function<void()> handler) = 0;
  virtual void OnClosed(std::function<void()> handler) = 0;
  // Returns false to refuse the close.
  virtual void OnCloseRequested(std::function<bool()> handler) = 0;
  // The window lost the keyboard focus, or (a panel shown with Show) a
  // click landed outside the program's windows.
  virtual void OnBlur(std::function<void()> handler) = 0;
  virtual void OnResized(std::function<void()> handler) = 0;

  // Brings the window to the front of its level without giving it the
  // keyboard focus and without activating the application.
  virtual void ShowInactive() = 0;
  // Brings the window to the front and gives it the keyboard focus.
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Closes the window; the closed handler runs during the call. Closing a
  // closed window does nothing.
  virtual void Close() = 0;
  virtual bool IsVisible() const = 0;
  virtual Rect Bounds() const = 0;  // outer rectangle, without the room for a shadow
  virtual void SetPosition(int x, int y) = 0;
  virtual void SetContentSize(int width, int height) = 0;
  virtual void Center() = 0;
  // A new outline of what the page paints (see WindowOptions::shape).
  virtual void SetShape(const WindowShape& shape) = 0;
};

// One entry of the item's menu, for the desktops whose tray opens a menu on a
// click instead of passing the click on.
struct TrayMenuEntry {
  std::string id;     // handed to the chosen handler; empty for a separator
  std::string label;  // as shown; empty for a separator
  bool enabled = true;

  friend bool operator==(const TrayMenuEntry&, const TrayMenuEntry&) = default;
};

struct TrayOptions {
  std::string id;  // a stable name, under which the system may remember the item's place
  std::string tooltip;
  // The icon as SVG, black shapes on a transparent background: a template
  // that the system tints to suit light and dark bars.
  std::string_view iconSvg;
  // Its name where the system looks icons up by name.
  std::string iconName;
  // The same for the reminders paused: the mark under a pause badge.
  std::string_view pausedIconSvg;
  std::string pausedIconName;
};

class TrayItem {
 public:
  virtual ~TrayItem() = default;
  // A click on the item (on the main thread).
  virtual void OnClick(std::function<void()> handler) = 0;
  // Where the item is on screen, or where the last click on it landed. Width
  // or height 0 when the system does not report it.
  virtual Rect Bounds() const = 0;
  // Replaces the entries of the item's menu; the system shows them where its
  // tray opens a menu instead of passing clicks on.
  virtual void SetMenu(std::vector<TrayMenuEntry> entries) = 0;
  // An entry of the menu was chosen: its id (on the main thread).
  virtual void OnMenuChosen(std::function<void(std::string_view id)> handler) = 0;
  // Shows a problem on the item, such as changes that cannot be saved: its
  // tooltip says it and the item asks for attention; nullopt clears it.
  virtual void SetProblem(std::optional<std::string> problem) = 0;
  // What the item says of the program's state: `tooltip` is asked for each
  // time a tray reads the item's tooltip (so a countdown in it is never
  // stale), and `paused` shows the paused icon. Called again whenever the
  // state changes in kind; trays are told then.
  virtual void SetStatus(std::function<std::string()> tooltip, bool paused) = 0;
  // Whether a tray shows the item now.
  virtual bool Shown() const = 0;
  // Takes the item off the screen; nothing of it is used afterwards.
  virtual void Remove() = 0;
};

// What the person at the computer is doing, as far as reminders care.
struct Presence {
  std::chrono::milliseconds idle{0};  // since the last keyboard or pointer input
  bool locked = false;                // the screen is locked

  friend bool operator==(const Presence&, const Presence&) = default;
};

// Why the screen should stay quiet now.
enum class Quiet {
  None,
  FullScreen,    // the active window fills the screen: a film, a game, slides
  DoNotDisturb,  // the desktop's do-not-disturb is on
  Call,          // another program records from a microphone or has a camera open
  Watching,      // a program keeps the screen awake (a video player), nobody typing
};

// The answer to one page call: a JSON text, or why it failed.
using ServiceReply = std::function<void(Result<std::string> result)>;
// The script service as the bridge sees it: the full method name
// ("Calmora.ToggleItem") and the arguments as a JSON array text. Runs on the
// main thread and answers through `reply` exactly once, during the call or
// later (on the main thread too). Calls are answered in the order their
// changes were made.
using ServiceDispatch =
    std::function<void(std::string_view method, std::string_view argsJson, ServiceReply reply)>;

// A command of the command line (`calmora <verb> [argument]`), which a new
// start hands to the running copy: answered through `reply` with the text to
// print, or with why it failed.
using CommandHandler =
    std::function<void(std::string_view verb, std::string_view argument, ServiceReply reply)>;

// A one-shot timer. Destroying the handle stops it; it never fires after.
class Timer {
 public:
  virtual ~Timer() = default;
  // How long until it fires, by its own clock; zero once it has.
  virtual std::chrono::nanoseconds Remaining() const = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Main-thread queue (any thread).
  // Queues a step for the main thread. Steps queued before the event loop
  // runs wait for it and then run in the order queued. Returns false (and
  // drops the step) once the application is quitting.
  virtual bool Post(std::function<void()> step) = 0;
  virtual bool IsMainThread() const = 0;

  // Clocks and timers (main thread). `fired` runs once, on the main thread.
  // The wall-clock time now.
  virtual std::chrono::system_clock::time_point Now() const = 0;
  // Fires after `delay` on the monotonic clock, which stands still while the
  // computer sleeps.
  virtual std::unique_ptr<Timer> StartTimer(std::chrono::nanoseconds delay,
                                            std::function<void()> fired) = 0;
  // Fires when the wall clock reaches `at`, also when it gets there by a
  // change of the clock or while the computer sleeps (then on waking); at
  // once when `at` has passed.
  virtual std::unique_ptr<Timer> StartWallTimer(std::chrono::system_clock::time_point at,
                                                std::function<void()> fired) = 0;

  // Windows (main thread). The page starts loading after the call returns.
  // A window's toolkit objects and its page go when it closes; once no window
  // is left (and nothing is prewarmed), the web engine goes too, with its
  // processes, until the next window.
  virtual std::shared_ptr<Window> OpenWindow(const WindowOptions& options) = 0;
  // Starts the web engine `after` from now (on the monotonic clock; zero: at
  // once) ahead of a window that will open then (a card falling due), so
  // that its opening pays no cold start; the next window opened takes what
  // was started. A later call replaces a wait still running. Nothing needs
  // starting while a window is open.
  virtual void Prewarm(std::chrono::nanoseconds after) = 0;
  // Cancels a Prewarm still waiting, and gives back what one started when no
  // window took it (the card is held instead): with no window open, the
  // engine goes again.
  virtual void ReleasePrewarm() = 0;

  // Displays (main thread). The list is in the system's order; Primary is the
  // one marked primary, else the first.
  virtual std::vector<Display> Displays() const = 0;
  virtual Display PrimaryDisplay() const = 0;
  // Where the pointer is now, in the same coordinates; none where the
  // system cannot say (no pointer, or before the toolkit has started).
  virtual std::optional<Point> PointerPosition() const = 0;

  // Menu-bar item (main thread).
  virtual Result<std::shared_ptr<TrayItem>> CreateTrayItem(const TrayOptions& options) = 0;

  // Script bridge. BindService before the first page loads; Broadcast sends
  // the payload to every open page, in order per page.
  virtual void BindService(std::string name, ServiceDispatch dispatch) = 0;
  virtual void Broadcast(std::string_view event, std::string payloadJson) = 0;

  // Application events (main thread), fired during the quit sequence.
  virtual void OnBeforeQuit(std::function<void()> handler) = 0;
  virtual void OnWillQuit(std::function<void()> handler) = 0;
  virtual void OnAllWindowsClosed(std::function<void()> handler) = 0;
  // Asks for the quit sequence on the main thread; returns at once.
  virtual void Quit() = 0;

  // Called (on the main thread) after the wall clock was set: a jump of the
  // clock, not its running on.
  virtual void OnClockChanged(std::function<void()> handler) = 0;
  // A desktop notification (main thread): a short, transient message from
  // the program, without a sound. Nothing happens where no notification
  // server runs.
  virtual void Notify(const std::string& summary, const std::string& body) = 0;
  // Called (on the main thread) each time the system has woken from sleep.
  virtual void OnWake(std::function<void()> handler) = 0;
  // Called (on the main thread) when the program is started again while it
  // runs: the new start ends at once and this one shows itself instead.
  virtual void OnReopen(std::function<void()> handler) = 0;
  // Called (on the main thread) for each command a new start sends; the
  // running copy serves commands from this call on.
  virtual void OnCommand(CommandHandler handler) = 0;

  // The person's presence and the screen's quiet (main thread). Read when a
  // reminder is due; the backend watches the desktop's own signals rather
  // than polling while nobody asks.
  virtual Presence CurrentPresence() = 0;
  virtual Quiet CurrentQuiet() = 0;
  // Runs `handler` once (on the main thread) at the first sign of the person
  // after CurrentPresence reported them idle or locked: input, or the screen
  // unlocked. Replaces a handler still waiting.
  virtual void OnceActive(std::function<void()> handler) = 0;
  // Runs `handler` once (on the main thread) when CurrentQuiet may have
  // become None: full screen left, do-not-disturb off. Replaces a handler
  // still waiting.
  virtual void OnceQuietEnds(std::function<void()> handler) = 0;
  // Called (on the main thread) each time the person comes back after
  // having been away, idle or with the screen locked, for at least a minute,
  // with how long they were away.
  virtual void OnBack(std::function<void(std::chrono::milliseconds away)> handler) = 0;
};

// The display whose bounds overlap `rect` with the largest area; the first
// listed wins ties; the first listed when none overlaps; an all-zero display
// when the list is empty.
Display DisplayMatching(const std::vector<Display>& displays, const Rect& rect);

}  // namespace calmora::shell
