// Runs every input the fuzzers found (regressions/<target>/) and their seed
// corpora (corpus/<target>/) through the fuzzers' own checks, in the normal
// build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/checks.h"

namespace calmora::fuzz {
namespace {

namespace fs = std::filesystem;

// Reads the file in binary mode, so NUL bytes and carriage returns reach the check exactly as the
// fuzzer produced them.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class Check>
int RunAll(const fs::path& folder, Check check) {
  int count = 0;
  // A folder that does not exist yields a count of zero rather than a failure.
  if (!fs::is_directory(folder)) return count;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // Folders and dot-files are not inputs; a symbolic link to a regular file is still read.
    if (!entry.is_regular_file() || entry.path().filename().string().starts_with('.')) continue;
    const auto wrong = check(Read(entry.path()));
    // EXPECT rather than ASSERT, so every failing input in the folder is reported with its path
    // and the check's message.
    EXPECT_FALSE(wrong.has_value()) << entry.path() << ": " << wrong.value_or("");
    ++count;
  }
  return count;
}

TEST(FuzzRegressionsTest, SettingsInputs) {
  // The seed corpus must hold at least one input, which catches a wrong corpus path; the
  // regressions folder may be empty or absent, so its count is not checked.
  EXPECT_GT(RunAll(fs::path(CALMORA_FUZZ_CORPUS) / "settings", CheckSettings), 0);
  RunAll(fs::path(CALMORA_FUZZ_REGRESSIONS) / "settings", CheckSettings);
}

TEST(FuzzRegressionsTest, CallArgsInputs) {
  EXPECT_GT(RunAll(fs::path(CALMORA_FUZZ_CORPUS) / "call_args", CheckCallArgs), 0);
  RunAll(fs::path(CALMORA_FUZZ_REGRESSIONS) / "call_args", CheckCallArgs);
}

}  // namespace
}  // namespace calmora::fuzz
