/*
 * Tests the command line and the status report. ParseCommand turns words into a Command: a verb,
 * an optional pause length, an until-tomorrow flag and a JSON flag. VerbName and CommandArgument
 * write a command back as the name and argument that CommandFromName reads, and the round trip
 * must give the same command. StatusLine and StatusJson describe a Status at a given moment, as
 * one line of text and as a JSON object that holds the same text plus a state word.
 */
#include "app/commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/testing/scoped_env.h"

namespace calmora::app {
namespace {

using namespace std::chrono_literals;

// Lets each case hand a vector of views to ParseCommand.
Result<Command> Parse(std::vector<std::string_view> args) { return ParseCommand(args); }

// Builds an expected Command with every other field at its default, so a case names only what
// differs.
Command Make(Verb verb, std::optional<std::chrono::minutes> pauseFor = {}, bool tomorrow = false,
             bool json = false) {
  Command command;
  command.verb = verb;
  command.pauseFor = pauseFor;
  command.untilTomorrow = tomorrow;
  command.json = json;
  return command;
}

// No words at all parse to the default Command. Durations combine hours and minutes, so 1h30m is
// 90 minutes.
TEST(CommandLineTest, ReadsTheVerbsAndTheirArguments) {
  const struct {
    std::vector<std::string_view> args;
    Command command;
  } cases[] = {
      {{}, {}},
      {{"open"}, Make(Verb::Open)},
      {{"pause"}, Make(Verb::Pause)},
      {{"pause", "30m"}, Make(Verb::Pause, 30min)},
      {{"pause", "1h"}, Make(Verb::Pause, 60min)},
      {{"pause", "1h30m"}, Make(Verb::Pause, 90min)},
      {{"pause", "tomorrow"}, Make(Verb::Pause, {}, true)},
      {{"resume"}, Make(Verb::Resume)},
      {{"done"}, Make(Verb::Done)},
      {{"skip"}, Make(Verb::Skip)},
      {{"later"}, Make(Verb::Later)},
      {{"status"}, Make(Verb::Status)},
      {{"status", "--json"}, Make(Verb::Status, {}, false, true)},
      {{"--help"}, Make(Verb::Help)},
      {{"--version"}, Make(Verb::Version)},
  };
  for (const auto& c : cases) {
    const auto got = Parse(c.args);
    ASSERT_TRUE(got.has_value()) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(*got, c.command) << (c.args.empty() ? "" : c.args[0]);
    // What the running copy receives reads back the same.
    if (c.command.verb != Verb::None) {
      // Cases without a verb are left out of the round trip.
      EXPECT_EQ(CommandFromName(VerbName(*got), CommandArgument(*got)), *got);
    }
  }
}

// Verbs are case-sensitive. A duration needs a unit and must be above zero: 1h passes while 25h
// and 2d are refused. When a verb gets more words than it takes, the error names the first word
// after the verb, which is "1h" for "pause 1h 2h".
TEST(CommandLineTest, RefusesWhatItDoesNotKnow) {
  const struct {
    std::vector<std::string_view> args;
    const char* error;
  } cases[] = {
      {{"snooze"}, "unknown command: snooze"},
      {{"Pause"}, "unknown command: Pause"},
      {{"pause", "0m"}, "bad duration: 0m"},
      {{"pause", "30"}, "bad duration: 30"},
      {{"pause", "2d"}, "bad duration: 2d"},
      {{"pause", "25h"}, "bad duration: 25h"},
      {{"pause", "-1h"}, "bad duration: -1h"},
      {{"pause", "1h", "2h"}, "unexpected argument: 1h"},
      {{"done", "now"}, "unexpected argument: now"},
      {{"status", "--yaml"}, "unexpected argument: --yaml"},
  };
  for (const auto& c : cases) {
    const auto got = Parse(c.args);
    ASSERT_FALSE(got.has_value()) << c.error;
    EXPECT_EQ(got.error().message, c.error);
  }
  EXPECT_NE(Usage().find("status [--json]"), std::string::npos);
}

TEST(StatusTest, OneLineAndOneObjectForEachState) {
  // In UTC the JSON times end in Z and the wall-clock times match the comment below.
  shell::testing::ScopedZone zone("UTC0");
  // Friday 2025-03-07 12:00.
  const auto now = std::chrono::system_clock::time_point(1741348800s);
  store::NotifyItem on;
  on.Key = "blink";
  on.Enabled = true;
  const auto with = [&](auto change) {
    Status s;
    s.state.Running = true;
    s.state.Items = {on};
    change(s);
    return s;
  };
  const struct {
    Status status;
    const char* line;
    const char* state;
  } cases[] = {
      {with([&](Status& s) { s.state.Next = store::Next{now - 13min, now + 11min + 30s}; }),
       "next break in 12 min", "counting"},
      {with([&](Status& s) { s.state.Running = false; }), "paused", "paused"},
      {with([&](Status& s) {
         s.state.Running = false;
         // 150 minutes after 12:00 is 14:30.
         s.state.PausedUntil = now + 150min;
       }),
       "paused until 14:30", "paused"},
      {with([&](Status& s) { s.state.ResumesAt = now + 69h; }),
       "outside active hours until Mon 09:00", "off-hours"},
      {with([&](Status& s) { s.card = "Neck Stretch"; }), "card showing: Neck Stretch", "showing"},
      {with([&](Status& s) { s.state.Items[0].Enabled = false; }), "all reminders are off",
       "all-off"},
      {with([](Status&) {}), "a break is due", "due"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StatusLine(c.status, now), c.line);
    const auto json = nlohmann::json::parse(StatusJson(c.status, now));
    EXPECT_EQ(json["state"], c.state) << c.line;
    EXPECT_EQ(json["text"], c.line);
  }
  const auto counting = nlohmann::json::parse(StatusJson(cases[0].status, now));
  EXPECT_EQ(counting["minutesLeft"], 12);
  // 12:00 plus 11 min 30 s, written as an RFC 3339 time in UTC. "card" is null when no card shows.
  EXPECT_EQ(counting["next"], "2025-03-07T12:11:30Z");
  EXPECT_TRUE(counting["card"].is_null());
}

}  // namespace
}  // namespace calmora::app
