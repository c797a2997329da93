#include "eventlog/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "common/local_time.h"
#include "common/utf8.h"
#include "shell/folders.h"

namespace calmora::eventlog {

namespace {

// `text` cut to kMaxArgumentLength characters, with "…" when cut.
std::string_view Bounded(std::string_view text, bool& cut) {
  std::size_t end = 0;
  for (std::size_t count = 0; end < text.size(); ++count) {
    if (count == kMaxArgumentLength) {
      cut = true;
      return text.substr(0, end);
    }
    (void)utf8::Decode(text, end);
  }
  cut = false;
  return text;
}

// Closes the descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

EventLog::EventLog(std::filesystem::path path, Clock clock)
    : path_(std::move(path)),
      clock_(clock ? std::move(clock) : Clock(&std::chrono::system_clock::now)),
      off_(path_.empty()) {}

void EventLog::write(std::string_view format, const std::string_view* args, std::size_t count) {
  std::string line = "[" + FormatLocal(clock_(), TimeLayout::kDateTime) + "] ";
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == 's' && next < count) {
        bool cut = false;
        line += utf8::Escape(Bounded(args[next++], cut));
        if (cut) line += "…";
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

  const auto link = append(line);
  if (!link) return;
  off_ = true;
  const std::string said =
      "calmora: event log: " + utf8::Escape(link->string()) + " is a symbolic link\n";
  std::fwrite(said.data(), 1, said.size(), stderr);
  std::fflush(stderr);
}

std::optional<std::filesystem::path> EventLog::append(const std::string& line) const {
  // The folder and the file are opened for every line, so either may be
  // moved or deleted at any time; the next line then starts a new file.
  // Neither is followed when it is a link: the log is nobody else's file.
  const Fd folder(::open(path_.parent_path().c_str(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) {
    if (errno == ELOOP || errno == ENOTDIR) return path_.parent_path();
    return std::nullopt;
  }
  const std::string name = path_.filename().string();
  const Fd fd(::openat(folder.get(), name.c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    if (errno == ELOOP) return path_;
    return std::nullopt;
  }
  // One write per line; a failed or short write loses the line, by design.
  [[maybe_unused]] const ssize_t written = ::write(fd.get(), line.data(), line.size());
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > kRotateBytes) {
    // renameat replaces an older popup.log.1 in one step. Should it fail,
    // the log goes on growing rather than losing lines.
    ::renameat(folder.get(), name.c_str(), folder.get(), (name + ".1").c_str());
  }
  return std::nullopt;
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
