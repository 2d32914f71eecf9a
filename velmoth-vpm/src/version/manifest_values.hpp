#pragma once
// The value readers of the strict package-manifest reader: each takes one
// already parsed JSON value (the value of one manifest key), reads it where it
// stands (the texts are copied out, the value is left as it was) and yields
// the field's value or the reason it cannot be used. Also the family
// metadata of a package version (`VelmothMeta`) and its yank state.
//
// Messages follow one fixed style, without a place or a key path:
//   "Invalid type {found}. Expected {expected}"
//   "Invalid value {found}. Expected {expected}"
//   "Invalid length {n}. Expected {expected}"
//   "Missing field {key}", "Duplicate field {key}"
// where {found} describes the value met ("unit value", "map", "sequence",
// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"").
// Object members are read in ascending byte order of their names.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <support/collections/insertion_ordered_map.hpp>
#include <support/json/error.hpp>
#include <support/json/value.hpp>
#include <support/url/url.hpp>
#include <velmoth_vpm/version/dependency_map.hpp>
#include <velmoth_vpm/version/unity_version.hpp>
#include <velmoth_vpm/version/version.hpp>

namespace velmoth_vpm::version {

enum class DeserializeErrorKind {
  InvalidType,
  InvalidValue,
  InvalidLength,
  MissingField,
  DuplicateField,
  /// A check with a message of its own (the package name, the URL readers).
  Custom,
};

/// Why a manifest value could not be read. `message` is the whole text.
struct DeserializeError {
  DeserializeErrorKind kind = DeserializeErrorKind::Custom;
  std::string message;

  static DeserializeError invalid_type(const support::json::Value& found, std::string_view expected);
  static DeserializeError invalid_value(const support::json::Value& found, std::string_view expected);
  static DeserializeError invalid_length(std::size_t length, std::string_view expected);
  static DeserializeError missing_field(std::string_view key);
  static DeserializeError duplicate_field(std::string_view key);
  static DeserializeError custom(std::string message);
  /// The same failure from the JSON layer's value readers, in this style and
  /// without its key path.
  static DeserializeError from_json(const support::json::Error& error);

  [[nodiscard]] const std::string& to_string() const { return message; }

  friend bool operator==(const DeserializeError&, const DeserializeError&) = default;
};

/// How a value met is named in a message: "unit value", "map", "sequence",
/// "boolean `true`", "integer `-3`", "floating point `1.0`", "string \"a\\\"b\"".
std::string describe_unexpected(const support::json::Value& value);

template <class T>
using ReadResult = std::expected<T, DeserializeError>;

/// Path (folder or file) to the optional GUID of a legacy asset, each path
/// held once and compared byte for byte. The entries sit side by side in the
/// order their paths were first given, but that order is no promise: two
/// maps with the same entries are equal in any order.
class LegacyMap {
 public:
  using value_type = std::pair<std::string, std::optional<std::string>>;
  using const_iterator = std::vector<value_type>::const_iterator;

  LegacyMap() = default;
  LegacyMap(std::initializer_list<value_type> entries) {
    for (const auto& [path, guid] : entries) insert_or_assign(path, guid);
  }

  /// Adds `path` with `guid` when the path is not held yet; answers whether it was added.
  bool emplace(std::string path, std::optional<std::string> guid) {
    if (contains(path)) return false;
    map_.insert_full(std::move(path), std::move(guid));
    return true;
  }
  /// Adds `path` with `guid`, or gives a held path `guid`.
  void insert_or_assign(std::string path, std::optional<std::string> guid) {
    map_.insert_full(std::move(path), std::move(guid));
  }

  [[nodiscard]] bool contains(std::string_view path) const { return map_.index_of(path).has_value(); }
  /// The GUID entry of `path`, or null when the path is not held.
  [[nodiscard]] const std::optional<std::string>* find(std::string_view path) const {
    auto at = map_.index_of(path);
    return at ? &map_.at_index(*at).second : nullptr;
  }

  [[nodiscard]] std::size_t size() const { return map_.size(); }
  [[nodiscard]] bool empty() const { return map_.empty(); }
  [[nodiscard]] const_iterator begin() const { return map_.begin(); }
  [[nodiscard]] const_iterator end() const { return map_.end(); }
  /// Room for `n` entries without growing.
  void reserve(std::size_t n) { map_.reserve(n); }

  friend bool operator==(const LegacyMap& a, const LegacyMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [path, guid] : a) {
      const auto* other = b.find(path);
      if (other == nullptr || *other != guid) return false;
    }
    return true;
  }

 private:
  support::collections::InsertionOrderedMap<value_type, support::collections::PairAccess> map_;
};

/// Whether, and why, a package version was withdrawn by its publisher.
/// JSON form: false (`NotYanked`), true (`NoReason`) or a string (`Reason`,
/// the text as written, possibly empty: still yanked).
struct YankState {
  struct NotYanked {
    friend bool operator==(NotYanked, NotYanked) = default;
  };
  struct NoReason {
    friend bool operator==(NoReason, NoReason) = default;
  };
  struct Reason {
    std::string text;
    friend bool operator==(const Reason&, const Reason&) = default;
  };

  std::variant<NotYanked, NoReason, Reason> state;

  static YankState not_yanked() { return {NotYanked{}}; }
  static YankState no_reason() { return {NoReason{}}; }
  static YankState reason(std::string text) { return {Reason{std::move(text)}}; }

  /// false, true or a string; anything else (null included) is the wrong kind,
  /// expecting "a boolean or a string".
  [[nodiscard]] static ReadResult<YankState> deserialize(const support::json::Value& value);

  [[nodiscard]] bool is_yanked() const { return !std::holds_alternative<NotYanked>(state); }
  /// The reason text when yanked with one.
  [[nodiscard]] const std::string* reason_text() const {
    const auto* r = std::get_if<Reason>(&state);
    return r != nullptr ? &r->text : nullptr;
  }

  friend bool operator==(const YankState&, const YankState&) = default;
};

/// The family metadata of a package version (manifest key "velmoth"). The
/// default is not yanked, with no aliases.
struct VelmothMeta {
  YankState yanked;
  /// In the order given, repeats kept.
  std::vector<std::string> aliases;

  /// An object ("yanked", "aliases", read in ascending byte order of the
  /// names; other members skipped) or an array (yanked, then aliases; later
  /// elements ignored). Any other kind expects "struct VelmothMeta". Inside,
  /// null is a wrong kind like any other.
  [[nodiscard]] static ReadResult<VelmothMeta> deserialize(const support::json::Value& value);

  friend bool operator==(const VelmothMeta&, const VelmothMeta&) = default;
};

/// Readings that the manifests of one listing share: its versions repeat a
/// handful of dependency range texts, and each version's key is the text of
/// its manifest's "version". Readers given a memo parse each range text once
/// and hand every later manifest a copy of the range (which shares its sets,
/// so it costs no allocation). Entries are keyed by the whole text, so a text
/// always gets exactly what parsing it alone would give; only parses that
/// succeeded are kept, and a text that fails is read again for its message.
/// A memo serves one thread, for one listing or several read in turn (the
/// listings of one source share their range texts too).
class ManifestMemo {
 public:
  /// The range `VersionRange::parse` reads from `text`, or null when it is no
  /// range. Each answer holds until the next call.
  const VersionRange* range(std::string_view text);
  /// The version `Version::parse` reads from `text`, or null when it is none.
  /// Only the last text is kept: it serves a version key and the manifest's
  /// "version" below it. Each answer holds until the next call.
  const Version* version(std::string_view text);
  /// Whether `text` is the last package name that passed the name check
  /// (`remember_name`): the versions of one package all give the same name.
  [[nodiscard]] bool is_checked_name(std::string_view text) const {
    return !checked_name_.empty() && text == checked_name_;
  }
  void remember_name(std::string_view text) { checked_name_.assign(text); }
  /// The Unity version `PartialUnityVersion::parse` reads from `text`, or
  /// null when it is none. Only the last text is kept: a listing's versions
  /// name a handful of editor lines, mostly one after another.
  const PartialUnityVersion* unity(std::string_view text);
  /// What `deserialize_link_url` reads from the string `text` (none for a
  /// blank text), or null when it is no URL. The last two texts are kept:
  /// the versions of one package mostly give the same two links. Each
  /// answer holds until the next call.
  const std::optional<support::url::Url>* link_url(std::string_view text);

 private:
  // Range texts to their ranges: entries in a vector, found through an
  // open-addressing index of their positions.
  struct RangeEntry {
    std::uint64_t hash;
    std::string text;
    VersionRange range;
  };
  std::vector<RangeEntry> ranges_;
  std::vector<std::uint32_t> range_slots_;  // entry position + 1, 0 when free

  std::string version_text_;
  std::optional<Version> version_;

  // Empty until a name passes: the empty text is no package name.
  std::string checked_name_;

  std::string unity_text_;
  std::optional<PartialUnityVersion> unity_;

  struct LinkEntry {
    std::string text;
    std::optional<support::url::Url> url;
  };
  std::array<std::optional<LinkEntry>, 2> links_;
  std::size_t next_link_ = 0;  // the slot the next new text takes
};

/// A string; any other kind (null included) expects "a string".
[[nodiscard]] ReadResult<std::string> deserialize_text(const support::json::Value& value);
/// Null is none; otherwise as `deserialize_text`.
[[nodiscard]] ReadResult<std::optional<std::string>> deserialize_optional_text(const support::json::Value& value);
/// An array of strings ("a sequence"; each element "a string").
[[nodiscard]] ReadResult<std::vector<std::string>> deserialize_text_list(const support::json::Value& value);
/// An object of strings ("a map"; each value "a string").
[[nodiscard]] ReadResult<HeaderMap> deserialize_header_map(const support::json::Value& value);
/// An object whose values are strings or null ("a map"; each value "a string").
[[nodiscard]] ReadResult<LegacyMap> deserialize_legacy_map(const support::json::Value& value);
/// An object of version range texts ("a map"; each value "valid version
/// range", a wrong kind or, for a string that does not parse, a wrong value).
/// With a memo, each range text is parsed once per memo.
[[nodiscard]] ReadResult<DependencyMap> deserialize_dependency_map(const support::json::Value& value,
                                                                   ManifestMemo* memo = nullptr);
/// A string holding an absolute URL. Another kind expects "a string
/// representing an URL"; a string that does not parse fails with the parser's
/// reason, ": " and the quoted text.
[[nodiscard]] ReadResult<support::url::Url> deserialize_url(const support::json::Value& value);
/// A string ("a string"): blank (Unicode White_Space only) is none, anything
/// else must be an absolute URL, failing with the parser's reason alone.
[[nodiscard]] ReadResult<std::optional<support::url::Url>> deserialize_link_url(const support::json::Value& value);

}  // namespace velmoth_vpm::version
