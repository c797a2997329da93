/* Stands in for systemd-logind on a private bus in the end-to-end tests.
 *
 *   calmora_e2e_fake_logind <bus address>
 *
 * Owns org.freedesktop.login1, prints "ready" once it does, then for each
 * line on stdin emits org.freedesktop.login1.Manager.PrepareForSleep from
 * /org/freedesktop/login1: "sleep" with true, "wake" with false. */
#include <gio/gio.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <bus address>\n", argv[0]);
    return 2;
  }
  GError* error = NULL;
  GDBusConnection* bus =
      g_dbus_connection_new_for_address_sync(argv[1],
                                             G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION,
                                             NULL, NULL, &error);
  if (!bus) {
    fprintf(stderr, "cannot connect: %s\n", error->message);
    return 1;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.login1", 4 /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, NULL, &error);
  guint32 result = 0;
  if (reply) g_variant_get(reply, "(u)", &result);
  if (!reply || result != 1 /* PRIMARY_OWNER */) {
    fprintf(stderr, "cannot own org.freedesktop.login1\n");
    return 1;
  }
  g_variant_unref(reply);
  printf("ready\n");
  fflush(stdout);

  char line[64];
  while (fgets(line, sizeof line, stdin)) {
    const gboolean sleeping = strncmp(line, "sleep", 5) == 0;
    if (!sleeping && strncmp(line, "wake", 4) != 0) continue;
    if (!g_dbus_connection_emit_signal(bus, NULL, "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "PrepareForSleep",
                                       g_variant_new("(b)", sleeping), &error) ||
        !g_dbus_connection_flush_sync(bus, NULL, &error)) {
      fprintf(stderr, "cannot emit: %s\n", error->message);
      return 1;
    }
    printf("sent\n");
    fflush(stdout);
  }
  return 0;
}
