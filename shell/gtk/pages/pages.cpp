/*
 * Resolves a request path to an embedded page file, picks a content type from a file extension,
 * recognizes addresses of the app's own origin, and hands the memory pages of file bytes back to
 * the kernel. The functions share no state and can be called in any order. The scheme handler
 * calls FindPage for each request and ReleaseResidentPages once WebKit lets go of a file's bytes.
 */
#include "shell/gtk/pages/pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

namespace calmora::shell::gtk {
namespace {

// One row of the extension table; both views refer to string literals, so the whole table can be
// constexpr.
struct MimeEntry {
  std::string_view extension;
  std::string_view mime;
};

// A wrong type for .js stops module scripts from running, so scripts get the
// type the HTML standard names.
constexpr MimeEntry kMimeTypes[] = {
    {"html", "text/html"},        {"htm", "text/html"},
    {"js", "text/javascript"},    {"mjs", "text/javascript"},
    {"css", "text/css"},          {"json", "application/json"},
    {"map", "application/json"},  {"svg", "image/svg+xml"},
    {"png", "image/png"},         {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
    {"webp", "image/webp"},       {"avif", "image/avif"},
    {"ico", "image/x-icon"},      {"woff2", "font/woff2"},
    {"woff", "font/woff"},        {"ttf", "font/ttf"},
    {"otf", "font/otf"},          {"txt", "text/plain"},
    {"wasm", "application/wasm"}, {"webmanifest", "application/manifest+json"},
};

}  // namespace

// Only the last path segment is searched for a dot, so "/dir.js/file" has no extension. Only the
// text after the last dot counts, so "archive.tar.gz" looks up "gz" and falls back to
// octet-stream.
std::string_view MimeTypeFor(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A name without a dot, or one ending in a dot such as "/trailing.", has no extension.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "application/octet-stream";
  std::string extension(name.substr(dot + 1));
  // Lowercasing makes "x.MJS" match "mjs". The lambda takes unsigned char so that tolower stays
  // defined for bytes above 127.
  std::ranges::transform(extension, extension.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // A linear scan where the first match wins; no extension appears twice in the table.
  for (const auto& entry : kMimeTypes) {
    if (entry.extension == extension) return entry.mime;
  }
  return "application/octet-stream";
}

// Scans the whole table instead of stopping at the first match, so for a path listed twice the
// later entry wins. Matching is byte-exact, with no case folding and no resolving of "..".
const PageFile* FindPage(std::span<const PageFile> pages, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  const PageFile* found = nullptr;
  for (const auto& page : pages) {
    if (page.path == path) found = &page;
  }
  return found;
}

bool IsAppPageUri(std::string_view uri) {
  constexpr std::string_view prefix = "calmora://app/";
  return uri.starts_with(prefix);
}

// Rounds the start up and the end down to page boundaries. Example with 4096-byte pages: start
// 0x1064 and size 0x5E00 give first 0x2000 and end 0x6E64 rounded down to 0x6000, which is four
// whole pages.
void ReleaseResidentPages(std::string_view bytes) {
  const long size = sysconf(_SC_PAGESIZE);
  if (size <= 0 || bytes.empty()) return;
  const auto page = static_cast<std::uintptr_t>(size);
  const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t first = (start + page - 1) / page * page;
  const std::uintptr_t end = (start + bytes.size()) / page * page;
  // Less than one whole page inside, such as 20 bytes across a boundary, leaves end at or before
  // first, and nothing is released.
  if (end <= first) return;
  // Read-only data of a private file mapping: dropped pages come back from the
  // file, unchanged. A failure only leaves them resident.
  madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

}  // namespace calmora::shell::gtk
