/*
 * Measures a fixed list of folders and answers one JSON row for each. The arm first resolves the
 * project backup folder, storage_rows pairs identifiers with paths, and one job on the pool
 * measures the rows in turn. measure_folder keeps a stack of folders still to visit; count_folder
 * adds each listing's files to the running totals and returns the sub-folder names to push. A
 * missing folder keeps its row with zero counts.
 */
#include <orvandel/commands/util/storage.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/text/utf8.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/collections/backups.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/util/backups.hpp>
#include <orvandel/state/settings_state.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::util {

namespace {

namespace fs = std::filesystem;
namespace json = support::json;

/// `bytes` with every ill-formed sequence replaced by U+FFFD.
std::string storage_path_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    // JSON needs text while a Linux path may hold any bytes. The index moves on by scan.length for
    // good and bad sequences alike, so the loop ends only if that length is at least one.
    const support::text::Utf8Scan scan = support::text::scan_utf8(bytes, i);
    out.append(scan.valid ? bytes.substr(i, scan.length) : std::string_view("\xEF\xBF\xBD"));
    i += scan.length;
  }
  return out;
}

/// Adds the files of the folder open at `fd` to `measured` and answers its sub-folders' names.
std::vector<std::string> count_folder(int fd, MeasuredFolder& measured) {
  std::vector<std::string> folders;
  // On success the stream owns fd and closedir closes it; on failure fd is still ours and is
  // closed here. Either way the caller must not close it.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return folders;
  }
  for (;;) {
    const struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    off_t size = 0;
    // Regular files need a stat for their size, and some file systems report DT_UNKNOWN, which
    // needs one for the type. Entries already known as folders or links skip the call.
    if (type == DT_UNKNOWN || type == DT_REG) {
      struct stat st {};
      // An entry that vanished since it was listed is skipped. AT_SYMLINK_NOFOLLOW makes a link
      // describe itself, so it can be recognised as one.
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      size = st.st_size;
    }
    // Skipping links keeps their targets out of the totals and keeps a link to a parent folder
    // from making the walk endless.
    if (type == DT_LNK) continue;
    if (type == DT_DIR) {
      folders.emplace_back(name);
      continue;
    }
    ++measured.files;
    // st_size is the file's length, not the disk blocks it uses, so a sparse file counts in full,
    // and a file with two hard links in the tree counts twice.
    measured.bytes += static_cast<std::uint64_t>(size);
  }
  ::closedir(dir);
  return folders;
}

/// `base` and `name` joined with "/", none added after one.
std::string join_folder(std::string_view base, std::string_view name) {
  // "/a" and "b" give "/a/b", "/" and "b" give "/b", and an empty base gives just "b".
  std::string out(base);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

/// The nine rows: identifier and folder.
std::vector<std::pair<std::string_view, std::string>> storage_rows(const std::string& project_backups,
                                                                   const fs::path& environment_root) {
  // When the environment folder cannot be determined, the row stays, with the bare name such as
  // "Cache" as its path.
  const auto in_environment = [](std::string_view name) {
    auto folder = utils::environment_folder();
    return folder ? join_folder(folder->string(), name) : std::string(name);
  };
  const std::string root = environment_root.string();
  std::vector<std::pair<std::string_view, std::string>> rows;
  // The order of these calls is the order of the rows in the answer.
  rows.emplace_back("project-backups", project_backups);
  rows.emplace_back("group-backups", collections::backups_dir().string());
  rows.emplace_back("blender-backups", in_environment("BlenderVersionBackups"));
  rows.emplace_back("plugin-backups", in_environment("PluginBackups"));
  rows.emplace_back("package-cache", join_folder(root, "Repos"));
  rows.emplace_back("catalog-cache", in_environment("Cache"));
  rows.emplace_back("logs", join_folder(root, "velmoth/gui-logs"));
  rows.emplace_back("plugins", join_folder(root, "velmoth/plugins"));
  rows.emplace_back("themes", join_folder(root, "velmoth/themes"));
  return rows;
}

}  // namespace

MeasuredFolder measure_folder(const std::string& path, const std::function<bool(const std::string&)>& cannot_list) {
  MeasuredFolder measured;
  struct stat st {};
  // Follows a link at the path itself, so a backup folder that is a link is measured at its
  // target.
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return measured;
  measured.exists = true;
  // Depth first over a stack of folder paths, one listing open at a time.
  std::vector<std::string> stack{path};
  while (!stack.empty()) {
    const std::string folder = std::move(stack.back());
    stack.pop_back();
    // An empty stack alone is not enough, since it also occurs later in the walk; sub-folder paths
    // are longer than path, so the comparison singles out the first folder.
    const bool top = stack.empty() && folder == path;
    if (cannot_list && cannot_list(folder)) continue;  // counts nothing
    // Only the starting folder may be a link. For the others O_NOFOLLOW makes the open fail if a
    // folder was replaced by a link after it was listed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (top ? 0 : O_NOFOLLOW));
    if (fd < 0) continue;  // cannot be listed: counts nothing
    // count_folder takes over fd and closes it before returning, so no descriptor is held while
    // the children wait on the stack.
    for (std::string& child : count_folder(fd, measured)) {
      stack.push_back(join_folder(folder, child));
    }
  }
  return measured;
}

// Accepts either separator at the end of base: "C:\a" and "b" give "C:\a\b", while "C:/a/" and "b"
// give "C:/a/b".
std::string join_with_backslash(std::string_view base, std::string_view name) {
  std::string out(base);
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out.push_back('\\');
  out.append(name);
  return out;
}

void define_storage_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  (void)dispatcher.define("util_storage_overview", [&blocking](Invocation& in) -> CommandResult {
    auto settings = managed_state<state::SettingsState>(in, "settings");
    if (!settings) return std::unexpected(std::move(settings.error()));
    auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(std::move(io.error()));
    // The guard is held only to read (or store) the backup folder, never while measuring.
    auto folder = stored_project_backup_folder(blocking, **settings, **io);
    if (!folder) return std::unexpected(CommandError::from_error(folder.error()));
    auto rows = storage_rows(*folder, (*io)->root());
    // The rows are moved into the job, and join makes the handler wait until all of them have been
    // measured.
    auto joined = blocking
                      .spawn([rows = std::move(rows)] {
                        json::Array out;
                        for (const auto& [id, path] : rows) {
                          const MeasuredFolder m = measure_folder(path);
                          json::Object row;
                          (void)row.insert("id", json::Value(std::string(id)));
                          (void)row.insert("path", json::Value(storage_path_text(path)));
                          (void)row.insert("exists", json::Value(m.exists));
                          (void)row.insert("bytes", json::Value(static_cast<double>(m.bytes)));
                          (void)row.insert("files", json::Value(static_cast<std::uint64_t>(m.files)));
                          out.push_back(json::Value(std::move(row)));
                        }
                        return out;
                      })
                      .join();
    // A failed job fails the whole command; there is no answer with only some of the rows.
    if (!joined) {
      return std::unexpected(
          CommandError::unrecoverable_message(fmt::format("storage overview: {}", joined.error().to_string())));
    }
    return json::Value(std::move(*joined));
  });
}

}  // namespace orvandel::commands::util
