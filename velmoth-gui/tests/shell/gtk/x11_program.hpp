#pragma once
// Runs the program on the X display of the calling process (a virtual one
// under xvfb-run) and watches its main window from outside, as a user would
// see it: when it is mapped, when its page has painted, and closing it the
// way a window manager does (WM_DELETE_WINDOW).

// Before Xlib, whose macros clash with what it includes.
#include "xvfb_rerun.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orvandel::testing::x11 {

using Clock = std::chrono::steady_clock;

/// An RGB picture of a window, rows top to bottom.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  /// How many different colours it holds (counted up to `limit`).
  [[nodiscard]] std::size_t colours(std::size_t limit = 16) const {
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i + 2 < rgb.size() && seen.size() < limit; i += 3) {
      seen.insert(static_cast<std::uint32_t>(rgb[i]) << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    }
    return seen.size();
  }
};

class ProgramWindow {
 public:
  ProgramWindow() : display_(XOpenDisplay(nullptr)) {
    if (display_) XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  }
  ~ProgramWindow() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (display_) XCloseDisplay(display_);
  }
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;

  [[nodiscard]] bool connected() const { return display_ != nullptr; }

  /// Starts `program` with `env` added to this process's environment.
  bool start(const std::string& program, const std::map<std::string, std::string>& env, const std::string& log) {
    // The child must not write out what this process still has buffered.
    std::fflush(nullptr);
    started_ = Clock::now();
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      if (std::FILE* out = std::freopen(log.c_str(), "w", stdout)) ::dup2(::fileno(out), 2);
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    return pid_ > 0;
  }
  [[nodiscard]] Clock::time_point started() const { return started_; }
  [[nodiscard]] pid_t pid() const { return pid_; }

  /// Presses and releases `key` (with Control held when `control`) through the
  /// X server's test extension, as a keyboard does. False without the extension.
  bool press(KeySym key, bool control = false) {
    using FakeKey = int (*)(Display*, unsigned int, int, unsigned long);
    // The library stays loaded: the extension's record of the display lives in it.
    static void* library = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    static auto fake_key = library ? reinterpret_cast<FakeKey>(::dlsym(library, "XTestFakeKeyEvent")) : nullptr;
    if (!fake_key) return false;
    const bool shifted = key < 0x80 && std::isupper(static_cast<int>(key));
    const KeyCode code = XKeysymToKeycode(display_, shifted ? std::tolower(static_cast<int>(key)) : key);
    const KeyCode ctrl = XKeysymToKeycode(display_, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    if (control) fake_key(display_, ctrl, True, 0);
    if (shifted) fake_key(display_, shift, True, 0);
    fake_key(display_, code, True, 0);
    fake_key(display_, code, False, 0);
    if (shifted) fake_key(display_, shift, False, 0);
    if (control) fake_key(display_, ctrl, False, 0);
    XFlush(display_);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  }
  /// Types `text` (letters and spaces) key by key.
  bool type(const std::string& text) {
    for (const char c : text) {
      if (!press(c == ' ' ? XK_space : static_cast<KeySym>(static_cast<unsigned char>(c)))) return false;
    }
    return true;
  }

  /// Waits until a top-level window titled `title` is mapped; none on timeout.
  std::optional<Window> wait_mapped(const std::string& title, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == MapNotify && this->title(e.xmap.window) == title) return e.xmap.window;
      }
      fd_set fds;
      FD_ZERO(&fds);
      const int fd = ConnectionNumber(display_);
      FD_SET(fd, &fds);
      timeval tv{0, 100'000};
      ::select(fd + 1, &fds, nullptr, nullptr, &tv);
    }
    return std::nullopt;
  }

  std::string title(Window w) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(display_, w, &name) && name) out = name;
    if (name) XFree(name);
    return out;
  }

  /// What the screen shows of the window (the part that lies on the screen).
  std::optional<Picture> capture(Window w) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display_, w, &attrs) || attrs.map_state != IsViewable) return std::nullopt;
    const Window root = DefaultRootWindow(display_);
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display_, w, root, 0, 0, &x, &y, &child)) return std::nullopt;
    const int screen_w = DisplayWidth(display_, DefaultScreen(display_));
    const int screen_h = DisplayHeight(display_, DefaultScreen(display_));
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min(x + attrs.width, screen_w), bottom = std::min(y + attrs.height, screen_h);
    if (right <= left || bottom <= top) return std::nullopt;
    XImage* image = XGetImage(display_, root, left, top, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Picture p;
    p.width = right - left;
    p.height = bottom - top;
    p.rgb.reserve(static_cast<std::size_t>(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        const unsigned long px = XGetPixel(image, x, y);
        p.rgb.push_back(static_cast<std::uint8_t>((px & image->red_mask) >> 16));
        p.rgb.push_back(static_cast<std::uint8_t>((px & image->green_mask) >> 8));
        p.rgb.push_back(static_cast<std::uint8_t>(px & image->blue_mask));
      }
    }
    XDestroyImage(image);
    return p;
  }

  /// Waits until the window shows a painted page (more than one colour);
  /// answers that picture, or none on timeout. The picture is looked at
  /// every `every`.
  std::optional<Picture> wait_painted(Window w, std::chrono::seconds limit,
                                      std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (auto p = capture(w); p && p->colours() > 1) return p;
      std::this_thread::sleep_for(every);
    }
    return std::nullopt;
  }

  /// Asks the window to close, as a window manager does.
  void close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &e);
    XFlush(display_);
  }

  /// The program's exit status (128 + signal when killed); none on timeout,
  /// after which it is killed.
  std::optional<int> wait_exit(std::chrono::seconds limit) {
    const auto status = orvandel::testing::wait_exit(pid_, limit);
    if (status) pid_ = -1;
    return status;
  }

 private:
  Display* display_ = nullptr;
  pid_t pid_ = -1;
  Clock::time_point started_;
};

}  // namespace orvandel::testing::x11
