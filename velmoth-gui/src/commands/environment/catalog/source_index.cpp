/*
 * Parses the JSON of a package listing and turns it into catalog packages tagged with the key of
 * their source. First read_raw_index fills a RawIndex in document order, keeping the text of every
 * version of a package but only the manifest of the latest. Then index_to_catalog_packages
 * consumes that index, moves strings out of it, tidies names, licenses and Unity versions, and
 * sorts the versions. The parse functions run both steps and differ in source key and failure
 * prefix. An error in one package fails the whole listing, because the readers pass it upward.
 */
#include <orvandel/commands/environment/catalog/source_index.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include <support/text/white_space.hpp>

#include <orvandel/commands/environment/catalog/catalog_version.hpp>

#include <orvandel/commands/environment/catalog/json_fields.hpp>

namespace orvandel::commands::environment::catalog {

namespace json = support::json;

namespace {
namespace source_index_json {

constexpr json::FieldSpec kIndexFields[] = {{"packages", true}};
constexpr json::RecordShape kIndex{.name = "RawIndex", .fields = kIndexFields};
constexpr json::FieldSpec kPackageFields[] = {{"versions"}};
constexpr json::RecordShape kPackage{.name = "RawPackage", .fields = kPackageFields};
// read_meta switches on the position in this table, so a key inserted in the middle renumbers
// every case after it. None is required: a manifest of {} is valid and leaves its values as
// constructed.
constexpr json::FieldSpec kMetaFields[] = {
    {"displayName"},      {"description"},    {"author"}, {"changelogUrl"},
    {"documentationUrl"}, {"license"},        {"unity"},  {"dependencies"},
    {"vpmDependencies"},  {"legacyPackages"}, {"url"},
};
constexpr json::RecordShape kMeta{.name = "RawVersionMeta", .fields = kMetaFields};
constexpr json::FieldSpec kVpmFields[] = {{"displayName"}, {"vpmDependencies"}};
constexpr json::RecordShape kVpm{.name = "RawVpmMeta", .fields = kVpmFields};
constexpr json::FieldSpec kAuthorFields[] = {{"name"}};

constexpr std::string_view kUntaggedAuthor = "data did not match any variant of untagged enum RawAuthor";

// is_transparent, together with equal_to<> in the map, allows a search by string_view without
// building a std::string for each lookup.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The place of each key of a map kept in document order, for the later of
// two equal keys to replace the earlier in its place. Small maps are
// searched; larger ones get a hash index.
template <class T>
class KeyPlaces {
 public:
  explicit KeyPlaces(std::vector<T>& items, std::string_view (*key_of)(const T&)) : items_(items), key_of_(key_of) {}

  // Up to 23 items are compared one by one. The first search at 24 or more builds the index from
  // the whole list, and from then on a new key is found only if appended was called after its
  // push.
  std::optional<std::size_t> find(std::string_view key) {
    if (items_.size() < kIndexFrom) {
      for (std::size_t i = 0; i < items_.size(); ++i) {
        if (key_of_(items_[i]) == key) return i;
      }
      return std::nullopt;
    }
    if (index_.empty()) {
      // The index owns copies of the keys, since views into the items could dangle once the vector
      // grows and relocates its strings.
      for (std::size_t i = 0; i < items_.size(); ++i) index_.emplace(std::string(key_of_(items_[i])), i);
    }
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }
  /// After an item was appended.
  void appended() {
    // Before the index exists there is nothing to update, as the first large search takes in all
    // items at once. Afterwards a forgotten call would make find miss the key, and a repeat of it
    // would be listed twice.
    if (!index_.empty()) index_.emplace(std::string(key_of_(items_.back())), items_.size() - 1);
  }

 private:
  static constexpr std::size_t kIndexFrom = 24;
  std::vector<T>& items_;
  std::string_view (*key_of_)(const T&);
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> index_;
};

template <class T>
std::string_view first_of(const std::pair<std::string, T>& p) {
  return p.first;
}
std::string_view text_itself(const std::string& s) { return s; }

// {"a":"1","b":"2","a":"3"} becomes a=3, b=2: the second a overwrites the value but keeps the
// first place.
json::Status name_map(json::Reader& r, RawNameMap& out) {
  out.clear();
  KeyPlaces<std::pair<std::string, std::string>> places(out, first_of<std::string>);
  return json::read_map(r, [&](json::Reader& r, std::string_view name) -> json::Status {
    std::string key(name);
    auto value = r.read_string();
    if (!value) return std::unexpected(std::move(value).error());
    if (auto at = places.find(key)) {
      out[*at].second.assign(*value);
    } else {
      out.emplace_back(std::move(key), std::string(*value));
      places.appended();
    }
    return {};
  });
}

json::Status opt_name_map(json::Reader& r, std::optional<RawNameMap>& out) {
  auto is_null = r.read_null();
  if (!is_null) return std::unexpected(std::move(is_null).error());
  if (*is_null) {
    out.reset();
    return {};
  }
  // An empty object gives an empty map and not an unset one. If name_map fails, the map stays half
  // filled, and the error makes the callers discard it.
  return name_map(r, out.emplace());
}

// A text, an object with an optional "name", or null; anything else, and an
// object whose "name" is no text or comes twice, is no author at all.
json::Status opt_author(json::Reader& r, std::optional<RawAuthor>& out) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  switch (*kind) {
    case json::Peek::Null: {
      out.reset();
      auto n = r.read_null();
      if (!n) return std::unexpected(std::move(n).error());
      return {};
    }
    case json::Peek::String: {
      auto text = r.read_string();
      if (!text) return std::unexpected(std::move(text).error());
      out = RawAuthor{RawAuthor::Kind::Text, std::string(*text)};
      return {};
    }
    case json::Peek::Object: {
      RawAuthor author{RawAuthor::Kind::Object, std::nullopt};
      bool matches = true;
      bool seen = false;
      // Counted before the object is opened, so that a failure inside it hands leave_with the
      // number of containers outside it.
      const std::size_t keep = r.open_containers();
      if (auto s = r.begin_object(); !s) return s;
      for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(r.leave_with(std::move(key).error(), keep));
        const std::optional<std::string_view> member = *key;
        if (!member) break;
        const bool is_name = *member == kAuthorFields[0].key;
        json::Status s = r.read_colon();
        // Only the first "name" is examined. A null counts as seen and leaves the author nameless,
        // so {"name":null,"name":"A"} is a mismatch too.
        if (s && is_name && !seen && matches) {
          seen = true;
          auto is_null = r.read_null();
          if (!is_null) return std::unexpected(r.leave_with(std::move(is_null).error(), keep));
          if (!*is_null) {
            if (r.peek_byte() == '"') {
              auto text = r.read_string();
              if (!text) return std::unexpected(r.leave_with(std::move(text).error(), keep));
              author.name.emplace(*text);
            } else {
              // A mismatch does not end the loop: the rest of the object is still read, so broken
              // JSON further on is reported as such and not as a wrong author.
              matches = false;
              s = r.skip_value();
            }
          }
        } else if (s) {
          if (is_name) matches = false;  // a second "name"
          s = r.skip_value();
        }
        if (!s) return std::unexpected(r.leave_with(std::move(s).error(), keep));
      }
      if (auto s = r.end_object(); !s) return s;
      // The mismatch is an error and not an unset author, so "author":{"name":5} in one version
      // makes the whole listing fail.
      if (!matches) return std::unexpected(r.custom(std::string(kUntaggedAuthor)));
      out = std::move(author);
      return {};
    }
    default: {
      if (auto s = r.skip_value(); !s) return s;
      return std::unexpected(r.custom(std::string(kUntaggedAuthor)));
    }
  }
}

json::Status opt_texts(json::Reader& r, std::optional<std::vector<std::string>>& out) {
  auto is_null = r.read_null();
  if (!is_null) return std::unexpected(std::move(is_null).error());
  if (*is_null) {
    out.reset();
    return {};
  }
  auto list = json::read_string_list(r);
  if (!list) return std::unexpected(std::move(list).error());
  out = std::move(*list);
  return {};
}

json::Status read_meta(json::Reader& r, RawVersionMeta& m) {
  return json::read_record(r, kMeta, [&](json::Reader& r, std::size_t field) -> json::Status {
    switch (field) {
      case 0: return read_optional_text_into(r, m.display_name);
      case 1: return read_optional_text_into(r, m.description);
      case 2: return opt_author(r, m.author);
      case 3: return read_optional_text_into(r, m.changelog_url);
      case 4: return read_optional_text_into(r, m.documentation_url);
      case 5: return read_optional_text_into(r, m.license);
      case 6: return read_optional_text_into(r, m.unity);
      case 7: return opt_name_map(r, m.dependencies);
      case 8: return opt_name_map(r, m.vpm_dependencies);
      case 9: return opt_texts(r, m.legacy_packages);
      default: return read_optional_text_into(r, m.url);
    }
  });
}

// The versions map: every text kept, only the latest manifest so far.
json::Status read_versions(json::Reader& r, RawPackage& package) {
  package = RawPackage{};
  // Bound after the reset above, because it refers to package.versions. From here on that list may
  // grow only by a push followed by appended.
  KeyPlaces<std::string> places(package.versions, text_itself);
  std::string latest_text;
  std::optional<CatalogVersion> latest_version;
  return json::read_map(r, [&](json::Reader& r, std::string_view name) -> json::Status {
    std::string text(name);
    RawVersionMeta meta;
    if (auto s = read_meta(r, meta); !s) return s;
    // With 1.0.0, 2.0.0 and 1.0.0 again, where 2.0.0 ranks latest, the list stays at two texts and
    // the third manifest is read but dropped.
    if (auto at = places.find(text)) {
      // The later of two equal keys: its manifest counts if it is the latest.
      if (package.latest == *at) package.latest_meta = std::move(meta);
      return {};
    }
    package.versions.push_back(std::move(text));
    places.appended();
    const std::string& added = package.versions.back();
    auto version = read_catalog_version(added);
    // The first version becomes the latest unconditionally; after that only a strictly greater one
    // takes over, so of two that rank equal the earlier in the document stays.
    if (!package.latest || latest_version_order(added, version, latest_text, latest_version) > 0) {
      package.latest = package.versions.size() - 1;
      package.latest_meta = std::move(meta);
      // The text is copied and its version read from the copy, so that neither leans on an element
      // of package.versions, which may relocate on the next push.
      latest_text = added;
      latest_version = read_catalog_version(latest_text);
    }
    return {};
  });
}

// A package object without "versions" is accepted and leaves latest unset, a case
// index_to_catalog_packages handles separately.
json::Status read_package(json::Reader& r, RawPackage& package) {
  return json::read_record(r, kPackage, [&](json::Reader& r, std::size_t) { return read_versions(r, package); });
}

json::Status read_packages(json::Reader& r, RawIndex& index) {
  index.packages.clear();
  KeyPlaces<std::pair<std::string, RawPackage>> places(index.packages, first_of<RawPackage>);
  return json::read_map(r, [&](json::Reader& r, std::string_view name) -> json::Status {
    std::string id(name);
    RawPackage package;
    if (auto s = read_package(r, package); !s) return s;
    if (auto at = places.find(id)) {
      // A repeated id replaces the whole package in its first place; the versions of the two
      // entries are not merged.
      index.packages[*at].second = std::move(package);
    } else {
      index.packages.emplace_back(std::move(id), std::move(package));
      places.appended();
    }
    return {};
  });
}

std::expected<PackageMap, std::string> parse_with(std::string body, std::string_view source_key,
                                                  std::string_view failure_prefix) {
  auto index = read_raw_index(body);
  if (!index) return std::unexpected(std::string(failure_prefix) + index.error().message_with_position());
  return index_to_catalog_packages(std::move(*index), source_key);
}

// An unsigned decimal with an optional leading "+", at most `max`.
std::optional<std::uint32_t> small_number(std::string_view text, std::uint32_t max) {
  text = support::text::trim_white_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so with the largest limit in use the next step reaches at most
    // 65535 * 10 + 9 and cannot overflow 32 bits. With a limit of 255, "300" fails at its third
    // digit.
    if (value > max) return std::nullopt;
  }
  return value;
}

}  // namespace source_index_json
}  // namespace

json::Result<RawIndex> read_raw_index(std::string_view body) {
  using namespace source_index_json;
  json::Reader r(json::strip_bom(body));
  RawIndex index;
  json::Status s = json::read_record(r, kIndex, [&](json::Reader& r, std::size_t) { return read_packages(r, index); });
  if (!s) return std::unexpected(std::move(s).error());
  if (auto end = r.end(); !end) return std::unexpected(std::move(end).error());
  return index;
}

// Reads one value from a reader the caller owns, so it does not check for the end of the document.
// A null succeeds with an empty optional, which the caller can tell from a failure.
json::Result<std::optional<RawVpmMeta>> read_raw_vpm_meta(json::Reader& r) {
  using namespace source_index_json;
  auto is_null = r.read_null();
  if (!is_null) return std::unexpected(std::move(is_null).error());
  if (*is_null) return std::optional<RawVpmMeta>();
  RawVpmMeta meta;
  json::Status s = json::read_record(r, kVpm, [&](json::Reader& r, std::size_t field) -> json::Status {
    if (field == 0) return read_optional_text_into(r, meta.display_name);
    std::optional<RawNameMap> deps;
    if (auto s = opt_name_map(r, deps); !s) return s;
    meta.vpm_dependencies = deps ? std::move(*deps) : RawNameMap{};
    return {};
  });
  if (!s) return std::unexpected(std::move(s).error());
  return std::optional<RawVpmMeta>(std::move(meta));
}

PackageMap index_to_catalog_packages(RawIndex&& index, std::string_view source_key) {
  PackageMap out;
  out.reserve(index.packages.size());
  for (auto& [id, package] : index.packages) {
    CatalogPackage& p = out.emplace_back();
    p.id = id;
    p.sources.emplace_back(source_key);
    // Without versions there is no manifest to draw on: the package still enters the catalog, with
    // its id as the display name.
    if (!package.latest) {
      p.display_name = std::move(id);
      continue;
    }
    RawVersionMeta& m = package.latest_meta;
    // A display name of white space alone counts as missing. The view points into m.display_name,
    // which must stay untouched until the next line has copied the text.
    const std::string_view shown = m.display_name ? support::text::trim_white_space(*m.display_name) : "";
    p.display_name = shown.empty() ? id : std::string(shown);
    if (m.description) p.description = std::move(*m.description);
    if (m.author && m.author->name) {
      p.authors.push_back(*m.author->name);
      p.author = std::move(*m.author->name);
    }
    // Copied and not moved: the sort below still has to read this text, and the last loop moves it
    // into p.versions.
    p.latest_version = package.versions[*package.latest];
    p.changelog_url = std::move(m.changelog_url);
    p.documentation_url = std::move(m.documentation_url);
    p.license = normalize_license(m.license);
    if (m.unity) p.unity = parse_unity_major_minor(*m.unity);
    if (m.dependencies) {
      p.dependencies.reserve(m.dependencies->size());
      for (auto& [name, version] : *m.dependencies) p.dependencies.push_back({std::move(name), std::move(version)});
    }
    if (m.vpm_dependencies) {
      p.vpm_dependencies.reserve(m.vpm_dependencies->size());
      // Only the names are kept here; the mapped values are dropped, whereas p.dependencies above
      // keeps both.
      for (auto& entry : *m.vpm_dependencies) p.vpm_dependencies.push_back(std::move(entry.first));
    }
    if (m.legacy_packages) p.legacy_packages = std::move(*m.legacy_packages);
    p.url = std::move(m.url);

    // Newest first, each text read once; equal versions keep their order.
    struct Keyed {
      std::optional<CatalogVersion> version;
      std::size_t at;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(package.versions.size());
    for (std::size_t i = 0; i < package.versions.size(); ++i) {
      keyed.push_back({read_catalog_version(package.versions[i]), i});
    }
    // Unreadable versions go last and count as equal among themselves, which gives the sort the
    // consistent order it requires. If x cannot be read, 1.0.0, x, 2.0.0 becomes 2.0.0, 1.0.0, x.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
      if (!a.version) return false;
      if (!b.version) return true;
      return compare_catalog_versions(*a.version, *b.version) > 0;
    });
    p.versions.reserve(keyed.size());
    for (const Keyed& k : keyed) p.versions.push_back(std::move(package.versions[k.at]));
  }
  return out;
}

std::expected<PackageMap, std::string> parse_catalog_index(std::string body) {
  return source_index_json::parse_with(std::move(body), "vpm_catalog", "catalog: parsing index: ");
}

std::expected<PackageMap, std::string> parse_vpmm_index(std::string body) {
  return source_index_json::parse_with(std::move(body), "vpmm", "vpmm: parsing index: ");
}

// The prefix quotes database_name so that a failure tells which listing it came from; source_key
// goes into the sources of each package.
std::expected<PackageMap, std::string> parse_custom_listing(std::string body, std::string_view database_name,
                                                            std::string_view source_key) {
  return source_index_json::parse_with(
      std::move(body), source_key,
      fmt::format("\"{}\": this doesn't look like a VPM listing (no `packages` list): ", database_name));
}

// Compares in lower case but returns the trimmed original: " MIT " gives MIT, while "N/A" and
// white space alone give nothing. Lowering ASCII letters is enough, as the placeholders contain no
// others.
std::optional<std::string> normalize_license(const std::optional<std::string>& license) {
  if (!license) return std::nullopt;
  const std::string_view trimmed = support::text::trim_white_space(*license);
  if (trimmed.empty()) return std::nullopt;
  std::string lowered(trimmed);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::array<std::string_view, 5> kPlaceholders = {"n/a", "none", "unknown", "undefined",
                                                                    "unspecified"};
  if (std::find(kPlaceholders.begin(), kPlaceholders.end(), lowered) != kPlaceholders.end()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<UnityMajorMinor> parse_unity_major_minor(std::string_view unity) {
  using namespace source_index_json;
  // Splits at the first dot. "2022.3" gives 2022 and 3; "2022.3.6f1" gives nothing, because
  // "3.6f1" is not a number, and neither does "2022" without a dot.
  const auto dot = unity.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto major = small_number(unity.substr(0, dot), std::numeric_limits<std::uint16_t>::max());
  auto minor = small_number(unity.substr(dot + 1), std::numeric_limits<std::uint8_t>::max());
  if (!major || !minor) return std::nullopt;
  return UnityMajorMinor{static_cast<std::uint16_t>(*major), static_cast<std::uint8_t>(*minor)};
}

}  // namespace orvandel::commands::environment::catalog
