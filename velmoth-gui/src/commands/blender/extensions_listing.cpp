/*
 * Serves the extension listing from three sources tried in turn: a memory copy while it is fresh,
 * a Brotli file on disk, and the service itself. Text from the service and from the file goes
 * through one strict item reader, which differs only in the record shape it is given. A fetched
 * list is decoded to UTF-8, parsed, sorted, then written to the file and stored in memory. A disk
 * answer starts a refresh that rewrites the file alone, so the memory copy keeps the disk list
 * until it ages out or a later store replaces it. The command handler ties this together and turns
 * the list into JSON.
 */
#include <orvandel/commands/blender/extensions_listing.hpp>

#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <utility>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/json/reader.hpp>
#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/case.hpp>
#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>
#include <support/url/url.hpp>

#include <orvandel/blender/names.hpp>
#include <orvandel/blender/remote_endpoints.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/catalog/cache_files.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/util/cache_priority.hpp>
#include <orvandel/state/http_client.hpp>

namespace orvandel::commands::blender {

namespace {
namespace extensions_listing_detail {

namespace json = support::json;
namespace http = support::http;

// Each enumerator is an index into both `raw_fields` and `cached_fields`, so the three lists must
// keep one order. Index 4, for example, is `type` in the service's form and `kind` in the cached
// one, and both arrive at the `Type` case of read_item. An entry moved in only one list would put
// values into the wrong members.
enum Field : std::size_t {
  Id,
  Name,
  Version,
  Tagline,
  Type,
  ArchiveUrl,
  ArchiveSize,
  ArchiveHash,
  VersionMin,
  VersionMax,
  Maintainer,
  License,
  Tags,
  Website,
};

// The service's item: five keys required.
constexpr std::array<json::FieldSpec, 14> raw_fields{{{"id", true},
                                                      {"name", true},
                                                      {"version", true},
                                                      {"tagline", false},
                                                      {"type", true},
                                                      {"archive_url", true},
                                                      {"archive_size", false},
                                                      {"archive_hash", false},
                                                      {"blender_version_min", false},
                                                      {"blender_version_max", false},
                                                      {"maintainer", false},
                                                      {"license", false},
                                                      {"tags", false},
                                                      {"website", false}}};
// The cached form: every key but the two bounds required, `kind` for `type`.
constexpr std::array<json::FieldSpec, 14> cached_fields{{{"id", true},
                                                         {"name", true},
                                                         {"version", true},
                                                         {"tagline", true},
                                                         {"kind", true},
                                                         {"archive_url", true},
                                                         {"archive_size", true},
                                                         {"archive_hash", true},
                                                         {"blender_version_min", false},
                                                         {"blender_version_max", false},
                                                         {"maintainer", true},
                                                         {"license", true},
                                                         {"tags", true},
                                                         {"website", true}}};
constexpr json::RecordShape raw_shape{.name = "BlenderExtensionRaw", .fields = raw_fields, .accept_array = false};
constexpr json::RecordShape cached_shape{.name = "BlenderExtension", .fields = cached_fields, .accept_array = false};
constexpr std::array<json::FieldSpec, 1> response_fields{{{"data", true}}};
constexpr json::RecordShape response_shape{
    .name = "BlenderExtensionsResponse", .fields = response_fields, .accept_array = false};

// The read_* helpers share one pattern: a reader error is handed on unchanged, so its position
// survives, and `out` is touched only on success.
json::Status read_text(json::Reader& r, std::string& out) {
  auto text = r.read_string();
  if (!text) return std::unexpected(std::move(text).error());
  out.assign(*text);
  return {};
}

json::Status read_bound(json::Reader& r, std::optional<std::string>& out) {
  // A null gives an empty optional. A missing key never gets here and leaves the member at its
  // empty default, so both cases end up the same.
  auto text = json::read_optional(r, [](json::Reader& r) -> json::Result<std::string> {
    auto s = r.read_string();
    if (!s) return std::unexpected(std::move(s).error());
    return std::string(*s);
  });
  if (!text) return std::unexpected(std::move(text).error());
  out = std::move(*text);
  return {};
}

json::Status read_list(json::Reader& r, std::vector<std::string>& out) {
  auto list = json::read_string_list(r);
  if (!list) return std::unexpected(std::move(list).error());
  out = std::move(*list);
  return {};
}

// One item in either form; the fields of both forms share their order.
json::Result<BlenderExtension> read_item(json::Reader& r, const json::RecordShape& shape) {
  // Members whose key is optional and absent keep these defaults: empty text, empty lists, size 0
  // and no bounds.
  BlenderExtension e;
  json::Status s = json::read_record(r, shape, [&e](json::Reader& r, std::size_t field) -> json::Status {
    switch (static_cast<Field>(field)) {
      case Id: return read_text(r, e.id);
      case Name: return read_text(r, e.name);
      case Version: return read_text(r, e.version);
      case Tagline: return read_text(r, e.tagline);
      case Type: return read_text(r, e.kind);
      case ArchiveUrl: return read_text(r, e.archive_url);
      case ArchiveSize: {
        // The size is read as an unsigned 64-bit number, the type of the member, so no narrowing
        // takes place.
        auto size = r.read_u64();
        if (!size) return std::unexpected(std::move(size).error());
        e.archive_size = *size;
        return {};
      }
      case ArchiveHash: return read_text(r, e.archive_hash);
      case VersionMin: return read_bound(r, e.blender_version_min);
      case VersionMax: return read_bound(r, e.blender_version_max);
      case Maintainer: return read_text(r, e.maintainer);
      case License: return read_list(r, e.license);
      case Tags: return read_list(r, e.tags);
      case Website: return read_text(r, e.website);
    }
    // Reached only for an index outside the 14 cases; the value still has to be consumed so that
    // the reader stands at the next key.
    return r.skip_value();
  });
  if (!s) return std::unexpected(std::move(s).error());
  return e;
}

// read_item fills a BlenderExtension for both forms, so a service item is turned into its raw type
// here. The initialisers go by position: the members of both structs must stay in the same order,
// and since most are strings, a swap would still compile.
BlenderExtensionRaw to_raw(BlenderExtension e) {
  return {std::move(e.id),
          std::move(e.name),
          std::move(e.version),
          std::move(e.tagline),
          std::move(e.kind),
          std::move(e.archive_url),
          e.archive_size,
          std::move(e.archive_hash),
          std::move(e.blender_version_min),
          std::move(e.blender_version_max),
          std::move(e.maintainer),
          std::move(e.license),
          std::move(e.tags),
          std::move(e.website)};
}

void write_list(json::Writer& w, const std::vector<std::string>& list) {
  w.begin_array();
  for (const std::string& s : list) w.string(s);
  w.end_array();
}

// An absent bound is written as null instead of leaving out its key; read_bound turns the null
// back into an empty optional.
void write_bound(json::Writer& w, const std::optional<std::string>& bound) {
  if (bound) {
    w.string(*bound);
  } else {
    w.null();
  }
}

// The keys must match `cached_fields`, since the file is read back with that shape. If one were
// renamed only here, each file written would be refused on reading, and the listing would go to
// the network as if there were no file.
void write_extension(json::Writer& w, const BlenderExtension& e) {
  w.begin_object();
  w.key("id").string(e.id);
  w.key("name").string(e.name);
  w.key("version").string(e.version);
  w.key("tagline").string(e.tagline);
  w.key("kind").string(e.kind);
  w.key("archive_url").string(e.archive_url);
  w.key("archive_size").u64(e.archive_size);
  w.key("archive_hash").string(e.archive_hash);
  w.key("blender_version_min");
  write_bound(w, e.blender_version_min);
  w.key("blender_version_max");
  write_bound(w, e.blender_version_max);
  w.key("maintainer").string(e.maintainer);
  w.key("license");
  write_list(w, e.license);
  w.key("tags");
  write_list(w, e.tags);
  w.key("website").string(e.website);
  w.end_object();
}

json::Value string_list_json(const std::vector<std::string>& list) {
  json::Array out;
  out.reserve(list.size());
  for (const std::string& s : list) out.push_back(json::Value(s));
  return json::Value(std::move(out));
}

/// The body as text by the charset the content type names (UTF-8 when it
/// names none, or one ICU does not know); malformed sequences as U+FFFD.
std::string extensions_body_text(const http::ResponseHead& head, const std::string& body) {
  // Stands whenever the header is missing, has no charset parameter or gives an empty one.
  std::string charset = "UTF-8";
  if (const std::string* type = head.header("Content-Type")) {
    // Header values may come in any case, so both the search for the parameter and the charset
    // name work on the lower-case text.
    const std::string lower = support::text::to_lower(*type);
    if (auto at = lower.find("charset="); at != std::string::npos) {
      // Skips the 8 characters of "charset=". For `application/json; charset="ISO-8859-1"; a=b`
      // the value starts as `"iso-8859-1"; a=b`, is cut at the semicolon, trimmed, and loses its
      // quotes to give iso-8859-1.
      std::string_view value = std::string_view(lower).substr(at + 8);
      // Without a further semicolon find returns npos, and the substr keeps the whole rest.
      value = value.substr(0, value.find(';'));
      value = support::text::trim_white_space(value);
      // The size check keeps a lone quote character, which is both front and back, from being cut
      // to a negative length.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (!value.empty()) charset = std::string(value);
    }
  }
  if (charset == "utf-8" || charset == "utf8") {
    // The common case: only malformed sequences need replacing.
    if (support::text::is_valid_utf8(body)) return body;
  }
  // ICU takes the length as a signed 32-bit number, so the size is capped before the cast; a
  // larger one would otherwise turn into a wrong or negative length.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(body.size(), INT32_MAX));
  icu::UnicodeString text(body.data(), length, charset.c_str());
  // A bogus string means that ICU could not convert with the named charset, so the same bytes are
  // decoded once more as UTF-8.
  if (text.isBogus()) text = icu::UnicodeString(body.data(), length, "UTF-8");
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace extensions_listing_detail
}  // namespace

namespace eld = extensions_listing_detail;

BlenderExtension BlenderExtension::from_raw(BlenderExtensionRaw raw) {
  // Filled by position, as in to_raw: the fifth member is `type` on one side and `kind` on the
  // other. A member added to one struct needs its place in the other and in both of these lists.
  return {std::move(raw.id),
          std::move(raw.name),
          std::move(raw.version),
          std::move(raw.tagline),
          std::move(raw.type),
          std::move(raw.archive_url),
          raw.archive_size,
          std::move(raw.archive_hash),
          std::move(raw.blender_version_min),
          std::move(raw.blender_version_max),
          std::move(raw.maintainer),
          std::move(raw.license),
          std::move(raw.tags),
          std::move(raw.website)};
}

support::json::Value BlenderExtension::to_json() const {
  namespace json = support::json;
  // Gives an explicit null for an absent bound, so that the answer has the same 14 keys for every
  // extension.
  auto bound = [](const std::optional<std::string>& b) { return b ? json::Value(*b) : json::Value(nullptr); };
  json::Object o;
  o.insert("id", json::Value(id));
  o.insert("name", json::Value(name));
  o.insert("version", json::Value(version));
  o.insert("tagline", json::Value(tagline));
  o.insert("kind", json::Value(kind));
  o.insert("archive_url", json::Value(archive_url));
  o.insert("archive_size", json::Value(archive_size));
  o.insert("archive_hash", json::Value(archive_hash));
  o.insert("blender_version_min", bound(blender_version_min));
  o.insert("blender_version_max", bound(blender_version_max));
  o.insert("maintainer", json::Value(maintainer));
  o.insert("license", eld::string_list_json(license));
  o.insert("tags", eld::string_list_json(tags));
  o.insert("website", json::Value(website));
  return json::Value(std::move(o));
}

std::expected<BlenderExtensionsResponse, support::json::Error> read_extensions_response(std::string_view text) {
  namespace json = support::json;
  json::Reader r(text);
  BlenderExtensionsResponse response;
  // The field index is ignored because `response_shape` has the single key `data`.
  json::Status s = json::read_record(r, eld::response_shape, [&response](json::Reader& r, std::size_t) {
    return json::read_seq(r, [&response](json::Reader& r, std::size_t) -> json::Status {
      // The first bad item ends the whole read with its error; the items already collected go away
      // with `response`.
      auto item = eld::read_item(r, eld::raw_shape);
      if (!item) return std::unexpected(std::move(item).error());
      response.data.push_back(eld::to_raw(std::move(*item)));
      return {};
    });
  });
  // The check for trailing text runs only after a good read, so an earlier error is not replaced
  // by a later one.
  if (s) s = r.end();
  if (!s) return std::unexpected(std::move(s).error());
  return response;
}

void sort_extensions(BlenderExtensions& list) {
  // Pairs each lower-cased name with the item's index, so a name is converted once instead of in
  // every comparison, and the items themselves stay put during the sort.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) keys.emplace_back(support::text::to_lower(list[i].name), i);
  // std::string compares its bytes as unsigned values, shorter first on a
  // common prefix; the index keeps equal names in the order sent.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  BlenderExtensions sorted;
  sorted.reserve(list.size());
  // Each index occurs once, so no item is moved from twice. Names "beta", "Alpha", "alpha" give
  // the keys beta/0, alpha/1, alpha/2; sorted, the indices are 1, 2, 0 and the list becomes
  // "Alpha", "alpha", "beta".
  for (auto& key : keys) sorted.push_back(std::move(list[key.second]));
  list = std::move(sorted);
}

std::string extensions_cache_json(const BlenderExtensions& list) {
  std::string out;
  // An estimate of 512 bytes for an item plus the two brackets, 5122 for ten items; it only saves
  // reallocations, and longer text still fits because the string grows.
  out.reserve(list.size() * 512 + 2);
  support::json::Writer w(out);
  w.begin_array();
  for (const BlenderExtension& e : list) eld::write_extension(w, e);
  w.end_array();
  return out;
}

std::expected<BlenderExtensions, support::json::Error> read_extensions_cache_json(std::string_view text) {
  namespace json = support::json;
  json::Reader r(text);
  BlenderExtensions list;
  json::Status s = json::read_seq(r, [&list](json::Reader& r, std::size_t) -> json::Status {
    // The cached shape asks for more keys than the raw one, so a service document's item that
    // lacks an optional key such as `tagline` would be refused here.
    auto item = eld::read_item(r, eld::cached_shape);
    if (!item) return std::unexpected(std::move(item).error());
    list.push_back(std::move(*item));
    return {};
  });
  if (s) s = r.end();
  if (!s) return std::unexpected(std::move(s).error());
  return list;
}

std::expected<std::filesystem::path, support::error::IoError> extensions_cache_path() {
  auto folder = util::cache_folder();
  // Without a cache folder there is no path; the reader then takes it as no cache, and the writer
  // logs a warning.
  if (!folder) return std::unexpected(std::move(folder).error());
  return *folder / std::string(extensions_cache_name);
}

bool ExtensionsMemoryCache::is_fresh(TimePoint stored_at, TimePoint now) {
  // Also keeps the difference below from being negative.
  if (now < stored_at) return true;
  // Whole seconds are compared, so the fraction is dropped: an age of 599.9 s counts as 599 and is
  // still fresh, while 600.0 s is stale.
  return std::chrono::floor<std::chrono::seconds>(now - stored_at).count() <= extensions_fresh_seconds;
}

std::optional<BlenderExtensions> ExtensionsMemoryCache::fresh_copy() {
  std::lock_guard lock(mutex_);
  // A stale list is left in place; it is replaced by the next store, not cleared here.
  if (!stored_ || !is_fresh(stored_->stored_at, clock_.now())) return std::nullopt;
  // The copy is made while the lock is held, so the caller gets a list of its own that a later
  // store cannot change.
  return stored_->extensions;
}

void ExtensionsMemoryCache::store(BlenderExtensions list) {
  // The time is taken before waiting for the lock, so a wait counts towards the list's age instead
  // of making it look younger.
  const TimePoint now = clock_.now();
  std::lock_guard lock(mutex_);
  stored_ = Stored{now, std::move(list)};
}

std::expected<BlenderExtensions, CommandError> fetch_extensions(const support::http::Client& client,
                                                                std::string_view service) {
  // The path begins with a slash, so `service` is expected to end without one.
  auto url = support::url::Url::parse(std::string(service) + std::string(extensions_listing_path));
  if (!url) return std::unexpected(CommandError::unrecoverable_message("Invalid extensions service address"));
  auto response = client.get(support::http::Request{.url = std::move(*url), .headers = {}});
  if (!response) return std::unexpected(CommandError::from_error(response.error().to_io_error()));
  // Whatever the status, the body must be a listing.
  const std::string text = eld::extensions_body_text(response->head, response->body);
  auto document = read_extensions_response(text);
  if (!document) {
    return std::unexpected(
        CommandError::unrecoverable_message("Bad extensions index: " + document.error().message_with_position()));
  }
  // Sorting happens here, before the list leaves the function, so the file, the memory copy and
  // the answer all have the same order without sorting again.
  BlenderExtensions list;
  list.reserve(document->data.size());
  for (BlenderExtensionRaw& raw : document->data) list.push_back(BlenderExtension::from_raw(std::move(raw)));
  sort_extensions(list);
  return list;
}

std::optional<BlenderExtensions> read_extensions_cache_file() {
  auto path = extensions_cache_path();
  if (!path) return std::nullopt;
  // A missing path, unreadable bytes and a refused document all end as nullopt, which sends
  // extensions_listing to the network.
  auto bytes = environment::catalog::read_brotli_cache_file(*path);
  if (!bytes) return std::nullopt;
  auto list = read_extensions_cache_json(*bytes);
  if (!list) return std::nullopt;
  return std::move(*list);
}

void write_extensions_cache(support::tasks::Pool& blocking, const BlenderExtensions& list) {
  // The text is made before the task starts, and path and bytes are moved into it, so the task
  // holds no reference to `list`.
  std::string bytes = extensions_cache_json(list);
  auto path = extensions_cache_path();
  if (!path) {
    support::log::warn(orvandel::blender::blender_target, "extensions: could not write cache: {}",
                       path.error().to_string());
    return;
  }
  // The result has two layers: the outer one tells whether the task itself finished, the inner one
  // whether the write worked. The inner one may be looked at only when the outer one holds a
  // value.
  auto written = environment::catalog::run_cache_write_task(blocking, std::move(*path), std::move(bytes)).join();
  if (!written) {
    support::log::warn(orvandel::blender::blender_target, "extensions: cache-write task panicked: {}",
                       written.error().to_string());
  } else if (!*written) {
    support::log::warn(orvandel::blender::blender_target, "extensions: could not write cache: {}",
                       written->error().to_string());
  }
}

void refresh_extensions_cache(const std::shared_ptr<const support::http::Client>& client, std::string_view service,
                              support::tasks::Pool& blocking) {
  // With no client the file simply stays as it is; the disk copy has already been handed to the
  // caller by then.
  if (!client) return;
  auto list = fetch_extensions(*client, service);
  // A failure was logged as its error was made.
  if (list) write_extensions_cache(blocking, *list);
}

std::expected<BlenderExtensions, CommandError> extensions_listing(const ExtensionsContext& context, bool force) {
  if (!force) {
    if (auto copy = context.cache->fresh_copy()) return std::move(*copy);
    std::optional<BlenderExtensions> disk;
    // The file is read on the blocking pool while this call waits. If the task itself fails,
    // `disk` stays empty, just as for a missing file.
    if (auto read = context.blocking->spawn([] { return read_extensions_cache_file(); }).join()) {
      disk = std::move(*read);
    }
    // Tests for a readable file, not for content: a file holding an empty array is answered as an
    // empty list and refreshed like any other.
    if (disk) {
      // The refresh holds handles of its own; only the pools must outlive it.
      (void)context.workers->spawn([client = context.client, service = context.service, blocking = context.blocking] {
        refresh_extensions_cache(client, service, *blocking);
      });
      // Stamped with the time of this call, not the age of the file, so the disk list is answered
      // from memory for the next 599 seconds even after the refresh has rewritten the file.
      context.cache->store(*disk);
      return std::move(*disk);
    }
  }
  // Checked only now, so that a memory or disk copy can still be answered without a client.
  if (!context.client) return std::unexpected(CommandError::unrecoverable_message("No HTTP client"));
  auto list = fetch_extensions(*context.client, context.service);
  if (!list) return std::unexpected(std::move(list).error());
  // A failed write is only logged, so the fetched list is still stored in memory and returned.
  write_extensions_cache(*context.blocking, *list);
  context.cache->store(*list);
  return list;
}

// The handler keeps a reference to `blocking` and a share of `cache`: the pool must outlive the
// dispatcher's use of the handler, while the cache is kept alive by it.
void define_extensions_listing_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                                    std::shared_ptr<ExtensionsMemoryCache> cache) {
  (void)dispatcher.define("blender_extensions_list", [&blocking, cache](Invocation& in) -> CommandResult {
    auto force = in.args.required_bool("force");
    if (!force) return std::unexpected(std::move(force.error()));
    auto http = managed_state<state::SharedHttpClient>(in, "http_client");
    if (!http) return std::unexpected(std::move(http.error()));
    // Without an app, or without endpoints registered in its state, the service's address comes
    // from a default-built BlenderEndpoints.
    const auto* endpoints = in.call.app ? in.call.app->try_state<orvandel::blender::BlenderEndpoints>() : nullptr;
    const ExtensionsContext context{
        .client = (*http)->client,
        .service = endpoints ? endpoints->extensions : orvandel::blender::BlenderEndpoints{}.extensions,
        .blocking = &blocking,
        .workers = &in.workers,
        .cache = cache};
    auto list = extensions_listing(context, *force);
    if (!list) return std::unexpected(std::move(list).error());
    // An empty list is a valid answer and gives an empty array.
    support::json::Array out;
    out.reserve(list->size());
    for (const BlenderExtension& e : *list) out.push_back(e.to_json());
    return support::json::Value(std::move(out));
  });
}

}  // namespace orvandel::commands::blender
