#pragma once

// The script service `Calmora`: the one object whose methods the pages call
// ("Calmora.ToggleItem" and so on), and the broadcast of the whole state as
// "state:changed" after every change. It holds no data of its own: each
// method forwards to the store or the scheduler. Everything runs on the main
// thread; a change is answered once it is on disk (or failed to get there),
// right after the broadcast of the state it made.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "contract/contract.h"
#include "scheduler/scheduler.h"
#include "shell/platform.h"
#include "store/store.h"

namespace calmora::app {

inline constexpr std::string_view kServiceName = contract::kServiceName;
inline constexpr std::string_view kStateEvent = contract::kStateChangedEvent;

class Calmora {
 public:
  // Told how a change turned out, once.
  using Done = std::function<void(const Result<void>& outcome)>;

  explicit Calmora(shell::Platform& platform) : platform_(platform) {}

  Calmora(const Calmora&) = delete;
  Calmora& operator=(const Calmora&) = delete;

  // Binds Dispatch to the script bridge under the service name.
  void Bind();
  // Sets the store and the scheduler, once, at start-up before any page can
  // call; read without a lock afterwards.
  void Attach(store::Store& store, scheduler::Scheduler& sched);

  // Runs a page's call: the full method name and the arguments as a JSON
  // array text; answers through `reply`, once. The result is JSON: the state
  // for "Calmora.State", null for the other methods. An unknown name fails
  // without running anything; an argument that cannot be decoded fails
  // before the method runs, without a broadcast. The name and the text are
  // taken byte for byte: a NUL byte, or anything but JSON whitespace after
  // the arguments' array, fails the call.
  void Dispatch(std::string_view method, std::string_view argsJson, shell::ServiceReply reply);

  // The methods of the pages. A change is made at once; `done` hears
  // its outcome once it is saved, after the broadcast of the new state
  // (refused or failed changes broadcast too).
  store::State State() const;
  void ToggleItem(std::string_view key, Done done);
  void AddCustomItem(const store::NewItem& item, Done done);
  void DeleteItem(std::string_view key, Done done);
  // Puts the custom item deleted last back in its place (see
  // store::Store::RestoreItem).
  void RestoreItem(std::string_view key, Done done);
  void SetIntervalMinutes(std::int64_t minutes, Done done);
  void SetLanguage(std::string_view locale, Done done);
  // The days ("mon,tue,…") and hours ("09:00", "18:00") reminders run in.
  void SetActiveHours(std::string_view days, std::string_view from, std::string_view to,
                      Done done);
  Result<void> Start();
  Result<void> Stop();
  // Closes the notification window, if any; a "done" counts a completion.
  void Dismiss(std::string_view action, Done done);
  // Asks for the quit sequence, which runs after the call has returned.
  Result<void> Quit();

  // Not callable from the pages. Builds the state and broadcasts it; returns
  // `err` when set, else the encoding's error. The scheduler's onChange calls
  // it after every change of the countdown.
  Result<void> changed(Result<void> err = {});

  // Not callable from the pages: the tray menu's timed pause. Stops the
  // reminders until `until`, then they start again by themselves; Start or
  // Stop first cancels that.
  Result<void> PauseUntil(std::chrono::system_clock::time_point until);
  std::optional<std::chrono::system_clock::time_point> PausedUntil() const;

  // Set once at start-up: told after every broadcast.
  void OnChanged(std::function<void()> listener);

 private:
  // Makes a change through `change`, which hands the store its save's
  // callback; then broadcasts and tells `done`.
  // then, when it was made, lets the scheduler see it.
  template <class Change>
  void saving(Change change, Done done, void (scheduler::Scheduler::*then)() = nullptr);

  shell::Platform& platform_;
  store::Store* store_ = nullptr;
  scheduler::Scheduler* sched_ = nullptr;
  std::function<void()> onChanged_;
};

}  // namespace calmora::app
