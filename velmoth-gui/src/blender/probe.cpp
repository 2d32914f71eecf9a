/*
 * Decides which folders count as Blender builds by looking for an executable program in a folder
 * or one level below it. The listing of the versions folder, the check of a single name and the
 * choice of a key all rest on that one search. Results come from the disk at the time of the call,
 * and errors while listing end the search without being reported.
 */
#include <orvandel/blender/probe.hpp>

#include <sys/stat.h>

#include <system_error>

#include <orvandel/blender/names.hpp>
#include <orvandel/blender/versions_dir.hpp>

namespace orvandel::blender {

namespace fs = std::filesystem;

bool holds_blender_program(const fs::path& folder) {
  struct stat st {};
  const fs::path program = folder / blender_program_name;
  if (::stat(program.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

std::optional<fs::path> find_blender_exe(const fs::path& folder) {
  if (holds_blender_program(folder)) return folder;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // Each entry has its own error code, so that one unreadable entry is skipped instead of ending
    // the loop through ec.
    std::error_code kind_error;
    if (!it->is_directory(kind_error) || kind_error) continue;
    if (holds_blender_program(it->path())) return it->path();
  }
  return std::nullopt;
}

std::vector<std::string> installed_version_folders_in(const fs::path& versions) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(versions, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = name_text(it->path().filename());
    if (name.starts_with('.')) continue;
    if (find_blender_exe(it->path())) names.push_back(std::move(name));
  }
  return names;
}

bool is_listed_version_folder(const fs::path& versions, std::string_view name) {
  // A slash could lead out of the versions folder, and a NUL would cut the path short at c_str(),
  // so that another entry would be tested than the one named.
  if (name.empty() || name.starts_with('.') || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return false;
  }
  const fs::path entry = versions / std::string(name);
  struct stat st {};
  return ::lstat(entry.c_str(), &st) == 0 && find_blender_exe(entry).has_value();
}

std::expected<std::string, records::CommandError> listed_or_safe_key(std::string_view folder) {
  // A listed folder "blender 4.2" keeps its space; if it isn't listed, the same text becomes
  // "blender-4.2".
  if (auto versions = versions_dir(); versions && is_listed_version_folder(*versions, folder)) {
    return std::string(folder);
  }
  return sanitize_folder_name(folder);
}

std::vector<std::string> installed_version_folders() {
  auto versions = versions_dir();
  if (!versions) return {};
  return installed_version_folders_in(*versions);
}

}  // namespace orvandel::blender
