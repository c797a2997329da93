#include "eventlog/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <utility>

#include "common/local_time.h"
#include "common/utf8.h"
#include "shell/folders.h"

namespace calmora::eventlog {

EventLog::EventLog(std::filesystem::path path, Clock clock)
    : path_(std::move(path)),
      clock_(clock ? std::move(clock) : Clock(&std::chrono::system_clock::now)) {}

void EventLog::write(std::string_view format, const std::string_view* args, std::size_t count) {
  // Time and text are made before the lock, so the lock covers only the file.
  std::string line = "[" + FormatLocal(clock_(), TimeLayout::kDateTime) + "] ";
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == 's' && next < count) {
        line += utf8::Escape(args[next++]);
        ++i;
        continue;
      }
      if (format[i + 1] == '%') {
        line += '%';
        ++i;
        continue;
      }
    }
    line += format[i];
  }
  line += '\n';

  std::lock_guard lock(mu_);
  // Opened for every line, so the file may be moved or deleted at any time;
  // the next line then starts a new one.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write per line; a failed or short write loses the line, by design.
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

std::unique_ptr<EventLog> OpenEventLog() {
  auto folder = shell::LogFolder();
  if (!folder) return std::make_unique<EventLog>(std::filesystem::path());
  const std::filesystem::path path = *folder / "popup.log";
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (!error && size > kRotateBytes) {
    // rename replaces an older popup.log.1 in one step. Should it fail, the
    // log goes on growing rather than losing lines.
    std::filesystem::rename(path, *folder / "popup.log.1", error);
  }
  return std::make_unique<EventLog>(path);
}

}  // namespace calmora::eventlog
