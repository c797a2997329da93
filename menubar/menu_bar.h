#pragma once

// The tray item and the popup panel under it: the program's one permanent
// presence on screen. A click on the item shows or hides the panel. The panel
// and its page are made at its first opening (it shows once its page is
// ready), kept hidden for kPanelKeep after each hiding, so that reopening
// soon is as quick as showing a hidden window, and then closed, so that no
// page stays loaded while nothing is on screen.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "contract/contract.h"
#include "eventlog/event_log.h"
#include "menubar/tray_status.h"
#include "shell/platform.h"
#include "store/items.h"

namespace calmora::menubar {

// The panel's size: its width never changes, its height is where each
// opening starts before the page's content sets it.
inline constexpr int kPanelWidth = contract::kPanelWidth;
inline constexpr int kPanelHeight = contract::kPanelHeight;
// How far the panel keeps from the left, right and bottom edges of the work
// area.
inline constexpr int kScreenMargin = 8;
// What the panel's page paints: a rounded sheet a little below the window's
// top, with an arrow above it. Where the screen composites, the page casts a
// shadow to the sides of the sheet and below it (what shows of it above the
// sheet stays within the room left for the arrow).
inline constexpr shell::WindowShape kPanelShape{
    .cornerRadius = contract::kPanelCornerRadius,
    .top = contract::kPanelTop,
    .arrowHalfWidth = contract::kPanelArrowHalfWidth,
    .shadowRoom = {.left = contract::kPanelShadowRoom,
                   .right = contract::kPanelShadowRoom,
                   .bottom = contract::kPanelShadowRoom}};
// Where the page draws the arrow: {"x": pixels from the panel's left edge},
// or {"x": null} for no arrow (the panel is not under the item).
inline constexpr std::string_view kArrowEvent = contract::kPanelArrowEvent;

// A click on the item this soon after the panel lost the focus is the click
// that took the focus away: it must not open the panel again.
inline constexpr std::chrono::milliseconds kBlurGuard{400};

// How long a hidden panel keeps its page loaded before it closes (by the
// platform's monotonic clock).
inline constexpr std::chrono::minutes kPanelKeep{3};

// What the tray menu needs from the rest of the program, handed in so that
// this module never depends on it. Each runs on the main thread; an empty one
// counts as "zh", as not running, or as doing nothing.
struct MenuActions {
  std::function<store::Locale()> language;
  std::function<bool()> running;  // whether the reminders run
  std::function<void()> start;
  std::function<void()> stop;
  std::function<void()> quit;
  // A timed pause: when it ends, while there is one; and starting one.
  std::function<std::optional<std::chrono::system_clock::time_point>()> pausedUntil;
  std::function<void(std::chrono::system_clock::time_point)> pauseUntil;
  // The wall clock (system_clock when empty).
  std::function<std::chrono::system_clock::time_point()> now;
  // The state the tray item's tooltip and icon show (paused when empty).
  std::function<TrayState()> trayState;
};

// Every method runs on the main thread. The handlers given to the platform
// refer to this object, so it must outlive the platform's event loop.
class MenuBar {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `clock` is the monotonic clock of the blur guard (steady_clock when
  // empty).
  MenuBar(shell::Platform& platform, eventlog::EventLog& log, MenuActions actions,
          Clock clock = {});

  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

  // Once, at start-up (the event loop need not run yet): makes the tray item
  // and connects its handlers, the quit handlers and the second-start
  // handler. No panel is made until it is first asked for. The tray item's
  // creation error is returned unchanged.
  Result<void> Ready();
  // The click on the tray item: hides an open panel, shows a hidden one;
  // does nothing within kBlurGuard of the panel's losing the focus. Without
  // a panel, makes one, which shows once its page is ready; a click while
  // that page loads takes the opening back (the panel stays hidden), the
  // next one asks for it again: never two panels, never two showings.
  void Toggle();
  // Resets the panel to its start size, places it under the tray item and
  // shows it with the keyboard focus. Only a panel whose page is ready.
  void Show();
  // Moves the panel under the tray item, inside the work area of the display
  // the item is on. Where the tray reports no place for the item, the panel
  // hangs from the edge of the work area nearer the pointer as it was when
  // the panel was last asked for from under the item (see pointer_), at the
  // pointer's x; it is centred only when neither is known.
  void Place();
  // Shows the panel unless it is open already; without a panel, or while its
  // page loads, as soon as the page is ready (a second start, the command
  // line's "open").
  void Open() { open(); }
  // How long a hidden panel stays loaded (kPanelKeep unless set; the test
  // program sets it from its environment).
  void SetKeepPeriod(std::chrono::nanoseconds keep) { keep_ = keep; }
  // Whether a panel (a window with its page) exists now, and whether its
  // page is ready.
  bool PanelMade() const { return panel_ != nullptr; }
  bool PanelReady() const { return panel_ && panelReady_; }
  // Whether a tray shows the item now.
  bool TrayShown() const { return tray_ && tray_->Shown(); }
  // Hides an open panel; a hidden one stays as it is and nothing is logged.
  void Hide();
  // Recomputes the tray menu, the tooltip and the icon from the language and
  // the state, and hands them to the tray item when they changed.
  void Refresh();
  // Shows a problem on the tray item (its tooltip, and its asking for
  // attention), or clears it.
  void SetProblem(std::optional<std::string> problem);
  // Says on the tray item that changes cannot be saved ("Changes cannot be
  // saved" or "无法保存更改", by the menu's language), with `error` on a
  // second line; nullopt clears it once a save works again. Refresh follows
  // a change of language.
  void SetSaveError(std::optional<std::string> error);

 private:
  // Panel handlers.
  void blurred();
  void resized();
  bool closeRequested();
  void menuChosen(std::string_view id);
  // Makes the hidden panel, its page loading, and connects its handlers.
  void makePanel();
  // The panel's page is ready: shows it when that was asked for meanwhile,
  // else starts the keep period.
  void panelReady();
  // The panel's window closed (the keep period ended, or the quit).
  void panelClosed(const shell::Window* window);
  // Starts the keep period of a hidden panel; at its end the panel closes.
  void startKeep();
  void closePanel();
  // Shows the panel unless it is open already; without a ready panel, as
  // soon as its page is ready.
  void open();
  std::chrono::system_clock::time_point now() const;
  // Notes where the pointer is, when the panel is asked for from under the
  // tray item.
  void notePointer();
  // Places the panel under `item`, inside `area`; the arrow points at the
  // item when the panel hangs from it.
  void hangFrom(const shell::Rect& item, const shell::Rect& area);
  // Points the panel's arrow at `tip`, or takes it away.
  void pointArrow(std::optional<int> tip);
  store::Locale language() const;
  // Hands the save problem, in the current language, to the tray item when
  // its text changed.
  void showSaveError();

  shell::Platform& platform_;
  const MenuActions actions_;
  const Clock clock_;

  std::shared_ptr<shell::TrayItem> tray_;
  std::shared_ptr<shell::Window> panel_;
  eventlog::EventLog& log_;
  bool quitting_ = false;  // set by before-quit, never cleared
  // The panel's page has reported itself ready.
  bool panelReady_ = false;
  // Asked for while the panel's page loads: show it once it is ready.
  bool openWhenReady_ = false;
  // The keep period of the hidden panel, while it runs.
  std::unique_ptr<shell::Timer> keepTimer_;
  std::chrono::nanoseconds keep_ = kPanelKeep;
  // Where the pointer was when the panel was last opened from the tray's
  // menu, or by a click whose tray gave no place: the menu hangs from the
  // item, and a click is on it, so the item is at its x, on the edge of the
  // screen nearer to it. Kept for later openings that come from elsewhere (a
  // second start).
  std::optional<shell::Point> pointer_;
  // When the panel last lost the focus; none yet is as good as long ago.
  std::optional<std::chrono::steady_clock::time_point> blurredAt_;
  // The entries last handed to the tray item, and the state and language its
  // status was last set for.
  std::vector<shell::TrayMenuEntry> menu_;
  std::optional<std::pair<TrayState, store::Locale>> status_;
  // Why the last save failed, while saves fail; and the problem text last
  // handed to the tray item for it.
  std::optional<std::string> saveError_;
  std::optional<std::string> saveProblem_;
};

}  // namespace calmora::menubar
