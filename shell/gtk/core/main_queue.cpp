#include "shell/gtk/core/main_queue.h"

#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

namespace calmora::shell::gtk {
namespace {

// A source with no prepare/check of its own: it is dispatched exactly when its
// ready time has been set to "now" by a producer, so an empty queue costs no
// wake-ups.
GSourceFuncs kQueueSourceFuncs = {
    nullptr,
    nullptr,
    [](GSource* source, GSourceFunc callback, gpointer data) -> gboolean {
      (void)source;
      return callback ? callback(data) : G_SOURCE_REMOVE;
    },
    nullptr,
    nullptr,
    nullptr,
};

void RunStep(std::function<void()>& step) {
  // Nothing may unwind through the C main loop.
  try {
    step();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "calmora: main-thread step failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "calmora: main-thread step failed\n");
  }
}

}  // namespace

MainQueue::MainQueue(GMainContext* context)
    : mainThread_(std::this_thread::get_id()),
      context_(MainContextPtr::Share(context ? context : g_main_context_default())),
      source_(SourcePtr::Adopt(g_source_new(&kQueueSourceFuncs, sizeof(GSource)))) {
  g_source_set_priority(source_.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(source_.get(), &MainQueue::dispatch, this, nullptr);
  g_source_set_ready_time(source_.get(), -1);
  g_source_attach(source_.get(), context_.get());
}

MainQueue::~MainQueue() { g_source_destroy(source_.get()); }

bool MainQueue::Post(std::function<void()> step) {
  std::unique_lock lock(mu_);
  if (closed_) return false;
  items_.push_back(std::move(step));
  scheduleLocked();
  return true;
}

void MainQueue::Close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    dropped.swap(items_);
  }
  // The dropped steps are destroyed here, on the main thread, without the lock.
}

bool MainQueue::IsClosed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

void MainQueue::scheduleLocked() {
  if (scheduled_) return;
  scheduled_ = true;
  g_source_set_ready_time(source_.get(), 0);  // wakes the context if it sleeps
}

gboolean MainQueue::dispatch(gpointer self) {
  static_cast<MainQueue*>(self)->drain();
  return G_SOURCE_CONTINUE;
}

void MainQueue::drain() {
  std::size_t budget;
  {
    std::lock_guard lock(mu_);
    scheduled_ = false;
    g_source_set_ready_time(source_.get(), -1);
    // Only the steps queued so far; later ones wait for the next dispatch so
    // that a step posting itself again cannot starve input and redraws.
    budget = items_.size();
  }
  for (; budget > 0; --budget) {
    std::function<void()> step;
    {
      std::lock_guard lock(mu_);
      if (closed_ || items_.empty()) return;
      step = std::move(items_.front());
      items_.pop_front();
    }
    RunStep(step);
  }
}

}  // namespace calmora::shell::gtk
