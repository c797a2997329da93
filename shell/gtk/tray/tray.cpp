#include "shell/gtk/tray/tray.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "common/utf8.h"
#include "shell/gtk/tray/icon_theme.h"
#include "shell/gtk/tray/xembed.h"

namespace calmora::shell::gtk {
namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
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

// Parsed once; the node info lives as long as the process.
GDBusInterfaceInfo* ItemInfo() {
  static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node ? g_dbus_node_info_lookup_interface(node, kItemInterface) : nullptr;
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

}  // namespace

Rect ClickBounds(int x, int y, const std::vector<Display>& displays) {
  if (x == 0 && y == 0) return {};
  const bool onScreen = std::any_of(displays.begin(), displays.end(), [&](const Display& d) {
    const Rect& b = d.bounds;
    return x >= b.x && y >= b.y && x < b.x + b.width && y < b.y + b.height;
  });
  if (!onScreen) return {};
  return {x - kClickSquare / 2, y - kClickSquare / 2, kClickSquare, kClickSquare};
}

GtkTray::GtkTray(Passkey, TrayHost& host, TrayOptions options, GObjectPtr<GDBusConnection> bus)
    : host_(host), options_(std::move(options)), bus_(std::move(bus)) {}

Result<std::shared_ptr<GtkTray>> GtkTray::Create(TrayHost& host, const TrayOptions& options) {
  ErrorPtr error;
  auto bus =
      GObjectPtr<GDBusConnection>::Adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return Fail(std::string("no session bus: ") + error.message());
  auto tray = std::make_shared<GtkTray>(Passkey{}, host, options, std::move(bus));
  if (auto started = tray->start(); !started) {
    return std::unexpected(started.error());
  }
  return tray;
}

Result<void> GtkTray::start() {
  takeDrawnIcon();
  fallback_ = std::make_unique<XEmbedIcon>(
      options_.tooltip, drawn_, pausedDrawn_, menu_,
      XEmbedIcon::Handlers{[this](std::optional<GdkRectangle> area) { clickAt(area); },
                           [this](int id) { choose(id); }});
  writeIconTheme();
  static int serial = 0;
  busName_ =
      "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
  if (auto exported = exportItem(); !exported) return exported;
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

void GtkTray::takeDrawnIcon() {
  // The pixmaps were drawn from the SVGs when the program was built: the
  // program never loads an SVG renderer. Trays that draw the SVG themselves
  // find it in the icon theme folder.
  const auto take = [](const IconRendering& drawn, std::string_view svg,
                       std::span<const IconPixmap>& all, std::vector<IconPixmap>& offered) {
    if (svg.empty()) return;
    if (drawn.svg != svg) {
      std::fputs("calmora: the tray icon was not drawn when the program was built\n", stderr);
      std::fflush(stderr);
      return;
    }
    all = drawn.pixmaps;
    for (const IconPixmap& pixmap : all) {
      if (std::ranges::find(kPixmapSizes, pixmap.size) != std::end(kPixmapSizes)) {
        offered.push_back(pixmap);
      }
    }
  };
  take(TrayIconRendering(), options_.iconSvg, drawn_, pixmaps_);
  take(PausedTrayIconRendering(), options_.pausedIconSvg, pausedDrawn_, pausedPixmaps_);
}

Result<void> GtkTray::exportItem() {
  static const GDBusInterfaceVTable itemTable = {
      &GtkTray::onItemMethod, &GtkTray::onItemProperty, nullptr, {}};
  ErrorPtr error;
  itemObject_ = g_dbus_connection_register_object(bus_.get(), kItemPath, ItemInfo(), &itemTable,
                                                  this, nullptr, error.out());
  if (!itemObject_) {
    return Fail(std::string("cannot export the tray item: ") + error.message());
  }
  if (auto exported = menu_.Export(bus_.get()); !exported) return exported;
  nameOwner_ =
      g_bus_own_name_on_connection(bus_.get(), busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                   nullptr, nullptr, nullptr, nullptr);
  return {};
}

GtkTray::~GtkTray() { Remove(); }

void GtkTray::writeIconTheme() {
  // A theme folder of our own, given to the tray as IconThemePath: the trays
  // that look icons up by name find the symbolic icons there and tint them.
  auto theme =
      WriteIconTheme(g_get_user_runtime_dir(), options_.iconName + ".svg", options_.iconSvg);
  if (theme && !options_.pausedIconName.empty()) {
    auto paused = WriteIconTheme(g_get_user_runtime_dir(), options_.pausedIconName + ".svg",
                                 options_.pausedIconSvg);
    if (!paused) theme = std::unexpected(paused.error());
  }
  if (!theme) {
    // No name then either: a tray would look it up in the system's themes.
    std::fprintf(stderr, "calmora: icon theme: %s; the tray item offers its pixmaps alone\n",
                 theme.error().message.c_str());
    std::fflush(stderr);
    return;
  }
  themePath_ = *theme;
}

const char* GtkTray::iconName() const {
  if (themePath_.empty()) return "";
  return paused_ && !options_.pausedIconName.empty() ? options_.pausedIconName.c_str()
                                                     : options_.iconName.c_str();
}

void GtkTray::OnClick(std::function<void()> handler) {
  CALMORA_ASSERT_MAIN_THREAD(host_);
  onClick_ = std::move(handler);
}

Rect GtkTray::Bounds() const {
  CALMORA_ASSERT_MAIN_THREAD(host_);
  return bounds_;
}

void GtkTray::OnMenuChosen(std::function<void(std::string_view id)> handler) {
  CALMORA_ASSERT_MAIN_THREAD(host_);
  onChosen_ = std::move(handler);
}

void GtkTray::SetMenu(std::vector<TrayMenuEntry> entries) {
  CALMORA_ASSERT_MAIN_THREAD(host_);
  menu_.Set(std::move(entries));
}

void GtkTray::SetProblem(std::optional<std::string> problem) {
  CALMORA_ASSERT_MAIN_THREAD(host_);
  // The tooltip goes out as D-Bus strings and GTK text, which are UTF-8.
  if (problem) problem = utf8::Mend(*problem);
  if (problem == problem_) return;
  problem_ = std::move(problem);
  if (fallback_) fallback_->SetProblem(problem_);
  if (removed_) return;
  g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kItemInterface, "NewToolTip",
                                nullptr, nullptr);
  g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kItemInterface, "NewStatus",
                                g_variant_new("(s)", problem_ ? "NeedsAttention" : "Active"),
                                nullptr);
}

void GtkTray::SetStatus(std::function<std::string()> tooltip, bool paused) {
  CALMORA_ASSERT_MAIN_THREAD(host_);
  const bool newIcon = paused != paused_;
  status_ = std::move(tooltip);
  paused_ = paused;
  if (fallback_) fallback_->SetStatus(status_, paused_);
  if (removed_) return;
  g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kItemInterface, "NewToolTip",
                                nullptr, nullptr);
  if (newIcon) {
    g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kItemInterface, "NewIcon",
                                  nullptr, nullptr);
  }
}

bool GtkTray::Shown() const {
  CALMORA_ASSERT_MAIN_THREAD(host_);
  return !removed_ && (registered_ || Embedded());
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
  menu_.Unexport();
  watcher_ = nameOwner_ = itemObject_ = 0;
  if (fallback_) fallback_->Drop();
  // Flushed now: the process may end right after the quit sequence.
  g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
}

bool GtkTray::Embedded() const { return fallback_ && fallback_->Embedded(); }

void GtkTray::click(Rect bounds) {
  clickedAt_ = g_get_monotonic_time();
  bounds_ = bounds;
  if (onClick_) {
    auto handler = onClick_;
    handler();
  }
}

void GtkTray::choose(int id) {
  if (id < 1 || static_cast<std::size_t>(id) > menu_.Entries().size()) return;
  const std::string chosen = menu_.Entries()[static_cast<std::size_t>(id - 1)].id;
  if (chosen.empty() || !onChosen_) return;
  // The menu says nothing of where it was opened: bounds_ stays where the
  // last click landed, if a tray ever said, for a panel opened from it.
  auto handler = onChosen_;
  handler(chosen);
}

void GtkTray::clickAt(std::optional<GdkRectangle> area) {
  Rect bounds;
  if (area) {
    const GdkPoint origin = host_.ScreenOrigin();
    bounds = {area->x - origin.x, area->y - origin.y, area->width, area->height};
  }
  click(bounds);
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
  fallback_->Show(true);
  if (!toldNoTray_ && !XEmbedTrayPresent()) {
    toldNoTray_ = true;
    std::fprintf(stderr,
                 "calmora: no system tray found; reminders still come, and the icon appears "
                 "once a tray starts\n");
    std::fflush(stderr);
  }
}

void GtkTray::onWatcherAppeared(GDBusConnection*, const char*, const char* owner, gpointer self) {
  auto* tray = static_cast<GtkTray*>(self);
  tray->watcherOwner_ = owner;
  tray->fallback_->Show(false);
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
  if (name == "IconName") return g_variant_new_string(iconName());
  if (name == "IconPixmap") {
    return PixmapArray(paused_ && !pausedPixmaps_.empty() ? pausedPixmaps_ : pixmaps_);
  }
  if (name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return EmptyPixmaps();
  if (name == "ToolTip") {
    // The name, and below it a problem while there is one, then the state.
    std::string text = problem_ ? *problem_ : std::string();
    if (status_) {
      if (!text.empty()) text += '\n';
      text += utf8::Mend(status_());
    }
    return g_variant_new("(s@a(iiay)ss)", iconName(), EmptyPixmaps(), options_.tooltip.c_str(),
                         text.c_str());
  }
  // Written out, false: some trays take a missing value for true and would
  // then only ever open the menu.
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(kTrayMenuPath);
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
    const GdkPoint origin = tray->host_.ScreenOrigin();
    tray->click(ClickBounds(x - origin.x, y - origin.y, tray->host_.Displays()));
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

}  // namespace calmora::shell::gtk
