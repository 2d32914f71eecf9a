#pragma once
// A package repository as held in memory: the document's JSON object exactly
// as read (or where to read it again), so that it is written back with every
// member it had, together with its typed view.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <support/error/error.hpp>
#include <support/json/reader.hpp>
#include <support/json/value.hpp>
#include <support/text/debug.hpp>
#include <support/url/url.hpp>
#include <velmoth_vpm/repository/cache_meta.hpp>
#include <velmoth_vpm/version/dependency_map.hpp>
#include <velmoth_vpm/version/package_manifest.hpp>
#include <velmoth_vpm/version/version.hpp>
#include <velmoth_vpm/version/version_map.hpp>

namespace velmoth_vpm::repository {

/// The versions of one package. Keys compare and hash on major, minor, patch
/// and prerelease, so versions that differ only in build metadata are one
/// key. No promised order.
struct PackageVersions {
  version::VersionMap versions;

  friend bool operator==(const PackageVersions&, const PackageVersions&) = default;
};

/// The typed view of a repository document. Every part may be missing: the
/// document {} is a repository without id, address, name or packages.
struct ParsedRepository {
  std::optional<std::string> id;
  /// Held parsed and normalised; the captured object keeps the text as it was.
  std::optional<support::url::Url> url;
  std::optional<std::string> name;
  /// Package name to its versions, in document order.
  version::InsertionOrderedMap<PackageVersions> packages;

  /// Builds the document of a repository index object, which it takes over
  /// and keeps as it stands; the view is read from it without changing it
  /// (nothing of it is copied but the texts the view holds). A wrong shape
  /// fails the whole document with an invalid-data error, its text the key
  /// path of the failing value, ": " and the reader's message (the message
  /// alone at the root): "id" and "name" must be strings or null, "url" a
  /// string holding an absolute URL or null, "packages" an object of
  /// objects whose "versions" is an object keyed by full versions. A version
  /// whose manifest cannot be read is left out of the view with a warning
  /// and stays in the object. Two version keys equal but for build metadata
  /// are one version: the later manifest under the first key.
  static std::expected<struct RepositoryDocument, support::error::IoError> deserialize(
      support::json::Object object);
  /// The same, reading the manifests through `memo`, which a caller reading
  /// several documents on one thread may pass to each.
  static std::expected<struct RepositoryDocument, support::error::IoError> deserialize(support::json::Object object,
                                                                                       version::ManifestMemo& memo);
};

struct RepositoryDocument;

/// The typed reading of a captured document: takes the object over, reads
/// the view from it and returns the document holding the object itself
/// with its view, or an invalid-data error whose text is the key path inside
/// the document, ": " and the message (the message alone at the root).
using TypedDocumentReader = std::expected<RepositoryDocument, support::error::IoError> (*)(
    support::json::Object captured);

/// What a file looked like when it was read: a file of another device,
/// number, size or change time is taken for another file.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;

  /// The stamp of the open file `fd`, or the reason it cannot be had.
  static std::expected<FileStamp, support::error::IoError> of(int fd);

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

/// The object of a captured document: held, or left in the cache file it was
/// read from. The repository holder loads every cache file at start and
/// reads only the typed view of each after that, so it keeps no second copy
/// of the documents: each is read again from its file in the rare case it is
/// written back unchanged, and only from the very file it was read from.
class CapturedObject {
 public:
  CapturedObject() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): a held object is a captured one.
  CapturedObject(support::json::Object object) : object_(std::move(object)) {}

  /// The object at bytes [begin, end) of the file at `path` (absolute), which
  /// had `stamp` when it was read whole and the object found there.
  static CapturedObject in_file(std::filesystem::path path, FileStamp stamp, std::size_t begin, std::size_t end);

  /// The held object, or null for one left in its file.
  [[nodiscard]] const support::json::Object* held() const { return place_ ? nullptr : &object_; }
  [[nodiscard]] support::json::Object* held() { return place_ ? nullptr : &object_; }

  /// The object: a copy of the held one, or read again from its file, which
  /// must still have its stamp: else the invalid-data error "{path} changed
  /// since it was read", or the error that reading it gave.
  [[nodiscard]] std::expected<support::json::Object, support::error::IoError> read() const;

 private:
  struct Place {
    std::filesystem::path path;
    FileStamp stamp;
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  support::json::Object object_;
  std::optional<Place> place_;
};

/// Both parts are built together; the typed reading leaves the object as it
/// is, so `captured` is exactly what was read and is what the cache writer writes
/// back as "repo".
struct RepositoryDocument {
  /// Every member in the order its name first appeared, at every depth; a
  /// repeated name holds its first place and its last value.
  CapturedObject captured;
  ParsedRepository view;

  /// Reads the value in hand (the cache file's "repo"): captures it as an
  /// object (`capture_json_object`) and hands it to `typed`. A failure of
  /// the typed reading becomes a failure of this value whose message is the
  /// typed reader's text, with this value's key path and the place just
  /// after its end. Nothing of the document survives a failure.
  [[nodiscard]] static support::json::Result<RepositoryDocument> deserialize(support::json::Reader& r,
                                                               TypedDocumentReader typed);
};

/// Captures the value in hand whole as an ordered object: any other value,
/// null included, expects "a map". Members keep the order in which their
/// names first appear, a repeated name takes the later value, to any depth
/// the reader allows; a failure inside carries the key path down to the
/// failing value.
[[nodiscard]] support::json::Result<support::json::Object> capture_json_object(support::json::Reader& r);

/// The content of one repository cache file: the document, the request
/// headers that its downloads send, and the metadata of its last download.
struct LocalCachedRepository {
  RepositoryDocument repo;
  version::HeaderMap headers;
  std::optional<RepositoryCacheMeta> velmoth;

  /// Reads a cache file's bytes (a leading UTF-8 byte order mark skipped;
  /// only white space may follow the value): an object with the required
  /// "repo" and the optional "headers" and "velmoth" (other keys passed
  /// over, one of the three given twice fails), or the same as an array by
  /// position. Any failure is the invalid-data error "syntax error loading
  /// {path}: {reader's text}"; `path` is used only there. The manifests are
  /// read through `memo` when one is given.
  static std::expected<LocalCachedRepository, support::error::IoError> parse(std::string_view bytes,
                                                                             const std::filesystem::path& path,
                                                                             version::ManifestMemo* memo = nullptr);
  /// The same for the whole text of the file at `path` (absolute) with
  /// `stamp`, leaving the document in the file (`CapturedObject::in_file`).
  static std::expected<LocalCachedRepository, support::error::IoError> parse_file(std::string_view bytes,
                                                                                  const std::filesystem::path& path,
                                                                                  const FileStamp& stamp,
                                                                                  version::ManifestMemo& memo);

  /// The cache file's text: "repo" as captured, "headers" when there are
  /// any, "velmoth" when there is metadata; CR LF line breaks, two-space
  /// indentation, no final line break. Reads back to an equal value. Fails
  /// only when "repo" was left in its file and cannot be read from there
  /// (`CapturedObject::read`).
  [[nodiscard]] std::expected<std::string, support::error::IoError> to_json() const;
};

/// 'LocalCachedRepository { id: Some("..."), url: Some("..."), name: None,
/// packages: ["com.a"], headers: {"Authorization": <redacted>}, etag: Some("...") }':
/// package names only, and header names only, every value written as
/// <redacted>, since request headers are often credentials.
void debug_fmt(support::text::DebugWriter& w, const LocalCachedRepository& cache);

/// Header names with every value written as <redacted>.
void debug_redacted_headers(support::text::DebugWriter& w, const version::HeaderMap& headers);

}  // namespace velmoth_vpm::repository
