#pragma once

// The tray item on Linux desktops: a StatusNotifierItem on the session bus
// (KDE, GNOME with the AppIndicator extension, Xfce, waybar, ...), with a
// com.canonical.dbusmenu menu for the trays that open a menu on a click
// (menu.h), and an XEmbed tray icon where no StatusNotifierWatcher runs
// (xembed.h).

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "shell/gtk/core/main_thread.h"
#include "shell/gtk/core/ref.h"
#include "shell/gtk/tray/icon.h"
#include "shell/gtk/tray/menu.h"
#include "shell/gtk/tray/tray_host.h"
#include "shell/platform.h"

namespace calmora::shell::gtk {

class XEmbedIcon;

// The item's rectangle for a click reported at screen point (x, y): a small
// square around the point when a display contains it; none (all zero) for
// (0, 0) or a point outside every display, where a tray gave no real place.
Rect ClickBounds(int x, int y, const std::vector<Display>& displays);

class GtkTray final : public TrayItem {
 public:
  // Exports the item on the session bus and starts looking for a tray to show
  // it in. Fails only when there is no session bus at all.
  static Result<std::shared_ptr<GtkTray>> Create(TrayHost& host, const TrayOptions& options);
  ~GtkTray() override;

  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  void OnClick(std::function<void()> handler) override;
  Rect Bounds() const override;
  void SetMenu(std::vector<TrayMenuEntry> entries) override;
  void OnMenuChosen(std::function<void(std::string_view id)> handler) override;
  void SetProblem(std::optional<std::string> problem) override;
  void SetStatus(std::function<std::string()> tooltip, bool paused) override;
  bool Shown() const override;
  void Remove() override;

  // For the end-to-end harness: the bus name the item is exported under and
  // whether a StatusNotifierWatcher has taken it.
  const std::string& BusName() const { return busName_; }
  bool Registered() const { return registered_; }
  bool Embedded() const;
  // When the item was last clicked (g_get_monotonic_time, 0 before).
  std::int64_t ClickedAt() const { return clickedAt_; }

 private:
  struct Passkey {};

 public:
  GtkTray(Passkey, TrayHost& host, TrayOptions options, GObjectPtr<GDBusConnection> bus);

 private:
  Result<void> start();
  void takeDrawnIcon();
  void writeIconTheme();
  // The icon's name for trays to look up in IconThemePath; empty without
  // that folder.
  const char* iconName() const;
  Result<void> exportItem();
  void click(Rect bounds);
  void clickAt(std::optional<GdkRectangle> area);
  void choose(int id);
  void registerWithWatcher();
  void watcherGone();

  GVariant* itemProperty(std::string_view name) const;

  static void onItemMethod(GDBusConnection*, const char*, const char*, const char*, const char*,
                           GVariant*, GDBusMethodInvocation*, gpointer);
  static GVariant* onItemProperty(GDBusConnection*, const char*, const char*, const char*,
                                  const char*, GError**, gpointer);
  static void onWatcherAppeared(GDBusConnection*, const char*, const char*, gpointer);
  static void onWatcherVanished(GDBusConnection*, const char*, gpointer);
  // A call in flight: `alive` turns false when the item is removed first.
  struct Pending {
    std::shared_ptr<bool> alive;
    GtkTray* tray;
    unsigned serial;  // the registration it answers
  };
  static void onRegistered(GObject*, GAsyncResult*, gpointer);
  void registered(GDBusMessage* reply);

  TrayHost& host_;
  const TrayOptions options_;
  GObjectPtr<GDBusConnection> bus_;
  std::string busName_;
  std::filesystem::path themePath_;          // the icon theme folder of the program's own
  std::span<const IconPixmap> drawn_;        // every size drawn at build time
  std::vector<IconPixmap> pixmaps_;          // the sizes the item offers as IconPixmap
  std::span<const IconPixmap> pausedDrawn_;  // the same of the paused icon
  std::vector<IconPixmap> pausedPixmaps_;
  guint itemObject_ = 0;
  guint nameOwner_ = 0;
  guint watcher_ = 0;
  bool removed_ = false;
  bool registered_ = false;
  // The unique bus names of the watcher that runs now (empty while none
  // does) and of the one that took the item.
  std::string watcherOwner_;
  std::string registeredWith_;
  bool toldNoTray_ = false;
  GObjectPtr<GCancellable> registering_;  // the registration on its way, if any
  unsigned registration_ = 0;             // the serial of the newest registration
  TrayMenu menu_{[this](int id) { choose(id); }};
  std::unique_ptr<XEmbedIcon> fallback_;  // the XEmbed icon, while no watcher runs

  std::function<void()> onClick_;
  std::function<void(std::string_view)> onChosen_;
  Rect bounds_;
  std::int64_t clickedAt_ = 0;
  std::optional<std::string> problem_;
  std::function<std::string()> status_;  // what the tooltip says below the name
  bool paused_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace calmora::shell::gtk
