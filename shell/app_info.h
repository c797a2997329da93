#pragma once

#include <string_view>

namespace calmora::shell {

// The application's identity, fixed at build time.
struct AppInfo {
  std::string_view name;
  std::string_view version;
  std::string_view identifier;
};

const AppInfo& App();

}  // namespace calmora::shell
