#include "shell/gtk/tray/tray.h"

#include <gdk/gdkx.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

#include "shell/gtk/core/platform.h"

namespace calmora::shell::gtk {
namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr int kPixmapSizes[] = {22, 32, 64};
// The side of the square taken for the item around a click point.
constexpr int kClickSquare = 24;

constexpr char kItemXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

constexpr char kMenuXml[] = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// Parsed once; the node infos live as long as the process.
GDBusInterfaceInfo* ItemInfo() {
  static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node ? g_dbus_node_info_lookup_interface(node, kItemInterface) : nullptr;
}

GDBusInterfaceInfo* MenuInfo() {
  static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kMenuXml, nullptr);
  return node ? g_dbus_node_info_lookup_interface(node, kMenuInterface) : nullptr;
}

GVariant* PixmapArray(const std::vector<IconPixmap>& pixmaps) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& pixmap : pixmaps) {
    // The pixels are the program's own constant data: no copy is made.
    GVariant* bytes = g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, pixmap.argb.data(),
                                              pixmap.argb.size(), TRUE, nullptr, nullptr);
    g_variant_builder_add(&builder, "(ii@ay)", pixmap.size, pixmap.size, bytes);
  }
  return g_variant_builder_end(&builder);
}

GVariant* EmptyPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Writes `bytes` to `path` unless it holds them already; the folders it makes
// are the user's alone.
void WriteIfChanged(const std::filesystem::path& path, std::string_view bytes) {
  if (g_mkdir_with_parents(path.parent_path().c_str(), 0700) != 0) return;
  std::error_code error;
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      const std::string current((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
      if (current == bytes) return;
    }
  }
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return;
  }
  std::filesystem::rename(temporary, path, error);
}

// Whether an XEmbed system tray manages this screen now.
bool XEmbedTrayPresent() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  ::Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_get_default_screen());
  const Atom atom = XInternAtom(xdisplay, selection.c_str(), False);
  return XGetSelectionOwner(xdisplay, atom) != None;
}

}  // namespace

const IconPixmap* NearestPixmap(std::span<const IconPixmap> pixmaps, int size) {
  const IconPixmap* nearest = nullptr;
  for (const IconPixmap& pixmap : pixmaps) {
    if (!nearest) {
      nearest = &pixmap;
    } else if (nearest->size < size ? pixmap.size > nearest->size
                                    : pixmap.size >= size && pixmap.size < nearest->size) {
      nearest = &pixmap;
    }
  }
  return nearest;
}

GObjectPtr<GdkPixbuf> PixbufFromPixmap(const IconPixmap& pixmap, int size) {
  const int side = pixmap.size;
  if (size < 1 || side < 1 ||
      pixmap.argb.size() != static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4) {
    return {};
  }
  auto pixbuf =
      GObjectPtr<GdkPixbuf>::Adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side));
  if (!pixbuf) return {};
  // GdkPixbuf wants RGBA, not the item's ARGB.
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const std::uint8_t* in = &pixmap.argb[static_cast<std::size_t>((y * side + x) * 4)];
      guchar* out = pixels + y * stride + x * 4;
      out[0] = in[1];
      out[1] = in[2];
      out[2] = in[3];
      out[3] = in[0];
    }
  }
  if (size == side) return pixbuf;
  return GObjectPtr<GdkPixbuf>::Adopt(
      gdk_pixbuf_scale_simple(pixbuf.get(), size, size, GDK_INTERP_HYPER));
}

Rect ClickBounds(int x, int y, const std::vector<Display>& displays) {
  if (x == 0 && y == 0) return {};
  const bool onScreen = std::any_of(displays.begin(), displays.end(), [&](const Display& d) {
    const Rect& b = d.bounds;
    return x >= b.x && y >= b.y && x < b.x + b.width && y < b.y + b.height;
  });
  if (!onScreen) return {};
  return {x - kClickSquare / 2, y - kClickSquare / 2, kClickSquare, kClickSquare};
}

GtkTray::GtkTray(Passkey, GtkPlatform& platform, TrayOptions options,
                 GObjectPtr<GDBusConnection> bus)
    : platform_(platform), options_(std::move(options)), bus_(std::move(bus)) {}

Result<std::shared_ptr<GtkTray>> GtkTray::Create(GtkPlatform& platform,
                                                 const TrayOptions& options) {
  ErrorPtr error;
  auto bus =
      GObjectPtr<GDBusConnection>::Adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return Fail(std::string("no session bus: ") + error.message());
  auto tray = std::make_shared<GtkTray>(Passkey{}, platform, options, std::move(bus));
  if (auto started = tray->start(); !started) {
    return std::unexpected(started.error());
  }
  return tray;
}

Result<void> GtkTray::start() {
  // The pixmaps were drawn from the SVG when the program was built: the
  // program never loads an SVG renderer. Trays that draw the SVG themselves
  // find it in the icon theme folder.
  if (const IconRendering drawn = TrayIconRendering(); drawn.svg == options_.iconSvg) {
    drawn_ = drawn.pixmaps;
    for (const IconPixmap& pixmap : drawn_) {
      if (std::ranges::find(kPixmapSizes, pixmap.size) != std::end(kPixmapSizes)) {
        pixmaps_.push_back(pixmap);
      }
    }
  } else {
    std::fputs("calmora: the tray icon was not drawn when the program was built\n", stderr);
    std::fflush(stderr);
  }
  writeIconTheme(options_.iconSvg);

  static int serial = 0;
  busName_ =
      "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);

  static const GDBusInterfaceVTable itemTable = {
      &GtkTray::onItemMethod, &GtkTray::onItemProperty, nullptr, {}};
  static const GDBusInterfaceVTable menuTable = {
      &GtkTray::onMenuMethod, &GtkTray::onMenuProperty, nullptr, {}};
  ErrorPtr error;
  itemObject_ = g_dbus_connection_register_object(bus_.get(), kItemPath, ItemInfo(), &itemTable,
                                                  this, nullptr, error.out());
  if (!itemObject_) {
    return Fail(std::string("cannot export the tray item: ") + error.message());
  }
  menuObject_ = g_dbus_connection_register_object(bus_.get(), kMenuPath, MenuInfo(), &menuTable,
                                                  this, nullptr, error.out());
  if (!menuObject_) return Fail(std::string("cannot export the tray menu: ") + error.message());
  nameOwner_ =
      g_bus_own_name_on_connection(bus_.get(), busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                   nullptr, nullptr, nullptr, nullptr);
  // Registered now rather than once the watch below reports the watcher:
  // that report, a reply, waits for the main loop, which may not run yet
  // (the item can be made before the toolkit starts) and which the panel's
  // web view keeps busy at first. The call leaves at once, after the request
  // for the name, and a running tray takes the item while start-up goes on.
  // The watch sorts out a tray that starts or restarts later.
  registerWithWatcher();
  // The watcher is the tray's side of the protocol. A panel that starts, or
  // restarts, after us shows up here as a new owner, and is told about us.
  watcher_ = g_bus_watch_name_on_connection(bus_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            &GtkTray::onWatcherAppeared,
                                            &GtkTray::onWatcherVanished, this, nullptr);
  return {};
}

GtkTray::~GtkTray() { Remove(); }

void GtkTray::writeIconTheme(std::string_view svg) {
  // A theme folder of our own, given to the tray as IconThemePath: the trays
  // that look icons up by name find the symbolic icon there and tint it.
  const std::filesystem::path base =
      std::filesystem::path(g_get_user_runtime_dir()) / "calmora" / "icons";
  const std::string file = options_.iconName + ".svg";
  WriteIfChanged(base / "hicolor" / "scalable" / "apps" / file, svg);
  WriteIfChanged(base / file, svg);  // for lookups that do not go through a theme
  themePath_ = base;
}

void GtkTray::OnClick(std::function<void()> handler) {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  onClick_ = std::move(handler);
}

Rect GtkTray::Bounds() const {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  return bounds_;
}

void GtkTray::OnMenuChosen(std::function<void(std::string_view id)> handler) {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  onChosen_ = std::move(handler);
}

void GtkTray::SetMenu(std::vector<TrayMenuEntry> entries) {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  if (entries == menu_) return;
  menu_ = std::move(entries);
  ++menuRevision_;
  if (removed_) return;
  g_dbus_connection_emit_signal(bus_.get(), nullptr, kMenuPath, kMenuInterface, "LayoutUpdated",
                                g_variant_new("(ui)", menuRevision_, 0), nullptr);
}

void GtkTray::SetProblem(std::optional<std::string> problem) {
  CALMORA_ASSERT_MAIN_THREAD(platform_);
  if (problem == problem_) return;
  problem_ = std::move(problem);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (fallback_) {
    const std::string tip = problem_ ? options_.tooltip + "\n" + *problem_ : options_.tooltip;
    gtk_status_icon_set_tooltip_text(fallback_.get(), tip.c_str());
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (removed_) return;
  g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kItemInterface, "NewToolTip",
                                nullptr, nullptr);
  g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kItemInterface, "NewStatus",
                                g_variant_new("(s)", problem_ ? "NeedsAttention" : "Active"),
                                nullptr);
}

void GtkTray::Remove() {
  if (removed_) return;
  removed_ = true;
  *alive_ = false;
  if (registering_) g_cancellable_cancel(registering_.get());
  if (watcher_) g_bus_unwatch_name(watcher_);
  // Giving up the name is what tells the tray that the item is gone.
  if (nameOwner_) g_bus_unown_name(nameOwner_);
  if (itemObject_) g_dbus_connection_unregister_object(bus_.get(), itemObject_);
  if (menuObject_) g_dbus_connection_unregister_object(bus_.get(), menuObject_);
  watcher_ = nameOwner_ = itemObject_ = menuObject_ = 0;
  showFallback(false);
  if (fallback_) g_signal_handlers_disconnect_by_data(fallback_.get(), this);
  fallback_.reset();
  // Flushed now: the process may end right after the quit sequence.
  g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
}

bool GtkTray::Embedded() const {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return fallback_ && gtk_status_icon_is_embedded(fallback_.get());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void GtkTray::click(Rect bounds) {
  clickedAt_ = g_get_monotonic_time();
  bounds_ = bounds;
  if (onClick_) {
    auto handler = onClick_;
    handler();
  }
}

void GtkTray::choose(int id) {
  if (id < 1 || static_cast<std::size_t>(id) > menu_.size()) return;
  const std::string chosen = menu_[static_cast<std::size_t>(id - 1)].id;
  if (chosen.empty() || !onChosen_) return;
  // Where a menu was opened is not known: a panel opened from it is centred.
  bounds_ = {};
  auto handler = onChosen_;
  handler(chosen);
}

void GtkTray::registerWithWatcher() {
  if (registering_) g_cancellable_cancel(registering_.get());
  registering_ = GObjectPtr<GCancellable>::Adopt(g_cancellable_new());
  ++registration_;
  // As a message rather than a call: the reply says which watcher answered.
  auto message = GObjectPtr<GDBusMessage>::Adopt(g_dbus_message_new_method_call(
      kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem"));
  g_dbus_message_set_body(message.get(), g_variant_new("(s)", busName_.c_str()));
  g_dbus_connection_send_message_with_reply(
      bus_.get(), message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, -1, nullptr, registering_.get(),
      &GtkTray::onRegistered, new Pending{alive_, this, registration_});
}

void GtkTray::onRegistered(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  const auto reply = GObjectPtr<GDBusMessage>::Adopt(
      g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result, nullptr));
  if (!*pending->alive) return;                                 // removed meanwhile
  if (pending->serial != pending->tray->registration_) return;  // a newer call replaced it
  pending->tray->registered(reply.get());
}

void GtkTray::registered(GDBusMessage* reply) {
  registering_.reset();
  const char* sender = reply ? g_dbus_message_get_sender(reply) : nullptr;
  registered_ =
      reply && g_dbus_message_get_message_type(reply) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN;
  registeredWith_ = registered_ && sender ? sender : "";
  // The watcher that runs now is not the one that answered: it replaced that
  // one meanwhile, or started after the bus said there was none. It is told
  // about the item in turn. (A refusal by the watcher itself stays as it is.)
  if (reply && !watcherOwner_.empty() && (!sender || watcherOwner_ != sender)) {
    registerWithWatcher();
  }
}

void GtkTray::watcherGone() {
  watcherOwner_.clear();
  registeredWith_.clear();
  registered_ = false;
  // No StatusNotifierWatcher: an XEmbed tray may still be there, and the
  // icon embeds itself in one that appears later.
  showFallback(true);
  if (!toldNoTray_ && !XEmbedTrayPresent()) {
    toldNoTray_ = true;
    std::fprintf(stderr,
                 "calmora: no system tray found; reminders still come, and the icon appears "
                 "once a tray starts\n");
    std::fflush(stderr);
  }
}

void GtkTray::showFallback(bool on) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!on) {
    if (fallback_) gtk_status_icon_set_visible(fallback_.get(), FALSE);
    return;
  }
  if (!fallback_) {
    auto pixbuf = fallbackPixbuf(64);
    if (!pixbuf) return;
    fallback_ = GObjectPtr<GtkStatusIcon>::Adopt(gtk_status_icon_new_from_pixbuf(pixbuf.get()));
    gtk_status_icon_set_tooltip_text(fallback_.get(), options_.tooltip.c_str());
    gtk_status_icon_set_title(fallback_.get(), options_.tooltip.c_str());
    g_signal_connect(fallback_.get(), "activate", G_CALLBACK(&GtkTray::onFallbackActivate), this);
    g_signal_connect(fallback_.get(), "size-changed", G_CALLBACK(&GtkTray::onFallbackSize), this);
    g_signal_connect(fallback_.get(), "popup-menu", G_CALLBACK(&GtkTray::onFallbackMenu), this);
  }
  gtk_status_icon_set_visible(fallback_.get(), TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

gboolean GtkTray::onFallbackSize(GtkStatusIcon* icon, gint size, gpointer self) {
  // A picture of the size the tray gives, rather than one the tray scales.
  auto* tray = static_cast<GtkTray*>(self);
  auto pixbuf = tray->fallbackPixbuf(size);
  if (!pixbuf) return FALSE;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_from_pixbuf(icon, pixbuf.get());
  G_GNUC_END_IGNORE_DEPRECATIONS
  return TRUE;
}

void GtkTray::onFallbackActivate(GtkStatusIcon* icon, gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  GdkRectangle area{};
  Rect bounds;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr)) {
    const GdkPoint origin = tray->platform_.ScreenOrigin();
    bounds = {area.x - origin.x, area.y - origin.y, area.width, area.height};
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  tray->click(bounds);
}

GObjectPtr<GdkPixbuf> GtkTray::fallbackPixbuf(int size) const {
  // Scaled from the nearest size drawn at build time (down, when there is a
  // larger one).
  const int side = std::clamp(size, 8, 256);
  const IconPixmap* pixmap = NearestPixmap(drawn_, side);
  if (!pixmap) return {};
  return PixbufFromPixmap(*pixmap, side);
}

void GtkTray::onFallbackMenu(GtkStatusIcon* icon, guint button, guint time, gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  GtkWidget* menu = gtk_menu_new();
  for (std::size_t i = 0; i < tray->menu_.size(); ++i) {
    const TrayMenuEntry& entry = tray->menu_[i];
    GtkWidget* item = entry.id.empty() ? gtk_separator_menu_item_new()
                                       : gtk_menu_item_new_with_label(entry.label.c_str());
    gtk_widget_set_sensitive(item, entry.enabled);
    g_object_set_data(G_OBJECT(item), "calmora-entry", GINT_TO_POINTER(static_cast<int>(i + 1)));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer data) {
                       static_cast<GtkTray*>(data)->choose(
                           GPOINTER_TO_INT(g_object_get_data(G_OBJECT(chosen), "calmora-entry")));
                     }),
                     tray);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  // The menu frees itself once it has been closed.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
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

void GtkTray::onWatcherAppeared(GDBusConnection*, const char*, const char* owner, gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  tray->watcherOwner_ = owner;
  tray->showFallback(false);
  // The call made at start is still on its way (its reply compares the
  // watchers), or this very watcher has taken the item already.
  if (tray->registering_ || (tray->registered_ && tray->registeredWith_ == owner)) return;
  tray->registerWithWatcher();
}

void GtkTray::onWatcherVanished(GDBusConnection*, const char*, gpointer self) {
  static_cast<GtkTray*>(self)->watcherGone();
}

GVariant* GtkTray::itemProperty(std::string_view name) const {
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(options_.id.c_str());
  if (name == "Title") return g_variant_new_string(options_.tooltip.c_str());
  // A problem asks for the person's attention (trays may show it apart).
  if (name == "Status") return g_variant_new_string(problem_ ? "NeedsAttention" : "Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconThemePath") return g_variant_new_string(themePath_.c_str());
  if (name == "IconName") return g_variant_new_string(options_.iconName.c_str());
  if (name == "IconPixmap") return PixmapArray(pixmaps_);
  if (name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return EmptyPixmaps();
  if (name == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", options_.iconName.c_str(), EmptyPixmaps(),
                         options_.tooltip.c_str(), problem_ ? problem_->c_str() : "");
  }
  // Written out, false: some trays take a missing value for true and would
  // then only ever open the menu.
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  return nullptr;
}

void GtkTray::onItemMethod(GDBusConnection*, const char*, const char*, const char*,
                           const char* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  const std::string_view name(method);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (name == "Activate" || name == "SecondaryActivate") {
    gint32 x = 0, y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    const GdkPoint origin = tray->platform_.ScreenOrigin();
    tray->click(ClickBounds(x - origin.x, y - origin.y, tray->platform_.Displays()));
  }
  // ContextMenu: the tray shows the exported menu itself. Scroll: nothing.
}

GVariant* GtkTray::onItemProperty(GDBusConnection*, const char*, const char*, const char*,
                                  const char* property, GError** error, gpointer self) {
  GVariant* value = static_cast<GtkTray*>(self)->itemProperty(property);
  if (!value) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  }
  return value;
}

GVariant* GtkTray::menuItem(int id) const {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  if (id == 0) {
    g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else {
    const TrayMenuEntry& entry = menu_[static_cast<std::size_t>(id - 1)];
    if (entry.id.empty()) {
      g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
    } else {
      g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(entry.label.c_str()));
      g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(entry.enabled));
    }
    g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
  }
  return g_variant_builder_end(&props);
}

GVariant* GtkTray::menuLayout(int parent) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (parent == 0) {
    for (std::size_t i = 0; i < menu_.size(); ++i) {
      const int id = static_cast<int>(i + 1);
      g_variant_builder_add(&children, "v",
                            g_variant_new("(i@a{sv}@av)", id, menuItem(id),
                                          g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0)));
    }
  }
  return g_variant_new("(i@a{sv}@av)", parent, menuItem(parent), g_variant_builder_end(&children));
}

void GtkTray::onMenuMethod(GDBusConnection*, const char*, const char*, const char*,
                           const char* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  const std::string_view name(method);
  const auto known = [&](int id) {
    return id >= 0 && static_cast<std::size_t>(id) <= tray->menu_.size();
  };
  if (name == "GetLayout") {
    gint32 parent = 0, depth = 0;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, nullptr);
    if (!known(parent)) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "no menu item %d", parent);
      return;
    }
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u@(ia{sv}av))", tray->menuRevision_, tray->menuLayout(parent)));
  } else if (name == "GetGroupProperties") {
    GVariantIter* ids = nullptr;
    g_variant_get(parameters, "(ai@as)", &ids, nullptr);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    gint32 id = 0;
    while (g_variant_iter_next(ids, "i", &id)) {
      if (known(id)) g_variant_builder_add(&out, "(i@a{sv})", id, tray->menuItem(id));
    }
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
  } else if (name == "GetProperty") {
    gint32 id = 0;
    const char* property = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &property);
    GVariant* value = nullptr;
    if (known(id)) {
      auto props = VariantPtr::Adopt(g_variant_ref_sink(tray->menuItem(id)));
      value = g_variant_lookup_value(props.get(), property, nullptr);
    }
    if (!value) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "no property %s on menu item %d", property, id);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (name == "Event") {
    gint32 id = 0;
    const char* event = nullptr;
    g_variant_get(parameters, "(i&s@vu)", &id, &event, nullptr, nullptr);
    const bool clicked = std::string_view(event) == "clicked";
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (clicked) tray->choose(id);
  } else if (name == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    std::vector<int> chosen;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    const char* event = nullptr;
    GVariant* data = nullptr;
    guint32 time = 0;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, &data, &time)) {
      if (!known(id)) g_variant_builder_add(&errors, "i", id);
      if (known(id) && std::string_view(event) == "clicked") chosen.push_back(id);
      g_variant_unref(data);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@ai)", g_variant_builder_end(&errors)));
    for (const int one : chosen) tray->choose(one);
  } else if (name == "AboutToShow") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (name == "AboutToShowGroup") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method);
  }
}

GVariant* GtkTray::onMenuProperty(GDBusConnection*, const char*, const char*, const char*,
                                  const char* property, GError** error, gpointer) {
  const std::string_view name(property);
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

}  // namespace calmora::shell::gtk
