/*
 * Registers three commands on the application's action map, each handler passing its typed
 * parameter on to the widget given as user data, until removal by the same names.
 */
#include "desktop/widget_actions.h"

namespace hw::desktop {

namespace {
// addWidgetActions takes these by index and removeWidgetActions walks the whole array, so a name
// added here needs its entry there too.
constexpr const char* kNames[] = {"preferences", "move-to-monitor", "lock-position"};

DesktopWidget& widgetOf(gpointer data) { return *static_cast<DesktopWidget*>(data); }

void onPreferences(GSimpleAction*, GVariant*, gpointer data) { widgetOf(data).showPreferences(); }

// The entry's "s" makes GIO refuse any other parameter type before this runs.
void onMoveToMonitor(GSimpleAction*, GVariant* parameter, gpointer data) {
  widgetOf(data).moveToMonitor(g_variant_get_string(parameter, nullptr));
}

void onLock(GSimpleAction*, GVariant* parameter, gpointer data) {
  widgetOf(data).setLocked(g_variant_get_boolean(parameter) != FALSE);
}
}  // namespace

void addWidgetActions(GtkApplication* application, DesktopWidget& widget) {
  const GActionEntry entries[] = {
      {kNames[0], onPreferences, nullptr, nullptr, nullptr, {0, 0, 0}},
      {kNames[1], onMoveToMonitor, "s", nullptr, nullptr, {0, 0, 0}},
      {kNames[2], onLock, "b", nullptr, nullptr, {0, 0, 0}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(application), entries, G_N_ELEMENTS(entries),
                                  &widget);
}

void removeWidgetActions(GtkApplication* application) {
  for (const char* name : kNames) g_action_map_remove_action(G_ACTION_MAP(application), name);
}

}  // namespace hw::desktop
