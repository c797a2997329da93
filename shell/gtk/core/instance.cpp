#include "shell/gtk/core/instance.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "shell/app_info.h"

namespace calmora::shell::gtk {
namespace {

constexpr char kInstancePath[] = "/com/hollowmint/calmora";
constexpr char kQuittingError[] = "com.hollowmint.calmora.Error.Quitting";
// How long a later start waits for a copy that did not show itself to end:
// room for a quit on a busy machine, while a start held up by a copy that
// hangs still says so soon.
constexpr std::chrono::seconds kHandOverWait{5};
constexpr char kInstanceInterface[] = "com.hollowmint.calmora.Instance";
constexpr char kInstanceXml[] = R"xml(<node>
  <interface name="com.hollowmint.calmora.Instance">
    <method name="Reopen"/>
  </interface>
</node>)xml";

GDBusInterfaceInfo* InstanceInfo() {
  static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kInstanceXml, nullptr);
  return g_dbus_node_info_lookup_interface(node, kInstanceInterface);
}

void SayAlreadyRunning() {
  std::fputs("calmora: Calmora is already running\n", stderr);
  std::fflush(stderr);
}

}  // namespace

InstanceClaim::InstanceClaim(std::function<void()> reopen, std::function<bool()> quitting)
    : reopen_(std::move(reopen)), quitting_(std::move(quitting)) {}

InstanceClaim::~InstanceClaim() { Withdraw(); }

bool InstanceClaim::Claim() {
  // Without a place for the lock nothing can be held; the settings folder is
  // then missing as well, and start-up reports that.
  auto path = InstanceLockPath();
  if (!path) return true;
  auto lock = TakeInstanceLock(*path);
  if (!lock) return true;
  ErrorPtr busError;
  auto bus = GObjectPtr<GDBusConnection>::Adopt(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, busError.out()));
  if (!lock->has_value()) {
    // The copy that runs shows its panel; this one leaves without a word.
    if (bus && askToReopen(bus.get())) return false;
    // Not shown: that copy is quitting (it refused, or has given up its
    // name), or there is no bus to ask it over. One that quits lets go of
    // the lock as it ends, and this start takes its place; one that runs on
    // keeps it.
    auto waited = WaitForInstanceLock(*path, kHandOverWait);
    if (!waited) return true;
    if (!waited->has_value()) {
      SayAlreadyRunning();
      return false;
    }
    lock_.emplace(std::move(**waited));
  } else {
    lock_.emplace(std::move(**lock));
  }
  if (bus) serve(std::move(bus));
  return true;
}

bool InstanceClaim::askToReopen(GDBusConnection* bus) {
  const std::string name(App().identifier);
  ErrorPtr error;
  const auto reply = VariantPtr::Adopt(g_dbus_connection_call_sync(
      bus, name.c_str(), kInstancePath, kInstanceInterface, "Reopen", nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error.out()));
  return static_cast<bool>(reply);
}

void InstanceClaim::serve(GObjectPtr<GDBusConnection> bus) {
  const std::string name(App().identifier);
  static const GDBusInterfaceVTable table = {
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
         GDBusMethodInvocation* invocation, gpointer self) {
        auto* claim = static_cast<InstanceClaim*>(self);
        // A copy that is quitting must not let a later start end in the
        // belief that Calmora runs: it says no, and that start waits for it
        // to end and runs instead.
        if (claim->quitting_ && claim->quitting_()) {
          g_dbus_method_invocation_return_dbus_error(invocation, kQuittingError,
                                                     "Calmora is quitting");
          return;
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
        claim->reopen_();
      },
      nullptr,
      nullptr,
      {}};
  object_ = g_dbus_connection_register_object(bus.get(), kInstancePath, InstanceInfo(), &table,
                                              this, nullptr, nullptr);
  // Queued when the copy before this one still holds the name: the lock
  // says that copy has ended, and the bus hands the name on once it has
  // seen it go.
  name_ = g_bus_own_name_on_connection(bus.get(), name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                       nullptr, nullptr, nullptr, nullptr);
  bus_ = std::move(bus);
}

void InstanceClaim::Withdraw() {
  if (!bus_) return;
  if (name_) g_bus_unown_name(name_);
  if (object_) g_dbus_connection_unregister_object(bus_.get(), object_);
  name_ = object_ = 0;
}

}  // namespace calmora::shell::gtk
