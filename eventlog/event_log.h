#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace calmora::eventlog {

// Append-only plain-text log of popup and notification events, one line per
// event: "[YYYY-MM-DD HH:MM:SS] message\n" in local time. It never reports a
// failure: a line that cannot be written is dropped.
//
// The values written into a line come from the person (an item's title) or
// from a page, so they are escaped: a line break in a title can never start
// a line that looks like another event.
class EventLog {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // An empty path turns logging off for the whole run.
  explicit EventLog(std::filesystem::path path, Clock clock = {});

  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Formats `format`, replacing each "%s" in turn with the next argument,
  // and appends the line. Arguments are written as utf8::Escape writes them:
  // control characters (line breaks among them), backslashes and bytes that
  // are not UTF-8 as escapes; a "%" inside an argument stays as it is.
  template <class... Args>
  void Printf(std::string_view format, const Args&... args) {
    if (path_.empty()) return;
    const std::string_view list[] = {std::string_view(args)..., {}};
    write(format, list, sizeof...(Args));
  }

 private:
  void write(std::string_view format, const std::string_view* args, std::size_t count);

  const std::filesystem::path path_;
  const Clock clock_;
  std::mutex mu_;
};

// Above this size the log is set aside when the program starts.
inline constexpr std::uintmax_t kRotateBytes = std::uintmax_t{1} << 20;

// The process's event log: popup.log in the application's log folder, or a
// log that writes nothing when the folder cannot be set up. A popup.log
// larger than kRotateBytes is first renamed popup.log.1 (replacing an older
// one), so the log keeps at most about two of those sizes on disk.
std::unique_ptr<EventLog> OpenEventLog();

}  // namespace calmora::eventlog
