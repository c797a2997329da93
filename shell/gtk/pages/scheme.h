#pragma once

// The app's page scheme (calmora://app/...) on a WebKit web context: every
// request is answered from the table of embedded page files, with the
// headers of pages.h.

#include <webkit2/webkit2.h>

#include <vector>

#include "shell/gtk/shell.h"

namespace calmora::shell::gtk {

// Registers the scheme on `context`, secure and CORS-enabled, and serves
// `pages` under it. `pages` must outlive the context.
void ServePages(WebKitWebContext* context, const std::vector<PageFile>& pages);

}  // namespace calmora::shell::gtk
