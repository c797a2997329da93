#pragma once

// The pages' calls to the services bound to the shell: a call goes to the
// service its method names ("settings.get" to "settings") and is answered
// exactly once, also when the application quits before the answer. Main
// thread only.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "shell/platform.h"

namespace calmora::shell::gtk {

class PendingCall;

class PageCalls {
 public:
  PageCalls();
  ~PageCalls();

  PageCalls(const PageCalls&) = delete;
  PageCalls& operator=(const PageCalls&) = delete;

  void Bind(std::string name, ServiceDispatch dispatch);

  // A call from the page at `pageUri`. Settles `reply` exactly once: at once
  // when the call is refused (another origin, no such service, `quitting`),
  // else when the service answers, or at FinishAll.
  void Handle(std::string_view pageUri, std::string method, std::string argsJson,
              WebKitScriptMessageReply* reply, JSCContext* context, bool quitting);

  // Settles every call still waiting for its answer: the application is
  // quitting.
  void FinishAll();

  // Whether no call waits for its answer. The web engine is never released
  // while one does: its reply must reach a live engine.
  bool Idle() const { return pending_.empty(); }
  // Runs (on the main thread) each time the last waiting call is settled.
  void OnIdle(std::function<void()> handler) { idle_ = std::move(handler); }

 private:
  void settle(std::uint64_t id, const Result<std::string>& result);

  // Calls waiting for their answer (a change waits for its save), by id.
  std::map<std::uint64_t, std::unique_ptr<PendingCall>> pending_;
  std::uint64_t lastId_ = 0;
  std::map<std::string, ServiceDispatch, std::less<>> services_;
  std::function<void()> idle_;
};

}  // namespace calmora::shell::gtk
