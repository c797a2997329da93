#pragma once

// Test helpers: a peer that reaches the scheduler's internals, a temporary
// folder per test, and small file readers.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

#include "scheduler/scheduler.h"

namespace calmora::scheduler {

struct SchedulerPeer {
  static bool Show(Scheduler& s, const store::NotifyItem& item) { return s.show(item); }
  static store::NotifyItem Current(Scheduler& s) {
    std::lock_guard lock(s.mu_);
    return s.current_;
  }
  static bool PopupOpen(Scheduler& s) {
    std::lock_guard lock(s.mu_);
    return s.popup_ != nullptr;
  }
  static std::size_t Loops(Scheduler& s) {
    std::lock_guard lock(s.mu_);
    return s.loops_.size();
  }
  static bool AllLoopsFinished(Scheduler& s) {
    std::lock_guard lock(s.mu_);
    return std::all_of(s.loops_.begin(), s.loops_.end(),
                       [](const auto& loop) { return loop->finished.load(); });
  }
  static std::size_t RunningLoops(Scheduler& s) {
    std::lock_guard lock(s.mu_);
    return static_cast<std::size_t>(std::count_if(
        s.loops_.begin(), s.loops_.end(), [](const auto& loop) { return !loop->finished.load(); }));
  }
  static bool WakePending(Scheduler& s) { return s.wake_.Pending(); }
  static bool ResumePending(Scheduler& s) { return s.resume_.Pending(); }
};

namespace testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "calmora-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// How many lines of the text end with `tail` (the event log's message part).
inline int CountLinesEndingWith(std::string_view text, std::string_view tail) {
  int count = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.size() >= tail.size() && line.substr(line.size() - tail.size()) == tail) ++count;
    start = end + 1;
  }
  return count;
}

}  // namespace testing
}  // namespace calmora::scheduler
