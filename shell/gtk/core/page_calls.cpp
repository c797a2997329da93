#include "shell/gtk/core/page_calls.h"

#include <exception>
#include <utility>

#include "common/utf8.h"
#include "shell/gtk/core/ref.h"
#include "shell/gtk/pages/pages.h"

namespace calmora::shell::gtk {

// A page call waiting for its answer.
class PendingCall {
 public:
  PendingCall(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(ReplyPtr::Share(reply)), context_(GObjectPtr<JSCContext>::Share(context)) {}

  // The page decodes the JSON text itself, so any result the service can
  // encode reaches it unchanged. Only the first answer counts.
  void Settle(const Result<std::string>& result) {
    if (!reply_) return;
    if (result) {
      auto value =
          GObjectPtr<JSCValue>::Adopt(jsc_value_new_string(context_.get(), result->c_str()));
      webkit_script_message_reply_return_value(reply_.get(), value.get());
    } else {
      // WebKit takes the message as a C string of UTF-8: a message that was
      // not would reach the page as something else than a failure.
      webkit_script_message_reply_return_error_message(reply_.get(),
                                                       utf8::Mend(result.error().message).c_str());
    }
    reply_.reset();
  }

 private:
  ReplyPtr reply_;
  GObjectPtr<JSCContext> context_;
};

namespace {

// Nothing may unwind through the C main loop into WebKit.
void SafeDispatch(const ServiceDispatch& dispatch, std::string_view method, std::string_view args,
                  const ServiceReply& reply) {
  try {
    dispatch(method, args, reply);
  } catch (const std::exception& e) {
    reply(Fail(std::string("internal error: ") + e.what()));
  } catch (...) {
    reply(Fail("internal error"));
  }
}

}  // namespace

PageCalls::PageCalls() = default;
PageCalls::~PageCalls() = default;

void PageCalls::Bind(std::string name, ServiceDispatch dispatch) {
  services_.insert_or_assign(std::move(name), std::move(dispatch));
}

void PageCalls::Handle(std::string_view pageUri, std::string method, std::string argsJson,
                       WebKitScriptMessageReply* reply, JSCContext* context, bool quitting) {
  auto pending = std::make_unique<PendingCall>(reply, context);
  // Only the app's own pages may reach the service.
  if (!IsAppPageUri(pageUri)) {
    pending->Settle(Fail("calls are accepted only from the app's own pages"));
    return;
  }
  const auto dot = method.find('.');
  const auto service = dot == std::string::npos
                           ? services_.end()
                           : services_.find(std::string_view(method).substr(0, dot));
  if (service == services_.end()) {
    pending->Settle(Fail("no such method: " + utf8::Excerpt(method)));
    return;
  }
  if (quitting) {
    pending->Settle(Fail("the application is quitting"));
    return;
  }
  const std::uint64_t id = ++lastId_;
  pending_.emplace(id, std::move(pending));
  // A change is answered once it is saved, after this returns; the rest
  // during the call.
  SafeDispatch(service->second, method, argsJson,
               [this, id](Result<std::string> result) { settle(id, result); });
}

void PageCalls::settle(std::uint64_t id, const Result<std::string>& result) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) return;
  const std::unique_ptr<PendingCall> call = std::move(found->second);
  pending_.erase(found);
  call->Settle(result);
  if (pending_.empty() && idle_) idle_();
}

void PageCalls::FinishAll() {
  // Changes whose saves had not come back: their pages are closed, but each
  // reply is settled all the same.
  const auto calls = std::move(pending_);
  pending_.clear();
  for (const auto& [id, call] : calls) call->Settle(Fail("the application is quitting"));
}

}  // namespace calmora::shell::gtk
