#pragma once
// What the user decided about each plugin, in "velmoth/plugins-state.json"
// under the environment root: enabled, the granted permissions, the picked
// folders and the approved programs.
//
// Nothing is cached. A change works in one order, holding the state lock
// (one inside the process, and from the load on the file's lock across
// processes, "plugins-state.json.lock", shared_store.hpp) from before the
// load until after the save; a file changed since the load by a writer that
// takes no lock is kept and the save answers a conflict:
//
//   const PluginStateGuard guard = lock_state();   // arrival order
//   LoadedPluginState state = load_state(io);      // never fails
//   ... change state.entries ...
//   save_state(io, state);                         // the whole map
//
// Readers take no lock: a save replaces the file whole. A missing file, or
// one that does not read (one bad entry included), is the empty map; such a
// damaged file is copied to "<name>.broken-<milliseconds>" before the next
// save replaces it, and the save writes nothing when that copy fails.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/tasks/semaphore.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/state/shared_store.hpp>

namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}

namespace orvandel::commands::plugins {

/// The state file, relative to the environment root.
inline constexpr std::string_view state_relative_path = "velmoth/plugins-state.json";
/// The largest state file read; a larger one counts as damaged.
inline constexpr std::size_t max_state_file_bytes = std::size_t{16} * 1024 * 1024;

struct PluginStateEntry {
  bool enabled = false;
  std::vector<std::string> granted;
  std::vector<std::string> folders;
  std::vector<std::string> apps;

  friend bool operator==(const PluginStateEntry&, const PluginStateEntry&) = default;
};

/// Plugin id to entry, in ascending byte order of the ids. The ids are not
/// checked: nothing joins one to a path.
using PluginStateMap = std::map<std::string, PluginStateEntry, std::less<>>;

struct LoadedPluginState {
  PluginStateMap entries;
  /// The file exists but did not read: the next save keeps it aside first.
  bool damaged = false;
};

/// The file's content by the reading rules; none when it breaks any. A
/// later entry of the same id wins.
[[nodiscard]] std::optional<PluginStateMap> parse_state(std::string_view bytes);

/// The file form: two-space indentation, the four keys of every entry in
/// order, "{}" for the empty map, no final line break.
[[nodiscard]] std::string state_file_text(const PluginStateMap& entries);

using PluginStateGuard = orvandel::state::StoreGuard<support::tasks::Permit>;

/// Waits for the process-wide plugin state lock behind every earlier waiter
/// and answers its guard. Not reentrant.
[[nodiscard]] PluginStateGuard lock_state();
/// How many callers wait for the lock now.
[[nodiscard]] std::size_t state_lock_waiting();

/// Reads the state file; never fails and logs nothing.
[[nodiscard]] LoadedPluginState load_state(const velmoth_vpm::io::DefaultEnvironmentIo& io);

/// Writes `state.entries` as the whole file: creates the `velmoth` folder,
/// keeps a damaged file aside, then replaces the file through a temporary
/// sibling. The caller holds the lock. A failure is `Unrecoverable`
/// (logged), and the previous file stays as it was.
[[nodiscard]] std::expected<void, CommandError> save_state(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                           const LoadedPluginState& state);

/// Under the lock: adds `folder` to the plugin's folders and `app` to its
/// programs unless the same text is there already (an entry is created
/// disabled with nothing granted when missing), then saves, also when
/// nothing was added.
[[nodiscard]] std::expected<void, CommandError> remember_folder_or_app(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                                       std::string_view id,
                                                                       const std::optional<std::string>& folder,
                                                                       const std::optional<std::string>& app);

}  // namespace orvandel::commands::plugins
