#include "menubar/menu_bar.h"

#include <algorithm>
#include <string>
#include <utility>

#include "common/local_time.h"
#include "menubar/tray_menu.h"

namespace calmora::embedded {
extern const std::string_view trayIconSvg;
extern const std::string_view trayIconPausedSvg;
}  // namespace calmora::embedded

namespace calmora::menubar {
namespace {

shell::TrayOptions trayOptions() {
  return {
      .id = "main",  // the system may remember the item's place under this name
      .tooltip = "Calmora",
      .iconSvg = embedded::trayIconSvg,
      .iconName = std::string(kIconName),
      .pausedIconSvg = embedded::trayIconPausedSvg,
      .pausedIconName = std::string(kPausedIconName),
  };
}

shell::WindowOptions panelOptions() {
  shell::WindowOptions options;
  options.title = "Calmora";
  options.page = "/";
  options.width = kPanelWidth;
  options.height = kPanelHeight;
  // No position: Show places the panel before every opening.
  options.minWidth = kPanelWidth;
  options.maxWidth = kPanelWidth;
  options.fitContent = true;
  options.hidden = true;
  options.frameless = true;
  options.transparent = true;
  // The page paints a rounded panel that starts a little below the window's
  // top, with an arrow pointing up at the tray item.
  options.shape = kPanelShape;
  options.alwaysOnTop = true;
  options.panel = true;
  options.skipTaskbar = true;
  options.minimizable = false;
  options.maximizable = false;
  return options;
}

}  // namespace

MenuBar::MenuBar(shell::Platform& platform, eventlog::EventLog& log, MenuActions actions,
                 Clock clock)
    : platform_(platform),
      actions_(std::move(actions)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      log_(log) {}

Result<void> MenuBar::Ready() {
  auto tray = platform_.CreateTrayItem(trayOptions());
  if (!tray) return std::unexpected(tray.error());
  tray_ = std::move(*tray);

  tray_->OnClick([this] { Toggle(); });
  tray_->OnMenuChosen([this](std::string_view id) { menuChosen(id); });
  Refresh();

  platform_.OnBeforeQuit([this] { quitting_ = true; });
  // Runs on the main thread after the windows have closed.
  platform_.OnWillQuit([this] {
    if (!tray_) return;
    tray_->Remove();
    tray_.reset();
  });
  // A second start of the program shows this one's panel instead.
  platform_.OnReopen([this] { open(); });
  // No panel yet: its window and page are made when it is first asked for,
  // so that none is loaded while nothing is on screen.
  return {};
}

void MenuBar::makePanel() {
  if (panel_ || quitting_) return;
  panelReady_ = false;
  panel_ = platform_.OpenWindow(panelOptions());
  if (!panel_) {  // the program is quitting
    openWhenReady_ = false;
    return;
  }
  panel_->OnReadyToShow([this] { panelReady(); });
  panel_->OnBlur([this] { blurred(); });
  panel_->OnResized([this] { resized(); });
  panel_->OnCloseRequested([this] { return closeRequested(); });
  panel_->OnClosed([this, raw = panel_.get()] { panelClosed(raw); });
}

void MenuBar::panelReady() {
  if (!panel_ || panelReady_) return;
  panelReady_ = true;
  if (std::exchange(openWhenReady_, false)) {
    Show();
  } else {
    startKeep();
  }
}

void MenuBar::panelClosed(const shell::Window* window) {
  if (window != panel_.get()) return;
  keepTimer_.reset();
  panel_.reset();
  panelReady_ = false;
  openWhenReady_ = false;
}

void MenuBar::startKeep() {
  keepTimer_.reset();
  if (!panel_ || quitting_) return;
  keepTimer_ = platform_.StartTimer(keep_, [this] { closePanel(); });
}

void MenuBar::closePanel() {
  keepTimer_.reset();
  if (!panel_ || panel_->IsVisible() || openWhenReady_) return;
  // Closing unloads the page; the closed handler forgets the panel.
  const auto panel = panel_;
  panel->Close();
  if (panel_ == panel) panelClosed(panel.get());
}

void MenuBar::Toggle() {
  // The click that took the focus from the open panel arrives after the blur
  // handler has hidden it; it must not open the panel again.
  if (blurredAt_ && clock_() - *blurredAt_ < kBlurGuard) return;
  // No panel: it is made, and shows once its page is ready. A click while
  // that page loads takes the opening back, or asks for it again.
  if (!panel_ || !panelReady_) {
    openWhenReady_ = !panel_ || !openWhenReady_;
    if (openWhenReady_) notePointer();
    makePanel();
    return;
  }
  if (panel_->IsVisible()) {
    Hide();
  } else {
    notePointer();
    Show();
  }
}

void MenuBar::notePointer() {
  // A tray that reports where the click landed needs no pointer.
  const shell::Rect item = tray_ ? tray_->Bounds() : shell::Rect{};
  if (item.width > 0 && item.height > 0) return;
  if (auto at = platform_.PointerPosition()) pointer_ = *at;
}

void MenuBar::Show() {
  if (!panel_ || !panelReady_) return;
  keepTimer_.reset();
  panel_->SetContentSize(kPanelWidth, kPanelHeight);
  Place();
  panel_->Show();
  log_.Printf("popup shown");
}

void MenuBar::Place() {
  if (!panel_ || !tray_) return;
  const shell::Rect item = tray_->Bounds();
  if (item.width > 0 && item.height > 0) {
    hangFrom(item, shell::DisplayMatching(platform_.Displays(), item).workArea);
    return;
  }
  // The system reports no place for the item (a negative size is no better):
  // the pointer's x on the nearer edge stands for it, as a point on the
  // bar's inner edge, so that the rule for an item holds as it is.
  if (pointer_) {
    const shell::Rect area =
        shell::DisplayMatching(platform_.Displays(), {pointer_->x, pointer_->y, 1, 1}).workArea;
    const int top = pointer_->y - area.y;
    const int bottom = area.y + area.height - pointer_->y;
    hangFrom({pointer_->x, top <= bottom ? area.y : area.y + area.height, 0, 0}, area);
    return;
  }
  panel_->Center();
  pointArrow(std::nullopt);
}

void MenuBar::hangFrom(const shell::Rect& item, const shell::Rect& area) {
  // An empty work area (no display at all) leaves the panel at (8, 0).
  const shell::Rect panel = panel_->Bounds();

  // Centred under the item, then kept 8 from the right and the left edges;
  // the left margin wins when the panel does not fit. (Integer division
  // rounds toward zero.)
  const int centred = item.x + (item.width - panel.width) / 2;
  int x = std::min(centred, area.x + area.width - panel.width - kScreenMargin);
  x = std::max(x, area.x + kScreenMargin);
  // Hanging from the item's bottom edge, kept 8 from the bottom of the work
  // area and never above its top (no margin there).
  int y = std::min(item.y + item.height, area.y + area.height - panel.height - kScreenMargin);
  y = std::max(y, area.y);
  panel_->SetPosition(x, y);

  // The arrow points at the item when the panel hangs from it and the item's
  // centre is over the straight part of the panel's top edge.
  const int tip = item.x + item.width / 2 - x;
  const int room = kPanelShape.cornerRadius + kPanelShape.arrowHalfWidth;
  const bool hanging = y == item.y + item.height;
  pointArrow(hanging && tip >= room && tip <= panel.width - room ? std::optional(tip)
                                                                 : std::nullopt);
}

void MenuBar::pointArrow(std::optional<int> tip) {
  shell::WindowShape shape = kPanelShape;
  if (tip) {
    shape.arrowX = *tip;
  } else {
    shape.arrowHalfWidth = 0;
  }
  panel_->SetShape(shape);
  // The page draws the arrow; it hears where from the panel's own event.
  platform_.Broadcast(kArrowEvent, tip ? "{\"x\":" + std::to_string(*tip) + "}" : "{\"x\":null}");
}

void MenuBar::Hide() {
  if (!panel_ || !panel_->IsVisible()) return;
  panel_->Hide();
  log_.Printf("popup hidden");
  startKeep();
}

store::Locale MenuBar::language() const {
  return actions_.language ? actions_.language() : store::Locale("zh");
}

void MenuBar::Refresh() {
  if (!tray_) return;
  showSaveError();
  const store::Locale language = this->language();
  const bool running = actions_.running && actions_.running();
  std::optional<Resumption> resumes;
  if (const auto until = actions_.pausedUntil ? actions_.pausedUntil() : std::nullopt) {
    const LocalTime at = ToLocalTime(*until);
    const LocalTime today = ToLocalTime(now());
    const bool sameDay = at.year == today.year && at.month == today.month && at.day == today.day;
    resumes = Resumption{.hour = at.hour, .minute = at.minute, .laterDay = !sameDay};
  }
  auto entries = TrayMenu(language, running, resumes);
  if (entries != menu_) {
    menu_ = entries;
    tray_->SetMenu(std::move(entries));
  }
  // The tooltip is worked out each time a tray reads it, so its minutes are
  // never stale; the trays hear of it only when the state changes in kind.
  const TrayState state = actions_.trayState ? actions_.trayState() : TrayState{};
  if (status_ && status_->first == state && status_->second == language) return;
  status_.emplace(state, language);
  tray_->SetStatus(
      [this] {
        return TrayTooltip(actions_.trayState ? actions_.trayState() : TrayState{},
                           this->language(), now());
      },
      TrayIconName(state) == kPausedIconName);
}

void MenuBar::blurred() {
  blurredAt_ = clock_();
  Hide();
}

void MenuBar::resized() {
  // While hidden the page may still change its height; the next Show resets
  // the size and places the panel anyway.
  if (panel_ && panel_->IsVisible()) Place();
}

bool MenuBar::closeRequested() {
  // During a quit the panel closes for good.
  if (quitting_) return true;
  // Otherwise closing would unload the page: hide instead.
  Hide();
  return false;
}

void MenuBar::SetProblem(std::optional<std::string> problem) {
  if (tray_) tray_->SetProblem(std::move(problem));
}

void MenuBar::SetSaveError(std::optional<std::string> error) {
  saveError_ = std::move(error);
  showSaveError();
}

void MenuBar::showSaveError() {
  if (!tray_) return;
  std::optional<std::string> problem;
  if (saveError_) {
    problem = language() == "en" ? "Changes cannot be saved" : "无法保存更改";
    if (!saveError_->empty()) *problem += "\n" + *saveError_;
  }
  if (problem == saveProblem_) return;
  saveProblem_ = problem;
  SetProblem(std::move(problem));
}

std::chrono::system_clock::time_point MenuBar::now() const {
  return actions_.now ? actions_.now() : std::chrono::system_clock::now();
}

void MenuBar::menuChosen(std::string_view id) {
  if (id == kMenuOpen) {
    // The menu hangs from the item and the entry was chosen just now: the
    // pointer is under the item.
    if (auto at = platform_.PointerPosition()) pointer_ = *at;
    open();
  } else if (id == kMenuToggle) {
    const bool running = actions_.running && actions_.running();
    const auto& action = running ? actions_.stop : actions_.start;
    if (action) action();
  } else if (id == kMenuQuit) {
    if (actions_.quit) actions_.quit();
  } else if (id == kMenuResume) {
    if (actions_.start) actions_.start();
  } else if (actions_.pauseUntil) {
    using namespace std::chrono_literals;
    if (id == kMenuPauseHalfHour) actions_.pauseUntil(now() + 30min);
    if (id == kMenuPauseHour) actions_.pauseUntil(now() + 1h);
    if (id == kMenuPauseTomorrow) actions_.pauseUntil(NextLocalMidnight(now()));
  }
}

void MenuBar::open() {
  if (!panel_ || !panelReady_) {
    openWhenReady_ = true;
    makePanel();
  } else if (!panel_->IsVisible()) {
    Show();
  }
}

}  // namespace calmora::menubar
