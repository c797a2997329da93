#pragma once

// The tray icon as an XEmbed status icon (GtkStatusIcon), for desktops
// where no StatusNotifierWatcher runs. Once shown it embeds itself in an
// XEmbed tray, also in one that appears later. Main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "shell/gtk/core/ref.h"
#include "shell/gtk/tray/icon.h"
#include "shell/gtk/tray/menu.h"

namespace calmora::shell::gtk {

// Whether an XEmbed system tray manages this screen now.
bool XEmbedTrayPresent();

class XEmbedIcon {
 public:
  struct Handlers {
    // A click on the icon; `area` is where the icon is, in screen
    // coordinates, when the tray tells.
    std::function<void(std::optional<GdkRectangle> area)> activated;
    // An entry of the menu was chosen, by its position from 1.
    std::function<void(int id)> chosen;
  };

  // Draws the icon from `drawn`, or from `paused` while the reminders are
  // paused (both kept, as are `menu`'s entries, which the icon's menu shows),
  // and names it `tooltip`. Nothing is made before Show.
  XEmbedIcon(std::string tooltip, std::span<const IconPixmap> drawn,
             std::span<const IconPixmap> paused, const TrayMenu& menu, Handlers handlers);
  ~XEmbedIcon();

  XEmbedIcon(const XEmbedIcon&) = delete;
  XEmbedIcon& operator=(const XEmbedIcon&) = delete;

  // Shows the icon (made at the first show) or hides it.
  void Show(bool on);
  // The tooltip, with the problem on a line of its own when there is one.
  void SetProblem(const std::optional<std::string>& problem);
  // The state below the name in the tooltip, asked for each time the tooltip
  // shows, and which of the two icons shows.
  void SetStatus(std::function<std::string()> status, bool paused);
  // Whether a tray has embedded the icon.
  bool Embedded() const;
  // Hides the icon and lets it go.
  void Drop();

 private:
  GObjectPtr<GdkPixbuf> pixbuf(int size) const;
  static void onActivate(GtkStatusIcon*, gpointer);
  static gboolean onSize(GtkStatusIcon*, gint, gpointer);
  static void onMenu(GtkStatusIcon*, guint, guint, gpointer);
  static gboolean onTooltip(GtkStatusIcon*, gint, gint, gboolean, GtkTooltip*, gpointer);
  std::string tooltipText() const;

  const std::string tooltip_;
  const std::span<const IconPixmap> drawn_;   // every size drawn at build time
  const std::span<const IconPixmap> paused_;  // the same of the paused icon
  const TrayMenu& menu_;
  const Handlers handlers_;
  GObjectPtr<GtkStatusIcon> icon_;
  std::optional<std::string> problem_;
  std::function<std::string()> status_;
  bool pausedNow_ = false;
};

}  // namespace calmora::shell::gtk
