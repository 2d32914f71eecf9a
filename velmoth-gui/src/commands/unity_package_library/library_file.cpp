/*
 * Loads and saves the library file as a whole and works out where an item's stored files lie. A
 * changing command takes the guard, loads, edits its copy and saves; the load and the save both
 * look up the current store section for the file, which ties the save to the state the load saw.
 * The `damaged` flag set on loading travels with the list, so the save knows to keep the old file
 * first. The path helpers are separate from this: they turn ids and file names into paths only
 * after checking that each is a single component.
 */
#include <orvandel/commands/unity_package_library/library_file.hpp>

#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/io/file_system.hpp>
#include <velmoth_vpm/utils/read_to_end.hpp>

#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::unity_package_library {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
using support::error::ErrorKind;
using support::error::IoError;

namespace {

io::IoResult<std::string> read_whole(const io::DefaultEnvironmentIo& environment, const fs::path& path) {
  auto file = environment.open(path);
  if (!file) return std::unexpected(std::move(file).error());
  return velmoth_vpm::utils::read_to_end(std::move(*file));
}

}  // namespace

UnityPackageLibrary load_unity_package_library(const io::DefaultEnvironmentIo& io) {
  const fs::path path(library_relative_path);
  // A load without the guard, as the listing does, may find no section, hence the null test. With
  // one, it is told of the load before the bytes are read, so that a later check covers everything
  // read here.
  if (auto* section = orvandel::state::StoreSection::current(library_relative_path)) section->load(io.resolve(path));
  auto bytes = read_whole(io, path);
  if (!bytes) {
    // Something that is there but does not open is damaged all the same.
    return UnityPackageLibrary{.items = {}, .damaged = io.metadata(path).has_value()};
  }
  return parse_unity_package_library(*bytes);
}

std::expected<void, CommandError> save_unity_package_library(const io::DefaultEnvironmentIo& io,
                                                             const UnityPackageLibrary& library) {
  const fs::path path(library_relative_path);
  if (auto made = io.create_dir_all(path.parent_path()); !made) {
    return std::unexpected(CommandError::from_error(
        made.error().context(fmt::format("failed to create {}", io.resolve(path.parent_path()).string()))));
  }
  // The check comes before the damaged file is copied and before the write, so a conflict ends the
  // save with the file untouched and no copy made.
  auto* section = orvandel::state::StoreSection::current(library_relative_path);
  if (section) {
    if (auto same = section->check(); !same) return std::unexpected(CommandError::from_error(same.error()));
  }
  if (library.damaged) {
    if (auto kept = keep_damaged_file_aside(io, library_relative_path,
                                            "The Unity package library file could not be read in full");
        !kept) {
      return std::unexpected(CommandError::from_error(kept.error()));
    }
  }
  std::string text = serialize_unity_package_library(library.items);
  if (auto written = io.write_atomically(path, text); !written) {
    return std::unexpected(
        CommandError::from_error(written.error().context(fmt::format("failed to save {}", io.resolve(path).string()))));
  }
  // Reported only after the write succeeded, with the exact text written; `text` may be moved from
  // here because nothing reads it again.
  if (section) section->saved(std::move(text));
  return {};
}

LibraryGuard lock_unity_package_library() {
  // One mutex for the whole process. It is not recursive, so a thread that already holds the guard
  // must not ask for it again.
  static std::mutex mutex;
  return LibraryGuard(std::unique_lock<std::mutex>(mutex), std::string(library_relative_path));
}

bool is_plain_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

std::expected<fs::path, IoError> unity_packages_storage_dir() {
  auto folder = utils::environment_folder();
  if (!folder) return std::unexpected(std::move(folder).error());
  return *folder / std::string(storage_folder_name);
}

std::expected<fs::path, IoError> unity_packages_dir(std::string_view name) {
  auto storage = unity_packages_storage_dir();
  if (!storage) return storage;
  if (!is_plain_component(name)) {
    return std::unexpected(IoError(ErrorKind::InvalidInput, fmt::format("not a plain folder name: {}", name)));
  }
  return *storage / fs::path(name);
}

std::optional<fs::path> unity_package_version_path(const fs::path& storage, std::string_view item_id,
                                                   std::string_view file_name) {
  if (!is_plain_component(item_id) || !is_plain_component(file_name)) return std::nullopt;
  const fs::path in_item_folder = storage / fs::path(item_id) / fs::path(file_name);
  const fs::path in_storage = storage / fs::path(file_name);
  // Only the part after the id's last dot is replaced: "abc" gives "abc.unitypackage", and "abc.1"
  // gives "abc.unitypackage" too. An id without a dot just gains the extension.
  const fs::path named_by_id = (storage / fs::path(item_id)).replace_extension("unitypackage");
  // The order decides when several exist: the item's own folder wins over a file lying directly in
  // the storage folder.
  for (const fs::path& candidate : {in_item_folder, in_storage, named_by_id}) {
    if (io::metadata(candidate)) return candidate;
  }
  return in_item_folder;
}

bool is_unitypackage_path(const fs::path& path) {
  // The last component that is not empty or "."; ".." and a bare root have no name.
  std::string_view text = path.native();
  std::string_view name;
  // Takes components off the end until one counts. For "/p/a.unitypackage/." the first round meets
  // "." and goes on, the second finds "a.unitypackage". For "/p/.." it stops at "..", leaving
  // `name` empty, and the answer is false.
  while (!text.empty()) {
    const std::size_t slash = text.find_last_of('/');
    const std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
    text = slash == std::string_view::npos ? std::string_view() : text.substr(0, slash);
    if (last.empty() || last == ".") continue;
    if (last != "..") name = last;
    break;
  }
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  constexpr std::string_view extension = "unitypackage";
  const std::string_view found = name.substr(dot + 1);
  if (found.size() != extension.size()) return false;
  // Folds A to Z by hand, so the result does not depend on the locale; the sizes are equal here,
  // which keeps the index inside both texts.
  for (std::size_t i = 0; i < found.size(); ++i) {
    char c = found[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != extension[i]) return false;
  }
  return true;
}

}  // namespace orvandel::commands::unity_package_library
