// Calmora: a break reminder that lives in the system tray.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "app/launch.h"
#include "app/service.h"
#include "shell/app_info.h"
#include "shell/gtk/shell.h"
#ifdef CALMORA_TEST_HOOKS
#include "shell/gtk/harness/test_hooks.h"
#endif

namespace {

// `calmora <verb>` with a copy running: hands the verb over, prints its
// answer. Status 0 when it was done, 1 when it failed or nothing runs.
int SendToRunning(const calmora::app::Command& command) {
  const auto answer = calmora::shell::gtk::SendCommand(calmora::app::VerbName(command),
                                                       calmora::app::CommandArgument(command));
  if (!answer) {
    std::fprintf(stderr, "calmora: %s\n", answer.error().message.c_str());
    return 1;
  }
  if (!answer->empty()) std::printf("%s\n", answer->c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace calmora;

  // The command line: no verb (or "open") starts Calmora, or shows the panel
  // of the copy that runs; any other verb is for that copy.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto command = app::ParseCommand(args);
  if (!command) {
    std::fprintf(stderr, "calmora: %s\n%s", command.error().message.c_str(), app::Usage().c_str());
    return 2;
  }
  switch (command->verb) {
    case app::Verb::Help:
      std::fputs(app::Usage().c_str(), stdout);
      return 0;
    case app::Verb::Version:
      std::printf("calmora %s\n", std::string(shell::App().version).c_str());
      return 0;
    case app::Verb::None:
    case app::Verb::Open:
      break;
    default:
      return SendToRunning(*command);
  }

  // Set-up: the shell and its pages. The declaration of "state:changed" is
  // the service's (app::kStateEvent).
  auto shell = shell::gtk::CreateShell();
  // One Calmora per user: a second start asks the first to show its panel
  // and ends here, before it reads or writes anything.
  if (!shell->ClaimInstance()) return 0;
  shell->RegisterPages(shell::gtk::AppPages());
#ifdef CALMORA_TEST_HOOKS
  shell->RegisterPages(shell::gtk::TestPages());
  // Also the harness's faster clock (CALMORA_TEST_TIME_SCALE).
  const auto hooks = shell::gtk::InstallTestHooks(*shell);
#endif

  shell->OnAllWindowsClosed([] {});  // closing the last window does not quit
  app::Calmora service(*shell);
  service.Bind();
  app::Running running;
  // Before the event loop, and so before the toolkit starts (loading and
  // probing the display takes a few hundred milliseconds): the tray item is
  // on the bus, and the tray shows it, while that goes on. The panel and the
  // scheduler's start follow from the loop.
  if (auto launched = app::Launch(*shell, service, running); !launched) {
    app::FatalStop(launched.error().message);
  }
#ifdef CALMORA_TEST_HOOKS
  // The measurements' shorter keep period of the hidden panel, in
  // milliseconds of the program's clock (which the harness's time scale
  // speeds up as well).
  if (const char* keep = std::getenv("CALMORA_TEST_PANEL_KEEP_MS"); keep && *keep && running.menu) {
    running.menu->SetKeepPeriod(std::chrono::milliseconds(std::strtoll(keep, nullptr, 10)));
  }
#endif

  // The display gone in the middle of a toolkit call: a failed save gets its
  // last try, and the store's writer writes what it still has before the
  // process ends.
  shell->OnSuddenEnd([&running] {
    if (running.retry) running.retry->LastTry();
    running.store.reset();
  });

  if (auto ran = shell->Run(); !ran) app::FatalStop(ran.error().message);
  // The shell has closed every window and answered or settled every page
  // call. The long-lived objects now go in reverse order: the store's writer
  // writes what is still pending and is joined, and the shell goes last.
  return 0;
}
