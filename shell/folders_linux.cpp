/*
 * Finds the per-user configuration and state folders from the XDG variables or $HOME, and makes
 * the application's own folders under them. Both application folders go through AppFolder, which
 * appends the application's name and creates every missing level.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/utf8.h"
#include "shell/app_info.h"
#include "shell/folders.h"

namespace calmora::shell {
namespace {

namespace fs = std::filesystem;

// $<xdgVar> when it holds an absolute path, else $HOME/<fallback>.
Result<fs::path> XdgBase(const char* xdgVar, const char* fallback) {
  // An empty or relative value falls through to $HOME.
  if (const char* xdg = std::getenv(xdgVar); xdg != nullptr && xdg[0] == '/') {
    return fs::path(xdg);
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    return Fail(std::string("neither $") + xdgVar + " nor $HOME is defined");
  }
  return fs::path(home) / fallback;
}

// mkdir -p with 0755 for every folder it creates.
Result<void> MakeFolders(const fs::path& path) {
  std::string partial;
  for (const auto& part : path) {
    // The root resets the prefix, so "/home/u" builds "/", then "/home", then "/home/u".
    if (part == "/") {
      partial = "/";
      continue;
    }
    if (!partial.empty() && partial.back() != '/') partial += '/';
    partial += part.string();
    // EEXIST counts as success even when a file has that name; the stat below catches that case.
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
      // "permission denied", lower case like every other error message.
      std::string why = std::strerror(errno);
      // An ASCII capital is turned lower case by adding 32.
      if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = static_cast<char>(why[0] + 32);
      return Fail("mkdir " + utf8::Escape(partial) + ": " + why);
    }
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Fail("mkdir " + utf8::Escape(path.string()) + ": not a directory");
  }
  return {};
}

Result<fs::path> AppFolder(Result<fs::path> base) {
  // A failed base passes its error on unchanged.
  if (!base) return std::unexpected(base.error());
  fs::path folder = *base / std::string(App().name);
  if (auto made = MakeFolders(folder); !made) return std::unexpected(made.error());
  return folder;
}

}  // namespace

Result<fs::path> ConfigFolder() { return XdgBase("XDG_CONFIG_HOME", ".config"); }

// The data folder sits under the configuration folder, not under $XDG_DATA_HOME.
Result<fs::path> DataFolder() { return AppFolder(ConfigFolder()); }

Result<fs::path> LogFolder() { return AppFolder(XdgBase("XDG_STATE_HOME", ".local/state")); }

}  // namespace calmora::shell
