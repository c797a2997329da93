#include <gtest/gtest.h>

#include <vector>

#include "shell/platform.h"

namespace calmora::shell {
namespace {

TEST(DisplayMatchingTest, PicksLargestOverlapFirstOnTiesFirstWhenNone) {
  const Display left{{0, 0, 1440, 900}, {0, 25, 1440, 875}};
  const Display right{{1440, 0, 1920, 1080}, {1440, 0, 1920, 1040}};
  const std::vector<Display> both{left, right};

  struct Case {
    Rect rect;
    Display want;
  };
  const Case cases[] = {
      {{100, 0, 22, 22}, left},     {{1500, 0, 22, 22}, right},
      {{1430, 0, 22, 22}, right},    // 12 px on the right, 10 on the left
      {{1429, 0, 22, 22}, left},     // 11 and 11: the first listed wins
      {{5000, 5000, 22, 22}, left},  // overlaps none
      {{1500, 0, 0, 0}, left},       // an empty rectangle overlaps nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DisplayMatching(both, c.rect), c.want) << c.rect.x;
  }
  EXPECT_EQ(DisplayMatching({}, {0, 0, 10, 10}), Display{});
}

}  // namespace
}  // namespace calmora::shell
