/*
 * Hands out one AppInfo, built on first use from the build-time values.
 */
#include "shell/app_info.h"

#include "shell/app_info_values.h"

namespace calmora::shell {

const AppInfo& App() {
  static const AppInfo info{kAppName, kAppVersion, kAppIdentifier};
  return info;
}

}  // namespace calmora::shell
