#pragma once

// Whether a program keeps the screen awake (a video player, a video call in
// a browser): an idle inhibitor. GNOME's session manager answers
// IsInhibited for the idle flag and announces InhibitorAdded and
// InhibitorRemoved; elsewhere org.freedesktop.PowerManagement's HasInhibit
// and HasInhibitChanged tell, which KDE and Xfce serve and which their
// org.freedesktop.ScreenSaver.Inhibit feeds (org.freedesktop.ScreenSaver
// itself has no way to ask). Either saying so is enough. Read when asked;
// followed only while someone asks to. Main thread only.

#include <gio/gio.h>

#include <functional>
#include <optional>

#include "shell/gtk/attention/dbus.h"
#include "shell/gtk/core/ref.h"

namespace calmora::shell::gtk {

class InhibitorWatch {
 public:
  // `changed` runs, while followed, with each state heard.
  explicit InhibitorWatch(std::function<void(bool inhibited)> changed);
  ~InhibitorWatch();

  InhibitorWatch(const InhibitorWatch&) = delete;
  InhibitorWatch& operator=(const InhibitorWatch&) = delete;

  void UseSessionBus(GObjectPtr<GDBusConnection> bus);

  // Asks both services now (a card is due), unless the state is followed
  // and known. No session bus, or neither service: not inhibited.
  bool ReadNow();

  // Starts or stops following the state: the services' signals, and one
  // reading of each when following starts, whose answers come later.
  void Follow(bool on);
  bool Following() const { return following_; }
  // While followed, once both services answered.
  std::optional<bool> Known() const;

 private:
  void readGnome();
  void readPowerManagement();
  void heard();
  static void onGnomeSignal(GDBusConnection*, const char*, const char*, const char*,
                            const char* signal, GVariant*, gpointer self);
  static void onPowerManagementSignal(GDBusConnection*, const char*, const char*, const char*,
                                      const char*, GVariant* parameters, gpointer self);

  std::function<void(bool)> changed_;
  AsyncCalls calls_;
  GObjectPtr<GDBusConnection> session_;
  bool following_ = false;
  unsigned serial_ = 0;  // changes as following stops: late answers are dropped
  guint gnomeSubscription_ = 0;
  guint powerManagementSubscription_ = 0;
  // Each service's state as last heard while followed.
  std::optional<bool> gnome_;
  std::optional<bool> powerManagement_;
};

}  // namespace calmora::shell::gtk
