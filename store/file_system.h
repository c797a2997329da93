#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace calmora::store {

// The file-system calls a save of the settings file makes, behind an
// interface so that a test can record them or make one of them fail.
// ReadLink lets a save find the file a symbolic link names, so that it
// replaces that file and the link stays a link.
//
// The calls are the system calls themselves, on descriptors: Open takes
// open(2)'s flags and mode as they are, so a save can ask for O_EXCL,
// O_NOFOLLOW, O_TMPFILE or O_DIRECTORY, and Unlink removes a stale or
// half-written temporary file, without a change here. Each call returns 0 or
// the errno of its failure; Open returns the descriptor or the errno.
//
// A store makes its calls one at a time, under its lock.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual std::expected<int, int> Open(const std::filesystem::path& path, int flags,
                                       mode_t mode) = 0;
  // Writes all of `data`, however many write(2) calls that takes.
  virtual int Write(int fd, std::string_view data) = 0;
  // fsync(2): the file's data and size are on the device when it returns.
  virtual int Sync(int fd) = 0;
  // close(2). The descriptor is gone even when it reports an error.
  virtual int Close(int fd) = 0;
  virtual int Rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual int Unlink(const std::filesystem::path& path) = 0;
  // stat(2), through links: ENOENT when nothing is at `path`.
  virtual std::expected<struct stat, int> Stat(const std::filesystem::path& path) = 0;
  // fchmod(2): sets the permission bits of an open file.
  virtual int Fchmod(int fd, mode_t mode) = 0;
  // mkdir(2): one folder, whose parent must be there; EEXIST when
  // something is at `path` already.
  virtual int MakeFolder(const std::filesystem::path& path, mode_t mode) = 0;
  // readlink(2): what the symbolic link at `path` holds, as it holds it
  // (a relative target is relative to the link's folder). EINVAL when
  // `path` is there but is no link, ENOENT when nothing is there.
  virtual std::expected<std::string, int> ReadLink(const std::filesystem::path& path) = 0;
};

// The real system calls. Stateless; one instance serves every store.
std::shared_ptr<FileSystem> PosixFileSystem();

}  // namespace calmora::store
