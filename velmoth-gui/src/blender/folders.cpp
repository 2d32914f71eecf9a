/*
 * Works out the folders used for Blender extensions and deletes an extension's library copies. The
 * folder from versions_dir() is the root of most paths: version_key() turns a version into one
 * folder name beneath it, and the extension folders build on that, while the theme and add-on
 * libraries sit beside it. Errors in finding a folder go back to the caller, but a failed
 * migration or removal is only logged.
 */
#include <orvandel/blender/folders.hpp>

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <platform/path/path.hpp>
#include <support/crypto/siphash13.hpp>
#include <support/fs/remove_tree.hpp>
#include <support/log/log.hpp>
#include <support/text/white_space.hpp>

#include <orvandel/blender/names.hpp>
#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::blender {

namespace {

namespace fs = std::filesystem;
using support::error::ErrorKind;
using support::error::IoError;

// Looks at the entry itself without following links, so a dangling symlink counts as existing. A
// status that cannot be read counts as absent.
bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::expected<void, IoError> rename_folder(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("renaming {} to {}", from.string(), to.string())));
  return {};
}

// Windows forms such as C:\x count on every platform, not only on Windows.
bool is_absolute_identifier(std::string_view version) {
  return version.starts_with('/') || platform::path::is_absolute(version, platform::path::Style::Windows);
}

}  // namespace

// Any kind other than "theme" gets the add-on library. With an empty `rename`, rename_folder()
// does the migration.
std::expected<fs::path, IoError> library_dir(std::string_view kind, const RenameFolder& rename) {
  const bool theme = kind == "theme";
  const std::string_view new_name = theme ? "BlenderThemes" : "BlenderAddons";
  const std::string_view old_name = theme ? "Blender Themes" : "Blender Addons";
  auto versions = versions_dir();
  if (!versions) return std::unexpected(std::move(versions.error()));
  const std::string text = versions->string();
  const auto parent = platform::path::parent(text, platform::path::native_style);
  // A versions folder /x/v gives the root /x; without a usable parent the versions folder itself
  // is the root.
  const fs::path root = parent && !parent->empty() ? fs::path(*parent) : *versions;
  const fs::path target = root / new_name;
  // An existing target wins, so an old folder beside it is neither merged nor touched.
  if (entry_exists(target)) return target;
  const fs::path old = root / old_name;
  if (entry_exists(old)) {
    auto renamed = rename ? rename(old, target) : rename_folder(old, target);
    if (!renamed) {
      support::log::warn(blender_target, "Couldn't migrate old {} folder to {}: {}", old_name, new_name,
                         renamed.error().to_string());
    }
  }
  // Returned even when nothing exists there yet or the rename failed.
  return target;
}

std::string version_key(std::string_view version) {
  // An absolute path must not be joined as it stands: operator/ would drop the versions folder in
  // front of it.
  if (!is_absolute_identifier(version)) return std::string(version);
  std::string bytes(version);
  // This byte is part of the hashed input; without it, external versions would map to different
  // folders.
  bytes.push_back(static_cast<char>(0xFF));
  return fmt::format("external-{:016x}", support::crypto::siphash13(bytes));
}

std::expected<fs::path, IoError> version_extensions_dir(std::string_view version) {
  auto versions = versions_dir();
  if (!versions) return std::unexpected(std::move(versions.error()));
  return *versions / version_key(version) / "extensions";
}

std::expected<fs::path, IoError> user_default_extensions_dir(std::string_view version) {
  auto extensions = version_extensions_dir(version);
  if (!extensions) return extensions;
  return *extensions / "user_default";
}

std::expected<fs::path, IoError> launcher_default_dir(const config::GuiConfig& config,
                                                      const platform::known_folder::Sources& sources) {
  if (config.blender_launcher_dir_override) {
    // A blank override falls through to the local application data folder.
    const std::string_view trimmed = support::text::trim_white_space(*config.blender_launcher_dir_override);
    if (!trimmed.empty()) return fs::path(trimmed);
  }
  auto local = platform::known_folder::find(platform::known_folder::KnownFolder::LocalAppData, sources);
  if (!local) return std::unexpected(IoError(ErrorKind::NotFound, "Failed to get home directory"));
  return *local / "Blender Launcher";
}

std::vector<char> logical_drive_roots(std::uint32_t mask) {
  std::vector<char> letters;
  // Bit 0 is A, so mask 12 (bits 2 and 3) gives C and D; bits 26 to 31 are ignored.
  for (int bit = 0; bit < 26; ++bit) {
    if ((mask >> bit) & 1U) letters.push_back(static_cast<char>('A' + bit));
  }
  return letters;
}

void remove_library_item(std::string_view extension_id) {
  // The id becomes part of a path that is deleted recursively, so it has to name a single entry
  // directly inside the library.
  if (!utils::is_single_path_component(extension_id)) return;
  for (const std::string_view kind : {std::string_view("theme"), std::string_view("add-on")}) {
    auto library = library_dir(kind);
    // A failure for one kind still lets the other be handled.
    if (!library) continue;
    const fs::path mirror = *library / extension_id;
    if (!entry_exists(mirror)) continue;
    if (auto removed = support::fs::remove_tree(mirror); !removed) {
      support::log::warn(blender_database_target, "Couldn't remove library mirror {} ({}): {}", extension_id, kind,
                         removed.error().to_string());
    }
  }
}

}  // namespace orvandel::blender
