#include "store/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/utf8.h"

namespace calmora::store {
namespace {

namespace fs = std::filesystem;

// "open /path: no such file or directory", in the style of the store's other
// errors (lower case, no final punctuation).
// A path as an error shows it: escaped, since it need not be UTF-8 and the
// error may go to a page or a tooltip.
std::string Shown(const fs::path& path) { return utf8::Escape(path.string()); }

std::string SysError(std::string_view op, const fs::path& path, int err) {
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return std::string(op) + " " + Shown(path) + ": " + text;
}

// Closes the descriptor when it goes out of scope unless Close() took it.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int Close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

}  // namespace

// The open never waits: a FIFO in the file's place would otherwise block
// until a writer came, deaf to signals, and a link to a device such as
// /dev/zero would never end.
Result<std::optional<std::string>> ReadSettingsFile(const fs::path& path) {
  const auto failed = [&](std::string_view why) {
    return Fail("read " + Shown(path) + ": " + std::string(why));
  };
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    return Fail(SysError("read", path, errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Fail(SysError("read", path, errno));
  if (S_ISDIR(st.st_mode)) return Fail(SysError("read", path, EISDIR));
  if (!S_ISREG(st.st_mode)) return failed("is not a regular file");
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxSettingsBytes) {
    return failed("is larger than 64 MiB");
  }
  // A regular file never makes a read wait, but some file systems honour the
  // flag all the same: reads go back to blocking.
  if (const int flags = ::fcntl(fd.get(), F_GETFL);
      flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return Fail(SysError("read", path, errno));
  }

  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(SysError("read", path, errno));
    }
    if (n == 0) break;
    // The file may have grown since fstat.
    if (data.size() + static_cast<std::size_t>(n) > kMaxSettingsBytes) {
      return failed("is larger than 64 MiB");
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

namespace {

// How many symbolic links a save follows from the settings path before it
// gives up, as the kernel does (its limit for one path is 40).
constexpr int kMaxLinks = 40;

// A descriptor from a FileSystem, closed through it when it goes out of
// scope unless Close() took it.
class OpenFile {
 public:
  OpenFile(FileSystem& files, int fd) : files_(files), fd_(fd) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd_ >= 0) files_.Close(fd_);
  }
  int get() const { return fd_; }
  int Close() { return files_.Close(std::exchange(fd_, -1)); }

 private:
  FileSystem& files_;
  int fd_;
};

}  // namespace

SettingsFile::SettingsFile(fs::path path, std::shared_ptr<FileSystem> files)
    : path_(std::move(path)), files_(files ? std::move(files) : PosixFileSystem()) {}

Result<void> SettingsFile::makeFolders(const fs::path& folder) const {
  fs::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (partial == partial.root_path()) continue;
    if (const int err = files_->MakeFolder(partial, 0755); err != 0 && err != EEXIST) {
      return Fail(SysError("mkdir", partial, err));
    }
  }
  return {};
}

Result<fs::path> SettingsFile::target() const {
  fs::path file = path_;
  for (int links = 0;; ++links) {
    auto link = files_->ReadLink(file);
    if (!link) {
      // Not a link: the file to replace. Nothing at the settings path
      // itself: the first save makes the file.
      if (link.error() == EINVAL || (link.error() == ENOENT && links == 0)) return file;
      if (link.error() == ENOENT) {
        return Fail("save " + Shown(path_) + ": it links to " + Shown(file) +
                    ", which does not exist");
      }
      return Fail(SysError("readlink", file, link.error()));
    }
    if (links == kMaxLinks) return Fail(SysError("save", path_, ELOOP));
    // A relative target is relative to the link's own folder.
    const fs::path next(*link);
    file = next.is_absolute() ? next : file.parent_path() / next;
  }
}

// Writes the temporary file beside the file the settings path leads to,
// flushes it to the device and renames it over that file, then flushes the
// folder so the rename itself is durable. The file holds months of counts;
// losing it to a power cut right after a save would cost more than the few
// milliseconds of the flushes.
//
// A settings path that is a symbolic link (dotfiles kept in a repository)
// stays one: the save replaces the file the link leads to, in that file's
// own folder, where the rename is atomic.
//
// The temporary file is always a new one: a stale file of that name is
// removed first, and the open would refuse anything found there since
// (O_EXCL, which never follows a link, and O_NOFOLLOW to say so), so the save
// can neither write through a planted link nor rename a link over the
// settings file. (O_TMPFILE with linkat would leave no name behind at a
// crash, but linkat cannot replace the settings file, so a named temporary
// file and a rename are needed anyway, and not every file system has
// O_TMPFILE.) When a step fails after the open, the temporary file goes
// again, so a full disk leaves no empty or partial file behind.
Result<void> SettingsFile::Write(std::string_view bytes) const {
  // What the reader would refuse is never written: the file on disk stays
  // one that the next start can read.
  if (bytes.size() > kMaxSettingsBytes) {
    return Fail("save " + Shown(path_) + ": the settings would be larger than 64 MiB");
  }
  auto file = target();
  if (!file) return std::unexpected(file.error());
  // The new file gets the permission bits of the one it replaces, so that a
  // settings file the person made private (0600) stays private. A first save
  // makes the file 0644 (less the umask).
  std::optional<mode_t> mode;
  if (auto st = files_->Stat(*file)) {
    mode = st->st_mode & 0777;
  } else if (st.error() != ENOENT) {
    return Fail(SysError("stat", *file, st.error()));
  }
  fs::path tmp = *file;
  tmp += ".tmp";
  // ENOENT is the usual answer; any other failure shows in the open below.
  files_->Unlink(tmp);
  const auto open = [&] {
    return files_->Open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  };
  auto opened = open();
  // The settings folder was deleted while the program ran: it is made again,
  // as at a first start, so that the counts in memory reach a file.
  if (!opened && opened.error() == ENOENT && *file == path_) {
    if (auto made = makeFolders(file->parent_path()); !made) return made;
    opened = open();
  }
  if (!opened) return Fail(SysError("open", tmp, opened.error()));

  const auto failed = [&](std::string message) {
    files_->Unlink(tmp);
    return Fail(std::move(message));
  };
  {
    OpenFile out(*files_, *opened);
    // Before any byte is written, so the counts are never readable by more
    // people than the old file allowed, not even for a moment.
    if (mode) {
      if (const int err = files_->Fchmod(out.get(), *mode)) {
        out.Close();
        return failed(SysError("chmod", tmp, err));
      }
    }
    if (const int err = files_->Write(out.get(), bytes)) {
      out.Close();
      return failed(SysError("write", tmp, err));
    }
    if (const int err = files_->Sync(out.get())) {
      out.Close();
      return failed(SysError("sync", tmp, err));
    }
    if (const int err = out.Close()) return failed(SysError("close", tmp, err));
  }
  if (const int err = files_->Rename(tmp, *file)) {
    return failed(SysError("rename " + Shown(tmp), *file, err));
  }

  // The new file is in place; a folder that cannot be flushed (some file
  // systems refuse) does not undo that, so this step reports nothing.
  if (auto folder = files_->Open(file->parent_path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0)) {
    OpenFile dir(*files_, *folder);
    files_->Sync(dir.get());
  }
  return {};
}

}  // namespace calmora::store
