#pragma once

// The settings file on disk: reading it whole, and replacing it whole so that
// a crash or a power cut never leaves a half-written file. Blocking I/O: the
// program runs the writes on a thread of its own (see store/saves.h).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "store/file_system.h"

namespace calmora::store {

// The largest settings file the store reads: far above any real one (100,000
// custom items take a few megabytes), low enough that a file that never ends
// cannot exhaust the memory.
inline constexpr std::size_t kMaxSettingsBytes = std::size_t{64} << 20;

// The whole settings file at `path`, nothing when there is none, or why it
// cannot be read: "read <path>: <why>". Only a regular file (through symbolic
// links) of at most kMaxSettingsBytes is read.
Result<std::optional<std::string>> ReadSettingsFile(const std::filesystem::path& path);

// Writes the settings file at one path. Not shared between threads: one
// thread at a time makes its writes.
class SettingsFile {
 public:
  // `files` defaults to the real system calls.
  explicit SettingsFile(std::filesystem::path path, std::shared_ptr<FileSystem> files = {});

  const std::filesystem::path& Path() const { return path_; }

  // Replaces the file the settings path names (through any symbolic links,
  // which stay links) with `bytes`, durably. On failure the file is as it
  // was and no temporary file is left behind.
  Result<void> Write(std::string_view bytes) const;

 private:
  // Makes `folder` and its missing parents (0755, as at a first start).
  Result<void> makeFolders(const std::filesystem::path& folder) const;
  // The file a write replaces: the settings path, or the file its symbolic
  // links lead to.
  Result<std::filesystem::path> target() const;

  const std::filesystem::path path_;
  const std::shared_ptr<FileSystem> files_;
};

}  // namespace calmora::store
