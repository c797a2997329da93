/* The floor for Calmora's memory and idle figures: the least a GTK 3 program
 * with two WebKitGTK views (sharing one web process, as Calmora's do) can cost.
 * Built and run by measure.py. Quits on SIGTERM. */
#include <glib-unix.h>
#include <webkit2/webkit2.h>

static gboolean quit(gpointer loop) {
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  g_unix_signal_add(SIGTERM, quit, loop);
  WebKitWebView* first = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitWebView* second = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(first));
  WebKitWebView* views[] = {first, second};
  for (int i = 0; i < 2; ++i) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 300);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(views[i]));
    webkit_web_view_load_html(views[i], "<!doctype html><p>floor</p>", "about:blank");
    gtk_widget_show_all(window);
  }
  g_main_loop_run(loop);
  return 0;
}
