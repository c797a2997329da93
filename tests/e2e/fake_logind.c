/* Stands in for systemd-logind on a private bus in the end-to-end tests.
 *
 *   calmora_e2e_fake_logind <bus address> [--no-session-for-pid]
 *
 * Owns org.freedesktop.login1 and serves, as logind does:
 *   /org/freedesktop/login1                   org.freedesktop.login1.Manager:
 *                                             GetSessionByPID (every pid is in session "2";
 *                                             with --no-session-for-pid none is, and the
 *                                             caller has to go through the "auto" path),
 *                                             signal PrepareForSleep
 *   /org/freedesktop/login1/session/_32       org.freedesktop.login1.Session: properties Id
 *                                             ("2") and LockedHint, signals Lock and Unlock
 *   /org/freedesktop/login1/session/auto      the same session, as the caller's own; signals
 *                                             come from the real path only
 * Prints "ready" once it owns the name, then for each line on stdin:
 *   sleep / wake         PrepareForSleep(true) / PrepareForSleep(false)
 *   lock / unlock        Lock / Unlock, then LockedHint set (PropertiesChanged), as a session
 *                        with a screen locker does
 *   lock-signal / unlock-signal   the signal alone
 *   hint-on / hint-off   LockedHint alone
 * and prints "sent" once the signals are out. */
#include <gio/gio.h>
#include <glib-unix.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* Plays logind on a test bus: main connects to the given address, exports the manager and session
   objects described by kXml, claims the login1 name, and only then runs a main loop that turns
   stdin lines into signals. The globals are shared by the callbacks: bus and loop are set once in
   main, noSessionForPid steers GetSessionByPID, and lockedHint backs the LockedHint property. Each
   stdin command is flushed onto the bus before "sent" is printed, so a test that waits for "sent"
   can expect the signals to be on their way. */
#define SESSION_PATH "/org/freedesktop/login1/session/_32"
#define AUTO_PATH "/org/freedesktop/login1/session/auto"
#define SESSION_INTERFACE "org.freedesktop.login1.Session"

/* Interface order matters: main registers node->interfaces[0] as the manager and
   node->interfaces[1] as the session. */
static const char kXml[] =
    "<node>"
    "  <interface name='org.freedesktop.login1.Manager'>"
    "    <method name='GetSessionByPID'>"
    "      <arg name='pid' type='u' direction='in'/>"
    "      <arg name='session' type='o' direction='out'/>"
    "    </method>"
    "    <signal name='PrepareForSleep'><arg type='b'/></signal>"
    "  </interface>"
    "  <interface name='org.freedesktop.login1.Session'>"
    "    <property name='Id' type='s' access='read'/>"
    "    <property name='LockedHint' type='b' access='read'/>"
    "    <signal name='Lock'/>"
    "    <signal name='Unlock'/>"
    "  </interface>"
    "</node>";

static GDBusConnection* bus;
static GMainLoop* loop;
static gboolean noSessionForPid;
/* Starts FALSE. SetHint writes it before emitting PropertiesChanged, so a Get that follows the
   signal already sees the new value. */
static gboolean lockedHint;

static void OnManagerCall(GDBusConnection* connection, const char* sender, const char* path,
                          const char* interface, const char* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer data) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)parameters, (void)data;
  if (strcmp(method, "GetSessionByPID") != 0) {
    /* Any method other than GetSessionByPID is refused with UnknownMethod, naming the method. */
    g_dbus_method_invocation_return_dbus_error(invocation,
                                               "org.freedesktop.DBus.Error.UnknownMethod", method);
  } else if (noSessionForPid) {
    /* With --no-session-for-pid every caller gets this logind error instead of a path. */
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.login1.NoSessionForPID",
                                               "PID does not belong to any known session");
  } else {
    /* Whatever pid is asked about, the reply is the _32 path, never the auto path. */
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", SESSION_PATH));
  }
}

static GVariant* OnSessionProperty(GDBusConnection* connection, const char* sender,
                                   const char* path, const char* interface, const char* name,
                                   GError** error, gpointer data) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)data;
  if (strcmp(name, "Id") == 0) return g_variant_new_string("2");
  if (strcmp(name, "LockedHint") == 0) return g_variant_new_boolean(lockedHint);
  /* Any other property name fails with UnknownProperty and a NULL value. */
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return NULL;
}

static gboolean Emit(const char* path, const char* interface, const char* signal,
                     GVariant* parameters) {
  GError* error = NULL;
  /* A NULL destination broadcasts the signal. A floating parameters variant is consumed by this
     call. */
  if (!g_dbus_connection_emit_signal(bus, NULL, path, interface, signal, parameters, &error)) {
    fprintf(stderr, "cannot emit %s: %s\n", signal, error->message);
    g_error_free(error);
    /* The error is reported and freed here, so callers only see FALSE. */
    return FALSE;
  }
  return TRUE;
}

static gboolean SetHint(gboolean locked) {
  lockedHint = locked;
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&changed, "{sv}", "LockedHint", g_variant_new_boolean(locked));
  /* One changed entry and an empty invalidated list. The signal comes from SESSION_PATH only, not
     AUTO_PATH. */
  return Emit(SESSION_PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged",
              g_variant_new("(sa{sv}as)", SESSION_INTERFACE, &changed, NULL));
}

/* Returns FALSE only when an emit fails, which makes OnInput stop the loop. Unknown lines return
   TRUE. */
static gboolean Command(const char* line) {
  if (strcmp(line, "sleep") == 0 || strcmp(line, "wake") == 0) {
    /* The boolean is true for "sleep" and false for "wake". */
    return Emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                g_variant_new("(b)", strcmp(line, "sleep") == 0));
  }
  if (strcmp(line, "lock") == 0) {
    /* && short-circuits: if the Lock signal fails, the hint is left unchanged and no
       PropertiesChanged goes out. */
    return Emit(SESSION_PATH, SESSION_INTERFACE, "Lock", NULL) && SetHint(TRUE);
  }
  if (strcmp(line, "unlock") == 0) {
    return Emit(SESSION_PATH, SESSION_INTERFACE, "Unlock", NULL) && SetHint(FALSE);
  }
  if (strcmp(line, "lock-signal") == 0) return Emit(SESSION_PATH, SESSION_INTERFACE, "Lock", NULL);
  if (strcmp(line, "unlock-signal") == 0) {
    return Emit(SESSION_PATH, SESSION_INTERFACE, "Unlock", NULL);
  }
  if (strcmp(line, "hint-on") == 0) return SetHint(TRUE);
  if (strcmp(line, "hint-off") == 0) return SetHint(FALSE);
  return TRUE; /* anything else is ignored */
}

static gboolean OnInput(gint fd, GIOCondition condition, gpointer data) {
  (void)condition, (void)data;
  /* Static, so a line split across reads is kept until its newline arrives. A partial line still
     pending at end of input is never run. */
  static GString* pending;
  if (!pending) pending = g_string_new(NULL);
  char buffer[256];
  const ssize_t count = read(fd, buffer, sizeof buffer);
  /* EOF or a read error stops the main loop, which ends the program. */
  if (count <= 0) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
  }
  g_string_append_len(pending, buffer, count);
  char* newline;
  /* One read may carry several lines, so all complete lines are handled before returning. */
  while ((newline = strchr(pending->str, '\n')) != NULL) {
    *newline = '\0';
    /* Strips white space at both ends, so "lock " or "lock\r" still match. */
    g_strstrip(pending->str);
    if (!Command(pending->str)) {
      g_main_loop_quit(loop);
      return G_SOURCE_REMOVE;
    }
    /* The erase length comes from the original newline position, which still covers the whole line
       and its newline after stripping. */
    g_string_erase(pending, 0, newline - pending->str + 1);
    GError* error = NULL;
    /* A failed flush is only reported, and "sent" is still printed. */
    if (!g_dbus_connection_flush_sync(bus, NULL, &error)) {
      fprintf(stderr, "cannot flush: %s\n", error->message);
      g_error_free(error);
    }
    printf("sent\n");
    fflush(stdout);
  }
  return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
  /* Accepts only a bus address, optionally followed by the one flag; anything else exits 2. */
  if (argc < 2 || argc > 3 || (argc == 3 && strcmp(argv[2], "--no-session-for-pid") != 0)) {
    fprintf(stderr, "usage: %s <bus address> [--no-session-for-pid]\n", argv[0]);
    return 2;
  }
  noSessionForPid = argc == 3;
  GError* error = NULL;
  /* The flags make it a client of a message bus, so the connection authenticates and says Hello
     before any calls. */
  bus = g_dbus_connection_new_for_address_sync(argv[1],
                                               G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION,
                                               NULL, NULL, &error);
  if (!bus) {
    fprintf(stderr, "cannot connect: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, &error);
  if (!node) {
    fprintf(stderr, "bad interface: %s\n", error->message);
    return 1;
  }
  /* The manager answers method calls only. The session answers property reads only and has no
     setter. */
  static const GDBusInterfaceVTable manager = {OnManagerCall, NULL, NULL, {0}};
  static const GDBusInterfaceVTable session = {NULL, OnSessionProperty, NULL, {0}};
  /* Both paths share the session vtable, so the auto path reports the same Id and LockedHint. */
  const char* const sessionPaths[] = {SESSION_PATH, AUTO_PATH};
  if (!g_dbus_connection_register_object(bus, "/org/freedesktop/login1", node->interfaces[0],
                                         &manager, NULL, NULL, &error)) {
    fprintf(stderr, "cannot export: %s\n", error->message);
    return 1;
  }
  for (size_t i = 0; i < G_N_ELEMENTS(sessionPaths); ++i) {
    if (!g_dbus_connection_register_object(bus, sessionPaths[i], node->interfaces[1], &session,
                                           NULL, NULL, &error)) {
      fprintf(stderr, "cannot export: %s\n", error->message);
      return 1;
    }
  }
  /* The objects are exported before the name is claimed, so calls that arrive as soon as the name
     is owned find them. DO_NOT_QUEUE makes the request fail rather than wait when the name is
     taken. */
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.login1", 4 /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, NULL, &error);
  guint32 result = 0;
  if (reply) g_variant_get(reply, "(u)", &result);
  /* Anything but primary ownership, including a failed call, exits 1. */
  if (!reply || result != 1 /* PRIMARY_OWNER */) {
    fprintf(stderr, "cannot own org.freedesktop.login1\n");
    return 1;
  }
  g_variant_unref(reply);

  loop = g_main_loop_new(NULL, FALSE);
  /* G_IO_HUP is watched so that a closed stdin still reaches OnInput, whose read then returns 0. */
  g_unix_fd_add(STDIN_FILENO, G_IO_IN | G_IO_HUP, OnInput, NULL);
  /* Flushed because stdout is likely a pipe, and the test waits for this line. */
  printf("ready\n");
  fflush(stdout);
  g_main_loop_run(loop);
  /* Cleanup runs only after OnInput has quit the loop. */
  g_main_loop_unref(loop);
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
  return 0;
}
