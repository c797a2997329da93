#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace calmora::eventlog {

// Above this size the log is set aside as popup.log.1 (replacing an older
// one), so it keeps at most about two of those sizes on disk.
inline constexpr std::uintmax_t kRotateBytes = std::uintmax_t{1} << 20;

// How many characters of one argument a line takes; a longer one is cut,
// with "…" after it.
inline constexpr std::size_t kMaxArgumentLength = 200;

// Append-only plain-text log of popup and notification events, one line per
// event: "[YYYY-MM-DD HH:MM:SS] message\n" in local time. Written by the
// program's main thread. It never reports a failure: a line that cannot be
// written is dropped. Once the file passes kRotateBytes it is set aside.
//
// The values written into a line come from the person (an item's title) or
// from a page, so they are escaped and bounded: a line break in a title can
// never start a line that looks like another event, and a huge title cannot
// make a huge line.
//
// The log never writes through a symbolic link: a link in place of the file
// or its folder turns the log off for the run, with one line on standard
// error ("event log: <path> is a symbolic link").
class EventLog {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // An empty path turns logging off for the whole run.
  explicit EventLog(std::filesystem::path path, Clock clock = {});

  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Formats `format`, replacing each "%s" in turn with the next argument,
  // and appends the line. Arguments are cut to kMaxArgumentLength characters
  // and written as utf8::Escape writes them: control characters (line breaks
  // among them), backslashes and bytes that are not UTF-8 as escapes; a "%"
  // inside an argument stays as it is.
  template <class... Args>
  void Printf(std::string_view format, const Args&... args) {
    if (off_) return;
    const std::string_view list[] = {std::string_view(args)..., {}};
    write(format, list, sizeof...(Args));
  }

 private:
  void write(std::string_view format, const std::string_view* args, std::size_t count);

  // Appends `line`; the file or folder that is a symbolic link when that
  // keeps it out.
  std::optional<std::filesystem::path> append(const std::string& line) const;

  const std::filesystem::path path_;
  const Clock clock_;
  bool off_ = false;
};

// The process's event log: popup.log in the application's log folder, or a
// log that writes nothing when the folder cannot be set up. A popup.log
// larger than kRotateBytes is set aside first.
std::unique_ptr<EventLog> OpenEventLog();

}  // namespace calmora::eventlog
