#pragma once

// The tray item's menu as com.canonical.dbusmenu, for the trays that open a
// menu on a click. An entry's item id is its position, from 1; 0 is the root.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "common/error.h"
#include "shell/platform.h"

namespace calmora::shell::gtk {

// The object path the menu is exported at, which the item names.
inline constexpr char kTrayMenuPath[] = "/MenuBar";

class TrayMenu {
 public:
  // `chosen` runs with an entry's position when the tray reports a click on
  // it; it may be one that no entry has.
  explicit TrayMenu(std::function<void(int id)> chosen);
  ~TrayMenu();

  TrayMenu(const TrayMenu&) = delete;
  TrayMenu& operator=(const TrayMenu&) = delete;

  // Exports the menu at kTrayMenuPath on `bus`, which must outlive it.
  Result<void> Export(GDBusConnection* bus);
  void Unexport();

  // Takes new entries; false when they are the entries it has. While the
  // menu is exported, the tray is told that the layout changed.
  bool Set(std::vector<TrayMenuEntry> entries);
  const std::vector<TrayMenuEntry>& Entries() const { return entries_; }

 private:
  bool known(int id) const;
  GVariant* item(int id) const;
  GVariant* layout(int parent) const;

  void getLayout(GVariant* parameters, GDBusMethodInvocation* invocation) const;
  void getGroupProperties(GVariant* parameters, GDBusMethodInvocation* invocation) const;
  void getProperty(GVariant* parameters, GDBusMethodInvocation* invocation) const;
  void handleEvent(GVariant* parameters, GDBusMethodInvocation* invocation);
  void handleEventGroup(GVariant* parameters, GDBusMethodInvocation* invocation);

  static void onMethod(GDBusConnection*, const char*, const char*, const char*, const char*,
                       GVariant*, GDBusMethodInvocation*, gpointer);
  static GVariant* onProperty(GDBusConnection*, const char*, const char*, const char*, const char*,
                              GError**, gpointer);

  std::function<void(int)> chosen_;
  std::vector<TrayMenuEntry> entries_;
  std::uint32_t revision_ = 1;
  GDBusConnection* bus_ = nullptr;  // while exported
  guint object_ = 0;
};

}  // namespace calmora::shell::gtk
