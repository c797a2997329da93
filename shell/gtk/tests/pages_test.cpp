/*
 * Table-driven tests of MIME lookup, request path resolution, the app-origin check and the policy
 * string. Each failed expectation prints the input that caused it.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "shell/gtk/gtk_pages.h"

namespace calmora::shell::gtk {
namespace {

// Uppercase extensions must match, while a dot in a directory name or at the end of a name gives
// no type.
TEST(MimeTypeFor, KnownExtensions) {
  const struct {
    std::string_view path;
    std::string_view mime;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/popup-C28EDja-.js", "text/javascript"},
      {"/assets/x.MJS", "text/javascript"},
      {"/assets/shared-DZT2rKEF.css", "text/css"},
      {"/icon.svg", "image/svg+xml"},
      {"/icon.PNG", "image/png"},
      {"/data.json", "application/json"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/fonts/a.woff", "font/woff"},
      {"/README", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
      {"/trailing.", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(MimeTypeFor(c.path), c.mime) << c.path;
}

// The duplicate "/assets/a.js" rows check that the later entry wins.
constexpr PageFile kPages[] = {
    {"/index.html", "text/html", "popup"},
    {"/notification.html", "text/html", "card"},
    {"/assets/a.js", "text/javascript", "js"},
    {"/assets/a.js", "text/javascript", "newer js"},
};

// Empty and "/" both give the index. Matching is exact, so another case, a missing leading slash,
// a trailing slash or ".." finds nothing.
TEST(FindPage, RootGivesIndexAndPathsMatchExactly) {
  const struct {
    std::string_view path;
    const char* bytes;  // null: not found
  } cases[] = {
      {"/", "popup"},
      {"", "popup"},
      {"/index.html", "popup"},
      {"/notification.html", "card"},
      {"/assets/a.js", "newer js"},
      {"/assets/b.js", nullptr},
      {"/assets/../index.html", nullptr},
      {"index.html", nullptr},
      {"/INDEX.HTML", nullptr},
      {"/assets/", nullptr},
  };
  // ASSERT_NE stops the case before a null result is dereferenced.
  for (const auto& c : cases) {
    const PageFile* found = FindPage(kPages, c.path);
    if (!c.bytes) {
      EXPECT_EQ(found, nullptr) << c.path;
    } else {
      ASSERT_NE(found, nullptr) << c.path;
      EXPECT_EQ(found->bytes, c.bytes) << c.path;
    }
  }
}

// Only the prefix with the slash after the host counts, so the bare origin and hosts that merely
// begin with "app" are rejected.
TEST(IsAppPageUri, OnlyTheAppsOwnOrigin) {
  const struct {
    std::string_view uri;
    bool app;
  } cases[] = {
      {"calmora://app/", true},
      {"calmora://app/notification.html?key=blink", true},
      {"calmora://app", false},
      {"calmora://application/", false},
      {"calmora://app.evil/", false},
      {"calmora://other/index.html", false},
      {"https://app/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAppPageUri(c.uri), c.app) << c.uri;
}

// Checks a few directives and the absence of unsafe-eval; their order and the rest of the string
// are not checked.
TEST(ContentSecurityPolicy, AllowsOnlyTheAppsOwnOrigin) {
  const std::string_view policy = kContentSecurityPolicy;
  EXPECT_NE(policy.find("default-src 'self'"), std::string_view::npos);
  EXPECT_NE(policy.find("script-src 'self';"), std::string_view::npos);
  EXPECT_NE(policy.find("frame-src 'none'"), std::string_view::npos);
  EXPECT_NE(policy.find("object-src 'none'"), std::string_view::npos);
  EXPECT_NE(policy.find("connect-src 'self'"), std::string_view::npos);
  EXPECT_EQ(policy.find("unsafe-eval"), std::string_view::npos);
}

}  // namespace
}  // namespace calmora::shell::gtk
