// Calmora: a break reminder that lives in the system tray.

#include <cstdlib>

#include "app/launch.h"
#include "app/service.h"
#include "shell/gtk/gtk_shell.h"
#ifdef CALMORA_TEST_HOOKS
#include "shell/gtk/gtk_test_hooks.h"
#endif

int main() {
  using namespace calmora;

  // Set-up: the shell, its pages, and the first ready step. The declaration
  // of "state:changed" is the service's (app::kStateEvent).
  auto shell = shell::gtk::CreateShell();
  shell->RegisterPages(shell::gtk::AppPages());
#ifdef CALMORA_TEST_HOOKS
  shell->RegisterPages(shell::gtk::TestPages());
  const auto hooks = shell::gtk::InstallTestHooks(*shell);
#endif
  // No click-through step: X11 delivers the first click on a window that is
  // not active to that window, and the notification window, which never
  // takes the focus, gets its clicks all the same.

  // Entry point. There is no activation policy to set on Linux: the program
  // has no taskbar entry because none of its windows asks for one.
  shell->OnAllWindowsClosed([] {});  // closing the last window does not quit
  app::Calmora service(*shell);
  service.Bind();
  app::Running running;
  shell->Post([&] {
    if (auto launched = app::Launch(*shell, service, running); !launched) {
      app::FatalStop(launched.error().message);
    }
  });

  if (auto ran = shell->Run(); !ran) app::FatalStop(ran.error().message);
  // Nothing to save: every change was saved when it was made. The scheduler
  // and the other long-lived objects go with the process; destroying them
  // would wait for loops that may still be in a step.
  std::exit(0);
}
