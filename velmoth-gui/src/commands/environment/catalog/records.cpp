/*
 * Writes the package catalog as compact JSON, reads that text back, and loads it from the cache
 * file with a verdict on its age. The writers append to one string; the readers pass one
 * json::Reader down from the document to its records, lists and single values, and the first
 * failure travels back up and ends the read. The order of a record's field table gives the index
 * its reader works with, so table, reader and written keys have to change together. Loading a
 * cache file turns every failure into an empty result.
 */
#include <orvandel/commands/environment/catalog/records.hpp>

#include <sys/stat.h>

#include <limits>

#include <fmt/format.h>

#include <support/json/writer.hpp>

#include <orvandel/commands/environment/catalog/cache_files.hpp>
#include <orvandel/commands/environment/catalog/json_fields.hpp>

namespace orvandel::commands::environment::catalog {

namespace fs = std::filesystem;
namespace json = support::json;

CatalogRepo catalog_repo_record_clone(const CatalogRepo& repo) {
  // The values go in by position, so their order here must follow the record's own members.
  return CatalogRepo{repo.url, repo.name, repo.title, repo.package_ids};
}

namespace {
namespace catalog_json {

// ---- writing ----

void put_texts(std::string& out, const std::vector<std::string>& texts) {
  out.push_back('[');
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) out.push_back(',');
    json::write_string(out, texts[i]);
  }
  out.push_back(']');
}

void put_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    json::write_string(out, *text);
  } else {
    out += "null";
  }
}

// The keys must match the names in kPackageFields. One renamed here alone would be skipped as
// unknown on reading: a required field then makes the cache file unreadable, and an optional one
// silently comes back empty.
void put_package(std::string& out, const CatalogPackage& p) {
  out += "{\"id\":";
  json::write_string(out, p.id);
  out += ",\"display_name\":";
  json::write_string(out, p.display_name);
  out += ",\"description\":";
  json::write_string(out, p.description);
  out += ",\"authors\":";
  put_texts(out, p.authors);
  out += ",\"author\":";
  json::write_string(out, p.author);
  out += ",\"latest_version\":";
  json::write_string(out, p.latest_version);
  out += ",\"versions\":";
  put_texts(out, p.versions);
  out += ",\"changelog_url\":";
  put_optional_text(out, p.changelog_url);
  out += ",\"documentation_url\":";
  put_optional_text(out, p.documentation_url);
  out += ",\"license\":";
  put_optional_text(out, p.license);
  out += ",\"unity\":";
  if (p.unity) {
    // The cast makes the 8-bit minor print as a number and not depend on how the formatter treats
    // a character-sized type: 2022 and 3 give [2022,3].
    fmt::format_to(std::back_inserter(out), "[{},{}]", p.unity->first, static_cast<unsigned>(p.unity->second));
  } else {
    out += "null";
  }
  out += ",\"dependencies\":[";
  for (std::size_t i = 0; i < p.dependencies.size(); ++i) {
    if (i != 0) out.push_back(',');
    out += "{\"name\":";
    json::write_string(out, p.dependencies[i].name);
    out += ",\"version\":";
    json::write_string(out, p.dependencies[i].version);
    out.push_back('}');
  }
  out += "],\"vpm_dependencies\":";
  put_texts(out, p.vpm_dependencies);
  out += ",\"legacy_packages\":";
  put_texts(out, p.legacy_packages);
  out += ",\"url\":";
  put_optional_text(out, p.url);
  out += ",\"sources\":";
  put_texts(out, p.sources);
  out.push_back('}');
}

void put_repo(std::string& out, const CatalogRepo& repo) {
  out += "{\"url\":";
  json::write_string(out, repo.url);
  out += ",\"name\":";
  json::write_string(out, repo.name);
  out += ",\"title\":";
  json::write_string(out, repo.title);
  out += ",\"package_ids\":";
  put_texts(out, repo.package_ids);
  out.push_back('}');
}

// ---- reading ----

constexpr json::FieldSpec kCatalogFields[] = {{"packages", true}, {"repositories", true}};
constexpr json::RecordShape kCatalog{.name = "GuiCatalog", .fields = kCatalogFields};

// The position in this table is the field number read_package receives. The first six are
// required; a missing key among the rest leaves its member as constructed, so an object without
// "versions" yields an empty list.
constexpr json::FieldSpec kPackageFields[] = {
    {"id", true},
    {"display_name", true},
    {"description", true},
    {"authors", true},
    {"author", true},
    {"latest_version", true},
    {"versions"},
    {"changelog_url"},
    {"documentation_url"},
    {"license"},
    {"unity"},
    {"dependencies"},
    {"vpm_dependencies"},
    {"legacy_packages"},
    {"url"},
    {"sources"},
};
constexpr json::RecordShape kPackage{.name = "CatalogPackage", .fields = kPackageFields};
// The positional form of a package may leave off "sources" alone.
constexpr std::size_t kPackagePositionalMinimum = std::size(kPackageFields) - 1;

constexpr json::FieldSpec kRepoFields[] = {{"url", true}, {"name", true}, {"title"}, {"package_ids"}};
constexpr json::RecordShape kRepo{.name = "CatalogRepo", .fields = kRepoFields};

constexpr json::FieldSpec kDependencyFields[] = {{"name", true}, {"version", true}};
constexpr json::RecordShape kDependency{.name = "GuiPackageDependency", .fields = kDependencyFields};

// null, or exactly [major, minor] within 65535 and 255.
json::Status take_unity(json::Reader& r, std::optional<UnityMajorMinor>& out) {
  auto is_null = r.read_null();
  if (!is_null) return std::unexpected(std::move(is_null).error());
  if (*is_null) {
    out.reset();
    return {};
  }
  std::uint64_t parts[2] = {0, 0};
  std::size_t count = 0;
  json::Status s = json::read_seq(r, [&](json::Reader& r, std::size_t index) -> json::Status {
    // A third value fails here, before it could be stored past the end of parts.
    if (index >= 2) return std::unexpected(r.invalid_length(index + 1, "a tuple of size 2"));
    auto n = index == 0 ? r.read_unsigned(std::numeric_limits<std::uint16_t>::max(), "u16")
                        : r.read_unsigned(std::numeric_limits<std::uint8_t>::max(), "u8");
    if (!n) return std::unexpected(std::move(n).error());
    parts[index] = *n;
    count = index + 1;
    return {};
  });
  if (!s) return std::unexpected(std::move(s).error());
  // The callback cannot notice a value that never came: [2022] ends with a count of 1 and [] with
  // 0, and both fail here.
  if (count != 2) return std::unexpected(r.custom(fmt::format("invalid length {}, expected a tuple of size 2", count)));
  out.emplace(static_cast<std::uint16_t>(parts[0]), static_cast<std::uint8_t>(parts[1]));
  return {};
}

json::Result<GuiPackageDependency> read_dependency(json::Reader& r) {
  GuiPackageDependency dep;
  json::Status s = json::read_record(r, kDependency, [&](json::Reader& r, std::size_t field) {
    return read_text_into(r, field == 0 ? dep.name : dep.version);
  });
  if (!s) return std::unexpected(std::move(s).error());
  return dep;
}

json::Status take_dependencies(json::Reader& r, std::vector<GuiPackageDependency>& out) {
  out.clear();
  return json::read_seq(r, [&](json::Reader& r, std::size_t) -> json::Status {
    auto dep = read_dependency(r);
    if (!dep) return std::unexpected(std::move(dep).error());
    out.push_back(std::move(*dep));
    return {};
  });
}

json::Result<CatalogPackage> read_package(json::Reader& r) {
  CatalogPackage p;
  // The form has to be looked at before read_record consumes the opening byte; afterwards nothing
  // here tells an array from an object.
  const auto first = r.peek_byte();
  const bool positional = first && *first == '[';
  std::size_t read_fields = 0;
  json::Status s = json::read_record(r, kPackage, [&](json::Reader& r, std::size_t field) -> json::Status {
    ++read_fields;
    switch (field) {
      case 0: return read_text_into(r, p.id);
      case 1: return read_text_into(r, p.display_name);
      case 2: return read_text_into(r, p.description);
      case 3: return read_texts_into(r, p.authors);
      case 4: return read_text_into(r, p.author);
      case 5: return read_text_into(r, p.latest_version);
      case 6: return read_texts_into(r, p.versions);
      case 7: return read_optional_text_into(r, p.changelog_url);
      case 8: return read_optional_text_into(r, p.documentation_url);
      case 9: return read_optional_text_into(r, p.license);
      case 10: return take_unity(r, p.unity);
      case 11: return take_dependencies(r, p.dependencies);
      case 12: return read_texts_into(r, p.vpm_dependencies);
      case 13: return read_texts_into(r, p.legacy_packages);
      case 14: return read_optional_text_into(r, p.url);
      default: return read_texts_into(r, p.sources);
    }
  });
  if (!s) return std::unexpected(std::move(s).error());
  // An object may lack any optional key, but an array may lack only its last value. With 16 fields
  // the minimum is 15, so an array of 14 values fails here although the two missing ones are
  // optional.
  if (positional && read_fields < kPackagePositionalMinimum) {
    return std::unexpected(r.custom(fmt::format("invalid length {}, expected {}", read_fields,
                                                json::record_length_expecting(kPackage.name, kPackage.fields.size()))));
  }
  return p;
}

// No count of the values is needed as in read_package: the optional fields are the last two, and
// an array may leave off both.
json::Result<CatalogRepo> read_repo(json::Reader& r) {
  CatalogRepo repo;
  json::Status s = json::read_record(r, kRepo, [&](json::Reader& r, std::size_t field) -> json::Status {
    switch (field) {
      case 0: return read_text_into(r, repo.url);
      case 1: return read_text_into(r, repo.name);
      case 2: return read_text_into(r, repo.title);
      default: return read_texts_into(r, repo.package_ids);
    }
  });
  if (!s) return std::unexpected(std::move(s).error());
  return repo;
}

// Reads a list of any record type through the given read function. The list is cleared first and
// keeps the records read so far when a later one fails, so the caller has to discard it on an
// error.
template <class Record, class Read>
json::Status take_records(json::Reader& r, std::vector<Record>& out, Read read) {
  out.clear();
  return json::read_seq(r, [&](json::Reader& r, std::size_t) -> json::Status {
    auto record = read(r);
    if (!record) return std::unexpected(std::move(record).error());
    out.push_back(std::move(*record));
    return {};
  });
}

}  // namespace catalog_json
}  // namespace

// Text already in out stays in front, so a caller that reuses a string must clear it to get a
// document on its own.
void write_catalog_json(const GuiCatalog& catalog, std::string& out) {
  using namespace catalog_json;
  out += "{\"packages\":[";
  for (std::size_t i = 0; i < catalog.packages.size(); ++i) {
    if (i != 0) out.push_back(',');
    put_package(out, catalog.packages[i]);
  }
  out += "],\"repositories\":[";
  for (std::size_t i = 0; i < catalog.repositories.size(); ++i) {
    if (i != 0) out.push_back(',');
    put_repo(out, catalog.repositories[i]);
  }
  out += "]}";
}

json::Result<GuiCatalog> read_catalog_json(std::string_view bytes) {
  using namespace catalog_json;
  json::Reader r(bytes);
  // Filled in place by the callbacks below. As a local it is dropped on failure, so the caller
  // gets either a whole catalog or the error, not a partial one.
  GuiCatalog catalog;
  json::Status s = json::read_record(r, kCatalog, [&](json::Reader& r, std::size_t field) -> json::Status {
    if (field == 0) return take_records(r, catalog.packages, read_package);
    return take_records(r, catalog.repositories, read_repo);
  });
  if (!s) return std::unexpected(std::move(s).error());
  if (json::Status end = r.end(); !end) return std::unexpected(std::move(end).error());
  return catalog;
}

// Staleness is only reported: an old file is still read and returned, and the caller decides what
// to do with it. The write time is taken before the content, so a file replaced in between is
// judged by the time of its predecessor.
std::optional<CachedCatalog> read_catalog_cache_file(const fs::path& path, const WallClock& now) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Written before 1970: no age can be told.
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  // The write time counts in whole seconds, the current time in 100 ns units.
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  // The fraction of a second in the write time is dropped, so a file can look up to a second older
  // than it is, but not younger.
  const auto written = std::chrono::duration_cast<Ticks>(std::chrono::seconds(st.st_mtim.tv_sec));
  const auto current = std::chrono::floor<Ticks>(now().time_since_epoch());
  // A file written at 12:00:00 is fresh until just before 18:00:00 and stale from then on. A write
  // time ahead of the clock is tested first, since its negative age would otherwise pass as fresh.
  const bool stale = current < written || current - written >= catalog_cache_lifetime;

  auto bytes = read_brotli_cache_file(path);
  if (!bytes) return std::nullopt;
  auto catalog = read_catalog_json(*bytes);
  if (!catalog) return std::nullopt;
  return CachedCatalog{std::move(*catalog), stale};
}

std::optional<CachedCatalog> read_catalog_cache(const WallClock& now) {
  auto path = catalog_cache_path();
  if (!path) return std::nullopt;
  return read_catalog_cache_file(*path, now);
}

}  // namespace orvandel::commands::environment::catalog
