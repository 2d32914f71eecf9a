/*
 * Reads and stores the custom theme and the glass level, and tells the web views of a change only
 * after the save has succeeded. Both setters return a reference to the value now in the
 * configuration, so the change record shows what was stored, not what was sent. The theme getter
 * writes its JSON itself through write_theme, which turns a missing theme into null.
 */
#include <orvandel/commands/environment/config/theme_glass.hpp>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include <support/json/value_reader.hpp>

#include <orvandel/commands/environment/config/frame.hpp>
#include <orvandel/config/appearance.hpp>

namespace orvandel::commands::environment::config {

namespace json = support::json;
using orvandel::config::CustomTheme;

namespace {

// The `theme` argument: absent or null removes the theme.
auto theme_argument() {
  return [](const Args& args) { return args.optional("theme", CustomTheme::from_value); };
}

json::Result<std::uint8_t> decode_u8(const json::Value& v) {
  // The limit is applied before the cast, so 300 is an error here and does not wrap round to 44.
  auto n = json::expect_unsigned(v, std::numeric_limits<std::uint8_t>::max(), "u8");
  if (!n) return std::unexpected(std::move(n).error());
  return static_cast<std::uint8_t>(*n);
}

void write_theme(json::Writer& w, const std::optional<CustomTheme>& theme) {
  if (theme) {
    theme->serialize(w);
  } else {
    w.null();
  }
}

// Tells every web view; a failure to deliver is not the command's.
void announce(const Invocation& in, std::string_view event, const json::Value& payload) {
  // Without an app there is nobody to tell, and the command's result stays the same.
  if (in.call.app) (void)in.call.app->emit(event, payload);
}

}  // namespace

void define_theme_glass_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("environment_get_custom_theme", [](Invocation& in) -> CommandResult {
    auto store = config_state(in);
    if (!store) return std::unexpected(std::move(store.error()));
    // Copied out in one statement, so nothing below holds on to the configuration it came from.
    std::optional<CustomTheme> theme = (*store)->get()->config.custom_theme;
    std::string out;
    out.reserve(reply_buffer_bytes);
    json::Writer w(out);
    write_theme(w, theme);
    in.call.reply.answer_json(true, out);
    return json::Value();
  });
  (void)dispatcher.define("environment_set_custom_theme", [](Invocation& in) -> CommandResult {
    // The record is a dump of all thirteen fields, written at every pick of a theme: a debug record,
    // not a line for the log page.
    auto done = detail::run_change(
        in, theme_argument(),
        [](GuiConfig& c, std::optional<CustomTheme> theme) -> const std::optional<CustomTheme>& {
          // An empty optional replaces the stored theme too, which is how null or an absent
          // argument removes it.
          c.custom_theme = std::move(theme);
          return c.custom_theme;
        },
        [](const std::optional<CustomTheme>& shown) {
          // Tested first so that the record's text is not built at all when debug logging is off.
          if (!support::log::enabled(support::log::Level::Debug, settings_target)) return;
          support::log::write(support::log::Level::Debug, settings_target, {},
                              change_record_text("custom_theme", shown));
        });
    // The payload is null, so a listener learns only that the theme changed and has to ask for the
    // new one.
    if (done) announce(in, custom_theme_changed_event, json::Value());
    return done;
  });
  (void)dispatcher.define("environment_window_glass", [](Invocation& in) {
    return run_getter(in, [](const GuiConfig& c) { return c.window_glass; });
  });
  (void)dispatcher.define("environment_set_window_glass", [](Invocation& in) -> CommandResult {
    // Carries the limited level out of the lambda, since the event is sent after run_setter has
    // returned.
    std::uint8_t stored = 0;
    auto done = run_setter(
        in, "window_glass", [](const Args& args) { return args.required("value", decode_u8); },
        [&stored](GuiConfig& c, std::uint8_t value) -> const std::uint8_t& {
          // Values from 101 to 255 are lowered, not refused: 180 is stored, recorded and announced
          // as 100, while 40 stays 40.
          c.window_glass = std::min(value, window_glass_most);
          stored = c.window_glass;
          return c.window_glass;
        });
    if (done) announce(in, window_glass_changed_event, json::Value(static_cast<std::uint64_t>(stored)));
    return done;
  });
}

}  // namespace orvandel::commands::environment::config
