#pragma once

// The WebKit side shared by every window: one web context serving the app's
// page scheme (pages/scheme.h), one settings object and the bridge's runtime
// script. Views made here share one web process.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/core/ref.h"
#include "shell/gtk/shell.h"

namespace calmora::shell::gtk {

// Names of the two message channels the runtime script posts to.
inline constexpr char kCallChannel[] = "calmora";
inline constexpr char kReportChannel[] = "calmoraReport";

// The text of a JavaScript string as UTF-8, byte for byte: NUL characters
// and whatever follows them included. A lone UTF-16 surrogate, which UTF-8
// cannot carry, is written in the three-byte form that no UTF-8 check
// accepts, so it is refused wherever the text is checked instead of cutting
// the text short there (as JavaScriptCore's own conversion does). Nullopt
// when `value` is no string.
std::optional<std::string> PageString(JSCValue* value);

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
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitSettings> settings_;
  UserScriptPtr runtime_;
};

}  // namespace calmora::shell::gtk
