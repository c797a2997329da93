#pragma once

// The WebKit side shared by every window: one web context with the app's page
// scheme, one settings object and the bridge's runtime script. Views made here
// share one web process.

#include <webkit2/webkit2.h>

#include <vector>

#include "shell/gtk/gtk_ref.h"
#include "shell/gtk/gtk_shell.h"

namespace calmora::shell::gtk {

// Names of the two message channels the runtime script posts to.
inline constexpr char kCallChannel[] = "calmora";
inline constexpr char kReportChannel[] = "calmoraReport";

class WebEngine {
 public:
  // After the toolkit has started. `pages` must outlive the engine.
  explicit WebEngine(const std::vector<PageFile>& pages);

  WebEngine(const WebEngine&) = delete;
  WebEngine& operator=(const WebEngine&) = delete;

  // A content manager for one view, carrying the runtime script. Connect to
  // its message signals, then call RegisterChannels.
  GObjectPtr<WebKitUserContentManager> NewContentManager() const;
  static void RegisterChannels(WebKitUserContentManager* manager);

  // A new view using `manager`, in the web process of `related` when given.
  // Floating reference, as from webkit_web_view_new.
  WebKitWebView* NewView(WebKitWebView* related, WebKitUserContentManager* manager) const;

 private:
  static void serve(WebKitURISchemeRequest* request, gpointer self);
  void serve(WebKitURISchemeRequest* request) const;

  const std::vector<PageFile>& pages_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitSettings> settings_;
  UserScriptPtr runtime_;
};

}  // namespace calmora::shell::gtk
