#pragma once
// The listing of the Blender extensions service (add-ons and themes that can
// be installed into a version):
//
//   blender_extensions_list {force} -> [BlenderExtension...]
//
// One GET of "{service}/api/v1/extensions/" gives a document {"data": [...]}
// read strictly: five keys of an item are required, null is accepted only
// for the two Blender version bounds, a repeated key or a value of another
// type fails the whole document ("Bad extensions index: " and the reader's
// text with its line and column). The items are sorted by name without
// regard to case (the full lower-case mapping of the root locale, then the
// UTF-8 bytes), stably.
//
// The list is kept in memory for 599 whole seconds on the monotonic clock,
// and in `Cache`/"blender-extensions-cache.json.br" in the environment
// folder (a Brotli stream of one compact JSON array in the listing's order).
// A call that finds no fresh memory copy answers the disk copy at once and
// refreshes the file in the background (the memory copy is not touched by
// that refresh); without a readable file, or with `force`, it waits for the
// network and the write. A failed fetch changes neither cache, and a stale
// memory copy is never answered. The memory lock is never held across disk
// or network work.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <support/error/error.hpp>
#include <support/http/client.hpp>
#include <support/json/error.hpp>
#include <support/json/value.hpp>
#include <support/tasks/clock.hpp>

#include <orvandel/commands/command_error.hpp>

namespace support::tasks {
class Pool;
}
namespace orvandel::commands {
class Dispatcher;
}

namespace orvandel::commands::blender {

/// The service's listing path, below its origin.
inline constexpr std::string_view extensions_listing_path = "/api/v1/extensions/";
/// The disk cache's file name in the `Cache` folder.
inline constexpr std::string_view extensions_cache_name = "blender-extensions-cache.json.br";
/// The longest age, in whole seconds, of a memory copy that is answered.
inline constexpr std::int64_t extensions_fresh_seconds = 599;

/// One item of the service's `data`, as sent.
struct BlenderExtensionRaw {
  std::string id;
  std::string name;
  std::string version;
  std::string tagline;
  std::string type;
  std::string archive_url;
  std::uint64_t archive_size = 0;
  std::string archive_hash;
  std::optional<std::string> blender_version_min;
  std::optional<std::string> blender_version_max;
  std::string maintainer;
  std::vector<std::string> license;
  std::vector<std::string> tags;
  std::string website;
};

/// The service's document.
struct BlenderExtensionsResponse {
  std::vector<BlenderExtensionRaw> data;
};

/// One extension of the listing, as cached and answered.
struct BlenderExtension {
  std::string id;
  std::string name;
  std::string version;
  std::string tagline;
  std::string kind;
  std::string archive_url;
  std::uint64_t archive_size = 0;
  std::string archive_hash;
  std::optional<std::string> blender_version_min;
  std::optional<std::string> blender_version_max;
  std::string maintainer;
  std::vector<std::string> license;
  std::vector<std::string> tags;
  std::string website;

  /// Every field moved over; `type` becomes `kind`.
  [[nodiscard]] static BlenderExtension from_raw(BlenderExtensionRaw raw);
  /// The 14 keys in field order, absent bounds as null.
  [[nodiscard]] support::json::Value to_json() const;
  friend bool operator==(const BlenderExtension&, const BlenderExtension&) = default;
};

using BlenderExtensions = std::vector<BlenderExtension>;

/// The service's document read strictly; only white space may follow it.
[[nodiscard]] std::expected<BlenderExtensionsResponse, support::json::Error> read_extensions_response(
    std::string_view text);

/// `list` sorted stably by the lower-cased names' UTF-8 bytes.
void sort_extensions(BlenderExtensions& list);

/// The compact JSON array of the disk cache, in the list's order.
[[nodiscard]] std::string extensions_cache_json(const BlenderExtensions& list);
/// The disk cache's array read back: every key required but the two bounds;
/// only white space may follow it.
[[nodiscard]] std::expected<BlenderExtensions, support::json::Error> read_extensions_cache_json(std::string_view text);

/// `Cache`/"blender-extensions-cache.json.br" in the environment folder.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> extensions_cache_path();

/// The list stored in memory and when it was stored.
class ExtensionsMemoryCache {
 public:
  using TimePoint = support::tasks::Clock::time_point;
  struct Stored {
    TimePoint stored_at;
    BlenderExtensions extensions;
  };

  explicit ExtensionsMemoryCache(support::tasks::Clock clock = {}) : clock_(std::move(clock)) {}
  ExtensionsMemoryCache(const ExtensionsMemoryCache&) = delete;
  ExtensionsMemoryCache& operator=(const ExtensionsMemoryCache&) = delete;

  [[nodiscard]] const support::tasks::Clock& clock() const { return clock_; }
  /// Whether a list stored at `stored_at` is still answered at `now` (a time
  /// before `stored_at` counts as no time at all).
  [[nodiscard]] static bool is_fresh(TimePoint stored_at, TimePoint now);
  /// A copy of the stored list when it is fresh.
  [[nodiscard]] std::optional<BlenderExtensions> fresh_copy();
  /// Replaces the content by `list`, stamped with the clock's time now.
  void store(BlenderExtensions list);

  /// Runs `body` with the content while holding the lock (the install's
  /// lookup, which may fetch and store through `Stored&`).
  template <class F>
  decltype(auto) with_lock(F&& body) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(body)(stored_);
  }

 private:
  std::mutex mutex_;
  support::tasks::Clock clock_;
  std::optional<Stored> stored_;
};

/// What a listing needs: the shared client, the service's origin, the pool
/// of file work, the pool the background refresh runs on and the memory
/// cache. The pools must outlive every refresh started.
struct ExtensionsContext {
  std::shared_ptr<const support::http::Client> client;
  std::string service;
  support::tasks::Pool* blocking = nullptr;
  support::tasks::Pool* workers = nullptr;
  std::shared_ptr<ExtensionsMemoryCache> cache;
};

/// One fetch of the listing, sorted; touches no cache.
[[nodiscard]] std::expected<BlenderExtensions, CommandError> fetch_extensions(const support::http::Client& client,
                                                                              std::string_view service);

/// Blocking: the disk cache's list, or nothing (missing, damaged, another
/// format); never logs.
[[nodiscard]] std::optional<BlenderExtensions> read_extensions_cache_file();
/// Writes the disk cache on `blocking` and waits; a failure is a warning.
void write_extensions_cache(support::tasks::Pool& blocking, const BlenderExtensions& list);
/// The background refresh: a fetch, then the disk cache rewritten; a failed
/// fetch leaves only its error log line.
void refresh_extensions_cache(const std::shared_ptr<const support::http::Client>& client, std::string_view service,
                              support::tasks::Pool& blocking);

/// The listing from the memory cache, the disk cache or the network.
[[nodiscard]] std::expected<BlenderExtensions, CommandError> extensions_listing(const ExtensionsContext& context,
                                                                                bool force);

/// Defines `blender_extensions_list` on `cache`.
void define_extensions_listing_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                                    std::shared_ptr<ExtensionsMemoryCache> cache);

}  // namespace orvandel::commands::blender
