#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/appearance.h"
#include "desktop/autostart.h"
#include "desktop/credential_watch.h"
#include "desktop/desktop_settings.h"
#include "desktop/display_photos.h"
#include "desktop/glib_sources.h"
#include "desktop/kept_frame.h"
#include "desktop/sign_in.h"
#include "desktop/sign_in_dialog.h"
#include "desktop/preferences_dialog.h"
#include "desktop/system_events.h"
#include "desktop/widget_menu.h"
#include "desktop/widget_window.h"
#include "env/env.h"
#include "env/executor.h"
#include "hosting/reload_scheduler.h"
#include "moments/photo_source.h"
#include "moments/this_day_items_source.h"
#include "widget/heartwell_widget.h"
#include "widget/provider.h"
#include "widget/view/string_table.h"
#include "widget/widget_renderer.h"

namespace hw::desktop {

struct DesktopWidgetOptions {
  // Layer-shell on Wayland, else an X11 (or plain) window.
  bool layerShell = false;
  // The widget's size when the command line names one; else the remembered one.
  std::optional<WidgetFamily> family;
  std::filesystem::path settingsFile;
  std::filesystem::path autostartDirectory;
  // The program the autostart entry starts.
  std::filesystem::path program;
  // When set, every frame the window shows is also written there as frame.png.
  std::optional<std::filesystem::path> frameDirectory;
  // When set, a line on standard error tells when each frame reached the screen.
  bool reportFrames = false;
  // The file whose replacement means the machine's time zone changed.
  std::filesystem::path zoneFile = "/etc/localtime";
  hosting::ReloadSchedulerOptions schedule;
  // A digest of the credentials stored now, empty when none are (blocking: called on the
  // background pool). When set, the widget watches the keyring and starts over at once
  // when the digest changes.
  std::function<std::string()> credentials;
  // Where the last frames are kept, so that a start shows the last memory at once.
  std::optional<std::filesystem::path> keptFrames;
  // Signing in and out from the widget (the Sign In window and the menu); without it the
  // widget only opens the journal app.
  std::optional<AccountKeeper> account;
  // Where the identity client reads the service configuration, for the Sign In window's
  // words when it is missing.
  std::filesystem::path serviceConfigFile;
  // The journal folder (the app group's container) read now.
  std::filesystem::path journalFolder;
  // Reads the store from another journal folder from now on; false when the folder cannot
  // take effect ($HEARTWELL_GROUP_CONTAINER names another). The widget then reloads.
  std::function<bool(const std::filesystem::path&)> journalFolderChosen;
};

// The desktop widget: one window that shows the widget's current entry at its family's size,
// drawn by the widget's renderer at the window's scale. It asks for a timeline at start
// (showing the frame kept for these credentials, else the placeholder drawn redacted, until
// the answer comes), redraws at each reload date and on
// demand, opens the entry's address on a click, offers the right-click menu, and remembers
// its size and place in the settings file. Lives on the GTK main thread.
class DesktopWidget {
 public:
  DesktopWidget(GtkApplication* application, env::Env& env, env::MainQueue& mainQueue,
                ThisDayItemsSource& items, PhotoSource& photos, const view::StringTable& strings,
                DesktopWidgetOptions options);
  ~DesktopWidget();
  DesktopWidget(const DesktopWidget&) = delete;
  DesktopWidget& operator=(const DesktopWidget&) = delete;

  // Shows the window with the placeholder and asks for the first timeline.
  void start();

  // Asks for a new timeline now (SIGHUP, the menu, a resume, a clock change).
  void reload();
  // The widget at another size: the window, the photo and the settings follow.
  void setFamily(WidgetFamily family);
  // What a click does: opens the entry's address, or the app without one.
  void activate();
  // Shows the window again where it belongs (a second launch, a monitor change).
  void present();
  // The Sign In window (one at a time), and the menu's Sign Out after its question.
  void openSignIn();
  void signOut();
  // The menu's Journal Folder…: a folder chooser that writes the choice to the settings and
  // shows that folder's journal at once.
  void chooseJournalFolder();
  void journalFolderChosen(const std::string& folder);

  // Moves the widget to the output with this connector name, at the same offset as far as
  // it fits there, and remembers it; nothing when there is no such output.
  void moveToMonitor(const std::string& connector);
  // The outputs by connector name, in the display's order, and the one the widget is on.
  std::vector<std::string> monitorNames() const;
  std::string currentMonitor() const;
  // Each applies at once and is written to the settings file.
  void setOpacity(int percent);
  void setLocked(bool locked);
  void setWindowType(WindowType type);
  // False (and the user told why) when the autostart entry could not be changed.
  bool setStartAtLogin(bool on);
  bool startsAtLogin() const { return autostart_.enabled(); }
  const DesktopSettings& settings() const { return settings_; }
  // Opens the Preferences dialog, or raises it when it is open.
  void showPreferences();

  // What the items source calls with the credential digest of each load it starts (any
  // thread): the answer of a load for other credentials than those stored now is dropped.
  std::function<void(const std::string&)> loadObserver() { return credentialObserver(true); }

  WidgetFamily family() const { return settings_.family; }
  const HeartwellEntry& entry() const { return entry_; }
  WidgetWindow& window() { return *window_; }
  hosting::ReloadScheduler& scheduler() { return *scheduler_; }

 private:
  void answered(const Timeline& timeline);
  // The credentials (as their account key) a load started with, or that the keyring holds
  // now. Other credentials than before: nothing of the previous account stays on screen.
  void credentialsSeen(const std::string& account, bool fromLoad);
  std::function<void(const std::string&)> credentialObserver(bool fromLoad);
  void readCredentials();
  // Parts of the constructor: the settings file read (a broken one reported), the window's
  // callbacks and the menu's actions.
  void loadSettings();
  WindowCallbacks windowCallbacks();
  MenuActions menuActions();
  // The timing line of a frame that reached the screen, when asked for.
  void reportFrame(int frame) const;
  // After the first frame: the system events, the keyring watch and the first load.
  void startWatching();
  // The window drew a frame: the first one starts the watching.
  void firstFrameDrawn();
  static gboolean startWatchingNow(gpointer self);
  FrameSlot frameSlot() const;
  // Shows the frame kept for this slot, when there is one.
  bool showKeptFrame();
  void showPlaceholder();
  void keepFrame(const Bitmap& rendered);
  // Shows the window for the first time, unless it is shown already.
  void showFirstFrame();
  void redraw();
  // The window's accessible name and description, for the entry drawn.
  void describe();
  // Asks for the photo fitted to the window's size and scale when the one shown is fitted
  // to another; it is drawn when it comes. True when it was asked for.
  bool refitPhoto();
  // The window's size or scale changed: draws once, with the photo fitted anew when the
  // byte cache has it within kRefitWaitMs, else with the photo it has (and again when the
  // new one comes). With `resize` the window takes its family's size with that frame.
  void sizeChanged(bool resize);
  void place();
  void remember();
  void saveSettings();
  void writeFrame(const Bitmap& rendered) const;
  PixelSize photoBox() const;
  // What the next requests tell the provider: the family and the photo's fit at this scale.
  TimelineContext requestContext() const;
  WindowType resolvedWindowType() const;

  GtkApplication* application_;
  env::Env& env_;
  env::MainQueue& mainQueue_;
  const view::StringTable& strings_;
  DesktopWidgetOptions options_;

  SettingsFile settingsFile_;
  DesktopSettings settings_;
  bool reportedUnsaved_ = false;
  AutostartEntry autostart_;

  widget::WidgetConfiguration configuration_;
  widget::HostCapabilities host_;
  PhotoSource& photos_;
  widget::Provider provider_;
  widget::WidgetRenderer renderer_;
  HeartwellEntry entry_;
  std::string frameState_;  // the view state of the last frame given to the window
  // Until an answer comes, the placeholder is drawn with its texts as bars.
  bool redacted_ = true;
  bool answered_ = false;
  std::unique_ptr<KeptFrames> kept_;
  std::optional<KeptFrame> shownKept_;  // shown instead of `entry_`'s drawing
  std::optional<FrameSlot> shownSlot_;
  std::string keptSignature_;               // what was kept last, not to write it again
  std::optional<std::string> account_;      // the credentials stored now, as an account key
  std::optional<std::string> loadAccount_;  // those of the last load started
  std::unique_ptr<CredentialWatch> credentialWatch_;
  guint firstShow_ = 0;  // the wait for the credentials before the first frame
  bool shown_ = false;
  bool framed_ = false;  // the window was given a frame
  bool describePending_ = false;  // the frame shown is not described yet
  guint startWatching_ = 0;       // the source that starts the first load after the first frame
  std::string framePhoto_;  // and the size of its photo in pixels ("728x340"), if it has one
  static constexpr guint kRefitWaitMs = 500;
  guint refitWait_ = 0;         // the source that draws when the new fit is slow, or 0
  bool resizePending_ = false;  // the window takes its family's size with the next frame
  uint64_t refitRequest_ = 0;   // the latest photo asked for; earlier answers are stale

  std::unique_ptr<WidgetWindow> window_;
  std::unique_ptr<WidgetMenu> menu_;
  std::unique_ptr<SignInDialog> signInDialog_;
  GtkWidget* folderChooser_ = nullptr;  // the Journal Folder chooser while it is open
  std::unique_ptr<PreferencesDialog> preferences_;
  std::unique_ptr<hosting::ReloadScheduler> scheduler_;
  std::unique_ptr<MainQueueSource> queueSource_;
  std::unique_ptr<SchedulerSource> schedulerSource_;
  std::unique_ptr<SystemEvents> systemEvents_;
  std::unique_ptr<AppearanceWatcher> appearance_;
  std::vector<gulong> themeHandlers_;
  // Main-queue tasks of this object hold a weak reference to it.
  std::shared_ptr<DesktopWidget*> self_;
};

}  // namespace hw::desktop
