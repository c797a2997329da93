/*
 * Follows the settings portal's color-scheme and enable-animations over the session bus and
 * mirrors them into GtkSettings. The constructor asks for the bus without waiting; onBus then
 * subscribes to SettingChanged and watches the portal's name, and each time the name appears both
 * settings are read. A read reply or a signal goes through take, which decodes it into scheme_ or
 * animations_, and then through apply, which sets or resets the two toolkit properties. GDBus
 * callbacks reach the object through a shared Link that the destructor clears, so a late callback
 * finds null and does nothing.
 */
#include "shell/gtk/core/appearance.h"

#include <utility>

namespace calmora::shell::gtk {
namespace {

constexpr char kAppearanceNamespace[] = "org.freedesktop.appearance";
constexpr char kColorSchemeKey[] = "color-scheme";
constexpr char kInterfaceNamespace[] = "org.gnome.desktop.interface";
constexpr char kAnimationsKey[] = "enable-animations";
constexpr char kPreferDark[] = "gtk-application-prefer-dark-theme";
constexpr char kEnableAnimations[] = "gtk-enable-animations";
// A portal that starts on demand may take a while the first time.
constexpr int kReadTimeoutMs = 10'000;

// The value inside the reply's tuple and inside any variants around it: Read
// wraps the value once more than ReadOne does.
VariantPtr Unwrap(GVariant* value) {
  // A failed call gives a null reply, and both decoders turn the null returned here into no value.
  if (!value) return nullptr;
  auto inner = VariantPtr::Share(value);
  if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE("(v)"))) {
    inner = VariantPtr::Adopt(g_variant_get_child_value(inner.get(), 0));
  }
  // Peels off at most three variant layers. The child of a Read reply, <<uint32 1>>, takes two
  // passes to reach uint32 1, and the type test then ends the loop; anything nested deeper stays a
  // variant and fails the decoders' type test.
  for (int depth = 0; depth < 3 && g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT);
       ++depth) {
    inner = VariantPtr::Adopt(g_variant_get_variant(inner.get()));
  }
  return inner;
}

}  // namespace

std::optional<ColorScheme> DecodeColorScheme(GVariant* value) {
  const auto inner = Unwrap(value);
  if (!inner || !g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  // A number past 2 gives no value, which apply treats the same as no preference.
  switch (g_variant_get_uint32(inner.get())) {
    case 0:
      return ColorScheme::NoPreference;
    case 1:
      return ColorScheme::Dark;
    case 2:
      return ColorScheme::Light;
    default:
      return std::nullopt;
  }
}

std::optional<bool> DecodeBoolean(GVariant* value) {
  const auto inner = Unwrap(value);
  if (!inner || !g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
  return g_variant_get_boolean(inner.get()) != FALSE;
}

std::optional<bool> PreferDarkFor(std::optional<ColorScheme> scheme) {
  // NoPreference and no value both give nullopt, which leaves the session's own dark setting.
  if (scheme == ColorScheme::Dark) return true;
  if (scheme == ColorScheme::Light) return false;
  return std::nullopt;
}

std::optional<bool> EnableAnimationsFor(std::optional<bool> portalAnimations) {
  // Only an explicit false is passed on. True and no value give nullopt, so this code never turns
  // on animations that the toolkit has off.
  if (portalAnimations == false) return false;
  return std::nullopt;
}

struct Appearance::Link {
  Appearance* self = nullptr;
};

// Deletes the heap shared_ptr made by hold, which drops that registration's share of the Link.
void Appearance::freeHold(gpointer hold) { delete static_cast<std::shared_ptr<Link>*>(hold); }

Appearance* Appearance::held(gpointer hold) {
  return (*static_cast<std::shared_ptr<Link>*>(hold))->self;
}

namespace {

// One is allocated for each call, and the reply callback owns it; setting travels as an int and is
// turned back into a Setting there.
struct ReadRequest {
  Appearance* self;
  int setting;
  bool readOne;
};

}  // namespace

Appearance::Appearance(GtkSettings* settings, MotionChanged motionChanged)
    : settings_(GObjectPtr<GtkSettings>::Share(settings)),
      motionChanged_(std::move(motionChanged)),
      cancellable_(GObjectPtr<GCancellable>::Adopt(g_cancellable_new())),
      link_(std::make_shared<Link>(Link{this})) {
  // Every change of gtk-enable-animations reaches motionChanged_, including the changes apply
  // makes itself.
  g_signal_connect(settings_.get(), "notify::gtk-enable-animations",
                   G_CALLBACK(&Appearance::onAnimationsNotify), this);
  // This passes the raw this rather than a hold: the destructor cancels cancellable_, so onBus
  // then gets no bus and returns before using it.
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), &Appearance::onBus, this);
}

void Appearance::onAnimationsNotify(GObject* settings, GParamSpec*, gpointer self) {
  gboolean animations = TRUE;
  g_object_get(settings, kEnableAnimations, &animations, nullptr);
  auto* appearance = static_cast<Appearance*>(self);
  if (appearance->motionChanged_) appearance->motionChanged_(!animations);
}

Appearance::~Appearance() {
  // Cleared first, so any GDBus callback still queued with a hold sees null.
  link_->self = nullptr;
  // Disconnected before the closing apply, so resetting gtk-enable-animations does not call
  // motionChanged_ on an object being destroyed.
  g_signal_handlers_disconnect_by_data(settings_.get(), this);
  // Ends a pending bus lookup and any read in flight; their callbacks then return without touching
  // this object.
  g_cancellable_cancel(cancellable_.get());
  if (watch_) g_bus_unwatch_name(watch_);
  if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
  // What the session said goes back in force for whatever of the toolkit
  // outlives this object.
  scheme_.reset();
  animations_.reset();
  apply();
}

void Appearance::onBus(GObject*, GAsyncResult* result, gpointer data) {
  ErrorPtr error;
  auto bus = GObjectPtr<GDBusConnection>::Adopt(g_bus_get_finish(result, error.out()));
  // Cancelled: the object is gone. No session bus: nothing to follow.
  if (!bus) return;
  auto* self = static_cast<Appearance*>(data);
  self->bus_ = std::move(bus);
  // The subscription and the name watch each get their own hold, which freeHold releases when
  // GDBus is done with it.
  self->subscription_ = g_dbus_connection_signal_subscribe(
      self->bus_.get(), kPortalName, kPortalSettings, "SettingChanged", kPortalPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &Appearance::onSettingChanged, self->hold(), &Appearance::freeHold);
  // A portal that starts on demand is started; one that comes later, or
  // again after a restart, is read then.
  self->watch_ = g_bus_watch_name_on_connection(
      self->bus_.get(), kPortalName, G_BUS_NAME_WATCHER_FLAGS_AUTO_START, &Appearance::onAppeared,
      &Appearance::onVanished, self->hold(), &Appearance::freeHold);
}

// Every appearance of the name, the first one included, reads both settings again, starting with
// ReadOne.
void Appearance::onAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer hold) {
  auto* self = held(hold);
  if (!self) return;
  self->read(Setting::ColorScheme, true);
  self->read(Setting::Animations, true);
}

void Appearance::onVanished(GDBusConnection*, const gchar*, gpointer hold) {
  auto* self = held(hold);
  if (!self) return;
  // With no portal both values become none, so apply hands back to the session only the properties
  // this object had set.
  self->scheme_.reset();
  self->animations_.reset();
  self->apply();
}

void Appearance::onSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar*, GVariant* parameters, gpointer hold) {
  auto* self = held(hold);
  // Parameters of any other shape are ignored.
  if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const char* space = nullptr;
  const char* key = nullptr;
  GVariant* raw = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &raw);
  // The v in g_variant_get comes back as a new reference, and adopting it here frees it when this
  // call ends.
  const auto value = VariantPtr::Adopt(raw);
  // Other namespaces and keys are ignored, and the stored values stay as they were.
  if (g_str_equal(space, kAppearanceNamespace) && g_str_equal(key, kColorSchemeKey)) {
    self->take(Setting::ColorScheme, value.get());
  } else if (g_str_equal(space, kInterfaceNamespace) && g_str_equal(key, kAnimationsKey)) {
    self->take(Setting::Animations, value.get());
  }
}

// ReadOne first; a portal older than it (before version 2) has only Read.
void Appearance::read(Setting setting, bool readOne) {
  const bool scheme = setting == Setting::ColorScheme;
  g_dbus_connection_call(
      bus_.get(), kPortalName, kPortalPath, kPortalSettings, readOne ? "ReadOne" : "Read",
      g_variant_new("(ss)", scheme ? kAppearanceNamespace : kInterfaceNamespace,
                    scheme ? kColorSchemeKey : kAnimationsKey),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kReadTimeoutMs, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Owning the request here frees it on every return path, the fallback included.
        const std::unique_ptr<ReadRequest> request(static_cast<ReadRequest*>(data));
        ErrorPtr error;
        const auto reply = VariantPtr::Adopt(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        // On cancellation the object may already be gone, so request->self is not touched.
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        const auto which = Setting(request->setting);
        // A portal without ReadOne answers UnknownMethod, and the same setting is then asked for
        // with Read; because readOne is false on that retry, it cannot fall back a second time.
        if (request->readOne &&
            g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
          request->self->read(which, false);
          return;
        }
        // Any other error (a key this portal does not know, say) leaves the
        // toolkit's own setting in force.
        request->self->take(which, reply.get());
      },
      new ReadRequest{this, int(setting), readOne});
}

// A value that fails to decode, null included, stores none instead of keeping the old value.
void Appearance::take(Setting setting, GVariant* value) {
  if (setting == Setting::ColorScheme) {
    scheme_ = DecodeColorScheme(value);
  } else {
    animations_ = DecodeBoolean(value);
  }
  apply();
}

// A value set here holds until reset: the session's own (XSETTINGS) comes
// back in force only through gtk_settings_reset_property.
void Appearance::apply() {
  GtkSettings* settings = settings_.get();
  // Example: Dark sets true and marks setDark_. A later NoPreference gives nullopt, and since
  // exchange returns true, the property is reset and the mark cleared. Another NoPreference finds
  // the mark false and does nothing, so a property this object never set is never reset.
  if (const auto dark = PreferDarkFor(scheme_)) {
    g_object_set(settings, kPreferDark, gboolean(*dark), nullptr);
    setDark_ = true;
  } else if (std::exchange(setDark_, false)) {
    gtk_settings_reset_property(settings, kPreferDark);
  }
  // Follows the same set-or-reset rule, with setAnimations_ as the mark.
  if (const auto animations = EnableAnimationsFor(animations_)) {
    g_object_set(settings, kEnableAnimations, gboolean(*animations), nullptr);
    setAnimations_ = true;
  } else if (std::exchange(setAnimations_, false)) {
    gtk_settings_reset_property(settings, kEnableAnimations);
  }
}

}  // namespace calmora::shell::gtk
