/*
 * Queues returns and due handlers, and runs them from one idle callback on the main loop.
 */
#include "shell/gtk/attention/delivery.h"

#include <utility>

namespace calmora::shell::gtk {

AttentionDelivery::~AttentionDelivery() {
  // A pending delivery would otherwise run on a freed object.
  if (delivery_) g_source_remove(delivery_);
}

void AttentionDelivery::OnBack(std::function<void(std::chrono::milliseconds away)> handler) {
  back_.push_back(std::move(handler));
}

void AttentionDelivery::Back(std::chrono::milliseconds away) {
  dueBack_.push_back(away);
  schedule();
}

void AttentionDelivery::Due(std::function<void()> handler) {
  dueHandlers_.push_back(std::move(handler));
  schedule();
}

void AttentionDelivery::schedule() {
  // At most one idle source: several calls made before the loop runs share one delivery.
  if (!delivery_) delivery_ = g_idle_add(&AttentionDelivery::onDeliver, this);
}

gboolean AttentionDelivery::onDeliver(gpointer self) {
  auto* delivery = static_cast<AttentionDelivery*>(self);
  // Cleared, and the queues emptied, before anything runs, so that calls made from handlers
  // schedule the next delivery.
  delivery->delivery_ = 0;
  const auto back = std::exchange(delivery->dueBack_, {});
  const auto handlers = std::exchange(delivery->dueHandlers_, {});
  // The return first: a waiting card then sees a countdown already restarted.
  const auto backHandlers = delivery->back_;
  for (const auto away : back) {
    // Each return reaches every handler: two returns and three handlers make six calls.
    for (const auto& handler : backHandlers) handler(away);
  }
  for (const auto& handler : handlers) handler();
  return G_SOURCE_REMOVE;
}

}  // namespace calmora::shell::gtk
