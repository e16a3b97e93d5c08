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
    platform::MainQueue* queue = &mainQueue_;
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
    platform::MainQueue* queue = &(*self)->mainQueue_;
    (*self)->options_.account->signOut([weak, queue](std::string failed) {
      queue->post([weak, failed = std::move(failed)] {
        auto self = weak.lock();
        if (!self) return;
        DesktopWidget& widget = **self;
        if (!failed.empty()) {
          std::cerr << "heartwell-desktop: the sign-out is not complete: "
                    << platform::shortened(failed, 200) << "\n";
          showMessage(widget.strings_.localized("The sign-out is not complete"), failed);
        }
        widget.readCredentials();
        widget.reload();
      });
    });
  });
}

}  // namespace hw::desktop
