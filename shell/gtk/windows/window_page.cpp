// The page side of a window: its address, the events it is sent, the
// bridge's messages from it, and what it may load.

#include <string_view>
#include <utility>

#include "common/utf8.h"
#include "shell/gtk/pages/pages.h"
#include "shell/gtk/windows/web_engine.h"
#include "shell/gtk/windows/window.h"

namespace calmora::shell::gtk {
namespace {

// Arguments arrive as named values; no script text is ever built from data.
constexpr char kEmitBody[] =
    "const emit = window.__calmoraEmit;\n"
    "if (typeof emit === 'function') emit(name, payload);";

std::string StringProperty(JSCValue* object, const char* name) {
  std::string text;
  const auto value = GObjectPtr<JSCValue>::Adopt(jsc_value_object_get_property(object, name));
  if (value && jsc_value_is_string(value.get())) {
    char* chars = jsc_value_to_string(value.get());
    text = chars;
    g_free(chars);
  }
  return text;
}

int IntProperty(JSCValue* object, const char* name) {
  int number = 0;
  const auto value = GObjectPtr<JSCValue>::Adopt(jsc_value_object_get_property(object, name));
  if (value && jsc_value_is_number(value.get())) {
    const double d = jsc_value_to_double(value.get());
    if (d >= 0 && d < 1e6) number = static_cast<int>(d);
  }
  return number;
}

std::string PageAddress(std::string_view page) {
  std::string address(kPageOrigin);
  if (!page.starts_with('/')) address += '/';
  address += page;
  return address;
}

}  // namespace

void GtkWindowImpl::Load() {
  CALMORA_ASSERT_MAIN_THREAD(host_);
  if (!view_) return;
  const std::string address = PageAddress(options_.page);
  webkit_web_view_load_uri(view_, address.c_str());
}

std::string GtkWindowImpl::Uri() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

void GtkWindowImpl::Deliver(const std::shared_ptr<const PageEvent>& event) {
  CALMORA_ASSERT_MAIN_THREAD(host_);
  if (!window_) return;
  if (pageReady_) {
    send(*event);
    return;
  }
  held_.push_back(event);
  if (held_.size() > kMaxHeldEvents) held_.pop_front();
}

void GtkWindowImpl::send(const PageEvent& event) {
  // Never to a page of another origin, and only text a JS string can hold.
  if (!IsAppPageUri(Uri())) return;
  if (!utf8::Valid(event.name, utf8::Nul::kRefused) ||
      !utf8::Valid(event.payload, utf8::Nul::kRefused)) {
    return;
  }
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert_value(&dict, "name", g_variant_new_string(event.name.c_str()));
  g_variant_dict_insert_value(&dict, "payload", g_variant_new_string(event.payload.c_str()));
  const auto arguments = VariantPtr::Adopt(g_variant_ref_sink(g_variant_dict_end(&dict)));
  webkit_web_view_call_async_javascript_function(view_, kEmitBody, -1, arguments.get(), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

void GtkWindowImpl::pageReady() {
  if (pageReady_ || !window_) return;
  pageReady_ = true;
  host_.TrimHeapSoon();
  // A window shown while its page loaded waits for its first frame from now.
  if (revealing_) armRevealTimer(kRevealTimeoutMs);
  auto held = std::move(held_);
  held_.clear();
  for (const auto& event : held) send(*event);
}

void GtkWindowImpl::fireReadyToShow() {
  if (readyFired_ || !window_) return;
  readyFired_ = true;
  if (!readyToShow_) return;
  auto keep = shared_from_this();
  auto handler = readyToShow_;
  handler();
}

void GtkWindowImpl::report(JSCValue* value) {
  if (!window_ || !jsc_value_is_object(value) || !IsAppPageUri(Uri())) return;
  const std::string kind = StringProperty(value, "kind");
  if (kind == "ready") {
    fitHeight(IntProperty(value, "height"));
    pageReady();
    fireReadyToShow();
  } else if (kind == "height") {
    fitHeight(IntProperty(value, "value"));
  } else if (kind == "painted") {
    endReveal();
  } else if (kind == "escape") {
    if (options_.panel) requestClose();
  }
}

gboolean GtkWindowImpl::onCallMessage(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  // Both texts are taken byte for byte (see PageString): a name or arguments
  // cut short at a NUL would run a call the page never made. Arguments left
  // out count as none; arguments that are no string fail as text that is no
  // JSON array.
  std::string method;
  std::string args = "[]";
  if (jsc_value_is_object(value)) {
    const auto name = GObjectPtr<JSCValue>::Adopt(jsc_value_object_get_property(value, "method"));
    method = PageString(name.get()).value_or("");
    const auto given = GObjectPtr<JSCValue>::Adopt(jsc_value_object_get_property(value, "args"));
    if (given && !jsc_value_is_undefined(given.get())) args = PageString(given.get()).value_or("");
  }
  window->host_.HandleCall(window->Uri(), std::move(method), std::move(args), reply,
                           jsc_value_get_context(value));
  return TRUE;
}

gboolean GtkWindowImpl::onReportMessage(WebKitUserContentManager*, JSCValue* value,
                                        WebKitScriptMessageReply*, gpointer self) {
  static_cast<GtkWindowImpl*>(self)->report(value);
  return TRUE;  // the page gets undefined
}

void GtkWindowImpl::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  // A new document: hold events until it reports itself ready. The window
  // is shown on that report too, not when loading finishes: by then the
  // page's scripts may not have drawn anything yet.
  if (event == WEBKIT_LOAD_STARTED) window->pageReady_ = false;
}

gboolean GtkWindowImpl::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri && IsAppPageUri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // Show what the pages consist of; never start a download.
      if (webkit_response_policy_decision_is_mime_type_supported(
              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void GtkWindowImpl::onWebProcessTerminated(WebKitWebView* view,
                                           WebKitWebProcessTerminationReason reason, gpointer) {
  // A crashed page would leave an empty window: load it again.
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_reload(view);
}

}  // namespace calmora::shell::gtk
