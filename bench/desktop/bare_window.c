/* The smallest comparable GTK 3 desktop window: the baseline of heartwell-desktop's start.
 * Undecorated, kept below, sticky, out of the taskbar, 364 x 170 (the medium family), one
 * Cairo paint. With HEARTWELL_DESKTOP_TIMING=1 it says on standard error when its first
 * frame was drawn, in the desktop program's words. Like the program it starts without GL. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static gboolean reported = FALSE;

static gboolean draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  (void)widget;
  (void)data;
  cairo_set_source_rgb(cr, 0.98, 0.85, 0.80);
  cairo_paint(cr);
  if (!reported && getenv("HEARTWELL_DESKTOP_TIMING")) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    /* What the process holds as the frame is drawn, as heartwell-desktop reports it. */
    long rss = -1, anon = -1, file = -1;
    char line[256];
    FILE* status = fopen("/proc/self/status", "r");
    while (status && fgets(line, sizeof line, status)) {
      sscanf(line, "VmRSS: %ld", &rss);
      sscanf(line, "RssAnon: %ld", &anon);
      sscanf(line, "RssFile: %ld", &file);
    }
    if (status) fclose(status);
    fprintf(stderr,
            "bare-window: frame 1 (paint) on screen at %lld.%06ld, resident %ld KiB (anonymous "
            "%ld, files %ld)\n",
            (long long)now.tv_sec, now.tv_nsec / 1000, rss, anon, file);
    fflush(stderr);
  }
  reported = TRUE;
  return TRUE;
}

int main(int argc, char** argv) {
  setenv("GDK_GL", "disable", 0);
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, "bare-window");
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_resizable(w, FALSE);
  gtk_window_set_skip_taskbar_hint(w, TRUE);
  gtk_window_set_skip_pager_hint(w, TRUE);
  gtk_window_set_accept_focus(w, FALSE);
  gtk_window_set_keep_below(w, TRUE);
  gtk_window_stick(w);
  gtk_widget_set_app_paintable(window, TRUE);
  gtk_widget_set_size_request(window, 364, 170);
  g_signal_connect(window, "draw", G_CALLBACK(draw), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show(window);
  gtk_main();
  return 0;
}
