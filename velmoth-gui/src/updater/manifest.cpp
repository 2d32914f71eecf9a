/*
 * Parses a release manifest from JSON into `RemoteRelease` and looks up a platform's download in
 * it. Static record shapes tell the JSON reader which fields exist, and callbacks receive each
 * field by its index in those tables. `parse_remote_release` handles the outer record and calls
 * `read_platform` for each entry of the platform map. The first error ends the parse, so a caller
 * gets a complete release or none.
 */
#include <orvandel/updater/manifest.hpp>

#include <support/json/reader.hpp>

namespace orvandel::updater {

namespace {

namespace json = support::json;

// The position in this array is the number the callback in `parse_remote_release` tests, and the
// alias below points "name" at position 0. Reordering the fields means changing both;
// `kPlatformFields` and `read_platform` are tied in the same way.
constexpr json::FieldSpec kReleaseFields[] = {{"version", true}, {"notes"}, {"platforms", true}};
constexpr json::AliasSpec kReleaseAliases[] = {{"name", 0}};
constexpr json::RecordShape kRelease{.name = "RemoteRelease", .fields = kReleaseFields, .aliases = kReleaseAliases};

constexpr json::FieldSpec kPlatformFields[] = {{"url", true}, {"signature", true}, {"args"}, {"sha256"}};
constexpr json::RecordShape kPlatform{.name = "ReleaseManifestPlatform", .fields = kPlatformFields};

json::Status read_text(json::Reader& r, std::string& into) {
  auto text = r.read_string();
  if (!text) return std::unexpected(std::move(text).error());
  into = std::string(*text);
  return {};
}

json::Result<ReleaseManifestPlatform> read_platform(json::Reader& r) {
  ReleaseManifestPlatform entry;
  json::Status s = json::read_record(r, kPlatform, [&](json::Reader& r, std::size_t field) -> json::Status {
    if (field == 0) return read_text(r, entry.url);
    if (field == 1) return read_text(r, entry.signature);
    if (field == 3) {
      auto digest = json::read_optional(r, [](json::Reader& r) -> json::Result<std::string> {
        auto text = r.read_string();
        if (!text) return std::unexpected(std::move(text).error());
        return std::string(*text);
      });
      if (!digest) return std::unexpected(std::move(digest).error());
      entry.sha256 = std::move(*digest);
      return {};
    }
    // Only field 2, "args", gets this far, since the other three have returned above.
    auto args = json::read_string_list(r);
    if (!args) return std::unexpected(std::move(args).error());
    entry.args = std::move(*args);
    return {};
  });
  if (!s) return std::unexpected(std::move(s).error());
  return entry;
}

}  // namespace

// The pointer refers into `platforms`, so it lasts only as long as this release and is invalidated
// when the vector grows.
const ReleaseManifestPlatform* RemoteRelease::platform(std::string_view key) const {
  for (const auto& [name, entry] : platforms) {
    if (name == key) return &entry;
  }
  return nullptr;
}

std::expected<RemoteRelease, json::Error> parse_remote_release(std::string_view bytes) {
  json::Reader r(bytes);
  RemoteRelease release;
  json::Status s = json::read_record(r, kRelease, [&](json::Reader& r, std::size_t field) -> json::Status {
    if (field == 0) {
      auto text = r.read_string("a version");
      if (!text) return std::unexpected(std::move(text).error());
      auto version = SemVer::parse(*text);
      // The failure is built through the reader so that a malformed version is reported as a JSON
      // error like the others.
      if (!version) return std::unexpected(r.invalid_value(json::Unexpected::of_string(*text), "a semantic version"));
      release.version = std::move(*version);
      return {};
    }
    if (field == 1) {
      auto notes = json::read_optional(r, [](json::Reader& r) -> json::Result<std::string> {
        auto text = r.read_string();
        if (!text) return std::unexpected(std::move(text).error());
        return std::string(*text);
      });
      if (!notes) return std::unexpected(std::move(notes).error());
      release.notes = std::move(*notes);
      return {};
    }
    return json::read_map(r, [&](json::Reader& r, std::string_view name) -> json::Status {
      // Copied before `read_platform` moves the reader on, so the key does not depend on the view
      // staying valid.
      std::string key(name);
      auto entry = read_platform(r);
      if (!entry) return std::unexpected(std::move(entry).error());
      // A repeated key replaces the value but keeps its first place: keys a, b, a leave a (with
      // the last value), then b. This keeps each key unique for `platform`.
      for (auto& [existing, value] : release.platforms) {
        if (existing == key) {
          value = std::move(*entry);
          return {};
        }
      }
      release.platforms.emplace_back(std::move(key), std::move(*entry));
      return {};
    });
  });
  if (!s) return std::unexpected(std::move(s).error());
  // Anything but white space after the manifest's closing brace makes the whole parse fail.
  if (auto end = r.end(); !end) return std::unexpected(std::move(end).error());
  return release;
}

}  // namespace orvandel::updater
