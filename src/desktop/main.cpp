// heartwell-desktop [--family small|medium|large] [--preferences] [--verbose] [--version]
// [--help]: the
// Moments widget as a window on the desktop.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "app/production.h"
#include "desktop/desktop_wiring.h"
#include "desktop/log_console.h"
#include "desktop/widget_actions.h"
#include "desktop/window_system.h"
#include "env/debug_text.h"
#include "env/status.h"
#include "widget/view/string_table.h"
#include "widget/widget_family.h"

namespace {

using hw::desktop::DesktopProgram;

constexpr const char* kApplicationId = "com.lanternfold.vela.HeartwellDesktop";

// Everything the GApplication callbacks share.
struct Program {
  GtkApplication* application = nullptr;
  hw::desktop::BackendChoice backend;
  std::unique_ptr<DesktopProgram> desktop;
};

// The family the command line asks for: none when it names none, a failed status when it
// names one that does not exist.
hw::env::Result<std::optional<hw::WidgetFamily>> familyOption(GVariantDict* options) {
  const char* name = nullptr;
  if (!g_variant_dict_lookup(options, "family", "&s", &name))
    return std::optional<hw::WidgetFamily>();
  if (auto family = hw::widget::familyNamed(name)) return std::optional<hw::WidgetFamily>(*family);
  return hw::env::Status(
      hw::env::StatusCode::invalidData,
      "--family must be small, medium or large, not \"" + hw::env::shortened(name, 40) + "\"");
}

// Runs in the launching process, before it knows whether another instance is running.
gint onLocalOptions(GApplication*, GVariantDict* options, gpointer data) {
  auto* program = static_cast<Program*>(data);
  // Before anything is logged, and while this is the only thread.
  if (g_variant_dict_contains(options, "verbose")) hw::desktop::showDebugMessages();
  if (g_variant_dict_contains(options, "version")) {
    std::cout << "heartwell-desktop " << HEARTWELL_VERSION << "\n";
    return 0;
  }
  if (const auto family = familyOption(options); !family) {
    std::cerr << "heartwell-desktop: " << family.status().message() << "\n";
    return 2;
  }
  // Before GTK opens a display (only the first instance ever does).
  program->backend = hw::desktop::chooseBackend();
  return -1;  // go on: to the running instance, or become it
}

// Runs in the first instance, for its own launch and for every later one.
gint onCommandLine(GApplication*, GApplicationCommandLine* commandLine, gpointer data) {
  auto* program = static_cast<Program*>(data);
  const auto chosen = familyOption(g_application_command_line_get_options_dict(commandLine));
  if (!chosen) {
    g_application_command_line_printerr(commandLine, "heartwell-desktop: %s\n",
                                        chosen.status().message().c_str());
    return 2;
  }
  const std::optional<hw::WidgetFamily> family = *chosen;
  const bool preferences = g_variant_dict_contains(
      g_application_command_line_get_options_dict(commandLine), "preferences");
  if (!program->desktop) {
    if (!program->backend.note.empty())
      std::cerr << "heartwell-desktop: " << program->backend.note << "\n";
    program->desktop = DesktopProgram::make(program->application, program->backend, family);
    if (!program->desktop) return 1;
    program->desktop->widget().start();
    hw::desktop::addWidgetActions(program->application, program->desktop->widget());
    if (preferences) program->desktop->widget().showPreferences();
    return 0;
  }
  // A later launch: its arguments go to this window; no second one opens.
  if (family) program->desktop->widget().setFamily(*family);
  program->desktop->widget().present();
  if (preferences) program->desktop->widget().showPreferences();
  return 0;
}

gboolean onReloadSignal(gpointer data) {
  auto* program = static_cast<Program*>(data);
  if (program->desktop) program->desktop->widget().reload();
  return G_SOURCE_CONTINUE;
}

gboolean onStopSignal(gpointer data) {
  g_application_quit(G_APPLICATION(static_cast<Program*>(data)->application));
  return G_SOURCE_CONTINUE;
}

void onStartup(GApplication*, gpointer data) {
  // Only the first instance gets here: it owns the window, so it takes the signals.
  g_unix_signal_add(SIGHUP, onReloadSignal, data);
  g_unix_signal_add(SIGINT, onStopSignal, data);
  g_unix_signal_add(SIGTERM, onStopSignal, data);
  // The window stays when no other is open; the application lives as long as it does.
  g_application_hold(G_APPLICATION(static_cast<Program*>(data)->application));
}

// GTK's application with one step before GTK opens the display: the Env is made and the
// keyring read starts, so that the credentials the first frame waits for come while GTK
// starts. Only the first instance starts up.
struct HeartwellApplication {
  GtkApplication parent;
};
struct HeartwellApplicationClass {
  GtkApplicationClass parent;
};
G_DEFINE_TYPE(HeartwellApplication, heartwell_application, GTK_TYPE_APPLICATION)

void heartwell_application_startup(GApplication* application) {
  DesktopProgram::prepare();
  G_APPLICATION_CLASS(heartwell_application_parent_class)->startup(application);
}

void heartwell_application_class_init(HeartwellApplicationClass* type) {
  G_APPLICATION_CLASS(type)->startup = heartwell_application_startup;
}

void heartwell_application_init(HeartwellApplication*) {}

}  // namespace

int main(int argc, char** argv) {
  hw::view::GettextStringTable::adoptUserLocale();  // before any thread starts
  hw::desktop::drawWithoutOpenGl();                  // the same
  g_set_prgname("heartwell-desktop");
  g_set_application_name("heartwell");
  // The engine's diagnostics go to the debug log, not to standard output: they name the
  // account and its photos. Chosen before anything can print.
  static hw::desktop::LogConsole console;
  hw::app::useConsole(console);

  Program program;
  program.application = GTK_APPLICATION(g_object_new(heartwell_application_get_type(),
                                                     "application-id", kApplicationId, "flags",
                                                     G_APPLICATION_HANDLES_COMMAND_LINE, nullptr));
  GApplication* application = G_APPLICATION(program.application);
  const GOptionEntry entries[] = {
      {"family", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_STRING, nullptr,
       "The widget's size: small, medium or large (default: the remembered one, else medium)",
       "FAMILY"},
      {"preferences", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, nullptr,
       "Open the Preferences dialog (of the running widget, when one runs)", nullptr},
      {"verbose", 'v', G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, nullptr,
       "Show the widget's diagnostics (the \"heartwell\" debug log) on standard output", nullptr},
      {"version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, nullptr,
       "Print the program's version and exit", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  g_application_add_main_option_entries(application, entries);
  g_application_set_option_context_summary(
      application,
      "The Moments widget of the heartwell journal on the desktop. A second launch hands its "
      "arguments to the running widget.");
  g_application_set_option_context_description(
      application,
      "Right-click the widget for its menu; drag it to move it. Settings: "
      "$XDG_CONFIG_HOME/heartwell/desktop.ini. SIGHUP reloads. G_MESSAGES_DEBUG=heartwell "
      "shows the diagnostics as --verbose does.");
  g_signal_connect(application, "handle-local-options", G_CALLBACK(onLocalOptions), &program);
  g_signal_connect(application, "command-line", G_CALLBACK(onCommandLine), &program);
  g_signal_connect(application, "startup", G_CALLBACK(onStartup), &program);

  const int status = g_application_run(application, argc, argv);
  if (program.desktop) hw::desktop::removeWidgetActions(program.application);
  program.desktop.reset();
  g_object_unref(program.application);
  return status;
}
