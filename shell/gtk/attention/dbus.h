#pragma once

// What the presence and quiet watches share of D-Bus: calls that never start
// a service that is not running, and reading a boolean property or a change
// of one.

#include <gio/gio.h>

#include <functional>
#include <optional>

#include "shell/gtk/core/ref.h"

namespace calmora::shell::gtk {

inline constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";

bool TimedOut(const GError* error);

// The boolean inside a "(v)" reply of Properties.Get, if it is one.
std::optional<bool> BooleanProperty(GVariant* reply);

// What a PropertiesChanged signal ("(sa{sv}as)") says of one boolean
// property.
enum class Change { Untouched, True, False, ValueNotSent };
Change ChangedBoolean(GVariant* parameters, const char* name);

// A synchronous call, for the moment a reminder is due.
VariantPtr CallSync(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                    const char* method, GVariant* args, const char* replyType, ErrorPtr& error);

// Asynchronous calls whose answers come back on the main loop, unless this
// object is gone by then.
class AsyncCalls {
 public:
  using Reply = std::function<void(GVariant* reply, const GError* error)>;

  AsyncCalls();
  ~AsyncCalls();

  AsyncCalls(const AsyncCalls&) = delete;
  AsyncCalls& operator=(const AsyncCalls&) = delete;

  void Call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
            const char* method, GVariant* args, const char* replyType, Reply onReply);

 private:
  static void onReply(GObject* source, GAsyncResult* result, gpointer data);

  GObjectPtr<GCancellable> cancellable_;
};

}  // namespace calmora::shell::gtk
