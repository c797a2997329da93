/*
 * Carries a command from a second process to the running copy over the session bus. CommandService
 * registers a Command method at the commands path on the shared session connection and passes each
 * call to the handler together with a reply callback. SendCommand calls that method synchronously
 * on the bus name taken from the app's identifier, and sorts failures into "not running" and other
 * errors.
 */
#include "shell/gtk/core/commands.h"

#include <memory>
#include <utility>

#include "common/utf8.h"
#include "shell/app_info.h"

namespace calmora::shell::gtk {
namespace {

constexpr char kCommandsPath[] = "/com/hollowmint/calmora/Commands";
constexpr char kCommandsInterface[] = "com.hollowmint.calmora.Commands";
constexpr char kCommandsXml[] = R"xml(<node>
  <interface name="com.hollowmint.calmora.Commands">
    <method name="Command">
      <arg name="verb" type="s" direction="in"/>
      <arg name="argument" type="s" direction="in"/>
      <arg name="output" type="s" direction="out"/>
    </method>
  </interface>
</node>)xml";
constexpr char kFailed[] = "com.hollowmint.calmora.Error.Failed";

GDBusInterfaceInfo* CommandsInfo() {
  // Parsed once and kept for the life of the process; each call looks the interface up in it.
  static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kCommandsXml, nullptr);
  return g_dbus_node_info_lookup_interface(node, kCommandsInterface);
}

}  // namespace

CommandService::CommandService(CommandHandler handler) : handler_(std::move(handler)) {
  ErrorPtr error;
  // The same shared connection the instance owns its name on.
  bus_ = GObjectPtr<GDBusConnection>::Adopt(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  // Without a session bus nothing is registered and object_ stays 0, which the destructor checks.
  if (!bus_) return;
  // Only method calls have a handler; there are no property handlers.
  static const GDBusInterfaceVTable table = {&CommandService::onCall, nullptr, nullptr, {}};
  object_ = g_dbus_connection_register_object(bus_.get(), kCommandsPath, CommandsInfo(), &table,
                                              this, nullptr, nullptr);
}

CommandService::~CommandService() {
  if (bus_ && object_) g_dbus_connection_unregister_object(bus_.get(), object_);
}

void CommandService::onCall(GDBusConnection*, const char*, const char*, const char*, const char*,
                            GVariant* parameters, GDBusMethodInvocation* invocation,
                            gpointer self) {
  const char* verb = nullptr;
  const char* argument = nullptr;
  // The &s forms borrow both strings from parameters and copy nothing.
  g_variant_get(parameters, "(&s&s)", &verb, &argument);
  // The invocation is answered exactly once, now or later, on the main loop.
  auto pending = std::shared_ptr<GDBusMethodInvocation>(
      static_cast<GDBusMethodInvocation*>(g_object_ref(invocation)), g_object_unref);
  static_cast<CommandService*>(self)->handler_(
      verb, argument, [pending](Result<std::string> result) {
        if (result) {
          // A D-Bus string must be valid UTF-8 without NUL, so output that fails this check is
          // sent escaped.
          const std::string text = utf8::Valid(*result, utf8::Nul::kRefused)
                                       ? *result
                                       : utf8::Escape(*result);
          g_dbus_method_invocation_return_value(pending.get(),
                                                g_variant_new("(s)", text.c_str()));
        } else {
          g_dbus_method_invocation_return_dbus_error(pending.get(), kFailed,
                                                     utf8::Escape(result.error().message).c_str());
        }
      });
}

std::expected<std::string, CommandError> SendCommand(std::string_view verb,
                                                     std::string_view argument) {
  ErrorPtr error;
  auto bus = GObjectPtr<GDBusConnection>::Adopt(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  // The first field is true here and for an absent copy below, and false for every other failure.
  if (!bus) return std::unexpected(CommandError{true, "no session bus"});
  const std::string name(App().identifier);
  const std::string verbText(verb);
  const std::string argumentText(argument);
  ErrorPtr failed;
  // NO_AUTO_START keeps the bus from launching a copy to answer, and the wait is bounded at ten
  // seconds.
  const auto reply = VariantPtr::Adopt(g_dbus_connection_call_sync(
      bus.get(), name.c_str(), kCommandsPath, kCommandsInterface, "Command",
      g_variant_new("(ss)", verbText.c_str(), argumentText.c_str()), G_VARIANT_TYPE("(s)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, failed.out()));
  if (reply) {
    const char* output = nullptr;
    g_variant_get(reply.get(), "(&s)", &output);
    return std::string(output);
  }
  GError* why = failed.get();
  // These three errors mean that no process owns the name, or that the owner has no commands
  // object registered. All three are reported as not running.
  const bool absent = why && why->domain == G_DBUS_ERROR &&
                      (why->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
                       why->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
                       why->code == G_DBUS_ERROR_UNKNOWN_OBJECT);
  if (absent) return std::unexpected(CommandError{true, "Calmora is not running"});
  std::string message = why ? why->message : "no answer";
  if (why) {
    // A remote error carries its D-Bus error name inside the message. Stripping it leaves only the
    // text the serving side sent, such as the handler's escaped message under kFailed.
    if (gchar* remote = g_dbus_error_get_remote_error(why)) {
      g_free(remote);
      g_dbus_error_strip_remote_error(why);
      message = why->message;
    }
  }
  return std::unexpected(CommandError{false, message});
}

}  // namespace calmora::shell::gtk
