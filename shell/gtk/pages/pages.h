#pragma once

// The embedded page files: which file a request names, its MIME type and the
// headers it goes out with (scheme.h serves them). No toolkit code here: the
// build tool that embeds the files uses it too.

#include <span>
#include <string_view>

#include "shell/gtk/shell.h"

namespace calmora::shell::gtk {

// The origin every page is served from, and the prefix of every page address.
inline constexpr std::string_view kPageOrigin = "calmora://app";
inline constexpr std::string_view kPageScheme = "calmora";
inline constexpr std::string_view kPageHost = "app";

// Only the app's own origin may supply scripts, styles, images, fonts and
// connections; no frames, plugins, forms or base changes. Inline styles stay
// allowed: the exercise drawings are inserted as SVG markup that carries its
// own <style> element.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self' data:; connect-src 'self'; media-src 'none'; "
    "frame-src 'none'; child-src 'none'; worker-src 'none'; object-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// By file extension, case-insensitive; "application/octet-stream" when unknown.
std::string_view MimeTypeFor(std::string_view path);

// The file that a request path (without query or fragment) names. "" and "/"
// give "/index.html". The later of two tables' entries wins. Null when
// there is no such file.
const PageFile* FindPage(std::span<const PageFile> pages, std::string_view path);

// Whether `uri` is a page address of the app's own origin ("calmora://app/...").
bool IsAppPageUri(std::string_view uri);

// Hands the memory pages lying wholly inside `bytes` back to the kernel. For a
// page file compiled into the program's read-only data, once it has been
// served: the file is read again from the program's image when next served
// (pages are served at start and once per card), instead of staying resident
// for good. The contents never change. Pages shared with data around `bytes`
// are left alone.
void ReleaseResidentPages(std::string_view bytes);

}  // namespace calmora::shell::gtk
