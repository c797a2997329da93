#pragma once

#include <chrono>
#include <ctime>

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

}  // namespace calmora::store::testing
