/*
 * Reads a package manifest from JSON bytes and turns it into a PackageManifest.
 * LooseManifest::deserialize gives read_record the key table and a callback, and read_field picks
 * the reader for the member that belongs to a key's index. The first failure ends the read and
 * comes back as an InvalidData error that names the path. into_manifest is the second step and
 * moves the members over.
 */
#include <velmoth_vpm/version/loose_manifest.hpp>

#include <array>

#include <fmt/format.h>

#include <support/json/reader.hpp>
#include <support/text/utf8.hpp>

namespace velmoth_vpm::version {

namespace json = support::json;
using json::Reader;
using json::Status;

namespace {

// The manifest's keys; only the name and the version are required.
constexpr auto kFields = [] {
  std::array<json::FieldSpec, PackageManifest::kFieldCount> fields{};
  // The position in kManifestKeys is the index read_field switches on, so reordering the keys
  // means renumbering its cases.
  for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = {kManifestKeys[i], i < 2};
  return fields;
}();

const json::RecordShape kShape{
    .name = "LooseManifest",
    .fields = kFields,
    .repeated = json::RepeatedKey::KeepFirst,
};

// The path as it is shown in a message: bytes that are not UTF-8 become U+FFFD.
std::string displayed_path(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto c = support::text::decode_utf8(bytes, i);
    if (c.valid) {
      out.append(bytes, i, c.length);
    } else {
      out += "\xEF\xBF\xBD";
    }
    // Invalid bytes advance by c.length too, so decode_utf8 has to report at least 1 for them or
    // the loop would not end.
    i += c.length;
  }
  return out;
}

Status read_name(Reader& r, std::string& out) {
  auto text = r.read_string("a string");
  if (!text) return std::unexpected(std::move(text).error());
  if (auto refused = check_package_name(*text)) return std::unexpected(r.custom(std::move(*refused)));
  // Written only once the check has passed, so a refused name leaves out unchanged.
  out.assign(*text);
  return {};
}

// Moves a reader's value into its member, or passes the error on and leaves the member as it was.
// An lvalue given as result is moved from as well, so it must not be used afterwards.
template <class T, class R>
Status store(T& field, R&& result) {
  if (!result) return std::unexpected(std::move(result).error());
  field = std::move(*result);
  return {};
}

Status read_field(Reader& r, LooseManifest& m, std::size_t index) {
  switch (index) {
    case 0: return read_name(r, m.name);
    case 1: return store(m.version, Version::deserialize(r));
    case 2: return store(m.display_name, read_loose_optional_text(r));
    case 3: return store(m.description, read_loose_optional_text(r));
    case 4: return store(m.unity, read_loose_unity(r));
    case 5: return store(m.url, read_loose_url(r));
    case 6: return store(m.zip_sha_256, read_loose_optional_text(r));
    case 7: return store(m.dependencies, read_loose_dependency_map(r));
    case 8: return store(m.vpm_dependencies, read_loose_dependency_map(r));
    case 9: return store(m.legacy_folders, read_loose_legacy_map(r));
    case 10: return store(m.legacy_files, read_loose_legacy_map(r));
    case 11: return store(m.legacy_packages, read_loose_text_list(r));
    case 12: return store(m.headers, read_loose_header_map(r));
    case 13: return store(m.changelog_url, read_loose_url(r));
    case 14: return store(m.documentation_url, read_loose_url(r));
    case 15: return store(m.keywords, read_loose_text_list(r));
    case 16: return store(m.license, read_loose_optional_text(r));
    case 17: return store(m.velmoth, LooseVelmothMeta::deserialize(r));
    // An index without a case still has its value skipped, which leaves the reader behind that
    // value.
    default: return r.skip_value();
  }
}

}  // namespace

std::expected<LooseManifest, support::error::IoError> LooseManifest::deserialize(std::string_view bytes,
                                                                                const std::filesystem::path& path) {
  Reader reader(json::strip_bom(bytes));
  LooseManifest manifest;
  Status read = json::read_record(reader, kShape,
                                  [&](Reader& r, std::size_t index) { return read_field(r, manifest, index); });
  // Members read before the failure are dropped with the local manifest; the caller gets only the
  // error.
  if (!read) {
    // The reader's failure, with its key path and place, is the cause.
    return std::unexpected(support::error::IoError(support::error::ErrorKind::InvalidData, read.error().to_string())
                               .context(fmt::format("syntax error loading {}", displayed_path(path))));
  }
  return manifest;
}

// Callable only on an rvalue, as in std::move(loose).into_manifest(), because the members are
// moved out. A member missing from this list would keep its default in the result without a
// compile error.
PackageManifest LooseManifest::into_manifest() && {
  PackageManifest m;
  m.name = std::move(name);
  m.version = std::move(version);
  m.display_name = std::move(display_name);
  m.description = std::move(description);
  m.unity = unity;
  m.url = std::move(url);
  m.zip_sha_256 = std::move(zip_sha_256);
  m.dependencies = std::move(dependencies);
  m.vpm_dependencies = std::move(vpm_dependencies);
  m.legacy_folders = std::move(legacy_folders);
  m.legacy_files = std::move(legacy_files);
  m.legacy_packages = std::move(legacy_packages);
  m.headers = std::move(headers);
  m.changelog_url = std::move(changelog_url);
  m.documentation_url = std::move(documentation_url);
  m.keywords = std::move(keywords);
  m.license = std::move(license);
  // Not moved over like the others: into_meta first converts it to the type the manifest holds.
  m.velmoth = std::move(velmoth).into_meta();
  return m;
}

}  // namespace velmoth_vpm::version
