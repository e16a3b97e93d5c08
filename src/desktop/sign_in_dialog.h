#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "widget/view/string_table.h"

namespace hw::desktop {

// The "Sign In" window the widget opens when no journal app is there to sign in with: the
// e-mail address, the password (hidden), Sign In (the default button: Enter) and Cancel. A
// normal window that takes the focus, unlike the widget. While a sign-in is under way the
// fields wait; a failure is shown in the window in plain words, and the password can be
// typed again. Lives on the GTK main thread.
class SignInDialog {
 public:
  // Tells the outcome of a sign-in: nothing when it worked, else the words to show. Call it
  // once, on the GTK main thread; it may be called after the window is gone.
  using Finish = std::function<void(std::optional<std::string> failure)>;
  // Starts a sign-in with what the user typed.
  using Submit =
      std::function<void(const std::string& email, const std::string& password, Finish finish)>;

  SignInDialog(const view::StringTable& strings, Submit submit, std::function<void()> closed);
  ~SignInDialog();
  SignInDialog(const SignInDialog&) = delete;
  SignInDialog& operator=(const SignInDialog&) = delete;

  // Shows the window and gives it the focus.
  void present();

  GtkWindow* window() const { return GTK_WINDOW(dialog_); }

 private:
  static void onResponse(GtkDialog*, gint response, gpointer self);
  void submit();
  void finished(std::optional<std::string> failure);
  void setBusy(bool busy);
  void showError(const std::string& text);

  const view::StringTable& strings_;
  Submit submit_;
  std::function<void()> closed_;
  GtkWidget* dialog_ = nullptr;
  GtkWidget* email_ = nullptr;
  GtkWidget* password_ = nullptr;
  GtkWidget* error_ = nullptr;
  GtkWidget* spinner_ = nullptr;
  bool busy_ = false;
  // The Finish of a sign-in under way holds a weak reference: a window closed meanwhile
  // is not touched.
  std::shared_ptr<SignInDialog*> self_;
};

// Asks whether to sign out (Cancel is the default); calls `confirmed` when the user says so.
void confirmSignOut(const view::StringTable& strings, std::function<void()> confirmed);

}  // namespace hw::desktop
