// The shell over GTK 3: dialogs as GTK windows laid out on a GtkFixed, the
// notification icon as a StatusNotifierItem (libayatana-appindicator3) where a
// StatusNotifier host runs, else as an XEmbed tray icon (GtkStatusIcon), and
// the balloon as a desktop notification (org.freedesktop.Notifications).
// Everything runs on the caller's thread; Pump() drives GLib's default main
// context without blocking.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/shell/shell.h"

namespace vel::shell {
namespace {

// Keeps a posted message's parameters with the signal that posts it.
struct Signal {
  Poster* post;
  std::uint32_t message;
  win::WParam wParam;
  win::LParam lParam;
  const int* updating;  // programmatic changes post nothing while nonzero
};

void Emit(const Signal* s) {
  if (s->updating && *s->updating) return;
  (*s->post)(s->message, s->wParam, s->lParam);
}

void ConnectPost(gpointer object, const char* signal, Poster* post, std::uint32_t message, win::WParam wParam,
                 win::LParam lParam, const int* updating) {
  auto* s = new Signal{post, message, wParam, lParam, updating};
  g_signal_connect_data(
      object, signal, G_CALLBACK(+[](GtkWidget*, gpointer data) { Emit(static_cast<Signal*>(data)); }), s,
      +[](gpointer data, GClosure*) { delete static_cast<Signal*>(data); }, G_CONNECT_DEFAULT);
}

GdkPixbuf* DecodePicture(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  const bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
                  gdk_pixbuf_loader_close(loader, nullptr);
  if (ok) pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (pixbuf) g_object_ref(pixbuf);
  if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  return pixbuf;
}

// --- dialogs -----------------------------------------------------------------

// A text is cut with an ellipsis rather than let its control (or the
// dialog) outgrow the layout: a GtkFixed sizes itself by its children's
// natural sizes, and an ellipsized label's natural width is its whole text
// unless its width in characters is capped.
void Ellipsize(GtkWidget* label) {
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
}
void EllipsizeLabel(GtkWidget* button) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(button));
  if (child && GTK_IS_LABEL(child)) Ellipsize(child);
}

class GtkDialogWindow final : public Dialog {
 public:
  // A top-level dialog when `top_level`, else a tab page to be put into a notebook.
  GtkDialogWindow(const DialogTemplate& layout, Poster post, bool top_level) : post_(std::move(post)) {
    fixed_ = gtk_fixed_new();
    g_object_ref_sink(fixed_);
    gtk_widget_set_size_request(fixed_, layout.width, layout.height);
    if (top_level) {
      window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_window_set_title(GTK_WINDOW(window_), layout.caption.c_str());
      gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
      gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
      gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
      gtk_container_add(GTK_CONTAINER(window_), fixed_);
      // The close box hides, as IDCANCEL does: the dialog lives on.
      auto* s = new Signal{&post_, win::WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED), kDialogSource, nullptr};
      g_signal_connect_data(
          window_, "delete-event",
          G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            Emit(static_cast<Signal*>(data));
            return TRUE;
          }),
          s, +[](gpointer data, GClosure*) { delete static_cast<Signal*>(data); }, G_CONNECT_DEFAULT);
    }
    for (const ControlTemplate& c : layout.controls) Add(c);
    gtk_widget_show_all(fixed_);
  }

  ~GtkDialogWindow() override {
    pages_.clear();
    if (window_) gtk_widget_destroy(window_);
    gtk_widget_destroy(fixed_);
    g_object_unref(fixed_);
  }

  GtkWidget* Widget() const { return fixed_; }

  bool HasControl(int id) const override { return controls_.count(id) != 0; }
  void SetCaption(const std::string& text) override {
    caption_ = text;
    if (window_) gtk_window_set_title(GTK_WINDOW(window_), text.c_str());
  }
  std::string Caption() const override { return caption_; }

  void SetText(int id, const std::string& text) override {
    const Control* c = Find(id);
    if (!c) return;
    ++updating_;
    switch (c->kind) {
      case ControlKind::Label: gtk_label_set_text(GTK_LABEL(c->widget), text.c_str()); break;
      case ControlKind::Button:
      case ControlKind::CheckBox:
        gtk_button_set_label(GTK_BUTTON(c->widget), text.c_str());
        EllipsizeLabel(c->widget);
        break;
      default: break;
    }
    --updating_;
  }

  std::string Text(int id) const override {
    const Control* c = Find(id);
    if (!c) return {};
    if (c->kind == ControlKind::Label) return gtk_label_get_text(GTK_LABEL(c->widget));
    if (c->kind == ControlKind::Button || c->kind == ControlKind::CheckBox) {
      const char* label = gtk_button_get_label(GTK_BUTTON(c->widget));
      return label ? label : "";
    }
    return {};
  }

  void SetCheck(int id, bool checked) override {
    const Control* c = Find(id);
    if (!c || c->kind != ControlKind::CheckBox) return;
    ++updating_;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->widget), checked);
    --updating_;
  }

  bool Checked(int id) const override {
    const Control* c = Find(id);
    return c && c->kind == ControlKind::CheckBox && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c->widget));
  }

  void SetItems(int id, const std::vector<std::string>& items, int selected) override {
    Control* c = Find(id);
    if (!c) return;
    ++updating_;
    if (c->kind == ControlKind::ComboBox) {
      gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(c->widget));
      for (const std::string& item : items) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(c->widget), item.c_str());
      gtk_combo_box_set_active(GTK_COMBO_BOX(c->widget), selected < static_cast<int>(items.size()) ? selected : -1);
    } else if (c->kind == ControlKind::Tab) {
      c->items = items;
      RelabelTabs(*c);
      if (selected >= 0 && selected < gtk_notebook_get_n_pages(GTK_NOTEBOOK(c->widget)))
        gtk_notebook_set_current_page(GTK_NOTEBOOK(c->widget), selected);
    }
    --updating_;
  }

  std::vector<std::string> Items(int id) const override {
    const Control* c = Find(id);
    if (!c) return {};
    if (c->kind == ControlKind::Tab) return c->items;
    std::vector<std::string> items;
    if (c->kind != ControlKind::ComboBox) return items;
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(c->widget));
    GtkTreeIter it;
    for (gboolean more = gtk_tree_model_get_iter_first(model, &it); more; more = gtk_tree_model_iter_next(model, &it)) {
      gchar* text = nullptr;
      gtk_tree_model_get(model, &it, 0, &text, -1);
      items.emplace_back(text ? text : "");
      g_free(text);
    }
    return items;
  }

  int Selection(int id) const override {
    const Control* c = Find(id);
    if (!c) return -1;
    if (c->kind == ControlKind::ComboBox) return gtk_combo_box_get_active(GTK_COMBO_BOX(c->widget));
    if (c->kind == ControlKind::Tab) return gtk_notebook_get_current_page(GTK_NOTEBOOK(c->widget));
    return -1;
  }

  void SetTrackBar(int id, int min, int max, int tick_frequency, int position) override {
    const Control* c = Find(id);
    if (!c || c->kind != ControlKind::TrackBar || max <= min) return;
    ++updating_;
    GtkScale* scale = GTK_SCALE(c->widget);
    gtk_range_set_range(GTK_RANGE(scale), min, max);
    gtk_scale_clear_marks(scale);
    if (tick_frequency > 0)
      for (int v = min; v <= max; v += tick_frequency) gtk_scale_add_mark(scale, v, GTK_POS_BOTTOM, nullptr);
    gtk_range_set_value(GTK_RANGE(scale), position);
    --updating_;
  }

  int TrackPosition(int id) const override {
    const Control* c = Find(id);
    if (!c || c->kind != ControlKind::TrackBar) return 0;
    return static_cast<int>(gtk_range_get_value(GTK_RANGE(c->widget)) + 0.5);
  }

  Dialog* SetPage(int tab_id, int index, const DialogTemplate& layout) override {
    Control* c = Find(tab_id);
    if (!c || c->kind != ControlKind::Tab || index < 0) return nullptr;
    GtkNotebook* notebook = GTK_NOTEBOOK(c->widget);
    std::vector<std::unique_ptr<GtkDialogWindow>>& pages = pages_[tab_id];
    if (index > static_cast<int>(pages.size())) return nullptr;  // pages go in order
    ++updating_;
    const int current = gtk_notebook_get_current_page(notebook);
    auto page = std::make_unique<GtkDialogWindow>(layout, post_, false);
    if (index < static_cast<int>(pages.size())) {
      gtk_notebook_remove_page(notebook, index);
      pages[static_cast<std::size_t>(index)] = std::move(page);
    } else {
      pages.push_back(std::move(page));
    }
    GtkDialogWindow* placed = pages[static_cast<std::size_t>(index)].get();
    gtk_notebook_insert_page(notebook, placed->Widget(), gtk_label_new(""), index);
    RelabelTabs(*c);
    if (current >= 0) gtk_notebook_set_current_page(notebook, current);
    --updating_;
    return placed;
  }

  bool SetBanner(std::span<const std::uint8_t> picture) override {
    GdkPixbuf* pixbuf = DecodePicture(picture);
    if (!pixbuf) return false;
    if (!banner_) {
      banner_ = gtk_image_new();
      gtk_fixed_put(GTK_FIXED(fixed_), banner_, 0, 0);
      // Painted first, below the controls.
      gtk_container_child_set(GTK_CONTAINER(fixed_), banner_, "x", 0, "y", 0, nullptr);
    }
    gtk_image_set_from_pixbuf(GTK_IMAGE(banner_), pixbuf);
    g_object_unref(pixbuf);
    gtk_widget_show(banner_);
    return true;
  }

  void Show(bool show) override {
    if (!window_) return;
    if (show) {
      gtk_widget_show_all(window_);
      gtk_window_present(GTK_WINDOW(window_));
    } else {
      gtk_widget_hide(window_);
    }
  }

  bool IsVisible() const override { return window_ && gtk_widget_get_visible(window_); }

 private:
  struct Control {
    ControlKind kind;
    GtkWidget* widget;
    std::vector<std::string> items;  // tab captions
  };

  Control* Find(int id) {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
  }
  const Control* Find(int id) const { return const_cast<GtkDialogWindow*>(this)->Find(id); }

  void RelabelTabs(const Control& c) {
    GtkNotebook* notebook = GTK_NOTEBOOK(c.widget);
    const int n = gtk_notebook_get_n_pages(notebook);
    for (int i = 0; i < n; ++i) {
      const std::string text = i < static_cast<int>(c.items.size()) ? c.items[static_cast<std::size_t>(i)] : "";
      gtk_notebook_set_tab_label_text(notebook, gtk_notebook_get_nth_page(notebook, i), text.c_str());
    }
  }

  void Add(const ControlTemplate& t) {
    GtkWidget* w = nullptr;
    const auto command = [&](std::uint16_t code) { return MakeWParam(t.id, code); };
    switch (t.kind) {
      case ControlKind::Label:
        w = gtk_label_new(t.text.c_str());
        gtk_label_set_xalign(GTK_LABEL(w), 0.0f);
        Ellipsize(w);
        break;
      case ControlKind::Button:
        w = gtk_button_new_with_label(t.text.c_str());
        ConnectPost(w, "clicked", &post_, win::WM_COMMAND, command(BN_CLICKED), kDialogSource, &updating_);
        break;
      case ControlKind::CheckBox:
        w = gtk_check_button_new_with_label(t.text.c_str());
        ConnectPost(w, "toggled", &post_, win::WM_COMMAND, command(BN_CLICKED), kDialogSource, &updating_);
        break;
      case ControlKind::ComboBox:
        w = gtk_combo_box_text_new();
        ConnectPost(w, "changed", &post_, win::WM_COMMAND, command(CBN_SELENDOK), kDialogSource, &updating_);
        break;
      case ControlKind::Tab:
        w = gtk_notebook_new();
        break;
      case ControlKind::TrackBar: {
        w = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
        gtk_scale_set_draw_value(GTK_SCALE(w), FALSE);
        auto* s = new Scroll{this};
        g_signal_connect_data(
            w, "value-changed", G_CALLBACK(+[](GtkRange* range, gpointer data) {
              auto* self = static_cast<Scroll*>(data)->dialog;
              if (self->updating_) return;
              self->post_(WM_HSCROLL, static_cast<win::WParam>(gtk_range_get_value(range) + 0.5), kDialogSource);
            }),
            s, +[](gpointer data, GClosure*) { delete static_cast<Scroll*>(data); }, G_CONNECT_DEFAULT);
        break;
      }
    }
    if (t.kind == ControlKind::Button || t.kind == ControlKind::CheckBox) EllipsizeLabel(w);
    gtk_widget_set_size_request(w, t.width, t.height);
    gtk_fixed_put(GTK_FIXED(fixed_), w, t.x, t.y);
    controls_[t.id] = Control{t.kind, w, {}};
  }

  struct Scroll {
    GtkDialogWindow* dialog;
  };

  Poster post_;
  GtkWidget* window_ = nullptr;
  GtkWidget* fixed_ = nullptr;
  GtkWidget* banner_ = nullptr;
  std::string caption_;
  std::map<int, Control> controls_;
  std::map<int, std::vector<std::unique_ptr<GtkDialogWindow>>> pages_;
  int updating_ = 0;
};

// --- the notification icon ---------------------------------------------------

bool SessionBusHasName(GDBusConnection* bus, const char* name) {
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, nullptr);
  if (!reply) return false;
  gboolean has = FALSE;
  g_variant_get(reply, "(b)", &has);
  g_variant_unref(reply);
  return has;
}

bool XEmbedTrayRuns() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False)) != None;
}

// Whether a session bus can be reached without starting one: GLib and
// libdbus would otherwise "autolaunch" a bus through dbus-launch, which
// talks to the X display and can take seconds (or never end while the
// display goes away).
bool SessionBusKnown() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const std::filesystem::path socket = std::filesystem::path(g_get_user_runtime_dir()) / "bus";
  std::error_code ec;
  return std::filesystem::is_socket(socket, ec);
}

class GtkNotifyIcon final : public NotifyIcon {
 public:
  explicit GtkNotifyIcon(Poster post) : post_(std::move(post)) {
    if (SessionBusKnown()) bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  }
  ~GtkNotifyIcon() override {
    Remove();
    DestroyPopup();
    if (bus_) g_object_unref(bus_);
  }

  bool Add(const NotifyIconData& data) override {
    Remove();
    if (SessionBusHasName(bus_, "org.kde.StatusNotifierWatcher")) {
      kind_ = TrayKind::StatusNotifier;
    } else if (XEmbedTrayRuns()) {
      kind_ = TrayKind::XEmbed;
    } else {
      kind_ = TrayKind::Absent;
      return false;
    }
    data_ = data;
    if (kind_ == TrayKind::StatusNotifier) {
      const std::string dir = WriteIconFile(data.icon_png);
      indicator_ = app_indicator_new_with_path("vellumine", dir.empty() ? "image-x-generic" : "vellumine-tray",
                                               APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                               dir.empty() ? nullptr : dir.c_str());
      app_indicator_set_title(indicator_, data.tip.c_str());
      // A host needs a menu before it shows the item.
      SetMenu(menu_);
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    } else {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      GdkPixbuf* pixbuf = DecodePicture(data.icon_png);
      status_ = pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf) : gtk_status_icon_new_from_icon_name("image-x-generic");
      if (pixbuf) g_object_unref(pixbuf);
      gtk_status_icon_set_tooltip_text(status_, data.tip.c_str());
      gtk_status_icon_set_title(status_, data.tip.c_str());
      gtk_status_icon_set_name(status_, "vellumine");
      G_GNUC_END_IGNORE_DEPRECATIONS
      g_signal_connect(status_, "button-release-event", G_CALLBACK(OnButtonRelease), this);
    }
    ShowBalloon();
    return true;
  }

  void Remove() override {
    if (indicator_) {
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator_);
      indicator_ = nullptr;
    }
    if (status_) {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gtk_status_icon_set_visible(status_, FALSE);
      G_GNUC_END_IGNORE_DEPRECATIONS
      g_signal_handlers_disconnect_by_data(status_, this);
      g_object_unref(status_);
      status_ = nullptr;
    }
    DestroyPopup();
  }

  bool Added() const override { return indicator_ || status_; }
  TrayKind Kind() const override { return kind_; }

  void SetMenu(const Menu& menu) override {
    menu_ = menu;
    if (!indicator_) return;
    GtkWidget* built = Build(menu_.items.empty() ? std::vector<MenuItem>{} : menu_.items.front().items);
    app_indicator_set_menu(indicator_, GTK_MENU(built));
  }

  void PopupMenu(const Menu& menu) override {
    if (!status_ || menu.items.empty()) return;
    DestroyPopup();
    popup_ = Build(menu.items.front().items);
    g_object_ref_sink(popup_);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(GTK_MENU(popup_), nullptr, nullptr, gtk_status_icon_position_menu, status_, button_, time_);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

 private:
  static gboolean OnButtonRelease(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkNotifyIcon*>(data);
    std::uint32_t mouse = 0;
    if (event->button == 1) mouse = win::WM_LBUTTONUP;
    if (event->button == 3) mouse = win::WM_RBUTTONUP;
    if (!mouse) return FALSE;
    self->button_ = event->button;
    self->time_ = event->time;
    self->post_(win::WM_TRAY_CALLBACK, 0, static_cast<win::LParam>(mouse));
    return TRUE;
  }

  // A GtkMenu of `items`; checked commands show their check.
  GtkWidget* Build(const std::vector<MenuItem>& items) {
    GtkWidget* menu = gtk_menu_new();
    for (const MenuItem& item : items) {
      GtkWidget* w = nullptr;
      switch (item.kind) {
        case MenuItem::Kind::Separator: w = gtk_separator_menu_item_new(); break;
        case MenuItem::Kind::Popup:
          w = gtk_menu_item_new_with_label(item.text.c_str());
          gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), Build(item.items));
          break;
        case MenuItem::Kind::Command:
          if (item.checked) {
            w = gtk_check_menu_item_new_with_label(item.text.c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), TRUE);
          } else {
            w = gtk_menu_item_new_with_label(item.text.c_str());
          }
          ConnectPost(w, "activate", &post_, win::WM_COMMAND, static_cast<win::WParam>(item.id), 0, nullptr);
          break;
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    }
    gtk_widget_show_all(menu);
    return menu;
  }

  void DestroyPopup() {
    if (!popup_) return;
    gtk_widget_destroy(popup_);
    g_object_unref(popup_);
    popup_ = nullptr;
  }

  // The icon as a file a StatusNotifier host can read: <runtime dir>/vellumine/vellumine-tray.png.
  static std::string WriteIconFile(std::span<const std::uint8_t> png) {
    if (png.empty()) return {};
    const std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / "vellumine";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    const std::filesystem::path file = dir / "vellumine-tray.png";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return out.good() ? dir.string() : std::string();
  }

  // The balloon: a desktop notification, when a notification server runs.
  void ShowBalloon() {
    if (!bus_ || data_.balloon_text.empty()) return;
    GVariantBuilder actions, hints;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_dbus_connection_call(bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susssasa{sv}i)", "Vellumine", 0u, "", data_.balloon_title.c_str(),
                                         data_.balloon_text.c_str(), &actions, &hints, -1),
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr, nullptr);
  }

  Poster post_;
  GDBusConnection* bus_ = nullptr;
  TrayKind kind_ = TrayKind::Absent;
  NotifyIconData data_;
  Menu menu_;
  AppIndicator* indicator_ = nullptr;
  GtkStatusIcon* status_ = nullptr;
  GtkWidget* popup_ = nullptr;
  guint button_ = 0;
  guint32 time_ = 0;
};

class GtkShell final : public Shell {
 public:
  void Pump() override {
    // Bounded, so that a flood of events cannot hold the frame loop.
    for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
  }
  std::unique_ptr<NotifyIcon> CreateNotifyIcon(Poster post) override {
    return std::make_unique<GtkNotifyIcon>(std::move(post));
  }
  std::unique_ptr<Dialog> CreateDialog(const DialogTemplate& layout, Poster post) override {
    return std::make_unique<GtkDialogWindow>(layout, std::move(post), true);
  }
};

// Xlib keeps one error handler and one I/O error handler for the whole
// process, and opening GDK's display replaces both. The handlers in place
// before (the window system's traps, its lost-display exit) must keep
// serving the connections that are not GDK's, and the lost-display exit
// must serve GDK's as well: the player ends the same way whichever of its
// connections the server drops.
XErrorHandler previousErrorHandler = nullptr;
XErrorHandler gdkErrorHandler = nullptr;
Display* gdkDisplay = nullptr;
// While GTK starts, only GTK talks to a server on this thread: every error is its own.
bool gtkStarting = false;

int RouteXError(Display* display, XErrorEvent* event) {
  if ((gtkStarting || display == gdkDisplay) && gdkErrorHandler) return gdkErrorHandler(display, event);
  return previousErrorHandler ? previousErrorHandler(display, event) : 0;
}

}  // namespace

std::unique_ptr<Shell> CreateGtkShell(const char* display_name, std::string* error) {
  static bool initialised = false;
  if (!initialised) {
    previousErrorHandler = XSetErrorHandler(nullptr);
    XSetErrorHandler(previousErrorHandler);
    const XIOErrorHandler previousIoHandler = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(previousIoHandler);
    gdk_set_allowed_backends("x11");
    // The accessibility bridge connects to the session bus while GTK starts;
    // without a known bus that would start one (see SessionBusKnown).
    if (!SessionBusKnown()) g_setenv("NO_AT_BRIDGE", "1", FALSE);
    // GDK installs its handlers when its display manager is made, before it
    // opens the display. Made here first, the handlers are put right before
    // GTK talks to the server: a server that goes away while GTK starts then
    // ends the player with its own message (GDK's handler ends the process
    // silently when the server hung up).
    gdk_display_manager_get();
    gdkErrorHandler = XSetErrorHandler(RouteXError);
    XSetIOErrorHandler(previousIoHandler);
    std::string program = "vellumine", option = "--display", name = display_name ? display_name : "";
    char* args[] = {program.data(), option.data(), name.data(), nullptr};
    int argc = display_name ? 3 : 1;
    char** argv = args;
    gtkStarting = true;
    const bool opened = gtk_init_check(&argc, &argv);
    gtkStarting = false;
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) gdkDisplay = GDK_DISPLAY_XDISPLAY(display);
    // Should GTK have put its handlers back while starting, route again.
    if (XErrorHandler now = XSetErrorHandler(RouteXError); now != RouteXError) gdkErrorHandler = now;
    XSetIOErrorHandler(previousIoHandler);
    if (!opened) {
      if (error) *error = "GTK cannot open the display";
      return nullptr;
    }
    initialised = true;
  }
  return std::make_unique<GtkShell>();
}

}  // namespace vel::shell

#if defined(__SANITIZE_ADDRESS__)
// GTK, GLib, fontconfig and the accessibility bridge keep allocations for the
// life of the process on purpose (type registrations, caches, the default
// display); the leak checker would report them at every exit of a sanitizer
// build. Our own allocations stay checked.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libfontconfig.so\n"
         "leak:libpango\n"
         "leak:libharfbuzz.so\n"
         "leak:libatk-bridge-2.0.so\n"
         "leak:libayatana\n"
         "leak:libdbusmenu\n"
         "leak:libcairo.so\n";
}
#endif
