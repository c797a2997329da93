#pragma once

// The Linux desktop shell: GTK 3 windows with WebKitGTK pages on X11. This
// header names no toolkit type, so the program's entry point can use it
// without seeing GTK.

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"
#include "shell/platform.h"

namespace calmora::shell::gtk {

// One embedded page file, served as calmora://app<path>.
struct PageFile {
  std::string_view path;  // "/index.html", "/assets/index-1a2b.js"
  std::string_view mime;  // "text/javascript"
  std::string_view bytes;
};

class Shell : public Platform {
 public:
  // Adds files to those served under calmora://app. Call before Run; the
  // files must outlive the shell. A later table wins for a path given twice.
  virtual void RegisterPages(std::span<const PageFile> pages) = 0;

  // Makes this process the one Calmora of the user. False when another copy
  // runs already: it has been asked to show itself (or, without a session
  // bus, a line on standard error says that it runs), and this one should
  // end at once, before it touches the settings. Call before Run.
  virtual bool ClaimInstance() = 0;

  // The X server can go away in the middle of a toolkit call, which cannot
  // safely go on then: the process ends right there, with status 0, once
  // `finish` has run on the main thread. It should write what must be
  // written (the settings) and touch no window. A loss seen between two
  // steps of the event loop, as most are, runs the quit sequence instead, as
  // a quit signal does.
  virtual void OnSuddenEnd(std::function<void()> finish) = 0;

  // Starts the toolkit, runs the steps posted so far in order and then the
  // event loop, until the quit sequence stops it. Fails when called off the
  // main thread, when called twice, or when the toolkit cannot start (no
  // display).
  virtual Result<void> Run() = 0;
};

// Makes the shell. The calling thread becomes its main thread. No toolkit
// call happens before Run.
std::unique_ptr<Shell> CreateShell();

// Why a command of the command line got no answer.
struct CommandError {
  bool notRunning = false;  // no copy owns the program's name on the session bus
  std::string message;
};

// Sends a command (`calmora <verb> [argument]`) to the copy that runs and
// waits a few seconds at most for its answer: the text to print.
std::expected<std::string, CommandError> SendCommand(std::string_view verb,
                                                     std::string_view argument);

// The pages built from frontend/dist (a placeholder when they were not built).
std::span<const PageFile> AppPages();

}  // namespace calmora::shell::gtk
