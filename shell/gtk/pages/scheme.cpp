/*
 * Answers WebKit requests for the app scheme from a table of embedded page files. ServePages
 * registers Serve as the handler and passes the table as user data, so the table must live as long
 * as the context. Serve parses the address, checks the host and looks the path up with FindPage,
 * then either fails the request or passes the file to Respond. Respond wraps the bytes in a stream
 * without copying them and sets the content type and security headers. When GLib drops its last
 * reference to the bytes, their memory pages are released.
 */
#include "shell/gtk/pages/scheme.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <string_view>

#include "shell/gtk/core/ref.h"
#include "shell/gtk/pages/pages.h"

namespace calmora::shell::gtk {
namespace {

// Every failure is reported as G_IO_ERROR_NOT_FOUND, with only the message telling the cases
// apart.
void FailRequest(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);  // the request keeps a copy
}

// The file's bytes as a stream that borrows them.
GObjectPtr<GInputStream> FileStream(const PageFile& file) {
  // Once WebKit has read the file and let go of it, its pages of the program's
  // image go back to the kernel (they come back from the image when next served).
  auto served = std::make_unique<std::string_view>(file.bytes);
  // Ownership of the heap-allocated view passes to GLib through the user-data pointer and comes
  // back in the free function. Each served copy therefore releases its pages once, when the last
  // reference to the bytes goes.
  GBytes* bytes = g_bytes_new_with_free_func(
      file.bytes.data(), file.bytes.size(),
      [](gpointer data) {
        // Taking the pointer back into a unique_ptr deletes the view once its pages have been
        // released.
        const std::unique_ptr<std::string_view> done(static_cast<std::string_view*>(data));
        ReleaseResidentPages(*done);
      },
      served.release());
  // The memory stream holds its own reference to the bytes, so dropping this one leaves the stream
  // as their only owner.
  auto stream = GObjectPtr<GInputStream>::Adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  return stream;
}

// The file's mime view is copied into a std::string because the C calls need a null-terminated
// string, and a string_view does not carry one.
void Respond(WebKitURISchemeRequest* request, const PageFile& file) {
  const auto size = static_cast<gssize>(file.bytes.size());
  const auto stream = FileStream(file);
  const auto response = GObjectPtr<WebKitURISchemeResponse>::Adopt(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  const std::string mime(file.mime);
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  // Content-Type goes both on the response and into the header list, next to the policy and
  // nosniff headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string policy(kContentSecurityPolicy);
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Runs for every request of the scheme; `data` is the vector given to ServePages.
void Serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& pages = *static_cast<const std::vector<PageFile>*>(data);
  const auto uri = UriPtr::Adopt(
      g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr));
  // An address that does not parse fails instead of being matched.
  if (!uri) {
    FailRequest(request, "malformed page address");
    return;
  }
  // Only the host "app" is served; a missing or different host fails like an unknown path. GUri
  // keeps the query and fragment apart from the path, so "/notification.html?key=..." is looked up
  // as "/notification.html".
  const char* host = g_uri_get_host(uri.get());
  const PageFile* file = host && std::string_view(host) == kPageHost
                             ? FindPage(pages, g_uri_get_path(uri.get()))
                             : nullptr;
  if (!file) {
    FailRequest(request, "no such page file");
    return;
  }
  Respond(request, *file);
}

}  // namespace

// The scheme is marked secure and CORS-enabled before its handler is registered. The const_cast
// only fits the gpointer parameter, since Serve reads the vector as const.
void ServePages(WebKitWebContext* context, const std::vector<PageFile>& pages) {
  // Module scripts and crossorigin assets need the scheme to be secure and
  // CORS-enabled.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  const std::string scheme(kPageScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &Serve,
                                         const_cast<std::vector<PageFile>*>(&pages), nullptr);
}

}  // namespace calmora::shell::gtk
