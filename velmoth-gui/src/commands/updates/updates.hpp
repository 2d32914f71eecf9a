#pragma once
// The release notes' data: the news list (the offered update, if any), the
// update host's release history, and the moment up to which the user has
// read the notes (velmoth/update-seen.json under the environment root).
//
// A change of the seen moment holds its lock from the read to the save: one
// inside the process and, from the load on, the file's lock across processes
// ("update-seen.json.lock", shared_store.hpp); a file changed since the load
// by a writer that takes no lock is kept and the save answers a conflict.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <support/http/client.hpp>

#include <mutex>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/state/shared_store.hpp>

namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}

namespace orvandel::commands::updates {

/// One published release: {"version", "channel", "date", "notes"}.
struct OrvandelRelease {
  std::string version;
  std::string channel;
  std::optional<std::string> date;
  std::string notes;
};

/// The `releases` of a release history document.
[[nodiscard]] std::expected<std::vector<OrvandelRelease>, std::string> parse_release_history(std::string_view bytes);

/// The history at `url`, or the HTTP client's description of the failure.
[[nodiscard]] std::expected<std::vector<OrvandelRelease>, std::string> fetch_release_history(
    const support::http::Client& client, const std::string& url);

/// The seen file, relative to the environment root.
inline constexpr std::string_view update_seen_relative_path = "velmoth/update-seen.json";

using UpdateSeenGuard = orvandel::state::StoreGuard<std::unique_lock<std::mutex>>;

/// Holds the seen file's lock while it lives.
[[nodiscard]] UpdateSeenGuard lock_update_seen();

/// The stored `last_seen_at`; 0 when the file is missing or unreadable.
[[nodiscard]] std::int64_t load_last_seen(const velmoth_vpm::io::DefaultEnvironmentIo& io);

/// Writes `last_seen_at` as the whole file (the `velmoth` folder made when
/// missing). Under the lock, a file changed since the load answers the
/// conflict and is left as it is.
[[nodiscard]] std::expected<void, CommandError> save_last_seen(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                               std::int64_t last_seen_at);

/// The file's text for `last_seen_at`: three lines, no final line break.
[[nodiscard]] std::string update_seen_text(std::int64_t last_seen_at);

/// When this process first saw `version` offered, in milliseconds since the
/// epoch; `now` the first time.
[[nodiscard]] std::int64_t first_seen_at(const std::string& version, std::int64_t now);

void define_updates_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::updates
