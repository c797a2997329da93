#pragma once

// The main-thread queue: steps handed to the thread that runs the GLib main
// context, from any thread, run there one after another in the order queued.

#include <glib.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/gtk/core/ref.h"

namespace calmora::shell::gtk {

class MainQueue {
 public:
  // The calling thread is the main thread; steps run when `context` (the
  // default main context when null) is iterated on it.
  explicit MainQueue(GMainContext* context = nullptr);
  ~MainQueue();

  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Queues a step. Returns false and drops the step once the queue is closed.
  bool Post(std::function<void()> step);

  bool IsMainThread() const { return std::this_thread::get_id() == mainThread_; }

  // Main thread. Refuses every later step and drops the queued ones. A step
  // that is running finishes normally.
  void Close();
  bool IsClosed() const;

 private:
  void scheduleLocked();
  static gboolean dispatch(gpointer self);
  void drain();

  const std::thread::id mainThread_;
  const MainContextPtr context_;
  const SourcePtr source_;  // ready while steps are queued; never wakes the loop otherwise

  mutable std::mutex mu_;
  std::deque<std::function<void()>> items_;
  bool closed_ = false;
  bool scheduled_ = false;
};

}  // namespace calmora::shell::gtk
