/*
 * Shows a modal window that collects an e-mail address and password, and a separate question that
 * confirms signing out. The sign-in window does no authentication: submit() checks that both
 * fields are filled, locks them and passes the text to submit_ with a callback for the outcome.
 * That callback leads to finished(), which either reports the window as closed or shows the
 * failure and lets the user try again. The owner destroys the object, usually from closed_, so no
 * code here may touch a member after calling it. The callback reaches the object through a weak
 * pointer and does nothing once it is gone.
 */
#include "desktop/sign_in_dialog.h"

namespace hw::desktop {

// `strings` is kept by reference and read again for later messages, so the table must outlive the
// window.
SignInDialog::SignInDialog(const view::StringTable& strings, Submit submit,
                           std::function<void()> closed)
    : strings_(strings),
      submit_(std::move(submit)),
      closed_(std::move(closed)),
      self_(std::make_shared<SignInDialog*>(this)) {
  auto text = [&](const char* key) { return strings_.localized(key); };
  dialog_ = gtk_dialog_new_with_buttons(text("Sign In").c_str(), nullptr, GTK_DIALOG_MODAL,
                                        text("_Cancel").c_str(), GTK_RESPONSE_CANCEL,
                                        text("_Sign In").c_str(), GTK_RESPONSE_OK, nullptr);
  // Holds a reference of its own, so dialog_ stays valid until the destructor's unref.
  g_object_ref_sink(dialog_);
  gtk_window_set_role(GTK_WINDOW(dialog_), "heartwell-sign-in");
  gtk_window_set_resizable(GTK_WINDOW(dialog_), FALSE);
  // Together with activates_default on both entries, this makes Enter in either field send the OK
  // response.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_OK);

  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog_));
  GtkWidget* grid = gtk_grid_new();
  gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
  gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);

  GtkWidget* intro =
      gtk_label_new(text("Sign in with the e-mail address and password of your journal.").c_str());
  gtk_label_set_line_wrap(GTK_LABEL(intro), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(intro), 40);
  gtk_label_set_xalign(GTK_LABEL(intro), 0);
  gtk_grid_attach(GTK_GRID(grid), intro, 0, 0, 2, 1);

  GtkWidget* emailLabel = gtk_label_new_with_mnemonic(text("_E-mail").c_str());
  gtk_label_set_xalign(GTK_LABEL(emailLabel), 1);
  email_ = gtk_entry_new();
  gtk_entry_set_input_purpose(GTK_ENTRY(email_), GTK_INPUT_PURPOSE_EMAIL);
  gtk_entry_set_activates_default(GTK_ENTRY(email_), TRUE);
  gtk_entry_set_width_chars(GTK_ENTRY(email_), 28);
  gtk_label_set_mnemonic_widget(GTK_LABEL(emailLabel), email_);
  gtk_grid_attach(GTK_GRID(grid), emailLabel, 0, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), email_, 1, 1, 1, 1);

  GtkWidget* passwordLabel = gtk_label_new_with_mnemonic(text("_Password").c_str());
  gtk_label_set_xalign(GTK_LABEL(passwordLabel), 1);
  password_ = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(password_), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(password_), GTK_INPUT_PURPOSE_PASSWORD);
  gtk_entry_set_activates_default(GTK_ENTRY(password_), TRUE);
  gtk_label_set_mnemonic_widget(GTK_LABEL(passwordLabel), password_);
  gtk_grid_attach(GTK_GRID(grid), passwordLabel, 0, 2, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), password_, 1, 2, 1, 1);

  spinner_ = gtk_spinner_new();
  gtk_grid_attach(GTK_GRID(grid), spinner_, 0, 3, 1, 1);
  error_ = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(error_), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(error_), 40);
  gtk_label_set_selectable(GTK_LABEL(error_), TRUE);
  gtk_label_set_xalign(GTK_LABEL(error_), 0);
  // Keeps the empty error line out of gtk_widget_show_all below; it appears when showError() shows
  // it explicitly.
  gtk_widget_set_no_show_all(error_, TRUE);
  gtk_grid_attach(GTK_GRID(grid), error_, 1, 3, 1, 1);

  gtk_box_pack_start(GTK_BOX(area), grid, TRUE, TRUE, 0);
  g_signal_connect(dialog_, "response", G_CALLBACK(onResponse), this);
  // The close button and Escape: a response like Cancel's, and the window is destroyed with
  // this object, not by the default handler.
  g_signal_connect(dialog_, "delete-event",
                   G_CALLBACK(+[](GtkWidget* dialog, GdkEvent*, gpointer) -> gboolean {
                     gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
                     // TRUE stops the default handler, which would send a second response and let
                     // the window be destroyed while this object still points to it.
                     return TRUE;
                   }),
                   nullptr);
  // Shows the content area alone; the window itself waits for present().
  gtk_widget_show_all(area);
  gtk_widget_grab_focus(email_);
}

SignInDialog::~SignInDialog() {
  // Disconnecting comes first, so that no "response" handler can run on a half-destroyed object
  // while the window is taken down.
  g_signal_handlers_disconnect_by_data(dialog_, this);
  gtk_widget_destroy(dialog_);
  g_object_unref(dialog_);
}

void SignInDialog::present() {
  // Passing the time of the current event lets the window manager see that the user asked for the
  // window, which helps it get the focus.
  gtk_window_present_with_time(GTK_WINDOW(dialog_), gtk_get_current_event_time());
}

void SignInDialog::onResponse(GtkDialog*, gint response, gpointer data) {
  auto* self = static_cast<SignInDialog*>(data);
  // A GTK dialog does not close itself on a response, so after OK the window stays open until the
  // outcome arrives.
  if (response == GTK_RESPONSE_OK) {
    self->submit();
    return;
  }
  // Cancel, Escape or the close button. A sign-in under way still ends; its outcome then
  // reaches no window, and what it stored is seen by the widget through the keyring.
  if (self->closed_) self->closed_();  // may delete `self`
}

void SignInDialog::submit() {
  // One sign-in at a time: a second OK response while the first is under way is dropped.
  if (busy_) return;
  const std::string email = gtk_entry_get_text(GTK_ENTRY(email_));
  const std::string password = gtk_entry_get_text(GTK_ENTRY(password_));
  // An address of nothing but spaces and tabs counts as missing. The password below is tested for
  // emptiness alone, since spaces may be part of it.
  if (email.find_first_not_of(" \t") == std::string::npos) {
    showError(strings_.localized("Type the e-mail address of your journal account."));
    gtk_widget_grab_focus(email_);
    return;
  }
  if (password.empty()) {
    showError(strings_.localized("Type your password."));
    gtk_widget_grab_focus(password_);
    return;
  }
  // Must come before submit_: if the outcome is delivered within that call, finished() has to be
  // what clears the busy state last.
  setBusy(true);
  std::weak_ptr<SignInDialog*> weak = self_;
  submit_(email, password, [weak](std::optional<std::string> failure) {
    // The locked pointer keeps the address cell alive during the call, even when finished() leads
    // to this object being deleted. It does not keep the dialog itself alive.
    if (auto self = weak.lock()) (*self)->finished(std::move(failure));
  });
}

void SignInDialog::finished(std::optional<std::string> failure) {
  // Done first for two reasons: the object may be gone after closed_, and an insensitive password
  // field could not take the focus below.
  setBusy(false);
  if (!failure) {
    if (closed_) closed_();  // deletes this object
    return;
  }
  showError(*failure);
  gtk_widget_grab_focus(password_);
  // Selects the whole text, -1 standing for its end, so typing replaces the refused password. The
  // e-mail address is kept.
  gtk_editable_select_region(GTK_EDITABLE(password_), 0, -1);
}

// Cancel stays usable while busy, so the user can leave without waiting. Going busy also hides the
// last error; leaving the busy state does not bring it back.
void SignInDialog::setBusy(bool busy) {
  busy_ = busy;
  gtk_widget_set_sensitive(email_, !busy);
  gtk_widget_set_sensitive(password_, !busy);
  gtk_dialog_set_response_sensitive(GTK_DIALOG(dialog_), GTK_RESPONSE_OK, !busy);
  if (busy) {
    gtk_widget_hide(error_);
    gtk_spinner_start(GTK_SPINNER(spinner_));
  } else {
    gtk_spinner_stop(GTK_SPINNER(spinner_));
  }
}

void SignInDialog::showError(const std::string& text) {
  gtk_label_set_text(GTK_LABEL(error_), text.c_str());
  gtk_widget_show(error_);
}

// Returns at once, without waiting for the answer. The dialog belongs to no caller and destroys
// itself after its first response.
void confirmSignOut(const view::StringTable& strings, std::function<void()> confirmed) {
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                             "%s", strings.localized("Sign out of the journal?").c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "%s",
      strings
          .localized("The widget forgets the e-mail address and password kept in the keyring. "
                     "The journal app, when it shares them, is signed out as well.")
          .c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), strings.localized("_Cancel").c_str(),
                         GTK_RESPONSE_CANCEL, strings.localized("Sign _Out").c_str(),
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  gtk_window_set_title(GTK_WINDOW(dialog), strings.localized("Sign Out").c_str());
  // The callback must outlive this function, so it moves to the heap. The signal connection owns
  // it, and the destroy notifier below deletes it when the connection goes away.
  auto* held = new std::function<void()>(std::move(confirmed));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        // Just the accept response runs the callback; Cancel, Escape and the close button end in
        // the destroy alone. The callback runs first because destroying the dialog may also free
        // it.
        if (response == GTK_RESPONSE_ACCEPT) (*static_cast<std::function<void()>*>(data))();
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      held, +[](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
      GConnectFlags(0));
  gtk_widget_show(dialog);
}

}  // namespace hw::desktop
