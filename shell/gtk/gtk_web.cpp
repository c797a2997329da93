/*
 * Builds the WebKit pieces that every window shares and answers requests for the app's page scheme
 * from page files held in memory. The constructor makes an ephemeral context with a slower memory
 * poll. It registers the scheme as secure and CORS-enabled, with serve as its handler. It switches
 * off settings the views will not use and prepares the runtime script for top frames of calmora
 * addresses. NewContentManager and NewView then give each window its own manager and a view that
 * shares the context and settings. serve looks the requested path up in the pages and replies with
 * its bytes and security headers.
 */
#include "shell/gtk/gtk_web.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>

#include "shell/gtk/gtk_pages.h"

namespace calmora::embedded {
extern const std::string_view bridge_runtime;
}

namespace calmora::shell::gtk {
namespace {

// The request is failed as not found whatever the cause, with `message` as the text the page sees.
void FailRequest(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);  // the request keeps a copy
}

// Five minutes between measurements, against the 30 s default noted below; the setter takes
// seconds.
constexpr double kMemoryPollSeconds = 300;

GObjectPtr<WebKitWebContext> NewContext() {
  // Ephemeral: the pages keep nothing of their own, so nothing goes to disk.
  const auto data =
      GObjectPtr<WebKitWebsiteDataManager>::Adopt(webkit_website_data_manager_new_ephemeral());
  // The web process measures its own memory every 30 s by default, and each
  // measurement wakes its allocator and collector too; two small pages need
  // far less watching.
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
  auto context = GObjectPtr<WebKitWebContext>::Adopt(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                      "memory-pressure-settings", memory, nullptr)));
  webkit_memory_pressure_settings_free(memory);  // the context keeps a copy
  return context;
}

}  // namespace

WebEngine::WebEngine(const std::vector<PageFile>& pages)
    : pages_(pages),
      context_(NewContext()),
      settings_(GObjectPtr<WebKitSettings>::Adopt(webkit_settings_new())) {
  // Two small local pages: no memory cache worth keeping, no back/forward cache.
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Module scripts and crossorigin assets need the scheme to be secure and
  // CORS-enabled.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  // A std::string gives the C calls below a NUL-terminated copy of kPageScheme.
  const std::string scheme(kPageScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // The engine itself is the handler's data, with no destroy notify; requests reach the const
  // serve through the static trampoline.
  webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), &WebEngine::serve, this,
                                         nullptr);

  // These settings are shared by every view NewView makes, so each switch here applies to all
  // windows at once.
  webkit_settings_set_enable_page_cache(settings_.get(), FALSE);
  webkit_settings_set_enable_developer_extras(settings_.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings_.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings_.get(), FALSE);
  webkit_settings_set_enable_webgl(settings_.get(), FALSE);
  webkit_settings_set_enable_webaudio(settings_.get(), FALSE);
  webkit_settings_set_enable_media(settings_.get(), FALSE);
  webkit_settings_set_enable_html5_database(settings_.get(), FALSE);

  // bridge_runtime is a string_view, so it is copied to get the NUL-terminated source that
  // webkit_user_script_new needs.
  const std::string source(calmora::embedded::bridge_runtime);
  const char* allow[] = {"calmora://*/*", nullptr};
  runtime_ = UserScriptPtr::Adopt(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
}

// Every manager gets the same runtime script object, which the engine keeps in runtime_ for the
// next window.
GObjectPtr<WebKitUserContentManager> WebEngine::NewContentManager() const {
  auto manager = GObjectPtr<WebKitUserContentManager>::Adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_add_script(manager.get(), runtime_.get());
  return manager;
}

// Both channels are registered in the default script world (null world name), with reply support,
// so page messages can receive an answer.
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
    // A related view takes its web context from `related`, so the context property is left unset
    // here.
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                        "user-content-manager", manager, "settings",
                                        settings_.get(), nullptr));
  }
  // Without a relation, the view joins this engine's context, which carries the page scheme
  // handler.
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                      "user-content-manager", manager, "settings", settings_.get(),
                                      nullptr));
}

// GLib trampoline: recovers the engine from the user data that the constructor registered.
void WebEngine::serve(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<const WebEngine*>(self)->serve(request);
}

void WebEngine::serve(WebKitURISchemeRequest* request) const {
  // Without flags, g_uri_parse returns null for an address it cannot parse, and that request is
  // failed.
  const auto uri = UriPtr::Adopt(
      g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr));
  if (!uri) {
    FailRequest(request, "malformed page address");
    return;
  }
  const char* host = g_uri_get_host(uri.get());
  const PageFile* file = nullptr;
  // Only kPageHost is served; another host or none leaves file null. Example: an address with that
  // host and path /index.html looks up /index.html in pages_.
  if (host && std::string_view(host) == kPageHost) {
    file = FindPage(pages_, g_uri_get_path(uri.get()));
  }
  if (!file) {
    FailRequest(request, "no such page file");
    return;
  }

  // The page's byte count is both the stream's length and the response's declared length.
  const auto size = static_cast<gssize>(file->bytes.size());
  // The stream reads the page's bytes in place with no destroy notify, so it relies on the bytes
  // held by pages_ staying alive.
  const auto stream = GObjectPtr<GInputStream>::Adopt(
      g_memory_input_stream_new_from_data(file->bytes.data(), size, nullptr));
  const auto response = GObjectPtr<WebKitURISchemeResponse>::Adopt(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  const std::string mime(file->mime);
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string policy(kContentSecurityPolicy);
  // The policy string is copied because the libsoup call needs a NUL-terminated value.
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  // nosniff holds the browser to the declared type, which module scripts and style sheets are
  // checked against.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  // WebKit takes its own reference to the response; the local stream and response pointers drop
  // theirs when serve returns.
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace calmora::shell::gtk
