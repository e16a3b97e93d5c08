#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "desktop/desktop_settings.h"
#include "desktop/placement.h"
#include "moments/bitmap.h"

namespace hw::desktop {

// What the window tells its owner. Every callback runs on the GTK main thread.
struct WindowCallbacks {
  // A left click that did not move the window, or the accessible "press" action.
  std::function<void()> activate;
  // A right click: show the menu for this event.
  std::function<void(const GdkEvent*)> menu;
  // The user dragged the window somewhere else and let go.
  std::function<void()> moved;
  // The window's scale factor changed (another monitor, another setting).
  std::function<void()> scaleChanged;
  // A compositor started or stopped: corners change.
  std::function<void()> compositingChanged;
  // Monitors were added, removed or changed size.
  std::function<void()> monitorsChanged;
  // A frame given to setFrame() was put on screen for the first time; frames are counted
  // from 1 in the order they were given.
  std::function<void(int frame)> drawn;
};

// The widget's undecorated window. It takes no keyboard focus, is on all workspaces and out
// of the taskbar, pager and window switcher, and stays below other windows: on X11 through
// EWMH hints and the chosen window type; on Wayland with layer-shell as a surface of the
// bottom layer (namespace "desktop") placed by its top-left anchor and margins.
//
// It shows a frame: a picture already drawn at the window's scale, put on screen pixel for
// pixel, with brief darkening while a click is held.
class WidgetWindow {
 public:
  WidgetWindow(GtkApplication* application, bool layerShell, WindowCallbacks callbacks);
  ~WidgetWindow();
  WidgetWindow(const WidgetWindow&) = delete;
  WidgetWindow& operator=(const WidgetWindow&) = delete;

  GtkWindow* window() const { return window_; }
  GdkDisplay* display() const;
  bool layerShell() const { return layerShell_; }

  // The window's integer scale factor (device pixels per logical pixel).
  int scale() const;
  // Whether a compositor blends the window with what is behind it.
  bool composited() const;

  // X11 only. A window already shown is mapped again, for window managers read the type
  // only when a window is mapped.
  void setWindowType(WindowType type);
  // How opaque the widget is (0 to 1): the window's opacity property on X11, drawn with that
  // alpha with layer-shell (Wayland has no window opacity).
  void setOpacity(double opacity);
  // A locked window is not moved by a drag (and a drag is no click either).
  void setLocked(bool locked) { locked_ = locked; }

  // The widget's size in logical pixels.
  void setSize(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }

  void setFrame(Bitmap frame);
  void setAccessibleText(const std::string& name, const std::string& description);

  // Puts the window's top-left corner at `placement` (on `monitor`, for layer-shell).
  void placeAt(const Placement& placement, GdkMonitor* monitor);
  // Where the window is now: absolute logical coordinates on X11, the monitor's offset plus
  // the margins with layer-shell.
  std::pair<int, int> position() const;

  void show();

 private:
  static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean onPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean onRelease(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static void onScale(GObject*, GParamSpec*, gpointer self);
  static void onComposited(GdkScreen*, gpointer self);
  static void onMonitors(gpointer self);
  static gboolean onMoveSettled(gpointer self);
  static gboolean onCloseRequest(GtkWidget*, GdkEvent*, gpointer self);

  void settleMoveLater();
  void useAlphaVisual();
  void applyOpacity();

  GtkWindow* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  bool layerShell_ = false;
  WindowCallbacks callbacks_;
  Bitmap frame_;
  int frameNumber_ = 0;
  int drawnNumber_ = 0;
  int width_ = 0;
  int height_ = 0;
  double opacity_ = 1.0;
  bool locked_ = false;

  // Input: a press becomes a click when released where it began, a move once it drags.
  bool pressed_ = false;
  bool dragging_ = false;
  double pressX_ = 0;
  double pressY_ = 0;
  int pressRootX_ = 0;
  int pressRootY_ = 0;
  int startX_ = 0;  // the window's position when the press began (X11)
  int startY_ = 0;
  guint moveTimer_ = 0;
  guint remapIdle_ = 0;  // a closed layer surface is made anew

  // Layer-shell placement.
  GdkMonitor* monitor_ = nullptr;
  int marginLeft_ = 0;
  int marginTop_ = 0;
  int monitorX_ = 0;
  int monitorY_ = 0;

  std::vector<std::pair<gpointer, gulong>> handlers_;  // signal connections on shared objects
};

}  // namespace hw::desktop
