/*
 * Converts between JSON and the configuration's field types, with one overload per type so that a
 * record table finds the right pair from the member's type alone. Errors from the JSON reader are
 * handed on to the caller. Scalar readers assign `out` only after success, while the string lists,
 * sets and map are cleared first and filled as elements arrive, so a failure can leave them partly
 * filled. Enumerations go through read_enum, which answers an index into a name table; the
 * functions at the end cast that index, so table order and enumerator order must agree.
 */
#include <orvandel/config/codec.hpp>

#include <array>
#include <limits>

namespace orvandel::config::codec {

namespace {

constexpr std::array<std::string_view, 5> kLevelNames{"Error", "Warn", "Info", "Debug", "Trace"};
// Indexed in both directions: the reader casts the index to the enumeration and the name lookup
// casts back. ReadConfig must therefore stay at 0 and CallHub at 1.
constexpr std::array<std::string_view, 2> kHubMethodNames{"ReadConfig", "CallHub"};

// Shared by the three string containers, which differ only in `add` and in the `expected` text.
// Elements added before a failing one are not taken back.
Status read_string_elements(Reader& r, std::string_view expected, auto&& add) {
  return json::read_seq(
      r,
      [&](Reader& r, std::size_t) -> Status {
        auto s = r.read_string();
        if (!s) return std::unexpected(std::move(s).error());
        add(std::string(*s));
        return {};
      },
      expected);
}

}  // namespace

/// An enumeration of unit variants: a string holding a name, or an object
/// whose one member is named after a variant and holds null.
json::Result<std::size_t> read_enum(Reader& r, std::span<const std::string_view> names) {
  // The first byte picks the form: an object is taken apart here, and everything else, wrong types
  // included, is left to read_unit_variant.
  auto c = r.peek_byte();
  if (!c) return std::unexpected(r.peek_error(json::ErrorCode::EofWhileParsingValue));
  if (*c == '{') {
    // Settle the failures of the member name that the layer's enumeration
    // reader would describe as values: a name that is no string, the end.
    const std::size_t keep = r.open_containers();
    // `keep` was counted before this object opened, so the failures inside it hand leave_with the
    // outer depth. A failure of begin_object itself is returned directly.
    if (Status s = r.begin_object(); !s) return std::unexpected(std::move(s).error());
    auto k = r.peek_byte();
    if (!k) return std::unexpected(r.leave_with(r.peek_error(json::ErrorCode::EofWhileParsingObject), keep));
    // A '}' is let through on purpose: an empty object then fails in read_string as a missing
    // "variant identifier" and not as a bad key.
    if (*k != '"' && *k != '}') {
      return std::unexpected(r.leave_with(r.peek_error(json::ErrorCode::KeyMustBeAString), keep));
    }
    auto name = r.read_string("variant identifier");
    if (!name) return std::unexpected(r.leave_with(std::move(name).error(), keep));
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Names compare exactly, so "warn" does not match "Warn". With the level names, {"Warn":
      // null} gives index 1.
      if (names[i] == *name) index = i;
    }
    if (!index) {
      // The error is built from the name and the list alone, so the reader's position has to be
      // added before it is handed on.
      json::Error e = json::Error::unknown_variant(*name, names);
      e.set_position(r.position());
      return std::unexpected(r.leave_with(std::move(e), keep));
    }
    if (Status s = r.read_colon(); !s) return std::unexpected(r.leave_with(std::move(s).error(), keep));
    if (Status s = r.read_unit("unit"); !s) return std::unexpected(r.leave_with(std::move(s).error(), keep));
    auto close = r.peek_byte();
    // An empty `close` also compares unequal to '}', so the end of input lands here too. A second
    // member, as in {"Warn": null, "Info": null}, stops at the ',' and gives ExpectedSomeValue.
    if (close != '}') {
      json::Error e =
          r.error_here(close ? json::ErrorCode::ExpectedSomeValue : json::ErrorCode::EofWhileParsingObject);
      return std::unexpected(r.leave_with(std::move(e), keep));
    }
    auto end = r.next_key();  // sees the '}'
    if (!end) return std::unexpected(r.leave_with(std::move(end).error(), keep));
    if (Status s = r.end_object(); !s) return std::unexpected(std::move(s).error());
    return *index;
  }
  return json::read_unit_variant(r, names);
}

Status read_into(Reader& r, bool& out) {
  auto v = r.read_bool("a boolean");
  if (!v) return std::unexpected(std::move(v).error());
  out = *v;
  return {};
}

Status read_into(Reader& r, std::uint8_t& out) {
  // The limit of 255 is what makes the narrowing cast below lossless; the 32-bit overload relies
  // on its own limit in the same way.
  auto v = r.read_unsigned(std::numeric_limits<std::uint8_t>::max(), "u8");
  if (!v) return std::unexpected(std::move(v).error());
  out = static_cast<std::uint8_t>(*v);
  return {};
}

Status read_into(Reader& r, std::uint32_t& out) {
  auto v = r.read_unsigned(std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!v) return std::unexpected(std::move(v).error());
  out = static_cast<std::uint32_t>(*v);
  return {};
}

Status read_into(Reader& r, std::uint64_t& out) {
  auto v = r.read_u64("u64");
  if (!v) return std::unexpected(std::move(v).error());
  out = *v;
  return {};
}

Status read_into(Reader& r, std::int64_t& out) {
  auto v = r.read_i64("i64");
  if (!v) return std::unexpected(std::move(v).error());
  out = *v;
  return {};
}

Status read_into(Reader& r, std::string& out) {
  auto v = r.read_string("a string");
  if (!v) return std::unexpected(std::move(v).error());
  out.assign(*v);
  return {};
}

Status read_into(Reader& r, std::vector<std::string>& out) {
  // Clearing makes the list read replace what `out` held, such as a default, where it would
  // otherwise be appended.
  out.clear();
  return read_string_elements(r, "a sequence", [&](std::string s) { out.push_back(std::move(s)); });
}

Status read_into(Reader& r, OrderedSet& out) {
  out.clear();
  return read_string_elements(r, "a set", [&](std::string s) { out.insert(std::move(s)); });
}

// std::set sorts and drops repeats, so ["b","a","b"] is written back as ["a","b"].
Status read_into(Reader& r, std::set<std::string>& out) {
  out.clear();
  return read_string_elements(r, "a sequence", [&](std::string s) { out.insert(std::move(s)); });
}

Status read_into(Reader& r, OrderedMap<std::string>& out) {
  out.clear();
  return json::read_map(r, [&](Reader& r, std::string_view name) -> Status {
    // Copied before the value is read, because a string_view owns nothing and the next read may
    // reuse the text behind it.
    std::string key(name);
    auto value = r.read_string("a string");
    if (!value) return std::unexpected(std::move(value).error());
    out.insert_or_assign(std::move(key), std::string(*value));
    return {};
  });
}

// Unlike the string lists, this one is built aside and moved in, so a failing element leaves `out`
// as it was.
Status read_into(Reader& r, std::vector<LogLevel>& out) {
  auto v = deserialize_log_level_list(r);
  if (!v) return std::unexpected(std::move(v).error());
  out = std::move(*v);
  return {};
}

Status read_into(Reader& r, UnityHubAccessMethod& out) {
  auto v = deserialize_unity_hub_access_method(r);
  if (!v) return std::unexpected(std::move(v).error());
  out = *v;
  return {};
}

void write_value(Writer& w, bool v) { w.boolean(v); }
// Widened to 64 bits, so the byte is written as a number and not as a character.
void write_value(Writer& w, std::uint8_t v) { w.u64(v); }
void write_value(Writer& w, std::uint32_t v) { w.u64(v); }
void write_value(Writer& w, std::uint64_t v) { w.u64(v); }
void write_value(Writer& w, std::int64_t v) { w.i64(v); }
void write_value(Writer& w, const std::string& v) { w.string(v); }

void write_value(Writer& w, const std::vector<std::string>& v) {
  w.begin_array();
  for (const auto& s : v) w.string(s);
  w.end_array();
}

void write_value(Writer& w, const OrderedSet& v) {
  w.begin_array();
  for (const auto& s : v) w.string(s);
  w.end_array();
}

void write_value(Writer& w, const std::set<std::string>& v) {
  w.begin_array();
  for (const auto& s : v) w.string(s);
  w.end_array();
}

void write_value(Writer& w, const OrderedMap<std::string>& v) {
  w.begin_object();
  for (const auto& [key, value] : v) w.key(key).string(value);
  w.end_object();
}

void write_value(Writer& w, const std::vector<LogLevel>& v) {
  w.begin_array();
  for (LogLevel level : v) serialize_log_level(w, level);
  w.end_array();
}

void write_value(Writer& w, UnityHubAccessMethod v) { w.string(unity_hub_access_method_name(v)); }

}  // namespace orvandel::config::codec

namespace orvandel::config {

using codec::json::Reader;

support::json::Result<LogLevel> deserialize_log_level(Reader& r) {
  auto index = codec::read_enum(r, codec::kLevelNames);
  if (!index) return std::unexpected(std::move(index).error());
  // Level values start one above the table index: "Error" at 0 becomes 1 and "Trace" at 4 becomes
  // 5.
  return static_cast<LogLevel>(*index + 1);
}

support::json::Result<std::vector<LogLevel>> deserialize_log_level_list(Reader& r) {
  std::vector<LogLevel> levels;
  codec::Status s = support::json::read_seq(r, [&](Reader& r, std::size_t) -> codec::Status {
    auto level = deserialize_log_level(r);
    if (!level) return std::unexpected(std::move(level).error());
    levels.push_back(*level);
    return {};
  });
  if (!s) return std::unexpected(std::move(s).error());
  return levels;
}

// The name comes from the log library and not from kLevelNames, so both spellings must match for a
// written level to be read again.
void serialize_log_level(support::json::Writer& w, LogLevel level) { w.string(support::log::level_name(level)); }

// `method` must be one of the declared enumerators, since its number indexes the table without a
// check.
std::string_view unity_hub_access_method_name(UnityHubAccessMethod method) {
  return codec::kHubMethodNames[static_cast<std::size_t>(method)];
}

support::json::Result<UnityHubAccessMethod> deserialize_unity_hub_access_method(Reader& r) {
  auto index = codec::read_enum(r, codec::kHubMethodNames);
  if (!index) return std::unexpected(std::move(index).error());
  return static_cast<UnityHubAccessMethod>(*index);
}

}  // namespace orvandel::config
