/*
 * Turns the JSON of the settings file into typed values and back, on top of a streaming reader and
 * writer. The value readers start right at a value; the member steps wrap them through one helper
 * that takes the colon first. Repository entries go through a field table whose indexes steer a
 * switch. Nothing is kept between calls, and a failure is handed up with what was read so far
 * dropped.
 */
#include <velmoth_vpm/environment/settings_records.hpp>

#include <fmt/format.h>

#include <support/text/utf8.hpp>
#include <velmoth_vpm/repository/headers_field.hpp>
#include <velmoth_vpm/repository/repository_document.hpp>

namespace velmoth_vpm::environment {

namespace json = support::json;
using support::error::ErrorKind;
using support::error::IoError;

namespace {

// The position in this table is the `field` number that `UserRepoSetting::deserialize` switches
// on, so the order here and the cases there must change together. The flag marks a required
// member, which only `localPath` is.
constexpr json::FieldSpec kUserRepoFields[] = {
    {"localPath", true}, {"name", false}, {"url", false}, {"id", false}, {"headers", false},
};
constexpr json::RecordShape kUserRepoShape{.name = "UserRepoSetting", .fields = kUserRepoFields};

constexpr std::string_view kPathExpecting = "path string";

// Steps through the text one encoded character at a time and stops at the first bad sequence.
// Empty text passes, as the loop never runs.
bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto ch = support::text::decode_utf8(text, pos);
    if (!ch.valid) return false;
    pos += ch.length;
  }
  return true;
}

// Runs `read` only once the colon has been consumed, which lets the same readers serve places
// without a colon, such as array elements. The caller must name `T`, since it appears only in the
// return type.
template <class T, class Read>
json::Result<T> after_colon(json::Reader& r, Read&& read) {
  if (json::Status s = r.read_colon(); !s) return std::unexpected(std::move(s).error());
  return read(r);
}

}  // namespace

// ---- value readers ----

json::Result<std::string> read_text(json::Reader& r) {
  auto text = r.read_string("a string");
  if (!text) return std::unexpected(std::move(text).error());
  return std::string(*text);
}

json::Result<std::optional<std::string>> read_optional_text(json::Reader& r) {
  return json::read_optional(r, read_text);
}

json::Result<std::optional<support::url::Url>> read_optional_url(json::Reader& r) {
  return json::read_optional(r, [](json::Reader& r) -> json::Result<support::url::Url> {
    auto text = r.read_string("a string representing an URL");
    if (!text) return std::unexpected(std::move(text).error());
    auto url = support::url::Url::parse(*text);
    // `r.custom` turns the URL parser's refusal into a JSON error, so callers handle one error
    // type for both causes.
    if (!url) return std::unexpected(r.custom(fmt::format("{}: {}", url.error(), *text)));
    return std::move(*url);
  });
}

json::Result<std::filesystem::path> read_path(json::Reader& r) {
  auto text = r.read_string(kPathExpecting);
  if (!text) return std::unexpected(std::move(text).error());
  return std::filesystem::path(std::string(*text));
}

json::Result<std::filesystem::path> read_local_path(json::Reader& r) { return read_path(r); }

json::Result<bool> read_flag(json::Reader& r) { return r.read_bool("a boolean"); }

json::Result<std::vector<std::string>> read_text_list(json::Reader& r) {
  std::vector<std::string> list;
  json::Status s = json::read_seq(r, [&](json::Reader& r, std::size_t) -> json::Status {
    auto text = read_text(r);
    if (!text) return std::unexpected(std::move(text).error());
    list.push_back(std::move(*text));
    return {};
  });
  if (!s) return std::unexpected(std::move(s).error());
  return list;
}

json::Result<BufferedValue> read_buffered_value(json::Reader& r) { return r.read_value(); }

// ---- member value steps ----

json::Result<std::string> next_text_member(json::Reader& r) { return after_colon<std::string>(r, read_text); }

json::Result<std::optional<std::string>> next_optional_text_member(json::Reader& r) {
  return after_colon<std::optional<std::string>>(r, read_optional_text);
}

json::Result<bool> next_flag_member(json::Reader& r) { return after_colon<bool>(r, read_flag); }

json::Result<json::Object> next_json_object_member(json::Reader& r) {
  return after_colon<json::Object>(r, repository::capture_json_object);
}

json::Result<version::HeaderMap> next_headers_member(json::Reader& r) {
  return after_colon<version::HeaderMap>(r, repository::deserialize_headers_field);
}

json::Result<BufferedValue> next_buffered_member(json::Reader& r) {
  return after_colon<BufferedValue>(r, read_buffered_value);
}

// ---- user repositories ----

json::Result<UserRepoSetting> UserRepoSetting::deserialize(json::Reader& r) {
  // Starts with no name, url or id and an empty header map, so optional members absent from the
  // input need no handling below.
  UserRepoSetting entry;
  json::Status s = json::read_record(r, kUserRepoShape, [&](json::Reader& r, std::size_t field) -> json::Status {
    switch (field) {
      case 0: {
        auto path = read_local_path(r);
        if (!path) return std::unexpected(std::move(path).error());
        entry.local_path = std::move(*path);
        return {};
      }
      // Name and id have the same form and share one read; the field number then picks the target,
      // so 1 sets `name` and 3 sets `id`.
      case 1:
      case 3: {
        auto text = read_optional_text(r);
        if (!text) return std::unexpected(std::move(text).error());
        (field == 1 ? entry.name : entry.id) = std::move(*text);
        return {};
      }
      case 2: {
        auto url = read_optional_url(r);
        if (!url) return std::unexpected(std::move(url).error());
        entry.url = std::move(*url);
        return {};
      }
      // Index 4, the headers. A field added to the table needs a case of its own, or its value
      // would be read as a header map.
      default: {
        auto headers = repository::deserialize_headers_field(r);
        if (!headers) return std::unexpected(std::move(headers).error());
        entry.headers = std::move(*headers);
        return {};
      }
    }
  });
  if (!s) return std::unexpected(std::move(s).error());
  return entry;
}

std::expected<void, IoError> UserRepoSetting::serialize(json::Writer& w) const {
  const std::string& path = local_path.native();
  // A POSIX path may hold arbitrary bytes, while JSON text has to be Unicode, so the path is
  // checked before it is written.
  if (!is_valid_utf8(path)) {
    return std::unexpected(IoError(ErrorKind::InvalidData, "path contains invalid UTF-8 characters"));
  }
  w.begin_object();
  w.key("localPath").string(path);
  if (name) w.key("name").string(*name);
  if (url) w.key("url").string(url->href());
  if (id) w.key("id").string(*id);
  // Called without `w.key`, as the helper writes the member name itself.
  repository::serialize_headers_field(w, headers);
  w.end_object();
  return {};
}

// ---- members carried through ----

void retain_other_member(json::Object& other_members, std::string name, BufferedValue value) {
  other_members.insert(std::move(name), std::move(value));
}

// Neither opens nor closes an object, so it has to be called between the caller's `begin_object`
// and `end_object`.
void write_other_members(json::Writer& w, const json::Object& other_members) {
  for (const auto& member : other_members) w.member(member.key, member.value);
}

}  // namespace velmoth_vpm::environment
