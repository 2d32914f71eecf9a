/*
 * Puts a fixed root under the free file operations of file_system.hpp. A call goes through
 * `resolve`, which turns the caller's path into the one to reach, and then to the operation of the
 * same name, whose result or error is passed back unchanged. The two yes-or-no queries build on
 * `metadata` instead. The root is the only state and is not changed by these methods, so calls
 * need no order among themselves.
 */
#include <velmoth_vpm/io/environment_io.hpp>

#include <algorithm>

#include <platform/known_folder/known_folder.hpp>
#include <support/log/log.hpp>

namespace velmoth_vpm::io {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view environment_io_target = "velmoth_vpm::io::environment_io";
}  // namespace

IoResult<DefaultEnvironmentIo> DefaultEnvironmentIo::for_local_app_data() {
  auto folder = platform::known_folder::local_app_data();
  // A failed lookup is handed on as it is, so no object with an empty root is ever built here.
  if (!folder) return std::unexpected(folder.error());
  fs::path root = *folder / environment_folder_name;
  // Logged before the return below moves `root` away, since its text is unspecified after the
  // move.
  support::log::debug(environment_io_target, "initializing EnvironmentIo with config folder {}", root.string());
  return DefaultEnvironmentIo(std::move(root));
}

// Joins a relative path to the root after turning each "\" into "/": with root "/data",
// "Repos\a.json" gives "/data/Repos/a.json". An absolute path leaves before that replacement, so a
// "\" inside one of its names stays part of the name.
fs::path DefaultEnvironmentIo::resolve(const fs::path& path) const {
  if (path.is_absolute()) return path;
  std::string text = path.native();
  std::replace(text.begin(), text.end(), '\\', '/');
  // a path that now starts with "/" replaces the root, as a rooted path does
  return root_ / text;
}

IoResult<void> DefaultEnvironmentIo::create_dir_all(const fs::path& path) const {
  return io::create_dir_all(resolve(path));
}
IoResult<void> DefaultEnvironmentIo::write_unsynced(const fs::path& path, std::string_view bytes) const {
  return io::write_unsynced(resolve(path), bytes);
}
IoResult<void> DefaultEnvironmentIo::write(const fs::path& path, std::string_view bytes) const {
  return io::write(resolve(path), bytes);
}
IoResult<void> DefaultEnvironmentIo::write_atomically(const fs::path& path, std::string_view bytes,
                                                     SaveOptions options) const {
  return io::write_atomically(resolve(path), bytes, options);
}
IoResult<void> DefaultEnvironmentIo::remove_file(const fs::path& path) const {
  return io::remove_file(resolve(path));
}
IoResult<void> DefaultEnvironmentIo::remove_dir(const fs::path& path) const {
  return io::remove_dir(resolve(path));
}
IoResult<void> DefaultEnvironmentIo::remove_dir_all(const fs::path& path) const {
  return io::remove_dir_all(resolve(path));
}
IoResult<void> DefaultEnvironmentIo::rename(const fs::path& from, const fs::path& to) const {
  return io::rename(resolve(from), resolve(to));
}
IoResult<void> DefaultEnvironmentIo::rename_no_replace(const fs::path& from, const fs::path& to) const {
  return io::rename_no_replace(resolve(from), resolve(to));
}
IoResult<IoFileType> DefaultEnvironmentIo::metadata(const fs::path& path) const {
  return io::metadata(resolve(path));
}
IoResult<IoReadDir> DefaultEnvironmentIo::read_dir(const fs::path& path) const {
  return io::read_dir(resolve(path));
}
IoResult<File> DefaultEnvironmentIo::create_new(const fs::path& path) const {
  return io::create_new(resolve(path));
}
IoResult<File> DefaultEnvironmentIo::create(const fs::path& path) const {
  return io::create(resolve(path));
}
IoResult<File> DefaultEnvironmentIo::open(const fs::path& path) const { return io::open(resolve(path)); }
IoResult<std::string> DefaultEnvironmentIo::read_bounded(const fs::path& path, std::size_t limit) const {
  return io::read_bounded(resolve(path), limit);
}
// An error from `metadata`, such as a missing entry or a dangling link, reads as false; a caller
// that must tell absence from failure needs `metadata` itself.
bool DefaultEnvironmentIo::is_file(const fs::path& path) const {
  const auto t = metadata(path);
  return t && t->is_file;
}
bool DefaultEnvironmentIo::is_dir(const fs::path& path) const {
  const auto t = metadata(path);
  return t && t->is_dir;
}

}  // namespace velmoth_vpm::io
