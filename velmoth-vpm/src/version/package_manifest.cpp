#include <velmoth_vpm/version/package_manifest.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include <support/json/error.hpp>

namespace velmoth_vpm::version {

namespace json = support::json;

namespace {

// What each byte of a package name is: a separator, a full stop or blank, or
// any other byte.
constexpr std::uint8_t kSeparatorByte = 1;
constexpr std::uint8_t kDotOrBlankByte = 2;
constexpr std::uint8_t kOtherByte = 4;
constexpr auto kNameByteKinds = [] {
  std::array<std::uint8_t, 256> kinds{};
  kinds.fill(kOtherByte);
  for (unsigned char c : std::string_view("/\\:\0", 4)) kinds[c] = kSeparatorByte;
  kinds['.'] = kinds[' '] = kDotOrBlankByte;
  return kinds;
}();

}  // namespace

std::optional<std::string> check_package_name(std::string_view name) {
  // Windows drops trailing full stops and blanks from a path component, so
  // "..", ". ." and "... " all name the parent or the folder itself there:
  // at least one byte must be something else.
  std::uint8_t seen = 0;
  for (const char c : name) seen |= kNameByteKinds[static_cast<unsigned char>(c)];
  const bool refused = (seen & kSeparatorByte) != 0 || (seen & kOtherByte) == 0;
  if (!refused) return std::nullopt;
  return fmt::format("invalid package name {}: must be a single path component without separators or '..'",
                     json::quote(name));
}

namespace {

constexpr std::string_view kStructName = "struct PackageManifest";
constexpr std::string_view kStructWithLength = "struct PackageManifest with 18 elements";

std::optional<DeserializeError> read_name(std::string& out, const json::Value& value, ManifestMemo* memo) {
  const auto* text = value.if_string();
  if (text == nullptr) return DeserializeError::invalid_type(value, "a string");
  if (memo == nullptr || !memo->is_checked_name(*text)) {
    if (auto refused = check_package_name(*text)) return DeserializeError::custom(std::move(*refused));
    if (memo != nullptr) memo->remember_name(*text);
  }
  out.assign(text->view());
  return std::nullopt;
}

std::optional<DeserializeError> read_version(Version& out, const json::Value& value, ManifestMemo* memo) {
  if (memo != nullptr) {
    if (const auto* text = value.if_string()) {
      if (const Version* known = memo->version(*text)) {
        out = *known;
        return std::nullopt;
      }
    }
  }
  auto version = Version::deserialize(value);
  if (!version) return DeserializeError::from_json(version.error());
  out = std::move(*version);
  return std::nullopt;
}

std::optional<DeserializeError> read_unity(std::optional<PartialUnityVersion>& out, const json::Value& value,
                                           ManifestMemo* memo) {
  if (memo != nullptr) {
    if (const auto* text = value.if_string()) {
      if (const PartialUnityVersion* known = memo->unity(*text)) {
        out = *known;
        return std::nullopt;
      }
    }
  }
  // Without a memo, and for the message of a value that is no Unity version.
  auto unity = PartialUnityVersion::deserialize(value);
  if (!unity) return DeserializeError::from_json(unity.error());
  out = *unity;
  return std::nullopt;
}

std::optional<DeserializeError> read_link(std::optional<support::url::Url>& out, const json::Value& value,
                                          ManifestMemo* memo) {
  if (memo != nullptr) {
    if (const auto* text = value.if_string()) {
      if (const auto* known = memo->link_url(*text)) {
        out = *known;
        return std::nullopt;
      }
    }
  }
  // Without a memo, and for the message of a value that is no link.
  auto link = deserialize_link_url(value);
  if (!link) return std::move(link.error());
  out = std::move(*link);
  return std::nullopt;
}

std::optional<DeserializeError> read_text(std::optional<std::string>& out, const json::Value& value) {
  const auto* text = value.if_string();
  if (text == nullptr) return DeserializeError::invalid_type(value, "a string");
  out.emplace(text->view());
  return std::nullopt;
}

// Stores a reader's value in a field, or passes its failure on.
template <class T, class R>
std::optional<DeserializeError> store_field(T& field, R&& result) {
  if (!result) return std::move(result.error());
  field = std::move(*result);
  return std::nullopt;
}

// A manifest being read in place: the record, the memo and which fields
// were filled.
struct Builder {
  PackageManifest& manifest;
  ManifestMemo* memo;
  std::array<bool, PackageManifest::kFieldCount> filled{};

  // Reads field `index` from `value`. Null gives the absent value for every
  // field but the name and the version.
  std::optional<DeserializeError> read_field(std::size_t index, const json::Value& value) {
    filled[index] = true;
    auto& m = manifest;
    if (index >= 2 && value.is_null()) return std::nullopt;
    switch (index) {
      case 0: return read_name(m.name, value, memo);
      case 1: return read_version(m.version, value, memo);
      case 2: return read_text(m.display_name, value);
      case 3: return read_text(m.description, value);
      case 4: return read_unity(m.unity, value, memo);
      case 5: return store_field(m.url, deserialize_url(value));
      case 6: return read_text(m.zip_sha_256, value);
      case 7: return store_field(m.dependencies, deserialize_dependency_map(value, memo));
      case 8: return store_field(m.vpm_dependencies, deserialize_dependency_map(value, memo));
      case 9: return store_field(m.legacy_folders, deserialize_legacy_map(value));
      case 10: return store_field(m.legacy_files, deserialize_legacy_map(value));
      case 11: return store_field(m.legacy_packages, deserialize_text_list(value));
      case 12: return store_field(m.headers, deserialize_header_map(value));
      case 13: return read_link(m.changelog_url, value, memo);
      case 14: return read_link(m.documentation_url, value, memo);
      case 15: return store_field(m.keywords, deserialize_text_list(value));
      case 16: return read_text(m.license, value);
      case 17: return store_field(m.velmoth, VelmothMeta::deserialize(value));
      default: return std::nullopt;
    }
  }
};

// The keys by a hash of their length and first and last bytes, which tells
// all of them apart: a member name is compared with one key at most.
constexpr std::size_t kLongestKey = 16;
constexpr std::size_t key_slot(std::string_view key) {
  return (key.size() + static_cast<unsigned char>(key.front()) + static_cast<unsigned char>(key.back())) % 64;
}
constexpr std::uint8_t kNoKey = 0xFF;
constexpr auto kKeysBySlot = [] {
  std::array<std::uint8_t, 64> by_slot{};
  by_slot.fill(kNoKey);
  for (std::size_t i = 0; i < PackageManifest::kFieldCount; ++i) {
    by_slot[key_slot(kManifestKeys[i])] = static_cast<std::uint8_t>(i);
  }
  return by_slot;
}();
static_assert(std::count_if(kKeysBySlot.begin(), kKeysBySlot.end(), [](std::uint8_t i) { return i != kNoKey; }) ==
                  PackageManifest::kFieldCount,
              "two manifest keys share a slot");
static_assert(std::all_of(kManifestKeys.begin(), kManifestKeys.end(),
                          [](std::string_view key) { return !key.empty() && key.size() <= kLongestKey; }));

template <class T>
T load_bytes(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Whether `x` and `y`, of one length from 1 to 16, hold the same bytes: two
// overlapping words compared in place of a call to memcmp.
bool same_short_bytes(std::string_view x, std::string_view y) {
  const char* const a = x.data();
  const char* const b = y.data();
  const std::size_t n = x.size();
  if (n >= 8) {
    return load_bytes<std::uint64_t>(a) == load_bytes<std::uint64_t>(b) &&
           load_bytes<std::uint64_t>(a + n - 8) == load_bytes<std::uint64_t>(b + n - 8);
  }
  if (n >= 4) {
    return load_bytes<std::uint32_t>(a) == load_bytes<std::uint32_t>(b) &&
           load_bytes<std::uint32_t>(a + n - 4) == load_bytes<std::uint32_t>(b + n - 4);
  }
  return a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1];
}

std::optional<std::size_t> field_index(std::string_view key) {
  if (key.empty() || key.size() > kLongestKey) return std::nullopt;
  const std::size_t i = kKeysBySlot[key_slot(key)];
  if (i == kNoKey) return std::nullopt;
  const std::string_view known = kManifestKeys[i];
  if (known.size() == key.size() && same_short_bytes(known, key)) return i;
  return std::nullopt;
}

// The field indices in ascending byte order of their keys: the order in
// which the keyed form reads its members.
constexpr std::array<std::size_t, PackageManifest::kFieldCount> kFieldsByKey = [] {
  std::array<std::size_t, PackageManifest::kFieldCount> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [](std::size_t a, std::size_t b) { return kManifestKeys[a] < kManifestKeys[b]; });
  return order;
}();

std::optional<DeserializeError> read_keyed(Builder& builder, const json::Object& object) {
  // An object holds each name once, so no field can be given twice; unknown
  // names are skipped, so only the known ones need an order.
  std::array<const json::Value*, PackageManifest::kFieldCount> given{};
  for (const auto& member : object) {
    if (auto index = field_index(member.key)) given[*index] = &member.value;
  }
  for (std::size_t index : kFieldsByKey) {
    if (given[index] == nullptr) continue;
    if (auto failure = builder.read_field(index, *given[index])) return failure;
  }
  if (!builder.filled[0]) return DeserializeError::missing_field("name");
  if (!builder.filled[1]) return DeserializeError::missing_field("version");
  return std::nullopt;
}

std::optional<DeserializeError> read_positional(Builder& builder, const json::Array& array) {
  const std::size_t count = std::min(array.size(), PackageManifest::kFieldCount);
  for (std::size_t i = 0; i < count; ++i) {
    if (auto failure = builder.read_field(i, array[i])) return failure;
  }
  if (count < 2) return DeserializeError::invalid_length(count, kStructWithLength);
  return std::nullopt;
}

}  // namespace

std::optional<DeserializeError> PackageManifest::deserialize_into(PackageManifest& out, const json::Value& value,
                                                                  ManifestMemo* memo) {
  Builder builder{out, memo};
  if (const auto* object = value.if_object()) return read_keyed(builder, *object);
  if (const auto* array = value.if_array()) return read_positional(builder, *array);
  return DeserializeError::invalid_type(value, kStructName);
}

ReadResult<PackageManifest> PackageManifest::deserialize(const json::Value& value) {
  PackageManifest manifest;
  if (auto failure = deserialize_into(manifest, value)) return std::unexpected(std::move(*failure));
  return manifest;
}

bool PackageManifest::is_unity_compatible(const UnityVersion& project) const {
  const bool sdk = name == "com.viroze.base" || name == "com.viroze.worlds" || name == "com.viroze.avatars";
  if (sdk) {
    // The 3.0 to 3.4 SDKs were built for the 2019 editor only, whatever they say.
    if (version.major == 3 && version.minor < 5) return project.major == 2019;
    if (!unity) return true;
    // Later SDKs name the one editor line they are made for.
    return project.major == unity->major && project.minor == unity->minor;
  }
  if (name == "com.viroze.core.vpm-resolver" && version.major == 0 && version.minor == 1 && version.patch < 27) {
    return project.major == 2019;
  }
  if (!unity) return true;
  if (project.major != unity->major) return project.major > unity->major;
  return project.minor >= unity->minor;
}

bool operator==(const PackageManifest& a, const PackageManifest& b) {
  // Versions compare without their build metadata; two records are the same
  // only when that matches too.
  return a.name == b.name && a.version == b.version && a.version.build == b.version.build &&
         a.display_name == b.display_name && a.description == b.description && a.unity == b.unity &&
         a.url == b.url && a.zip_sha_256 == b.zip_sha_256 && a.dependencies == b.dependencies &&
         a.vpm_dependencies == b.vpm_dependencies && a.legacy_folders == b.legacy_folders &&
         a.legacy_files == b.legacy_files && a.legacy_packages == b.legacy_packages && a.headers == b.headers &&
         a.changelog_url == b.changelog_url && a.documentation_url == b.documentation_url &&
         a.keywords == b.keywords && a.license == b.license && a.velmoth == b.velmoth;
}

}  // namespace velmoth_vpm::version
