/*
 * Wraps GDBus calls with short timeouts and no auto-start, and reads booleans out of
 * Properties.Get replies and PropertiesChanged signals. AsyncCalls ties every pending call to one
 * cancellable, so destroying it drops answers that have not yet arrived.
 */
#include "shell/gtk/attention/dbus.h"

#include <memory>
#include <utility>

namespace calmora::shell::gtk {
namespace {

// Synchronous calls happen when a reminder is due, once per reminder; a
// desktop service slower than this is taken as absent that time.
constexpr int kSyncTimeoutMs = 500;
// Five seconds for calls whose answers come back on the main loop without blocking it.
constexpr int kAsyncTimeoutMs = 5'000;

bool Cancelled(const GError* error) {
  return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

bool TimedOut(const GError* error) {
  return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
}

std::optional<bool> BooleanProperty(GVariant* reply) {
  // A null reply, or one of any other shape, gives no value.
  if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return std::nullopt;
  VariantPtr value;
  {
    GVariant* inner = nullptr;
    // The inner variant comes back as a new reference, adopted here so that it is released.
    g_variant_get(reply, "(v)", &inner);
    value = VariantPtr::Adopt(inner);
  }
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
  return g_variant_get_boolean(value.get()) != FALSE;
}

Change ChangedBoolean(GVariant* parameters, const char* name) {
  // Checked first, since g_variant_get needs the format to match the value.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return Change::Untouched;
  const char* interface = nullptr;
  GVariant* changedRaw = nullptr;
  GVariant* invalidatedRaw = nullptr;
  g_variant_get(parameters, "(&s@a{sv}@as)", &interface, &changedRaw, &invalidatedRaw);
  const auto changed = VariantPtr::Adopt(changedRaw);
  const auto invalidated = VariantPtr::Adopt(invalidatedRaw);
  // Null when the name is absent or its value is not a boolean.
  const auto value =
      VariantPtr::Adopt(g_variant_lookup_value(changed.get(), name, G_VARIANT_TYPE_BOOLEAN));
  // A sent value wins: ("i", {"Active": <true>}, []) for "Active" gives True, and ("i", {},
  // ["Active"]) gives ValueNotSent.
  if (value) return g_variant_get_boolean(value.get()) != FALSE ? Change::True : Change::False;
  GVariantIter iter;
  g_variant_iter_init(&iter, invalidated.get());
  const char* invalid = nullptr;
  while (g_variant_iter_next(&iter, "&s", &invalid)) {
    if (g_strcmp0(invalid, name) == 0) return Change::ValueNotSent;
  }
  return Change::Untouched;
}

VariantPtr CallSync(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                    const char* method, GVariant* args, const char* replyType, ErrorPtr& error) {
  // NO_AUTO_START makes a service that is not running fail the call instead of being started; on
  // failure the result is null and `error` is set.
  return VariantPtr::Adopt(g_dbus_connection_call_sync(
      bus, name, path, interface, method, args, replyType ? G_VARIANT_TYPE(replyType) : nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kSyncTimeoutMs, nullptr, error.out()));
}

AsyncCalls::AsyncCalls() : cancellable_(GObjectPtr<GCancellable>::Adopt(g_cancellable_new())) {}

// Pending calls then finish as cancelled, and onReply drops them.
AsyncCalls::~AsyncCalls() { g_cancellable_cancel(cancellable_.get()); }

void AsyncCalls::Call(GDBusConnection* bus, const char* name, const char* path,
                      const char* interface, const char* method, GVariant* args,
                      const char* replyType, Reply onReply) {
  // The handler is moved onto the heap; onReply takes it back.
  g_dbus_connection_call(bus, name, path, interface, method, args,
                         replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kAsyncTimeoutMs, cancellable_.get(),
                         &AsyncCalls::onReply, new Reply(std::move(onReply)));
}

void AsyncCalls::onReply(GObject* source, GAsyncResult* result, gpointer data) {
  // Owned here so that the handler is freed on every path, the cancelled one included.
  const std::unique_ptr<Reply> onReply(static_cast<Reply*>(data));
  ErrorPtr error;
  const auto reply = VariantPtr::Adopt(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  // Cancelled: the object that asked is gone.
  if (Cancelled(error.get())) return;
  (*onReply)(reply.get(), error.get());
}

}  // namespace calmora::shell::gtk
