#pragma once
// How much of each library package a project already holds: for every item
// the project's `importedUnityPackages` does not name, the number of asset
// paths of its current version and how many of them exist in the project
// folder. Nothing is changed but the paths cache.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <support/json/value.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/unity_package_library/records.hpp>

namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}
namespace orvandel::state {
class GuiConfigState;
}
namespace support::tasks {
class Pool;
}

namespace orvandel::commands::unity_package_library {

/// One element of the check's reply.
struct UnityPackageProjectCheck {
  std::string id;
  std::uint32_t total_paths = 0;
  /// Never more than `total_paths`.
  std::uint32_t present_paths = 0;

  /// {"id","total_paths","present_paths"}, in that order.
  [[nodiscard]] support::json::Value serialize() const;

  friend bool operator==(const UnityPackageProjectCheck&, const UnityPackageProjectCheck&) = default;
};

/// The counts of one item against `project_path`; none when the item has no
/// current version, its listing fails (the failure dropped) or is empty.
/// Anything at an asset path counts as present; a failed check as absent.
[[nodiscard]] std::optional<UnityPackageProjectCheck> check_item_in_project(
    support::tasks::Pool& blocking, const velmoth_vpm::io::DefaultEnvironmentIo& io,
    const std::filesystem::path& storage, std::string_view project_path, const UnityPackageLibraryItem& item);

/// The counts of every item of the library, in file order, that the
/// project's entry in the configuration snapshot (its key compared as exact
/// text) does not list as imported; all items are checked at once. Fails
/// only when the storage folder cannot be named.
[[nodiscard]] std::expected<support::json::Value, CommandError> check_unity_packages_in_project(
    support::tasks::Pool& blocking, const velmoth_vpm::io::DefaultEnvironmentIo& io,
    const state::GuiConfigState& config, std::string_view project_path);

}  // namespace orvandel::commands::unity_package_library
