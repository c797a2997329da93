#pragma once

// The shell's test double keeps a window's blur, resized and close-request
// handlers to itself. This platform passes every call on to a FakePlatform,
// and of the last window opened through it also keeps a copy of those
// handlers, so that a test can play the window manager: take the focus from
// the panel, resize it, ask it to close.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/platform.h"
#include "shell/testing/fake_platform.h"

namespace calmora::menubar::testing {

class EventPlatform : public shell::Platform {
 public:
  explicit EventPlatform(shell::testing::FakePlatform& fake) : fake_(fake) {}

  // The window manager's side, each run on the main thread; the caller waits.
  void Blur() { fire(&Handlers::blur); }
  void Resize() { fire(&Handlers::resized); }
  // Whether the panel agreed to close. A refused close leaves the window
  // open, as the system does.
  bool RequestClose() {
    bool agreed = true;
    fake_.RunAndWait([&] {
      if (const auto handler = handlers()->closeRequested) agreed = handler();
    });
    return agreed;
  }

  bool Post(std::function<void()> step) override { return fake_.Post(std::move(step)); }
  bool RunAndWait(std::function<void()> step) override { return fake_.RunAndWait(std::move(step)); }
  bool IsMainThread() const override { return fake_.IsMainThread(); }
  std::shared_ptr<shell::Window> OpenWindow(const shell::WindowOptions& options) override {
    auto window = std::make_shared<Window>(fake_.OpenWindow(options));
    std::lock_guard lock(mu_);
    last_ = window->handlers;
    return window;
  }
  std::vector<shell::Display> Displays() const override { return fake_.Displays(); }
  shell::Display PrimaryDisplay() const override { return fake_.PrimaryDisplay(); }
  Result<std::shared_ptr<shell::TrayItem>> CreateTrayItem(
      const shell::TrayOptions& options) override {
    return fake_.CreateTrayItem(options);
  }
  void BindService(std::string name, shell::ServiceDispatch dispatch) override {
    fake_.BindService(std::move(name), std::move(dispatch));
  }
  void Broadcast(std::string_view event, std::string payloadJson) override {
    fake_.Broadcast(event, std::move(payloadJson));
  }
  void OnBeforeQuit(std::function<void()> handler) override {
    fake_.OnBeforeQuit(std::move(handler));
  }
  void OnWillQuit(std::function<void()> handler) override { fake_.OnWillQuit(std::move(handler)); }
  void OnAllWindowsClosed(std::function<void()> handler) override {
    fake_.OnAllWindowsClosed(std::move(handler));
  }
  void Quit() override { fake_.Quit(); }
  void OnWake(std::function<void()> handler) override { fake_.OnWake(std::move(handler)); }
  void OnReopen(std::function<void()> handler) override { fake_.OnReopen(std::move(handler)); }
  shell::Presence CurrentPresence() override { return fake_.CurrentPresence(); }
  shell::Quiet CurrentQuiet() override { return fake_.CurrentQuiet(); }
  void OnceActive(std::function<void()> handler) override { fake_.OnceActive(std::move(handler)); }
  void OnceQuietEnds(std::function<void()> handler) override {
    fake_.OnceQuietEnds(std::move(handler));
  }
  void OnBack(std::function<void(std::chrono::milliseconds)> handler) override {
    fake_.OnBack(std::move(handler));
  }

 private:
  // Set and called on the main thread only.
  struct Handlers {
    std::function<void()> blur;
    std::function<void()> resized;
    std::function<bool()> closeRequested;
  };

  // Hands every call to the fake window and keeps the handlers it is given.
  class Window : public shell::Window {
   public:
    explicit Window(std::shared_ptr<shell::Window> inner) : inner_(std::move(inner)) {}
    void OnReadyToShow(std::function<void()> handler) override {
      inner_->OnReadyToShow(std::move(handler));
    }
    void OnClosed(std::function<void()> handler) override { inner_->OnClosed(std::move(handler)); }
    // The fake's own quit sequence asks the inner window, so it gets the
    // handler too.
    void OnCloseRequested(std::function<bool()> handler) override {
      handlers->closeRequested = handler;
      inner_->OnCloseRequested(std::move(handler));
    }
    void OnBlur(std::function<void()> handler) override {
      handlers->blur = handler;
      inner_->OnBlur(std::move(handler));
    }
    void OnResized(std::function<void()> handler) override {
      handlers->resized = handler;
      inner_->OnResized(std::move(handler));
    }
    void ShowInactive() override { inner_->ShowInactive(); }
    void Show() override { inner_->Show(); }
    void Hide() override { inner_->Hide(); }
    void Close() override { inner_->Close(); }
    bool IsVisible() const override { return inner_->IsVisible(); }
    shell::Rect Bounds() const override { return inner_->Bounds(); }
    void SetPosition(int x, int y) override { inner_->SetPosition(x, y); }
    void SetContentSize(int width, int height) override { inner_->SetContentSize(width, height); }
    void Center() override { inner_->Center(); }
    void SetShape(const shell::WindowShape& shape) override { inner_->SetShape(shape); }

    const std::shared_ptr<Handlers> handlers = std::make_shared<Handlers>();

   private:
    const std::shared_ptr<shell::Window> inner_;
  };

  std::shared_ptr<Handlers> handlers() const {
    std::lock_guard lock(mu_);
    return last_ ? last_ : std::make_shared<Handlers>();
  }

  void fire(std::function<void()> Handlers::*which) {
    fake_.RunAndWait([&] {
      if (const auto handler = (*handlers()).*which) handler();
    });
  }

  shell::testing::FakePlatform& fake_;
  mutable std::mutex mu_;
  std::shared_ptr<Handlers> last_;
};

}  // namespace calmora::menubar::testing
