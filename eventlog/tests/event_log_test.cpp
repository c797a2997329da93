/*
 * Checks EventLog and OpenEventLog against real files in temporary folders: stamp format and time
 * zone, argument substitution and escaping, per-argument cuts, appending, recreation after
 * deletion, rotation while running and at start, refusal of symbolic links, and the off state.
 * Most tests pass a fixed clock to the constructor and read the file back whole, so each expected
 * line is exact.
 */
#include "eventlog/event_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "shell/testing/scoped_env.h"
#include "shell/testing/temp_dir.h"

namespace calmora::eventlog {
namespace {

namespace fs = std::filesystem;

using shell::testing::LocalTime;
using shell::testing::ReadFile;
using shell::testing::ScopedEnv;
using shell::testing::ScopedZone;
using shell::testing::TempDir;
using shell::testing::WriteFile;

// A private folder and a fixed time zone (UTC-5, no daylight saving).
class EventLogTest : public ::testing::Test {
 protected:
  ScopedZone zone_{"<-05>5"};
  TempDir temp_;
  // Members initialize in declaration order, so temp_ must stay above dir_ for temp_.Path() to be
  // ready.
  const fs::path dir_ = temp_.Path();
};

TEST_F(EventLogTest, WritesOneStampedLinePerEvent) {
  auto at = LocalTime(2026, 11, 13, 9, 5, 7);
  // The clock captures `at` by reference, so changing `at` between calls changes the next stamp.
  EventLog log(dir_ / "popup.log", [&] { return at; });
  log.Printf("popup shown");
  // The 999 ms fraction shows the stamp drops fractions: 21:00:59.999 is written as 21:00:59.
  at = LocalTime(2026, 11, 13, 21, 0, 59) + std::chrono::milliseconds(999);
  log.Printf("popup hidden");
  EXPECT_EQ(ReadFile(dir_ / "popup.log"),
            "[2026-11-13 09:05:07] popup shown\n[2026-11-13 21:00:59] popup hidden\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "popup.log").c_str(), &st), 0);
  // No permission bit beyond those of 0644 may be set; a umask can only narrow the mode.
  EXPECT_EQ(st.st_mode & 0777 & ~0644u, 0u);
}

TEST_F(EventLogTest, FormatsArgumentsUnchanged) {
  const auto at = LocalTime(2025, 1, 2, 3, 4, 5);
  const struct {
    const char* format;
    std::vector<std::string> args;
    const char* want;
  } cases[] = {
      {"notification sent: %s", {"Look Away"}, "notification sent: Look Away"},
      {"notification done: %s",
       {"\u8fdc\u773a\u653e\u677e"},
       "notification done: \u8fdc\u773a\u653e\u677e"},
      {"notification skipped: %s", {"100% %s %d"}, "notification skipped: 100% %s %d"},
      {"%s and %s", {"a", "b"}, "a and b"},
      {"%s then %s", {"only"}, "only then %s"},
      {"50%% done", {}, "50% done"},
      {"trailing %", {}, "trailing %"},
      {"%d stays", {}, "%d stays"},
  };
  // Each case removes the file and builds a fresh log, so ReadFile sees exactly one line.
  for (const auto& c : cases) {
    const fs::path path = dir_ / "format.log";
    fs::remove(path);
    EventLog log(path, [&] { return at; });
    // Printf is a variadic template, so each argument count needs its own call.
    if (c.args.size() == 0) log.Printf(c.format);
    if (c.args.size() == 1) log.Printf(c.format, c.args[0]);
    if (c.args.size() == 2) log.Printf(c.format, c.args[0], c.args[1]);
    EXPECT_EQ(ReadFile(path), std::string("[2025-01-02 03:04:05] ") + c.want + "\n") << c.format;
  }
}

// Cases show substitution is one pass over the format: an argument's own "%s" is never read again,
// and a "%s" without an argument left is written literally.
TEST_F(EventLogTest, ArgumentsCannotForgeLines) {
  using namespace std::string_literals;
  const auto at = LocalTime(2025, 1, 2, 3, 4, 5);
  const struct {
    std::string title;
    const char* want;
  } cases[] = {
      {"Tea\n[2025-01-02 03:04:05] notification done: Tea",
       "Tea\\n[2025-01-02 03:04:05] notification done: Tea"},
      {"a\rb", "a\\rb"},
      {"a\tb", "a\\tb"},
      {"a\\nb", "a\\\\nb"},  // a backslash is doubled, so the line above stays unambiguous
      {"\x1b[2Kgone", "\\x1b[2Kgone"},
      {"nul\0here"s, "nul\\x00here"},
      {"del\x7f", "del\\x7f"},
      {"bad \xff byte", "bad \\xff byte"},
  };
  for (const auto& c : cases) {
    const fs::path path = dir_ / "escape.log";
    fs::remove(path);
    EventLog log(path, [&] { return at; });
    // The first case puts a full stamped line after a line break; only the escaped "\n" keeps it
    // inside the one line.
    log.Printf("notification sent: %s", c.title);
    EXPECT_EQ(ReadFile(path),
              std::string("[2025-01-02 03:04:05] notification sent: ") + c.want + "\n")
        << testing::PrintToString(c.title);
  }
  // The format itself is the program's own text and is written as it is.
  const fs::path path = dir_ / "format.log";
  EventLog log(path, [&] { return at; });
  // The tab in the format is written raw, while the tab in the argument is escaped.
  log.Printf("two\tcolumns: %s", "a\tb");
  EXPECT_EQ(ReadFile(path), "[2025-01-02 03:04:05] two\tcolumns: a\\tb\n");
}

TEST_F(EventLogTest, AppendsToWhatIsThere) {
  { std::ofstream(dir_ / "popup.log") << "older line\n"; }
  EventLog log(dir_ / "popup.log", [] { return LocalTime(2025, 1, 1, 0, 0, 0); });
  log.Printf("popup shown");
  // The file is opened with O_APPEND, so the older line stays first.
  EXPECT_EQ(ReadFile(dir_ / "popup.log"), "older line\n[2025-01-01 00:00:00] popup shown\n");
}

TEST_F(EventLogTest, DeletedFileIsCreatedAgainByTheNextLine) {
  EventLog log(dir_ / "popup.log", [] { return LocalTime(2025, 1, 1, 12, 0, 0); });
  log.Printf("popup shown");
  fs::remove(dir_ / "popup.log");
  // The file is opened again for each line, so the second line creates a new file holding only
  // itself.
  log.Printf("popup hidden");
  EXPECT_EQ(ReadFile(dir_ / "popup.log"), "[2025-01-01 12:00:00] popup hidden\n");
}

TEST_F(EventLogTest, LinesAreLostSilentlyWhenTheFolderIsGone) {
  EventLog log(dir_ / "gone" / "popup.log");
  log.Printf("popup shown");
  // A missing folder makes append fail quietly; the log neither creates the folder nor reports
  // anything.
  EXPECT_FALSE(fs::exists(dir_ / "gone"));
}

TEST_F(EventLogTest, EmptyPathWritesNothing) {
  EventLog log{fs::path()};
  log.Printf("popup shown");
  // An empty path sets off_ in the constructor, so Printf returns before formatting anything.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(EventLogTest, ALongArgumentIsCutWithAnEllipsis) {
  EventLog log(dir_ / "popup.log", [] { return std::chrono::system_clock::time_point(); });
  const struct {
    std::string title;
    std::string shown;
  } cases[] = {
      {std::string(200, 'a'), std::string(200, 'a')},
      {std::string(201, 'a'), std::string(200, 'a') + "…"},
      {std::string(2'000'000, 'b'), std::string(200, 'b') + "…"},
      // Characters, not bytes; and the cut never splits one.
      {[] {
         std::string s;
         for (int i = 0; i < 250; ++i) s += "喝";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "喝";
         return s + "…";
       }()},
      // An escape counts as the one character it stands for.
      {std::string(199, 'c') + "\n\n", std::string(199, 'c') + "\\n…"},
  };
  for (const auto& c : cases) {
    fs::remove(dir_ / "popup.log");
    log.Printf("notification sent: %s", c.title);
    const std::string line = ReadFile(dir_ / "popup.log");
    // Only the text after "sent: " is compared, so the epoch stamp and the zone do not matter
    // here.
    EXPECT_EQ(line.substr(line.find("sent: ") + 6), c.shown + "\n") << c.title.substr(0, 20);
  }
}

// The file is opened per line, so writing it after the log exists still counts; the line pushes it
// past kRotateBytes and it is renamed over popup.log.1.
TEST_F(EventLogTest, SetsItselfAsideOncePastItsSizeWhileRunning) {
  EventLog log(dir_ / "popup.log");
  WriteFile(dir_ / "popup.log", std::string(kRotateBytes - 10, 'x'));
  WriteFile(dir_ / "popup.log.1", "older\n");
  log.Printf("popup shown");  // now past the size: set aside
  EXPECT_FALSE(fs::exists(dir_ / "popup.log"));
  // A size above kRotateBytes shows the old "older\n" popup.log.1 was replaced.
  EXPECT_GT(fs::file_size(dir_ / "popup.log.1"), kRotateBytes);
  log.Printf("popup hidden");
  // After rotation the next line starts a new popup.log.
  EXPECT_TRUE(ReadFile(dir_ / "popup.log").ends_with("] popup hidden\n"));
}

// The log is nobody else's file: a link in its place, dangling or not, or a
// folder that is a link, is never written through; the log stays off for
// the run and says so once.
TEST(EventLogLinkTest, NeverWritesThroughALink) {
  const struct {
    const char* what;
    bool folderIsLink;
    bool dangling;
  } cases[] = {
      {"a link to a file", false, false},
      {"a dangling link", false, true},
      {"a folder that is a link", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path victim = dir / "victim.txt";
    WriteFile(victim, "the person's file\n");
    fs::path folder = dir / "Calmora";
    if (c.folderIsLink) {
      fs::create_directory(dir / "elsewhere");
      fs::create_directory_symlink(dir / "elsewhere", folder);
    } else {
      fs::create_directory(folder);
      fs::create_symlink(c.dangling ? dir / "nowhere" : victim, folder / "popup.log");
    }
    EventLog log(folder / "popup.log");
    testing::internal::CaptureStderr();
    // Two lines but one message: the first sets off_ and the second returns early in Printf.
    log.Printf("popup shown");
    log.Printf("popup hidden");
    const std::string said = testing::internal::GetCapturedStderr();
    // append reports the folder when the folder is the link, and the file path otherwise.
    const fs::path link = c.folderIsLink ? folder : folder / "popup.log";
    EXPECT_EQ(said, "calmora: event log: " + link.string() + " is a symbolic link\n");
    EXPECT_EQ(ReadFile(victim), "the person's file\n");
    // O_NOFOLLOW keeps O_CREAT from creating the dangling link's target.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere" / "popup.log"));
  }
}

TEST(OpenEventLogTest, UsesPopupLogInTheLogFolder) {
  TempDir temp;
  const fs::path home = temp.Path();
  {
    ScopedEnv state("XDG_STATE_HOME", std::nullopt);
    ScopedEnv h("HOME", home.string());
    auto log = OpenEventLog();
    ASSERT_NE(log, nullptr);
    // With XDG_STATE_HOME unset, the expected path falls back to HOME under .local/state.
    EXPECT_EQ(log->Path(), home / ".local/state/Calmora/popup.log");
    EXPECT_TRUE(fs::is_directory(home / ".local/state/Calmora"));
    // The folder exists once OpenEventLog returns, but the file appears only with the first line.
    EXPECT_FALSE(fs::exists(log->Path()));  // created by the first line only
    log->Printf("popup shown");
    EXPECT_TRUE(fs::exists(log->Path()));
  }
}

// Rotation needs a size strictly above kRotateBytes, so exactly kRotateBytes stays; a much larger
// file is moved whole, not cut.
TEST(OpenEventLogTest, ALargeLogIsSetAsideAtStart) {
  const struct {
    std::uintmax_t size;
    bool older;  // a popup.log.1 from an earlier rotation is there
    bool rotated;
  } cases[] = {
      {0, false, false},
      {kRotateBytes, false, false},
      {kRotateBytes + 1, false, true},
      {kRotateBytes + 1, true, true},
      {3 * kRotateBytes, true, true},
  };
  for (const auto& c : cases) {
    TempDir temp;
    ScopedEnv state("XDG_STATE_HOME", temp.Path().string());
    const fs::path folder = temp.Path() / "Calmora";
    fs::create_directories(folder);
    const std::string content(c.size, 'x');
    { std::ofstream(folder / "popup.log", std::ios::binary) << content; }
    if (c.older) std::ofstream(folder / "popup.log.1") << "older\n";

    auto log = OpenEventLog();
    ASSERT_EQ(log->Path(), folder / "popup.log");
    const std::string label = std::to_string(c.size) + (c.older ? " with an older one" : "");
    if (c.rotated) {
      EXPECT_FALSE(fs::exists(folder / "popup.log")) << label;
      EXPECT_EQ(fs::file_size(folder / "popup.log.1"), c.size) << label;
      log->Printf("popup shown");
      // Only the length is compared, and every stamp has the same length, so the real time of the
      // run does not matter.
      EXPECT_EQ(fs::file_size(folder / "popup.log"),
                std::string("[2025-01-01 00:00:00] popup shown\n").size())
          << label;
    } else {
      EXPECT_EQ(fs::file_size(folder / "popup.log"), c.size) << label;
      EXPECT_EQ(fs::exists(folder / "popup.log.1"), c.older) << label;
    }
  }
}

TEST(OpenEventLogTest, NoHomeTurnsLoggingOff) {
  ScopedEnv state("XDG_STATE_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  // With neither variable set there is no log folder, so the returned log has an empty path and is
  // off.
  auto log = OpenEventLog();
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(log->Path().empty());
  log->Printf("popup shown");  // does nothing, and does not fail
}

}  // namespace
}  // namespace calmora::eventlog
