/*
 * Presents a desktop folder as icon entries through GIO, performs the file actions on them, and
 * reads and writes icon positions in the form the running file manager uses. DescribeRealDesktop
 * classifies the desktop window, and its kind then selects the store in MakeLayoutStore. List
 * looks for an image's cached thumbnail first and for theme icons otherwise. After Watch, a change
 * signal only raises a flag; Poll runs the GLib main context that delivers the signal, then
 * returns and clears the flag. GLib strings, errors and objects are released by hand, except the
 * objects held in a GPtr.
 */
#include "desktop/desktop_folder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vel {

namespace {

// Takes over one reference to a GObject and drops it at the end of the scope. It adds no reference
// of its own, so give it only pointers the caller owns, not ones borrowed from a getter. Copying
// is disabled because two holders would release the same reference twice.
template <typename T>
struct GPtr {
  T* p = nullptr;
  GPtr() = default;
  explicit GPtr(T* q) : p(q) {}
  ~GPtr() {
    if (p) g_object_unref(p);
  }
  GPtr(const GPtr&) = delete;
  GPtr& operator=(const GPtr&) = delete;
  T* get() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

std::string HomeDir() {
  const char* home = g_get_home_dir();
  return home ? home : "/";
}

std::string ConfigHome() {
  const char* c = std::getenv("XDG_CONFIG_HOME");
  // The XDG base directory rules accept only absolute paths, so a relative or empty value counts
  // as unset.
  if (c && *c == '/') return c;
  return HomeDir() + "/.config";
}

std::string CacheHome() {
  const char* c = std::getenv("XDG_CACHE_HOME");
  if (c && *c == '/') return c;
  return HomeDir() + "/.cache";
}

// Takes ownership of the GError and frees it, even when the caller wants no message. The text is
// copied out first, as it belongs to the error. `what` is the message when GLib gave no error.
void SetError(std::string* out, GError* error, const char* what) {
  if (out) *out = error ? error->message : what;
  if (error) g_error_free(error);
}

// A pixbuf as a premultiplied ARGB32 surface.
IconImage FromPixbuf(GdkPixbuf* pixbuf) {
  if (!pixbuf) return {};
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  // The loop below reads one byte per channel, so other sample sizes and channel counts give an
  // empty image, as does a side over 4096.
  if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      (channels != 3 && channels != 4)) {
    return {};
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return MakeIconImage(s);
  // Cairo requires a flush before its pixels are written directly and mark_dirty afterwards, so
  // that it doesn't go on using cached contents.
  cairo_surface_flush(s);
  const int sstride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
  unsigned char* dst = cairo_image_surface_get_data(s);
  const int dstride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    // Rows are addressed through each side's own stride, because both may be padded at the end of
    // a row.
    const guchar* p = src + static_cast<std::size_t>(y) * sstride;
    auto* q = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::size_t>(y) * dstride);
    for (int x = 0; x < w; ++x, p += channels) {
      const std::uint32_t a = channels == 4 ? p[3] : 255;
      // Cairo's ARGB32 holds colours already multiplied by alpha, in one native-endian word.
      // Adding 127 rounds the division to nearest: 200 at alpha 128 is (25600 + 127) / 255 = 100.
      // Without an alpha channel a is 255 and the colour is unchanged.
      const std::uint32_t r = (p[0] * a + 127) / 255, g = (p[1] * a + 127) / 255, b = (p[2] * a + 127) / 255;
      q[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(s);
  return MakeIconImage(s);
}

// The picture is scaled to fit a size x size box with its aspect kept, so one side may come out
// shorter. A file that cannot be loaded leaves the pixbuf null, which FromPixbuf turns into an
// empty image.
IconImage LoadPicture(const std::string& path, int size) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(path.c_str(), size, size, &error);
  if (error) g_error_free(error);
  IconImage image = FromPixbuf(pixbuf);
  if (pixbuf) g_object_unref(pixbuf);
  return image;
}

bool IsFile(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR); }

// The icon theme's directories to search, most wanted first.
std::vector<std::string> IconBaseDirs() {
  std::vector<std::string> dirs;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  dirs.push_back((dataHome && *dataHome == '/') ? std::string(dataHome) + "/icons"
                                                : HomeDir() + "/.local/share/icons");
  dirs.push_back(HomeDir() + "/.icons");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  // An unset or empty variable takes the two default directories of the XDG rules.
  std::string list = (dataDirs && *dataDirs) ? dataDirs : "/usr/local/share:/usr/share";
  std::stringstream ss(list);
  for (std::string d; std::getline(ss, d, ':');) {
    if (!d.empty()) dirs.push_back(d + "/icons");
  }
  dirs.push_back("/usr/share/pixmaps");
  return dirs;
}

// Looks the names up in the theme (then Adwaita and hicolor): a PNG at the
// size, else at the nearest size found, else scalable; pixmaps last.
IconImage FindThemedIcon(const std::vector<std::string>& names, int size);

// Theme icons by their name list and size, looked up once per process: a
// folder is re-listed on every change, and most files share a few types.
IconImage LoadThemedIcon(const std::vector<std::string>& names, int size) {
  static std::map<std::string, IconImage> cache;
  // The size comes first and each name follows after a newline, as in "48\ntext-x-generic", so the
  // same names at another size get their own entry. The order of the names is part of the key
  // because it decides which icon wins.
  std::string key = std::to_string(size);
  for (const std::string& n : names) key += "\n" + n;
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  IconImage image = FindThemedIcon(names, size);
  // Failed look-ups are stored as well, so the directory search isn't repeated for them. Once 512
  // entries are held, new results are still returned but no longer kept. The map has no lock, so
  // calls must stay on one thread.
  if (cache.size() < 512) cache.emplace(std::move(key), image);
  return image;
}

// The name is the outermost loop: an earlier name is tried in every theme, size and base
// directory, and in pixmaps, before the next name gets a turn. Callers must therefore put the most
// specific name first. After the exact size, the sizes follow the fixed order of the list.
IconImage FindThemedIcon(const std::vector<std::string>& names, int size) {
  // Read once per process, so later changes to the XDG variables have no effect here.
  static const std::vector<std::string> bases = IconBaseDirs();
  static const char* themes[] = {"Adwaita", "hicolor"};
  const std::string sizes[] = {std::to_string(size) + "x" + std::to_string(size), "48x48", "64x64", "96x96",
                               "256x256", "32x32", "scalable"};
  for (const std::string& name : names) {
    // The name becomes part of a file path, so one with a slash would lead to another directory.
    if (name.empty() || name.find('/') != std::string::npos) continue;
    for (const char* theme : themes) {
      for (const std::string& sz : sizes) {
        for (const std::string& base : bases) {
          const std::string dir = base + "/" + theme + "/" + sz;
          GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
          if (!d) continue;
          std::string found;
          // The subdirectories of a size, such as apps or mimetypes, are tried in the order the
          // directory returns them, and the first one that has the file wins. The path is copied
          // into `found` because the name belongs to the GDir, which is closed below.
          while (const char* context = g_dir_read_name(d)) {
            for (const char* ext : {".png", ".svg"}) {
              const std::string path = dir + "/" + context + "/" + name + ext;
              if (IsFile(path)) {
                found = path;
                break;
              }
            }
            if (!found.empty()) break;
          }
          g_dir_close(d);
          if (!found.empty()) {
            // A file that fails to load doesn't end the search; the next base directory is tried.
            if (IconImage image = LoadPicture(found, size)) return image;
          }
        }
      }
    }
    for (const char* ext : {".png", ".svg", ".xpm"}) {
      const std::string path = "/usr/share/pixmaps/" + name + ext;
      if (IsFile(path)) {
        if (IconImage image = LoadPicture(path, size)) return image;
      }
    }
  }
  return {};
}

// Only a themed icon has names. An icon given as a file yields an empty list, so the caller goes
// on to its fallback names. The names are copied, as the list belongs to the icon.
std::vector<std::string> IconNames(GIcon* icon) {
  std::vector<std::string> names;
  if (icon && G_IS_THEMED_ICON(icon)) {
    const gchar* const* list = g_themed_icon_get_names(G_THEMED_ICON(icon));
    for (; list && *list; ++list) names.emplace_back(*list);
  }
  return names;
}

// The freedesktop thumbnail of the file, when the cache has one made from
// its current contents (the thumbnail's Thumb::MTime matches).
IconImage CachedThumbnail(GFile* file, guint64 mtime, int size) {
  gchar* uri = g_file_get_uri(file);
  // The freedesktop thumbnail cache names each file after the MD5 of the original's URI, so the
  // URI must be hashed exactly as GIO writes it.
  gchar* md5 = g_compute_checksum_for_string(G_CHECKSUM_MD5, uri, -1);
  g_free(uri);
  IconImage image;
  // The large thumbnail is tried first, as it loses less when scaled. One that is missing,
  // unreadable or out of date passes the search on to the normal size.
  for (const char* dir : {"large", "normal"}) {
    const std::string path = CacheHome() + "/thumbnails/" + dir + "/" + md5 + ".png";
    if (!IsFile(path)) continue;
    GdkPixbuf* thumb = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (!thumb) continue;
    const char* stamp = gdk_pixbuf_get_option(thumb, "tEXt::Thumb::MTime");
    if (stamp && std::strtoull(stamp, nullptr, 10) == mtime) {
      GdkPixbuf* scaled = nullptr;
      const int w = gdk_pixbuf_get_width(thumb), h = gdk_pixbuf_get_height(thumb);
      // The factor is capped at 1, so a small thumbnail is never enlarged. At size 48, a 256 x 128
      // thumbnail gives k = 0.1875 and becomes 48 x 24. For a 256 x 2 one the height would
      // truncate to 0, which the lower bound raises to 1.
      const double k = std::min(1.0, static_cast<double>(size) / std::max(w, h));
      scaled = gdk_pixbuf_scale_simple(thumb, std::max(1, static_cast<int>(w * k)), std::max(1, static_cast<int>(h * k)),
                                       GDK_INTERP_BILINEAR);
      image = FromPixbuf(scaled);
      if (scaled) g_object_unref(scaled);
    }
    g_object_unref(thumb);
    if (image) break;
  }
  g_free(md5);
  return image;
}

// The value of `key` in the `[group]` of an ini-style file, or empty.
std::string IniValue(const std::string& path, const char* group, const char* key) {
  GKeyFile* kf = g_key_file_new();
  std::string value;
  // An unreadable file, a missing group and a missing key all give the same empty string, so
  // callers treat empty as "not set".
  if (g_key_file_load_from_file(kf, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* v = g_key_file_get_string(kf, group, key, nullptr)) {
      value = v;
      g_free(v);
    }
  }
  g_key_file_free(kf);
  return value;
}

// Accepts the form #rrggbb, so "#ff8000" gives 0xff8000 with the top byte zero. The end pointer
// must reach the terminator: "#12345g" stops at the g and gives the fallback.
std::uint32_t ParseColour(const std::string& s, std::uint32_t fallback) {
  if (s.size() != 7 || s[0] != '#') return fallback;
  char* end = nullptr;
  const unsigned long v = std::strtoul(s.c_str() + 1, &end, 16);
  return end && *end == '\0' ? static_cast<std::uint32_t>(v) : fallback;
}

// The value after `--profile` (or `--profile=`) on pcmanfm's command line.
std::string PcmanfmProfile(long pid) {
  std::string profile = "default";
  if (pid <= 0) return profile;
  // Linux separates the arguments in this file with NUL bytes, hence the delimiter below. If the
  // process is gone nothing is read and "default" stands.
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string a; std::getline(in, a, '\0');) args.push_back(a);
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string p;
    if (args[i] == "--profile" || args[i] == "-p") {
      if (i + 1 < args.size()) p = args[i + 1];
    } else if (args[i].rfind("--profile=", 0) == 0) {
      p = args[i].substr(10);
    }
    // The profile becomes a directory name in the configuration path, so a value that would lead
    // elsewhere is ignored. If the option is repeated, the last accepted value wins.
    if (!p.empty() && p.find('/') == std::string::npos && p != "." && p != "..") profile = p;
  }
  return profile;
}

// Keeps one group per file name with integer keys x and y. Nothing is cached between calls: each
// one loads the file again, so positions another program has written meanwhile are seen.
class KeyFileLayout final : public IconLayoutStore {
 public:
  explicit KeyFileLayout(std::string path) : path_(std::move(path)) {}

  IconPositions Read() override {
    IconPositions out;
    GKeyFile* kf = g_key_file_new();
    if (g_key_file_load_from_file(kf, path_.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr)) {
      gsize n = 0;
      gchar** groups = g_key_file_get_groups(kf, &n);
      for (gsize i = 0; i < n; ++i) {
        GError* ex = nullptr;
        GError* ey = nullptr;
        const gint x = g_key_file_get_integer(kf, groups[i], "x", &ex);
        const gint y = g_key_file_get_integer(kf, groups[i], "y", &ey);
        // A group needs both numbers to count, so groups that hold only other settings are passed
        // over. The right side is evaluated before the element is inserted, so the third value
        // numbers the entries from 0 in file order.
        if (!ex && !ey) out[groups[i]] = {x, y, static_cast<int>(out.size())};
        if (ex) g_error_free(ex);
        if (ey) g_error_free(ey);
      }
      g_strfreev(groups);
    }
    g_key_file_free(kf);
    return out;
  }

  bool Write(const std::string& name, IconPoint at) override {
    // A key file cannot name a group with brackets or control characters (the
    // file managers that use this form cannot store such names either).
    const bool storable = !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
      return c == '[' || c == ']' || static_cast<unsigned char>(c) < 0x20;
    });
    if (!storable) return false;
    return Edit([&](GKeyFile* kf) {
      // Only these two keys are set; other keys of the group and all other groups are written back
      // as loaded.
      g_key_file_set_integer(kf, name.c_str(), "x", at.x);
      g_key_file_set_integer(kf, name.c_str(), "y", at.y);
    });
  }

  void Forget(const std::string& name) override {
    // Checking first avoids rewriting the file, or creating a missing one, for a name that has no
    // stored position.
    if (Read().count(name) == 0) return;
    Edit([&](GKeyFile* kf) { g_key_file_remove_group(kf, name.c_str(), nullptr); });
  }

 private:
  // Loads the file, applies the change and saves it whole. Comments are kept on loading, because
  // the save would otherwise drop them. Returns false when the file could not be read or saved.
  template <typename F>
  bool Edit(F&& change) {
    GKeyFile* kf = g_key_file_new();
    GError* error = nullptr;
    if (!g_key_file_load_from_file(kf, path_.c_str(), G_KEY_FILE_KEEP_COMMENTS, &error)) {
      // A missing file starts empty; one we cannot read or parse is left alone,
      // so its owner's settings are never lost.
      const bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
      g_error_free(error);
      if (!missing) {
        g_key_file_free(kf);
        return false;
      }
      // The save needs an existing directory, so it is created here, open to its owner only.
      gchar* dir = g_path_get_dirname(path_.c_str());
      g_mkdir_with_parents(dir, 0700);
      g_free(dir);
    }
    change(kf);
    // g_key_file_save_to_file writes a temporary beside the file and renames it.
    const gboolean ok = g_key_file_save_to_file(kf, path_.c_str(), nullptr);
    g_key_file_free(kf);
    return ok;
  }

  std::string path_;
};

// Keeps each position as a text attribute "x,y" on the desktop file itself, through GIO. There is
// no list of its own: Read walks the folder's present files, so a deleted file drops out of the
// result.
class MetadataLayout final : public IconLayoutStore {
 public:
  MetadataLayout(std::string folder, std::string attribute)
      : folder_(std::move(folder)), attribute_(std::move(attribute)) {}

  IconPositions Read() override {
    IconPositions out;
    GPtr<GFile> dir(g_file_new_for_path(folder_.c_str()));
    GFileEnumerator* e = g_file_enumerate_children(dir.get(), ("standard::name," + attribute_).c_str(),
                                                   G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (!e) return out;
    while (GFileInfo* info = g_file_enumerator_next_file(e, nullptr, nullptr)) {
      const char* v = g_file_info_get_attribute_string(info, attribute_.c_str());
      int x = 0, y = 0;
      // Both numbers must parse: "120,40" gives x = 120 and y = 40, while a missing or incomplete
      // value leaves the file without a position. The third value counts the entries found so far.
      if (v && std::sscanf(v, "%d,%d", &x, &y) == 2) out[g_file_info_get_name(info)] = {x, y, static_cast<int>(out.size())};
      g_object_unref(info);
    }
    g_object_unref(e);
    return out;
  }

  bool Write(const std::string& name, IconPoint at) override {
    GPtr<GFile> dir(g_file_new_for_path(folder_.c_str()));
    GPtr<GFile> file(g_file_get_child(dir.get(), name.c_str()));
    // This must stay in the form that Read parses.
    const std::string value = std::to_string(at.x) + "," + std::to_string(at.y);
    return g_file_set_attribute_string(file.get(), attribute_.c_str(), value.c_str(), G_FILE_QUERY_INFO_NONE, nullptr,
                                       nullptr);
  }

  // There is nothing to remove, since Read visits only files that exist.
  void Forget(const std::string&) override {}

 private:
  std::string folder_, attribute_;
};

}  // namespace

std::string DesktopDirectory() {
  // user-dirs.dirs is read each time (GLib caches its answer for the process).
  const std::string dirs = ConfigHome() + "/user-dirs.dirs";
  std::ifstream in(dirs);
  for (std::string line; std::getline(in, line);) {
    const std::string key = "XDG_DESKTOP_DIR=\"";
    // The prefix test comes first and also rejects an empty line, on which back() would be
    // undefined.
    if (line.rfind(key, 0) != 0 || line.back() != '"') continue;
    // Cuts the key and the closing quote. XDG_DESKTOP_DIR="$HOME/Bureau" leaves $HOME/Bureau, and
    // the next line replaces the five characters of $HOME with the home directory. A result that
    // isn't absolute is skipped and reading goes on.
    std::string v = line.substr(key.size(), line.size() - key.size() - 1);
    if (v.rfind("$HOME", 0) == 0) v = HomeDir() + v.substr(5);
    if (!v.empty() && v[0] == '/') return v;
  }
  return HomeDir() + "/Desktop";
}

DesktopFolder::DesktopFolder(std::string path) : path_(std::move(path)) {}

// The handler is disconnected first because it holds a bare pointer to this object, and the
// monitor would outlive us if something else held a reference to it.
DesktopFolder::~DesktopFolder() {
  if (monitor_) {
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
  }
}

std::vector<IconEntry> DesktopFolder::List(int iconSize) const {
  std::vector<IconEntry> out;
  GPtr<GFile> dir(g_file_new_for_path(path_.c_str()));
  // GIO fills in only the attributes named here, so a getter added below needs its attribute in
  // this list too.
  GFileEnumerator* e = g_file_enumerate_children(
      dir.get(), "standard::name,standard::display-name,standard::icon,standard::is-hidden,standard::is-backup,"
                 "standard::content-type,time::modified",
      G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  // A folder that cannot be read gives an empty list, just as an empty folder does.
  if (!e) return out;
  while (GFileInfo* info = g_file_enumerator_next_file(e, nullptr, nullptr)) {
    const char* name = g_file_info_get_name(info);
    if (name && !g_file_info_get_is_hidden(info) && !g_file_info_get_is_backup(info)) {
      IconEntry entry;
      entry.name = name;
      const char* display = g_file_info_get_display_name(info);
      entry.displayName = display ? display : name;
      GPtr<GFile> file(g_file_get_child(dir.get(), name));
      std::vector<std::string> names;
      // A launcher shows its application's name and icon. Its icon names go in first, so the icons
      // of the file type, added further down, are used only when none of them is found. A launcher
      // that cannot be parsed is listed like any other file.
      if (g_str_has_suffix(name, ".desktop")) {
        gchar* p = g_file_get_path(file.get());
        if (GDesktopAppInfo* app = p ? g_desktop_app_info_new_from_filename(p) : nullptr) {
          if (const char* n = g_app_info_get_name(G_APP_INFO(app))) entry.displayName = n;
          names = IconNames(g_app_info_get_icon(G_APP_INFO(app)));
          g_object_unref(app);
        }
        g_free(p);
      }
      const char* type = g_file_info_get_content_type(info);
      // An image without a current thumbnail gets its type's icon; the image itself is not decoded
      // here.
      if (type && g_str_has_prefix(type, "image/")) {
        entry.image = CachedThumbnail(file.get(), g_file_info_get_attribute_uint64(info, "time::modified"), iconSize);
      }
      if (!entry.image) {
        for (const std::string& n : IconNames(g_file_info_get_icon(info))) names.push_back(n);
        // The last resort, for a file whose own names match nothing in the theme.
        names.push_back("text-x-generic");
        entry.image = LoadThemedIcon(names, iconSize);
      }
      out.push_back(std::move(entry));
    }
    g_object_unref(info);
  }
  g_object_unref(e);
  // GIO promises no order, so sorting by the bytes of the file name keeps the list the same from
  // one call to the next.
  std::sort(out.begin(), out.end(), [](const IconEntry& a, const IconEntry& b) { return a.name < b.name; });
  return out;
}

// Only raises the flag, leaving the costly listing to whoever calls Poll.
void DesktopFolder::OnChanged(GFileMonitor*, void*, void*, int, void* self) {
  static_cast<DesktopFolder*>(self)->changed_ = true;
}

bool DesktopFolder::Watch() {
  // A second call keeps the first monitor, so the handler is connected only once.
  if (monitor_) return true;
  GPtr<GFile> dir(g_file_new_for_path(path_.c_str()));
  monitor_ = g_file_monitor_directory(dir.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  if (!monitor_) return false;
  // Limits repeated change events for a file that is being written to one per 200 milliseconds.
  g_file_monitor_set_rate_limit(monitor_, 200);
  g_signal_connect(monitor_, "changed", G_CALLBACK(+[](GFileMonitor* m, GFile* a, GFile* b, GFileMonitorEvent ev,
                                                       gpointer self) { OnChanged(m, a, b, ev, self); }),
                   this);
  return true;
}

// Runs at most 100 steps of pending work, so a flood of events cannot hold up the caller. Whatever
// is left waits for the next call.
bool DesktopFolder::Poll() {
  // Pending GIO work only: never blocks the frame.
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  // Any number of changes since the last call gives a single true, after which the flag starts
  // again.
  const bool changed = changed_;
  changed_ = false;
  return changed;
}

// A launcher that parses is started as an application, and if that fails the error is final. One
// that doesn't parse falls through and is opened by the default application for its type, like any
// other file.
bool DesktopFolder::Open(const std::string& name, std::string* error) const {
  GPtr<GFile> dir(g_file_new_for_path(path_.c_str()));
  GPtr<GFile> file(g_file_get_child(dir.get(), name.c_str()));
  GError* err = nullptr;
  if (g_str_has_suffix(name.c_str(), ".desktop")) {
    gchar* p = g_file_get_path(file.get());
    GDesktopAppInfo* app = p ? g_desktop_app_info_new_from_filename(p) : nullptr;
    g_free(p);
    if (app) {
      const gboolean ok = g_app_info_launch(G_APP_INFO(app), nullptr, nullptr, &err);
      g_object_unref(app);
      if (ok) return true;
      SetError(error, err, "cannot launch");
      return false;
    }
  }
  gchar* uri = g_file_get_uri(file.get());
  const gboolean ok = g_app_info_launch_default_for_uri(uri, nullptr, &err);
  g_free(uri);
  if (!ok) SetError(error, err, "no application opens it");
  return ok;
}

// On failure the file stays where it is; it is not deleted instead.
bool DesktopFolder::Trash(const std::string& name, std::string* error) const {
  GPtr<GFile> dir(g_file_new_for_path(path_.c_str()));
  GPtr<GFile> file(g_file_get_child(dir.get(), name.c_str()));
  GError* err = nullptr;
  const gboolean ok = g_file_trash(file.get(), nullptr, &err);
  if (!ok) SetError(error, err, "cannot move to the trash");
  return ok;
}

std::optional<std::string> DesktopFolder::Rename(const std::string& name, const std::string& to,
                                                 std::string* error) const {
  if (to.empty() || to.find('/') != std::string::npos || to == "." || to == "..") {
    if (error) *error = "not a file name";
    return std::nullopt;
  }
  GPtr<GFile> dir(g_file_new_for_path(path_.c_str()));
  GPtr<GFile> file(g_file_get_child(dir.get(), name.c_str()));
  // This is null when the new name cannot be converted to a file name. The check is then skipped
  // and the rename below reports the error. Renaming a file to its present name ends here too,
  // since that file exists.
  GPtr<GFile> target(g_file_get_child_for_display_name(dir.get(), to.c_str(), nullptr));
  if (target && g_file_query_exists(target.get(), nullptr)) {
    if (error) *error = "a file of that name exists";
    return std::nullopt;
  }
  GError* err = nullptr;
  GFile* renamed = g_file_set_display_name(file.get(), to.c_str(), nullptr, &err);
  if (!renamed) {
    SetError(error, err, "cannot rename");
    return std::nullopt;
  }
  // The name on disk can differ from the display name asked for, so the actual one is returned.
  // Callers should use it as the key for a stored position.
  gchar* base = g_file_get_basename(renamed);
  std::string result = base ? base : to;
  g_free(base);
  g_object_unref(renamed);
  return result;
}

std::unique_ptr<IconLayoutStore> MakeKeyFileLayout(std::string path) {
  return std::make_unique<KeyFileLayout>(std::move(path));
}

std::unique_ptr<IconLayoutStore> MakeMetadataLayout(std::string folder, std::string attribute) {
  return std::make_unique<MetadataLayout>(std::move(folder), std::move(attribute));
}

RealDesktop DescribeRealDesktop(const std::string& windowClass, long pid) {
  RealDesktop d;
  d.name = windowClass;
  // Matching ignores ASCII case and accepts any part of the class, so "Nemo-desktop" counts as
  // Nemo. The first match in the chain wins, and an empty class means there is no desktop window.
  gchar* lower = g_ascii_strdown(windowClass.c_str(), -1);
  const std::string cls = lower;
  g_free(lower);
  if (cls.empty()) {
    d.kind = RealDesktop::Kind::None;
  } else if (cls.find("pcmanfm") != std::string::npos) {
    d.kind = RealDesktop::Kind::Pcmanfm;
  } else if (cls.find("caja") != std::string::npos) {
    d.kind = RealDesktop::Kind::Caja;
  } else if (cls.find("nemo") != std::string::npos) {
    d.kind = RealDesktop::Kind::Nemo;
  } else if (cls.find("nautilus") != std::string::npos) {
    d.kind = RealDesktop::Kind::Nautilus;
  } else {
    d.kind = RealDesktop::Kind::Other;
  }
  if (d.kind == RealDesktop::Kind::Pcmanfm) {
    const std::string profile = PcmanfmProfile(pid);
    // Icon size: libfm's big icons, the user's file first.
    for (const std::string& f : {ConfigHome() + "/libfm/libfm.conf", std::string("/etc/xdg/libfm/libfm.conf")}) {
      const std::string v = IniValue(f, "ui", "big_icon_size");
      if (!v.empty()) {
        // Text that isn't a number reads as 0 and is raised to 16. The first file that has a value
        // ends the search.
        d.style.iconSize = std::clamp(std::atoi(v.c_str()), 16, 256);
        break;
      }
    }
    // Label font and colours: the items file's "*" group, then pcmanfm.conf.
    const std::string items = ConfigHome() + "/pcmanfm/" + profile + "/desktop-items-0.conf";
    for (const std::string& f : {items, ConfigHome() + "/pcmanfm/" + profile + "/pcmanfm.conf"}) {
      const char* group = f == items ? "*" : "desktop";
      // The font is taken only while it still equals the default, so one from the items file is
      // not replaced by pcmanfm.conf.
      if (std::string v = IniValue(f, group, "desktop_font"); !v.empty() && d.style.font == IconStyle{}.font) {
        d.style.font = v;
      }
      d.style.foreground = ParseColour(IniValue(f, group, "desktop_fg"), d.style.foreground);
      d.style.shadow = ParseColour(IniValue(f, group, "desktop_shadow"), d.style.shadow);
    }
  }
  return d;
}

// The folder matters only to the attribute stores, and pid only to pcmanfm, whose profile selects
// the file.
std::unique_ptr<IconLayoutStore> MakeLayoutStore(const RealDesktop& desktop, const std::string& folder, long pid) {
  switch (desktop.kind) {
    case RealDesktop::Kind::Pcmanfm:
      return MakeKeyFileLayout(ConfigHome() + "/pcmanfm/" + PcmanfmProfile(pid) + "/desktop-items-0.conf");
    case RealDesktop::Kind::Nautilus:
      return MakeMetadataLayout(folder, "metadata::nautilus-icon-position");
    case RealDesktop::Kind::Caja:
      return MakeMetadataLayout(folder, "metadata::caja-icon-position");
    case RealDesktop::Kind::Nemo:
      return MakeMetadataLayout(folder, "metadata::nemo-icon-position");
    // An unknown desktop, or none, gets a key file of our own, so no other program's settings are
    // touched.
    default:
      return MakeKeyFileLayout(ConfigHome() + "/vellumine/desktop-items.conf");
  }
}

}  // namespace vel
