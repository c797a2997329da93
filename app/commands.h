#pragma once

// The command line: `calmora <verb>` asks the running copy to act and says
// what it did. The parsing and the answers live here; the shell carries a
// verb from the new process to the running one (over the session bus).

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"
#include "store/store.h"

namespace calmora::app {

enum class Verb { None, Open, Pause, Resume, Done, Skip, Later, Status, Help, Version };

struct Command {
  Verb verb = Verb::None;
  // Pause: for how long (none: until resumed), or until tomorrow.
  std::optional<std::chrono::minutes> pauseFor;
  bool untilTomorrow = false;
  // Status: as one JSON object instead of a line of text.
  bool json = false;

  friend bool operator==(const Command&, const Command&) = default;
};

// The verbs and their arguments, one per line, for --help and for a usage
// error.
std::string Usage();

// Reads the arguments after the program's name. No argument: Verb::None (the
// program starts as usual). An unknown verb, a bad duration or a word too
// many fails with the reason.
Result<Command> ParseCommand(std::span<const std::string_view> args);

// The verb and its arguments as the running copy receives them, and back.
std::string VerbName(const Command& command);
Result<Command> CommandFromName(std::string_view verb, std::string_view argument);
std::string CommandArgument(const Command& command);

// What the running copy is doing, for `status`: the state as the pages see
// it and the title of the card on screen, if any.
struct Status {
  store::State state;
  std::optional<std::string> card;
};
// "next break in 12 min", "paused until 14:30", "paused", "outside active
// hours until Mon 09:00", "card showing: Neck Stretch", "all reminders are
// off", "a break is due" — in English, times in local time.
std::string StatusLine(const Status& status, std::chrono::system_clock::time_point now);
// The same as one JSON object: {"state", "text", "minutesLeft", "next",
// "pausedUntil", "resumesAt", "card"}.
std::string StatusJson(const Status& status, std::chrono::system_clock::time_point now);

// What the commands act on, handed in by the program's start-up. Each runs
// on the main thread.
struct CommandTargets {
  std::function<void()> open;  // shows the panel
  std::function<void()> stop;  // pauses until resumed
  std::function<void(std::chrono::system_clock::time_point)> pauseUntil;
  std::function<void()> start;
  // Answers the card on screen: "done", "skip" or "later"; tells `done` how
  // that went.
  std::function<void(std::string_view action, std::function<void(const Result<void>&)> done)>
      answer;
  std::function<Status()> status;
  std::function<std::chrono::system_clock::time_point()> now;
};

// Runs a command in the running copy and answers with the text the command
// line prints (empty for none), or with why it failed: "no card is showing"
// for an answer without a card.
void RunCommand(const Command& command, const CommandTargets& targets,
                const std::function<void(Result<std::string>)>& reply);

}  // namespace calmora::app
