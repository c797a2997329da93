#include "store/desktop_language.h"

#include <cstdlib>
#include <string>

namespace calmora::store {
namespace {

// "zh" for a Chinese language tag ("zh", "zh_CN.UTF-8", "zh-Hant"), else "en".
Locale FromTag(std::string_view tag) {
  const bool chinese =
      tag.starts_with("zh") && (tag.size() == 2 || tag[2] == '_' || tag[2] == '-' ||
                                tag[2] == '.' || tag[2] == '@');
  return chinese ? "zh" : "en";
}

}  // namespace

Locale DesktopLanguage(const EnvironmentReader& env) {
  const auto set = [&](const char* name) -> std::string_view {
    const char* value = env(name);
    return value ? std::string_view(value) : std::string_view();
  };
  std::string_view locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = set(name);
    if (!locale.empty()) break;
  }
  // The C locale is no language at all: the program's own default, whatever
  // LANGUAGE asks (gettext ignores it there too).
  if (locale == "C" || locale == "POSIX" || locale.starts_with("C.")) return "zh";
  if (const std::string_view language = set("LANGUAGE"); !language.empty()) {
    return FromTag(language.substr(0, language.find(':')));
  }
  return locale.empty() ? "zh" : FromTag(locale);
}

Locale DesktopLanguage() {
  return DesktopLanguage([](const char* name) { return std::getenv(name); });
}

}  // namespace calmora::store
