#pragma once
// The desktop folder through GIO: its entries with their icons (from the
// icon theme) or thumbnails (from the freedesktop thumbnail cache), a monitor
// that reports files appearing and going, and the file operations the icon
// view offers (open with the default application, rename, move to the trash).
// And where the real desktop keeps its icon layout: the file manager's own
// store, which the hosted view reads and writes back.
//
// Everything runs on the player thread; Poll() runs GIO's pending callbacks.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/icon_view.h"

typedef struct _GFileMonitor GFileMonitor;

namespace vel {

// $XDG_DESKTOP_DIR (user-dirs.dirs), else ~/Desktop.
std::string DesktopDirectory();

class DesktopFolder {
 public:
  explicit DesktopFolder(std::string path);
  ~DesktopFolder();
  DesktopFolder(const DesktopFolder&) = delete;
  DesktopFolder& operator=(const DesktopFolder&) = delete;

  const std::string& Path() const { return path_; }
  // The shown entries (hidden and backup files left out), sorted by name,
  // with icons of `iconSize` pixels.
  std::vector<IconEntry> List(int iconSize) const;
  // Starts watching the folder; false when GIO cannot.
  bool Watch();
  // Runs GIO's pending work; true when the folder changed since the last call.
  bool Poll();

  // The default application for each file, launched directly (never through a
  // shell); a desktop entry (.desktop) is launched itself.
  bool Open(const std::string& name, std::string* error = nullptr) const;
  bool Trash(const std::string& name, std::string* error = nullptr) const;
  // Renames to the display name `to`; returns the new file name.
  std::optional<std::string> Rename(const std::string& name, const std::string& to,
                                    std::string* error = nullptr) const;

 private:
  std::string path_;
  GFileMonitor* monitor_ = nullptr;
  bool changed_ = false;
  static void OnChanged(GFileMonitor*, void*, void*, int, void* self);
};

// A file manager's icon layout: positions by file name.
class IconLayoutStore {
 public:
  virtual ~IconLayoutStore() = default;
  virtual IconPositions Read() = 0;
  virtual bool Write(const std::string& name, IconPoint at) = 0;
  virtual void Forget(const std::string& name) = 0;
};

// pcmanfm's desktop items file (and ours, in the same form): a key file with
// one group per file name holding x and y; other groups are kept as they are.
// Written whole to a temporary file and renamed over the old one.
std::unique_ptr<IconLayoutStore> MakeKeyFileLayout(std::string path);
// The GIO metadata nautilus-style file managers keep per file ("x,y" in
// `attribute`, e.g. metadata::caja-icon-position).
std::unique_ptr<IconLayoutStore> MakeMetadataLayout(std::string folder, std::string attribute);

// The real desktop: which file manager draws it, where it keeps its layout
// and how it shows its icons.
struct RealDesktop {
  enum class Kind { None, Pcmanfm, Nautilus, Caja, Nemo, Other } kind = Kind::None;
  std::string name;  // the desktop window's class, or empty
  IconStyle style;
};
// From the desktop window's class (WM_CLASS) and process id (0: unknown).
RealDesktop DescribeRealDesktop(const std::string& windowClass, long pid);
// The layout store for it: pcmanfm's items file of its profile, the GIO
// metadata of the nautilus family, our own file otherwise.
std::unique_ptr<IconLayoutStore> MakeLayoutStore(const RealDesktop& desktop, const std::string& folder, long pid);

}  // namespace vel
