#pragma once

// The desktop's dark style and its wish for less motion, as the settings
// portal tells them, passed on to the toolkit's settings: WebKitGTK answers
// the pages' prefers-color-scheme from gtk-application-prefer-dark-theme and
// their prefers-reduced-motion from gtk-enable-animations. It restyles open
// pages at once for the first; for the second only matchMedia's answer
// changes (no change event, no restyle), so the owner is told and tells the
// open pages itself.
//
// Without a portal, or while it has no preference, the toolkit's own
// settings stay as the session made them (settings.ini, XSETTINGS, a theme
// ending in "-dark", GTK_THEME=...:dark).

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>

#include "shell/gtk/core/ref.h"

namespace calmora::shell::gtk {

inline constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
inline constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
inline constexpr char kPortalSettings[] = "org.freedesktop.portal.Settings";

// org.freedesktop.appearance color-scheme, as the portal numbers it.
enum class ColorScheme { NoPreference = 0, Dark = 1, Light = 2 };

// A setting's value as the portal hands it over: a ReadOne reply "(v)", a
// Read reply "(v)" whose variant holds another variant, or SettingChanged's
// bare "v". Anything else, or a number the portal does not define, is no
// value.
std::optional<ColorScheme> DecodeColorScheme(GVariant* value);
std::optional<bool> DecodeBoolean(GVariant* value);

// What the toolkit is told: a value to set, or none to leave the session's
// own setting in force.
std::optional<bool> PreferDarkFor(std::optional<ColorScheme> scheme);
// Less motion when either the toolkit or the desktop asks for it: the
// portal can only turn animations off.
std::optional<bool> EnableAnimationsFor(std::optional<bool> portalAnimations);

class Appearance {
 public:
  // Called with whether motion is to be left out, whenever GTK's
  // gtk-enable-animations changes (by the portal or by the session).
  using MotionChanged = std::function<void(bool reduced)>;

  // After the toolkit has started; reads the portal without waiting for it.
  Appearance(GtkSettings* settings, MotionChanged motionChanged);
  ~Appearance();

  Appearance(const Appearance&) = delete;
  Appearance& operator=(const Appearance&) = delete;

 private:
  struct Link;
  enum class Setting { ColorScheme, Animations };

  // A hold on link_ for a GDBus callback's data, freed by freeHold.
  gpointer hold() const { return new std::shared_ptr<Link>(link_); }
  static void freeHold(gpointer hold);
  // The object a hold is of, or null once it is gone.
  static Appearance* held(gpointer hold);
  static void onBus(GObject*, GAsyncResult* result, gpointer self);
  static void onAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer link);
  static void onVanished(GDBusConnection*, const gchar*, gpointer link);
  static void onAnimationsNotify(GObject*, GParamSpec*, gpointer self);
  static void onSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar*, GVariant* parameters, gpointer link);

  void read(Setting setting, bool readOne);
  void take(Setting setting, GVariant* value);
  void apply();

  GObjectPtr<GtkSettings> settings_;
  MotionChanged motionChanged_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GDBusConnection> bus_;
  // Cleared when this object goes; the name watch and the signal subscription
  // each hold it until GDBus is done with them.
  std::shared_ptr<Link> link_;
  guint watch_ = 0;
  guint subscription_ = 0;
  std::optional<ColorScheme> scheme_;
  std::optional<bool> animations_;
  bool setDark_ = false;  // the toolkit's settings hold a value of ours
  bool setAnimations_ = false;
};

}  // namespace calmora::shell::gtk
