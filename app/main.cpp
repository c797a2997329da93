// Calmora: a break reminder that lives in the system tray.

#include <memory>

#include "app/launch.h"
#include "app/service.h"
#include "scheduler/timing.h"
#include "shell/gtk/gtk_shell.h"
#ifdef CALMORA_TEST_HOOKS
#include <cstdlib>

#include "shell/gtk/gtk_test_hooks.h"
#endif

namespace {

#ifdef CALMORA_TEST_HOOKS
// The end-to-end harness may run the scheduler's clock faster:
// CALMORA_TEST_TIME_SCALE=60 makes a minute pass in a second.
std::shared_ptr<calmora::scheduler::Timing> HarnessTiming() {
  const char* text = std::getenv("CALMORA_TEST_TIME_SCALE");
  if (!text || !*text) return nullptr;
  char* end = nullptr;
  const double scale = std::strtod(text, &end);
  if (*end != '\0') return nullptr;
  return calmora::scheduler::ScaledTiming(scale);
}
#endif

}  // namespace

int main() {
  using namespace calmora;

  // Set-up: the shell and its pages. The declaration of "state:changed" is
  // the service's (app::kStateEvent).
  auto shell = shell::gtk::CreateShell();
  // One Calmora per user: a second start asks the first to show its panel
  // and ends here, before it reads or writes anything.
  if (!shell->ClaimInstance()) return 0;
  shell->RegisterPages(shell::gtk::AppPages());
  std::shared_ptr<scheduler::Timing> timing;
#ifdef CALMORA_TEST_HOOKS
  shell->RegisterPages(shell::gtk::TestPages());
  const auto hooks = shell::gtk::InstallTestHooks(*shell);
  timing = HarnessTiming();
#endif

  shell->OnAllWindowsClosed([] {});  // closing the last window does not quit
  app::Calmora service(*shell);
  service.Bind();
  app::Running running;
  // Before the event loop, and so before the toolkit starts (loading and
  // probing the display takes a few hundred milliseconds): the tray item is
  // on the bus, and the tray shows it, while that goes on. The panel and the
  // scheduler's start follow from the loop.
  if (auto launched = app::Launch(*shell, service, running, timing); !launched) {
    app::FatalStop(launched.error().message);
  }

  if (auto ran = shell->Run(); !ran) app::FatalStop(ran.error().message);
  // The shell has closed every window and answered or settled every page
  // call; nothing runs on its threads any more. Nothing is left to save:
  // every change was saved when it was made. The long-lived objects now go
  // in reverse order: the scheduler stops and joins its loop first, the
  // shell goes last.
  return 0;
}
