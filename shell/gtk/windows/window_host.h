#pragma once

// What a window needs of the platform that opened it, and no more: the
// main-thread check, where the core's origin is on the screen, a web view of
// its own, a way to hand on its page's calls, and a word when it closes.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "shell/gtk/core/ref.h"

namespace calmora::shell::gtk {

class GtkWindowImpl;

// A new web view and its own content manager, which carries the bridge's
// runtime script. The view is a floating reference, as from
// webkit_web_view_new; connect to the manager's message signals, then call
// WebEngine::RegisterChannels.
struct WebViewParts {
  GObjectPtr<WebKitUserContentManager> manager;
  WebKitWebView* view = nullptr;
};

// All on the main thread.
class WindowHost {
 public:
  virtual bool IsMainThread() const = 0;

  // The primary monitor's top-left corner in screen coordinates: the origin
  // of the core's coordinates.
  virtual GdkPoint ScreenOrigin() const = 0;

  // The parts of a new window's view, in the web process the open windows
  // share.
  virtual WebViewParts NewWebView() = 0;

  // A page call that arrived from the page at `pageUri`; settles `reply`
  // exactly once, also when the application quits before the answer.
  virtual void HandleCall(std::string_view pageUri, std::string method, std::string argsJson,
                          WebKitScriptMessageReply* reply, JSCContext* context) = 0;

  // The window has closed: its toolkit objects are gone.
  virtual void WindowClosed(const GtkWindowImpl& window) = 0;

  // After a page has loaded or a window has closed: once the steps queued by
  // then have run, the C heap's free pages go back to the kernel (glibc keeps
  // them otherwise), and a prewarmed view a window has taken over goes.
  // Asked twice before that, it trims once.
  virtual void TrimHeapSoon() = 0;

 protected:
  ~WindowHost() = default;
};

}  // namespace calmora::shell::gtk
