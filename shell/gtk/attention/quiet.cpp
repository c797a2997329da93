#include "shell/gtk/attention/quiet.h"

#include <utility>

#include "shell/gtk/attention/dbus.h"
#include "shell/gtk/attention/presence.h"

namespace calmora::shell::gtk {
namespace {

constexpr char kNotificationsName[] = "org.freedesktop.Notifications";
constexpr char kNotificationsPath[] = "/org/freedesktop/Notifications";

constexpr char kNotificationSchema[] = "org.gnome.desktop.notifications";
constexpr char kShowBanners[] = "show-banners";

}  // namespace

QuietWatch::QuietWatch(AttentionTiming timing, AttentionDelivery& delivery, PresenceWatch& presence)
    : delivery_(delivery), presence_(presence), calls_(timing) {}

QuietWatch::~QuietWatch() {
  disarm();
  if (check_) g_source_remove(check_);
}

void QuietWatch::UseSessionBus(GObjectPtr<GDBusConnection> bus) { session_ = std::move(bus); }

bool QuietWatch::bannersOff() {
  if (!settingsLooked_) {
    settingsLooked_ = true;
    // Looked up first: a schema that is not installed would end the
    // program in g_settings_new.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, kNotificationSchema, TRUE) : nullptr;
    if (schema) {
      if (g_settings_schema_has_key(schema, kShowBanners)) {
        settings_ = GObjectPtr<GSettings>::Adopt(g_settings_new_full(schema, nullptr, nullptr));
      }
      g_settings_schema_unref(schema);
    }
  }
  return settings_ && !g_settings_get_boolean(settings_.get(), kShowBanners);
}

bool QuietWatch::notificationsInhibitedNow() {
  if (!session_) return false;
  ErrorPtr error;
  const auto reply =
      CallSync(session_.get(), kNotificationsName, kNotificationsPath, kPropertiesInterface, "Get",
               g_variant_new("(ss)", kNotificationsName, "Inhibited"), "(v)", error);
  // No notification server, or one without the property (GNOME's): not
  // inhibited.
  inhibited_ = BooleanProperty(reply.get()).value_or(false);
  return inhibited_;
}

Quiet QuietWatch::Current() {
  watching_ = false;
  if (x11_.ActiveWindowFullScreen()) return Quiet::FullScreen;
  if (bannersOff() || notificationsInhibitedNow()) return Quiet::DoNotDisturb;
  if (calls_.InCall()) return Quiet::Call;
  watching_ = presence_.Watching();
  return watching_ ? Quiet::Watching : Quiet::None;
}

void QuietWatch::OnceEnds(std::function<void()> handler) {
  onceEnds_ = std::move(handler);
  if (!onceEnds_) {
    disarm();
    return;
  }
  arm();
  // Already over (or never quiet): due at once rather than never.
  scheduleCheck();
}

void QuietWatch::arm() {
  // Watching, as the last reading found it, is followed to its end.
  if (watching_ && !watchingFollowed_) {
    watchingFollowed_ = true;
    presence_.OnceWatchingEnds([this] {
      watchingFollowed_ = false;
      watching_ = false;
      scheduleCheck();
    });
  }
  if (armed_) return;
  armed_ = true;
  x11_.Watch([this] { scheduleCheck(); });
  bannersOff();  // looks the schema up
  if (settings_) {
    bannersHandler_ = g_signal_connect(settings_.get(), "changed::show-banners",
                                       G_CALLBACK(&QuietWatch::onBannersChanged), this);
    // GSettings reports changes of a key only once it has been read with
    // a handler connected.
    g_settings_get_boolean(settings_.get(), kShowBanners);
  }
  if (session_) {
    notificationsSubscription_ = g_dbus_connection_signal_subscribe(
        session_.get(), kNotificationsName, kPropertiesInterface, "PropertiesChanged",
        kNotificationsPath, kNotificationsName, G_DBUS_SIGNAL_FLAGS_NONE,
        &QuietWatch::onNotificationsChanged, this, nullptr);
  }
  calls_.Watch([this] { scheduleCheck(); });
}

void QuietWatch::disarm() {
  if (watchingFollowed_) {
    watchingFollowed_ = false;
    presence_.OnceWatchingEnds(nullptr);
  }
  if (!armed_) return;
  armed_ = false;
  x11_.Unwatch();
  if (bannersHandler_) {
    g_signal_handler_disconnect(settings_.get(), bannersHandler_);
    bannersHandler_ = 0;
  }
  if (notificationsSubscription_) {
    g_dbus_connection_signal_unsubscribe(session_.get(), notificationsSubscription_);
    notificationsSubscription_ = 0;
  }
  calls_.Unwatch();
  if (check_) {
    g_source_remove(check_);
    check_ = 0;
  }
}

void QuietWatch::scheduleCheck() {
  if (!check_) check_ = g_idle_add(&QuietWatch::onCheck, this);
}

gboolean QuietWatch::onCheck(gpointer self) {
  auto* watch = static_cast<QuietWatch*>(self);
  watch->check_ = 0;
  if (!watch->onceEnds_) return G_SOURCE_REMOVE;
  // Local reads only: the window's state, the setting, and Inhibited, the
  // call and the watching as last read or heard.
  const bool quiet = watch->x11_.ActiveWindowFullScreen() || watch->bannersOff() ||
                     watch->inhibited_ || watch->calls_.Held() || watch->watching_;
  if (!quiet) {
    auto handler = std::exchange(watch->onceEnds_, nullptr);
    watch->disarm();
    watch->delivery_.Due(std::move(handler));
  }
  return G_SOURCE_REMOVE;
}

void QuietWatch::onBannersChanged(GSettings*, const char*, gpointer self) {
  static_cast<QuietWatch*>(self)->scheduleCheck();
}

void QuietWatch::onNotificationsChanged(GDBusConnection*, const char*, const char*, const char*,
                                        const char*, GVariant* parameters, gpointer self) {
  auto* watch = static_cast<QuietWatch*>(self);
  const Change inhibited = ChangedBoolean(parameters, "Inhibited");
  if (inhibited == Change::Untouched) return;
  // Changed without its value: it may have ended.
  watch->inhibited_ = inhibited == Change::True;
  watch->scheduleCheck();
}

}  // namespace calmora::shell::gtk
