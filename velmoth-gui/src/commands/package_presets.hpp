#pragma once
// Package presets: named lists of package ids the user keeps for reuse, all
// in one file "velmoth/package-presets.json" under the environment root.
//
//   package_presets_list    {}                           -> [PackagePreset...]
//   package_presets_save    {id?, name, packageIds}       -> PackagePreset
//   package_presets_delete  {id}                          -> null
//
//   PackagePreset  {"id":"<32 hex>","name":"…","packageIds":["…"],"createdAt":ms,"updatedAt":ms}
//
// The file is read leniently: missing, unreadable or malformed reads as an
// empty list, and `package_presets_list` answers []. Before save or delete
// write a new list over a file that exists but does not read, that file is
// moved aside (never replacing anything) as
// "velmoth/package-presets.json.broken-<milliseconds>" and a warning toast
// names it; when the move fails the command fails and writes nothing.
//
// Save and delete hold the presets lock from before their load until after
// their write: one lock inside the process and the file's lock across
// processes ("package-presets.json.lock", shared_store.hpp); the file is
// read again under it and a file changed since that read by a writer that
// takes no lock is kept, the call answering a conflict. List takes none (the
// file is replaced by a rename).
//
// Log target `orvandel::commands` (through `CommandError`, and the warning).

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <support/tasks/pool.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/state/shared_store.hpp>

namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}

namespace orvandel::commands::package_presets {

/// The presets file, relative to the environment root.
inline constexpr std::string_view presets_relative_path = "velmoth/package-presets.json";

struct PackagePreset {
  std::string id;
  std::string name;
  std::vector<std::string> package_ids;
  /// Milliseconds since 1970-01-01T00:00:00Z.
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  [[nodiscard]] support::json::Value to_json() const;

  friend bool operator==(const PackagePreset&, const PackagePreset&) = default;
};

/// The file text of `presets`: an array laid out with two-space indentation,
/// "[]" when empty, no line break at the end.
[[nodiscard]] std::string serialize_package_presets(std::span<const PackagePreset> presets);

/// Reads the file text strictly: one array (white space around it), each
/// element an object with the five keys (others passed over, a repeated key
/// refused) or an array of exactly the five values; the times are integers.
/// None for anything else.
[[nodiscard]] std::optional<std::vector<PackagePreset>> parse_package_presets(std::string_view bytes);

/// What the file holds now.
struct LoadedPresets {
  std::vector<PackagePreset> presets;
  /// Something is at the file's path, but it did not read as a list.
  bool unreadable = false;
};

/// Loads the presets file; never fails. Under the presets lock taken on
/// this thread, the file's lock across processes is taken first and the
/// bytes read are noted for the save's compare.
[[nodiscard]] LoadedPresets load_presets_file(const velmoth_vpm::io::DefaultEnvironmentIo& io);
/// The presets of the file; a missing or broken file gives none.
[[nodiscard]] std::vector<PackagePreset> load_package_presets(const velmoth_vpm::io::DefaultEnvironmentIo& io);

/// Writes the whole list: makes the `velmoth` folder, then replaces the file
/// through a temporary sibling. A failure is the I/O error as `Unrecoverable`
/// (logged), and the previous file stays. Under the presets lock, a file
/// changed since the load answers the conflict and is left as it is.
[[nodiscard]] std::expected<void, CommandError> save_package_presets(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                                    std::span<const PackagePreset> presets);

using PresetsGuard = orvandel::state::StoreGuard<std::unique_lock<std::mutex>>;

/// Holds the presets lock while it lives: the process-wide one, and the
/// file's lock across processes from the first load on.
[[nodiscard]] PresetsGuard lock_package_presets();

struct PresetsOptions {
  /// The UTC wall clock in whole milliseconds since the Unix epoch.
  std::function<std::int64_t()> now_millis;
};

/// Gives the three commands their arms. They take the managed
/// `DefaultEnvironmentIo` ("io"); file work runs on `blocking`, which must
/// outlive the dispatcher's tasks. Without a clock the system clock serves.
void define_package_presets_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, PresetsOptions options = {});

}  // namespace orvandel::commands::package_presets
