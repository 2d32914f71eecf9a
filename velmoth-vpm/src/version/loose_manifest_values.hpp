#pragma once
// The value readers of the tolerant package-manifest reader: each reads one
// value from the streaming JSON reader and yields the field's value, or the
// field's empty value when the value cannot be used. A value that is refused
// is passed over whole (to its closing bracket), and nothing is reported:
// these readers fail only on malformed JSON. One bad element refuses a whole
// list and one bad member value a whole map; there is no partial result.
//
// Maps keep the order of the text; a member name given twice keeps its first
// place and takes its last value (in a legacy map it is simply replaced).

#include <optional>
#include <string>
#include <vector>

#include <support/json/reader.hpp>
#include <support/url/url.hpp>
#include <velmoth_vpm/version/dependency_map.hpp>
#include <velmoth_vpm/version/manifest_values.hpp>
#include <velmoth_vpm/version/unity_version.hpp>

namespace velmoth_vpm::version {

/// The tolerant form of `VelmothMeta` ("velmoth" of a package.json).
struct LooseVelmothMeta {
  YankState yanked;
  std::vector<std::string> aliases;

  /// An object: "yanked" and "aliases", each read tolerantly; for any member
  /// name met twice the first occurrence counts. An array: yanked, then
  /// aliases; more than two elements refuse the whole metadata. Anything else
  /// (null included) gives the default.
  static support::json::Result<LooseVelmothMeta> deserialize(support::json::Reader& r);

  /// The same values as the manifest's family metadata.
  [[nodiscard]] VelmothMeta into_meta() && { return VelmothMeta{std::move(yanked), std::move(aliases)}; }

  friend bool operator==(const LooseVelmothMeta&, const LooseVelmothMeta&) = default;
};

/// false, true or a string (also an empty one); anything else gives `NotYanked`.
support::json::Result<YankState> read_loose_yank_state(support::json::Reader& r);

/// A string (as written, an empty one included); anything else gives none.
support::json::Result<std::optional<std::string>> read_loose_optional_text(support::json::Reader& r);

/// A string in the form "major" or "major.minor"; anything else gives none.
support::json::Result<std::optional<PartialUnityVersion>> read_loose_unity(support::json::Reader& r);

/// A string holding an absolute URL; anything else (a relative or blank text
/// included) gives none.
support::json::Result<std::optional<support::url::Url>> read_loose_url(support::json::Reader& r);

/// An array of strings; anything else gives the empty list.
support::json::Result<std::vector<std::string>> read_loose_text_list(support::json::Reader& r);

/// An object of version range texts; anything else gives the empty map.
support::json::Result<DependencyMap> read_loose_dependency_map(support::json::Reader& r);

/// An object of strings; anything else gives the empty map.
support::json::Result<HeaderMap> read_loose_header_map(support::json::Reader& r);

/// An object whose values are strings or null (no GUID); anything else gives the empty map.
support::json::Result<LegacyMap> read_loose_legacy_map(support::json::Reader& r);

}  // namespace velmoth_vpm::version
