/*
 * Lays out and shows a small message window and tracks when it is dismissed. The constructor wraps
 * and measures the text, derives the window size and button position from it, maps the window and
 * registers with the backend. Handle then takes X events and either redraws or sets the flag that
 * Done() reports. Drawing and hit testing share the geometry fixed in the constructor.
 */
#include "platform/win/x11_message_box.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>

#include "platform/win/window.h"
#include "platform/win/x11_backend.h"
#include "platform/win/x11_error_trap.h"

namespace vel::win {

std::vector<std::string> WrapMessageText(const std::string& text, std::size_t max_columns) {
  std::vector<std::string> lines;
  std::string line;
  auto flush = [&] {
    lines.push_back(line);
    line.clear();
  };
  std::string word;
  auto place_word = [&] {
    if (word.empty()) return;
    // The 1 is the joining space: at 64 columns, a line of 60 still takes a word of 3, while a
    // word of 4 starts a new line.
    if (!line.empty() && line.size() + 1 + word.size() > max_columns) flush();
    // Cuts an overlong word into full lines: 150 characters at 64 give 64, 64 and a rest of 22
    // that later words can join. max_columns must be above 0, or the word never shrinks.
    while (word.size() > max_columns) {
      if (!line.empty()) flush();
      line = word.substr(0, max_columns);
      word.erase(0, max_columns);
      flush();
    }
    if (!line.empty()) line += ' ';
    line += word;
    word.clear();
  };
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\n') {
      place_word();
      // Flushes even an empty line, so blank lines in the text are kept.
      flush();
    } else if (c == ' ' || c == '\t') {
      place_word();
    } else if (u < 0x80 && u >= 0x20) {
      word += c;
    } else if (u >= 0x80 && (u & 0xC0) == 0x80) {
      // continuation byte of a UTF-8 sequence: its lead byte already stood for it
    } else {
      word += '?';
    }
  }
  place_word();
  // A trailing newline adds no extra line, but empty text still yields one empty line.
  if (!line.empty() || lines.empty()) flush();
  return lines;
}

X11MessageBox::X11MessageBox(X11Backend& backend, const std::string& text, const std::string& caption,
                             std::uint32_t)
    : backend_(backend), display_(backend.display()), lines_(WrapMessageText(text, 64)) {
  X11ErrorTrap trap(display_);
  const int screen = DefaultScreen(display_);
  font_ = XLoadQueryFont(display_, "fixed");
  font_loaded_ = font_ != nullptr;
  GC default_gc = DefaultGC(display_, screen);
  if (font_ == nullptr) font_ = XQueryFont(display_, XGContextFromGC(default_gc));
  if (font_ != nullptr) {
    ascent_ = font_->ascent;
    line_height_ = font_->ascent + font_->descent + 2;
  }
  int text_w = 0;
  for (const std::string& l : lines_) {
    const int w = font_ != nullptr ? XTextWidth(font_, l.c_str(), static_cast<int>(l.size()))
                                   : static_cast<int>(l.size()) * 7;
    text_w = std::max(text_w, w);
  }
  const int width = std::max(240, text_w + 2 * pad_);
  // Margin, text, margin, button, margin: one line at the default height gives 16 + 14 + 16 + 26 +
  // 16 = 88, which puts the button's top at 88 - 16 - 26 = 46.
  const int height = pad_ + static_cast<int>(lines_.size()) * line_height_ + pad_ + button_h_ + pad_;
  button_x_ = (width - button_w_) / 2;
  button_y_ = height - pad_ - button_h_;

  // Centred on the first monitor.
  const MonitorList monitors = backend_.Monitors();
  const Rect m = monitors.front().rect;
  const int x = m.left + (m.Width() - width) / 2;
  const int y = m.top + (m.Height() - height) / 2;

  XSetWindowAttributes attrs{};
  attrs.background_pixel = WhitePixel(display_, screen);
  attrs.border_pixel = BlackPixel(display_, screen);
  attrs.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
  window_ = XCreateWindow(display_, backend_.root(), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                          1, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWBorderPixel | CWEventMask,
                          &attrs);
  XClassHint hint;
  std::string cls = "VellumineMessage";
  hint.res_name = cls.data();
  hint.res_class = cls.data();
  XSetClassHint(display_, window_, &hint);
  backend_.SetTitle(window_, caption);
  backend_.SetWindowType(window_, true);
  XSizeHints* size = XAllocSizeHints();
  size->flags = PPosition | PMinSize | PMaxSize;
  size->x = x;
  size->y = y;
  // Equal limits ask the window manager to keep the size fixed, because the layout is never
  // recomputed.
  size->min_width = size->max_width = width;
  size->min_height = size->max_height = height;
  XSetWMNormalHints(display_, window_, size);
  XFree(size);
  // Asks for a message on close; without it a window manager may cut the program's whole display
  // connection instead.
  Atom protocols[] = {backend_.wm_delete_window()};
  XSetWMProtocols(display_, window_, protocols, 1);

  gc_ = XCreateGC(display_, window_, 0, nullptr);
  XSetForeground(display_, gc_, BlackPixel(display_, screen));
  // A font queried through the GC carries the GC's id in fid, not a font id, so only a loaded font
  // can be set here.
  if (font_loaded_) XSetFont(display_, gc_, font_->fid);
  XMapRaised(display_, window_);
  if (trap.Failed()) {
    // Could not show it: say it where it can still be read, and do not wait for
    // a box that is not there.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    done_ = true;
  }
  // Also done when showing failed, so that the destructor's UnregisterBox has its counterpart.
  backend_.RegisterBox(this);
}

X11MessageBox::~X11MessageBox() {
  backend_.UnregisterBox(this);
  X11ErrorTrap trap(display_);
  if (gc_ != nullptr) XFreeGC(display_, gc_);
  if (window_ != 0) XDestroyWindow(display_, window_);
  if (font_ != nullptr) {
    if (font_loaded_) {
      XFreeFont(display_, font_);
    } else {
      XFreeFontInfo(nullptr, font_, 0);
    }
  }
  // Syncs while the trap is still in place, so late errors from the frees above do not reach an
  // outer trap or stderr.
  trap.Failed();
}

bool X11MessageBox::InButton(int x, int y) const {
  return x >= button_x_ && x < button_x_ + button_w_ && y >= button_y_ && y < button_y_ + button_h_;
}

void X11MessageBox::Draw() {
  XClearWindow(display_, window_);
  // Text is placed by its baseline, so the first line sits ascent_ below the margin, 16 + 11 = 27
  // by default.
  int y = pad_ + ascent_;
  for (const std::string& l : lines_) {
    XDrawString(display_, window_, gc_, pad_, y, l.c_str(), static_cast<int>(l.size()));
    y += line_height_;
  }
  // X outlines cover one pixel more than the given size, so 79 by 25 fills the 80 by 26 that
  // InButton tests.
  XDrawRectangle(display_, window_, gc_, button_x_, button_y_, static_cast<unsigned>(button_w_ - 1),
                 static_cast<unsigned>(button_h_ - 1));
  const char* ok = "OK";
  const int ok_w = font_ != nullptr ? XTextWidth(font_, ok, 2) : 14;
  XDrawString(display_, window_, gc_, button_x_ + (button_w_ - ok_w) / 2,
              button_y_ + (button_h_ + ascent_) / 2 - 1, ok, 2);
}

void X11MessageBox::Handle(const XEvent& event) {
  switch (event.type) {
    case Expose:
      // A nonzero count means more exposures follow; Draw repaints everything, so once at the last
      // is enough.
      if (event.xexpose.count == 0) Draw();
      break;
    case ButtonRelease:
      // Acts on release, so dragging off the button before letting go cancels the click.
      if (event.xbutton.button == Button1 && InButton(event.xbutton.x, event.xbutton.y)) done_ = true;
      break;
    case KeyPress: {
      XKeyEvent key = event.xkey;
      // Index 0 is the unshifted symbol, so Shift makes no difference.
      const KeySym sym = XLookupKeysym(&key, 0);
      if (sym == XK_Return || sym == XK_KP_Enter || sym == XK_Escape || sym == XK_space) done_ = true;
      break;
    }
    case ClientMessage:
      if (event.xclient.message_type == backend_.wm_protocols() &&
          static_cast<Atom>(event.xclient.data.l[0]) == backend_.wm_delete_window()) {
        done_ = true;
      }
      break;
    case DestroyNotify:
      // The window is already gone; zero keeps the destructor from destroying it again.
      window_ = 0;
      done_ = true;
      break;
    default:
      break;
  }
}

}  // namespace vel::win
