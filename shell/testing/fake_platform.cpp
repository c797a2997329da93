#include "shell/testing/fake_platform.h"

#include <algorithm>
#include <future>
#include <utility>

namespace calmora::shell::testing {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// ---- FakeWindow ----

FakeWindow::FakeWindow(FakePlatform& platform, WindowOptions options)
    : platform_(platform), options_(std::move(options)) {
  bounds_ = {options_.x.value_or(0), options_.y.value_or(0), options_.width, options_.height};
  shape_ = options_.shape;
}

void FakeWindow::checkMainThread() const {
  if (!platform_.IsMainThread()) platform_.noteViolation();
}

void FakeWindow::record(std::string call) {
  std::lock_guard lock(mu_);
  calls_.push_back(std::move(call));
}

void FakeWindow::OnReadyToShow(std::function<void()> handler) {
  checkMainThread();
  std::lock_guard lock(mu_);
  readyToShow_ = std::move(handler);
}

void FakeWindow::OnClosed(std::function<void()> handler) {
  checkMainThread();
  std::lock_guard lock(mu_);
  onClosed_ = std::move(handler);
}

void FakeWindow::OnCloseRequested(std::function<bool()> handler) {
  checkMainThread();
  std::lock_guard lock(mu_);
  closeRequested_ = std::move(handler);
}

void FakeWindow::OnBlur(std::function<void()> handler) {
  checkMainThread();
  std::lock_guard lock(mu_);
  blur_ = std::move(handler);
}

void FakeWindow::OnResized(std::function<void()> handler) {
  checkMainThread();
  std::lock_guard lock(mu_);
  resized_ = std::move(handler);
}

void FakeWindow::ShowInactive() {
  checkMainThread();
  std::lock_guard lock(mu_);
  calls_.emplace_back("ShowInactive");
  if (!closed_) visible_ = true;
}

void FakeWindow::Show() {
  checkMainThread();
  std::lock_guard lock(mu_);
  calls_.emplace_back("Show");
  if (!closed_) visible_ = true;
}

void FakeWindow::Hide() {
  checkMainThread();
  std::lock_guard lock(mu_);
  calls_.emplace_back("Hide");
  visible_ = false;
}

void FakeWindow::Close() {
  checkMainThread();
  std::function<void()> handler;
  {
    std::lock_guard lock(mu_);
    calls_.emplace_back("Close");
    if (closed_) return;
    closed_ = true;
    visible_ = false;
    handler = onClosed_;
  }
  // The closed handler runs during the close, without the window's lock.
  if (handler) handler();
}

bool FakeWindow::IsVisible() const {
  checkMainThread();
  std::lock_guard lock(mu_);
  return visible_;
}

Rect FakeWindow::Bounds() const {
  checkMainThread();
  std::lock_guard lock(mu_);
  return bounds_;
}

void FakeWindow::SetPosition(int x, int y) {
  checkMainThread();
  std::lock_guard lock(mu_);
  calls_.push_back("SetPosition " + std::to_string(x) + " " + std::to_string(y));
  bounds_.x = x;
  bounds_.y = y;
}

void FakeWindow::SetContentSize(int width, int height) {
  checkMainThread();
  std::lock_guard lock(mu_);
  calls_.push_back("SetContentSize " + std::to_string(width) + " " + std::to_string(height));
  bounds_.width = width;
  bounds_.height = height;
}

void FakeWindow::Center() {
  checkMainThread();
  const Rect screen = platform_.PrimaryDisplay().bounds;
  std::lock_guard lock(mu_);
  calls_.emplace_back("Center");
  bounds_.x = screen.x + (screen.width - bounds_.width) / 2;
  bounds_.y = screen.y + (screen.height - bounds_.height) / 2;
}

void FakeWindow::SetShape(const WindowShape& shape) {
  checkMainThread();
  std::lock_guard lock(mu_);
  calls_.push_back("SetShape " + std::to_string(shape.arrowHalfWidth) + " " +
                   std::to_string(shape.arrowX));
  shape_ = shape;
}

WindowShape FakeWindow::Shape() const {
  std::lock_guard lock(mu_);
  return shape_;
}

bool FakeWindow::Closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

std::vector<std::string> FakeWindow::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

int FakeWindow::CountCalls(std::string_view call) const {
  std::lock_guard lock(mu_);
  return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
}

void FakeWindow::FireReadyToShow() {
  platform_.RunAndWait([this] {
    std::function<void()> handler;
    {
      std::lock_guard lock(mu_);
      if (closed_) return;
      handler = readyToShow_;
    }
    if (handler) handler();
  });
}

void FakeWindow::CloseBySystem() {
  platform_.RunAndWait([this] {
    std::function<void()> handler;
    {
      std::lock_guard lock(mu_);
      calls_.emplace_back("SystemClose");
      if (closed_) return;
      closed_ = true;
      visible_ = false;
      handler = onClosed_;
    }
    if (handler) handler();
  });
}

// ---- FakeTrayItem ----

FakeTrayItem::FakeTrayItem(FakePlatform& platform, TrayOptions options, Rect bounds)
    : platform_(platform), options_(std::move(options)), bounds_(bounds) {}

void FakeTrayItem::OnClick(std::function<void()> handler) {
  if (!platform_.IsMainThread()) platform_.noteViolation();
  std::lock_guard lock(mu_);
  click_ = std::move(handler);
}

Rect FakeTrayItem::Bounds() const {
  if (!platform_.IsMainThread()) platform_.noteViolation();
  std::lock_guard lock(mu_);
  return bounds_;
}

void FakeTrayItem::SetMenu(std::vector<TrayMenuEntry> entries) {
  if (!platform_.IsMainThread()) platform_.noteViolation();
  std::lock_guard lock(mu_);
  menu_ = std::move(entries);
  ++menuUpdates_;
}

void FakeTrayItem::OnMenuChosen(std::function<void(std::string_view id)> handler) {
  if (!platform_.IsMainThread()) platform_.noteViolation();
  std::lock_guard lock(mu_);
  chosen_ = std::move(handler);
}

void FakeTrayItem::SetProblem(std::optional<std::string> problem) {
  if (!platform_.IsMainThread()) platform_.noteViolation();
  std::lock_guard lock(mu_);
  problem_ = std::move(problem);
}

std::optional<std::string> FakeTrayItem::Problem() const {
  std::lock_guard lock(mu_);
  return problem_;
}

void FakeTrayItem::Remove() {
  if (!platform_.IsMainThread()) platform_.noteViolation();
  std::lock_guard lock(mu_);
  removed_ = true;
}

void FakeTrayItem::SetBounds(Rect bounds) {
  std::lock_guard lock(mu_);
  bounds_ = bounds;
}

bool FakeTrayItem::Removed() const {
  std::lock_guard lock(mu_);
  return removed_;
}

std::vector<TrayMenuEntry> FakeTrayItem::Menu() const {
  std::lock_guard lock(mu_);
  return menu_;
}

int FakeTrayItem::MenuUpdates() const {
  std::lock_guard lock(mu_);
  return menuUpdates_;
}

void FakeTrayItem::Click() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mu_);
    handler = click_;
  }
  if (handler) handler();
}

void FakeTrayItem::ChooseMenu(std::string_view id) {
  std::function<void(std::string_view)> handler;
  {
    std::lock_guard lock(mu_);
    handler = chosen_;
  }
  if (handler) handler(id);
}

// ---- FakePlatform ----

FakePlatform::FakePlatform() {
  displays_.push_back({{0, 0, 1440, 900}, {0, 25, 1440, 875}});
  main_ = std::thread([this] { mainLoop(); });
  mainId_.store(main_.get_id());
}

FakePlatform::~FakePlatform() {
  {
    std::lock_guard lock(mu_);
    ending_ = true;
  }
  cv_.notify_all();
  main_.join();
}

void FakePlatform::mainLoop() {
  for (;;) {
    std::function<void()> step;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return !queue_.empty() || ending_; });
      if (queue_.empty()) return;
      step = std::move(queue_.front());
      queue_.pop_front();
    }
    step();
  }
}

bool FakePlatform::Post(std::function<void()> step) {
  {
    std::lock_guard lock(mu_);
    if (refusing_ || ending_) return false;
    queue_.push_back(std::move(step));
  }
  cv_.notify_all();
  return true;
}

bool FakePlatform::RunAndWait(std::function<void()> step) {
  if (Quitting()) return false;
  if (IsMainThread()) {
    step();
    return true;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  const bool queued = Post([this, &step, &done] {
    step();
    std::function<void()> hook;
    {
      std::lock_guard lock(mu_);
      hook = afterStep_;
    }
    if (hook) hook();
    done.set_value();
  });
  if (!queued) return false;
  finished.wait();
  return true;
}

bool FakePlatform::IsMainThread() const { return std::this_thread::get_id() == mainId_.load(); }

std::shared_ptr<Window> FakePlatform::OpenWindow(const WindowOptions& options) {
  if (!IsMainThread()) noteViolation();
  auto window = std::make_shared<FakeWindow>(*this, options);
  bool autoReady = false;
  {
    std::lock_guard lock(mu_);
    windows_.push_back(window);
    autoReady = autoReady_;
    const auto open =
        std::count_if(windows_.begin(), windows_.end(), [](const auto& w) { return !w->Closed(); });
    maxOpen_ = std::max(maxOpen_, static_cast<std::size_t>(open));
  }
  if (autoReady) {
    std::weak_ptr<FakeWindow> weak = window;
    Post([weak] {
      auto w = weak.lock();
      if (!w) return;
      w->FireReadyToShow();  // runs in place: this is the main thread
    });
  }
  return window;
}

std::vector<Display> FakePlatform::Displays() const {
  if (!IsMainThread()) noteViolation();
  std::lock_guard lock(mu_);
  return displays_;
}

Display FakePlatform::PrimaryDisplay() const {
  if (!IsMainThread()) noteViolation();
  std::lock_guard lock(mu_);
  if (displays_.empty()) return Display{};
  return primary_ < displays_.size() ? displays_[primary_] : displays_.front();
}

Result<std::shared_ptr<TrayItem>> FakePlatform::CreateTrayItem(const TrayOptions& options) {
  if (!IsMainThread()) noteViolation();
  std::lock_guard lock(mu_);
  if (trayError_) return Fail(*trayError_);
  auto tray = std::make_shared<FakeTrayItem>(*this, options, Rect{1000, 0, 24, 24});
  trays_.push_back(tray);
  return tray;
}

void FakePlatform::SetTrayError(std::optional<std::string> error) {
  std::lock_guard lock(mu_);
  trayError_ = std::move(error);
}

std::vector<std::shared_ptr<FakeTrayItem>> FakePlatform::Trays() const {
  std::lock_guard lock(mu_);
  return trays_;
}

void FakePlatform::BindService(std::string name, ServiceDispatch dispatch) {
  std::lock_guard lock(mu_);
  services_[std::move(name)] = std::move(dispatch);
}

void FakePlatform::Broadcast(std::string_view event, std::string payloadJson) {
  std::lock_guard lock(mu_);
  broadcasts_.push_back({std::string(event), std::move(payloadJson)});
}

void FakePlatform::OnBeforeQuit(std::function<void()> handler) {
  std::lock_guard lock(mu_);
  beforeQuit_.push_back(std::move(handler));
}

void FakePlatform::OnWillQuit(std::function<void()> handler) {
  std::lock_guard lock(mu_);
  willQuit_.push_back(std::move(handler));
}

void FakePlatform::OnAllWindowsClosed(std::function<void()> handler) {
  std::lock_guard lock(mu_);
  allWindowsClosed_.push_back(std::move(handler));
}

void FakePlatform::Quit() {
  quitRequests_.fetch_add(1);
  {
    std::lock_guard lock(mu_);
    if (refusing_ || ending_) return;
    queue_.push_back([this] { quitSequence(); });
  }
  cv_.notify_all();
}

void FakePlatform::quitSequence() {
  std::vector<std::function<void()>> before, will;
  std::vector<std::shared_ptr<FakeWindow>> windows;
  {
    std::lock_guard lock(mu_);
    refusing_ = true;
    before = beforeQuit_;
    will = willQuit_;
    windows = windows_;
  }
  for (auto& handler : before) handler();
  for (auto& window : windows) {
    std::function<bool()> request;
    {
      std::lock_guard lock(window->mu_);
      request = window->closeRequested_;
    }
    if (request && !request()) continue;
    window->Close();
  }
  for (auto& handler : will) handler();
}

void FakePlatform::OnWake(std::function<void()> handler) {
  std::lock_guard lock(mu_);
  wake_.push_back(std::move(handler));
}

void FakePlatform::OnReopen(std::function<void()> handler) {
  if (!IsMainThread()) noteViolation();
  std::lock_guard lock(mu_);
  reopen_.push_back(std::move(handler));
}

Presence FakePlatform::CurrentPresence() {
  if (!IsMainThread()) noteViolation();
  std::lock_guard lock(mu_);
  return presence_;
}

Quiet FakePlatform::CurrentQuiet() {
  if (!IsMainThread()) noteViolation();
  std::lock_guard lock(mu_);
  return quiet_;
}

void FakePlatform::OnceActive(std::function<void()> handler) {
  if (!IsMainThread()) noteViolation();
  std::lock_guard lock(mu_);
  onceActive_ = std::move(handler);
}

void FakePlatform::OnceQuietEnds(std::function<void()> handler) {
  if (!IsMainThread()) noteViolation();
  std::lock_guard lock(mu_);
  onceQuietEnds_ = std::move(handler);
}

void FakePlatform::OnBack(std::function<void(std::chrono::milliseconds away)> handler) {
  if (!IsMainThread()) noteViolation();
  std::lock_guard lock(mu_);
  back_.push_back(std::move(handler));
}

void FakePlatform::SetPresence(Presence presence) {
  std::lock_guard lock(mu_);
  presence_ = presence;
}

void FakePlatform::SetQuiet(Quiet quiet) {
  std::lock_guard lock(mu_);
  quiet_ = quiet;
}

bool FakePlatform::WaitingForActive() const {
  std::lock_guard lock(mu_);
  return static_cast<bool>(onceActive_);
}

bool FakePlatform::WaitingForQuietEnd() const {
  std::lock_guard lock(mu_);
  return static_cast<bool>(onceQuietEnds_);
}

void FakePlatform::FireActive() {
  RunAndWait([this] {
    std::function<void()> handler;
    {
      std::lock_guard lock(mu_);
      handler = std::exchange(onceActive_, nullptr);
    }
    if (handler) handler();
  });
}

void FakePlatform::FireQuietEnds() {
  RunAndWait([this] {
    std::function<void()> handler;
    {
      std::lock_guard lock(mu_);
      handler = std::exchange(onceQuietEnds_, nullptr);
    }
    if (handler) handler();
  });
}

void FakePlatform::FireBack(std::chrono::milliseconds away) {
  RunAndWait([this, away] {
    std::vector<std::function<void(std::chrono::milliseconds)>> handlers;
    {
      std::lock_guard lock(mu_);
      handlers = back_;
    }
    for (const auto& handler : handlers) handler(away);
  });
}

void FakePlatform::FireReopen() {
  RunAndWait([this] {
    std::vector<std::function<void()>> handlers;
    {
      std::lock_guard lock(mu_);
      handlers = reopen_;
    }
    for (const auto& handler : handlers) handler();
  });
}

void FakePlatform::SetDisplays(std::vector<Display> displays, std::size_t primary) {
  std::lock_guard lock(mu_);
  displays_ = std::move(displays);
  primary_ = primary;
}

void FakePlatform::SetAutoReady(bool on) {
  std::lock_guard lock(mu_);
  autoReady_ = on;
}

void FakePlatform::SetAfterStep(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  afterStep_ = std::move(hook);
}

void FakePlatform::RefuseWork() {
  std::lock_guard lock(mu_);
  refusing_ = true;
}

std::size_t FakePlatform::QueuedSteps() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

bool FakePlatform::Quitting() const {
  std::lock_guard lock(mu_);
  return refusing_;
}

std::vector<std::shared_ptr<FakeWindow>> FakePlatform::Windows() const {
  std::lock_guard lock(mu_);
  return windows_;
}

std::size_t FakePlatform::WindowCount() const {
  std::lock_guard lock(mu_);
  return windows_.size();
}

std::vector<std::shared_ptr<FakeWindow>> FakePlatform::OpenWindows() const {
  std::vector<std::shared_ptr<FakeWindow>> open;
  for (auto& window : Windows()) {
    if (!window->Closed()) open.push_back(window);
  }
  return open;
}

std::size_t FakePlatform::MaxOpenWindows() const {
  std::lock_guard lock(mu_);
  return maxOpen_;
}

std::vector<FakePlatform::Message> FakePlatform::Broadcasts() const {
  std::lock_guard lock(mu_);
  return broadcasts_;
}

std::size_t FakePlatform::BroadcastCount() const {
  std::lock_guard lock(mu_);
  return broadcasts_.size();
}

Result<std::string> FakePlatform::Call(std::string_view method, std::string_view argsJson) {
  ServiceDispatch dispatch;
  {
    std::lock_guard lock(mu_);
    const auto name = method.substr(0, method.find('.'));
    const auto it = services_.find(name);
    if (it == services_.end()) return Fail("no such service: " + std::string(name));
    dispatch = it->second;
  }
  return dispatch(method, argsJson);
}

void FakePlatform::FireWake() {
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(mu_);
    handlers = wake_;
  }
  for (auto& handler : handlers) handler();
}

}  // namespace calmora::shell::testing
