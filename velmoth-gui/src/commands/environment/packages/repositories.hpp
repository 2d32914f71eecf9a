#pragma once
// The user's repository list as the repositories page shows and orders it,
// the switches of the official and curated repositories, and the routines the
// other repository commands share: the check of a repository named by
// position and identity, and the lookups of the repositories already known.
//
// Commands (arguments; reply):
//   environment_repositories_info              ();  GuiRepositoriesInfo
//   environment_vir_official_curated_state     ();  {"official_ignored", "curated_ignored"}
//   environment_set_ignore_official_repository (value: bool);  null
//   environment_set_ignore_curated_repository  (value: bool);  null
//   environment_reorder_repositories           (repos: [GuiUserRepositoryRef]);  null
//
// GuiRepositoriesInfo: {"user_repositories": [{"index", "id", "url" (text or
// null), "display_name"}], "hidden_user_repositories": [text],
// "hide_local_user_packages", "show_prerelease_packages"}. "index" is the
// entry's position in the settings list; an entry without id and address is
// not listed but still counted.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <support/json/reader.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/environment/builtin_repositories.hpp>
#include <velmoth_vpm/environment/settings.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::packages {

inline constexpr std::string_view packages_target = "orvandel::commands::environment::packages";

/// The text by which the interface names a user repository: its id, else
/// its address's text; none for an entry with neither.
[[nodiscard]] std::optional<std::string> repository_identity(const velmoth_vpm::environment::UserRepoSetting& repo);

/// A user repository as the interface last saw it: its position and identity.
struct GuiUserRepositoryRef {
  std::uint64_t index = 0;
  std::string id;

  /// {"index": n, "id": text} (other keys passed over, a key given twice
  /// refused) or [index, id]; the index a whole number from 0 up.
  [[nodiscard]] static support::json::Result<GuiUserRepositoryRef> read(support::json::Reader& r);
  /// A JSON array of references.
  [[nodiscard]] static support::json::Result<std::vector<GuiUserRepositoryRef>> read_list(support::json::Reader& r);
};

/// Passes when the entry at `index` has the identity `expected_id` (byte for
/// byte). Otherwise fails, logged at error level on "orvandel::commands", with
/// "Repository index {i} out of range (expected id {id}). ..." or "Repository
/// at index {i} changed (expected id {id}, found {Some("...") or None}). ...",
/// both ending "settings.json was likely modified externally; please refresh.".
[[nodiscard]] std::expected<void, CommandError> check_user_repository_ref(
    std::span<const velmoth_vpm::environment::UserRepoSetting> repos, std::uint64_t index,
    std::string_view expected_id);

/// Text key to the label of the repository that has it; no order.
using KnownRepositories = std::unordered_map<std::string, std::string>;

/// The ids of the user repositories that have one (labelled by name, else
/// id; a later entry relabels an earlier one), then the curated and the
/// official repository's ids unless ignored, labelled by their ids.
[[nodiscard]] KnownRepositories known_repository_ids(const velmoth_vpm::environment::Settings& settings);

/// The address texts of the user repositories that have one (labelled by
/// name, else id, else the text; a later entry relabels an earlier one), then
/// the curated and the official index addresses unless ignored, labelled by
/// the repositories' ids.
[[nodiscard]] KnownRepositories known_repository_urls(const velmoth_vpm::environment::Settings& settings,
                                                      const velmoth_vpm::environment::BuiltinRepositoryUrls& builtin = {});

/// The five commands above; settings file work runs on `blocking`.
void define_repository_list_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::environment::packages
