/*
 * Checks the tray icon's drawing helpers: the colours and widths of the halo HaloArgb lays around
 * ink, how NearestPixmap picks among pixmaps given in no order, how PixbufFromPixmap reorders and
 * scales ARGB pixels into a GdkPixbuf and which inputs it refuses, and that the rendering made at
 * build time carries the icon file and the three sizes the item offers.
 */
#include "shell/gtk/tray/icon.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/gtk/tray/tools/icon_halo.h"

namespace calmora::shell::gtk {
namespace {

using Argb = std::array<std::uint8_t, 4>;

// Pixels are four bytes each in row order, so (x, y) starts at byte (y * size + x) * 4: on a 5 px
// square, (2, 2) is byte 48.
Argb PixelAt(const std::vector<std::uint8_t>& argb, int size, int x, int y) {
  const auto at = static_cast<std::size_t>((y * size + x) * 4);
  return {argb[at], argb[at + 1], argb[at + 2], argb[at + 3]};
}

// One pixel of ink in the middle of an empty square.
std::vector<std::uint8_t> Dot(int size, std::uint8_t ink) {
  std::vector<std::uint8_t> coverage(static_cast<std::size_t>(size * size), 0);
  // The middle is (size / 2, size / 2): (2, 2) for 5 px, (24, 24) for 48 px.
  coverage[static_cast<std::size_t>((size / 2) * size + size / 2)] = ink;
  return coverage;
}

// Traced values: full ink gives alpha 255 and grey 0x1f; a neighbour gets halo 0.85, so alpha
// lround(0.85 * 255) = 217 and grey 0xf4. Ink 128 gives a = 0.502 and halo 0.427, so total 0.502 +
// 0.427 * 0.498 = 0.714, alpha 182 and grey (31 * 0.502 + 244 * 0.213) / 0.714 = 94.
TEST(HaloArgb, InkInDarkGreyWithALightHaloAlphaFirst) {
  const struct {
    int size;
    std::uint8_t ink;
    int dx, dy;  // from the dot
    Argb expected;
  } cases[] = {
      {5, 255, 0, 0, {255, 0x1f, 0x1f, 0x1f}},  // the ink itself
      {5, 255, 1, 1, {217, 0xf4, 0xf4, 0xf4}},  // the halo, 0.85 of the ink's cover
      {5, 255, -1, 0, {217, 0xf4, 0xf4, 0xf4}},
      {5, 255, 2, 0, {0, 0, 0, 0}},               // one pixel wide below 48 px
      {5, 128, 0, 0, {182, 94, 94, 94}},          // half ink over its own halo
      {48, 255, 2, -2, {217, 0xf4, 0xf4, 0xf4}},  // two pixels wide from 48 px
      {48, 255, 3, 0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto argb = HaloArgb(c.size, Dot(c.size, c.ink));
    ASSERT_EQ(argb.size(), static_cast<std::size_t>(c.size * c.size * 4));
    EXPECT_EQ(PixelAt(argb, c.size, c.size / 2 + c.dx, c.size / 2 + c.dy), c.expected)
        << c.size << " px, ink " << int{c.ink} << ", at " << c.dx << "," << c.dy;
  }
}

TEST(HaloArgb, CoverageOfTheWrongLengthGivesNothing) {
  // 15 bytes for a 4 px square that needs 16, a size of 0 and a negative size all give an empty
  // vector.
  EXPECT_TRUE(HaloArgb(4, std::vector<std::uint8_t>(15)).empty());
  EXPECT_TRUE(HaloArgb(0, {}).empty());
  EXPECT_TRUE(HaloArgb(-2, std::vector<std::uint8_t>(4)).empty());
}

// Each size picks the smallest pixmap at least that large, so 17 picks 22 and 48 picks 64; a size
// above all of them gets the largest, 64, and no pixmaps at all gives null.
TEST(NearestPixmap, SmallestAtLeastAsLargeElseLargest) {
  // Out of order, as nothing promises an order.
  const IconPixmap pixmaps[] = {{32, {}}, {16, {}}, {64, {}}, {22, {}}};
  const struct {
    int size;
    int expected;
  } cases[] = {{1, 16}, {16, 16}, {17, 22}, {22, 22}, {24, 32}, {48, 64}, {64, 64}, {200, 64}};
  for (const auto& c : cases) {
    const IconPixmap* nearest = NearestPixmap(pixmaps, c.size);
    ASSERT_NE(nearest, nullptr) << c.size;
    EXPECT_EQ(nearest->size, c.expected) << c.size;
  }
  EXPECT_EQ(NearestPixmap({}, 22), nullptr);
}

Argb PixbufPixel(GdkPixbuf* pixbuf, int x, int y) {
  // Reads through the rowstride rather than width * 4, since a pixbuf's rows may end in padding.
  const guchar* p = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                    x * gdk_pixbuf_get_n_channels(pixbuf);
  return {p[0], p[1], p[2], p[3]};
}

// Three pixels wide, so that the pixbuf's rows are padded beyond 12 bytes.
constexpr std::uint8_t kPixels[] = {
    255, 1,   2,   3,  128, 10,  20,  30,  0,   0,  0,  0,   // row 0
    64,  200, 100, 50, 255, 255, 255, 255, 255, 0,  0,  0,   // row 1
    1,   2,   3,   4,  5,   6,   7,   8,   9,   10, 11, 12,  // row 2
};

TEST(PixbufFromPixmap, TurnsArgbIntoRgba) {
  const auto pixbuf = PixbufFromPixmap({3, kPixels}, 3);
  ASSERT_TRUE(pixbuf);
  ASSERT_EQ(gdk_pixbuf_get_width(pixbuf.get()), 3);
  ASSERT_EQ(gdk_pixbuf_get_n_channels(pixbuf.get()), 4);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf.get()));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      const std::uint8_t* in = &kPixels[(y * 3 + x) * 4];
      // Each pixel's A, R, G, B bytes must come back as R, G, B, A.
      EXPECT_EQ(PixbufPixel(pixbuf.get(), x, y), (Argb{in[1], in[2], in[3], in[0]}))
          << x << "," << y;
    }
  }
}

// A single pixel scaled to 1, 2 and 7 px must fill the square asked for; the bottom-right pixel is
// the one checked.
TEST(PixbufFromPixmap, ScalesToTheSizeAsked) {
  // One opaque red pixel: any scaling keeps it opaque red.
  constexpr std::uint8_t red[] = {255, 255, 0, 0};
  for (const int size : {1, 2, 7}) {
    const auto pixbuf = PixbufFromPixmap({1, red}, size);
    ASSERT_TRUE(pixbuf) << size;
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), size);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf.get()), size);
    EXPECT_EQ(PixbufPixel(pixbuf.get(), size - 1, size - 1), (Argb{255, 0, 0, 255})) << size;
  }
}

TEST(PixbufFromPixmap, RefusesASizeBelowOneAndShortPixels) {
  // A size of 0 is refused, and so is a pixmap with no pixels at all.
  EXPECT_FALSE(PixbufFromPixmap({3, kPixels}, 0));
  EXPECT_FALSE(PixbufFromPixmap({4, kPixels}, 4));  // 36 bytes are not 4 x 4 pixels
  EXPECT_FALSE(PixbufFromPixmap({0, {}}, 8));
}

TEST(TrayIconRendering, HoldsTheIconFileAndTheItemsSizes) {
  // CALMORA_TRAY_ICON_FILE names the SVG file; the rendering's svg must hold the same bytes.
  std::ifstream in(CALMORA_TRAY_ICON_FILE, std::ios::binary);
  ASSERT_TRUE(in);
  const std::string svg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const IconRendering drawn = TrayIconRendering();
  EXPECT_EQ(drawn.svg, svg);
  for (const int size : {22, 32, 64}) {
    const IconPixmap* pixmap = NearestPixmap(drawn.pixmaps, size);
    ASSERT_NE(pixmap, nullptr);
    ASSERT_EQ(pixmap->size, size);
    ASSERT_EQ(pixmap->argb.size(), static_cast<std::size_t>(size * size * 4)) << size;
    // Some ink, and the corners left clear (the icon does not fill its square).
    bool opaque = false;
    // Byte 0 of each pixel is its alpha, so argb[0] below is the top-left pixel's alpha.
    for (std::size_t i = 0; i < pixmap->argb.size(); i += 4) opaque |= pixmap->argb[i] == 255;
    EXPECT_TRUE(opaque) << size;
    EXPECT_EQ(pixmap->argb[0], 0) << size;
  }
}

}  // namespace
}  // namespace calmora::shell::gtk
