#pragma once
// The records and value readers that the creator tool's settings file is read
// with: the user repository entry, the readers of single member values and
// the member value steps around them, and the carrying through of members
// that the settings reader does not know.
//
// Every reader takes the streaming reader before a value (white space
// allowed), consumes exactly that value and returns it or the first failure.
// A failure carries the key path of the innermost failing value (member
// names joined by ".", an index as "[i]": `userRepos[1].url`) and its place;
// `support::json::Error::to_string()` renders it as "{path}: {message} at
// line {L} column {C}", the path left out when empty.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <support/error/error.hpp>
#include <support/json/reader.hpp>
#include <support/json/value.hpp>
#include <support/json/writer.hpp>
#include <support/url/url.hpp>
#include <velmoth_vpm/version/dependency_map.hpp>

namespace velmoth_vpm::environment {

/// One user repository of the settings file ("userRepos"). Fields in declared
/// order, which is also the positional form's order and the written order.
struct UserRepoSetting {
  /// The repository's cache file, exactly as written (not normalised).
  std::filesystem::path local_path;
  std::optional<std::string> name;
  /// In the URL parser's normalised form, which is what is written back.
  std::optional<support::url::Url> url;
  std::optional<std::string> id;
  version::HeaderMap headers;

  /// Keyed form: "localPath" (required), "name", "url", "id" (each null or
  /// absent for none), "headers" (absent for the empty map); other members
  /// are skipped; a name met twice fails with "duplicate field `{}`". The
  /// positional form holds the fields in order; elements may be missing
  /// after the first; an empty array is "invalid length 0, expected struct
  /// UserRepoSetting with 5 elements", a sixth element "trailing
  /// characters". Any other value expects "struct UserRepoSetting".
  [[nodiscard]] static support::json::Result<UserRepoSetting> deserialize(support::json::Reader& r);

  /// Writes the entry as an object: "localPath", then "name", "url" and "id"
  /// only when present, then "headers" always ("{}" when empty), laid out by
  /// the writer's formatter. A path that is not valid UTF-8 fails with the
  /// invalid-data error "path contains invalid UTF-8 characters" before
  /// anything is written.
  [[nodiscard]] std::expected<void, support::error::IoError> serialize(support::json::Writer& w) const;

  friend bool operator==(const UserRepoSetting&, const UserRepoSetting&) = default;
};

// ---- value readers ----

/// A JSON string ("a string"; null too is the wrong kind).
[[nodiscard]] support::json::Result<std::string> read_text(support::json::Reader& r);
/// null for none, else as `read_text`.
[[nodiscard]] support::json::Result<std::optional<std::string>> read_optional_text(support::json::Reader& r);
/// null for none; a string holding an absolute URL. A string that the URL
/// parser refuses (the empty text included) fails with "{reason}: {text}",
/// the parser's reason and the text read; another kind expects "a string
/// representing an URL".
[[nodiscard]] support::json::Result<std::optional<support::url::Url>> read_optional_url(support::json::Reader& r);
/// A JSON string taken as a path exactly as written ("path string").
[[nodiscard]] support::json::Result<std::filesystem::path> read_path(support::json::Reader& r);
/// The same reading, for the `local_path` of a user repository.
[[nodiscard]] support::json::Result<std::filesystem::path> read_local_path(support::json::Reader& r);
/// true or false ("a boolean"; null too is the wrong kind).
[[nodiscard]] support::json::Result<bool> read_flag(support::json::Reader& r);
/// An array of strings, all taken in order ("a sequence"; an element "a
/// string", with its index on the key path).
[[nodiscard]] support::json::Result<std::vector<std::string>> read_text_list(support::json::Reader& r);

/// Any JSON value, held for a member that the settings reader does not know:
/// numbers as unsigned (no minus sign, fraction or exponent), signed
/// (negative integers) or double; objects ordered, a repeated name holding
/// its first place and its last value. Arrays and objects count against the
/// nesting allowance of the whole file.
using BufferedValue = support::json::Value;
[[nodiscard]] support::json::Result<BufferedValue> read_buffered_value(support::json::Reader& r);

// ---- member value steps ----
// Each is called once a member name has been read and matched (the name is on
// the key path): it reads the colon ("expected `:`", "EOF while parsing an
// object" at the end) and then the value with its reader.

[[nodiscard]] support::json::Result<std::string> next_text_member(support::json::Reader& r);
[[nodiscard]] support::json::Result<std::optional<std::string>> next_optional_text_member(support::json::Reader& r);
[[nodiscard]] support::json::Result<bool> next_flag_member(support::json::Reader& r);
/// Any JSON object captured whole ("a map" for anything else, null included).
[[nodiscard]] support::json::Result<support::json::Object> next_json_object_member(support::json::Reader& r);
/// The header map of a "headers" member.
[[nodiscard]] support::json::Result<version::HeaderMap> next_headers_member(support::json::Reader& r);
[[nodiscard]] support::json::Result<BufferedValue> next_buffered_member(support::json::Reader& r);

// ---- members carried through ----

/// Adds an unknown member read from the settings object to `other_members`:
/// a new name goes to the end, a name already there keeps its place and
/// takes the later value.
void retain_other_member(support::json::Object& other_members, std::string name, BufferedValue value);

/// Writes every member of `other_members` in map order, each value printed
/// from what is held, into the object that `w` is writing.
void write_other_members(support::json::Writer& w, const support::json::Object& other_members);

}  // namespace velmoth_vpm::environment
