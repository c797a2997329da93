#pragma once

// Every toolkit call belongs on the main thread; debug builds stop at once
// when one is made elsewhere. `owner` is anything that has IsMainThread():
// the platform, or the narrow face a window or the tray item sees of it.

#include <cassert>

#define CALMORA_ASSERT_MAIN_THREAD(owner) \
  assert((owner).IsMainThread() && "toolkit calls belong on the main thread")
