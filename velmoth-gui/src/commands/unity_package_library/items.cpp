/*
 * Carries out the commands on library items, each on a list freshly loaded from the file, so no
 * item pointer outlives its call. The two commands that change an item clean their text first,
 * then go through one helper that keeps the library lock across load, edit and save. Listing and
 * reveal only load, so they may answer from the list as it stood before a change still under way.
 * An unknown id gives the same error in reveal, rename and set source.
 */
#include <orvandel/commands/unity_package_library/items.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

#include <support/text/white_space.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/unity_package_library/library_file.hpp>

namespace orvandel::commands::unity_package_library {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
namespace json = support::json;

namespace {

CommandError not_found() { return CommandError::unrecoverable_message("Unity Package not found"); }

// Under the lock: load, let `change` edit the item `id`, save.
template <class Change>
std::expected<void, CommandError> change_item(const io::DefaultEnvironmentIo& io, std::string_view id, Change&& change) {
  // Must come before the load: if it were taken later, two renames could load the same list and
  // the second save would drop the first one's change. It is held until the save has returned.
  const auto lock = lock_unity_package_library();
  UnityPackageLibrary library = load_unity_package_library(io);
  UnityPackageLibraryItem* item = find_item(library.items, id);
  if (item == nullptr) return std::unexpected(not_found());
  // `item` points into `library.items`, so the edit lands in the very list that is saved next.
  change(*item);
  return save_unity_package_library(io, library);
}

}  // namespace

json::Value list_unity_packages(const io::DefaultEnvironmentIo& io) {
  UnityPackageLibrary library = load_unity_package_library(io);
  // Only the loaded copy is sorted, descending by the stored value: 1, 3, 2 is listed as 3, 2, 1.
  // The file keeps its own order.
  std::ranges::stable_sort(library.items, std::ranges::greater{}, &UnityPackageLibraryItem::added_at);
  json::Array out;
  out.reserve(library.items.size());
  for (const UnityPackageLibraryItem& item : library.items) out.push_back(item.serialize());
  return json::Value(std::move(out));
}

std::expected<void, CommandError> reveal_unity_package(const io::DefaultEnvironmentIo& io, std::string_view id,
                                                       const os::RevealServices& services) {
  const UnityPackageLibrary library = load_unity_package_library(io);
  const UnityPackageLibraryItem* item = find_item(std::span<const UnityPackageLibraryItem>(library.items), id);
  if (item == nullptr) return std::unexpected(not_found());
  const UnityPackageLibraryVersion* version = item->current_version();
  if (version == nullptr) {
    return std::unexpected(CommandError::unrecoverable_message("Unity Package has no current version"));
  }
  auto storage = unity_packages_storage_dir();
  if (!storage) return std::unexpected(CommandError::from_error(storage.error()));
  // A recorded file name such as "a/b" yields no path; the storage folder is then shown and
  // nothing from the record enters the path.
  const fs::path path = unity_package_version_path(*storage, item->id, version->file_name).value_or(*storage);
  if (auto shown = os::reveal_in_explorer(path.native(), services); !shown) {
    return std::unexpected(CommandError::from_error(shown.error()));
  }
  return {};
}

std::expected<void, CommandError> rename_unity_package(const io::DefaultEnvironmentIo& io, std::string_view id,
                                                       std::string_view name) {
  const std::string_view trimmed = support::text::trim_white_space(name);
  if (trimmed.empty()) return std::unexpected(CommandError::unrecoverable_message("A name is required"));
  return change_item(io, id, [&](UnityPackageLibraryItem& item) { item.name = std::string(trimmed); });
}

std::expected<void, CommandError> set_unity_package_source(const io::DefaultEnvironmentIo& io, std::string_view id,
                                                           std::optional<std::string_view> source) {
  std::optional<std::string> normalised;
  if (source) {
    const std::string_view trimmed = support::text::trim_white_space(*source);
    if (!trimmed.empty()) normalised = std::string(trimmed);
  }
  return change_item(io, id, [&](UnityPackageLibraryItem& item) { item.source = std::move(normalised); });
}

}  // namespace orvandel::commands::unity_package_library
