/*
 * Turns command-line words into a Command, carries it to the running copy as a verb name plus one
 * argument, and runs it there against the callbacks in CommandTargets. ParseCommand is the only
 * parser: CommandFromName feeds the transported words back through it, and CommandArgument writes
 * a pause as minutes so it reads back the same. RunCommand acts, then answers through `reply` with
 * StatusLine, StatusJson or an error. Both status forms take their state word from Kind, so the
 * word and the text always agree.
 */
#include "app/commands.h"

#include <array>
#include <cstdint>
#include <utility>

#include "common/json_writer.h"
#include "common/local_time.h"

namespace calmora::app {
namespace {

using Clock = std::chrono::system_clock;

// Looked up by a linear scan both ways, name to verb and verb to name. "--help" and "--version"
// parse here, but RunCommand refuses them.
constexpr std::array<std::pair<std::string_view, Verb>, 9> kVerbs = {{
    {"open", Verb::Open},
    {"pause", Verb::Pause},
    {"resume", Verb::Resume},
    {"done", Verb::Done},
    {"skip", Verb::Skip},
    {"later", Verb::Later},
    {"status", Verb::Status},
    {"--help", Verb::Help},
    {"--version", Verb::Version},
}};

// "30m", "1h", "2h", "90m", "1h30m": a pause of up to a day.
std::optional<std::chrono::minutes> ParseDuration(std::string_view text) {
  // Each segment is digits then 'h' or 'm', and the segments add up: "1h30m" gives 60 + 30 = 90
  // minutes.
  std::int64_t total = 0;
  bool any = false;
  while (!text.empty()) {
    std::int64_t number = 0;
    std::size_t digits = 0;
    // At most five digits per segment are read; a sixth digit then stands where the unit should be
    // and fails the parse.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 5) {
      number = number * 10 + (text[digits] - '0');
      ++digits;
    }
    // No digits ("h") or digits with no unit ("90") fail.
    if (digits == 0 || digits == text.size()) return std::nullopt;
    const char unit = text[digits];
    if (unit == 'h') {
      total += number * 60;
    } else if (unit == 'm') {
      total += number;
    } else {
      return std::nullopt;
    }
    any = true;
    text.remove_prefix(digits + 1);
  }
  // The total must be 1 to 1440 minutes: "0m" and "25h" fail, "24h" passes. `any` is false only
  // for empty text.
  if (!any || total <= 0 || total > 24 * 60) return std::nullopt;
  return std::chrono::minutes(total);
}

// Pads both fields to two digits: 9:05 gives "09:05".
std::string Clock24(Clock::time_point t) {
  const LocalTime local = ToLocalTime(t);
  std::string text = std::to_string(local.hour);
  if (text.size() < 2) text.insert(0, "0");
  text += local.minute < 10 ? ":0" : ":";
  text += std::to_string(local.minute);
  return text;
}

// "14:30" today, else "Mon 09:00".
std::string Moment(Clock::time_point t, Clock::time_point now) {
  static constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                            "Thu", "Fri", "Sat"};
  const LocalTime at = ToLocalTime(t);
  const LocalTime today = ToLocalTime(now);
  if (at.year == today.year && at.month == today.month && at.day == today.day) return Clock24(t);
  const std::chrono::year_month_day date{std::chrono::year(at.year),
                                         std::chrono::month(static_cast<unsigned>(at.month)),
                                         std::chrono::day(static_cast<unsigned>(at.day))};
  // c_encoding counts Sunday as 0, which matches the order of kDays.
  const auto weekday = std::chrono::weekday(std::chrono::sys_days(date)).c_encoding();
  return std::string(kDays[weekday]) + " " + Clock24(t);
}

// The running copy's state in one word, and the minutes left when counting.
std::pair<std::string_view, std::optional<std::int64_t>> Kind(const Status& status,
                                                              Clock::time_point now) {
  // The checks run in priority order: a card on screen outranks a pause, and a pause outranks
  // active hours.
  const store::State& s = status.state;
  if (status.card) return {"showing", std::nullopt};
  if (!s.Running) return {"paused", std::nullopt};
  if (s.ResumesAt) return {"off-hours", std::nullopt};
  if (s.Next) {
    // Rounded up, so 30 seconds left shows as 1 minute. The floor of 1 also covers a Next that has
    // already passed.
    const auto left = std::chrono::ceil<std::chrono::minutes>(s.Next->At - now).count();
    return {"counting", std::max<std::int64_t>(1, left)};
  }
  // Running with no countdown: "due" if any item is enabled, else "all-off".
  for (const auto& item : s.Items) {
    if (item.Enabled) return {"due", std::nullopt};
  }
  return {"all-off", std::nullopt};
}

}  // namespace

std::string Usage() {
  return "usage: calmora [open | pause [30m|1h|2h|tomorrow] | resume | done | skip | later |\n"
         "               status [--json] | --help | --version]\n";
}

Result<Command> ParseCommand(std::span<const std::string_view> args) {
  Command command;
  if (args.empty()) return command;
  for (const auto& [name, verb] : kVerbs) {
    // No break is needed because the names are distinct, so at most one matches.
    if (args[0] == name) command.verb = verb;
  }
  if (command.verb == Verb::None) return Fail("unknown command: " + std::string(args[0]));
  const auto extra = args.subspan(1);
  // A pause with no word sets neither field, and RunCommand then stops until resumed. Two or more
  // words fall through to "unexpected argument".
  if (command.verb == Verb::Pause && extra.size() == 1) {
    if (extra[0] == "tomorrow") {
      command.untilTomorrow = true;
    } else if (const auto duration = ParseDuration(extra[0])) {
      command.pauseFor = *duration;
    } else {
      return Fail("bad duration: " + std::string(extra[0]));
    }
    return command;
  }
  if (command.verb == Verb::Status && extra.size() == 1 && extra[0] == "--json") {
    command.json = true;
    return command;
  }
  if (!extra.empty()) return Fail("unexpected argument: " + std::string(extra[0]));
  return command;
}

std::string VerbName(const Command& command) {
  for (const auto& [name, verb] : kVerbs) {
    if (verb == command.verb) return std::string(name);
  }
  return {};
}

std::string CommandArgument(const Command& command) {
  if (command.untilTomorrow) return "tomorrow";
  // Always in minutes: "1h30m" travels as "90m", which ParseDuration reads back to the same 90
  // minutes.
  if (command.pauseFor) return std::to_string(command.pauseFor->count()) + "m";
  if (command.json) return "--json";
  return {};
}

Result<Command> CommandFromName(std::string_view verb, std::string_view argument) {
  // An empty argument means the verb came alone.
  if (argument.empty()) return ParseCommand(std::array{verb});
  return ParseCommand(std::array{verb, argument});
}

std::string StatusLine(const Status& status, Clock::time_point now) {
  const store::State& s = status.state;
  const auto [kind, minutes] = Kind(status, now);
  // Each branch dereferences only what Kind checked for that word: card, ResumesAt or minutes.
  if (kind == "showing") return "card showing: " + *status.card;
  if (kind == "paused") {
    return s.PausedUntil ? "paused until " + Moment(*s.PausedUntil, now) : std::string("paused");
  }
  if (kind == "off-hours") return "outside active hours until " + Moment(*s.ResumesAt, now);
  if (kind == "counting") return "next break in " + std::to_string(*minutes) + " min";
  if (kind == "due") return "a break is due";
  return "all reminders are off";
}

std::string StatusJson(const Status& status, Clock::time_point now) {
  const store::State& s = status.state;
  const auto [kind, minutes] = Kind(status, now);
  const auto time = [](JsonWriter& w, const std::optional<Clock::time_point>& t) {
    if (t) {
      w.String(FormatLocal(*t, TimeLayout::kRfc3339));
    } else {
      w.Null();
    }
  };
  JsonWriter w({}, 256);
  w.BeginObject();
  w.Key("state");
  w.String(kind);
  w.Key("text");
  w.String(StatusLine(status, now));
  w.Key("minutesLeft");
  if (minutes) {
    w.Int(*minutes);
  } else {
    w.Null();
  }
  w.Key("next");
  // Only the countdown's At time is reported; null when there is no countdown.
  time(w, s.Next ? std::optional(s.Next->At) : std::nullopt);
  w.Key("pausedUntil");
  time(w, s.PausedUntil);
  w.Key("resumesAt");
  time(w, s.ResumesAt);
  w.Key("card");
  if (status.card) {
    w.String(*status.card);
  } else {
    w.Null();
  }
  w.EndObject();
  return std::move(w).Take();
}

void RunCommand(const Command& command, const CommandTargets& targets,
                const std::function<void(Result<std::string>)>& reply) {
  // Read once, so the action and the status in the reply use the same instant.
  const auto now = targets.now();
  switch (command.verb) {
    case Verb::Open:
      targets.open();
      return reply(std::string());
    case Verb::Pause:
      if (command.untilTomorrow) {
        targets.pauseUntil(NextLocalMidnight(now));
      } else if (command.pauseFor) {
        targets.pauseUntil(now + *command.pauseFor);
      } else {
        // A pause with neither a duration nor "tomorrow" stops until resumed.
        targets.stop();
      }
      return reply(StatusLine(targets.status(), now));
    case Verb::Resume:
      targets.start();
      return reply(StatusLine(targets.status(), now));
    case Verb::Done:
    case Verb::Skip:
    case Verb::Later: {
      // Refused before calling `answer`, so `answer` is only reached with a card on screen.
      if (!targets.status().card) return reply(Fail("no card is showing"));
      const std::string_view action = command.verb == Verb::Done   ? "done"
                                      : command.verb == Verb::Skip ? "skip"
                                                                   : "later";
      // `reply` is captured by value so it still exists if `answer` reports later. This path
      // returns without replying; the callback gives the only reply.
      targets.answer(action, [reply](const Result<void>& outcome) {
        if (!outcome) return reply(std::unexpected(outcome.error()));
        reply(std::string());
      });
      return;
    }
    case Verb::Status:
      return reply(command.json ? StatusJson(targets.status(), now)
                                : StatusLine(targets.status(), now));
    case Verb::None:
    case Verb::Help:
    case Verb::Version:
      // These fall out of the switch to the single failure reply below.
      break;
  }
  reply(Fail("not a command for the running copy"));
}

}  // namespace calmora::app
