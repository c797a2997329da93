#pragma once

// The command line's way to the running copy: `calmora <verb>` in a new
// process calls Command(verb, argument) on the running copy's bus name, which
// answers with the text to print or with why it failed.

#include <gio/gio.h>

#include <expected>
#include <string>
#include <string_view>

#include "shell/gtk/core/ref.h"
#include "shell/gtk/shell.h"
#include "shell/platform.h"

namespace calmora::shell::gtk {

// Serves the commands on the session bus (beside the instance's own object,
// under the name it owns). Main thread.
class CommandService {
 public:
  explicit CommandService(CommandHandler handler);
  ~CommandService();

  CommandService(const CommandService&) = delete;
  CommandService& operator=(const CommandService&) = delete;

 private:
  static void onCall(GDBusConnection*, const char*, const char*, const char*, const char*,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

  CommandHandler handler_;
  GObjectPtr<GDBusConnection> bus_;
  guint object_ = 0;
};

}  // namespace calmora::shell::gtk
