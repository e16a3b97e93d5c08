/*
 * Tells the user of a problem either in a non-modal GTK warning dialog, which lives on after the
 * call returns, or in a notification sent through the application.
 */
#include "desktop/message.h"

namespace hw::desktop {

void showMessage(const std::string& primary, const std::string& secondary) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                                             GTK_MESSAGE_WARNING, GTK_BUTTONS_CLOSE, "%s",
                                             primary.c_str());
  if (!secondary.empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "heartwell");
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // Whatever the response, closing the window included, the dialog destroys itself; nobody else
  // keeps a pointer to it.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void notify(GApplication* application, const std::string& id, const std::string& primary,
            const std::string& secondary) {
  // GIO can only send for a registered application, so an earlier message is dropped.
  if (!g_application_get_is_registered(application)) return;
  GNotification* notification = g_notification_new(primary.c_str());
  if (!secondary.empty()) g_notification_set_body(notification, secondary.c_str());
  g_notification_set_priority(notification, G_NOTIFICATION_PRIORITY_NORMAL);
  g_application_send_notification(application, id.c_str(), notification);
  // Sending leaves our own reference with us.
  g_object_unref(notification);
}

}  // namespace hw::desktop
