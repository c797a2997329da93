#include "app/service.h"

#include <algorithm>
#include <exception>
#include <ranges>
#include <utility>

#include "app/call_args.h"
#include "app/state_json.h"
#include "common/utf8.h"

namespace calmora::app {
namespace {

using Method = Result<std::string> (*)(Calmora&, const CallArgs&);

Result<std::string> NullOr(const Result<void>& result) {
  if (!result) return std::unexpected(result.error());
  return std::string("null");
}

template <class Value, class Call>
Result<std::string> With(const Result<Value>& arg, Call call) {
  if (!arg) return std::unexpected(arg.error());
  return NullOr(call(*arg));
}

// The callable methods by their names after "Calmora.".
constexpr std::pair<std::string_view, Method> kMethods[] = {
    {"State", [](Calmora& s, const CallArgs&) { return EncodeState(s.State()); }},
    {"ToggleItem",
     [](Calmora& s, const CallArgs& a) {
       return With(a.String(1), [&](const std::string& key) { return s.ToggleItem(key); });
     }},
    {"AddCustomItem",
     [](Calmora& s, const CallArgs& a) {
       return With(a.NewItem(1), [&](const store::NewItem& item) { return s.AddCustomItem(item); });
     }},
    {"DeleteItem",
     [](Calmora& s, const CallArgs& a) {
       return With(a.String(1), [&](const std::string& key) { return s.DeleteItem(key); });
     }},
    {"SetIntervalMinutes",
     [](Calmora& s, const CallArgs& a) {
       return With(a.WholeNumber(1),
                   [&](std::int64_t minutes) { return s.SetIntervalMinutes(minutes); });
     }},
    {"SetLanguage",
     [](Calmora& s, const CallArgs& a) {
       return With(a.String(1), [&](const std::string& locale) { return s.SetLanguage(locale); });
     }},
    {"Start", [](Calmora& s, const CallArgs&) { return NullOr(s.Start()); }},
    {"Stop", [](Calmora& s, const CallArgs&) { return NullOr(s.Stop()); }},
    {"Dismiss",
     [](Calmora& s, const CallArgs& a) {
       return With(a.String(1), [&](const std::string& action) { return s.Dismiss(action); });
     }},
    {"Quit", [](Calmora& s, const CallArgs&) { return NullOr(s.Quit()); }},
};
// The pages call exactly the contract's methods; what each decodes is tested
// against the contract's arguments.
static_assert(std::ranges::is_permutation(kMethods | std::views::keys,
                                          contract::kMethods |
                                              std::views::transform(&contract::Method::name)));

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

void Calmora::Bind() {
  platform_.BindService(
      std::string(kServiceName),
      [this](std::string_view method, std::string_view args) { return Dispatch(method, args); });
}

void Calmora::Attach(store::Store& store, scheduler::Scheduler& sched) {
  store_ = &store;
  sched_ = &sched;
}

Result<std::string> Calmora::Dispatch(std::string_view method, std::string_view argsJson) {
  const Method call = Find(method);
  // The name comes from a page: only its start goes into the error, escaped,
  // so that a huge name is not sent back whole and the text stays UTF-8.
  if (call == nullptr) return Fail("no such method: " + utf8::Excerpt(method));
  if (store_ == nullptr || sched_ == nullptr) return Fail("the service is not ready");
  // Nothing may unwind into the bridge; the store and the scheduler report
  // their failures as values, so only exhaustion (bad_alloc) could land here.
  try {
    const auto args = CallArgs::Parse(argsJson);
    if (!args) return std::unexpected(args.error());
    return call(*this, *args);
  } catch (const std::exception&) {
    return Fail("internal error in " + utf8::Excerpt(method));
  }
}

store::State Calmora::State() const {
  // Two reads, each under its own object's lock; the next broadcast corrects
  // a snapshot that mixes two moments.
  store::State state = store_->State();
  state.Running = sched_->Running();
  state.Next = sched_->Next();
  return state;
}

Result<void> Calmora::ToggleItem(std::string_view key) { return changed(store_->ToggleItem(key)); }

Result<void> Calmora::AddCustomItem(const store::NewItem& item) {
  return changed(store_->AddCustomItem(item));
}

Result<void> Calmora::DeleteItem(std::string_view key) { return changed(store_->DeleteItem(key)); }

Result<void> Calmora::SetIntervalMinutes(std::int64_t minutes) {
  return changed(store_->SetIntervalMinutes(minutes));
}

Result<void> Calmora::SetLanguage(std::string_view locale) {
  return changed(store_->SetLanguage(locale));
}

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

Result<void> Calmora::Dismiss(std::string_view action) {
  if (platform_.IsMainThread()) return Fail("dismiss cannot run on the main thread");
  const scheduler::Dismissal dismissal = sched_->Dismiss(action);
  if (!dismissal.Closed || action != "done") return {};
  return changed(store_->RecordCompletion(dismissal.Item.Key));
}

Result<void> Calmora::Quit() {
  platform_.Quit();
  return {};
}

Result<void> Calmora::changed(Result<void> err) {
  auto payload = EncodeState(State());
  if (!payload) {
    if (!err) return err;
    return std::unexpected(payload.error());
  }
  platform_.Broadcast(kStateEvent, std::move(*payload));
  if (onChanged_) onChanged_();
  return err;
}

void Calmora::OnChanged(std::function<void()> listener) { onChanged_ = std::move(listener); }

}  // namespace calmora::app
