/*
 * Turns template file text into PellixTemplateContent and back. Reading makes two passes with a
 * new json::Reader each: read_header and check_header settle the type and format version, then
 * read_content fills the fields through read_content_field. The namespace rules for the id and the
 * base come last, because read_template_id tests nothing but the characters. Writing checks the
 * package paths first and then emits one fixed layout.
 */
#include <orvandel/templates/template_file.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>
#include <support/text/utf8.hpp>

namespace orvandel::templates {

namespace json = support::json;
using velmoth_vpm::version::VersionRange;

namespace {

constexpr std::string_view kDateExpecting = "an RFC 3339 date-time";
// Used for a well-formed date that cannot be represented, while kDateExpecting is for text that is
// no date-time at all.
constexpr std::string_view kDateRangeExpecting = "a date-time within the years 1678 to 2261";

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// ---- header ----

constexpr json::FieldSpec kHeaderFields[] = {{"$type", true}, {"formatVersion", true}};
// The order of kHeaderFields matters: read_header takes index 0 for "$type" and the other index
// for "formatVersion".
constexpr json::RecordShape kHeader{.name = "MagicParser", .fields = kHeaderFields, .accept_array = false};

// The two header strings with the reader's position just after each, kept because check_header
// runs when the reader is gone and its errors still need a line and column.
struct Header {
  std::string type;
  json::Position type_at;
  std::string format_version;
  json::Position format_version_at;
};

/// Passes over the value of a key the record does not know, and refuses such
/// a key met a second time, as a repeated known key is refused.
class SkipUnknownOnce {
 public:
  // The keys seen belong to one instance, and each pass makes its own. In the header pass
  // "displayName" and the other content keys come through here; in the content pass "$type" and
  // "formatVersion" do.
  json::Status operator()(json::Reader& r, std::string_view key) {
    if (!seen_.emplace(key).second) return std::unexpected(r.duplicate_field(key));
    return r.skip_value();
  }

 private:
  std::set<std::string, std::less<>> seen_;
};

// Reads the object to its end, not just up to the two keys, so a repeated key further down is
// reported before a wrong "$type" is.
json::Result<Header> read_header(std::string_view text) {
  json::Reader r(text);
  Header header;
  json::Status s = json::read_record(
      r, kHeader,
      [&](json::Reader& r, std::size_t field) -> json::Status {
        auto value = r.read_string();
        if (!value) return std::unexpected(std::move(value).error());
        (field == 0 ? header.type : header.format_version) = std::string(*value);
        (field == 0 ? header.type_at : header.format_version_at) = r.position();
        return {};
      },
      SkipUnknownOnce{});
  if (!s) return std::unexpected(std::move(s).error());
  if (json::Status end = r.end(); !end) return std::unexpected(std::move(end).error());
  return header;
}

// One side of the format version: an optional "+", then decimal digits
// within 32 bits.
std::optional<std::uint32_t> version_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // Refuses an empty side, as in "1." or ".0", and a "+" with nothing after it.
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after every digit keeps `v` within 32 bits before the next multiplication, so the
    // 64-bit sum cannot overflow. For "4294967296", nine digits give 429496729; the tenth makes
    // 4294967296, one above the maximum, and the text is refused.
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// Splits at the first dot and accepts any minor number under major 1. "1.0" and "+1.07" pass;
// "2.0" fails on the major number, "1" has no dot, and "1.2.3" leaves "2.3" as the minor part,
// which is not all digits.
bool supported_format_version(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return false;
  const auto major = version_number(text.substr(0, dot));
  const auto minor = version_number(text.substr(dot + 1));
  return major && minor && *major == 1;
}

json::Status check_header(const Header& header) {
  if (std::ranges::find(template_type_ids, std::string_view(header.type)) == std::end(template_type_ids)) {
    return std::unexpected(json::Error::custom("Invalid $type").set_position(header.type_at));
  }
  if (!supported_format_version(header.format_version)) {
    return std::unexpected(json::Error::custom(fmt::format("Unsupported formatVersion: {}", header.format_version))
                               .set_position(header.format_version_at));
  }
  return {};
}

// ---- content ----

enum ContentField : std::size_t {
  kDisplayNameField,
  kUpdateDateField,
  kIdField,
  kBaseField,
  kUnityVersionField,
  kVpmDependenciesField,
  kUnityPackagesField,
};

// The order must match ContentField, since the index of a key in this table is what
// read_content_field switches on. A key added here needs its enumerator at the same place.
constexpr json::FieldSpec kContentFields[] = {
    {"displayName", true}, {"updateDate"}, {"id"}, {"base", true}, {"unityVersion"}, {"vpmDependencies"}, {"unityPackages"},
};
constexpr json::RecordShape kContent{.name = "PellixTemplateContent", .fields = kContentFields, .accept_array = false};

// Applies the character rule alone, so an id from a reserved namespace passes here and is judged
// in parse_template_file.
json::Result<TemplateId> read_template_id(json::Reader& r) {
  auto text = r.read_string(template_id_expecting);
  if (!text) return std::unexpected(std::move(text).error());
  auto id = TemplateId::parse(*text);
  if (!id) return std::unexpected(r.invalid_value(json::Unexpected::of_string(*text), template_id_expecting));
  return std::move(*id);
}

// A failure quotes the refused text, and the kind of parse error chooses which of the two
// expecting texts goes with it.
json::Result<support::text::UtcTime> read_update_date(json::Reader& r) {
  auto text = r.read_string(kDateExpecting);
  if (!text) return std::unexpected(std::move(text).error());
  auto time = support::text::parse_rfc3339(*text);
  if (!time) {
    const bool out_of_range = time.error().kind == support::text::Rfc3339Error::Kind::OutOfRange;
    return std::unexpected(
        r.invalid_value(json::Unexpected::of_string(*text), out_of_range ? kDateRangeExpecting : kDateExpecting));
  }
  return *time;
}

// Reads the value of one known key straight into `content`. After a failure `content` may be
// partly filled; read_content then returns the error and drops it.
json::Status read_content_field(json::Reader& r, std::size_t field, PellixTemplateContent& content) {
  // Passes on the error of `result`, or moves its value into `into`, which stays untouched on
  // failure.
  auto store = [](auto result, auto& into) -> json::Status {
    if (!result) return std::unexpected(std::move(result).error());
    into = std::move(*result);
    return {};
  };
  switch (field) {
    case kDisplayNameField: {
      auto text = r.read_string();
      if (!text) return std::unexpected(std::move(text).error());
      content.display_name = std::string(*text);
      return {};
    }
    case kUpdateDateField: return store(json::read_optional(r, read_update_date), content.update_date);
    case kIdField: return store(json::read_optional(r, read_template_id), content.id);
    // Read without read_optional, unlike the id: a template has to build on something.
    case kBaseField: return store(read_template_id(r), content.base);
    case kUnityVersionField:
      return store(json::read_optional(r, [](json::Reader& r) { return VersionRange::deserialize(r); }),
                   content.unity_version);
    case kVpmDependenciesField:
      return json::read_map(r, [&](json::Reader& r, std::string_view name) -> json::Status {
        // The name is copied before the range is read, so the key does not depend on what `name`
        // views once the reader moves on.
        std::string key(name);
        auto range = VersionRange::deserialize(r);
        if (!range) return std::unexpected(std::move(range).error());
        content.vpm_dependencies.insert(std::move(key), std::move(*range));
        return {};
      });
    case kUnityPackagesField: {
      auto paths = json::read_string_list(r);
      if (!paths) return std::unexpected(std::move(paths).error());
      // The strings become paths as they stand; whether the files exist is not looked at here.
      content.unity_packages.assign(paths->begin(), paths->end());
      return {};
    }
    default:
      return r.skip_value();
  }
}

json::Result<PellixTemplateContent> read_content(std::string_view text) {
  json::Reader r(text);
  PellixTemplateContent content;
  json::Status s = json::read_record(
      r, kContent, [&](json::Reader& r, std::size_t field) { return read_content_field(r, field, content); },
      SkipUnknownOnce{});
  if (!s) return std::unexpected(std::move(s).error());
  if (json::Status end = r.end(); !end) return std::unexpected(std::move(end).error());
  return content;
}

// Built from json::Error directly, not through a reader, as the check runs after both passes;
// hence no line and column.
json::Error refused_id(const TemplateId& id) {
  return json::Error::invalid_value(json::Unexpected::of_string(id.value), template_id_expecting);
}

}  // namespace

// ---- TemplateId ----

bool TemplateId::is_valid(std::string_view text) {
  // all_of is true for empty text, so emptiness needs its own test. The explicit ranges keep the
  // result independent of the locale.
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

std::optional<TemplateId> TemplateId::parse(std::string_view text) {
  if (!is_valid(text)) return std::nullopt;
  return TemplateId{std::string(text)};
}

// The length test comes first and makes the part after the prefix exactly 32 characters. A UUID
// written with dashes is too long, and one with upper-case digits fails is_lower_hex.
bool TemplateId::is_user_template_id() const {
  const std::string_view v(value);
  return v.size() == user_template_prefix.size() + 32 && v.starts_with(user_template_prefix) &&
         std::ranges::all_of(v.substr(user_template_prefix.size()), is_lower_hex);
}

// Both prefixes end in a dot, so "com.quenwick7.velmoth.username" is not taken for a user
// template, and a built-in such as "com.quenwick7.velmoth.viroze.avatars" may be a base.
bool TemplateId::allowed_as_base() const {
  const std::string_view v(value);
  return !v.starts_with(user_template_prefix) && !v.starts_with(legacy_template_prefix);
}

// ---- reading and writing ----

std::expected<PellixTemplateContent, json::Error> parse_template_file(std::string_view bytes) {
  // Without a NUL byte find gives npos, and substr then keeps the whole text.
  const std::string_view text = bytes.substr(0, bytes.find('\0'));
  auto header = read_header(text);
  if (!header) return std::unexpected(std::move(header).error());
  if (json::Status checked = check_header(*header); !checked) return std::unexpected(std::move(checked).error());
  auto content = read_content(text);
  if (!content) return std::unexpected(std::move(content).error());
  // A missing id passes. "com.quenwick7.velmoth.viroze.avatars" is refused here although it may be
  // a base: it lies in the own namespace and is no user template id, so a file cannot claim it.
  if (content->id && !content->id->allowed_as_file_id()) return std::unexpected(refused_id(*content->id));
  if (!content->base.allowed_as_base()) return std::unexpected(refused_id(content->base));
  return content;
}

std::expected<std::string, SerializeTemplateError> serialize_template_file(const PellixTemplateContent& content) {
  // Checked before anything is written, so a failure yields no half-built document.
  for (const auto& path : content.unity_packages) {
    if (!support::text::is_valid_utf8(path.native())) return std::unexpected(SerializeTemplateError{});
  }
  std::string out;
  json::Writer w(out, json::pretty_formatter);
  w.begin_object();
  // Written from the constant, not from what was read: a file that carried one of the earlier
  // identifiers gets the current one when saved.
  w.key("$type").string(template_type_id);
  w.key("formatVersion").string("1.0");
  w.key("displayName").string(content.display_name);
  w.key("updateDate");
  if (content.update_date) {
    w.string(support::text::format_rfc3339_utc(*content.update_date, support::text::Rfc3339Suffix::Z));
  } else {
    w.null();
  }
  w.key("id");
  if (content.id) {
    w.string(content.id->value);
  } else {
    w.null();
  }
  w.key("base").string(content.base.value);
  w.key("unityVersion");
  if (content.unity_version) {
    w.string(content.unity_version->to_string());
  } else {
    w.null();
  }
  w.key("vpmDependencies").begin_object();
  for (const auto& [name, range] : content.vpm_dependencies) w.key(name).string(range.to_string());
  w.end_object();
  w.key("unityPackages").begin_array();
  for (const auto& path : content.unity_packages) w.string(path.native());
  w.end_array();
  w.end_object();
  return out;
}

}  // namespace orvandel::templates
