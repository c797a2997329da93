/*
 * Tests MIME lookup, path resolution with duplicate paths, the origin check, the policy string and
 * the release of resident pages. The release tests use a page-aligned constant array and read it
 * through a volatile pointer, so the reads really touch memory. They check each page's residency
 * in /proc/self/pagemap before and after ReleaseResidentPages, and then check that the contents
 * read back unchanged.
 */
#include "shell/gtk/pages/pages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace calmora::shell::gtk {
namespace {

// The cases cover uppercase extensions, unknown extensions, a dot in a directory name and a
// trailing dot.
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

// The two "/assets/a.js" rows check that the later entry is returned.
constexpr PageFile kPages[] = {
    {"/index.html", "text/html", "popup"},
    {"/notification.html", "text/html", "card"},
    {"/assets/a.js", "text/javascript", "js"},
    {"/assets/a.js", "text/javascript", "newer js"},
};

// Paths with "..", without a leading slash, in another case or ending in a slash are not
// normalized and find nothing.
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

// Checks only that a few directives are present and that unsafe-eval is absent; the rest of the
// string is not checked.
TEST(ContentSecurityPolicy, AllowsOnlyTheAppsOwnOrigin) {
  const std::string_view policy = kContentSecurityPolicy;
  EXPECT_NE(policy.find("default-src 'self'"), std::string_view::npos);
  EXPECT_NE(policy.find("script-src 'self';"), std::string_view::npos);
  EXPECT_NE(policy.find("frame-src 'none'"), std::string_view::npos);
  EXPECT_NE(policy.find("object-src 'none'"), std::string_view::npos);
  EXPECT_NE(policy.find("connect-src 'self'"), std::string_view::npos);
  EXPECT_EQ(policy.find("unsafe-eval"), std::string_view::npos);
}

// Sixteen pages of read-only data, as a compiled-in page file is.
constexpr std::size_t kImagePage = 4096;
// Sixteen pages let the first release test keep one page at each end and drop the fourteen
// between.
constexpr std::size_t kImagePages = 16;
// The i / kImagePage term shifts the letter sequence from page to page. Byte 0 is 'a', while byte
// 4096 gives (28672 + 1) % 26 = 21, which is 'v'.
constexpr char PatternAt(std::size_t i) {
  return static_cast<char>('a' + (i * 7 + i / kImagePage) % 26);
}
// Computed at compile time with static storage. alignas puts its first byte at a page start, and
// its size is a whole number of pages, so it covers exactly sixteen pages.
alignas(kImagePage) constexpr auto kImage = [] {
  std::array<char, kImagePage * kImagePages> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = PatternAt(i);
  return bytes;
}();

// The image's bytes, read from memory (the compiler would fold reads of the
// constant itself).
char ByteAt(std::size_t i) {
  const volatile char* bytes = kImage.data();
  return bytes[i];
}

// Reading every byte brings every page into memory. The sum is kept and compared after the release
// to show that the contents survived.
long Touch() {
  long sum = 0;
  for (std::size_t i = 0; i < kImage.size(); ++i) sum += ByteAt(i);
  return sum;
}

// Whether the page holding `address` is in this process's memory now (bit 63
// of its entry in /proc/self/pagemap).
bool Resident(const void* address) {
  // Each virtual page has an 8-byte entry at offset page number times 8. A failed open or a short
  // read counts as not resident.
  const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const auto page = reinterpret_cast<std::uintptr_t>(address) / kImagePage;
  std::uint64_t entry = 0;
  const ssize_t got =
      pread(fd, &entry, sizeof entry, static_cast<off_t>(page * sizeof(std::uint64_t)));
  close(fd);
  return got == static_cast<ssize_t>(sizeof entry) && (entry >> 63) != 0;
}

TEST(ReleaseResidentPages, DropsTheWholePagesInsideAndKeepsTheContents) {
  // The offsets below assume 4096-byte pages, so the test stops on any other page size.
  ASSERT_EQ(sysconf(_SC_PAGESIZE), static_cast<long>(kImagePage));
  const long sum = Touch();  // every page in memory
  for (std::size_t p = 0; p < kImagePages; ++p) ASSERT_TRUE(Resident(&kImage[p * kImagePage])) << p;

  // A file that starts inside the first page and ends inside the last.
  ReleaseResidentPages(std::string_view(kImage.data() + 100, kImage.size() - 200));

  // The range starts at offset 100, which rounds up to page 1, and ends at 65436, which rounds
  // down to 61440, the start of page 15. Pages 1 to 14 are released and pages 0 and 15 stay.
  EXPECT_TRUE(Resident(&kImage[0]));  // shared with what lies before
  for (std::size_t p = 1; p + 1 < kImagePages; ++p)
    EXPECT_FALSE(Resident(&kImage[p * kImagePage])) << p;
  EXPECT_TRUE(Resident(&kImage[(kImagePages - 1) * kImagePage]));  // shared with what follows
  // Read again, the bytes are what they were.
  for (std::size_t i = 0; i < kImage.size(); ++i) ASSERT_EQ(ByteAt(i), PatternAt(i)) << i;
  EXPECT_EQ(Touch(), sum);
}

// Neither range holds a whole page: 10..4086 lies inside page 0, and 4086..4106 rounds to first =
// end = 4096. The empty view returns early.
TEST(ReleaseResidentPages, LeavesDataSmallerThanAPageAlone) {
  const long sum = Touch();
  ReleaseResidentPages(std::string_view(kImage.data() + 10, kImagePage - 20));
  ReleaseResidentPages(std::string_view(kImage.data() + kImagePage - 10, 20));  // across a boundary
  ReleaseResidentPages({});
  for (std::size_t p = 0; p < 2; ++p) EXPECT_TRUE(Resident(&kImage[p * kImagePage])) << p;
  EXPECT_GT(sum, 0);
}

}  // namespace
}  // namespace calmora::shell::gtk
