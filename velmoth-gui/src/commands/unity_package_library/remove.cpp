#include <orvandel/commands/unity_package_library/remove.hpp>

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <platform/path/path.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/unity_package_library/imports.hpp>
#include <orvandel/commands/unity_package_library/project_files.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::unity_package_library {

namespace io = velmoth_vpm::io;
namespace path = platform::path;
using path::Style;

namespace {

// The `.meta` companion: ".meta" appended to the last component, trailing
// separators dropped first.
std::string meta_of(std::string_view full) {
  while (full.size() > 1 && full.back() == '/') full.remove_suffix(1);
  std::string out(full);
  out += ".meta";
  return out;
}

// A text that is the same for two folders with equal components.
std::string folder_key(std::string_view folder) {
  std::string key;
  for (const path::Component& c : path::components(folder, Style::Posix)) {
    key += c.kind == path::ComponentKind::RootDir ? std::string_view("/") : c.text;
    key += '\0';
  }
  return key;
}

bool is_top_folder_of(std::string_view folder, std::string_view project) {
  const std::optional<std::string_view> parent = path::parent(folder, Style::Posix);
  const std::optional<std::string_view> name = path::file_name(folder, Style::Posix);
  return parent && name && (*name == "Assets" || *name == "Packages") && path::equal(*parent, project, Style::Posix);
}

// Removes `folder` and the folders above it while they are empty, up to the
// project folder or its top "Assets" and "Packages".
void remove_empty_folders_from(std::string folder, std::string_view project) {
  for (;;) {
    if (path::equal(folder, project, Style::Posix) || is_top_folder_of(folder, project)) return;
    if (::rmdir(folder.c_str()) != 0) return;
    (void)::unlink(meta_of(folder).c_str());
    const std::optional<std::string_view> parent = path::parent(folder, Style::Posix);
    if (!parent) return;
    folder = std::string(*parent);
  }
}

// Deletes the recorded files under `project`; answers how many there were.
std::uint32_t delete_recorded_files(std::string_view project, const std::vector<std::string>& paths) {
  std::uint32_t removed = 0;
  std::set<std::string> seen;
  std::vector<std::string> folders;
  for (const std::string& recorded : paths) {
    if (is_unsafe_recorded_path(recorded)) continue;
    const std::string full = asset_path_in_project(std::string(project), recorded).native();
    if (::unlink(full.c_str()) == 0) ++removed;
    (void)::unlink(meta_of(full).c_str());
    if (const std::optional<std::string_view> parent = path::parent(full, Style::Posix)) {
      if (seen.insert(folder_key(*parent)).second) folders.emplace_back(*parent);
    }
  }
  for (std::string& folder : folders) remove_empty_folders_from(std::move(folder), project);
  return removed;
}

}  // namespace

bool is_unsafe_recorded_path(std::string_view recorded) {
  if (path::parse_prefix(recorded, Style::Windows)) return true;
  bool names_something = false;
  for (const Style style : {Style::Windows, Style::Posix}) {
    if (path::is_absolute(recorded, style) || path::has_root(recorded, style)) return true;
    for (const path::Component& c : path::components(recorded, style)) {
      if (c.kind == path::ComponentKind::ParentDir) return true;
      names_something = names_something || c.kind == path::ComponentKind::Normal;
    }
  }
  // An empty path, or "." alone, is the project folder itself.
  return !names_something;
}

std::expected<std::uint32_t, CommandError> remove_unity_package_from_project(const io::DefaultEnvironmentIo& io,
                                                                             state::GuiConfigState& config,
                                                                             std::string_view project_path,
                                                                             std::string_view id) {
  std::optional<UnityPackageImportRecord> removed_record;
  {
    const std::unique_lock lock = lock_unity_package_imports();
    UnityPackageImports imports = load_unity_package_imports(io);
    const auto found = std::ranges::find_if(imports.records, [&](const UnityPackageImportRecord& r) {
      return r.project_path == project_path && r.package_id == id;
    });
    if (found != imports.records.end()) {
      removed_record = std::move(*found);
      imports.records.erase(found);
      if (auto saved = save_unity_package_imports(io, imports); !saved)
        return std::unexpected(std::move(saved).error());
    }
  }

  const std::uint32_t removed = removed_record ? delete_recorded_files(project_path, removed_record->paths) : 0;

  state::GuiConfigMutGuard guard = config.load_mut();
  auto& extras = guard.config.project_extras;
  if (const auto entry = extras.find(std::string(project_path)); entry != extras.end()) {
    std::erase(entry->second.imported_unity_packages, id);
  }
  if (auto saved = std::move(guard).save(); !saved) return std::unexpected(CommandError::from_error(saved.error()));
  return removed;
}

}  // namespace orvandel::commands::unity_package_library
