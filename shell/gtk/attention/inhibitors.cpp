/*
 * Tracks whether any program holds the session's idle back by asking GNOME's session manager and
 * the freedesktop power-management service on the session bus; a yes from either counts as
 * inhibited. ReadNow answers at once, using the followed state when Known has both answers and
 * otherwise making blocking calls. Follow(true) subscribes to both services' signals and then
 * starts one asynchronous reading of each. Each answer or signal sets gnome_ or powerManagement_,
 * and once both are set heard() reports their combined state through changed_. serial_ changes on
 * every start or stop, so answers to readings started under an earlier following are dropped.
 */
#include "shell/gtk/attention/inhibitors.h"

#include <cstring>
#include <utility>

namespace calmora::shell::gtk {
namespace {

constexpr char kGnomeName[] = "org.gnome.SessionManager";
constexpr char kGnomePath[] = "/org/gnome/SessionManager";
constexpr char kGnomeInterface[] = "org.gnome.SessionManager";
// GsmInhibitorFlag: what an inhibitor holds back. 8 is the session going
// idle (the screen blanking and locking).
constexpr guint32 kInhibitIdle = 8;

constexpr char kPowerManagementName[] = "org.freedesktop.PowerManagement";
constexpr char kPowerManagementPath[] = "/org/freedesktop/PowerManagement/Inhibit";
constexpr char kPowerManagementInterface[] = "org.freedesktop.PowerManagement.Inhibit";

// The "(b)" answer of either service; anything else (no such service, an
// error) is no inhibitor.
bool Answer(GVariant* reply) {
  // A null reply (the call failed) or one of another type counts as no inhibitor, so a missing
  // service never hides the other service's yes.
  if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)"))) return false;
  gboolean value = FALSE;
  g_variant_get(reply, "(b)", &value);
  return value != FALSE;
}

}  // namespace

InhibitorWatch::InhibitorWatch(std::function<void(bool)> changed) : changed_(std::move(changed)) {}

InhibitorWatch::~InhibitorWatch() { Follow(false); }

void InhibitorWatch::UseSessionBus(GObjectPtr<GDBusConnection> bus) { session_ = std::move(bus); }

bool InhibitorWatch::ReadNow() {
  // While followed and both answers are in, no bus call is made at all.
  if (const auto known = Known()) return *known;
  if (!session_) return false;
  ErrorPtr gnomeError;
  const auto gnome = CallSync(session_.get(), kGnomeName, kGnomePath, kGnomeInterface,
                              "IsInhibited", g_variant_new("(u)", kInhibitIdle), "(b)", gnomeError);
  // A yes from GNOME ends the check; the power-management service is only asked when GNOME says no
  // or does not answer.
  if (Answer(gnome.get())) return true;
  ErrorPtr powerError;
  const auto power = CallSync(session_.get(), kPowerManagementName, kPowerManagementPath,
                              kPowerManagementInterface, "HasInhibit", nullptr, "(b)", powerError);
  return Answer(power.get());
}

std::optional<bool> InhibitorWatch::Known() const {
  // Nothing is known until both services have answered at least once: gnome_ false with
  // powerManagement_ unset gives nullopt, not false, so heard() stays silent.
  if (!following_ || !gnome_ || !powerManagement_) return std::nullopt;
  return *gnome_ || *powerManagement_;
}

void InhibitorWatch::Follow(bool on) {
  // Calling again with the current value, or starting without a session bus, changes nothing.
  if (on == following_ || (on && !session_)) return;
  following_ = on;
  // The lambdas in readGnome and readPowerManagement compare against this, so replies to calls
  // started before this toggle are ignored.
  ++serial_;
  // Cleared on both start and stop, so Known reports nothing until fresh answers arrive.
  gnome_.reset();
  powerManagement_.reset();
  if (!on) {
    for (guint* id : {&gnomeSubscription_, &powerManagementSubscription_}) {
      // exchange zeroes each id, so a later stop, as from the destructor, does not unsubscribe the
      // same id twice.
      if (*id) g_dbus_connection_signal_unsubscribe(session_.get(), std::exchange(*id, 0));
    }
    return;
  }
  // Subscribed before the readings are asked for: a change after an answer
  // is heard.
  gnomeSubscription_ = g_dbus_connection_signal_subscribe(
      session_.get(), kGnomeName, kGnomeInterface, nullptr, kGnomePath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &InhibitorWatch::onGnomeSignal, this, nullptr);
  // Filtered to HasInhibitChanged here, whereas the GNOME subscription takes every signal of its
  // interface and filters in onGnomeSignal.
  powerManagementSubscription_ = g_dbus_connection_signal_subscribe(
      session_.get(), kPowerManagementName, kPowerManagementInterface, "HasInhibitChanged",
      kPowerManagementPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &InhibitorWatch::onPowerManagementSignal, this, nullptr);
  readGnome();
  readPowerManagement();
}

void InhibitorWatch::readGnome() {
  calls_.Call(session_.get(), kGnomeName, kGnomePath, kGnomeInterface, "IsInhibited",
              g_variant_new("(u)", kInhibitIdle), "(b)",
              [this, serial = serial_](GVariant* reply, const GError*) {
                // A reply to a reading from an earlier following is dropped.
                if (serial != serial_) return;
                gnome_ = Answer(reply);
                heard();
              });
}

void InhibitorWatch::readPowerManagement() {
  calls_.Call(session_.get(), kPowerManagementName, kPowerManagementPath, kPowerManagementInterface,
              "HasInhibit", nullptr, "(b)",
              [this, serial = serial_](GVariant* reply, const GError*) {
                if (serial != serial_) return;
                powerManagement_ = Answer(reply);
                heard();
              });
}

void InhibitorWatch::heard() {
  if (const auto known = Known()) changed_(*known);
}

void InhibitorWatch::onGnomeSignal(GDBusConnection*, const char*, const char*, const char*,
                                   const char* signal, GVariant*, gpointer self) {
  // An inhibitor came or went; whether one still holds idle back is asked.
  if (std::strcmp(signal, "InhibitorAdded") != 0 && std::strcmp(signal, "InhibitorRemoved") != 0) {
    return;
  }
  // The GNOME signals carry no state of their own, so IsInhibited is asked again.
  static_cast<InhibitorWatch*>(self)->readGnome();
}

void InhibitorWatch::onPowerManagementSignal(GDBusConnection*, const char*, const char*,
                                             const char*, const char*, GVariant* parameters,
                                             gpointer self) {
  auto* watch = static_cast<InhibitorWatch*>(self);
  // The signal's parameters are read like the "(b)" reply, so no call back is needed; a payload of
  // another type reads as not inhibited.
  watch->powerManagement_ = Answer(parameters);
  watch->heard();
}

}  // namespace calmora::shell::gtk
