/*
 * Lets assistive technology see a drawn widget as a push button and press it. The widget's class
 * names the accessible type, so GTK builds that object when the accessible is asked for. A press
 * arrives through the ATK interface, is checked against the widget behind it, and is queued on the
 * main loop, where the stored callback runs. The widget owns that callback from creation until
 * finalization.
 */
#include "desktop/accessible_view.h"

#include <gtk/gtk-a11y.h>

// GObject types of our own, in the C form GTK 3 expects: a drawing area whose accessible
// object implements AtkAction.

namespace {

struct HwAccessibleView {
  GtkDrawingArea parent;
  // Held by pointer because GObject allocates instances as raw zeroed memory and runs no C++
  // constructor or destructor for members.
  std::function<void()>* onPress;
};

struct HwAccessibleViewClass {
  GtkDrawingAreaClass parent;
};

struct HwViewAccessible {
  GtkWidgetAccessible parent;
};

struct HwViewAccessibleClass {
  GtkWidgetAccessibleClass parent;
};

GType hw_view_accessible_get_type();
void hw_view_accessible_action_init(AtkActionIface* iface);

G_DEFINE_TYPE_WITH_CODE(HwViewAccessible, hw_view_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, hw_view_accessible_action_init))

GType hw_accessible_view_get_type();
G_DEFINE_TYPE(HwAccessibleView, hw_accessible_view, GTK_TYPE_DRAWING_AREA)

HwAccessibleView* viewOf(AtkAction* action) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(action));
  // The accessible can outlive its widget, for as long as a client holds a reference; the widget
  // is then null.
  if (!widget) return nullptr;
  return reinterpret_cast<HwAccessibleView*>(
      G_TYPE_CHECK_INSTANCE_CAST(widget, hw_accessible_view_get_type(), HwAccessibleView));
}

gboolean pressLater(gpointer data) {
  auto* view = static_cast<HwAccessibleView*>(data);
  // An empty std::function would throw when called, so both the pointer and its target are tested.
  if (view->onPress && *view->onPress) (*view->onPress)();
  return G_SOURCE_REMOVE;
}

gboolean doAction(AtkAction* action, gint index) {
  if (index != 0) return FALSE;
  HwAccessibleView* view = viewOf(action);
  if (!view || !gtk_widget_get_mapped(GTK_WIDGET(view))) return FALSE;
  // The queued call holds its own reference, dropped by g_object_unref once the source is removed,
  // so the view cannot be freed before pressLater runs. TRUE therefore means the press was queued,
  // not that it has finished.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, pressLater, g_object_ref(view), g_object_unref);
  return TRUE;
}

gint nActions(AtkAction*) { return 1; }

const gchar* actionName(AtkAction*, gint index) {
  return index == 0 ? hw::desktop::kPressAction : nullptr;
}

const gchar* actionDescription(AtkAction*, gint index) {
  return index == 0 ? "Opens the memory in the journal" : nullptr;
}

void hw_view_accessible_action_init(AtkActionIface* iface) {
  iface->do_action = doAction;
  iface->get_n_actions = nActions;
  iface->get_name = actionName;
  iface->get_description = actionDescription;
}

void hw_view_accessible_init(HwViewAccessible*) {}

void viewAccessibleInitialize(AtkObject* object, gpointer data) {
  // The parent goes first, so the role set afterwards is the one that stands.
  ATK_OBJECT_CLASS(hw_view_accessible_parent_class)->initialize(object, data);
  atk_object_set_role(object, ATK_ROLE_PUSH_BUTTON);
}

void hw_view_accessible_class_init(HwViewAccessibleClass* klass) {
  ATK_OBJECT_CLASS(klass)->initialize = viewAccessibleInitialize;
}

void viewFinalize(GObject* object) {
  auto* view = reinterpret_cast<HwAccessibleView*>(object);
  // Freed before chaining up, while the instance is still whole; deleting null is harmless if no
  // callback was ever set.
  delete view->onPress;
  view->onPress = nullptr;
  G_OBJECT_CLASS(hw_accessible_view_parent_class)->finalize(object);
}

void hw_accessible_view_init(HwAccessibleView* view) { view->onPress = nullptr; }

void hw_accessible_view_class_init(HwAccessibleViewClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = viewFinalize;
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), hw_view_accessible_get_type());
}

}  // namespace

namespace hw::desktop {

GtkWidget* newAccessibleView(std::function<void()> onPress) {
  // The new widget carries a floating reference, which the container it is added to takes over.
  auto* view = static_cast<HwAccessibleView*>(g_object_new(hw_accessible_view_get_type(), nullptr));
  view->onPress = new std::function<void()>(std::move(onPress));
  return GTK_WIDGET(view);
}

void setAccessibleText(GtkWidget* view, const std::string& name, const std::string& description) {
  AtkObject* accessible = gtk_widget_get_accessible(view);
  if (!accessible) return;
  atk_object_set_name(accessible, name.c_str());
  atk_object_set_description(accessible, description.c_str());
}

}  // namespace hw::desktop
