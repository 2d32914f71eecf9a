/*
 * Lists the asset paths of an item's current version and tells for each whether the project
 * already has something there. The item is looked up in a freshly loaded library, its listing
 * comes through the paths cache, and the existence test covers the whole listing in one call. Each
 * step that can fail ends the command with its own error, so a reply is never partial.
 */
#include <orvandel/commands/unity_package_library/contents.hpp>

#include <string>
#include <utility>
#include <vector>

#include <support/json/json.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/unity_package_library/library_file.hpp>
#include <orvandel/commands/unity_package_library/paths_cache.hpp>
#include <orvandel/commands/unity_package_library/project_files.hpp>

namespace orvandel::commands::unity_package_library {

namespace io = velmoth_vpm::io;
namespace json = support::json;

std::expected<json::Value, CommandError> list_unity_package_contents(support::tasks::Pool& blocking,
                                                                    const io::DefaultEnvironmentIo& io,
                                                                    std::string_view id,
                                                                    std::string_view project_path) {
  const UnityPackageLibrary library = load_unity_package_library(io);
  // `item`, and later `version`, point into `library`, which therefore has to stay alive and
  // unchanged until the listing has been fetched.
  const UnityPackageLibraryItem* item = find_item(std::span<const UnityPackageLibraryItem>(library.items), id);
  if (item == nullptr) return std::unexpected(CommandError::unrecoverable_message("Unity Package not found"));
  const UnityPackageLibraryVersion* version = item->current_version();
  if (version == nullptr) {
    return std::unexpected(CommandError::unrecoverable_message("Unity Package has no current version"));
  }
  auto storage = unity_packages_storage_dir();
  if (!storage) return std::unexpected(CommandError::from_error(storage.error()));
  // A failed listing is reported here, whereas the project check silently skips such an item. An
  // empty listing is no error and gives an empty array.
  auto paths = unitypackage_asset_paths(blocking, io, *storage, item->id, *version);
  if (!paths) return std::unexpected(CommandError::from_error(paths.error()));

  // `found` runs parallel to `paths`: entry i answers for path i, so neither may be reordered or
  // filtered before the rows are built.
  const std::vector<bool> found = assets_present(blocking, project_path, *paths);
  json::Array rows;
  rows.reserve(paths->size());
  for (std::size_t i = 0; i < paths->size(); ++i) {
    json::Object row;
    row.reserve(2);
    row.insert("path", json::Value((*paths)[i]));
    row.insert("alreadyExists", json::Value(static_cast<bool>(found[i])));
    rows.push_back(json::Value(std::move(row)));
  }
  return json::Value(std::move(rows));
}

}  // namespace orvandel::commands::unity_package_library
