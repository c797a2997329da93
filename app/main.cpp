// Calmora: a break reminder that lives in the system tray.

#include <memory>

#include "app/launch.h"
#include "app/service.h"
#include "shell/gtk/shell.h"
#ifdef CALMORA_TEST_HOOKS
#include "shell/gtk/harness/test_hooks.h"
#endif

int main() {
  using namespace calmora;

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
