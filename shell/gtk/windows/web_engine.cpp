#include "shell/gtk/windows/web_engine.h"

#include <malloc.h>

#include <string>

#include "shell/gtk/pages/scheme.h"

namespace calmora::embedded {
extern const std::string_view bridge_runtime;
}

namespace calmora::shell::gtk {
namespace {

constexpr double kMemoryPollSeconds = 300;

// Appends a JavaScript string whose UTF-16 is well formed.
void AppendWellFormed(std::string& out, JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (!bytes) return;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  if (data) out.append(data, size);
  g_bytes_unref(bytes);
}

// Null for a well-formed string; else its pieces: the runs between lone
// surrogates (strings) and each lone surrogate's code unit (a number). With
// the "u" flag, \p{Cs} matches only surrogates that are not part of a pair.
constexpr char kSplitLoneSurrogates[] =
    "(s) => s.isWellFormed() ? null : "
    "s.split(/(\\p{Cs})/u).map((p, i) => i % 2 ? p.charCodeAt(0) : p)";

GObjectPtr<WebKitWebContext> NewContext() {
  // Ephemeral: the pages keep nothing of their own, so nothing goes to disk.
  const auto data =
      GObjectPtr<WebKitWebsiteDataManager>::Adopt(webkit_website_data_manager_new_ephemeral());
  // Where the user has turned WebKit's memory watching back on, the web
  // process would measure its own memory every 30 s, and each measurement
  // wakes its allocator and collector too; two small pages need far less
  // watching.
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
  auto context = GObjectPtr<WebKitWebContext>::Adopt(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                      "memory-pressure-settings", memory, nullptr)));
  webkit_memory_pressure_settings_free(memory);  // the context keeps a copy
  return context;
}

}  // namespace

std::optional<std::string> PageString(JSCValue* value) {
  if (!value || !jsc_value_is_string(value)) return std::nullopt;
  JSCContext* context = jsc_value_get_context(value);
  const auto split = GObjectPtr<JSCValue>::Adopt(
      jsc_context_evaluate(context, kSplitLoneSurrogates, sizeof kSplitLoneSurrogates - 1));
  GObjectPtr<JSCValue> pieces;
  if (split && jsc_value_is_function(split.get())) {
    pieces = GObjectPtr<JSCValue>::Adopt(
        jsc_value_function_call(split.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
  }
  std::string text;
  if (!pieces || !jsc_value_is_array(pieces.get())) {
    AppendWellFormed(text, value);
    return text;
  }
  const auto count =
      GObjectPtr<JSCValue>::Adopt(jsc_value_object_get_property(pieces.get(), "length"));
  const auto n = static_cast<guint>(jsc_value_to_int32(count.get()));
  for (guint i = 0; i < n; ++i) {
    const auto piece =
        GObjectPtr<JSCValue>::Adopt(jsc_value_object_get_property_at_index(pieces.get(), i));
    if (jsc_value_is_string(piece.get())) {
      AppendWellFormed(text, piece.get());
    } else {
      const auto unit = static_cast<unsigned>(jsc_value_to_int32(piece.get()));
      text += static_cast<char>(0xE0 | (unit >> 12));
      text += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return text;
}

WebEngine::WebEngine(const std::vector<PageFile>& pages)
    : context_(NewContext()), settings_(GObjectPtr<WebKitSettings>::Adopt(webkit_settings_new())) {
  // A page may send a call of many megabytes. glibc serves a block that big
  // with mmap and gives it back on free, but then raises its threshold to
  // that size, so the next big texts come from the calling thread's heap,
  // which keeps them after they are freed: a few big calls would leave tens
  // of megabytes behind. Fixing the threshold at glibc's default keeps every
  // big block mmapped.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // Two small local pages: no memory cache worth keeping, no back/forward cache.
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  ServePages(context_.get(), pages);

  webkit_settings_set_enable_page_cache(settings_.get(), FALSE);
  webkit_settings_set_enable_developer_extras(settings_.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings_.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings_.get(), FALSE);
  webkit_settings_set_enable_webgl(settings_.get(), FALSE);
  webkit_settings_set_enable_webaudio(settings_.get(), FALSE);
  webkit_settings_set_enable_media(settings_.get(), FALSE);
  webkit_settings_set_enable_html5_database(settings_.get(), FALSE);

  const std::string source(calmora::embedded::bridge_runtime);
  const char* allow[] = {"calmora://*/*", nullptr};
  runtime_ = UserScriptPtr::Adopt(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
}

GObjectPtr<WebKitUserContentManager> WebEngine::NewContentManager() const {
  auto manager = GObjectPtr<WebKitUserContentManager>::Adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_add_script(manager.get(), runtime_.get());
  return manager;
}

void WebEngine::RegisterChannels(WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kCallChannel,
                                                                         nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kReportChannel,
                                                                         nullptr);
}

WebKitWebView* WebEngine::NewView(WebKitWebView* related, WebKitUserContentManager* manager) const {
  // Each view has its own content manager so that every message names its
  // window; relating the views still keeps them in one web process.
  if (related) {
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                        "user-content-manager", manager, "settings",
                                        settings_.get(), nullptr));
  }
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                      "user-content-manager", manager, "settings", settings_.get(),
                                      nullptr));
}

}  // namespace calmora::shell::gtk
