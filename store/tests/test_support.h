#pragma once

#include <chrono>
#include <ctime>
#include <optional>

#include "common/error.h"

#include "shell/testing/scoped_env.h"
#include "shell/testing/temp_dir.h"

// Helpers for the store's tests: the shared folder, file and environment
// helpers, and local times in a fixed zone.
namespace calmora::store::testing {

using shell::testing::LocalTime;
using shell::testing::ReadFile;
using shell::testing::ScopedEnv;
using shell::testing::ScopedZone;
using shell::testing::TempDir;
using shell::testing::WriteFile;

// A change and its save as one outcome: why the change was refused, else how
// its save turned out. The stores of these tests make their saves in place.
//   Saved([&](auto done) { return store->ToggleItem("blink", done); })
template <class Change>
Result<void> Saved(Change change) {
  std::optional<Result<void>> outcome;
  auto made = change([&](const Result<void>& saved) { outcome = saved; });
  if (!made) return made;
  if (!outcome) return Fail("the save never reported");
  return *outcome;
}

}  // namespace calmora::store::testing
