#pragma once

// The language a first start speaks: the desktop's, as gettext finds it.

#include <functional>
#include <string_view>

#include "store/items.h"

namespace calmora::store {

// Reads an environment variable: its value, or null when it is not set.
using EnvironmentReader = std::function<const char*(const char* name)>;

// The desktop's language the way gettext picks a message catalogue: the
// first entry of LANGUAGE, then the first set of LC_ALL, LC_MESSAGES and
// LANG; but a "C" or "POSIX" locale chooses no language, whatever LANGUAGE
// says. Chinese for a "zh" language, English for any other; Chinese when no
// language is chosen.
Locale DesktopLanguage(const EnvironmentReader& env);

// The same, from this process's environment.
Locale DesktopLanguage();

}  // namespace calmora::store
