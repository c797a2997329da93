/*
 * Runs the pages' calls and broadcasts the state after each change. Dispatch looks up a method
 * name in kMethods, parses the JSON arguments with CallArgs, and wraps the reply so it is answered
 * once. Each table entry decodes its arguments through With and calls a Calmora method. Changes go
 * through saving, which gives the store a save callback and then lets the scheduler see the
 * change. Only after that does changed broadcast and the page hear the outcome. Bind and Attach
 * must both have run before a call can do anything but fail with "not ready".
 */
#include "app/service.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <ranges>
#include <utility>

#include "app/call_args.h"
#include "app/state_json.h"
#include "common/utf8.h"

namespace calmora::app {
namespace {

using Reply = shell::ServiceReply;
using Method = void (*)(Calmora&, const CallArgs&, const Reply&);

// Turns success into the JSON text null, which is the answer of every method except State; an
// error passes through unchanged.
Result<std::string> NullOr(const Result<void>& result) {
  if (!result) return std::unexpected(result.error());
  return std::string("null");
}

// A change's outcome as the page's answer.
Calmora::Done Answer(const Reply& reply) {
  // The reply is copied into the callback, so it can still answer when the store reports its save
  // after the call has returned.
  return [reply](const Result<void>& outcome) { reply(NullOr(outcome)); };
}

// Decodes one argument and runs the method with it, or answers why not.
template <class Value, class Call>
void With(const Result<Value>& arg, const Reply& reply, Call call) {
  // An argument that cannot be decoded answers with the decoder's error, and the method never
  // runs, so nothing is changed or broadcast.
  if (!arg) return reply(std::unexpected(arg.error()));
  call(*arg);
}

// The callable methods by their names after "Calmora.".
constexpr std::pair<std::string_view, Method> kMethods[] = {
    {"State", [](Calmora& s, const CallArgs&, const Reply& r) { r(EncodeState(s.State())); }},
    {"ToggleItem",
     [](Calmora& s, const CallArgs& a, const Reply& r) {
       With(a.String(1), r, [&](const std::string& key) { s.ToggleItem(key, Answer(r)); });
     }},
    {"AddCustomItem",
     [](Calmora& s, const CallArgs& a, const Reply& r) {
       With(a.NewItem(1), r,
            [&](const store::NewItem& item) { s.AddCustomItem(item, Answer(r)); });
     }},
    {"DeleteItem",
     [](Calmora& s, const CallArgs& a, const Reply& r) {
       With(a.String(1), r, [&](const std::string& key) { s.DeleteItem(key, Answer(r)); });
     }},
    {"RestoreItem",
     [](Calmora& s, const CallArgs& a, const Reply& r) {
       With(a.String(1), r, [&](const std::string& key) { s.RestoreItem(key, Answer(r)); });
     }},
    {"SetIntervalMinutes",
     [](Calmora& s, const CallArgs& a, const Reply& r) {
       With(a.WholeNumber(1), r,
            [&](std::int64_t minutes) { s.SetIntervalMinutes(minutes, Answer(r)); });
     }},
    {"SetLanguage",
     [](Calmora& s, const CallArgs& a, const Reply& r) {
       With(a.String(1), r, [&](const std::string& locale) { s.SetLanguage(locale, Answer(r)); });
     }},
    {"SetActiveHours",
     [](Calmora& s, const CallArgs& a, const Reply& r) {
       // Arguments 1, 2 and 3 are decoded in that order; the first failure answers the page, and
       // SetActiveHours runs only when all three decode.
       With(a.String(1), r, [&](const std::string& days) {
         With(a.String(2), r, [&](const std::string& from) {
           With(a.String(3), r, [&](const std::string& to) {
             s.SetActiveHours(days, from, to, Answer(r));
           });
         });
       });
     }},
    {"Start", [](Calmora& s, const CallArgs&, const Reply& r) { r(NullOr(s.Start())); }},
    {"Stop", [](Calmora& s, const CallArgs&, const Reply& r) { r(NullOr(s.Stop())); }},
    {"Dismiss",
     [](Calmora& s, const CallArgs& a, const Reply& r) {
       With(a.String(1), r, [&](const std::string& action) { s.Dismiss(action, Answer(r)); });
     }},
    {"Quit", [](Calmora& s, const CallArgs&, const Reply& r) { r(NullOr(s.Quit())); }},
};
// The pages call exactly the contract's methods; what each decodes is tested
// against the contract's arguments.
static_assert(std::ranges::is_permutation(kMethods | std::views::keys,
                                          contract::kMethods |
                                              std::views::transform(&contract::Method::name)));

// Only names of the form service name, a dot, then a table name match. With kServiceName
// "Calmora", "Calmora.Stop" finds Stop, "CalmoraX.Stop" fails the dot check, and "Calmora." leaves
// an empty name that no entry matches.
Method Find(std::string_view fullName) {
  if (!fullName.starts_with(kServiceName) || fullName.size() <= kServiceName.size() ||
      fullName[kServiceName.size()] != '.') {
    return nullptr;
  }
  const std::string_view name = fullName.substr(kServiceName.size() + 1);
  for (const auto& [method, call] : kMethods) {
    if (method == name) return call;
  }
  return nullptr;
}

}  // namespace

// The binding captures this, so the Calmora object must outlive the bridge's use of it.
void Calmora::Bind() {
  platform_.BindService(std::string(kServiceName),
                        [this](std::string_view method, std::string_view args, Reply reply) {
                          Dispatch(method, args, std::move(reply));
                        });
}

// Plain pointers: the store and the scheduler must outlive every later call. Dispatch refuses
// calls until both are set.
void Calmora::Attach(store::Store& store, scheduler::Scheduler& sched) {
  store_ = &store;
  sched_ = &sched;
}

void Calmora::Dispatch(std::string_view method, std::string_view argsJson, Reply reply) {
  // The page hears exactly one answer, whatever happens below.
  auto answered = std::make_shared<bool>(false);
  // The flag is shared by every copy of once, including the copies kept by a later save callback,
  // so any second answer is dropped.
  const Reply once = [answered, reply = std::move(reply)](Result<std::string> result) {
    if (std::exchange(*answered, true)) return;
    reply(std::move(result));
  };
  const Method call = Find(method);
  // The name comes from a page: only its start goes into the error, escaped,
  // so that a huge name is not sent back whole and the text stays UTF-8.
  if (call == nullptr) return once(Fail("no such method: " + utf8::Excerpt(method)));
  // Checked before the arguments are parsed, so a call made before Attach fails without decoding
  // anything.
  if (store_ == nullptr || sched_ == nullptr) return once(Fail("the service is not ready"));
  // Nothing may unwind into the bridge; the store and the scheduler report
  // their failures as values, so only exhaustion (bad_alloc) could land here.
  try {
    const auto args = CallArgs::Parse(argsJson);
    if (!args) return once(std::unexpected(args.error()));
    call(*this, *args, once);
  } catch (const std::exception&) {
    once(Fail("internal error in " + utf8::Excerpt(method)));
  }
}

// The store's state overlaid with the scheduler's live fields, so Running, Next, PausedUntil and
// ResumesAt always come from the scheduler.
store::State Calmora::State() const {
  store::State state = store_->State();
  state.Running = sched_->Running();
  state.Next = sched_->Next();
  state.PausedUntil = sched_->PausedUntil();
  state.ResumesAt = sched_->ResumesAt();
  return state;
}

template <class Change>
void Calmora::saving(Change change, Done done, void (scheduler::Scheduler::*then)()) {
  struct Pending {
    bool changing = true;
    std::optional<Result<void>> outcome;  // heard while changing
    Done done;
  };
  // Shared because the store may call finish during change (a save made in place) or later from
  // the main queue, after saving has returned.
  auto pending = std::make_shared<Pending>();
  pending->done = std::move(done);
  Done finish = [this, pending](const Result<void>& outcome) {
    // A save made in place is heard during the change: it waits until the
    // scheduler has seen the change, so the broadcast shows both.
    if (pending->changing) {
      pending->outcome = outcome;
      return;
    }
    const Result<void> told = changed(outcome);
    if (pending->done) pending->done(told);
  };
  // The store may call finish before this returns; while changing is true, that outcome is only
  // held.
  auto made = change(finish);
  pending->changing = false;
  // A refused change never reaches the store's saves: it is answered here.
  if (!made) return finish(made);
  // Runs before any held outcome is delivered, so the broadcast includes the scheduler's reaction
  // to the change.
  if (then) (sched_->*then)();
  // When the store has not answered yet, finish runs later, when its save reports.
  if (pending->outcome) finish(*pending->outcome);
}

void Calmora::ToggleItem(std::string_view key, Done done) {
  saving([&](store::SaveDone saved) { return store_->ToggleItem(key, std::move(saved)); },
         std::move(done), &scheduler::Scheduler::ItemsChanged);
}

void Calmora::AddCustomItem(const store::NewItem& item, Done done) {
  saving([&](store::SaveDone saved) { return store_->AddCustomItem(item, std::move(saved)); },
         std::move(done), &scheduler::Scheduler::ItemsChanged);
}

void Calmora::DeleteItem(std::string_view key, Done done) {
  saving([&](store::SaveDone saved) { return store_->DeleteItem(key, std::move(saved)); },
         std::move(done), &scheduler::Scheduler::ItemsChanged);
}

void Calmora::RestoreItem(std::string_view key, Done done) {
  saving([&](store::SaveDone saved) { return store_->RestoreItem(key, std::move(saved)); },
         std::move(done), &scheduler::Scheduler::ItemsChanged);
}

void Calmora::SetIntervalMinutes(std::int64_t minutes, Done done) {
  // Compared before the change, because afterwards the store already holds the new value. An
  // unchanged interval is still saved and broadcast, but IntervalChanged is not called.
  const bool changes = minutes != store_->IntervalMinutes();
  saving(
      [&](store::SaveDone saved) { return store_->SetIntervalMinutes(minutes, std::move(saved)); },
      std::move(done), changes ? &scheduler::Scheduler::IntervalChanged : nullptr);
}

void Calmora::SetLanguage(std::string_view locale, Done done) {
  // No scheduler step: the language only changes what is broadcast.
  saving([&](store::SaveDone saved) { return store_->SetLanguage(locale, std::move(saved)); },
         std::move(done));
}

void Calmora::SetActiveHours(std::string_view days, std::string_view from, std::string_view to,
                             Done done) {
  // Parsed before saving. A parse failure is returned from the change, so saving treats it as a
  // refused change: it is broadcast and answered, and the store is not touched.
  const auto hours = store::ParseActiveHours(days, from, to);
  saving(
      [&](store::SaveDone saved) -> Result<void> {
        if (!hours) return std::unexpected(hours.error());
        return store_->SetActiveHours(*hours, std::move(saved));
      },
      std::move(done), &scheduler::Scheduler::HoursChanged);
}

// The scheduler changes first; the result is only the state encoding's outcome.
Result<void> Calmora::Start() {
  sched_->Start();
  return changed();
}

Result<void> Calmora::Stop() {
  sched_->Stop();
  return changed();
}

Result<void> Calmora::PauseUntil(std::chrono::system_clock::time_point until) {
  sched_->PauseUntil(until);
  return changed();
}

std::optional<std::chrono::system_clock::time_point> Calmora::PausedUntil() const {
  return sched_->PausedUntil();
}

void Calmora::Dismiss(std::string_view action, Done done) {
  const scheduler::Dismissal dismissal = sched_->Dismiss(action);
  // A refused put-off is answered with an error, without saving or broadcasting from here.
  if (dismissal.LaterRefused) {
    if (done) done(Fail("this reminder cannot be put off again"));
    return;
  }
  // Only a "done" that closed a card records a completion; every other action is answered with
  // success without a save.
  if (!dismissal.Closed || action != "done") {
    if (done) done({});
    return;
  }
  saving(
      [&](store::SaveDone saved) {
        // dismissal lives in this frame, and the change runs inside saving before it returns, so
        // the reference stays valid.
        return store_->RecordCompletion(dismissal.Item.Key, std::move(saved));
      },
      std::move(done));
}

Result<void> Calmora::Quit() {
  platform_.Quit();
  return {};
}

Result<void> Calmora::changed(Result<void> err) {
  auto payload = EncodeState(State());
  if (!payload) {
    // When both err and the encoding fail, err is returned. When only the encoding fails, nothing
    // is broadcast and the listener is not told.
    if (!err) return err;
    return std::unexpected(payload.error());
  }
  platform_.Broadcast(kStateEvent, std::move(*payload));
  if (onChanged_) onChanged_();
  return err;
}

void Calmora::OnChanged(std::function<void()> listener) { onChanged_ = std::move(listener); }

}  // namespace calmora::app
