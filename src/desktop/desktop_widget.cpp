#include "desktop/desktop_widget.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "desktop/frame.h"
#include "desktop/link_opener.h"
#include "desktop/message.h"
#include "desktop/window_system.h"
#include "env/calendar.h"
#include "env/clock.h"
#include "env/console.h"
#include "env/debug_text.h"
#include "env/files.h"
#include "env/resident_memory.h"
#include "hosting/entry_json.h"
#include "images/image_cache.h"
#include "widget/heartwell_widget_entry_view.h"
#include "widget/view/png_encoder.h"
#include "widget/view/renderer.h"
#include "widget/widget_family.h"
#include "widget/widget_resources.h"

namespace hw::desktop {

namespace {
constexpr const char* kProgram = "heartwell-desktop";
// The longest the window waits for the credentials before its first frame.
constexpr guint kFirstFrameWaitMs = 500;
// The longest the first load waits for the first frame to be drawn.
constexpr guint kStartUndrawnMs = 1000;
}  // namespace

DesktopWidget::DesktopWidget(GtkApplication* application, env::Env& env, env::MainQueue& mainQueue,
                             ThisDayItemsSource& items, PhotoSource& photos,
                             const view::StringTable& strings, DesktopWidgetOptions options)
    : application_(application),
      env_(env),
      mainQueue_(mainQueue),
      strings_(strings),
      options_(std::move(options)),
      settingsFile_(*env.files, options_.settingsFile),
      autostart_(options_.autostartDirectory, options_.program),
      configuration_(widget::HeartwellWidget{}.body()),
      photos_(photos),
      provider_(env, items, photos_),
      renderer_(strings, *env.calendar),
      self_(std::make_shared<DesktopWidget*>(this)) {
  if (options_.keptFrames) kept_ = std::make_unique<KeptFrames>(*env.files, *options_.keptFrames);
  loadSettings();
  TimelineContext context;
  context.family = settings_.family;
  entry_ = provider_.placeholder(context);

  window_ = std::make_unique<WidgetWindow>(application, options_.layerShell, windowCallbacks());
  gtk_window_set_title(window_->window(), strings_.localized("Moments").c_str());
  hosting::ReloadHandlers handlers;
  handlers.answered = [this](const Timeline& timeline) { answered(timeline); };
  handlers.timedOut = [] {
    std::cerr << kProgram << ": the widget did not answer; trying again later\n";
  };
  scheduler_ = std::make_unique<hosting::ReloadScheduler>(
      *env_.clock, mainQueue_, provider_, requestContext(), std::move(handlers), options_.schedule);
  queueSource_ = std::make_unique<MainQueueSource>(mainQueue_);
  schedulerSource_ = std::make_unique<SchedulerSource>(*scheduler_);
}

void DesktopWidget::loadSettings() {
  settings_ = settingsFile_.load();
  if (const auto& problem = settingsFile_.problem()) {
    // Told once, without a dialog: this is often the session starting, not the user asking.
    const std::string path = env::shortened(settingsFile_.path().string());
    std::cerr << kProgram << ": " << path << " is broken (" << *problem
              << "); using the defaults, and leaving the file as it is\n";
    notify(G_APPLICATION(application_), "settings-broken",
           strings_.localized("The widget's settings file is broken"),
           path + ": " + *problem + "\n\n" +
               strings_.localized("The widget uses its defaults and does not change the "
                                  "file until it is repaired or removed."));
  }
  if (options_.family) settings_.family = *options_.family;
}

WindowCallbacks DesktopWidget::windowCallbacks() {
  WindowCallbacks callbacks;
  callbacks.activate = [this] { activate(); };
  callbacks.menu = [this](const GdkEvent* event) {
    // Made on the first right-click: the start draws no menu.
    if (!menu_) menu_ = std::make_unique<WidgetMenu>(strings_, menuActions());
    menu_->popup(event, settings_.family, autostart_.enabled());
  };
  callbacks.moved = [this] { remember(); };
  callbacks.scaleChanged = [this] {
    scheduler_->setContext(requestContext());
    sizeChanged(false);
  };
  callbacks.compositingChanged = [this] { redraw(); };
  callbacks.monitorsChanged = [this] { place(); };
  callbacks.drawn = [this](int frame) {
    reportFrame(frame);
    firstFrameDrawn();
  };
  return callbacks;
}

MenuActions DesktopWidget::menuActions() {
  MenuActions actions;
  actions.open = [this] { activate(); };
  actions.refresh = [this] { reload(); };
  actions.resize = [this](WidgetFamily family) { setFamily(family); };
  actions.startAtLogin = [this](bool on) { setStartAtLogin(on); };
  if (options_.account) {
    actions.signIn = [this] { openSignIn(); };
    actions.signOut = [this] { signOut(); };
  }
  actions.journalFolder = [this] { chooseJournalFolder(); };
  actions.quit = [this] { g_application_quit(G_APPLICATION(application_)); };
  actions.monitors = [this] { return monitorNames(); };
  actions.currentMonitor = [this] { return currentMonitor(); };
  actions.moveToMonitor = [this](const std::string& connector) { moveToMonitor(connector); };
  actions.locked = [this] { return settings_.locked; };
  actions.lock = [this](bool locked) { setLocked(locked); };
  actions.preferences = [this] { showPreferences(); };
  return actions;
}

void DesktopWidget::reportFrame(int frame) const {
  if (!options_.reportFrames) return;
  const auto now =
      std::chrono::duration_cast<std::chrono::microseconds>(env_.clock->now().time_since_epoch());
  // The window always draws the last frame it was given.
  std::ostringstream line;
  line << kProgram << ": frame " << frame << " (" << frameState_ << ") on screen at "
       << now.count() / 1000000 << "." << std::setfill('0') << std::setw(6)
       << now.count() % 1000000;
  if (!framePhoto_.empty()) line << ", photo " << framePhoto_;
  // What the process holds as the frame is drawn, for a benchmark that compares starts.
  if (const auto memory = env::residentMemory())
    line << ", resident " << memory->totalKib << " KiB (anonymous " << memory->anonymousKib
         << ", files " << memory->fileKib << ")";
  std::cerr << line.str() + "\n";  // one write: a reader never sees half the line
}

DesktopWidget::~DesktopWidget() {
  signInDialog_.reset();
  if (folderChooser_) gtk_widget_destroy(folderChooser_);
  if (refitWait_) g_source_remove(refitWait_);
  // The sources go first: nothing may tick a scheduler or run a task that is gone.
  credentialWatch_.reset();
  if (firstShow_) g_source_remove(firstShow_);
  if (startWatching_) g_source_remove(startWatching_);
  if (GtkSettings* settings = gtk_settings_get_default())
    for (gulong handler : themeHandlers_) g_signal_handler_disconnect(settings, handler);
  appearance_.reset();
  systemEvents_.reset();
  schedulerSource_.reset();
  queueSource_.reset();
}

PixelSize DesktopWidget::photoBox() const {
  const view::Size points = widget::sizeOf(settings_.family);
  const int scale = window_->scale();
  return PixelSize{static_cast<int>(std::lround(points.width * scale)),
                   static_cast<int>(std::lround(points.height * scale))};
}

TimelineContext DesktopWidget::requestContext() const {
  TimelineContext context;
  context.family = settings_.family;
  context.photoFit = photoRequest(photoBox());
  return context;
}

WindowType DesktopWidget::resolvedWindowType() const {
  if (settings_.windowType != WindowType::automatic) return settings_.windowType;
  // A file manager's desktop window would cover a second one: then stay a normal window,
  // kept below.
  return otherDesktopWindowPresent(window_->display()) ? WindowType::normal : WindowType::desktop;
}

void DesktopWidget::start() {
  // The desktop's light or dark look, before the first frame.
  appearance_ = std::make_unique<AppearanceWatcher>(
      g_application_get_dbus_connection(G_APPLICATION(application_)), gtkThemePrefersDark,
      [this](view::Appearance appearance) {
        host_.appearance = appearance;
        redraw();
      });
  host_.appearance = appearance_->current();
  if (GtkSettings* settings = gtk_settings_get_default()) {
    for (const char* property :
         {"notify::gtk-theme-name", "notify::gtk-application-prefer-dark-theme"})
      themeHandlers_.push_back(
          g_signal_connect_swapped(settings, property, G_CALLBACK(+[](gpointer watcher) {
                                     static_cast<AppearanceWatcher*>(watcher)->themeChanged();
                                   }),
                                   appearance_.get()));
  }
  const view::Size points = widget::sizeOf(settings_.family);
  window_->setSize(static_cast<int>(points.width), static_cast<int>(points.height));
  window_->setWindowType(resolvedWindowType());
  window_->setOpacity(settings_.opacity / 100.0);
  window_->setLocked(settings_.locked);
  scheduler_->setContext(requestContext());
  // With a kept frame to come, nothing is drawn before the credentials say which.
  if (!(kept_ && options_.credentials)) redraw();
  place();
  if (kept_ && options_.credentials) {
    // The kept frame needs the credentials' digest, read on the pool: the window waits a
    // moment for it rather than flash the placeholder before it.
    readCredentials();
    firstShow_ = g_timeout_add(
        kFirstFrameWaitMs,
        [](gpointer self) {
          static_cast<DesktopWidget*>(self)->firstShow_ = 0;
          static_cast<DesktopWidget*>(self)->showFirstFrame();
          return G_SOURCE_REMOVE;
        },
        this);
  } else {
    showFirstFrame();
  }
  if (options_.family) saveSettings();
}

void DesktopWidget::startWatching() {
  if (describePending_) describe();
  SystemEvents::Callbacks events;
  events.reload = [this](const std::string& why) {
    env_.console->writeLine(why + ": reloading");  // news, not a warning: the debug log
    reload();
  };
  events.zoneChanged = [this] {
    if (env_.calendar->followHostZone()) redraw();  // the date as the new zone shows it
  };
  systemEvents_ = std::make_unique<SystemEvents>(std::move(events), options_.zoneFile);
  if (options_.credentials)
    credentialWatch_ = std::make_unique<CredentialWatch>(
        g_application_get_dbus_connection(G_APPLICATION(application_)),
        [this] { readCredentials(); });
  scheduler_->start();
}

void DesktopWidget::reload() { scheduler_->reloadNow(); }

void DesktopWidget::present() {
  place();
  window_->show();
}

void DesktopWidget::answered(const Timeline& timeline) {
  // A load that started with other credentials than those stored now: the reload that
  // follows the change answers for them.
  if (account_ && loadAccount_ != account_) return;
  answered_ = true;
  redacted_ = false;
  shownKept_.reset();
  showFirstFrame();
  if (timeline.entries.empty()) {
    TimelineContext context;
    context.family = settings_.family;
    entry_ = provider_.placeholder(context);
  } else {
    entry_ = timeline.entries.front();
  }
  redraw();
  refitPhoto();  // when the size or scale changed while the photo was on its way
  hosting::RequestAnswer answer{hosting::RequestKind::timeline, entry_, std::nullopt};
  if (timeline.policy.kind == TimelineReloadPolicy::Kind::after)
    answer.reloadAfter = timeline.policy.date;
  env_.console->writeLine(hosting::answerJson(answer, *env_.calendar)
                              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void DesktopWidget::redraw() {
  // Any frame ends the wait for a new fit.
  if (refitWait_) {
    g_source_remove(refitWait_);
    refitWait_ = 0;
  }
  if (resizePending_) {
    resizePending_ = false;
    const view::Size points = widget::sizeOf(settings_.family);
    window_->setSize(static_cast<int>(points.width), static_cast<int>(points.height));
    place();
  }
  const int scale = window_->scale();
  // Another size, scale or look than the kept frame's: the one kept for it, else the
  // placeholder.
  if (shownKept_ && shownSlot_ != frameSlot() && !showKeptFrame()) showPlaceholder();
  const Bitmap rendered =
      shownKept_ ? shownKept_->pixels
                 : renderer_.render(configuration_.content(entry_, host_), settings_.family, scale,
                                    {}, {.redacted = redacted_});
  window_->setFrame(composeFrame(rendered, scale, window_->composited(),
                                 widget::resources::widgetBackground(host_.appearance)));

  const widget::HeartwellWidgetEntryView view(entry_, host_);
  frameState_ = shownKept_ ? "kept" : redacted_ ? "redacted" : widget::stateName(view.state());
  framePhoto_.clear();
  if (!shownKept_ && !redacted_ && view.state() == widget::EntryViewState::photo && entry_.image &&
      entry_.image->valid())
    framePhoto_ =
        std::to_string(entry_.image->width()) + "x" + std::to_string(entry_.image->height());
  // The first frame, when kept, is described once it is on screen: the date's words need the
  // calendar's data, which nothing before that frame needs.
  describePending_ = shownKept_ && !shown_;
  if (!describePending_) describe();
  framed_ = true;
  writeFrame(rendered);
  if (!shownKept_) keepFrame(rendered);
}

void DesktopWidget::describe() {
  describePending_ = false;
  const widget::HeartwellWidgetEntryView view(entry_, host_);
  std::string description;
  if (redacted_) {
    // Nothing known yet: no words that could be taken for an answer.
  } else if (const auto message = view.message()) {
    description = strings_.localized(*message);
  } else {
    description = env_.calendar->formatDate(entry_.date, env::DateStyle::long_) + ", " +
                  strings_.localized("photo memory");
  }
  window_->setAccessibleText(strings_.localized("Moments"), description);
}

FrameSlot DesktopWidget::frameSlot() const {
  return FrameSlot{account_.value_or(""), settings_.family, window_->scale(), host_.appearance};
}

bool DesktopWidget::showKeptFrame() {
  shownKept_.reset();
  if (!kept_ || !account_ || account_->empty()) return false;
  const FrameSlot slot = frameSlot();
  const PixelSize size = photoBox();
  shownKept_ = kept_->find(slot, size.width, size.height);
  if (!shownKept_) return false;
  shownSlot_ = slot;
  redacted_ = false;
  entry_ = HeartwellEntry{shownKept_->date, shownKept_->entryUid, std::nullopt, std::nullopt};
  return true;
}

void DesktopWidget::showPlaceholder() {
  shownKept_.reset();
  redacted_ = true;
  answered_ = false;
  TimelineContext context;
  context.family = settings_.family;
  entry_ = provider_.placeholder(context);
}

void DesktopWidget::keepFrame(const Bitmap& rendered) {
  // Only a memory is kept, of an answer for the credentials stored now, once its photo came.
  if (!kept_ || !answered_ || redacted_ || !account_ || account_->empty() ||
      loadAccount_ != account_ || entry_.error || !entry_.image || !entry_.image->valid())
    return;
  const FrameSlot slot = frameSlot();
  const std::string signature = kept_->fileOf(slot).string() + " " + entry_.entryUid.value_or("") +
                                " " + std::to_string(entry_.image->width()) + "x" +
                                std::to_string(entry_.image->height());
  if (signature == keptSignature_) return;
  keptSignature_ = signature;
  if (const auto kept = kept_->keep(slot, rendered, entry_); !kept.ok())
    std::cerr << kProgram << ": cannot keep the frame: " << kept.message() << "\n";
}

std::function<void(const std::string&)> DesktopWidget::credentialObserver(bool fromLoad) {
  std::weak_ptr<DesktopWidget*> weak = self_;
  env::MainQueue* queue = &mainQueue_;
  return [weak, queue, fromLoad](const std::string& digest) {
    // The account key is slow to derive (on purpose): here, off the main thread.
    std::string account = KeptFrames::accountKey(digest);
    queue->post([weak, fromLoad, account = std::move(account)] {
      if (auto self = weak.lock()) (*self)->credentialsSeen(account, fromLoad);
    });
  };
}

void DesktopWidget::readCredentials() {
  env_.executor->postBackground(
      [observe = credentialObserver(false), read = options_.credentials] { observe(read()); });
}

void DesktopWidget::showFirstFrame() {
  if (firstShow_) g_source_remove(firstShow_);
  firstShow_ = 0;
  if (shown_) return;
  shown_ = true;
  if (!framed_) redraw();
  window_->show();
  // The first load (store, sign-in, download, decode) and the watches start once that frame
  // is on screen (firstFrameDrawn): the kept frame already shows the memory the load brings,
  // and nothing they load or touch delays it. A window that is never drawn (no compositor
  // maps it, say) starts them a moment later all the same.
  startWatching_ = g_timeout_add(kStartUndrawnMs, &DesktopWidget::startWatchingNow, this);
}

void DesktopWidget::firstFrameDrawn() {
  // Only while the start is still waiting for this frame.
  if (!startWatching_) return;
  // After the drawing that reported it has returned.
  g_source_remove(startWatching_);
  startWatching_ = g_idle_add(&DesktopWidget::startWatchingNow, this);
}

gboolean DesktopWidget::startWatchingNow(gpointer self) {
  auto* widget = static_cast<DesktopWidget*>(self);
  widget->startWatching_ = 0;
  widget->startWatching();
  return G_SOURCE_REMOVE;
}

void DesktopWidget::credentialsSeen(const std::string& account, bool fromLoad) {
  if (fromLoad) loadAccount_ = account;
  const bool first = !account_;
  if (!first && *account_ == account) return;
  account_ = account;
  // A sign-out removes every kept frame; another account, those of the one before.
  if (kept_) kept_->forgetAllBut(account);
  keptSignature_.clear();
  if (first) {
    if (!answered_ && redacted_ && showKeptFrame()) redraw();
    showFirstFrame();
    return;
  }
  showPlaceholder();
  redraw();
  if (!fromLoad) {
    std::cerr << kProgram << ": the stored credentials changed: reloading\n";
    reload();
  }
}

void DesktopWidget::writeFrame(const Bitmap& rendered) const {
  if (!options_.frameDirectory) return;
  const auto png = view::encodePng(rendered);
  const auto written =
      png ? env_.files->writeAtomically(*options_.frameDirectory / "frame.png", *png)
          : env::Status(env::StatusCode::invalidData, "cannot encode the frame as PNG");
  if (!written.ok())
    std::cerr << kProgram << ": " << env::shortened(written.message(), 200) << "\n";
}

bool DesktopWidget::refitPhoto() {
  if (!entry_.entryUid || !entry_.imageUrl || !entry_.image || !entry_.image->valid()) return false;
  const PixelSize box = photoBox();
  // The photo source makes each photo exactly the box it covers; another box is a new request
  // for the same address, which the byte cache answers.
  if (entry_.image->width() == box.width && entry_.image->height() == box.height) return false;
  std::weak_ptr<DesktopWidget*> weak = self_;
  env::MainQueue* queue = &mainQueue_;
  const std::string uid = *entry_.entryUid;
  const uint64_t request = ++refitRequest_;
  // The photo source may answer on another thread: the window is changed on its own.
  auto arrived = [weak, queue, uid, request](std::optional<Bitmap> photo) {
    queue->post([weak, uid, request, photo = std::move(photo)]() mutable {
      auto self = weak.lock();
      if (!self) return;
      DesktopWidget& widget = **self;
      // A later size asked for another fit, which is on its way.
      if (request != widget.refitRequest_) return;
      // A newer entry came meanwhile: this photo is not its.
      const bool ours = photo && widget.entry_.entryUid == uid && !widget.entry_.error;
      if (ours) widget.entry_.image = std::move(*photo);
      // Without it, a change still waiting draws with what it has.
      if (ours || widget.refitWait_) widget.redraw();
    });
  };
  photos_.fetchImage({*entry_.imageUrl, photoRequest(box)}, std::move(arrived));
  return true;
}

void DesktopWidget::sizeChanged(bool resize) {
  resizePending_ = resizePending_ || resize;
  if (!refitPhoto()) {
    redraw();
    return;
  }
  if (refitWait_) g_source_remove(refitWait_);
  refitWait_ = g_timeout_add(
      kRefitWaitMs,
      +[](gpointer data) -> gboolean {
        auto* widget = static_cast<DesktopWidget*>(data);
        widget->refitWait_ = 0;
        widget->redraw();
        return G_SOURCE_REMOVE;
      },
      this);
}

void DesktopWidget::setFamily(WidgetFamily family) {
  if (family == settings_.family) return;
  settings_.family = family;
  scheduler_->setContext(requestContext());
  sizeChanged(true);
  saveSettings();
}

void DesktopWidget::place() {
  std::vector<GdkMonitor*> handles;
  const auto monitors = monitorsOf(window_->display(), &handles);
  const auto placement =
      placeWindow(monitors, settings_.place, window_->width(), window_->height());
  if (!placement) return;
  window_->placeAt(*placement, handles[placement->monitor]);
}

std::vector<std::string> DesktopWidget::monitorNames() const {
  std::vector<std::string> names;
  for (const MonitorInfo& monitor : monitorsOf(window_->display()))
    names.push_back(monitor.connector);
  return names;
}

std::string DesktopWidget::currentMonitor() const {
  const auto monitors = monitorsOf(window_->display());
  const auto placement =
      placeWindow(monitors, settings_.place, window_->width(), window_->height());
  return placement ? monitors[placement->monitor].connector : "";
}

void DesktopWidget::moveToMonitor(const std::string& connector) {
  const auto monitors = monitorsOf(window_->display());
  for (const MonitorInfo& monitor : monitors) {
    if (monitor.connector != connector || connector.empty()) continue;
    // The same offset on the other output; a widget never moved takes the first start's
    // place there. placeWindow keeps it whole either way.
    const auto there = placeWindow({monitor}, settings_.place, window_->width(), window_->height());
    settings_.place = WidgetPlace{connector, there->offsetX, there->offsetY};
    place();
    saveSettings();
    return;
  }
}

void DesktopWidget::setOpacity(int percent) {
  percent = std::clamp(percent, kLeastOpacity, 100);
  window_->setOpacity(percent / 100.0);
  if (percent == settings_.opacity) return;
  settings_.opacity = percent;
  saveSettings();
}

void DesktopWidget::setLocked(bool locked) {
  window_->setLocked(locked);
  if (locked == settings_.locked) return;
  settings_.locked = locked;
  saveSettings();
}

void DesktopWidget::setWindowType(WindowType type) {
  if (type == settings_.windowType) return;
  settings_.windowType = type;
  window_->setWindowType(resolvedWindowType());
  place();  // a window mapped again goes where it belongs
  saveSettings();
}

bool DesktopWidget::setStartAtLogin(bool on) {
  const std::string error = autostart_.setEnabled(on);
  if (error.empty()) return true;
  std::cerr << kProgram << ": cannot change " << env::shortened(autostart_.file().string()) << ": "
            << env::shortened(error) << "\n";
  showMessage(strings_.localized("Start at login could not be changed"), error);
  return false;
}

void DesktopWidget::showPreferences() {
  if (!preferences_) {
    PreferencesActions actions;
    actions.family = [this](WidgetFamily family) { setFamily(family); };
    actions.opacity = [this](int percent) { setOpacity(percent); };
    actions.lock = [this](bool locked) { setLocked(locked); };
    actions.monitor = [this](const std::string& connector) { moveToMonitor(connector); };
    actions.startAtLogin = [this](bool on) { return setStartAtLogin(on); };
    actions.windowType = [this](WindowType type) { setWindowType(type); };
    preferences_ = std::make_unique<PreferencesDialog>(strings_, std::move(actions));
  }
  PreferencesState state;
  state.settings = settings_;
  state.monitors = monitorNames();
  state.monitor = currentMonitor();
  state.startsAtLogin = startsAtLogin();
  // Layer-shell has no window types.
  state.windowTypes = !window_->layerShell();
  preferences_->present(state);
}

void DesktopWidget::remember() {
  const auto [x, y] = window_->position();
  const auto place =
      placeOf(monitorsOf(window_->display()), x, y, window_->width(), window_->height());
  if (!place || place == settings_.place) return;
  settings_.place = place;
  saveSettings();
}

void DesktopWidget::saveSettings() {
  const std::string error = settingsFile_.save(settings_);
  // A broken file was reported at the start: nothing more to say about it.
  if (error.empty() || reportedUnsaved_ || settingsFile_.problem()) return;
  reportedUnsaved_ = true;
  std::cerr << kProgram << ": settings not saved: " << env::shortened(error, 200) << "\n";
}

void DesktopWidget::activate() {
  const widget::HeartwellWidgetEntryView view(entry_, host_);
  const std::optional<view::Url> url = view.entryURL();
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(window_->display());
  gdk_app_launch_context_set_timestamp(context, gtk_get_current_event_time());
  launchWithOwnEnvironment(G_APP_LAUNCH_CONTEXT(context));
  const OpenOutcome outcome = openEntry(url, G_APP_LAUNCH_CONTEXT(context));
  g_object_unref(context);
  if (outcome.opened) return;
  const std::string what = url ? url->string() : std::string(kAppScheme) + ":";
  std::cerr << kProgram << ": cannot open " << env::shortened(what) << ": "
            << env::shortened(outcome.error, 200) << "\n";
  if (outcome.noHandler && view.state() == widget::EntryViewState::access && options_.account) {
    // No journal app to sign in with: the widget's own Sign In window.
    openSignIn();
  } else if (outcome.noHandler) {
    showMessage(strings_.localized("No app is set up to open heartwell memories"),
                strings_.localized("Install the heartwell journal app, or choose an app for "
                                   "vela-heartwell links."));
  } else {
    showMessage(strings_.localized("The memory could not be opened"), outcome.error);
  }
}

}  // namespace hw::desktop
