#pragma once

// One Calmora per user: a lock in the user's runtime folder, and the
// program's name on the session bus, where a later start asks the copy that
// runs to show itself. A copy that has begun to quit refuses that and gives
// up its name; the later start then waits for the lock, which the quitting
// copy holds until its settings are written and it ends, and runs.

#include <gio/gio.h>

#include <functional>
#include <optional>

#include "shell/gtk/core/ref.h"
#include "shell/instance_lock.h"

namespace calmora::shell::gtk {

class InstanceClaim {
 public:
  // `reopen` runs on the main loop each time a later start asks this copy
  // to show itself; `quitting` says whether this copy has begun to quit,
  // in which case it refuses.
  InstanceClaim(std::function<void()> reopen, std::function<bool()> quitting);
  ~InstanceClaim();

  InstanceClaim(const InstanceClaim&) = delete;
  InstanceClaim& operator=(const InstanceClaim&) = delete;

  // See Shell::ClaimInstance.
  bool Claim();

  // Stops answering on the session bus and gives up the name, so that a
  // later start does not take this copy for one that runs. The lock is held
  // until destruction.
  void Withdraw();

 private:
  // Asks the copy that runs to show itself; false when it cannot be told.
  static bool askToReopen(GDBusConnection* bus);
  void serve(GObjectPtr<GDBusConnection> bus);

  std::function<void()> reopen_;
  std::function<bool()> quitting_;
  std::optional<InstanceLock> lock_;
  GObjectPtr<GDBusConnection> bus_;  // where the name is owned
  guint name_ = 0;
  guint object_ = 0;
};

}  // namespace calmora::shell::gtk
