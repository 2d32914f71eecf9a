// Reading repository index documents and the repository cache files, and
// downloading index documents.

#include <velmoth_vpm/repository/remote.hpp>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/json/value_reader.hpp>
#include <support/log/log.hpp>
#include <velmoth_vpm/repository/headers_field.hpp>
#include <velmoth_vpm/traits/fetch.hpp>
#include <velmoth_vpm/utils/json_file.hpp>

namespace velmoth_vpm::repository {

namespace json = support::json;
using support::error::ErrorKind;
using support::error::IoError;

namespace {

constexpr std::string_view remote_target = "velmoth_vpm::repository::remote";

// Null gives an empty optional, the same as a member that is absent, while a value of another kind
// is an error that fails the whole document.
json::Result<std::optional<std::string>> optional_text(const json::Value& v) {
  if (v.is_null()) return std::optional<std::string>();
  auto text = json::expect_string(v, "a string");
  if (!text) return std::unexpected(std::move(text).error());
  return std::optional<std::string>(std::string(*text));
}

// Like `optional_text`, but the text must also parse as a URL. A text that does not parse is an
// error rather than an empty result, and the message quotes it.
json::Result<std::optional<support::url::Url>> optional_url(const json::Value& v) {
  if (v.is_null()) return std::optional<support::url::Url>();
  auto text = json::expect_string(v, "a string representing an URL");
  if (!text) return std::unexpected(std::move(text).error());
  auto url = support::url::Url::parse(*text);
  if (!url) {
    return std::unexpected(
        json::Error::custom(fmt::format("{}: {}", support::url::to_string(url.error()), json::quote(*text))));
  }
  return std::optional<support::url::Url>(std::move(*url));
}

// Asks for the members of a manifest ahead of its reading: the manifests of
// a large listing lie far apart in the document's memory, and each would
// otherwise wait on its members and again on its texts.
void prefetch_members(const json::Value& manifest) {
  if (const auto* object = manifest.if_object()) {
    const char* at = reinterpret_cast<const char*>(object->begin());
    // There is nothing to fetch without a member array, and offsets from a null pointer would be
    // meaningless.
    if (at == nullptr) return;
    // The object's header sits just before its members.
    for (int line = -1; line < 8; ++line) __builtin_prefetch(at + line * 64);
  }
}

// The same for the texts and inner maps of a manifest whose members are at hand.
void prefetch_texts(const json::Value& manifest) {
  // This loop reads the members themselves, so it pays off when `prefetch_members` was called for
  // the same manifest a step earlier.
  if (const auto* object = manifest.if_object()) {
    for (const auto& member : *object) {
      if (const auto* text = member.value.if_string()) {
        __builtin_prefetch(text->data());
      } else if (const auto* inner = member.value.if_object()) {
        __builtin_prefetch(inner->begin());
      }
    }
  }
}

// Treats two kinds of bad input differently. A key that is no version fails the whole reading,
// while a manifest that does not read is logged and left out, so one broken package version does
// not cost the user the repository.
json::Status read_versions(const std::string& package, const json::Value& value, PackageVersions& out,
                           version::ManifestMemo& memo) {
  auto versions = json::expect_object(value, "a map of versions to package manifests");
  if (!versions) return std::unexpected(std::move(versions).error());
  const json::Object& listed = **versions;
  out.versions.reserve(listed.size());
  const json::Member* const members = listed.begin();
  const std::size_t count = listed.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Two manifests ahead the members, one ahead their texts.
    if (i + 2 < count) prefetch_members(members[i + 2].value);
    if (i + 1 < count) prefetch_texts(members[i + 1].value);
    const std::string_view key = members[i].key;
    const json::Value& v = members[i].value;
    const version::Version* parsed = memo.version(key);
    if (parsed == nullptr) {
      json::Error e = json::Error::invalid_value(json::Unexpected::of_string(key), "valid version");
      // The error's path is built from the inside out: the version key is put in front here, and
      // `read_packages` puts "versions" before that.
      e.prepend(json::PathSegment::of_key(members[i].key));
      return std::unexpected(std::move(e));
    }
    // Each manifest is read straight into its place in the map. A key equal
    // but for build metadata keeps its first place and takes the later
    // manifest, when that one reads.
    auto [at, added] = out.versions.try_emplace(*parsed);
    std::optional<version::DeserializeError> failure;
    if (added) {
      failure = version::PackageManifest::deserialize_into(at->second, v, &memo);
    } else {
      // Read into a separate manifest first, so that a failure leaves the earlier one in the map
      // untouched.
      version::PackageManifest later;
      failure = version::PackageManifest::deserialize_into(later, v, &memo);
      if (!failure) at->second = std::move(later);
    }
    if (failure) {
      support::log::warn(remote_target, "Error deserializing package manifest for {}@{}: {}", package,
                         version::Version::parse(key)->to_string(), failure->to_string());
      // `try_emplace` has already put a blank manifest into the map, which would otherwise be
      // listed as a version. When the key was there before, the entry holds an earlier good
      // manifest and stays.
      if (added) out.versions.erase(at);
    }
  }
  return {};
}

// Fills `out` package by package. Each `PackageVersions` is built aside and inserted once its
// versions are read, so an error never leaves a half-read package in `out`.
json::Status read_packages(const json::Value& value, version::InsertionOrderedMap<PackageVersions>& out,
                           version::ManifestMemo& memo) {
  auto packages = json::expect_object(value, "a map of package names to package versions");
  if (!packages) return std::unexpected(std::move(packages).error());
  out.reserve((*packages)->size());
  return json::for_each_member(**packages, [&](std::string_view name, const json::Value& v) -> json::Status {
    auto package = json::expect_object(v, "a map of package versions");
    if (!package) return std::unexpected(std::move(package).error());
    PackageVersions versions;
    std::string key(name);
    // A package without "versions" is no error: it is inserted below with an empty list.
    if (const auto* listed = (*package)->find("versions")) {
      json::Status s = read_versions(key, *listed, versions, memo);
      if (!s) {
        json::Error e = std::move(s).error();
        e.prepend(json::PathSegment::of_key("versions"));
        return std::unexpected(std::move(e));
      }
    }
    out.insert(std::move(key), std::move(versions));
    return {};
  });
}

}  // namespace

// For callers without a memo of their own; this one lasts for a single document. A caller reading
// several documents can pass one memo to the other overload and share the parsed texts between
// them.
std::expected<RepositoryDocument, IoError> ParsedRepository::deserialize(json::Object object) {
  // The versions of a listing share most of their range texts.
  version::ManifestMemo memo;
  return deserialize(std::move(object), memo);
}

// Builds the typed view from the object and returns the two together. Keys the view does not know
// are passed over here but remain in the object, which is how they survive when the document is
// written again.
std::expected<RepositoryDocument, IoError> ParsedRepository::deserialize(json::Object object,
                                                                         version::ManifestMemo& memo) {
  ParsedRepository view;
  json::Status s = json::for_each_member(object, [&](std::string_view key, const json::Value& v) -> json::Status {
    if (key == "id" || key == "name") {
      auto text = optional_text(v);
      if (!text) return std::unexpected(std::move(text).error());
      (key == "id" ? view.id : view.name) = std::move(*text);
    } else if (key == "url") {
      auto url = optional_url(v);
      if (!url) return std::unexpected(std::move(url).error());
      view.url = std::move(*url);
    } else if (key == "packages") {
      // Emptied first, so the member replaces what was read before instead of adding to it.
      view.packages.clear();
      return read_packages(v, view.packages, memo);
    }
    return {};
  });
  if (!s) return std::unexpected(IoError(ErrorKind::InvalidData, s.error().to_string()));
  // The object is moved only now, after the last read of its members.
  return RepositoryDocument{std::move(object), std::move(view)};
}

namespace {

// Where the file of a cache text is, when its document is left there.
struct FilePlace {
  // Both members are references, so a `FilePlace` must not outlive the path and stamp it was made
  // from. `parse_file` keeps one just for the length of its call.
  const std::filesystem::path& path;
  const FileStamp& stamp;
};

// Shared by `parse` and `parse_file`. `memo` may be null, and `file` has an effect only together
// with a memo, since the branch without one returns before looking at it.
std::expected<LocalCachedRepository, IoError> parse_cache(std::string_view bytes, const std::filesystem::path& path,
                                                          version::ManifestMemo* memo, const FilePlace* file) {
  // The order here gives the numbers that the switch below uses: 0 is "repo", 1 is "headers", and
  // the default case is "velmoth". Adding or moving a field means changing the switch with it.
  static constexpr json::FieldSpec fields[] = {{"repo", true}, {"headers", false}, {"velmoth", false}};
  static constexpr json::RecordShape shape{.name = "LocalCachedRepository", .fields = fields};
  json::Reader r(json::strip_bom(bytes));
  std::optional<RepositoryDocument> repo;
  HeaderMap headers;
  std::optional<RepositoryCacheMeta> meta;
  json::Status s = json::read_record(r, shape, [&](json::Reader& r, std::size_t field) -> json::Status {
    switch (field) {
      case 0: {
        if (memo == nullptr) {
          auto document = RepositoryDocument::deserialize(r, &ParsedRepository::deserialize);
          if (!document) return std::unexpected(std::move(document).error());
          repo.emplace(std::move(*document));
          return {};
        }
        // As `RepositoryDocument::deserialize` does, with the caller's memo.
        r.skip_whitespace();
        const std::size_t begin = r.offset();
        auto captured = capture_json_object(r);
        if (!captured) return std::unexpected(std::move(captured).error());
        auto document = ParsedRepository::deserialize(std::move(*captured), *memo);
        // The callback has to answer with a JSON status, so the I/O error is turned into a reader
        // error here and into an `IoError` again at the end.
        if (!document) return std::unexpected(r.custom(document.error().to_string()));
        // The view has been built by now, so the captured object in memory can give way to a note
        // of where it lies in the file. `to_json` reads it back from there when needed.
        if (file != nullptr) {
          // Places in the file: the reader's text starts after any byte order mark.
          const std::size_t mark = bytes.size() - r.input().size();
          document->captured = CapturedObject::in_file(file->path, file->stamp, mark + begin, mark + r.offset());
        }
        repo.emplace(std::move(*document));
        return {};
      }
      case 1: {
        auto read = deserialize_headers_field(r);
        if (!read) return std::unexpected(std::move(read).error());
        headers = std::move(*read);
        return {};
      }
      default: {
        auto read = RepositoryCacheMeta::deserialize(r);
        if (!read) return std::unexpected(std::move(read).error());
        meta = std::move(*read);
        return {};
      }
    }
  });
  // Checked only after a good record, so the first error is the one reported. Anything but white
  // space after the record is an error as well.
  if (s) s = r.end();
  if (!s) return std::unexpected(utils::syntax_error(path, s.error()));
  // `repo` is known to be set here: the shape marks the field as required, so a record without it
  // has already failed.
  return LocalCachedRepository{std::move(*repo), std::move(headers), std::move(meta)};
}

}  // namespace

std::expected<LocalCachedRepository, IoError> LocalCachedRepository::parse(std::string_view bytes,
                                                                           const std::filesystem::path& path,
                                                                           version::ManifestMemo* memo) {
  // No file place is given, so with a memo the captured document stays in memory.
  return parse_cache(bytes, path, memo, nullptr);
}

std::expected<LocalCachedRepository, IoError> LocalCachedRepository::parse_file(std::string_view bytes,
                                                                                const std::filesystem::path& path,
                                                                                const FileStamp& stamp,
                                                                                version::ManifestMemo& memo) {
  const FilePlace file{path, stamp};
  return parse_cache(bytes, path, &memo, &file);
}

// Writes the cache file's text from the captured document, not from the view, so members the view
// does not know are written too. A change made to the view alone does not show up in the result.
// It can fail, because a document left in its file has to be read again first.
std::expected<std::string, IoError> LocalCachedRepository::to_json() const {
  // Declared outside the block below because `captured` may point into it until the document is
  // written.
  std::optional<json::Object> read_again;
  const json::Object* captured = repo.captured.held();
  if (captured == nullptr) {
    auto read = repo.captured.read();
    if (!read) return std::unexpected(std::move(read).error());
    captured = &read_again.emplace(std::move(*read));
  }
  std::string out;
  json::Writer w(out, json::CrlfJsonFormatter{});
  w.begin_object();
  w.key("repo").begin_object();
  for (const auto& member : *captured) w.member(member.key, member.value);
  w.end_object();
  // Empty headers are left out, whereas metadata is written whenever there is any: with an empty
  // tag it becomes {}, which reads back as metadata and not as none.
  if (!headers.empty()) serialize_headers_field(w, headers);
  if (velmoth) {
    w.key("velmoth");
    velmoth->serialize(w);
  }
  w.end_object();
  return out;
}

}  // namespace velmoth_vpm::repository

// ---- download ----

namespace velmoth_vpm::repository {

namespace {

// Turns a response body into a document with both a URL and an id. Whatever the index leaves out
// is filled in twice, in the view and in the captured object, so that the text written from the
// object later agrees with the view.
std::expected<DownloadedRepository, IoError> read_downloaded(std::string_view body, const support::url::Url& url,
                                                             std::optional<std::string> etag) {
  json::Reader r(json::strip_bom(body));
  auto object = capture_json_object(r);
  // The end is checked only when the object was read; the good status otherwise is a filler, and
  // the next line looks at `object` first.
  json::Status ended = object ? r.end() : json::Status{};
  if (!object || !ended) {
    const json::Error& e = object ? ended.error() : object.error();
    // A body that stops too early gets an error kind of its own, apart from one that is malformed.
    return std::unexpected(IoError(e.is_eof() ? ErrorKind::UnexpectedEof : ErrorKind::InvalidData, e.to_string()));
  }
  auto document = ParsedRepository::deserialize(std::move(*object));
  if (!document) return std::unexpected(std::move(document).error());
  auto& view = document->view;
  // The URL is settled before the id, since the id falls back to it. An index with neither gets
  // the download address for both; one with a "url" but no "id" takes its own "url" as the id, not
  // the address it was fetched from.
  if (!view.url) {
    view.url = url;
    document->captured.held()->insert("url", json::Value(url.href()));
  }
  if (!view.id) {
    view.id = view.url->href();
    document->captured.held()->insert("id", json::Value(*view.id));
  }
  return DownloadedRepository{std::move(*document), std::move(etag)};
}

}  // namespace

// The result has three forms: an error, an empty optional when the fetch brought no body, and a
// document with the entity tag that came with it. A caller passing `etag` has to handle the empty
// case by keeping what it has.
io::IoResult<std::optional<DownloadedRepository>> download_remote_repository(
    const support::http::Client& client, const support::url::Url& url, const version::HeaderMap& headers,
    const std::optional<std::string>& etag, const support::tasks::Clock& clock) {
  auto fetched = traits::fetch_with_etag(client, url, headers, etag, clock);
  if (!fetched) return std::unexpected(std::move(fetched).error());
  auto* body = std::get_if<traits::FetchedBody>(&*fetched);
  if (body == nullptr) return std::optional<DownloadedRepository>();
  auto downloaded = read_downloaded(body->body, url, std::move(body->etag));
  if (!downloaded) return std::unexpected(std::move(downloaded).error());
  return std::optional<DownloadedRepository>(std::move(*downloaded));
}

// Same path as above with no entity tag, which lets the caller have a plain document instead of an
// optional one.
io::IoResult<DownloadedRepository> download_remote_repository_no_etag(const support::http::Client& client,
                                                                      const support::url::Url& url,
                                                                      const version::HeaderMap& headers,
                                                                      const support::tasks::Clock& clock) {
  auto downloaded = download_remote_repository(client, url, headers, std::nullopt, clock);
  if (!downloaded) return std::unexpected(std::move(downloaded).error());
  // Without an entity tag a 304 is read as a body, so there is always a document.
  return std::move(**downloaded);
}

}  // namespace velmoth_vpm::repository
