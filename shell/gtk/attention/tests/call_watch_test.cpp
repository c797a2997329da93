#include "shell/gtk/attention/call_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace calmora::shell::gtk {
namespace {

// A file of this test's own stands in for a camera: the test process is
// "another program" unless it is named as the own one.
TEST(OpenElsewhere, FindsAnotherProcesssOpenFileByItsPathsStart) {
  char folder[] = "/tmp/calmora-open-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string prefix = std::string(folder) + "/video";
  const std::string device = prefix + "0";

  EXPECT_FALSE(OpenElsewhere(prefix, getppid())) << "nothing open yet";
  const int fd = open(device.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(OpenElsewhere(prefix, getppid()));
  EXPECT_FALSE(OpenElsewhere(prefix, getpid())) << "the own process never counts";
  EXPECT_FALSE(OpenElsewhere(std::string(folder) + "/audio", getppid()));
  close(fd);
  EXPECT_FALSE(OpenElsewhere(prefix, getppid())) << "closed again";

  unlink(device.c_str());
  rmdir(folder);
}

}  // namespace
}  // namespace calmora::shell::gtk
