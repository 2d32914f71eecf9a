/*
 * Converts themes and window sizes to and from JSON, driven by one static field table per type.
 * The streaming `deserialize` and `serialize` hand the table to the codec, while
 * `CustomTheme::from_value` takes an already parsed value and borrows only the table's shape,
 * storing the fields itself through the `value_into` overloads. Each read fills a local object and
 * returns it only on success, so a caller gets a whole record or an error.
 */
#include <orvandel/config/appearance.hpp>

#include <limits>

#include <orvandel/config/codec.hpp>
#include <support/json/value_reader.hpp>

namespace orvandel::config {

namespace json = support::json;

namespace {

#define THEME_FIELD(KEY, MEMBER, REQUIRED) ORVANDEL_CONFIG_FIELD(CustomTheme, KEY, MEMBER, REQUIRED)
// Built on the first call and shared afterwards. The order of the entries matters: `from_value`
// selects members by their position here, counted from 0, so "heading" is 6. Moving or inserting
// an entry needs the same change in that switch.
const codec::Table<CustomTheme, 13>& theme_table() {
  static const codec::Table<CustomTheme, 13> table{
      "CustomTheme",
      {THEME_FIELD("accent", accent, true), THEME_FIELD("primary", primary, true),
       THEME_FIELD("background", background, true), THEME_FIELD("surface", surface, true),
       THEME_FIELD("text", text, true), THEME_FIELD("secondary", secondary, false),
       THEME_FIELD("heading", heading, false), THEME_FIELD("mutedForeground", muted_foreground, false),
       THEME_FIELD("border", border, false), THEME_FIELD("radius", radius, false),
       THEME_FIELD("fontFamily", font_family, false), THEME_FIELD("fontScale", font_scale, false),
       THEME_FIELD("themeId", theme_id, false)}};
  return table;
}
#undef THEME_FIELD

#define SIZE_FIELD(KEY, MEMBER) ORVANDEL_CONFIG_FIELD(WindowSize, KEY, MEMBER, true)
const codec::Table<WindowSize, 2>& size_table() {
  static const codec::Table<WindowSize, 2> table{"WindowSize", {SIZE_FIELD("width", width), SIZE_FIELD("height", height)}};
  return table;
}
#undef SIZE_FIELD

json::Status value_into(const json::Value& v, std::string& out) {
  auto s = json::expect_string(v, "a string");
  if (!s) return std::unexpected(std::move(s).error());
  out.assign(*s);
  return {};
}

// Null clears the member. Other values go through the plain string overload into a local, so a
// failure leaves `out` as it was.
json::Status value_into(const json::Value& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  std::string s;
  if (auto r = value_into(v, s); !r) return r;
  out = std::move(s);
  return {};
}

json::Status value_into(const json::Value& v, std::optional<std::uint8_t>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  // The upper bound of 255 is what makes the narrowing cast below lossless.
  auto n = json::expect_unsigned(v, std::numeric_limits<std::uint8_t>::max(), "u8");
  if (!n) return std::unexpected(std::move(n).error());
  out = static_cast<std::uint8_t>(*n);
  return {};
}

}  // namespace

json::Result<CustomTheme> CustomTheme::deserialize(json::Reader& r) {
  CustomTheme theme;
  if (json::Status s = codec::read_record(r, theme_table(), theme); !s) return std::unexpected(std::move(s).error());
  return theme;
}

json::Result<CustomTheme> CustomTheme::from_value(const json::Value& v) {
  CustomTheme t;
  json::RecordShape shape = theme_table().shape();
  // Set on a local copy of the shape, so the shared table that `deserialize` uses keeps its own
  // setting.
  shape.extra_elements = json::ExtraElements::Fail;
  json::Status s = json::read_record(v, shape, [&](const json::Value& field, std::size_t i) -> json::Status {
    switch (i) {
      case 0: return value_into(field, t.accent);
      case 1: return value_into(field, t.primary);
      case 2: return value_into(field, t.background);
      case 3: return value_into(field, t.surface);
      case 4: return value_into(field, t.text);
      case 5: return value_into(field, t.secondary);
      case 6: return value_into(field, t.heading);
      case 7: return value_into(field, t.muted_foreground);
      case 8: return value_into(field, t.border);
      case 9: return value_into(field, t.radius);
      case 10: return value_into(field, t.font_family);
      case 11: return value_into(field, t.font_scale);
      // Stands for index 12, the last entry. A table entry added without its own case would also
      // land here and overwrite `theme_id`.
      default: return value_into(field, t.theme_id);
    }
  });
  if (!s) return std::unexpected(std::move(s).error());
  return t;
}

void CustomTheme::serialize(json::Writer& w) const { codec::write_record(w, theme_table(), *this); }

// This list is separate from the table and uses the member names, such as `muted_foreground` where
// the JSON key is "mutedForeground"; a new member has to be added in both places.
void debug_fmt(support::text::DebugWriter& w, const CustomTheme& theme) {
  support::text::DebugStruct(w, "CustomTheme")
      .field("accent", theme.accent)
      .field("primary", theme.primary)
      .field("background", theme.background)
      .field("surface", theme.surface)
      .field("text", theme.text)
      .field("secondary", theme.secondary)
      .field("heading", theme.heading)
      .field("muted_foreground", theme.muted_foreground)
      .field("border", theme.border)
      .field("radius", theme.radius)
      .field("font_family", theme.font_family)
      .field("font_scale", theme.font_scale)
      .field("theme_id", theme.theme_id)
      .finish();
}

// Both keys are marked as required in the table, so there is no default size for a missing one.
json::Result<WindowSize> WindowSize::deserialize(json::Reader& r) {
  WindowSize size;
  if (json::Status s = codec::read_record(r, size_table(), size); !s) return std::unexpected(std::move(s).error());
  return size;
}

void WindowSize::serialize(json::Writer& w) const { codec::write_record(w, size_table(), *this); }

}  // namespace orvandel::config
