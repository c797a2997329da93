#include "shell/gtk/attention/attention.h"

#include <utility>

#include "shell/gtk/attention/delivery.h"
#include "shell/gtk/attention/presence.h"
#include "shell/gtk/attention/quiet.h"

namespace calmora::shell::gtk {
namespace {

AttentionTiming& Timing() {
  static AttentionTiming timing;
  return timing;
}

}  // namespace

void SetAttentionTimingForTests(AttentionTiming timing) { Timing() = timing; }

Attention::Attention()
    : delivery_(std::make_unique<AttentionDelivery>()),
      presence_(std::make_unique<PresenceWatch>(Timing(), *delivery_)),
      quiet_(std::make_unique<QuietWatch>(Timing(), *delivery_, *presence_)),
      cancellable_(GObjectPtr<GCancellable>::Adopt(g_cancellable_new())) {
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), &Attention::onSessionBus, this);
  g_bus_get(G_BUS_TYPE_SYSTEM, cancellable_.get(), &Attention::onSystemBus, this);
}

Attention::~Attention() { g_cancellable_cancel(cancellable_.get()); }

void Attention::onSessionBus(GObject*, GAsyncResult* result, gpointer self) {
  ErrorPtr error;
  auto bus = GObjectPtr<GDBusConnection>::Adopt(g_bus_get_finish(result, error.out()));
  // Cancelled (the object is gone) or no session bus: nothing to listen to.
  if (!bus) return;
  auto* attention = static_cast<Attention*>(self);
  attention->quiet_->UseSessionBus(bus);
  attention->presence_->WatchSessionBus(std::move(bus));
}

void Attention::onSystemBus(GObject*, GAsyncResult* result, gpointer self) {
  ErrorPtr error;
  auto bus = GObjectPtr<GDBusConnection>::Adopt(g_bus_get_finish(result, error.out()));
  // Cancelled, or no system bus: the lock is then known from the screen
  // saver alone, without a word.
  if (!bus) return;
  // The bus going away must not end the program.
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  static_cast<Attention*>(self)->presence_->WatchSystemBus(std::move(bus));
}

Presence Attention::CurrentPresence() { return presence_->Current(); }
Quiet Attention::CurrentQuiet() { return quiet_->Current(); }
void Attention::OnceActive(std::function<void()> handler) {
  presence_->OnceActive(std::move(handler));
}
void Attention::OnceQuietEnds(std::function<void()> handler) {
  quiet_->OnceEnds(std::move(handler));
}
void Attention::OnBack(std::function<void(std::chrono::milliseconds away)> handler) {
  delivery_->OnBack(std::move(handler));
}

}  // namespace calmora::shell::gtk
