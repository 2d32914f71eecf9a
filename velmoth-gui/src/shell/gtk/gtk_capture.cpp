// The screen source of the glass backdrop. A copy of the screen under the
// window would hold the window itself, so the backdrop is read from the
// desktop's background picture instead: on X11 the pixmap that the root
// window's `_XROOTPMAP_ID` names, cut to the asked rectangle. Without that
// property, or on another display server, there is nothing to read.
//
// Xlib's macros stay in this file.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <orvandel/shell/gtk/gtk_shell.hpp>
#include <orvandel/shell/screen_capture.hpp>

// Xlib's headers last: their macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace orvandel::shell::gtk {

namespace {

/// The shift that brings the lowest bit of `mask` to bit 0.
int mask_shift(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1UL) == 0) {
    mask >>= 1U;
    ++shift;
  }
  return shift;
}

/// One channel of `pixel` under `mask`, scaled to 0..255.
unsigned char channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = mask_shift(mask);
  const unsigned long most = mask >> static_cast<unsigned>(shift);
  const unsigned long value = (pixel & mask) >> static_cast<unsigned>(shift);
  return static_cast<unsigned char>(most == 255 ? value : (value * 255 + most / 2) / most);
}

/// The pixmap the root window names as its background; 0 when none.
Pixmap root_background(Display* display) {
  const Atom property = XInternAtom(display, "_XROOTPMAP_ID", True);
  if (property == None) return 0;
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_PIXMAP, &type,
                                        &format, &items, &after, &data);
  Pixmap pixmap = 0;
  if (status == Success && type == XA_PIXMAP && format == 32 && items == 1 && data != nullptr) {
    std::memcpy(&pixmap, data, sizeof pixmap);
  }
  if (data != nullptr) XFree(data);
  return pixmap;
}

/// Copies `image` (the part of the rectangle from `x`, `y` on) into `out`,
/// a width × height copy of blue, green, red, unused bytes.
void copy_image(const XImage& image, Visual* visual, std::uint32_t width, std::uint32_t x, std::uint32_t y,
                std::string& out) {
  const unsigned long red = image.red_mask != 0 ? image.red_mask : visual->red_mask;
  const unsigned long green = image.green_mask != 0 ? image.green_mask : visual->green_mask;
  const unsigned long blue = image.blue_mask != 0 ? image.blue_mask : visual->blue_mask;
  const bool direct = image.bits_per_pixel == 32 && image.byte_order == LSBFirst && red == 0xff0000UL &&
                      green == 0xff00UL && blue == 0xffUL;
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  for (int row = 0; row < image.height; ++row) {
    unsigned char* line = dst + ((std::size_t{y} + static_cast<std::size_t>(row)) * width + x) * 4;
    if (direct) {
      std::memcpy(line, image.data + static_cast<std::ptrdiff_t>(row) * image.bytes_per_line,
                  static_cast<std::size_t>(image.width) * 4);
      continue;
    }
    for (int col = 0; col < image.width; ++col) {
      const unsigned long pixel = XGetPixel(const_cast<XImage*>(&image), col, row);
      unsigned char* px = line + static_cast<std::size_t>(col) * 4;
      px[0] = channel(pixel, blue);
      px[1] = channel(pixel, green);
      px[2] = channel(pixel, red);
      px[3] = 0;
    }
  }
}

/// The desktop background under `rect`; on the main thread. Parts of the
/// rectangle outside the picture are black.
std::optional<std::string> read_background(const ScreenRect& rect) {
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (gdk_display == nullptr || !GDK_IS_X11_DISPLAY(gdk_display)) return std::nullopt;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  std::optional<std::string> out;
  gdk_x11_display_error_trap_push(gdk_display);
  if (const Pixmap pixmap = root_background(display); pixmap != 0) {
    ::Window root = 0;
    int px = 0, py = 0;
    unsigned pw = 0, ph = 0, border = 0, depth = 0;
    if (XGetGeometry(display, pixmap, &root, &px, &py, &pw, &ph, &border, &depth) != 0) {
      out.emplace(std::size_t{rect.width} * rect.height * 4, '\0');
      const std::int64_t x0 = std::max<std::int64_t>(rect.left, 0);
      const std::int64_t y0 = std::max<std::int64_t>(rect.top, 0);
      const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{rect.left} + rect.width, pw);
      const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{rect.top} + rect.height, ph);
      if (x1 > x0 && y1 > y0) {
        XImage* image = XGetImage(display, pixmap, static_cast<int>(x0), static_cast<int>(y0),
                                  static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
        if (image != nullptr) {
          copy_image(*image, DefaultVisual(display, DefaultScreen(display)), rect.width,
                     static_cast<std::uint32_t>(x0 - rect.left), static_cast<std::uint32_t>(y0 - rect.top), *out);
          XDestroyImage(image);
        } else {
          out.reset();
        }
      }
    }
  }
  if (gdk_x11_display_error_trap_pop(gdk_display) != 0) out.reset();
  return out;
}

}  // namespace

ScreenCapture make_gtk_screen_capture(std::thread::id main) {
  ScreenCapture capture;
  capture.capture = [main](const ScreenRect& rect) -> std::optional<std::string> {
    if (std::this_thread::get_id() == main) return read_background(rect);
    auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
    auto answer = promise->get_future();
    post_to_main([promise, rect] { promise->set_value(read_background(rect)); });
    return answer.get();
  };
  return capture;
}

}  // namespace orvandel::shell::gtk
