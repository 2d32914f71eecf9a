/*
 * Moves a package file into an item's folder, then records it in the library, and moves it back
 * when the record cannot be saved. Both adds work out the file name first, take the library lock,
 * and call store_file, whose StoredFile holds what undo_store needs. Loading, changing and saving
 * the library follow under the same lock. The lock has to span all of this, because a free file
 * name is only tested, not reserved, and the library is saved from the copy loaded here. Rename,
 * copy and folder creation go through FileSteps and can be replaced; unlink, rmdir and the
 * existence tests act on the disk directly.
 */
#include <orvandel/commands/unity_package_library/add.hpp>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <tuple>

#include <support/log/log.hpp>
#include <support/text/white_space.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/io/file_system.hpp>

#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/commands/unity_package_library/library_file.hpp>

namespace orvandel::commands::unity_package_library {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
using support::error::IoError;

namespace {

constexpr std::string_view kDefaultFileName = "package.unitypackage";
constexpr std::string_view kDefaultItemName = "Unity Package";

// The last component of `path` that is a name (not empty, ".", ".."), as text.
std::optional<std::string> file_name_text(const fs::path& path) {
  std::string_view text = path.native();
  // Walks from the end of the path, cutting one component per turn, so the text shrinks until a
  // name is found or nothing is left.
  while (!text.empty()) {
    const std::size_t slash = text.find_last_of('/');
    const std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
    text = slash == std::string_view::npos ? std::string_view() : text.substr(0, slash);
    // Trailing slashes and "." do not change which entry is meant: "/a/pack.unitypackage/." skips
    // "." and answers "pack.unitypackage".
    if (last.empty() || last == ".") continue;
    // After ".." the entry's real name is not in the text, and the component before it would be
    // the wrong one, so the search ends without a name.
    if (last == "..") return std::nullopt;
    return path_text_lossy(fs::path(last));
  }
  return std::nullopt;
}

// A name split at its last dot; no extension when there is no dot or the
// only dot starts the name.
std::pair<std::string_view, std::optional<std::string_view>> split_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // "a.b.unitypackage" gives "a.b" and "unitypackage"; ".hidden" stays whole. A name ending in a
  // dot has an empty extension rather than none, so joining the parts again restores the dot.
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// Milliseconds since the Unix epoch, by the wall clock, so a later add can carry a smaller value
// when the clock was set back.
std::int64_t now_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A path whose metadata cannot be read counts as absent, whatever the reason for the failure.
bool path_exists(const fs::path& path) { return io::metadata(path).has_value(); }

// A size that cannot be read is recorded as 0 and does not fail the add, since the file is already
// in place by then.
std::uint64_t stored_size(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

// Where an add put the user's file, so that a later failure can undo it.
struct StoredFile {
  fs::path source;
  fs::path stored;
  std::string name;  // of `stored`
  fs::path folder;
  bool made_folder = false;
};

// Puts the file back where it came from and removes the item's folder when
// this add made it and nothing else is in it. Failures are logged: the
// command answers the error that brought it here.
void undo_store(const StoredFile& file, const FileSteps& steps, bool moved) {
  if (moved) {
    if (auto back = move_file(file.stored, file.source, steps); !back) {
      support::log::error(commands_target, {.gui_toast = true}, "The package could not be moved back to {}; it is at {}: {}",
                          path_text_lossy(file.source), path_text_lossy(file.stored), back.error());
    }
  }
  // rmdir removes only an empty folder, so a file that is still there keeps it. Its result is
  // ignored for that reason. This has to come after the move back, which is what empties the
  // folder.
  if (file.made_folder) ::rmdir(file.folder.c_str());
}

// Creates the item's folder and moves the source into it under a free name.
std::expected<StoredFile, CommandError> store_file(const fs::path& folder, const fs::path& source,
                                                   std::string_view file_name, const FileSteps& steps) {
  // Only a file is taken: a folder, a FIFO or a device under a package's
  // name would be stored as an empty item.
  struct stat st {};
  // lstat does not follow links, so a symbolic link is judged as itself and refused below, even
  // when it points to a regular file.
  if (::lstat(source.c_str(), &st) != 0) {
    return std::unexpected(CommandError::from_error(
        IoError::from_errno(errno, fmt::format("failed to read the metadata of {}", path_text_lossy(source)))));
  }
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(CommandError::from_error(IoError(
        support::error::ErrorKind::InvalidInput, fmt::format("{} is not a regular file", path_text_lossy(source)))));
  }
  // Whether the folder exists must be asked before create_dir_all; afterwards the answer would be
  // yes in every case, and undo_store would never remove a folder this add made.
  StoredFile file{.source = source, .stored = {}, .name = {}, .folder = folder, .made_folder = !path_exists(folder)};
  if (auto made = steps.create_dir_all(folder); !made) {
    return std::unexpected(CommandError::from_error(made.error()));
  }
  // The name is chosen only now, right before the move, and may differ from the wanted one; the
  // caller records this name, not the source's.
  std::tie(file.stored, file.name) = unique_file_path(folder, file_name);
  if (auto moved = move_file(source, file.stored, steps); !moved) {
    // With moved as false only the new folder is cleaned up; nothing is moved back.
    undo_store(file, steps, false);
    return std::unexpected(CommandError::from_error(moved.error()));
  }
  return file;
}

IoError step_error(int err, std::string_view step, const fs::path& from, const fs::path& to) {
  return IoError::from_errno(err, fmt::format("failed to {} {} to {}", step, path_text_lossy(from), path_text_lossy(to)));
}

}  // namespace

FileSteps FileSteps::system() {
  // The rename step reports errno as a plain number instead of an IoError, because move_file has
  // to compare the code before it knows whether this is a failure at all.
  return FileSteps{
      .rename = [](const fs::path& from, const fs::path& to) { return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno; },
      .copy = [](const fs::path& from, const fs::path& to) -> IoResult {
        std::error_code ec;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (ec) {
          return std::unexpected(IoError::from_code(
              ec, fmt::format("failed to copy {} to {}", path_text_lossy(from), path_text_lossy(to))));
        }
        return {};
      },
      .create_dir_all = [](const fs::path& folder) -> IoResult {
        if (auto made = io::create_dir_all(folder); !made) {
          return std::unexpected(made.error().context(fmt::format("failed to create {}", path_text_lossy(folder))));
        }
        return {};
      },
  };
}

IoResult move_file(const fs::path& from, const fs::path& to, const FileSteps& steps) {
  const int err = steps.rename(from, to);
  if (err == 0) return {};
  // Only a rename across volumes is worth a copy. Any other code, such as 13 (EACCES) on Linux, is
  // answered at once with both paths in the message.
  if (!is_cross_device_rename_code(err, this_os)) return std::unexpected(step_error(err, "move", from, to));
  if (auto copied = steps.copy(from, to); !copied) {
    ::unlink(to.c_str());
    return copied;
  }
  // The source goes last, once the copy has succeeded, so no failure on this route leaves the user
  // without a whole file.
  if (::unlink(from.c_str()) != 0) {
    return std::unexpected(IoError::from_errno(errno, fmt::format("failed to remove {}", path_text_lossy(from))));
  }
  return {};
}

std::pair<fs::path, std::string> unique_file_path(const fs::path& folder, std::string_view file_name) {
  fs::path path = folder / fs::path(file_name);
  if (!path_exists(path)) return {std::move(path), std::string(file_name)};
  const auto [stem, extension] = split_name(file_name);
  // Adds the extension back behind the number, so that "tools.unitypackage" becomes "tools
  // (2).unitypackage" and keeps its file type.
  auto with_extension = [&, extension = extension](std::string name) {
    if (extension) name += fmt::format(".{}", *extension);
    return name;
  };
  // Counting starts at 2 because the plain name stands for the first file.
  for (int n = 2; n <= 999; ++n) {
    std::string candidate = with_extension(fmt::format("{} ({})", stem, n));
    path = folder / fs::path(candidate);
    if (!path_exists(path)) return {std::move(path), std::move(candidate)};
  }
  std::string candidate = with_extension(fmt::format("{}-{}", stem, velmoth_vpm::environment::new_uuid_v4()));
  // The braces evaluate from left to right, so the path is built from the candidate before its
  // text is moved out.
  return {folder / fs::path(candidate), std::move(candidate)};
}

std::expected<UnityPackageLibraryItem, CommandError> add_unity_package_item(const io::DefaultEnvironmentIo& io,
                                                                            const fs::path& source,
                                                                            const FileSteps& steps) {
  const std::optional<std::string> source_name = file_name_text(source);
  const std::string file_name = source_name.value_or(std::string(kDefaultFileName));
  // The item is named after the source, not the stored file: "Tools.unitypackage" gives "Tools".
  const std::string item_name = source_name ? std::string(split_name(*source_name).first) : std::string(kDefaultItemName);

  const auto lock = lock_unity_package_library();
  const std::string item_id = velmoth_vpm::environment::new_uuid_v4();
  auto folder = unity_packages_dir(item_id);
  if (!folder) return std::unexpected(CommandError::from_error(folder.error()));
  auto stored = store_file(*folder, source, file_name, steps);
  if (!stored) return std::unexpected(std::move(stored).error());

  const std::int64_t now = now_millis();
  UnityPackageLibraryItem item{.id = item_id,
                               .name = item_name,
                               .added_at = now,
                               .versions = {UnityPackageLibraryVersion{
                                   .id = velmoth_vpm::environment::new_uuid_v4(),
                                   .version = "1",
                                   .file_name = stored->name,
                                   .size_bytes = stored_size(stored->stored),
                                   .added_at = now}},
                               .current_version_id = {},
                               .source = std::nullopt};
  // Set after the item is built, since the version's id is generated inside the initializer.
  item.current_version_id = item.versions.front().id;

  UnityPackageLibrary library = load_unity_package_library(io);
  // Pushed as a copy, because the item itself is the answer.
  library.items.push_back(item);
  if (auto saved = save_unity_package_library(io, library); !saved) {
    // Runs while the lock is still held, so no other add that takes the lock sees the folder half
    // undone.
    undo_store(*stored, steps, true);
    return std::unexpected(std::move(saved).error());
  }
  return item;
}

std::expected<UnityPackageLibraryItem, CommandError> add_unity_package_version(const io::DefaultEnvironmentIo& io,
                                                                               std::string_view item_id,
                                                                               std::string_view label,
                                                                               const fs::path& source,
                                                                               const FileSteps& steps) {
  const std::string_view trimmed = support::text::trim_white_space(label);
  // Checked before the lock and before any file is touched, so a blank label such as "  " costs
  // nothing.
  if (trimmed.empty()) return std::unexpected(CommandError::unrecoverable_message("A version is required"));
  const std::string file_name = file_name_text(source).value_or(std::string(kDefaultFileName));

  const auto lock = lock_unity_package_library();
  UnityPackageLibrary library = load_unity_package_library(io);
  // Points into library.items, so that list must not grow or shrink while the pointer is used;
  // adding to the item's own versions is fine. An unknown id ends here, before the file is moved.
  UnityPackageLibraryItem* item = find_item(library.items, item_id);
  if (item == nullptr) return std::unexpected(CommandError::unrecoverable_message("Unity Package not found"));
  auto folder = unity_packages_dir(item_id);
  if (!folder) return std::unexpected(CommandError::from_error(folder.error()));
  auto stored = store_file(*folder, source, file_name, steps);
  if (!stored) return std::unexpected(std::move(stored).error());

  UnityPackageLibraryVersion version{.id = velmoth_vpm::environment::new_uuid_v4(),
                                     .version = std::string(trimmed),
                                     .file_name = stored->name,
                                     .size_bytes = stored_size(stored->stored),
                                     .added_at = now_millis()};
  // The id has to be copied before the next line moves the version away.
  item->current_version_id = version.id;
  item->versions.push_back(std::move(version));
  // Taken after both changes, so the reply holds the new version and the new current id.
  UnityPackageLibraryItem changed = *item;
  if (auto saved = save_unity_package_library(io, library); !saved) {
    undo_store(*stored, steps, true);
    return std::unexpected(std::move(saved).error());
  }
  return changed;
}

}  // namespace orvandel::commands::unity_package_library
