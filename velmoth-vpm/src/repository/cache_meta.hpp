#pragma once
// The metadata of a repository's last download, kept in its cache file under
// "velmoth": the entity tag the server sent with the document.

#include <optional>
#include <string>

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>

namespace velmoth_vpm::repository {

/// The empty entity tag means that none is known. A cache file without this
/// record (or with null in its place) has no metadata, which is a different
/// value from metadata with an empty tag.
struct RepositoryCacheMeta {
  std::string etag;

  /// The value of "velmoth": null gives no metadata; an object with an
  /// optional "etag" string (other keys skipped, a second "etag" fails with
  /// "duplicate field `etag`"); or an array of at most one element, the tag.
  /// A tag that is no string, null included, expects "a string"; a value of
  /// another kind expects "struct VelmothMeta".
  [[nodiscard]] static support::json::Result<std::optional<RepositoryCacheMeta>> deserialize(support::json::Reader& r);

  /// Writes the value of "velmoth": {"etag": ...} when the tag is not empty,
  /// else {}.
  void serialize(support::json::Writer& w) const;

  friend bool operator==(const RepositoryCacheMeta&, const RepositoryCacheMeta&) = default;
};

}  // namespace velmoth_vpm::repository
