#include "app/launch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/commands.h"
#include "app/first_start.h"
#include "common/local_time.h"

namespace calmora::app {

namespace {

// How long after a first start its notice comes: time for a tray to take
// the item.
constexpr std::chrono::seconds kFirstStartNoticeAfter{3};

// Tells the person, once each time, that changes cannot be saved any more
// and that they are saved again. Runs on the main thread, after Launch, so
// every object of `running` is there. The lines:
//   standard error  "calmora: changes cannot be saved: <error>"
//                   "calmora: changes are saved again"
//   event log       "save failed: <error>"
//                   "save recovered"
// and the tray item's tooltip says it (with the error) and asks for
// attention until a save works again.
void ReportSave(Running& running, const Result<void>& outcome) {
  const std::string line =
      outcome ? std::string("calmora: changes are saved again\n")
              : "calmora: changes cannot be saved: " + outcome.error().message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  if (outcome) {
    running.log->Printf("save recovered");
  } else {
    running.log->Printf("save failed: %s", outcome.error().message);
  }
  if (running.menu) {
    running.menu->SetSaveError(outcome ? std::nullopt
                                       : std::optional<std::string>(outcome.error().message));
  }
}

// What the tray item shows of the state.
menubar::TrayState TrayStateOf(Calmora& service, const Running& running) {
  const store::State state = service.State();
  menubar::TrayState tray;
  // Not shown paused for the moment before the scheduler starts.
  tray.running = state.Running || !running.started;
  tray.next = state.Next;
  tray.pausedUntil = state.PausedUntil;
  tray.resumesAt = state.ResumesAt;
  tray.cardShowing = running.sched->Showing().has_value();
  tray.anyEnabled = std::any_of(state.Items.begin(), state.Items.end(),
                                [](const store::NotifyItem& item) { return item.Enabled; });
  return tray;
}

// The command line (`calmora pause 1h`, `calmora status`…), which a new
// start sends to this copy.
void ServeCommands(shell::Platform& platform, Calmora& service, scheduler::Scheduler& sched,
                   menubar::MenuBar& menu) {
  platform.OnCommand([&platform, &service, &sched, &menu](std::string_view verb,
                                                          std::string_view argument,
                                                          shell::ServiceReply reply) {
    const auto command = CommandFromName(verb, argument);
    if (!command) return reply(std::unexpected(command.error()));
    const CommandTargets targets{
        .open = [&menu] { menu.Open(); },
        .stop = [&service] { (void)service.Stop(); },
        .pauseUntil = [&service](auto until) { (void)service.PauseUntil(until); },
        .start = [&service] { (void)service.Start(); },
        .answer = [&service](std::string_view action,
                             auto done) { service.Dismiss(action, std::move(done)); },
        .status =
            [&service, &sched] {
              const store::State state = service.State();
              const auto card = sched.Showing();
              return Status{state,
                            card ? std::optional(card->Title.In(state.Language)) : std::nullopt};
            },
        .now = [&platform] { return platform.Now(); },
    };
    RunCommand(*command, targets, reply);
  });
}

}  // namespace

Result<void> Launch(shell::Platform& platform, Calmora& service, Running& running) {
  // Saves are written by the store's own thread, so the main loop never
  // waits for the disk; their outcomes come back through the main queue.
  auto store = store::OpenStore(
      {.onSave =
           [&running](const Result<void>& outcome) {
             ReportSave(running, outcome);
             if (running.retry) running.retry->Heard(outcome);
           },
       .post = [&platform](std::function<void()> step) { return platform.Post(std::move(step)); }});
  if (!store) return Fail("settings: " + store.error().message);
  running.store = std::move(*store);
  // A failed save is tried again until one works, and once more at quit.
  running.retry = std::make_unique<SaveRetry>(platform, *running.store);
  platform.OnWillQuit([&running] { running.retry->LastTry(); });
  running.log = eventlog::OpenEventLog();

  // Every change of the countdown broadcasts the whole state.
  running.sched = std::make_unique<scheduler::Scheduler>(*running.store, *running.log, platform,
                                                         [&service] { (void)service.changed(); });
  service.Attach(*running.store, *running.sched);

  // The tray item, on the bus at once; the hidden panel follows once the
  // event loop runs, and from then on a page can call.
  store::Store* openStore = running.store.get();
  running.menu = std::make_unique<menubar::MenuBar>(
      platform, *running.log,
      menubar::MenuActions{
          .language = [openStore] { return openStore->Language(); },
          .running = [&service] { return service.State().Running; },
          .start = [&service] { (void)service.Start(); },
          .stop = [&service] { (void)service.Stop(); },
          .quit = [&platform] { platform.Quit(); },
          .pausedUntil = [&service] { return service.PausedUntil(); },
          .pauseUntil = [&service](auto until) { (void)service.PauseUntil(until); },
          // The platform's clock: a timed pause ends by it.
          .now = [&platform] { return platform.Now(); },
          .trayState = [&service, &running] { return TrayStateOf(service, running); },
      });
  if (auto ready = running.menu->Ready(); !ready) return Fail("tray: " + ready.error().message);
  // The tray menu follows the language and the running state.
  menubar::MenuBar* menu = running.menu.get();
  service.OnChanged([&platform, menu] { platform.Post([menu] { menu->Refresh(); }); });

  scheduler::Scheduler* sched = running.sched.get();
  ServeCommands(platform, service, *sched, *menu);
  // The very first start says where Calmora lives, once the tray has had a
  // moment to show the item (or not).
  if (running.store->FirstStart() && !FirstStartNoticeGiven(running.store->Path())) {
    running.firstStartNotice = platform.StartTimer(kFirstStartNoticeAfter, [&platform, &running] {
      const Notice notice = FirstStartNotice(running.store->Language(), running.menu->TrayShown());
      platform.Notify(notice.summary, notice.body);
      MarkFirstStartNoticeGiven(running.store->Path());
    });
  }
  platform.OnWake([sched] { sched->Wake(); });
  platform.OnClockChanged([sched] { sched->ClockChanged(); });
  // Time away from the computer is a break: a long absence restarts the
  // countdown as waking does.
  platform.OnBack([sched](std::chrono::milliseconds away) { sched->Back(away); });
  // Its first plan broadcasts the first state. Started from the event loop,
  // after the panel is made.
  platform.Post([sched, &running] {
    running.started = true;
    sched->Start();
  });
  return {};
}

std::string FatalLine(std::chrono::system_clock::time_point now, std::string_view message) {
  std::string line = FormatLocal(now, TimeLayout::kSlashedDateTime);
  line += ' ';
  line += message;
  return line;
}

void FatalStop(std::string_view message) {
  const std::string line = FatalLine(std::chrono::system_clock::now(), message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace calmora::app
