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
    // The panel is made by a step that Ready posts, which runs after it.
    OnMain([&] { ready = menuBar_.Ready(); });
    ASSERT_TRUE(ready.has_value()) << ready.error().message;
    ASSERT_EQ(fake_.Trays().size(), 1u);
    ASSERT_EQ(fake_.WindowCount(), 1u);
    tray_ = fake_.Trays().front();
    panel_ = fake_.Windows().front();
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
};

}  // namespace calmora::menubar::testing
