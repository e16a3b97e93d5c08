/*
 * Shows a ready-made bitmap in an undecorated window and turns pointer and display events into the
 * owner's callbacks. The flag layerShell_ chooses how the window is placed, dragged and faded: by
 * window position and opacity property, or by surface margins and alpha while drawing. A press
 * sets pressed_, motion past the drag threshold sets dragging_, and the release then leads to
 * activate or, after a delay, to moved. setFrame only stores a frame and asks for a redraw; onDraw
 * paints it and reports it through `drawn`.
 */
#include "desktop/widget_window.h"

#include <gtk-layer-shell.h>

#include <algorithm>

#include "desktop/accessible_view.h"
#include "desktop/window_system.h"

namespace hw::desktop {

namespace {
// The window itself draws nothing: what the view does not cover stays transparent.
gboolean clearWindow(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  // SOURCE replaces the pixels. With the default operator, painting a fully transparent colour
  // would change nothing.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  // FALSE lets GTK carry on and draw the child view.
  return FALSE;
}

// How much a held click darkens the widget.
constexpr double kPressedShade = 0.18;
// How long the window must stay put after a move before the move counts as done.
constexpr guint kMoveSettleMs = 400;
}  // namespace

WidgetWindow::WidgetWindow(GtkApplication* application, bool layerShell,
                           WindowCallbacks callbacks)
    : layerShell_(layerShell), callbacks_(std::move(callbacks)) {
  window_ = GTK_WINDOW(gtk_application_window_new(application));
  // GTK holds a reference of its own to a toplevel, so this one is extra; it keeps window_ valid
  // until the destructor's unref.
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, "heartwell");
  gtk_window_set_icon_name(window_, "heartwell-desktop");
  gtk_window_set_role(window_, "heartwell-desktop");
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_resizable(window_, FALSE);
  gtk_window_set_skip_taskbar_hint(window_, TRUE);
  gtk_window_set_skip_pager_hint(window_, TRUE);
  gtk_window_set_accept_focus(window_, FALSE);
  gtk_window_set_focus_on_map(window_, FALSE);
  gtk_window_set_keep_below(window_, TRUE);
  gtk_window_stick(window_);
  gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  // The visual must be chosen before the window is realized, so this is done here and not in
  // show().
  useAlphaVisual();

  if (layerShell_) {
    // Layer-shell has to take over the window before it is realized; the settings below then apply
    // to its surface.
    gtk_layer_init_for_window(window_);
    gtk_layer_set_layer(window_, GTK_LAYER_SHELL_LAYER_BOTTOM);
    // KDE keeps surfaces of this namespace when it shows the desktop.
    gtk_layer_set_namespace(window_, "desktop");
    // With only the top and left edges anchored, the two margins act as the x and y offset from
    // the monitor's corner.
    gtk_layer_set_anchor(window_, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
    gtk_layer_set_anchor(window_, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
    gtk_layer_set_keyboard_mode(window_, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    gtk_layer_set_exclusive_zone(window_, 0);
  }

  // The accessible action runs the same callback as a click in onRelease, without touching the
  // press state.
  view_ = newAccessibleView([this] {
    if (callbacks_.activate) callbacks_.activate();
  });
  gtk_widget_set_can_focus(view_, FALSE);
  // Motion is asked for only while the primary button is held, which is all that a drag needs.
  gtk_widget_add_events(view_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                   GDK_BUTTON1_MOTION_MASK);
  gtk_container_add(GTK_CONTAINER(window_), view_);

  g_signal_connect(window_, "draw", G_CALLBACK(clearWindow), nullptr);
  g_signal_connect(view_, "draw", G_CALLBACK(onDraw), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(onPress), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(onRelease), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(onMotion), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(onScale), this);
  // Nothing closes the widget but its Quit: a compositor closes a layer surface whose output
  // went away (gtk-layer-shell turns that into a close request), a window manager may send
  // one too. The window stays, and with layer-shell gets a new surface where it belongs.
  g_signal_connect(window_, "delete-event", G_CALLBACK(onCloseRequest), this);

  // The screen and the display are shared and can outlive this window, so the ids of their
  // handlers are kept for the destructor to disconnect.
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
  GdkDisplay* display = gdk_screen_get_display(screen);
  handlers_.emplace_back(screen, g_signal_connect(screen, "composited-changed",
                                                  G_CALLBACK(onComposited), this));
  // A swapped connection passes `this` as the first argument, so onMonitors can ignore the
  // differing arguments of the signals it serves.
  handlers_.emplace_back(screen, g_signal_connect_swapped(screen, "monitors-changed",
                                                          G_CALLBACK(onMonitors), this));
  handlers_.emplace_back(screen, g_signal_connect_swapped(screen, "size-changed",
                                                          G_CALLBACK(onMonitors), this));
  handlers_.emplace_back(display, g_signal_connect_swapped(display, "monitor-added",
                                                           G_CALLBACK(onMonitors), this));
  handlers_.emplace_back(display, g_signal_connect_swapped(display, "monitor-removed",
                                                           G_CALLBACK(onMonitors), this));
}

WidgetWindow::~WidgetWindow() {
  // Both sources hold a bare pointer to this object and would run on it after its end if they were
  // left in the main loop.
  if (moveTimer_) g_source_remove(moveTimer_);
  if (remapIdle_) g_source_remove(remapIdle_);
  for (const auto& [object, id] : handlers_) g_signal_handler_disconnect(object, id);
  // Disconnected before the destroy, so that nothing emitted while the window is taken down calls
  // back into this object.
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
}

GdkDisplay* WidgetWindow::display() const { return gtk_widget_get_display(GTK_WIDGET(window_)); }

int WidgetWindow::scale() const { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_))); }

bool WidgetWindow::composited() const {
  return gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(window_))) != FALSE;
}

void WidgetWindow::useAlphaVisual() {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
    gtk_widget_set_visual(GTK_WIDGET(window_), visual);
}

void WidgetWindow::setWindowType(WindowType type) {
  if (layerShell_) return;
  GdkWindowTypeHint hint = GDK_WINDOW_TYPE_HINT_NORMAL;
  switch (type) {
    case WindowType::automatic:
    case WindowType::normal:
      hint = GDK_WINDOW_TYPE_HINT_NORMAL;
      break;
    case WindowType::desktop:
      hint = GDK_WINDOW_TYPE_HINT_DESKTOP;
      break;
    case WindowType::dock:
      hint = GDK_WINDOW_TYPE_HINT_DOCK;
      break;
  }
  // An unchanged type returns here and spares a visible window the hide and show below.
  if (gtk_window_get_type_hint(window_) == hint) return;
  const bool shown = gtk_widget_get_visible(GTK_WIDGET(window_));
  if (shown) gtk_widget_hide(GTK_WIDGET(window_));
  gtk_window_set_type_hint(window_, hint);
  // show() rather than a plain GTK show, so that the opacity is applied again too.
  if (shown) show();
}

void WidgetWindow::setOpacity(double opacity) {
  // Values out of range are pulled in: 1.4 becomes 1.0.
  opacity_ = std::clamp(opacity, 0.0, 1.0);
  if (layerShell_) {
    // onDraw reads opacity_, so a redraw is enough here.
    gtk_widget_queue_draw(view_);
    return;
  }
  applyOpacity();
}

void WidgetWindow::applyOpacity() {
  // The window's opacity property, which a compositing manager applies to the whole window.
  // (GTK's own widget opacity would not set it for a window of an alpha visual.)
  if (layerShell_ || !gtk_widget_get_realized(GTK_WIDGET(window_))) return;
  // This needs the GdkWindow, which exists only once realized. An opacity set earlier waits in
  // opacity_ until show() calls this again.
  gdk_window_set_opacity(gtk_widget_get_window(GTK_WIDGET(window_)), opacity_);
}

void WidgetWindow::setSize(int width, int height) {
  width_ = width;
  height_ = height;
  // A window that is not resizable takes its size from what its child requests, so the request on
  // the view is what counts.
  gtk_widget_set_size_request(view_, width, height);
  gtk_window_resize(window_, width, height);
}

void WidgetWindow::setFrame(Bitmap frame) {
  frame_ = std::move(frame);
  // The number tells onDraw that this frame is new. If frames 3 and 4 are both set before a draw,
  // only 4 is reported as drawn.
  ++frameNumber_;
  gtk_widget_queue_draw(view_);
}

void WidgetWindow::setAccessibleText(const std::string& name, const std::string& description) {
  desktop::setAccessibleText(view_, name, description);
}

void WidgetWindow::placeAt(const Placement& placement, GdkMonitor* monitor) {
  if (layerShell_) {
    // The monitor's origin is kept because layer-shell works only with offsets inside a monitor,
    // while position() must answer in absolute coordinates: origin 1920 and left margin 40 give x
    // 1960.
    monitor_ = monitor;
    if (monitor) {
      GdkRectangle geometry;
      gdk_monitor_get_geometry(monitor, &geometry);
      monitorX_ = geometry.x;
      monitorY_ = geometry.y;
    }
    gtk_layer_set_monitor(window_, monitor);
    marginLeft_ = placement.offsetX;
    marginTop_ = placement.offsetY;
    gtk_layer_set_margin(window_, GTK_LAYER_SHELL_EDGE_LEFT, marginLeft_);
    gtk_layer_set_margin(window_, GTK_LAYER_SHELL_EDGE_TOP, marginTop_);
    return;
  }
  gtk_window_move(window_, placement.x, placement.y);
}

std::pair<int, int> WidgetWindow::position() const {
  if (layerShell_) return {monitorX_ + marginLeft_, monitorY_ + marginTop_};
  int x = 0;
  int y = 0;
  gtk_window_get_position(window_, &x, &y);
  return {x, y};
}

void WidgetWindow::show() {
  gtk_widget_show_all(GTK_WIDGET(window_));
  // After show_all, since showing the window realizes it and applyOpacity does nothing before
  // that.
  applyOpacity();
}

gboolean WidgetWindow::onDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  // At scale 2 one unit becomes half a logical pixel, so a frame 600 pixels wide covers 300
  // logical ones.
  const int scale = std::max(1, gtk_widget_get_scale_factor(widget));
  cairo_save(cr);
  // One frame pixel per device pixel.
  cairo_scale(cr, 1.0 / scale, 1.0 / scale);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (self->frame_.valid()) {
    cairo_set_source_surface(cr, self->frame_.surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  } else {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
  }
  // With SOURCE, the alpha mixes the frame with what is already there, which clearWindow has made
  // transparent, so the frame fades evenly.
  if (self->layerShell_ && self->opacity_ < 1.0)
    cairo_paint_with_alpha(cr, self->opacity_);
  else
    cairo_paint(cr);
  if (self->pressed_ && !self->dragging_ && self->frame_.valid()) {
    // ATOP keeps the alpha already there, so the shade darkens only where the frame has content
    // and its transparent parts stay clear.
    cairo_set_operator(cr, CAIRO_OPERATOR_ATOP);
    cairo_set_source_rgba(cr, 0, 0, 0, kPressedShade);
    cairo_paint(cr);
  }
  cairo_restore(cr);
  // Redraws for the press shade or the opacity paint the same frame again; comparing the numbers
  // reports each frame at most once.
  if (self->frameNumber_ != self->drawnNumber_ && self->frame_.valid()) {
    self->drawnNumber_ = self->frameNumber_;
    if (self->callbacks_.drawn) self->callbacks_.drawn(self->drawnNumber_);
  }
  return TRUE;
}

gboolean WidgetWindow::onPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  if (event->type != GDK_BUTTON_PRESS) return TRUE;  // double and triple clicks: nothing more
  if (event->button == GDK_BUTTON_SECONDARY) {
    if (self->callbacks_.menu) self->callbacks_.menu(reinterpret_cast<GdkEvent*>(event));
    return TRUE;
  }
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  self->pressed_ = true;
  self->dragging_ = false;
  // Both kinds of coordinates are kept: those relative to the view for the threshold and the
  // layer-shell drag, the root ones for the X11 drag.
  self->pressX_ = event->x;
  self->pressY_ = event->y;
  self->pressRootX_ = static_cast<int>(event->x_root);
  self->pressRootY_ = static_cast<int>(event->y_root);
  if (!self->layerShell_) gtk_window_get_position(self->window_, &self->startX_, &self->startY_);
  gtk_widget_queue_draw(self->view_);
  return TRUE;
}

gboolean WidgetWindow::onMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  if (!self->pressed_) return FALSE;
  if (!self->dragging_) {
    // Small jitter during a click stays below GTK's drag threshold. Once past it, dragging_ stays
    // set even if the pointer comes back, so the release is no click.
    if (!gtk_drag_check_threshold(self->view_, static_cast<int>(self->pressX_),
                                  static_cast<int>(self->pressY_), static_cast<int>(event->x),
                                  static_cast<int>(event->y)))
      return TRUE;
    self->dragging_ = true;
    gtk_widget_queue_draw(self->view_);
  }
  // Tested after dragging_ is set, so that a drag on a locked widget is still told apart from a
  // click.
  if (self->locked_) return TRUE;
  // The window moves itself rather than asking the window manager to: managers keep windows
  // of the desktop type where they are.
  if (self->layerShell_) {
    // No global coordinates here: the surface moves by how far the pointer got from where
    // it holds the surface.
    self->marginLeft_ += static_cast<int>(event->x - self->pressX_);
    // Once the surface has followed, the pointer is back at its press point, so each event adds
    // only the new distance: pressed at 50 and now at 58, the margin grows by 8.
    self->marginTop_ += static_cast<int>(event->y - self->pressY_);
    if (self->monitor_) {
      GdkRectangle geometry;
      gdk_monitor_get_geometry(self->monitor_, &geometry);
      // Keeps the whole widget on its monitor: width 300 on 1920 allows 0 to 1620. The inner max
      // keeps the upper bound from going below 0 when the widget is larger than the monitor.
      self->marginLeft_ =
          std::clamp(self->marginLeft_, 0, std::max(0, geometry.width - self->width_));
      self->marginTop_ =
          std::clamp(self->marginTop_, 0, std::max(0, geometry.height - self->height_));
    }
    gtk_layer_set_margin(self->window_, GTK_LAYER_SHELL_EDGE_LEFT, self->marginLeft_);
    gtk_layer_set_margin(self->window_, GTK_LAYER_SHELL_EDGE_TOP, self->marginTop_);
  } else {
    // Counted from the start of the press, not from the last event, so rounding does not add up:
    // window at 100, pressed at 500, pointer at 530 gives 130.
    gtk_window_move(self->window_,
                    self->startX_ + static_cast<int>(event->x_root) - self->pressRootX_,
                    self->startY_ + static_cast<int>(event->y_root) - self->pressRootY_);
  }
  return TRUE;
}

gboolean WidgetWindow::onRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  if (event->button != GDK_BUTTON_PRIMARY || !self->pressed_) return FALSE;
  // Read before the state changes below; dragging_ is the only mark that separates a move from a
  // click.
  const bool click = !self->dragging_;
  self->pressed_ = false;
  gtk_widget_queue_draw(self->view_);
  if (!click && self->locked_) {
    self->dragging_ = false;  // it did not move
    return TRUE;
  }
  if (!click) {
    // dragging_ stays set until onMoveSettled clears it or a new press begins.
    self->settleMoveLater();
    return TRUE;
  }
  // A click counts where it is let go inside the widget.
  const bool inside = event->x >= 0 && event->y >= 0 && event->x < self->width_ &&
                      event->y < self->height_;
  // The release reaches the view even when the pointer has left it, because the press grabbed the
  // pointer; sliding off therefore cancels the click.
  if (inside && self->callbacks_.activate) self->callbacks_.activate();
  return TRUE;
}

gboolean WidgetWindow::onCloseRequest(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  // Further requests that come before the idle call has run are folded into the one pending.
  if (self->layerShell_ && !self->remapIdle_) {
    // Put off to the main loop so that the window is not hidden in the middle of its own close
    // signal.
    self->remapIdle_ = g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* window = static_cast<WidgetWindow*>(data);
          window->remapIdle_ = 0;
          gtk_widget_hide(GTK_WIDGET(window->window_));
          // Called between the hide and the show, so the owner can choose a new place before the
          // surface is made again.
          if (window->callbacks_.monitorsChanged) window->callbacks_.monitorsChanged();
          window->show();
          return G_SOURCE_REMOVE;
        },
        self);
  }
  // TRUE stops GTK's default answer to a close request, which would destroy the window.
  return TRUE;
}

void WidgetWindow::settleMoveLater() {
  // Each finished drag starts the wait again, so two drags in quick succession report one move.
  if (moveTimer_) g_source_remove(moveTimer_);
  moveTimer_ = g_timeout_add(kMoveSettleMs, onMoveSettled, this);
}

gboolean WidgetWindow::onMoveSettled(gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first; otherwise it would
  // later be removed a second time.
  self->moveTimer_ = 0;
  self->dragging_ = false;
  if (self->callbacks_.moved) self->callbacks_.moved();
  return G_SOURCE_REMOVE;
}

void WidgetWindow::onScale(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  if (self->callbacks_.scaleChanged) self->callbacks_.scaleChanged();
}

void WidgetWindow::onComposited(GdkScreen*, gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  if (self->callbacks_.compositingChanged) self->callbacks_.compositingChanged();
}

// One change of the outputs can raise more than one of the connected signals, so the owner may be
// called several times for it.
void WidgetWindow::onMonitors(gpointer data) {
  auto* self = static_cast<WidgetWindow*>(data);
  if (self->callbacks_.monitorsChanged) self->callbacks_.monitorsChanged();
}

}  // namespace hw::desktop
