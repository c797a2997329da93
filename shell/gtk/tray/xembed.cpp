/*
 * Puts the tray icon up as a GtkStatusIcon for X11 sessions with an XEmbed tray. The status icon
 * is made lazily at the first Show, with its tooltip, click, resize and menu signals routed back
 * to this object. The tooltip is rebuilt from the fixed name, the optional problem and the status
 * callback. The picture is scaled from the drawn or paused pixmaps to whatever size the tray asks
 * for. Clicks and menu choices leave only through the Handlers given at construction.
 */
#include "shell/gtk/tray/xembed.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace calmora::shell::gtk {

bool XEmbedTrayPresent() {
  GdkDisplay* display = gdk_display_get_default();
  // Only an X11 display can host an XEmbed tray, so Wayland or no display at all answers false.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  ::Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  // A tray manager owns the selection named after the screen number, so an owner means a tray runs
  // on this screen now.
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_get_default_screen());
  const Atom atom = XInternAtom(xdisplay, selection.c_str(), False);
  return XGetSelectionOwner(xdisplay, atom) != None;
}

XEmbedIcon::XEmbedIcon(std::string tooltip, std::span<const IconPixmap> drawn,
                       std::span<const IconPixmap> paused, const TrayMenu& menu, Handlers handlers)
    : tooltip_(std::move(tooltip)),
      drawn_(drawn),
      paused_(paused),
      menu_(menu),
      handlers_(std::move(handlers)) {}

XEmbedIcon::~XEmbedIcon() { Drop(); }

void XEmbedIcon::Show(bool on) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!on) {
    if (icon_) gtk_status_icon_set_visible(icon_.get(), FALSE);
    return;
  }
  if (!icon_) {
    auto picture = pixbuf(64);
    // With no drawn pixmap nothing is created, and the next Show tries again.
    if (!picture) return;
    icon_ = GObjectPtr<GtkStatusIcon>::Adopt(gtk_status_icon_new_from_pixbuf(picture.get()));
    gtk_status_icon_set_tooltip_text(icon_.get(), tooltipText().c_str());
    gtk_status_icon_set_title(icon_.get(), tooltip_.c_str());
    // Every handler gets this object as its data, which is what Drop disconnects by.
    g_signal_connect(icon_.get(), "query-tooltip", G_CALLBACK(&XEmbedIcon::onTooltip), this);
    g_signal_connect(icon_.get(), "activate", G_CALLBACK(&XEmbedIcon::onActivate), this);
    g_signal_connect(icon_.get(), "size-changed", G_CALLBACK(&XEmbedIcon::onSize), this);
    g_signal_connect(icon_.get(), "popup-menu", G_CALLBACK(&XEmbedIcon::onMenu), this);
  }
  gtk_status_icon_set_visible(icon_.get(), TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

std::string XEmbedIcon::tooltipText() const {
  std::string tip = tooltip_;
  if (problem_) tip += "\n" + *problem_;
  if (status_) {
    if (std::string status = status_(); !status.empty()) tip += "\n" + status;
  }
  return tip;
}

void XEmbedIcon::SetProblem(const std::optional<std::string>& problem) {
  problem_ = problem;
  if (!icon_) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_tooltip_text(icon_.get(), tooltipText().c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void XEmbedIcon::SetStatus(std::function<std::string()> status, bool paused) {
  status_ = std::move(status);
  // The picture is redrawn only when the paused state flips, while the tooltip is always
  // refreshed. Without an icon the state is still kept, so the first pixbuf picks the right set.
  const bool redraw = paused != pausedNow_;
  pausedNow_ = paused;
  if (!icon_) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_tooltip_text(icon_.get(), tooltipText().c_str());
  if (redraw) {
    const int size = gtk_status_icon_get_size(icon_.get());
    // A size of 0 or less falls back to 64, the size the icon was created with.
    if (auto picture = pixbuf(size > 0 ? size : 64)) {
      gtk_status_icon_set_from_pixbuf(icon_.get(), picture.get());
    }
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
}

gboolean XEmbedIcon::onTooltip(GtkStatusIcon*, gint, gint, gboolean, GtkTooltip* tooltip,
                               gpointer self) {
  // Worked out as it shows, so that the minutes in it are the present ones.
  gtk_tooltip_set_text(tooltip, static_cast<XEmbedIcon*>(self)->tooltipText().c_str());
  // TRUE tells GTK to show the tooltip just filled in.
  return TRUE;
}

bool XEmbedIcon::Embedded() const {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return icon_ && gtk_status_icon_is_embedded(icon_.get());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// Calling Drop again, as the destructor does after an explicit Drop, finds no icon and does
// nothing.
void XEmbedIcon::Drop() {
  Show(false);
  // Disconnecting before the release keeps signals from reaching this object once it is gone.
  if (icon_) g_signal_handlers_disconnect_by_data(icon_.get(), this);
  icon_.reset();
}

GObjectPtr<GdkPixbuf> XEmbedIcon::pixbuf(int size) const {
  // Scaled from the nearest size drawn at build time (down, when there is a
  // larger one).
  const int side = std::clamp(size, 8, 256);
  // The paused set is used only when it has pixmaps; otherwise the normal icon shows while paused.
  // A tray asking for 300 gets 256, and one asking for 4 gets 8.
  const IconPixmap* pixmap = NearestPixmap(pausedNow_ && !paused_.empty() ? paused_ : drawn_, side);
  if (!pixmap) return {};
  return PixbufFromPixmap(*pixmap, side);
}

gboolean XEmbedIcon::onSize(GtkStatusIcon* icon, gint size, gpointer self) {
  // A picture of the size the tray gives, rather than one the tray scales.
  auto picture = static_cast<XEmbedIcon*>(self)->pixbuf(size);
  // FALSE leaves the old picture for GTK to scale to the new size.
  if (!picture) return FALSE;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_from_pixbuf(icon, picture.get());
  G_GNUC_END_IGNORE_DEPRECATIONS
  return TRUE;
}

void XEmbedIcon::onActivate(GtkStatusIcon* icon, gpointer self) {
  GdkRectangle area{};
  std::optional<GdkRectangle> where;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr)) where = area;
  G_GNUC_END_IGNORE_DEPRECATIONS
  static_cast<XEmbedIcon*>(self)->handlers_.activated(where);
}

void XEmbedIcon::onMenu(GtkStatusIcon* icon, guint button, guint time, gpointer self) {
  auto* owner = static_cast<XEmbedIcon*>(self);
  const std::vector<TrayMenuEntry>& entries = owner->menu_.Entries();
  GtkWidget* menu = gtk_menu_new();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TrayMenuEntry& entry = entries[i];
    // An entry with an empty id becomes a separator.
    GtkWidget* item = entry.id.empty() ? gtk_separator_menu_item_new()
                                       : gtk_menu_item_new_with_label(entry.label.c_str());
    gtk_widget_set_sensitive(item, entry.enabled);
    // Positions are stored from 1, so the third entry reports 3.
    g_object_set_data(G_OBJECT(item), "calmora-entry", GINT_TO_POINTER(static_cast<int>(i + 1)));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer data) {
                       static_cast<XEmbedIcon*>(data)->handlers_.chosen(
                           GPOINTER_TO_INT(g_object_get_data(G_OBJECT(chosen), "calmora-entry")));
                     }),
                     owner);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  // The menu frees itself once it has been closed.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     // Destroying from an idle callback keeps the menu alive while the click that
                     // closed it is still being handled.
                     g_idle_add(
                         [](gpointer widget) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(widget));
                           return G_SOURCE_REMOVE;
                         },
                         shell);
                   }),
                   nullptr);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, gtk_status_icon_position_menu, icon, button,
                 time);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace calmora::shell::gtk
