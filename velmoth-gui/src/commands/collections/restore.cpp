#include <orvandel/commands/collections/restore.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <platform/known_folder/known_folder.hpp>
#include <platform/unity_installer/unity_installer.hpp>
#include <support/json/reader.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/debug.hpp>
#include <support/text/white_space.hpp>
#include <support/zip/archive.hpp>
#include <velmoth_vpm/environment/project_management.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/utils/extract_zip.hpp>

#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/collections/backups.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/project/backup_naming.hpp>
#include <orvandel/utils/extract_zip_to_folder.hpp>
#include <orvandel/utils/folder_copy.hpp>
#include <orvandel/utils/paths.hpp>
#include <orvandel/utils/restored_names.hpp>

namespace orvandel::commands::collections {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
namespace json = support::json;
namespace projects = environment::projects;
using support::error::ErrorKind;
using support::error::IoError;
using support::tasks::run_blocking;

namespace {

/// The largest plugin index read; a larger one lists no files.
constexpr std::size_t max_restored_index_bytes = std::size_t{16} * 1024 * 1024;

/// A folder at `path` itself, not a link to one.
bool restore_folder_at(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// A regular file at `path` itself, not a link to one.
bool restore_file_at(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/// The restore's temporary folder, removed with its content when dropped
/// (links in it go as links).
class RestoreScratch {
 public:
  explicit RestoreScratch(fs::path path) : path_(std::move(path)) {}
  RestoreScratch(const RestoreScratch&) = delete;
  RestoreScratch& operator=(const RestoreScratch&) = delete;
  ~RestoreScratch() { remove(); }

  [[nodiscard]] const fs::path& path() const { return path_; }
  void remove() {
    if (path_.empty()) return;
    (void)io::remove_dir_all(path_);
    path_.clear();
  }

 private:
  fs::path path_;
};

/// Makes the folder `path` (missing before) and holds it, so that the sweep
/// of another copy of the program leaves it alone while this run works in
/// it; a sweep that took the folder between its making and the hold leaves
/// another one made. A file system that takes no locks gives no hold: a
/// sweep there removes nothing either.
std::expected<std::optional<platform::unity_installer::FolderHold>, IoError> make_held_folder(const fs::path& path) {
  for (int attempt = 0;; ++attempt) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(IoError::from_errno(errno, "failed to create " + path.string()));
    }
    auto held = platform::unity_installer::FolderHold::take(path, false);
    if (!held) return std::optional<platform::unity_installer::FolderHold>();
    if (held->still_at(path)) return std::optional(std::move(*held));
    if (attempt == 2) return std::unexpected(IoError(ErrorKind::NotFound, path.string() + " was removed while in use"));
  }
}

/// The whole file when it is a regular file of at most `cap` bytes.
std::optional<std::string> read_small_file(const fs::path& path, std::size_t cap) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  const io::File file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > cap) {
    return std::nullopt;
  }
  std::string out;
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    if (out.size() + static_cast<std::size_t>(n) > cap) return std::nullopt;
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

/// The text under `key` of an index element; empty when missing, not a
/// text, or the element is no object.
std::string index_text(const json::Value& element, std::string_view key) {
  const json::Object* object = element.if_object();
  const json::Value* value = object ? object->find(key) : nullptr;
  const json::String* text = value ? value->if_string() : nullptr;
  return text ? text->str() : std::string();
}

/// `temp` joined with the components of `entry`, split at "/" and "\"; none
/// unless every component is a plain name (no drive, no root, no "." or
/// "..", no NUL byte). The empty text has no components.
std::optional<fs::path> entry_source_in(const fs::path& temp, std::string_view entry) {
  if (entry.find('\0') != std::string_view::npos) return std::nullopt;
  if (!entry.empty() && (entry.front() == '/' || entry.front() == '\\')) return std::nullopt;
  if (entry.size() >= 2 && entry[1] == ':' && std::isalpha(static_cast<unsigned char>(entry[0])) != 0) {
    return std::nullopt;
  }
  fs::path out = temp;
  std::size_t start = 0;
  while (start <= entry.size()) {
    const std::size_t end = std::min(entry.find_first_of("/\\", start), entry.size());
    const std::string_view component = entry.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    if (component == "." || component == "..") return std::nullopt;
    out /= std::string(component);
  }
  return out;
}

/// The last component of a former path, trailing separators not counting;
/// none for nothing, a root or a "..".
std::optional<std::string> former_file_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  return project::backup_naming::project_folder_name(fs::path(std::string(path)));
}

/// `path` with links and ".." resolved; none when that fails.
std::optional<fs::path> resolved_path(const fs::path& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return fs::path(real.get());
}

/// Where a plugin file backed up from `former_path` goes back: its former
/// folder when that is absolute, exists, is no link, and lies inside the home
/// folder with no hidden component below it (resolved); else `base`.
fs::path plugin_destination_folder(std::string_view former_path, const fs::path& base) {
  while (former_path.size() > 1 && former_path.back() == '/') former_path.remove_suffix(1);
  if (former_path.find('\0') != std::string_view::npos) return base;
  const fs::path parent = fs::path(std::string(former_path)).parent_path();
  // A relative one would be taken from wherever the program runs.
  if (!parent.is_absolute() || !restore_folder_at(parent)) return base;
  const auto home_folder = platform::known_folder::home();
  if (!home_folder) return base;
  const auto home = resolved_path(*home_folder);
  const auto folder = resolved_path(parent);
  if (!home || !folder) return base;
  auto at = folder->begin();
  for (auto h = home->begin(); h != home->end(); ++h, ++at) {
    if (h->empty()) continue;  // a trailing separator
    if (at == folder->end() || *at != *h) return base;
  }
  for (; at != folder->end(); ++at) {
    if (at->native().starts_with('.')) return base;
  }
  return *folder;
}

struct NoFreeName {};
using MoveFailure = std::variant<NoFreeName, IoError>;

/// Moves under the name `find` gives, never over anything: when the move
/// finds the name taken (taken between its probe and the move, or a link that
/// leads nowhere, which a probe that follows links finds free), the next one
/// is asked for, with the names refused so far.
template <class Find, class Move>
std::expected<fs::path, MoveFailure> move_to_free_name(const Find& find, const Move& move) {
  std::vector<fs::path> refused;
  for (int attempt = 0; attempt < 999; ++attempt) {
    const std::optional<fs::path> destination = find(std::span<const fs::path>(refused));
    if (!destination) return std::unexpected(NoFreeName{});
    auto moved = move(*destination);
    if (moved) return *destination;
    if (moved.error().kind != ErrorKind::AlreadyExists) return std::unexpected(std::move(moved).error());
    refused.push_back(*destination);
  }
  return std::unexpected(NoFreeName{});
}

/// The names of the folders directly inside `folder` (links and files left
/// out), in the listing's order.
std::expected<std::vector<fs::path>, CommandError> restored_folders_in(support::tasks::Pool& blocking,
                                                                       const fs::path& folder) {
  auto listed = run_blocking(blocking, [&]() -> io::IoResult<std::vector<fs::path>> {
    auto dir = io::read_dir(folder);
    if (!dir) return std::unexpected(std::move(dir).error());
    std::vector<fs::path> names;
    for (;;) {
      auto entry = dir->next();
      if (!entry) return std::unexpected(std::move(entry).error());
      if (!*entry) return names;
      auto type = (*entry)->file_type();
      if (!type) return std::unexpected(std::move(type).error());
      if (type->is_dir) names.push_back((*entry)->file_name());
    }
  });
  if (!listed) return std::unexpected(CommandError::from_error(listed.error()));
  return std::move(*listed);
}

/// Whether a rename failed because its two names lie on different disks.
bool crosses_devices(const IoError& error) { return error.message == io::os_error(EXDEV).message; }

/// A restored folder that cannot be renamed onto another disk: held against
/// the free space there, copied whole under a hidden name beside its
/// destination, renamed from that to a free name without replacing
/// anything, and only then removed from the temporary folder. A failure at
/// any step removes the hidden copy, so the destination holds either the
/// whole folder or nothing.
std::expected<fs::path, MoveFailure> copy_folder_across(const RestoreContext& context, const fs::path& source,
                                                        const fs::path& into, const fs::path& name) {
  support::tasks::Pool& blocking = *context.registry.services.blocking;
  const std::uint64_t size = run_blocking(blocking, [&] { return utils::directory_size(source); }).value_or(0);
  const velmoth_vpm::utils::ExtractLimits limits = velmoth_vpm::utils::restore_limits();
  if (limits.free_space) {
    if (const auto free = limits.free_space(into); free && size > *free) {
      return std::unexpected(IoError(
          ErrorKind::Other, fmt::format("not enough free space on the disk of {}: the folder takes {} bytes, only {} "
                                        "bytes are free",
                                        backup_path_text(into), size, *free)));
    }
  }
  // The copy goes into a held folder of its own, so that a restore killed
  // while it copies leaves a folder that the next restore here removes.
  const fs::path holder = into / fmt::format(".restoring-{}", velmoth_vpm::environment::new_uuid_v4_simple());
  auto held = run_blocking(blocking, [&] { return make_held_folder(holder); });
  if (!held) return std::unexpected(std::move(held).error());
  const fs::path hidden = holder / name;
  const auto discard_hidden = [&] { (void)run_blocking(blocking, [&] { return io::remove_dir_all(holder); }); };
  auto copied = run_blocking(blocking, [&] { return context.moves.copy_folder(source, hidden); });
  if (!copied) {
    discard_hidden();
    return std::unexpected(std::move(copied).error());
  }
  auto done = move_to_free_name(
      [&](std::span<const fs::path>) { return free_folder_name(into, name.native()); },
      [&](const fs::path& to) { return run_blocking(blocking, [&] { return context.moves.rename(hidden, to); }); });
  discard_hidden();
  if (!done) return done;
  // What is left in the temporary folder goes with it in any case.
  (void)run_blocking(blocking, [&] { return io::remove_dir_all(source); });
  return done;
}

/// The folder names directly below `top` ("projects/" or "blender/") in the
/// order the archive first names them: the order of the backed-up
/// collection. Empty when the archive does not read.
std::vector<std::string> archive_folder_order(const fs::path& archive, std::string_view top) {
  std::vector<std::string> order;
  auto zip = support::zip::ZipArchive::open_file(archive);
  if (!zip) return order;
  std::unordered_set<std::string> seen;
  for (const support::zip::ZipEntry& entry : zip->entries()) {
    if (!entry.name || !entry.name->starts_with(top)) continue;
    const std::string_view rest = std::string_view(*entry.name).substr(top.size());
    const std::string_view folder = rest.substr(0, rest.find_first_of("/\\"));
    if (folder.empty() || folder.size() == rest.size()) continue;  // a file beside the folders
    if (seen.emplace(folder).second) order.emplace_back(folder);
  }
  return order;
}

/// `names` in the archive's `order`; names it does not hold keep their
/// listing order after those.
void sort_by_archive_order(std::vector<fs::path>& names, const std::vector<std::string>& order) {
  std::unordered_map<std::string, std::size_t> rank;
  for (std::size_t i = 0; i < order.size(); ++i) rank.emplace(order[i], i);
  std::ranges::stable_sort(names, {}, [&](const fs::path& name) {
    const auto found = rank.find(name.native());
    return found == rank.end() ? order.size() : found->second;
  });
}

/// Steps shared by projects and Blender versions: each folder of `from`
/// moved into `into` under a free name; a failure is a line and the folder
/// stays behind. Answers the (folder name, destination) pairs moved.
std::expected<std::vector<std::pair<std::string, fs::path>>, CommandError> move_restored_folders(
    const RestoreContext& context, const fs::path& from, const fs::path& into, const std::vector<std::string>& order,
    std::vector<std::string>& errors) {
  support::tasks::Pool& blocking = *context.registry.services.blocking;
  auto names = restored_folders_in(blocking, from);
  if (!names) return std::unexpected(std::move(names).error());
  // What a restore killed while it copied onto this disk left.
  (void)run_blocking(blocking, [&] { remove_unheld_restoring_folders(into); });
  sort_by_archive_order(*names, order);
  std::vector<std::pair<std::string, fs::path>> moved;
  for (const fs::path& name : *names) {
    const std::string text = backup_path_text(name);
    const fs::path source = from / name;
    auto done = move_to_free_name(
        [&](std::span<const fs::path>) { return free_folder_name(into, name.native()); },
        [&](const fs::path& to) { return run_blocking(blocking, [&] { return context.moves.rename(source, to); }); });
    if (!done && std::holds_alternative<IoError>(done.error()) && crosses_devices(std::get<IoError>(done.error()))) {
      done = copy_folder_across(context, source, into, name);
    }
    if (done) {
      moved.emplace_back(text, std::move(*done));
    } else if (std::holds_alternative<NoFreeName>(done.error())) {
      errors.push_back(fmt::format("{}: couldn't find a free folder name", text));
    } else {
      errors.push_back(fmt::format("{}: {}", text, std::get<IoError>(done.error()).to_string()));
    }
  }
  return moved;
}

/// Removes a restored folder again; a failure leaves it.
void remove_restored_folder(support::tasks::Pool& blocking, const fs::path& folder) {
  (void)run_blocking(blocking, [&] { return io::remove_dir_all(folder); });
}

/// The projects of the archive: moved, loaded and registered. Answers the
/// restored paths.
std::expected<std::vector<std::string>, CommandError> restore_projects(const RestoreContext& context,
                                                                       const fs::path& from, const fs::path& base,
                                                                       const std::vector<std::string>& order,
                                                                       std::vector<std::string>& errors) {
  const projects::ProjectListServices& services = context.registry.services;
  support::tasks::Pool& blocking = *services.blocking;
  if (auto made = create_dir_all_with_err(blocking, base); !made) return std::unexpected(std::move(made).error());
  auto moved = move_restored_folders(context, from, base, order, errors);
  if (!moved) return std::unexpected(std::move(moved).error());

  std::vector<std::pair<fs::path, velmoth_vpm::unity_project::UnityProject>> loaded;
  for (auto& [name, destination] : *moved) {
    auto project = run_blocking(blocking, [&] { return services.load_project(destination); });
    if (!project) {
      support::log::warn(collections_target, "collection restore: {} isn't a valid Unity project: {}", name,
                         project.error().to_string());
      remove_restored_folder(blocking, destination);
      errors.push_back(fmt::format("{}: not a valid Unity project", name));
      continue;
    }
    loaded.emplace_back(destination, std::move(*project));
  }
  std::vector<std::string> restored;
  if (loaded.empty()) return restored;

  // Once the database is saved its records name the folders, which then stay.
  bool saved = false;
  const projects::ProjectRegistry registry{
      context.registry.settings, context.registry.io, services,
      [&saved, save = context.registry.save](const projects::ProjectListServices& s,
                                             const velmoth_litedb::ProjectDatabase& database) {
        auto done = save(s, database);
        saved = done.has_value();
        return done;
      }};
  auto registered = projects::register_projects(
      registry, [&](velmoth_litedb::ProjectDatabase& database) -> std::expected<projects::ProjectChange, CommandError> {
        for (const auto& [path, project] : loaded) {
          if (auto added = velmoth_vpm::environment::add_project(database.db, project); !added) {
            return std::unexpected(CommandError::from_error(added.error()));
          }
        }
        return projects::ProjectChange::Save;
      });
  if (!registered) {
    errors.push_back(fmt::format("registering restored projects: {}", support::text::debug_string(registered.error())));
    if (!saved) {
      for (const auto& entry : loaded) remove_restored_folder(blocking, entry.first);
      return restored;
    }
  }
  for (const auto& entry : loaded) restored.push_back(backup_path_text(entry.first));
  return restored;
}

/// The Blender versions of the archive, moved into the versions folder.
/// Answers the folder names taken.
std::expected<std::vector<std::string>, CommandError> restore_blender_versions(const RestoreContext& context,
                                                                               const fs::path& from,
                                                                               const std::vector<std::string>& order,
                                                                               std::vector<std::string>& errors) {
  support::tasks::Pool& blocking = *context.registry.services.blocking;
  auto versions = orvandel::blender::versions_dir();
  if (!versions) return std::unexpected(CommandError::from_error(versions.error()));
  auto made = run_blocking(blocking, [&] { return io::create_dir_all(*versions); });
  if (!made) return std::unexpected(CommandError::from_error(made.error()));
  auto moved = move_restored_folders(context, from, *versions, order, errors);
  if (!moved) return std::unexpected(std::move(moved).error());
  std::vector<std::string> restored;
  restored.reserve(moved->size());
  for (const auto& entry : *moved) restored.push_back(backup_path_text(entry.second.filename()));
  return restored;
}

/// The plugin files the index lists, each back under a restored name.
std::vector<PluginGroupItem> restore_plugin_files(const RestoreContext& context, const fs::path& temp,
                                                  const fs::path& base, std::vector<std::string>& paths,
                                                  std::vector<std::string>& errors) {
  support::tasks::Pool& blocking = *context.registry.services.blocking;
  std::vector<PluginGroupItem> items;
  auto read = run_blocking(blocking,
                           [&] { return read_small_file(temp / "plugins" / "index.json", max_restored_index_bytes); });
  const std::optional<std::string> text = read ? std::move(*read) : std::nullopt;
  if (!text) return items;
  auto index = json::parse(*text);
  if (!index || !index->is_array()) return items;
  for (const json::Value& element : *index->if_array()) {
    const std::string plugin_id = index_text(element, "pluginId");
    const std::string former = index_text(element, "path");
    const std::string name = index_text(element, "name");
    const std::string entry = index_text(element, "entry");
    const std::optional<fs::path> source = entry_source_in(temp, entry);
    const std::optional<std::string> file_name = former_file_name(former);
    if (!file_name) continue;
    if (!source || !restore_file_at(*source)) {
      errors.push_back(fmt::format("{}: missing from the backup", name));
      continue;
    }
    const fs::path folder = plugin_destination_folder(former, base);
    const auto find = [&](std::span<const fs::path> refused) {
      return utils::free_restored_file_name(folder, *file_name, refused);
    };
    if (!find({})) {
      errors.push_back(fmt::format("{}: couldn't find a free file name", name));
      continue;
    }
    if (auto made = create_dir_all_with_err(blocking, folder); !made) {
      errors.push_back(fmt::format("{}: {}", name, support::text::debug_string(made.error())));
      continue;
    }
    auto done = move_to_free_name(find, [&](const fs::path& to) {
      return run_blocking(blocking, [&]() -> io::IoResult<void> {
        auto renamed = context.moves.rename(*source, to);
        if (renamed || renamed.error().kind == ErrorKind::AlreadyExists) return renamed;
        // Another file system: a copy, then the source goes.
        if (auto copied = context.moves.copy(*source, to); !copied) return copied;
        // When the source cannot go, the copy stays and the item fails.
        return io::remove_file(*source);
      });
    });
    if (!done) {
      if (std::holds_alternative<NoFreeName>(done.error())) {
        errors.push_back(fmt::format("{}: couldn't find a free file name", name));
      } else {
        errors.push_back(fmt::format("{}: {}", name, std::get<IoError>(done.error()).to_string()));
      }
      continue;
    }
    std::string restored = backup_path_text(*done);
    paths.push_back(restored);
    items.push_back(PluginGroupItem{plugin_id, std::move(restored), name + " (Restored)"});
  }
  return items;
}

}  // namespace

io::IoResult<void> RestoreMoves::copy_file_no_replace(const fs::path& from, const fs::path& to) {
  auto source = io::open(from);
  if (!source) return std::unexpected(std::move(source).error());
  auto target = io::create_new(to);
  if (!target) return std::unexpected(std::move(target).error());
  const auto copied = [&]() -> io::IoResult<void> {
    std::array<char, 256 * 1024> buffer{};
    for (;;) {
      auto n = source->read(buffer);
      if (!n) return std::unexpected(std::move(n).error());
      if (*n == 0) return target->close();
      if (auto written = target->write_all(std::string_view(buffer.data(), *n)); !written) return written;
    }
  }();
  if (!copied) {
    // Only this call made the file.
    (void)target->close();
    (void)io::remove_file(to);
  }
  return copied;
}

io::IoResult<void> RestoreMoves::copy_folder_no_replace(const fs::path& from, const fs::path& to) {
  if (::mkdir(to.c_str(), 0777) != 0) return std::unexpected(io::os_error(errno));
  auto copied = utils::copy_source_folder(from, to);
  if (!copied) {
    // Only this call made the folder.
    (void)io::remove_dir_all(to);
    return std::unexpected(std::move(copied).error());
  }
  return {};
}

json::Value CollectionRestoreResult::to_json() const {
  const auto texts = [](const std::vector<std::string>& items) {
    json::Array out;
    out.reserve(items.size());
    for (const std::string& item : items) out.push_back(json::Value(item));
    return json::Value(std::move(out));
  };
  json::Object out;
  out.insert("collection_id", collection_id ? json::Value(*collection_id) : json::Value());
  out.insert("collection_name", json::Value(collection_name));
  out.insert("restored_projects", texts(restored_projects));
  out.insert("restored_blender_versions", texts(restored_blender_versions));
  out.insert("restored_plugin_items", texts(restored_plugin_items));
  out.insert("errors", texts(errors));
  return json::Value(std::move(out));
}

std::string restored_collection_name(std::string_view backup_path) {
  std::string_view path = backup_path;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::string stem;
  if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (!path.empty() && path != "." && path != "..") {
    const std::size_t dot = path.rfind('.');
    stem = backup_path_text(std::string(dot == std::string_view::npos || dot == 0 ? path : path.substr(0, dot)));
  }
  std::string_view name = stem;
  if (name.size() >= 21 && name[name.size() - 20] == '-') name.remove_suffix(20);
  name = support::text::trim_white_space(name);
  return fmt::format("{} (Restored)", name.empty() ? std::string_view("Collection") : name);
}

std::expected<CollectionRestoreResult, CommandError> restore_collection_backup(const RestoreContext& context,
                                                                               std::string_view backup_path,
                                                                               std::string_view project_base_path) {
  const CollectionsGuard guard = lock_collections();
  support::tasks::Pool& blocking = *context.registry.services.blocking;
  CollectionRestoreResult result;
  result.collection_name = restored_collection_name(backup_path);

  const fs::path backups = backups_dir();
  if (backups.empty()) {
    return std::unexpected(CommandError::from_error(IoError(ErrorKind::NotFound, "no environment folder")));
  }
  (void)run_blocking(blocking, [&] { sweep_backup_leftovers(backups); });
  const fs::path temp_path = backups / fmt::format(".restore-{}", velmoth_vpm::environment::new_uuid_v4_simple());
  auto held =
      run_blocking(blocking, [&]() -> std::expected<std::optional<platform::unity_installer::FolderHold>, IoError> {
        if (auto made = io::create_dir_all(backups); !made) return std::unexpected(made.error());
        return make_held_folder(temp_path);
      });
  if (!held) return std::unexpected(CommandError::from_error(held.error()));
  // Removed before the hold goes (the scratch is declared after it).
  RestoreScratch temp(temp_path);

  const fs::path archive{std::string(backup_path)};
  // The owner's stored bits come back, so that a Blender build starts again.
  auto extracted = run_blocking(blocking, [&] {
    return utils::extract_zip_to_folder(archive, temp.path(), velmoth_vpm::utils::restore_limits(),
                                        {.apply_owner_modes = true});
  });
  if (!extracted) return std::unexpected(CommandError::from_error(extracted.error()));
  if (!*extracted) return std::unexpected(std::move(*extracted).error());

  const fs::path base{std::string(project_base_path)};
  if (restore_folder_at(temp.path() / "projects")) {
    const auto order = run_blocking(blocking, [&] { return archive_folder_order(archive, "projects/"); });
    auto restored = restore_projects(context, temp.path() / "projects", base,
                                     order.value_or(std::vector<std::string>{}), result.errors);
    if (!restored) return std::unexpected(std::move(restored).error());
    result.restored_projects = std::move(*restored);
  }
  if (restore_folder_at(temp.path() / "blender")) {
    const auto order = run_blocking(blocking, [&] { return archive_folder_order(archive, "blender/"); });
    auto restored = restore_blender_versions(context, temp.path() / "blender",
                                             order.value_or(std::vector<std::string>{}), result.errors);
    if (!restored) return std::unexpected(std::move(restored).error());
    result.restored_blender_versions = std::move(*restored);
  }
  std::vector<PluginGroupItem> items =
      restore_plugin_files(context, temp.path(), base, result.restored_plugin_items, result.errors);
  (void)run_blocking(blocking, [&] { temp.remove(); });

  if (result.restored_projects.empty() && result.restored_blender_versions.empty() && items.empty()) return result;

  Collection collection;
  collection.id = velmoth_vpm::environment::new_uuid_v4_simple();
  collection.name = result.collection_name;
  collection.project_paths = result.restored_projects;
  collection.blender_versions = result.restored_blender_versions;
  collection.plugin_items = std::move(items);
  collection.created_at = stamp_millis(context.clock);
  collection.updated_at = collection.created_at;
  LoadedCollections loaded = load_collections(context.registry.io);
  loaded.collections.push_back(std::move(collection));
  if (auto saved = save_collections(context.registry.io, loaded); !saved) {
    return std::unexpected(std::move(saved).error());
  }
  result.collection_id = loaded.collections.back().id;
  return result;
}

}  // namespace orvandel::commands::collections
