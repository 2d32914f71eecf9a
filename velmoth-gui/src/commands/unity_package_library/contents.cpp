#include <orvandel/commands/unity_package_library/contents.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <support/json/json.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/unity_package_library/library_file.hpp>
#include <orvandel/commands/unity_package_library/paths_cache.hpp>

namespace orvandel::commands::unity_package_library {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
namespace json = support::json;

namespace {

// Where an import puts the asset: each piece between "/" and "\" is a folder
// level below the project.
fs::path candidate_of(const fs::path& project, std::string_view asset_path) {
  fs::path out = project;
  std::size_t start = 0;
  for (;;) {
    const std::size_t sep = asset_path.find_first_of("/\\", start);
    out /= asset_path.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    if (sep == std::string_view::npos) return out;
    start = sep + 1;
  }
}

bool anything_at(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::expected<json::Value, CommandError> list_unity_package_contents(support::tasks::Pool& blocking,
                                                                    const io::DefaultEnvironmentIo& io,
                                                                    std::string_view id,
                                                                    std::string_view project_path) {
  const UnityPackageLibrary library = load_unity_package_library(io);
  const UnityPackageLibraryItem* item = find_item(std::span<const UnityPackageLibraryItem>(library.items), id);
  if (item == nullptr) return std::unexpected(CommandError::unrecoverable_message("Unity Package not found"));
  const UnityPackageLibraryVersion* version = item->current_version();
  if (version == nullptr) {
    return std::unexpected(CommandError::unrecoverable_message("Unity Package has no current version"));
  }
  auto storage = unity_packages_storage_dir();
  if (!storage) return std::unexpected(CommandError::from_error(storage.error()));
  auto paths = unitypackage_asset_paths(blocking, io, *storage, item->id, *version);
  if (!paths) return std::unexpected(CommandError::from_error(paths.error()));

  const fs::path project(project_path);
  std::vector<support::tasks::JoinHandle<bool>> checks;
  checks.reserve(paths->size());
  for (const std::string& path : *paths) {
    checks.push_back(blocking.spawn([candidate = candidate_of(project, path)] { return anything_at(candidate); }));
  }
  json::Array rows;
  rows.reserve(paths->size());
  for (std::size_t i = 0; i < paths->size(); ++i) {
    const auto found = checks[i].join();
    json::Object row;
    row.insert("path", json::Value((*paths)[i]));
    row.insert("alreadyExists", json::Value(found.value_or(false)));
    rows.push_back(json::Value(std::move(row)));
  }
  return json::Value(std::move(rows));
}

}  // namespace orvandel::commands::unity_package_library
