// The window commands and the glass backdrop: the picture's pure steps (the
// sampled fingerprint, the shrink, the PNG read back with zlib), the capture
// command on the fake backend with a scripted screen, and the seven window
// commands with scripted window failures.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/base64.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/glass.hpp>
#include <orvandel/commands/glass_picture.hpp>
#include <orvandel/commands/window_chrome.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/shell/screen_capture.hpp>

namespace glass_test {

namespace json = support::json;
namespace glass = orvandel::commands::glass;
namespace shell = orvandel::shell;
using shell::WindowOp;
using support::log::Level;

/// A width × height copy whose pixel i has blue i, green 2i and red 3i (each mod 256).
std::string counting_screen(std::uint32_t width, std::uint32_t height) {
  std::string out;
  for (std::uint32_t i = 0; i < width * height; ++i) {
    // Bytes go in blue, green, red order, and the mask is applied to each product. Pixel 100 gives
    // 100, 200 and 300 mod 256 = 44.
    out.push_back(static_cast<char>(i & 0xffU));
    out.push_back(static_cast<char>((2 * i) & 0xffU));
    out.push_back(static_cast<char>((3 * i) & 0xffU));
    // The fourth byte is a filler of 127. A picture that copied it as its alpha would be caught,
    // since the tests expect 255 there.
    out.push_back('\x7f');
  }
  return out;
}

// Reads four bytes with the highest first, the order PNG uses for lengths, sizes and checksums.
// There is no bounds check, so the caller must know that `at + 4` lies within `bytes`.
std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
  // Reading through unsigned char keeps bytes from 0x80 up from being sign-extended before the
  // shifts.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return (std::uint32_t{p[0]} << 24U) | (std::uint32_t{p[1]} << 16U) | (std::uint32_t{p[2]} << 8U) | p[3];
}

/// A PNG read back: its size, colour type and the rows without their filter bytes.
struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  // Four bytes per pixel, rows from top to bottom with nothing between them, so pixel (x, y)
  // starts at (y * width + x) * 4.
  std::string rgba;
};

/// Reads an 8-bit RGBA PNG with filter type 0 on every row, checking signature and chunk CRCs.
std::optional<DecodedPng> decode_png(std::string_view png) {
  // `substr` clamps its count, so an input shorter than eight bytes simply compares unequal here.
  if (png.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8)) return std::nullopt;
  DecodedPng out;
  std::string idat;
  std::size_t at = 8;
  bool ended = false;
  // Twelve bytes are the smallest chunk: length, type and checksum of four bytes each, with no
  // data.
  while (at + 12 <= png.size()) {
    const std::uint32_t length = read_u32(png, at);
    const std::string_view type = png.substr(at + 4, 4);
    const std::string_view data = png.substr(at + 8, length);
    // The PNG checksum covers the type and the data but not the length field, hence the start at
    // `at + 4` and the count `length + 4`. The inner call with Z_NULL gives zlib's starting value.
    const auto crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
    if (crc != read_u32(png, at + 8 + length)) return std::nullopt;
    if (type == "IHDR") {
      // IHDR holds the width in bytes 0 to 3, the height in 4 to 7, then the bit depth and the
      // colour type in one byte each.
      out.width = read_u32(data, 0);
      out.height = read_u32(data, 4);
      out.bit_depth = static_cast<unsigned char>(data[8]);
      out.colour_type = static_cast<unsigned char>(data[9]);
    } else if (type == "IDAT") {
      // The compressed stream may be split over several IDAT chunks at arbitrary points, so the
      // pieces are joined first and inflated together after the loop.
      idat.append(data);
    } else if (type == "IEND") {
      ended = true;
    }
    // Steps over the data and the twelve bytes around it: the 13-byte IHDR at offset 8 is followed
    // by a chunk at 33.
    at += 12 + length;
  }
  // Refuses a file whose IEND is missing, and one with bytes left over that are too few to form a
  // chunk.
  if (!ended || at != png.size()) return std::nullopt;
  // Each row carries one filter byte before its pixels, so a 5 × 5 picture inflates to (5 * 4 + 1)
  // * 5 = 105 bytes.
  std::string raw((std::size_t{out.width} * 4 + 1) * out.height, '\0');
  uLongf raw_size = raw.size();
  // `uncompress` overwrites `raw_size` with the size it produced. A stream that is too long fails
  // by its return code, and one that is too short shows in the comparison of sizes.
  if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size, reinterpret_cast<const Bytef*>(idat.data()),
                 idat.size()) != Z_OK ||
      raw_size != raw.size()) {
    return std::nullopt;
  }
  const std::size_t row = std::size_t{out.width} * 4;
  for (std::size_t y = 0; y < out.height; ++y) {
    // Filter type 0 means the row is stored as it is. Other types hold differences to neighbouring
    // pixels, which this reader does not undo.
    if (raw[y * (row + 1)] != '\0') return std::nullopt;
    out.rgba.append(raw, y * (row + 1) + 1, row);
  }
  return out;
}

/// FNV-1a over `bytes`, to check the sampling against.
std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    // Without the cast a byte such as 0xff could widen to a negative value and flip the upper 56
    // bits of the hash as well.
    h ^= static_cast<unsigned char>(c);
    // The product wraps modulo 2^64, which is well defined for an unsigned type and is part of the
    // hash.
    h *= 0x100000001b3ULL;
  }
  return h;
}

// Sends a 16 × 16 screen through the shrink and the encoder, reads the PNG back and works out
// every block's average again from the formula of `counting_screen`.
TEST(GlassPicture, ShrinksThreeByThreeBlocksToOpaqueRedGreenBlue) {
  const std::string screen = counting_screen(16, 16);
  const std::string picture = glass::shrink_to_rgba(screen, 16, 16);
  // 16 / 3 rounds down to 5 blocks each way, with 4 bytes for each output pixel.
  ASSERT_EQ(picture.size(), 5U * 5U * 4U);
  auto png = glass::encode_png_rgba(picture, 5, 5);
  ASSERT_TRUE(png.has_value()) << png.error();
  auto decoded = decode_png(*png);
  // FAIL returns from the test, so the dereference below is reached only with a decoded picture.
  if (!decoded) FAIL() << "not a PNG";
  const auto& image = *decoded;
  EXPECT_EQ(image.width, 5U);
  EXPECT_EQ(image.height, 5U);
  EXPECT_EQ(image.bit_depth, 8);
  // Colour type 6 is PNG's red, green and blue with an alpha channel.
  EXPECT_EQ(image.colour_type, 6);
  // The floor average of each block; row 15 and column 15 fill no block.
  for (std::uint32_t r = 0; r < 5; ++r) {
    for (std::uint32_t c = 0; c < 5; ++c) {
      // Kept in the output's order, red first, while the screen copy has blue first. A shrink that
      // forgot to swap the channels would fail on most blocks.
      unsigned sums[3] = {0, 0, 0};
      for (std::uint32_t y = 3 * r; y < 3 * r + 3; ++y) {
        for (std::uint32_t x = 3 * c; x < 3 * c + 3; ++x) {
          // The index in the source row of 16 pixels. Block r = 1, c = 2 covers rows 3 to 5 and
          // columns 6 to 8, so it starts at pixel 3 * 16 + 6 = 54.
          const std::uint32_t i = y * 16 + x;
          sums[0] += (3 * i) & 0xffU;  // red
          sums[1] += (2 * i) & 0xffU;  // green
          sums[2] += i & 0xffU;        // blue
        }
      }
      const auto* px = reinterpret_cast<const unsigned char*>(image.rgba.data() + (r * 5 + c) * 4);
      EXPECT_EQ(px[0], sums[0] / 9) << r << "," << c;
      // The division rounds down. Block r = 2, c = 0 has green bytes adding up to 1266, because
      // three of its pixels have wrapped past 255; 1266 / 9 gives 140, where rounding to nearest
      // would give 141.
      EXPECT_EQ(px[1], sums[1] / 9) << r << "," << c;
      EXPECT_EQ(px[2], sums[2] / 9) << r << "," << c;
      EXPECT_EQ(px[3], 255) << r << "," << c;
    }
  }
}

TEST(GlassPicture, TheFingerprintReadsEveryThirtySeventhPixel) {
  // 75 pixels: 0, 37 and 74 are read, and of each only blue, green and red.
  std::string screen = counting_screen(75, 1);
  // The expected input is put together by hand and hashed with the local `fnv1a`, so stride, byte
  // order and hash are checked independently of the code under test.
  std::string sampled;
  for (std::size_t p : {0U, 37U, 74U}) sampled.append(screen, p * 4, 3);
  EXPECT_EQ(glass::backdrop_fingerprint(screen), fnv1a(sampled));
  const std::uint64_t before = glass::backdrop_fingerprint(screen);
  struct Change {
    const char* what;
    std::size_t byte;
    bool noticed;
  };
  // The noticed changes hit green, blue and red in turn, so each sampled channel is covered. The
  // others sit right beside a sampled place, such as byte 151, the fourth byte of pixel 37.
  for (const Change& c :
       {Change{"pixel 1", 4, false}, Change{"pixel 36", 36 * 4 + 2, false},
        Change{"the unused byte of pixel 37", 37 * 4 + 3, false}, Change{"pixel 37", 37 * 4 + 1, true},
        Change{"pixel 74", 74 * 4, true}, Change{"pixel 0", 2, true}}) {
    std::string changed = screen;
    // XOR with a non-zero value changes the byte whatever it held, so an unnoticed change cannot
    // be one that left the byte as it was.
    changed[c.byte] = static_cast<char>(changed[c.byte] ^ 0x55);
    EXPECT_EQ(glass::backdrop_fingerprint(changed) != before, c.noticed) << c.what;
  }
  // An empty copy is the offset basis itself, never 0.
  EXPECT_EQ(glass::backdrop_fingerprint(""), 0xcbf29ce484222325ULL);
}

TEST(GlassPicture, ThePngEncoderRefusesWhatItCannotHold) {
  EXPECT_FALSE(glass::encode_png_rgba("", 0, 5).has_value());
  // 2 × 3 pixels need 24 bytes and only 16 are given, so the size of the buffer is checked against
  // the dimensions.
  EXPECT_FALSE(glass::encode_png_rgba(std::string(4 * 4, '\0'), 2, 3).has_value());
}

/// The fake backend with the glass and window commands, a main window and a scripted screen.
class GlassCommands : public ::testing::Test {
 public:
  // `workers` has its value before `dispatcher` is built from it because members are set up in the
  // order of their declaration, not in the order of this list.
  GlassCommands() : dispatcher(*workers) {
    fake.open_window("main");
    shell::WindowState state;
    state.visible = true;
    // Both sides divide by three without a remainder, giving a picture of 16 × 11.
    state.inner_size = shell::Size{48, 33};
    state.inner_position = shell::Position{-5, 20};
    fake.set_window_state("main", state);
    shell::ScreenCapture screen;
    // The scripted screen may be called from pool threads while the test thread changes the answer
    // or reads the list, so both go through `Guarded`. The rectangle is recorded even when the
    // scripted answer is a failure.
    screen.capture = [this](const shell::ScreenRect& rect) -> std::optional<std::string> {
      auto calls = captured.lock();
      calls->push_back(rect);
      return *screen_answer.lock();
    };
    EXPECT_TRUE(fake.app()->state().manage(std::move(screen)).has_value());
    glass::define_glass_arms(dispatcher, *blocking);
    orvandel::commands::window_chrome::define_window_chrome_arms(dispatcher);
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
    // Each test starts as the program does: no capture yet.
    glass::last_backdrop_fingerprint.store(0);
    *screen_answer.lock() = counting_screen(48, 33);
  }
  // The worker pool is destroyed first, while the dispatcher, the fake shell and the guarded
  // values still exist. Left to the reverse order of declaration, it would go after the dispatcher
  // and the shell that its jobs may use.
  ~GlassCommands() override { workers.reset(); }

  shell::FakeAnswer call(std::string name, std::string_view args = "{}") {
    // Blocks until the command has answered. The parse result is dereferenced without a check, so
    // `args` must be valid JSON.
    return fake.call(std::move(name), *json::parse(args)).wait();
  }
  /// The answer of a capture: the text, or "<error>" for a refused call.
  std::string capture(std::string_view args = "{}") {
    auto answer = call("capture_glass_backdrop", args);
    if (!answer.ok) return "<error>";
    // Held in a local because `if_string` gives a pointer into the value; the text must be copied
    // out before the value is gone.
    const json::Value value = answer.value();
    const auto* text = value.if_string();
    return text ? std::string(*text) : "<not a text>";
  }

  template <class T>
  class Guarded {
   public:
    // Owns the mutex for as long as it lives. In `*x.lock() = y` the temporary lasts to the end of
    // the statement, so the assignment happens under the lock.
    struct Lock {
      std::unique_lock<std::mutex> lock;
      T* value;
      T* operator->() { return value; }
      T& operator*() { return *value; }
    };
    // The braces are evaluated from left to right, so the mutex is taken before the caller can
    // reach the value.
    Lock lock() { return Lock{std::unique_lock(mutex_), &value_}; }

   private:
    std::mutex mutex_;
    T value_{};
  };

  // An empty optional makes the scripted capture fail; a string is handed back as the pixel copy,
  // whatever its size.
  Guarded<std::optional<std::string>> screen_answer;
  Guarded<std::vector<shell::ScreenRect>> captured;
  support::log::CaptureSink log;
  // Twelve threads leave room for the ten captures that one test starts at once.
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 12});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  // Declared after `workers`, which its constructor needs.
  orvandel::commands::Dispatcher dispatcher;
};

TEST_F(GlassCommands, APictureOnceThenNothingUntilForcedOrChanged) {
  const std::string first = capture();
  ASSERT_FALSE(first.empty());
  // Canonical Base64 of a PNG of a third of the client area.
  auto png = support::text::base64_decode(first);
  ASSERT_TRUE(png.has_value());
  // Encoding the decoded bytes again must give the same text, which rules out missing padding or
  // another alphabet.
  EXPECT_EQ(support::text::base64_encode(*png), first);
  EXPECT_EQ(first.find_first_of("\r\n"), std::string::npos);
  auto decoded = decode_png(*png);
  if (!decoded) FAIL() << "not a PNG";
  const auto& image = *decoded;
  EXPECT_EQ(image.width, 16U);
  EXPECT_EQ(image.height, 11U);
  // The client area's rectangle on the screen.
  {
    auto rects = captured.lock();
    ASSERT_EQ(rects->size(), 1U);
    // A window partly left of the screen's origin has a negative left edge, which must pass
    // through unclamped.
    EXPECT_EQ(rects->front().left, -5);
    EXPECT_EQ(rects->front().top, 20);
    EXPECT_EQ(rects->front().width, 48U);
    EXPECT_EQ(rects->front().height, 33U);
  }
  // The same screen: nothing, with an absent and a null force alike.
  EXPECT_EQ(capture(), "");
  EXPECT_EQ(capture(R"({"force": null})"), "");
  EXPECT_EQ(capture(R"({"force": false})"), "");
  // Forced: the same picture again, then nothing.
  EXPECT_EQ(capture(R"({"force": true})"), first);
  EXPECT_EQ(capture(), "");
  // An unsampled pixel changed: not noticed; a sampled one: a new picture.
  std::string screen = counting_screen(48, 33);
  screen[4] = '\x01';
  *screen_answer.lock() = screen;
  EXPECT_EQ(capture(), "");
  // The blue byte of pixel 37, the second one sampled, drops from 37 to 1. That lowers the blue
  // average of its block from 85 to 81, so the new picture really differs from the first.
  screen[37 * 4] = '\x01';
  *screen_answer.lock() = screen;
  const std::string changed = capture();
  EXPECT_FALSE(changed.empty());
  EXPECT_NE(changed, first);
  EXPECT_TRUE(log.records().empty());
}

TEST_F(GlassCommands, EveryFailureAnswersAnEmptyTextWithoutALogLine) {
  struct Case {
    const char* name;
    // Receives the fixture so that a case can change the window state, the scripted screen or
    // both.
    std::function<void(GlassCommands&)> arrange;
  };
  // A client area of w × h; the screen answers a copy of that size unless it is too large to make.
  const auto sized = [](std::uint32_t w, std::uint32_t h, bool placed = true) {
    // The sizes are captured by value because the returned function runs after this call has
    // ended.
    return [w, h, placed](GlassCommands& t) {
      shell::WindowState state;
      state.inner_size = shell::Size{w, h};
      if (placed) state.inner_position = shell::Position{0, 0};
      t.fake.set_window_state("main", state);
      // 65536 × 8192 pixels would be 2 GiB, over the 16 MiB limit of this helper, so that case
      // scripts an empty copy instead of allocating it.
      const std::size_t bytes = std::size_t{w} * h * 4;
      *t.screen_answer.lock() = std::string(bytes < (1U << 24U) ? bytes : 0, '\x10');
    };
  };
  // The undersized cases come with a copy of the matching size, so the refusal must come from the
  // measurements. Failures of the query or the capture are scripted on top of the working 48 × 33
  // area.
  const std::vector<Case> cases = {
      {"15 pixels wide", sized(15, 40)},
      {"15 pixels high", sized(40, 15)},
      {"minimised (0 by 0)", sized(0, 0)},
      {"no position known", sized(40, 40, false)},
      {"a failed state query", [](GlassCommands& t) { t.fake.fail_window_state("no display"); }},
      {"a failing capture", [](GlassCommands& t) { *t.screen_answer.lock() = std::nullopt; }},
      {"a capture of the wrong size", [](GlassCommands& t) { *t.screen_answer.lock() = std::string(12, '\0'); }},
      {"an area too large to copy", sized(65536, 8192)},
  };
  for (const Case& c : cases) {
    // With the fingerprint cleared and `force` set, an empty answer cannot mean that the screen is
    // unchanged; it has to come from the scripted failure.
    glass::last_backdrop_fingerprint.store(0);
    // Restores a working window and screen first, because some cases replace just one of the two.
    sized(48, 33)(*this);
    c.arrange(*this);
    EXPECT_EQ(capture(R"({"force": true})"), "") << c.name;
    // A scripted query failure stays until it is cleared and would otherwise be the reason the
    // next cases come back empty.
    fake.fail_window_state(std::nullopt);
  }
  EXPECT_TRUE(log.records().empty());
  // The oversized area was refused before the screen was read.
  for (const auto& rect : *captured.lock()) EXPECT_LT(std::uint64_t{rect.width} * rect.height, 65536ULL * 8192ULL);
}

TEST_F(GlassCommands, NoMainWindowAndABadForceArgument) {
  // A wrongly typed argument is an error to the caller, unlike a failed capture, which gives an
  // empty text. The next check shows that the screen was not read for it.
  EXPECT_EQ(capture(R"({"force": "yes"})"), "<error>");
  EXPECT_TRUE(captured.lock()->empty());
  shell::FakeShell other;
  shell::ScreenCapture screen;
  // This screen would answer any rectangle with a copy of the right size, so the empty text below
  // must come from the absence of a window named "main".
  screen.capture = [](const shell::ScreenRect& rect) -> std::optional<std::string> {
    return std::string(std::size_t{rect.width} * rect.height * 4, '\x20');
  };
  ASSERT_TRUE(other.app()->state().manage(std::move(screen)).has_value());
  orvandel::commands::install_command_handler(*other.app(), dispatcher);
  other.open_window("settings");
  auto answer = other.call("capture_glass_backdrop", *json::parse("{}"), "settings").wait();
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value(), json::Value(std::string()));
}

TEST_F(GlassCommands, ConcurrentCallsOnOneScreenGiveOnePicture) {
  std::vector<shell::FakeCall> calls;
  calls.reserve(10);
  // All ten calls are started before the first wait, so they can overlap on the pool.
  for (int i = 0; i < 10; ++i) calls.push_back(fake.call("capture_glass_backdrop", *json::parse("{}")));
  int pictures = 0;
  int empty = 0;
  for (const auto& c : calls) {
    auto answer = c.wait();
    ASSERT_TRUE(answer.ok);
    (answer.value().if_string()->empty() ? empty : pictures) += 1;
  }
  // Comparing with the last fingerprint and storing the new one must act as one step. If two calls
  // could both see the old value, both would answer a picture and this count would be above one.
  EXPECT_EQ(pictures, 1);
  EXPECT_EQ(empty, 9);
}

TEST_F(GlassCommands, TheWindowCommands) {
  using Ops = std::vector<std::pair<std::string, WindowOp>>;
  // The fake keeps the requests of all cases in one growing list, so each case looks only at the
  // part added after its own start.
  const auto ops_since = [this](std::size_t from) {
    auto all = fake.window_ops();
    return Ops(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  };
  struct Case {
    const char* name;
    const char* command;
    std::optional<WindowOp> failing;
    bool failing_state = false;
    bool maximized = false;
    // Requests in the order they were made, refused ones included: a failing maximise still lists
    // Maximize.
    std::vector<WindowOp> requests;
    std::optional<std::string> error;  // none: answered null
    std::vector<std::string> info;
    std::vector<std::string> warnings;
  };
  // A failed state query counts as not maximised, so the toggle asks for Maximize even though the
  // stored state says otherwise. In a reveal a refused Show ends the command with an error, while
  // a refused focus is logged as a warning and the next step still runs.
  const std::vector<Case> cases = {
      {"toggle from normal", "window_maximize_toggle", {}, false, false, {WindowOp::Maximize}, {}, {}, {}},
      {"toggle from maximised", "window_maximize_toggle", {}, false, true, {WindowOp::ToggleMaximize}, {}, {}, {}},
      {"toggle after a failed query", "window_maximize_toggle", {}, true, true, {WindowOp::Maximize}, {}, {}, {}},
      {"a failing maximise",
       "window_maximize_toggle",
       WindowOp::Maximize,
       false,
       false,
       {WindowOp::Maximize},
       "failed to toggle maximize: refused",
       {},
       {}},
      {"minimise", "window_minimize", {}, false, false, {WindowOp::Minimize}, {}, {"window minimized"}, {}},
      {"a failing minimise",
       "window_minimize",
       WindowOp::Minimize,
       false,
       false,
       {WindowOp::Minimize},
       "failed to minimize: refused",
       {},
       {}},
      {"close", "window_close", {}, false, false, {WindowOp::Close}, {}, {}, {}},
      {"a failing close",
       "window_close",
       WindowOp::Close,
       false,
       false,
       {WindowOp::Close},
       "failed to close: refused",
       {},
       {}},
      {"drag", "window_start_drag", {}, false, false, {WindowOp::StartDrag}, {}, {}, {}},
      {"a failing drag",
       "window_start_drag",
       WindowOp::StartDrag,
       false,
       false,
       {WindowOp::StartDrag},
       "failed to start drag: refused",
       {},
       {}},
      {"reveal",
       "window_reveal",
       {},
       false,
       false,
       {WindowOp::Show, WindowOp::Focus, WindowOp::FocusWebView},
       {},
       {},
       {}},
      {"reveal after a failed show",
       "window_reveal",
       WindowOp::Show,
       false,
       false,
       {WindowOp::Show},
       "failed to show window: refused",
       {},
       {}},
      {"reveal with the window's focus refused",
       "window_reveal",
       WindowOp::Focus,
       false,
       false,
       {WindowOp::Show, WindowOp::Focus, WindowOp::FocusWebView},
       {},
       {},
       {"failed to focus window after reveal: refused"}},
      {"reveal with the web view's focus refused",
       "window_reveal",
       WindowOp::FocusWebView,
       false,
       false,
       {WindowOp::Show, WindowOp::Focus, WindowOp::FocusWebView},
       {},
       {},
       {"failed to focus webview after reveal: refused"}},
      {"devtools", "window_toggle_devtools", {}, false, false, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    shell::WindowState state;
    state.maximized = c.maximized;
    fake.set_window_state("main", state);
    if (c.failing) fake.fail_window_op(*c.failing, "refused");
    if (c.failing_state) fake.fail_window_state("no display");
    log.clear();
    const std::size_t before = fake.window_ops().size();
    auto answer = call(c.command);
    std::vector<WindowOp> requests;
    for (const auto& [window, op] : ops_since(before)) {
      EXPECT_EQ(window, "main") << c.name;
      requests.push_back(op);
    }
    EXPECT_EQ(requests, c.requests) << c.name;
    if (c.error) {
      EXPECT_FALSE(answer.ok) << c.name;
      // The error is looked for inside the JSON text of the answer, so the check does not depend
      // on the shape of the error around it.
      EXPECT_NE(answer.json.find(*c.error), std::string::npos) << c.name << ": " << answer.json;
    } else {
      EXPECT_TRUE(answer.ok) << c.name << ": " << answer.json;
      EXPECT_TRUE(answer.value().is_null()) << c.name;
    }
    std::vector<std::string> info;
    for (const auto& r : log.records()) {
      // Info lines are narrowed to the target of the window commands, whereas the warnings below
      // are compared whatever their target.
      if (r.level == Level::Info && r.target == orvandel::commands::window_chrome::window_chrome_target)
        info.push_back(r.message);
    }
    EXPECT_EQ(info, c.info) << c.name;
    EXPECT_EQ(log.messages(Level::Warn), c.warnings) << c.name;
    // Takes the scripted refusal back, or it would carry over into later cases that use the same
    // operation.
    if (c.failing) fake.fail_window_op(*c.failing, std::nullopt);
    fake.fail_window_state(std::nullopt);
  }
}

TEST_F(GlassCommands, IsMaximizedFollowsTheToggleAndAFailedQueryIsFalse) {
  shell::WindowState state;
  state.maximized = true;
  fake.set_window_state("main", state);
  EXPECT_EQ(call("window_is_maximized").value(), json::Value(true));
  ASSERT_TRUE(call("window_maximize_toggle").ok);
  EXPECT_EQ(call("window_is_maximized").value(), json::Value(false));
  ASSERT_TRUE(call("window_maximize_toggle").ok);
  EXPECT_EQ(call("window_is_maximized").value(), json::Value(true));
  // The window was reported as maximised just before, so false here comes from the failed query
  // and not from the stored state.
  fake.fail_window_state("no display");
  auto failed = call("window_is_maximized");
  ASSERT_TRUE(failed.ok);
  EXPECT_EQ(failed.value(), json::Value(false));
}

}  // namespace glass_test
