/*
 * Serves the tray menu over D-Bus as com.canonical.dbusmenu, built from the entries that Set
 * stores: an entry's item id is its position from 1, and 0 is the root that holds them all as one
 * flat level. Export registers the object with onMethod and onProperty as its handlers. onMethod
 * routes each call by name to a member that builds its reply from entries_ through item and
 * layout. Set bumps revision_ and, only while the menu is exported, signals LayoutUpdated so the
 * tray asks for the layout again. Clicks reach chosen_ only after the call that reported them has
 * been answered.
 */
#include "shell/gtk/tray/menu.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "shell/gtk/core/ref.h"

namespace calmora::shell::gtk {
namespace {

constexpr char kMenuInterface[] = "com.canonical.dbusmenu";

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

// Parsed once; the node info lives as long as the process.
GDBusInterfaceInfo* MenuInfo() {
  // Parsed on the first call only; if the XML does not parse, node stays null and every call
  // returns null.
  static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kMenuXml, nullptr);
  return node ? g_dbus_node_info_lookup_interface(node, kMenuInterface) : nullptr;
}

// A floating empty int32 array, so that "@ai" in the reply format takes it over; it fills both
// lists of the AboutToShowGroup reply.
GVariant* NoIds() { return g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0); }

}  // namespace

TrayMenu::TrayMenu(std::function<void(int id)> chosen) : chosen_(std::move(chosen)) {}

TrayMenu::~TrayMenu() { Unexport(); }

Result<void> TrayMenu::Export(GDBusConnection* bus) {
  // The handlers get `this` as user data, so the menu must keep its address and be unexported
  // before it goes, which the destructor does.
  static const GDBusInterfaceVTable table = {
      &TrayMenu::onMethod, &TrayMenu::onProperty, nullptr, {}};
  ErrorPtr error;
  // object_ is 0 when registration fails, which is what the check below and Unexport look at.
  object_ = g_dbus_connection_register_object(bus, kTrayMenuPath, MenuInfo(), &table, this, nullptr,
                                              error.out());
  if (!object_) return Fail(std::string("cannot export the tray menu: ") + error.message());
  // bus_ is set only once registration has succeeded, so Set sends no signal for a menu that
  // failed to export.
  bus_ = bus;
  return {};
}

// Can be called any number of times: with object_ at 0 it only clears the fields.
void TrayMenu::Unexport() {
  if (object_) g_dbus_connection_unregister_object(bus_, object_);
  object_ = 0;
  bus_ = nullptr;
}

bool TrayMenu::Set(std::vector<TrayMenuEntry> entries) {
  // Equal entries leave revision_ as it is and send nothing, so a tray is not asked to reload a
  // menu that did not change.
  if (entries == entries_) return false;
  entries_ = std::move(entries);
  // Bumped even when not exported, so the revision in a later GetLayout reply differs from any
  // handed out before.
  ++revision_;
  if (!bus_) return true;
  // Parent 0 says that the whole tree under the root changed.
  g_dbus_connection_emit_signal(bus_, nullptr, kTrayMenuPath, kMenuInterface, "LayoutUpdated",
                                g_variant_new("(ui)", revision_, 0), nullptr);
  return true;
}

bool TrayMenu::known(int id) const {
  // Valid ids run from 0 (the root) to entries_.size(): with three entries, 0 to 3 pass while -1
  // and 4 fail. item and layout index entries_ without checking, so each caller that takes an id
  // from the bus checks it here first.
  return id >= 0 && static_cast<std::size_t>(id) <= entries_.size();
}

// Returns a floating a{sv} of the item's properties; the id must pass known. The root only says
// that it has a submenu; an entry with an empty id becomes a separator, any other gets its label
// and enabled flag, and every entry is marked visible.
GVariant* TrayMenu::item(int id) const {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  if (id == 0) {
    g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else {
    // Positions count from 1, so id 1 is entries_[0].
    const TrayMenuEntry& entry = entries_[static_cast<std::size_t>(id - 1)];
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

// Builds the (ia{sv}av) node for `parent`. Only the root gets children, each a node with its
// properties and an empty child list, so any other parent comes back with no children.
GVariant* TrayMenu::layout(int parent) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (parent == 0) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const int id = static_cast<int>(i + 1);
      // Each child is wrapped in a variant, as the av member of the layout type needs.
      g_variant_builder_add(&children, "v",
                            g_variant_new("(i@a{sv}@av)", id, item(id),
                                          g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0)));
    }
  }
  return g_variant_new("(i@a{sv}@av)", parent, item(parent), g_variant_builder_end(&children));
}

// GDBus calls this for every method call on the exported object; each branch answers the
// invocation exactly once.
void TrayMenu::onMethod(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  auto* menu = static_cast<TrayMenu*>(self);
  const std::string_view name(method);
  if (name == "GetLayout") {
    menu->getLayout(parameters, invocation);
  } else if (name == "GetGroupProperties") {
    menu->getGroupProperties(parameters, invocation);
  } else if (name == "GetProperty") {
    menu->getProperty(parameters, invocation);
  } else if (name == "Event") {
    menu->handleEvent(parameters, invocation);
  } else if (name == "EventGroup") {
    menu->handleEventGroup(parameters, invocation);
  } else if (name == "AboutToShow") {
    // Showing the menu never changes its content, so no update is needed.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (name == "AboutToShowGroup") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", NoIds(), NoIds()));
  } else {
    // Reached only by a method name that none of the branches above handle.
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method);
  }
}

// The reply always holds the whole flat layout under parent with all properties, whatever depth or
// property names were asked for; an unknown parent is answered with InvalidArgs.
void TrayMenu::getLayout(GVariant* parameters, GDBusMethodInvocation* invocation) const {
  gint32 parent = 0, depth = 0;
  // The null pointer for "@as" skips fetching the property names.
  g_variant_get(parameters, "(ii@as)", &parent, &depth, nullptr);
  if (!known(parent)) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no menu item %d", parent);
    return;
  }
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(u@(ia{sv}av))", revision_, layout(parent)));
}

// Ids that fail known are left out of the reply rather than failing the call: with two entries,
// asking for 1, 5 and 0 gives back 1 and 0.
void TrayMenu::getGroupProperties(GVariant* parameters, GDBusMethodInvocation* invocation) const {
  GVariantIter* ids = nullptr;
  g_variant_get(parameters, "(ai@as)", &ids, nullptr);
  GVariantBuilder out;
  g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
  gint32 id = 0;
  while (g_variant_iter_next(ids, "i", &id)) {
    if (known(id)) g_variant_builder_add(&out, "(i@a{sv})", id, item(id));
  }
  // The iterator that "ai" hands out is allocated for the caller and must be freed here.
  g_variant_iter_free(ids);
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
}

// item's result is floating, so it is sunk into the smart pointer and freed on scope exit;
// g_variant_lookup_value returns its own reference, dropped once the reply holds it. An unknown id
// and an unknown property name both get InvalidArgs.
void TrayMenu::getProperty(GVariant* parameters, GDBusMethodInvocation* invocation) const {
  gint32 id = 0;
  const char* property = nullptr;
  g_variant_get(parameters, "(i&s)", &id, &property);
  GVariant* value = nullptr;
  if (known(id)) {
    auto props = VariantPtr::Adopt(g_variant_ref_sink(item(id)));
    value = g_variant_lookup_value(props.get(), property, nullptr);
  }
  if (!value) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no property %s on menu item %d", property, id);
    return;
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  g_variant_unref(value);
}

// The reply goes out before chosen_ runs, so the tray has its answer whatever the handler then
// does. Any event other than "clicked" is acknowledged and dropped, and the id is passed on
// without a check against the entries.
void TrayMenu::handleEvent(GVariant* parameters, GDBusMethodInvocation* invocation) {
  gint32 id = 0;
  const char* event = nullptr;
  g_variant_get(parameters, "(i&s@vu)", &id, &event, nullptr, nullptr);
  const bool clicked = std::string_view(event) == "clicked";
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (clicked) chosen_(id);
}

// Unknown ids go back in idErrors; clicks on known ids are gathered and passed to chosen_, in
// order, only after the reply has been sent.
void TrayMenu::handleEventGroup(GVariant* parameters, GDBusMethodInvocation* invocation) {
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
    // "v" hands out a new reference to each event's data, dropped here on every pass.
    g_variant_unref(data);
  }
  g_variant_iter_free(events);
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(@ai)", g_variant_builder_end(&errors)));
  for (const int one : chosen) chosen_(one);
}

// Fixed answers: protocol version 3, left-to-right text, a normal status and no extra icon
// folders; any other name sets UnknownProperty and returns null.
GVariant* TrayMenu::onProperty(GDBusConnection*, const char*, const char*, const char*,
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
