/*
 * Tests the Calmora service's page-facing methods through a fake platform. Each test gets a fresh
 * settings store in a temporary folder, an event log, and a scheduler whose change callback calls
 * service_.changed(); the store and scheduler are then attached to the service and bound. Calls go
 * through platform_.Call, which answers before it returns, or straight through the service's
 * Dispatch. Tests check the answer ("null" for a change, an error message otherwise), the
 * state:changed broadcasts, the timers the countdown starts, the settings file, and the event log.
 * TearDown destroys the scheduler before it checks that the platform saw no thread violations.
 */
#include "app/service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/testing/fake_platform.h"
#include "shell/testing/temp_dir.h"
#include "store/items.h"

namespace calmora::app {
namespace {

// How many items the built-in catalog holds.
std::size_t BuiltinCount() {
  // If the catalog cannot be loaded, the count is 0, and tests that compare against it would then
  // expect no built-in items.
  auto catalog = store::BuiltinItems();
  return catalog ? catalog->size() : 0;
}

using nlohmann::json;
using shell::testing::CountLinesEndingWith;
using shell::testing::FakePlatform;
using shell::testing::ReadFile;
using shell::testing::TempDir;

// The order of the fields matters. dir_ is declared first, so the temporary folder outlives the
// store and the log that write into it. platform_ is declared before service_ because service_ is
// constructed from it.
class ServiceTest : public ::testing::Test {
 protected:
  // Starts from no saved text; StateWhileStopped shows the defaults this produces.
  void SetUp() override { Open(dir_.Path() / "settings.json"); }

  // Open can run again after TearDown, as the failed-save test does. In that case it replaces the
  // store, log and scheduler and attaches the new ones to the same service.
  void Open(const std::filesystem::path& settings) {
    auto store = store::newStore(settings, "");
    ASSERT_TRUE(store.has_value()) << store.error().message;
    store_ = std::move(*store);
    log_ = std::make_unique<eventlog::EventLog>(dir_.Path() / "popup.log");
    // The scheduler reports its own changes, such as a newly planned countdown, through this
    // callback. That is why some tests count one broadcast more than the number of calls they
    // made.
    scheduler_ = std::make_unique<scheduler::Scheduler>(*store_, *log_, platform_,
                                                        [this] { (void)service_.changed(); });
    service_.Attach(*store_, *scheduler_);
    service_.Bind();
  }

  // Resetting the scheduler before the check lets any work it does while shutting down count
  // toward the violations. gtest calls TearDown again after a test that already called it, so
  // resetting an empty pointer must stay harmless.
  void TearDown() override {
    scheduler_.reset();
    EXPECT_EQ(platform_.ThreadViolations(), 0);
  }

  // A page's call through the bridge, answered by the time it returns.
  Result<std::string> Call(std::string_view method, std::string_view args = "[]") {
    return platform_.Call(method, args);
  }

  // The service's dispatch itself, without the bridge.
  Result<std::string> Dispatch(std::string_view method, std::string_view args) {
    // The answer may come from a step the service posted, so RunSteps runs those steps before the
    // answer is looked at. An answer that never arrives turns into the error "no answer", which
    // matches no expected message.
    std::optional<Result<std::string>> answer;
    service_.Dispatch(method, args, [&](Result<std::string> result) { answer = std::move(result); });
    platform_.RunSteps();
    if (!answer) return Fail("no answer");
    return *answer;
  }

  json LastBroadcast() {
    const auto all = platform_.Broadcasts();
    EXPECT_FALSE(all.empty());
    // Returns a JSON null on an empty list, so the test records a failure instead of calling
    // back() on nothing.
    if (all.empty()) return nullptr;
    EXPECT_EQ(all.back().event, "state:changed");
    return json::parse(all.back().payload);
  }

  // Runs the countdown out up to an open notification and returns its key.
  std::string ShowOne() {
    EXPECT_TRUE(Call("Calmora.Start"));
    EXPECT_TRUE(platform_.FireNextTimer());
    EXPECT_EQ(platform_.OpenWindows().size(), 1u);
    const auto page = platform_.Windows().back()->Options().page;
    // The key is read from the page option, between "key=" and the next '&'. For "…?key=blink&…"
    // that gives "blink"; when no '&' follows, substr takes the rest of the string.
    const auto start = page.find("key=") + 4;
    return page.substr(start, page.find('&', start) - start);
  }

  TempDir dir_;
  FakePlatform platform_;
  Calmora service_{platform_};
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<eventlog::EventLog> log_;
  std::unique_ptr<scheduler::Scheduler> scheduler_;
};

TEST_F(ServiceTest, StateWhileStopped) {
  const auto state = Call("Calmora.State");
  ASSERT_TRUE(state.has_value()) << state.error().message;
  // Compares exact bytes at both ends: look-away comes first with both languages. The defaults are
  // interval 25, language zh, not running, null next, pausedUntil and resumesAt, every day active
  // from 00:00 to 00:00, and empty stats.
  EXPECT_TRUE(state->starts_with(
      R"({"items":[{"key":"look-away","title":{"zh":"远眺放松","en":"Look Away"},)"
      R"("subtitle":{"zh":"看向 6 米外的远方，持续 20 秒","en":"Look at something 20 feet away for 20 seconds"},)"
      R"js("enabled":true,"backgroundColor":"#A4CD92","fontColor":"oklab(0 0 0 / 0.7)","isCustom":false},)js"
      R"({"key":"blink",)"))
      << *state;
  EXPECT_TRUE(state->ends_with(
      R"("isCustom":false}],"intervalMinutes":25,"language":"zh","running":false,"next":null,"pausedUntil":null,)"
      R"("activeHours":{"days":"sun,mon,tue,wed,thu,fri,sat","from":"00:00","to":"00:00"},"resumesAt":null,)"
      R"("stats":{"daily":{},"total":{}}})"))
      << *state;
  EXPECT_EQ(json::parse(*state)["items"].size(), BuiltinCount());
  EXPECT_EQ(platform_.BroadcastCount(), 0u);  // reading broadcasts nothing
}

// Each failed change still broadcasts, and its payload equals the state read beforehand byte for
// byte, so a failure alters nothing. A missing argument (ToggleItem with "[]") is not a decode
// error: it reaches the change and finds no item.
TEST_F(ServiceTest, FailedChangesStillBroadcastTheState) {
  const struct {
    std::string_view method;
    std::string_view args;
    std::string_view error;
  } cases[] = {
      {"Calmora.ToggleItem", R"(["nope"])", "no such item"},
      {"Calmora.ToggleItem", "[]", "no such item"},
      {"Calmora.DeleteItem", R"(["look-away"])", "only custom items can be deleted"},
      {"Calmora.RestoreItem", R"(["custom-nope"])", "nothing to restore"},
      {"Calmora.AddCustomItem", R"([{"title":"  "}])", "an item needs a title"},
      {"Calmora.SetIntervalMinutes", "[61]", "interval out of range"},
      {"Calmora.SetLanguage", R"(["EN"])", "unknown language"},
  };
  const std::string before = Call("Calmora.State").value();
  std::size_t broadcasts = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(Call(c.method, c.args).error().message, c.error) << c.method;
    EXPECT_EQ(platform_.BroadcastCount(), ++broadcasts) << c.method;
    EXPECT_EQ(platform_.Broadcasts().back().payload, before) << c.method;
  }
}

TEST_F(ServiceTest, ArgumentsThatCannotBeDecodedRunNothing) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view method;
    std::string_view args;
    std::string_view error;
  } cases[] = {
      {"Calmora.SetIntervalMinutes", R"(["25"])",
       "invalid argument 1: expected a whole number, got a string"},
      {"Calmora.SetIntervalMinutes", "[25.0]",
       "invalid argument 1: expected a whole number, got 25.0"},
      {"Calmora.SetIntervalMinutes", "[2.5e1]",
       "invalid argument 1: expected a whole number, got 2.5e1"},
      {"Calmora.ToggleItem", "[5]", "invalid argument 1: expected a string, got a number"},
      {"Calmora.SetLanguage", R"([["en"]])", "invalid argument 1: expected a string, got an array"},
      {"Calmora.DeleteItem", R"(["\udfff"])", "invalid argument 1: string is not valid UTF-8"},
      {"Calmora.AddCustomItem", R"([{"title":"a","title":"b"}])",
       R"(invalid argument 1: duplicate member "title")"},
      {"Calmora.AddCustomItem", R"([{"subtitle":1}])",
       R"(invalid argument 1: member "subtitle": expected a string, got a number)"},
      {"Calmora.Dismiss", "[true]", "invalid argument 1: expected a string, got a boolean"},
      {"Calmora.Start", "{}", "arguments must be a JSON array"},
      {"Calmora.Nope", "[]", "no such method: Calmora.Nope"},
      {"Calmora.changed", "[]", "no such method: Calmora.changed"},
      {"Calmora.state", "[]", "no such method: Calmora.state"},
      {"Other.State", "[]", "no such service: Other"},
      // Names and arguments are taken byte for byte: a NUL neither ends the
      // name nor the arguments.
      {"Calmora.ToggleItem\0x"sv, R"(["blink"])", "no such method: Calmora.ToggleItem\\x00x"},
      {"Calmora.Start\0"sv, "[]", "no such method: Calmora.Start\\x00"},
      {"Calmora.ToggleItem", "[\"blink\"]\0junk"sv, "malformed arguments"},
      {"Calmora.Start", "[]\0"sv, "malformed arguments"},
      {"Calmora.Start", "[]x", "malformed arguments"},
      {"Calmora.ToggleItem", "[\"bl\0ink\"]"sv, "malformed arguments"},
      {"Calmora.Start", "[] []", "malformed arguments"},
      {"Calmora.Start", R"(["\ud800"] x)", "malformed arguments"},
      {"Calmora.Start",
       std::string_view("[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"),
       "arguments are nested too deeply"},
  };
  for (const auto& c : cases) {
    const auto result = Call(c.method, c.args);
    ASSERT_FALSE(result.has_value()) << c.method << c.args;
    EXPECT_EQ(result.error().message, c.error) << c.method << c.args;
  }
  EXPECT_EQ(platform_.BroadcastCount(), 0u);
  EXPECT_FALSE(scheduler_->Running());
  EXPECT_FALSE(std::filesystem::exists(store_->Path()));  // nothing saved
  // Called directly, past the bridge's own lookup by service name.
  EXPECT_EQ(Dispatch("Other.State", "[]").error().message, "no such method: Other.State");
  EXPECT_EQ(Dispatch("CalmoraX.State", "[]").error().message,
            "no such method: CalmoraX.State");
}

// In the error, the name is cut to 64 bytes and marked with "…": "Calmora." is 8 bytes, plus 56
// x's. In the second case, 8 + 55 x's is 63 bytes, and the two-byte "é" would cross 64, so the
// whole character is dropped. Invalid UTF-8 bytes, including the encoded surrogate, appear as
// lowercase \xNN escapes, and a newline appears as \n.
TEST_F(ServiceTest, UnknownNamesAreCutAndEscapedInTheError) {
  const std::string e = "\xC3\xA9";  // two bytes
  const struct {
    std::string method;
    std::string error;
  } cases[] = {
      {"Calmora." + std::string(10 << 20, 'x'),
       "no such method: Calmora." + std::string(56, 'x') + "\u2026"},
      {"Calmora." + std::string(55, 'x') + e + "yz",
       "no such method: Calmora." + std::string(55, 'x') + "\u2026"},  // not half of the "é"
      {"Calmora.\xff\xfeState", "no such method: Calmora.\\xff\\xfeState"},
      {"Calmora.St\xED\xA0\x80" "ate", "no such method: Calmora.St\\xed\\xa0\\x80ate"},
      {"Calmora.State\n[x] y", "no such method: Calmora.State\\n[x] y"},
  };
  for (const auto& c : cases) {
    const auto result = Dispatch(c.method, "[]");
    ASSERT_FALSE(result.has_value()) << c.method.substr(0, 80);
    EXPECT_EQ(result.error().message, c.error) << c.method.substr(0, 80);
  }
  EXPECT_EQ(platform_.BroadcastCount(), 0u);
}

// Each successful change answers "null" and broadcasts exactly once, five in all. SetLanguage
// ignores arguments past the first. items[1] is blink, following the catalog order seen in
// StateWhileStopped.
TEST_F(ServiceTest, ChangesReturnNullAndBroadcastTheNewState) {
  ASSERT_EQ(Call("Calmora.SetIntervalMinutes", "[5]").value(), "null");
  EXPECT_EQ(LastBroadcast()["intervalMinutes"], 5);
  ASSERT_EQ(Call("Calmora.SetLanguage", R"(["en", "ignored"])").value(), "null");
  EXPECT_EQ(LastBroadcast()["language"], "en");
  ASSERT_EQ(Call("Calmora.ToggleItem", R"(["blink"])").value(), "null");
  EXPECT_EQ(LastBroadcast()["items"][1]["enabled"], false);
  ASSERT_EQ(
      Call("Calmora.AddCustomItem", R"([{"title":" Tea\u2028time ","fontColor":"#000"}])").value(),
      "null");
  // A custom item is appended after the built-ins. Its title has its outer spaces trimmed and
  // appears under zh here, and under en in the restore test.
  const json added = LastBroadcast()["items"][BuiltinCount()];
  EXPECT_EQ(added["title"]["zh"], "Tea\xE2\x80\xA8time");  // the character arrives intact
  EXPECT_EQ(added["isCustom"], true);
  EXPECT_NE(platform_.Broadcasts().back().payload.find(R"(Tea\u2028)"), std::string::npos);
  const std::string key = added["key"];
  ASSERT_EQ(Call("Calmora.DeleteItem", json::array({key}).dump()).value(), "null");
  EXPECT_EQ(LastBroadcast()["items"].size(), BuiltinCount());
  EXPECT_EQ(platform_.BroadcastCount(), 5u);
}

// The undo of a deletion through the bridge: the broadcast shows the same item
// in the same place, and the countdown sees it as it sees any change of items.
TEST_F(ServiceTest, RestoreItemBringsTheDeletedItemBackAndWakesTheCountdown) {
  // Each built-in item starts enabled, so toggling each one once switches them all off.
  for (const auto& item : store_->State().Items) {
    ASSERT_TRUE(Call("Calmora.ToggleItem", json::array({item.Key}).dump()));
  }
  for (const char* title : {"Tea", "Walk"}) {
    ASSERT_TRUE(Call("Calmora.AddCustomItem",
                     json::array({{{"title", title}, {"backgroundColor", "#3F9A7A"}}}).dump()));
  }
  ASSERT_TRUE(Call(
      "Calmora.ToggleItem",
      json::array({LastBroadcast()["items"].back()["key"]}).dump()));  // Walk off: only Tea is on
  ASSERT_TRUE(Call("Calmora.Start"));
  const json before = LastBroadcast();
  ASSERT_TRUE(before["next"].is_object());
  const json tea = before["items"][BuiltinCount()];
  ASSERT_EQ(tea["title"]["en"], "Tea");

  ASSERT_EQ(Call("Calmora.DeleteItem", json::array({tea["key"]}).dump()).value(), "null");
  EXPECT_TRUE(LastBroadcast()["next"].is_null());  // nothing left to remind of
  ASSERT_EQ(Call("Calmora.RestoreItem", json::array({tea["key"]}).dump()).value(), "null");
  const json after = LastBroadcast();
  // The restored item is back in its old position, with the same fields, so the whole list
  // compares equal.
  EXPECT_EQ(after["items"], before["items"]);
  EXPECT_TRUE(after["next"].is_object());

  const auto again = Call("Calmora.RestoreItem", json::array({tea["key"]}).dump());
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message, "nothing to restore");
  // The failed second restore still broadcasts, and the list it broadcasts is unchanged.
  EXPECT_EQ(LastBroadcast()["items"], before["items"]);
}

TEST_F(ServiceTest, StartTwiceBroadcastsTwiceAndPlansOneCountdown) {
  ASSERT_EQ(Call("Calmora.Start").value(), "null");
  ASSERT_EQ(Call("Calmora.Start").value(), "null");
  // A second Start while running plans no new countdown.
  EXPECT_EQ(platform_.TimersStarted(), 1u);
  // Two from the calls and one from the first plan.
  EXPECT_EQ(platform_.BroadcastCount(), 3u);
  const json state = json::parse(Call("Calmora.State").value());
  EXPECT_EQ(state["running"], true);
  ASSERT_TRUE(state["next"].is_object());
  EXPECT_TRUE(state["next"]["since"].is_string());
  EXPECT_TRUE(state["next"]["at"].is_string());
}

TEST_F(ServiceTest, StopBroadcastsAStoppedState) {
  ASSERT_TRUE(Call("Calmora.Start"));
  ASSERT_EQ(Call("Calmora.Stop").value(), "null");
  const json state = LastBroadcast();
  EXPECT_EQ(state["running"], false);
  EXPECT_TRUE(state["next"].is_null());
}

TEST_F(ServiceTest, NewIntervalLeavesThePendingCountdownAlone) {
  ASSERT_TRUE(Call("Calmora.Start"));
  const auto next = scheduler_->Next();
  // 25 is also the default interval. Unlike the shorter interval in the next test, it leaves the
  // countdown planned at Start as it was and starts no second timer.
  ASSERT_EQ(Call("Calmora.SetIntervalMinutes", "[25]").value(), "null");
  EXPECT_EQ(LastBroadcast()["intervalMinutes"], 25);
  EXPECT_EQ(scheduler_->Next(), next);
  EXPECT_EQ(platform_.TimersStarted(), 1u);
}

// The dial follows a shorter interval at once; switching every item off
// stops the countdown, and the broadcast that answers the call says so.
TEST_F(ServiceTest, TheCountdownFollowsTheIntervalAndTheItemsAtOnce) {
  ASSERT_TRUE(Call("Calmora.Start"));
  platform_.Advance(std::chrono::minutes(10));
  // Ten minutes have already passed, which is more than the new 5-minute interval, so the
  // countdown restarts from the current moment rather than keeping its old start.
  ASSERT_EQ(Call("Calmora.SetIntervalMinutes", "[5]").value(), "null");
  json state = LastBroadcast();
  ASSERT_TRUE(state["next"].is_object());
  EXPECT_EQ(scheduler_->Next()->Since, platform_.Now());
  for (const auto& item : store_->State().Items) {
    if (item.Enabled) {
      ASSERT_TRUE(Call("Calmora.ToggleItem", json::array({item.Key}).dump()));
    }
  }
  state = LastBroadcast();
  // With every item off, the service stays running but has nothing to count down to.
  EXPECT_EQ(state["running"], true);
  EXPECT_TRUE(state["next"].is_null());
  ASSERT_TRUE(Call("Calmora.ToggleItem", R"(["plank"])"));
  EXPECT_TRUE(LastBroadcast()["next"].is_object());
}

TEST_F(ServiceTest, DismissDoneCountsACompletionAndBroadcasts) {
  const std::string key = ShowOne();
  const std::size_t broadcasts = platform_.BroadcastCount();
  ASSERT_EQ(Call("Calmora.Dismiss", R"(["done"])").value(), "null");
  EXPECT_EQ(store_->State().Stats.Total.at(key), 1);
  ASSERT_GT(platform_.BroadcastCount(), broadcasts);
  // Among what followed is the service's own state with the completion.
  bool counted = false;
  for (const auto& message : platform_.Broadcasts()) {
    const json state = json::parse(message.payload);
    // The completion may show up in any of the broadcasts that followed, not only the last, so all
    // of them are searched.
    counted = counted || state["stats"]["total"].value(key, 0) == 1;
  }
  EXPECT_TRUE(counted);
  const auto items = store_->State().Items;
  const auto shown =
      std::find_if(items.begin(), items.end(), [&](auto& i) { return i.Key == key; });
  ASSERT_NE(shown, items.end());
  // The log line ends with the item's zh title, and the completion is logged exactly once.
  EXPECT_EQ(CountLinesEndingWith(ReadFile(log_->Path()), "] notification done: " + shown->Title.Zh),
            1);
  // The second "done" finds no notification: nothing more is counted.
  ASSERT_EQ(Call("Calmora.Dismiss", R"(["done"])").value(), "null");
  EXPECT_EQ(store_->State().Stats.Total.at(key), 1);
}

TEST_F(ServiceTest, DismissWithAnythingButDoneIsASkipWithoutBroadcast) {
  // Only the exact string "done" counts. A different case, a trailing space, or a missing argument
  // is each treated as a skip.
  for (const std::string_view action : {R"(["skip"])", R"(["Done"])", R"(["done "])", "[]"}) {
    ShowOne();
    const std::size_t broadcasts = platform_.BroadcastCount();
    const std::size_t planned = platform_.TimersStarted() + 1;
    ASSERT_EQ(Call("Calmora.Dismiss", action).value(), "null") << action;
    // Only the next plan broadcasts, right after the window closed.
    EXPECT_EQ(platform_.TimersStarted(), planned);
    EXPECT_EQ(platform_.BroadcastCount(), broadcasts + 1) << action;
    EXPECT_TRUE(platform_.OpenWindows().empty());
    // Stopping here lets the next ShowOne start a fresh countdown and show a new window.
    ASSERT_TRUE(Call("Calmora.Stop"));
  }
  EXPECT_TRUE(store_->State().Stats.Total.empty());
}

TEST_F(ServiceTest, DismissWithoutANotificationDoesNothing) {
  ASSERT_EQ(Call("Calmora.Dismiss", R"(["done"])").value(), "null");
  EXPECT_EQ(platform_.BroadcastCount(), 0u);
  EXPECT_TRUE(store_->State().Stats.Total.empty());
}

TEST_F(ServiceTest, QuitIsAnsweredBeforeTheQuitSequenceRuns) {
  // Send has an answer as soon as it returns, but the quit itself waits in a posted step until
  // RunSteps.
  const auto answer = platform_.Send("Calmora.Quit");
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ(answer->value().value(), "null");
  EXPECT_FALSE(platform_.Quitting());
  platform_.RunSteps();
  EXPECT_TRUE(platform_.Quitting());
  EXPECT_EQ(platform_.QuitRequests(), 1);
  EXPECT_EQ(platform_.BroadcastCount(), 0u);
}

TEST_F(ServiceTest, FailedSaveKeepsTheChangeReportsTheErrorAndBroadcasts) {
  // The fixture's own scheduler is shut down first; Open below builds the replacements.
  TearDown();
  shell::testing::WriteFile(dir_.Path() / "a-file", "");
  // A regular file sits where the folder would have to be, so saving fails.
  Open(dir_.Path() / "a-file" / "settings.json");  // no folder can be made there
  const auto result = Call("Calmora.ToggleItem", R"(["blink"])");
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(result.error().message.empty());
  // The change stays in memory even though it could not be saved, and the broadcast shows it.
  EXPECT_EQ(LastBroadcast()["items"][1]["enabled"], false);
}

}  // namespace
}  // namespace calmora::app
