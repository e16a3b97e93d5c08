// The widget's own sign-in and sign-out: the Sign In window, the menu's Sign Out, and the
// reload that follows each.

#include <iostream>

#include "desktop/desktop_widget.h"
#include "desktop/message.h"
#include "env/console.h"
#include "env/debug_text.h"

namespace hw::desktop {

namespace {
// What the debug log says of a failure: its kind, never the account.
const char* problemName(SignInProblem problem) {
  switch (problem) {
    case SignInProblem::wrongPassword:
      return "wrong password";
    case SignInProblem::unknownAccount:
      return "unknown account";
    case SignInProblem::badEmail:
      return "not an e-mail address";
    case SignInProblem::tooManyAttempts:
      return "too many attempts";
    case SignInProblem::accountDisabled:
      return "account disabled";
    case SignInProblem::noNetwork:
      return "no network";
    case SignInProblem::noConfiguration:
      return "no service configuration";
    case SignInProblem::keyringLocked:
      return "keyring locked";
    case SignInProblem::keyring:
      return "keyring failure";
    case SignInProblem::other:
      break;
  }
  return "other failure";
}
}  // namespace

void DesktopWidget::openSignIn() {
  if (!options_.account) return;
  if (signInDialog_) {
    signInDialog_->present();
    return;
  }
  auto submit = [this](const std::string& email, const std::string& password,
                       SignInDialog::Finish finish) {
    std::weak_ptr<DesktopWidget*> weak = self_;
    env::MainQueue* queue = &mainQueue_;
    // The sign-in and the keyring block: on the background pool; the outcome comes back to
    // the GTK thread through the main queue.
    options_.account->signIn(
        email, password,
        [weak, queue, finish = std::move(finish)](std::optional<SignInFailure> failure) {
          queue->post([weak, finish, failure = std::move(failure)] {
            auto self = weak.lock();
            if (!self) return;
            DesktopWidget& widget = **self;
            if (!failure) {
              widget.env_.console->writeLine("Signed in from the widget: reloading");
              finish(std::nullopt);
              // The keyring watch sees the new items too; this does not wait for it.
              widget.readCredentials();
              widget.reload();
              return;
            }
            widget.env_.console->writeLine(std::string("Sign-in from the widget failed: ") +
                                           problemName(failure->problem));
            finish(explain(*failure, widget.strings_, widget.options_.serviceConfigFile));
          });
        });
  };
  signInDialog_ = std::make_unique<SignInDialog>(strings_, std::move(submit), [this] {
    // Hidden now, destroyed once the window's own signal handler has returned.
    gtk_widget_hide(GTK_WIDGET(signInDialog_->window()));
    std::weak_ptr<DesktopWidget*> weak = self_;
    mainQueue_.post([weak] {
      if (auto self = weak.lock()) (*self)->signInDialog_.reset();
    });
  });
  signInDialog_->present();
}

void DesktopWidget::signOut() {
  if (!options_.account) return;
  std::weak_ptr<DesktopWidget*> weak = self_;
  confirmSignOut(strings_, [weak] {
    auto self = weak.lock();
    if (!self) return;
    env::MainQueue* queue = &(*self)->mainQueue_;
    (*self)->options_.account->signOut([weak, queue](std::string failed) {
      queue->post([weak, failed = std::move(failed)] {
        auto self = weak.lock();
        if (!self) return;
        DesktopWidget& widget = **self;
        if (!failed.empty()) {
          std::cerr << "heartwell-desktop: the sign-out is not complete: "
                    << env::shortened(failed, 200) << "\n";
          showMessage(widget.strings_.localized("The sign-out is not complete"), failed);
        }
        widget.readCredentials();
        widget.reload();
      });
    });
  });
}

void DesktopWidget::chooseJournalFolder() {
  if (folderChooser_) {
    gtk_window_present(GTK_WINDOW(folderChooser_));
    return;
  }
  folderChooser_ = gtk_file_chooser_dialog_new(
      strings_.localized("Journal Folder").c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
      strings_.localized("_Cancel").c_str(), GTK_RESPONSE_CANCEL,
      strings_.localized("_Select").c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(folderChooser_), GTK_RESPONSE_ACCEPT);
  const std::filesystem::path current = settings_.groupContainer.value_or(options_.journalFolder);
  if (!current.empty())
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(folderChooser_), current.c_str());
  g_signal_connect(folderChooser_, "response",
                   G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                     auto* self = static_cast<DesktopWidget*>(data);
                     gchar* chosen = response == GTK_RESPONSE_ACCEPT
                                         ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                                         : nullptr;
                     self->folderChooser_ = nullptr;
                     gtk_widget_destroy(GTK_WIDGET(dialog));
                     if (!chosen) return;
                     const std::string folder(chosen);
                     g_free(chosen);
                     self->journalFolderChosen(folder);
                   }),
                   this);
  gtk_widget_show(folderChooser_);
}

void DesktopWidget::journalFolderChosen(const std::string& folder) {
  // The settings file is UTF-8 text: a folder name in another encoding cannot be kept there.
  if (!g_utf8_validate(folder.data(), static_cast<gssize>(folder.size()), nullptr)) {
    showMessage(strings_.localized("This folder cannot be chosen"),
                strings_.localized("Its name is not UTF-8 text. Rename the folder, or set "
                                   "HEARTWELL_GROUP_CONTAINER."));
    return;
  }
  if (settings_.groupContainer == std::filesystem::path(folder)) return;
  settings_.groupContainer = folder;
  saveSettings();
  if (!options_.journalFolderChosen || !options_.journalFolderChosen(folder)) {
    showMessage(strings_.localized("The journal folder is kept for later"),
                strings_.localized("HEARTWELL_GROUP_CONTAINER names the folder the widget "
                                   "reads; the chosen one is used when it is not set."));
    return;
  }
  env_.console->writeLine("The journal folder changed: reloading");
  // The folder is part of what a load is for: the day held for the folder before is
  // dropped, and its kept frames with it.
  readCredentials();
  reload();
}

}  // namespace hw::desktop
