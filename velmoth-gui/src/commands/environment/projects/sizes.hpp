#pragma once
// How much disk space each listed project takes:
//
//   environment_unity_project_sizes  {force}  -> [{name, path, size_bytes}, ...]
//
// One row per record whose `Path` is a text with a last component that is a
// name, in the database's order (the database is closed before any folder
// is walked). A size comes from the configuration's `unityProjectSizeCache`
// (exact path text) unless `force` is set or the path has no entry; every
// other folder is walked at once, each on a blocking job of its own. The
// cache is then replaced whole by the rows of this call and the
// configuration saved, also when nothing changed. A folder that cannot be
// listed itself answers 0 for this call and gets no cache entry, so that it
// is measured again next time rather than shown as empty for good.
//
// Takes the managed `DefaultEnvironmentIo`, `GuiConfigState` and
// `ProjectListState`.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <support/json/value.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/projects/registration.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::environment::projects {

struct ProjectSizeEntry {
  std::string name;
  std::string path;
  std::uint64_t size_bytes = 0;
  [[nodiscard]] support::json::Value to_json() const;
  friend bool operator==(const ProjectSizeEntry&, const ProjectSizeEntry&) = default;
};

/// The size of a folder's files, or none when the folder itself cannot be
/// listed. The program's: `measure_folder`.
using MeasureFolder = std::function<std::optional<std::uint64_t>(const std::filesystem::path& folder)>;

/// `directory_size` of a folder that can be opened for listing.
[[nodiscard]] std::optional<std::uint64_t> measure_folder(const std::filesystem::path& folder);

/// The command's body.
[[nodiscard]] std::expected<std::vector<ProjectSizeEntry>, CommandError> unity_project_sizes(
    const ProjectListServices& services, const velmoth_vpm::io::DefaultEnvironmentIo& io, state::GuiConfigState& config,
    bool force, const MeasureFolder& measure = measure_folder);

/// Defines `environment_unity_project_sizes`.
void define_project_size_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::projects
