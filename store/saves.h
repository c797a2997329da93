#pragma once

// How the store's saves reach the disk: made during the change, or by a
// writer thread of their own so that the thread that changes the settings
// (the program's main loop) never waits for the disk.

#include <functional>
#include <memory>
#include <string>

#include "common/error.h"
#include "store/settings_file.h"

namespace calmora::store {

// Told the outcome of a save.
using SaveDone = std::function<void(const Result<void>& outcome)>;
// Hands a step to the thread that owns the store, to run there later; false
// when that thread takes no more steps.
using PostStep = std::function<bool(std::function<void()> step)>;

class Saves {
 public:
  virtual ~Saves() = default;
  // Writes `bytes` as the whole settings file. `done` runs once, on the
  // owner's thread, with the outcome of writing these bytes or newer ones
  // handed over before their turn came (a newer state replaces a pending
  // older one: only the latest matters).
  virtual void Write(std::string bytes, SaveDone done) = 0;
};

// Writes during the call: `done` runs before Write returns.
std::unique_ptr<Saves> InlineSaves(SettingsFile file);

// Writes on one thread of its own, in the order handed over; each outcome
// goes back through `post`. Destroying it writes what is still pending and
// joins the thread; outcomes that have not run by then never do.
std::unique_ptr<Saves> BackgroundSaves(SettingsFile file, PostStep post);

}  // namespace calmora::store
