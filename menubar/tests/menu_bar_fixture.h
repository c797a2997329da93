#pragma once

// A menu bar on the shell's test double, made ready, with a clock the test
// steps, an event log in a fresh folder and menu actions that count their
// calls.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "eventlog/event_log.h"
#include "menubar/menu_bar.h"
#include "shell/testing/fake_platform.h"
#include "shell/testing/temp_dir.h"

namespace calmora::menubar::testing {

class MenuBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<void> ready;
    OnMain([&] { ready = menuBar_.Ready(); });
    ASSERT_TRUE(ready.has_value()) << ready.error().message;
    ASSERT_EQ(fake_.Trays().size(), 1u);
    ASSERT_EQ(fake_.WindowCount(), 0u);  // no panel until it is asked for
    tray_ = fake_.Trays().front();
    if (!warm_) return;
    // A warm panel, hidden with its page ready, as within the keep period:
    // a click makes it, a second one takes the opening back.
    Click();
    Click();
    ASSERT_EQ(fake_.WindowCount(), 1u);
    panel_ = fake_.Windows().front();
    panel_->FireReadyToShow();
    ASSERT_FALSE(panel_->IsVisible());
  }

  void TearDown() override { EXPECT_EQ(fake_.ThreadViolations(), 0); }

  // Runs the step as one step of the event loop, and what it posts.
  void OnMain(const std::function<void()>& step) { fake_.Run(step); }

  void Click() {
    OnMain([&] { tray_->Click(); });
  }
  void Choose(std::string_view id) {
    OnMain([&] { tray_->ChooseMenu(id); });
  }
  void Refresh() {
    OnMain([&] { menuBar_.Refresh(); });
  }
  bool Visible() { return panel_->IsVisible(); }
  // Steps the monotonic clock of the blur guard.
  void Advance(std::chrono::milliseconds by) { now_ += by; }

  std::string Log() { return shell::testing::ReadFile(log_.Path()); }
  int Shown() { return shell::testing::CountLinesEndingWith(Log(), "] popup shown"); }
  int Hidden() { return shell::testing::CountLinesEndingWith(Log(), "] popup hidden"); }

  // The panel's calls from `from` on.
  std::vector<std::string> CallsSince(std::size_t from) {
    const auto calls = panel_->Calls();
    if (from >= calls.size()) return {};
    return {calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end()};
  }

  shell::testing::TempDir dir_;
  shell::testing::FakePlatform fake_;
  eventlog::EventLog log_{
      dir_ / "popup.log",
      [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1741330800)); }};
  // Starts at the clock's zero: a first click must still open the panel.
  std::chrono::steady_clock::time_point now_{};

  // What the menu actions read and count.
  std::string language_ = "zh";
  bool running_ = true;
  int starts_ = 0;
  int stops_ = 0;
  int quits_ = 0;
  std::optional<std::chrono::system_clock::time_point> pausedUntil_;
  std::vector<std::chrono::system_clock::time_point> pauses_;
  TrayState trayState_;
  // 2025-03-07 07:00:00 UTC on the wall clock.
  std::chrono::system_clock::time_point wall_{std::chrono::seconds(1741330800)};

  MenuBar menuBar_{fake_, log_,
                   MenuActions{
                       .language = [this] { return language_; },
                       .running = [this] { return running_; },
                       .start = [this] { ++starts_; },
                       .stop = [this] { ++stops_; },
                       .quit = [this] { ++quits_; },
                       .pausedUntil = [this] { return pausedUntil_; },
                       .pauseUntil = [this](auto until) { pauses_.push_back(until); },
                       .now = [this] { return wall_; },
                       .trayState = [this] { return trayState_; },
                   },
                   [this] { return now_; }};

  std::shared_ptr<shell::testing::FakeTrayItem> tray_;
  std::shared_ptr<shell::testing::FakeWindow> panel_;
  bool warm_ = true;  // SetUp makes the panel, hidden and ready
};

// The same without a panel: as after start, or after the keep period.
class ColdMenuBarTest : public MenuBarTest {
 protected:
  ColdMenuBarTest() { warm_ = false; }
};

}  // namespace calmora::menubar::testing
