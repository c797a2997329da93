#include "store/saves.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace calmora::store {
namespace {

class Inline final : public Saves {
 public:
  explicit Inline(SettingsFile file) : file_(std::move(file)) {}
  void Write(std::string bytes, SaveDone done) override {
    const Result<void> outcome = file_.Write(bytes);
    if (done) done(outcome);
  }

 private:
  const SettingsFile file_;
};

class Background final : public Saves {
 public:
  Background(SettingsFile file, PostStep post) : file_(std::move(file)), post_(std::move(post)) {}

  ~Background() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    wanted_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  // Starts the thread; false when the system has none to give.
  bool Begin() {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  void Write(std::string bytes, SaveDone done) override {
    {
      std::lock_guard lock(mu_);
      if (!pending_) pending_.emplace();
      pending_->bytes = std::move(bytes);
      if (done) pending_->done.push_back(std::move(done));
    }
    wanted_.notify_one();
  }

 private:
  struct Job {
    std::string bytes;
    std::vector<SaveDone> done;
  };

  void run() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mu_);
        wanted_.wait(lock, [this] { return pending_ || stopping_; });
        // What is pending is written before the thread ends.
        if (!pending_) return;
        job = std::move(*pending_);
        pending_.reset();
      }
      Result<void> outcome = file_.Write(job.bytes);
      if (job.done.empty()) continue;
      post_([alive = std::weak_ptr<const bool>(alive_), done = std::move(job.done),
             outcome = std::move(outcome)] {
        // The owner runs this step on its own thread, where it also
        // destroys this object: either it is still there, or it is gone.
        if (!alive.lock()) return;
        for (const auto& each : done) each(outcome);
      });
    }
  }

  const SettingsFile file_;  // used by the thread only
  const PostStep post_;
  const std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  std::mutex mu_;
  std::condition_variable wanted_;
  std::optional<Job> pending_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once everything above is there
};

}  // namespace

std::unique_ptr<Saves> InlineSaves(SettingsFile file) {
  return std::make_unique<Inline>(std::move(file));
}

std::unique_ptr<Saves> BackgroundSaves(SettingsFile file, PostStep post) {
  auto saves = std::make_unique<Background>(file, std::move(post));
  if (saves->Begin()) return saves;
  // Without a thread the saves are made in place: slower, never lost.
  return InlineSaves(std::move(file));
}

}  // namespace calmora::store
