/*
 * Implements the file-system interface with the POSIX calls themselves, and PosixFileSystem hands
 * out one shared, stateless instance. Each method turns a failure into its errno. Open and Fchmod
 * retry after EINTR, Write loops until every byte is out, and ReadLink grows its buffer until the
 * link's target fits.
 */
#include "store/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace calmora::store {
namespace {

class Posix final : public FileSystem {
 public:
  std::expected<int, int> Open(const std::filesystem::path& path, int flags, mode_t mode) override {
    for (;;) {
      const int fd = ::open(path.c_str(), flags, mode);
      if (fd >= 0) return fd;
      // An interrupted open is tried again; any other failure returns its errno at once.
      if (errno != EINTR) return std::unexpected(errno);
    }
  }

  int Write(int fd, std::string_view data) override {
    while (!data.empty()) {
      const ssize_t n = ::write(fd, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      // A short write drops what was written and sends the rest, so a 100-byte write that takes 60
      // goes on with the last 40.
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
  }

  int Sync(int fd) override { return ::fsync(fd) == 0 ? 0 : errno; }

  // Never retried on EINTR: on Linux the descriptor is released whatever
  // close reports, and a second close could hit a descriptor opened since.
  int Close(int fd) override { return ::close(fd) == 0 ? 0 : errno; }

  int Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }

  int Unlink(const std::filesystem::path& path) override {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
  }

  std::expected<struct stat, int> Stat(const std::filesystem::path& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno);
    return st;
  }

  int Fchmod(int fd, mode_t mode) override {
    for (;;) {
      if (::fchmod(fd, mode) == 0) return 0;
      if (errno != EINTR) return errno;
    }
  }

  int MakeFolder(const std::filesystem::path& path, mode_t mode) override {
    return ::mkdir(path.c_str(), mode) == 0 ? 0 : errno;
  }

  std::expected<std::string, int> ReadLink(const std::filesystem::path& path) override {
    // A link's size in lstat may be 0 (as on /proc); grow the buffer until
    // the whole target fits.
    std::string target(256, '\0');
    for (;;) {
      const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
      if (n < 0) return std::unexpected(errno);
      // readlink neither ends the text with a NUL nor says when it cut it short, so only a result
      // shorter than the buffer is known to be whole. A 300-byte target fills all 256 bytes, so
      // the buffer doubles to 512 and the next read returns 300.
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        return target;
      }
      target.resize(target.size() * 2);
    }
  }
};

}  // namespace

std::shared_ptr<FileSystem> PosixFileSystem() {
  // A function-local static is built once, even when threads race, and every call returns the same
  // pointer.
  static const std::shared_ptr<FileSystem> posix = std::make_shared<Posix>();
  return posix;
}

}  // namespace calmora::store
