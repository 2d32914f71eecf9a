#include <orvandel/commands/unity_package_library/remove.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <span>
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

// An open folder descriptor, closed when it goes.
class RemovalFolder {
 public:
  explicit RemovalFolder(int fd) : fd_(fd) {}
  RemovalFolder(const RemovalFolder&) = delete;
  RemovalFolder& operator=(const RemovalFolder&) = delete;
  RemovalFolder(RemovalFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  RemovalFolder& operator=(RemovalFolder&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~RemovalFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// The names of a recorded path between its "/" and "\" separators, as an
// import made them (empty and "." pieces name nothing).
std::vector<std::string> pieces_of(std::string_view recorded) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t sep = recorded.find_first_of("/\\", start);
    const std::string_view piece =
        recorded.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    if (!piece.empty() && piece != ".") out.emplace_back(piece);
    if (sep == std::string_view::npos) return out;
    start = sep + 1;
  }
}

// The folder that holds the last of `pieces`, opened from the project folder
// one name at a time without following a link: a folder link planted inside
// the project never leads a removal outside it. -1 when a folder on the way
// is missing or is no folder.
RemovalFolder open_parent(int project, std::span<const std::string> pieces) {
  RemovalFolder folder(::fcntl(project, F_DUPFD_CLOEXEC, 0));
  for (std::size_t i = 0; i + 1 < pieces.size() && folder.get() >= 0; ++i) {
    folder = RemovalFolder(::openat(folder.get(), pieces[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return folder;
}

// Removes the folder `pieces` names and the folders above it while they are
// empty (each with its ".meta" file), up to the project folder or its top
// "Assets" and "Packages".
void remove_empty_folders_from(int project, std::vector<std::string> pieces) {
  while (!pieces.empty()) {
    if (pieces.size() == 1 && (pieces[0] == "Assets" || pieces[0] == "Packages")) return;
    const RemovalFolder parent = open_parent(project, pieces);
    if (parent.get() < 0) return;
    if (::unlinkat(parent.get(), pieces.back().c_str(), AT_REMOVEDIR) != 0) return;
    (void)::unlinkat(parent.get(), (pieces.back() + ".meta").c_str(), 0);
    pieces.pop_back();
  }
}

// Deletes the recorded files under `project`, then the recorded folders and
// the folders that held those files while they are empty; answers how many
// files there were.
std::uint32_t delete_recorded_files(std::string_view project_path, const UnityPackageImportRecord& record) {
  const RemovalFolder project(::open(std::string(project_path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (project.get() < 0) return 0;
  std::uint32_t removed = 0;
  std::set<std::vector<std::string>> seen;
  std::vector<std::vector<std::string>> folders;
  const auto note_folder = [&](std::vector<std::string> folder) {
    if (!folder.empty() && seen.insert(folder).second) folders.push_back(std::move(folder));
  };
  for (const std::string& recorded : record.paths) {
    if (is_unsafe_recorded_path(recorded)) continue;
    std::vector<std::string> pieces = pieces_of(recorded);
    if (pieces.empty()) continue;
    if (const RemovalFolder parent = open_parent(project.get(), pieces); parent.get() >= 0) {
      if (::unlinkat(parent.get(), pieces.back().c_str(), 0) == 0) ++removed;
      (void)::unlinkat(parent.get(), (pieces.back() + ".meta").c_str(), 0);
    }
    pieces.pop_back();
    note_folder(std::move(pieces));
  }
  for (const std::string& recorded : record.folders) {
    if (!is_unsafe_recorded_path(recorded)) note_folder(pieces_of(recorded));
  }
  // The deepest first, so a folder emptied by its sub-folder's removal goes too.
  std::ranges::stable_sort(folders, std::ranges::greater{}, &std::vector<std::string>::size);
  for (std::vector<std::string>& folder : folders) remove_empty_folders_from(project.get(), std::move(folder));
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
    const ImportsGuard lock = lock_unity_package_imports();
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

  const std::uint32_t removed = removed_record ? delete_recorded_files(project_path, *removed_record) : 0;

  state::GuiConfigMutGuard guard = config.load_mut();
  auto& extras = guard.config.project_extras;
  if (const auto entry = extras.find(std::string(project_path)); entry != extras.end()) {
    std::erase(entry->second.imported_unity_packages, id);
  }
  if (auto saved = std::move(guard).save(); !saved) return std::unexpected(CommandError::from_error(saved.error()));
  return removed;
}

}  // namespace orvandel::commands::unity_package_library
