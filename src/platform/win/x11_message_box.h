#pragma once
// A minimal modal message box drawn with Xlib: the text, an OK button, closed by
// the button, Return, Escape, Space or the window manager's close button.
#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "platform/win/window_backend.h"

namespace vel::win {

class X11Backend;

class X11MessageBox final : public ModalBox {
 public:
  X11MessageBox(X11Backend& backend, const std::string& text, const std::string& caption, std::uint32_t flags);
  ~X11MessageBox() override;

  bool Done() const override { return done_; }
  ::Window window() const { return window_; }
  void Handle(const XEvent& event);

 private:
  void Draw();
  bool InButton(int x, int y) const;

  X11Backend& backend_;
  Display* display_;
  ::Window window_ = 0;
  GC gc_ = nullptr;
  XFontStruct* font_ = nullptr;
  bool font_loaded_ = false;  // XLoadQueryFont (else XQueryFont of the default font)
  std::vector<std::string> lines_;
  int line_height_ = 14, ascent_ = 11, pad_ = 16;
  int button_x_ = 0, button_y_ = 0, button_w_ = 80, button_h_ = 26;
  bool done_ = false;
};

// Splits text into lines at newlines and wraps long lines at spaces. Bytes
// outside printable ASCII are shown as '?', which the core font can draw.
std::vector<std::string> WrapMessageText(const std::string& text, std::size_t max_columns);

}  // namespace vel::win
