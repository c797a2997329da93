#pragma once

// Runs the handlers of the presence and quiet watches from the main loop,
// never inside a call of the caller's: first every return to every OnBack
// handler, then the handlers that came due, in the order they did. Main
// thread only.

#include <glib.h>

#include <chrono>
#include <functional>
#include <vector>

namespace calmora::shell::gtk {

class AttentionDelivery {
 public:
  AttentionDelivery() = default;
  ~AttentionDelivery();

  AttentionDelivery(const AttentionDelivery&) = delete;
  AttentionDelivery& operator=(const AttentionDelivery&) = delete;

  // Told of every return from now on.
  void OnBack(std::function<void(std::chrono::milliseconds away)> handler);

  // The person came back after being away this long.
  void Back(std::chrono::milliseconds away);
  // A handler that is due.
  void Due(std::function<void()> handler);

 private:
  void schedule();
  static gboolean onDeliver(gpointer self);

  std::vector<std::function<void(std::chrono::milliseconds)>> back_;
  // What is due to run at the next delivery.
  std::vector<std::chrono::milliseconds> dueBack_;
  std::vector<std::function<void()>> dueHandlers_;
  guint delivery_ = 0;
};

}  // namespace calmora::shell::gtk
