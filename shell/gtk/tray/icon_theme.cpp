#include "shell/gtk/tray/icon_theme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "common/utf8.h"

namespace calmora::shell::gtk {
namespace {

namespace fs = std::filesystem;

// A descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now; the error of close(2), or 0.
  int close() {
    if (fd_ < 0) return 0;
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// strerror's text in lower case, like every other error message.
std::string Why(int error) {
  std::string why = std::strerror(error);
  if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = static_cast<char>(why[0] + 32);
  return why;
}

Error Refused(const fs::path& path, std::string_view what) {
  return Error{utf8::Escape(path.string()) + " " + std::string(what)};
}

Error Failed(const fs::path& path, int error) {
  return Error{utf8::Escape(path.string()) + ": " + Why(error)};
}

// Opens the folder `name` in `parent`, made 0700 when missing, never through
// a link. Only a folder of this user's that nobody else may write to is
// taken: anything in it could otherwise be swapped for a link meanwhile.
Result<Descriptor> OpenOwnFolder(int parent, const fs::path& path) {
  const std::string name = path.filename().string();
  if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(Failed(path, errno));
  }
  Descriptor folder(
      ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) {
    const int error = errno;
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      return std::unexpected(Refused(path, "is a symbolic link"));
    }
    return std::unexpected(Failed(path, error));
  }
  struct stat st {};
  if (::fstat(folder.get(), &st) != 0) return std::unexpected(Failed(path, errno));
  if (st.st_uid != ::geteuid()) return std::unexpected(Refused(path, "is not owned by this user"));
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::unexpected(Refused(path, "is writable by others"));
  }
  return folder;
}

// Whether the regular file `name` in `folder` holds exactly `bytes`.
bool Holds(int folder, const std::string& name, std::string_view bytes) {
  // O_NONBLOCK: a FIFO put there must not hold the start up.
  const Descriptor file(
      ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) != bytes.size()) {
    return false;
  }
  std::string current(bytes.size(), '\0');
  std::size_t got = 0;
  while (got < current.size()) {
    const ssize_t n = ::read(file.get(), current.data() + got, current.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return current == bytes;
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Writes `bytes` to `name` in `folder` unless it holds them already: to a
// temporary file beside it, made afresh, then renamed over it.
Result<void> WriteIfChanged(int folder, const fs::path& folderPath, const std::string& name,
                            std::string_view bytes) {
  if (Holds(folder, name, bytes)) return {};
  const std::string temporary = name + ".tmp";
  const fs::path temporaryPath = folderPath / temporary;
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  Descriptor out(::openat(folder, temporary.c_str(), kFlags, 0644));
  if (!out && errno == EEXIST) {
    // Left by a start that ended half-way, or put there: it goes (a link
    // itself, never what it names) and the file is made afresh.
    if (::unlinkat(folder, temporary.c_str(), 0) != 0) {
      return std::unexpected(Failed(temporaryPath, errno));
    }
    out = Descriptor(::openat(folder, temporary.c_str(), kFlags, 0644));
  }
  if (!out) return std::unexpected(Failed(temporaryPath, errno));
  int error = WriteAll(out.get(), bytes);
  if (const int closed = out.close(); error == 0) error = closed;
  if (error != 0) {
    ::unlinkat(folder, temporary.c_str(), 0);
    return std::unexpected(Failed(temporaryPath, error));
  }
  if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
    error = errno;
    ::unlinkat(folder, temporary.c_str(), 0);
    return std::unexpected(Failed(folderPath / name, error));
  }
  return {};
}

}  // namespace

Result<fs::path> WriteIconTheme(const fs::path& runtime, std::string_view fileName,
                                std::string_view svg) {
  // The runtime folder itself is the session's, named by the user: it may be
  // reached through a link.
  const Descriptor base(::open(runtime.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!base) return std::unexpected(Failed(runtime, errno));
  const fs::path own = runtime / "calmora";
  auto ownFolder = OpenOwnFolder(base.get(), own);
  if (!ownFolder) return std::unexpected(ownFolder.error());
  const fs::path theme = own / "icons";
  auto themeFolder = OpenOwnFolder(ownFolder->get(), theme);
  if (!themeFolder) return std::unexpected(themeFolder.error());

  fs::path path = theme;
  Descriptor apps;
  int parent = themeFolder->get();
  for (const char* part : {"hicolor", "scalable", "apps"}) {
    path /= part;
    auto next = OpenOwnFolder(parent, path);
    if (!next) return std::unexpected(next.error());
    apps = std::move(*next);
    parent = apps.get();
  }
  const std::string name(fileName);
  if (auto written = WriteIfChanged(apps.get(), path, name, svg); !written) {
    return std::unexpected(written.error());
  }
  // For the lookups that do not go through a theme.
  if (auto written = WriteIfChanged(themeFolder->get(), theme, name, svg); !written) {
    return std::unexpected(written.error());
  }
  return theme;
}

}  // namespace calmora::shell::gtk
