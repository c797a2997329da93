#pragma once

// The script service `Calmora`: the one object whose methods the pages call
// ("Calmora.ToggleItem" and so on), and the broadcast of the whole state as
// "state:changed" after every change. It holds no data of its own: each
// method forwards to the store or the scheduler.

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
  explicit Calmora(shell::Platform& platform) : platform_(platform) {}

  Calmora(const Calmora&) = delete;
  Calmora& operator=(const Calmora&) = delete;

  // Binds Dispatch to the script bridge under the service name.
  void Bind();
  // Sets the store and the scheduler, once, at start-up before any page can
  // call; read without a lock afterwards.
  void Attach(store::Store& store, scheduler::Scheduler& sched);

  // Runs a page's call: the full method name and the arguments as a JSON
  // array text. The result is JSON: the state for "Calmora.State", null for
  // the other methods. An unknown name fails without running anything; an
  // argument that cannot be decoded fails before the method runs, without a
  // broadcast. The name and the text are taken byte for byte: a NUL byte, or
  // anything but JSON whitespace after the arguments' array, fails the call.
  Result<std::string> Dispatch(std::string_view method, std::string_view argsJson);

  // The ten methods of the pages.
  store::State State() const;
  Result<void> ToggleItem(std::string_view key);
  Result<void> AddCustomItem(const store::NewItem& item);
  Result<void> DeleteItem(std::string_view key);
  Result<void> SetIntervalMinutes(std::int64_t minutes);
  Result<void> SetLanguage(std::string_view locale);
  Result<void> Start();
  Result<void> Stop();
  // Waits for the notification window to close on the main thread, so it
  // refuses to run there.
  Result<void> Dismiss(std::string_view action);
  // Hands the quit to the main thread and returns at once.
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

  // Set once at start-up: told after every broadcast, on the thread that
  // made it, with no lock held.
  void OnChanged(std::function<void()> listener);

 private:
  shell::Platform& platform_;
  store::Store* store_ = nullptr;
  scheduler::Scheduler* sched_ = nullptr;
  std::function<void()> onChanged_;
};

}  // namespace calmora::app
