#pragma once
// The release notes' data: the news list (the offered update, if any), the
// update host's release history, and the moment up to which the user has
// read the notes (velmoth/update-seen.json under the environment root).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <support/http/client.hpp>

#include <orvandel/commands/dispatcher.hpp>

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

/// The stored `last_seen_at`; 0 when the file is missing or unreadable.
[[nodiscard]] std::int64_t load_last_seen(const velmoth_vpm::io::DefaultEnvironmentIo& io);

/// The file's text for `last_seen_at`: three lines, no final line break.
[[nodiscard]] std::string update_seen_text(std::int64_t last_seen_at);

/// When this process first saw `version` offered, in milliseconds since the
/// epoch; `now` the first time.
[[nodiscard]] std::int64_t first_seen_at(const std::string& version, std::int64_t now);

void define_updates_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::updates
