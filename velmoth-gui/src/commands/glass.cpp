/*
 * Answers a command with a shrunken picture of the screen under the main window, or with an empty
 * text when there is nothing new to show. The command arm works out the window's rectangle first,
 * then has the copy, comparison, shrink and encoding done on the blocking pool. All calls share
 * one process-wide fingerprint, which decides whether the screen has changed.
 */
#include <orvandel/commands/glass.hpp>

#include <limits>
#include <optional>

#include <support/json/json.hpp>
#include <support/json/value_reader.hpp>
#include <support/text/base64.hpp>

#include <orvandel/commands/glass_picture.hpp>
#include <orvandel/shell/app.hpp>

namespace orvandel::commands::glass {

namespace json = support::json;

namespace {

/// Whether the byte count of a `width` × `height` copy fits a signed 32-bit integer.
bool copy_fits(std::uint32_t width, std::uint32_t height) {
  // Widened before multiplying, so the product does not wrap at 32 bits. 3840 × 2160 needs
  // 33,177,600 bytes and fits; 32768 × 16384 needs 2,147,483,648, one more than the limit.
  const std::uint64_t bytes = std::uint64_t{width} * height * 4;
  return bytes <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
}

/// The client area of the main window on the screen; none when it cannot be told or is too small.
std::optional<shell::ScreenRect> backdrop_rect(const Invocation& in) {
  if (!in.call.app) return std::nullopt;
  auto window = in.call.app->get_window("main");
  if (!window) return std::nullopt;
  auto state = window->state();
  if (!state) return std::nullopt;
  const std::optional<shell::Position> position = state->inner_position;
  if (!position) return std::nullopt;
  const shell::Size size = state->inner_size;
  // With both sides at least 16, the shrunk picture is at least 5 × 5, so the encoder gets no zero
  // side from here.
  if (size.height < smallest_backdrop_side || size.width < smallest_backdrop_side) return std::nullopt;
  return shell::ScreenRect{position->x, position->y, size.width, size.height};
}

}  // namespace

std::string capture_backdrop_png(const shell::ScreenCapture& screen, const shell::ScreenRect& rect) {
  if (!screen.capture || !copy_fits(rect.width, rect.height)) return {};
  std::optional<std::string> pixels = screen.capture(rect);
  const std::size_t expected = std::size_t{rect.width} * rect.height * 4;
  // The fingerprint and the shrink read through raw pointers, so the exact size has to be settled
  // before them.
  if (!pixels || pixels->size() != expected) return {};
  const std::uint64_t fingerprint = backdrop_fingerprint(*pixels);
  // Storing and comparing are one atomic step: when two calls capture the same new picture at
  // once, only one goes on to encode it.
  if (last_backdrop_fingerprint.exchange(fingerprint) == fingerprint) return {};
  const std::string picture = shrink_to_rgba(*pixels, rect.width, rect.height);
  // These divisions must round as those in shrink_to_rgba do: 1000 × 700 gives 333 × 233 in both.
  auto png = encode_png_rgba(picture, rect.width / 3, rect.height / 3);
  return png ? std::move(*png) : std::string();
}

void define_glass_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  (void)dispatcher.define("capture_glass_backdrop", [&blocking](Invocation& in) -> CommandResult {
    auto force = in.args.optional("force", [](const json::Value& v) { return json::expect_bool(v); });
    if (!force) return std::unexpected(std::move(force.error()));
    // No fingerprint is ever 0, so the next capture cannot match. This happens before the window
    // is looked up, so it holds even if this call ends without a picture.
    if (force->value_or(false)) last_backdrop_fingerprint.store(0);
    const std::optional<shell::ScreenRect> rect = backdrop_rect(in);
    const shell::ScreenCapture* screen = in.call.app ? in.call.app->try_state<shell::ScreenCapture>() : nullptr;
    if (!rect || screen == nullptr) return json::Value(std::string());
    auto png =
        support::tasks::run_blocking(blocking, [screen, rect = *rect] { return capture_backdrop_png(*screen, rect); });
    // A failed task, a failed capture and an unchanged screen all give the same empty text; only a
    // bad argument is answered with an error.
    if (!png || png->empty()) return json::Value(std::string());
    return json::Value(support::text::base64_encode(*png));
  });
}

}  // namespace orvandel::commands::glass
