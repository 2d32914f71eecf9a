/*
 * Finds the folders the program keeps its data, projects and backups in, and offers checks and
 * measurements on paths. environment_folder builds on the platform's known folders with the home
 * folder as fallback, and default_project_backup_path builds on it in turn. The two default path
 * functions prefer the stored setting; otherwise they work out a folder, store its text in the
 * settings and report that through `changed`. They do not create the folder or save the settings.
 */
#include <orvandel/utils/paths.hpp>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>

#include <platform/known_folder/known_folder.hpp>
#include <platform/os/trash.hpp>
#include <support/text/utf8.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

namespace orvandel::utils {

namespace fs = std::filesystem;
using support::error::IoError;

namespace {

// A path as text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const fs::path& p) {
  const std::string& raw = p.native();
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    auto c = support::text::decode_utf8(raw, i);
    if (c.valid) {
      out.append(raw, i, c.length);
    } else {
      support::text::append_utf8(out, U'\uFFFD');
    }
    i += c.length;
  }
  return out;
}

}  // namespace

std::expected<fs::path, IoError> home_dir() { return platform::known_folder::home(); }

std::expected<fs::path, IoError> environment_folder() {
  auto local = platform::known_folder::local_app_data();
  if (!local) {
    auto home = home_dir();
    if (!home) return home;
    local = std::move(*home);
  }
  return *local / std::string(velmoth_vpm::io::environment_folder_name);
}

std::expected<std::string, IoError> default_project_path(velmoth_vpm::environment::Settings& settings,
                                                         bool& changed) {
  // An empty stored text counts as none. `changed` is left untouched here, so the caller must
  // initialise it and may share one flag between several calls.
  if (settings.vpm.as_json.default_project_path && !settings.vpm.as_json.default_project_path->empty()) return *settings.vpm.as_json.default_project_path;
  // The profile folder; but a run given a LocalAppData folder of its own
  // ($LOCALAPPDATA set to an absolute path) keeps its new projects in there
  // too, beside its data, instead of in the real profile.
  fs::path base;
  // A relative value is ignored, as it would depend on the current directory.
  if (const char* local = std::getenv("LOCALAPPDATA"); local && fs::path(local).is_absolute()) {
    base = fs::path(local);
  } else {
    auto home = home_dir();
    if (!home) return std::unexpected(home.error());
    base = std::move(*home);
  }
  std::string text = path_text(base / std::string(velmoth_vpm::io::environment_folder_name) / "Projects");
  settings.set_default_project_path(text);
  changed = true;
  return text;
}

std::expected<std::string, IoError> default_project_backup_path(velmoth_vpm::environment::Settings& settings,
                                                                bool& changed) {
  if (settings.vpm.as_json.project_backup_path && !settings.vpm.as_json.project_backup_path->empty()) return *settings.vpm.as_json.project_backup_path;
  auto folder = environment_folder();
  if (!folder) return std::unexpected(folder.error());
  std::string text = path_text(*folder / "ProjectBackups");
  settings.set_project_backup_path(text);
  changed = true;
  return text;
}

// With only /data present, /data/x/y gives /data. A regular file on the way is passed over, since
// a folder is wanted. The climb ends at the root, which is its own parent, or at the last part of
// a relative path.
fs::path existing_ancestor_or_home(const fs::path& path) {
  for (fs::path p = path;; p = p.parent_path()) {
    struct stat st{};
    if (!p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return p;
    if (!p.has_parent_path() || p.parent_path() == p) break;
  }
  auto home = home_dir();
  return home ? *home : fs::path();
}

bool is_single_path_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length is given because the set holds a NUL, at which a plain literal would end.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  // Only a letter before the colon makes a drive: "C:x" is refused, "1:x" passes.
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  return !drive;
}

std::uint64_t directory_size(const fs::path& folder) {
  // A link counts as itself: what it leads to is measured where it lies.
  struct stat self {};
  // Checked before opendir, which would follow the link and measure its target.
  if (::lstat(folder.c_str(), &self) == 0 && S_ISLNK(self.st_mode)) return static_cast<std::uint64_t>(self.st_size);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  std::uint64_t total = 0;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    fs::path entry = folder / e->d_name;
    struct stat st{};
    if (::lstat(entry.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // The folder stays open during the recursion, so each level of depth holds one descriptor. A
      // folder's own size is not added, and a file with two hard links below `folder` counts
      // twice.
      total += directory_size(entry);
    } else {
      total += static_cast<std::uint64_t>(st.st_size);
    }
  }
  ::closedir(dir);
  return total;
}

std::expected<void, IoError> trash_delete(fs::path path, support::tasks::Pool& blocking) {
  return support::tasks::run_blocking(blocking, [path = std::move(path)] { return platform::os::move_to_trash(path); });
}

}  // namespace orvandel::utils
