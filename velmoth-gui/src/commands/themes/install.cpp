#include <orvandel/commands/themes/install.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <platform/unity_installer/unity_installer.hpp>
#include <support/fs/remove_tree.hpp>
#include <support/log/log.hpp>

#include <orvandel/commands/themes/folder.hpp>
#include <orvandel/plugins/ids.hpp>

namespace orvandel::commands::themes {

namespace fs = std::filesystem;
using platform::unity_installer::FolderHold;
using records::CommandError;
using support::error::IoError;

namespace {

constexpr std::string_view installing_prefix = ".installing-";
constexpr std::string_view staging_prefix = ".staging-";
constexpr std::string_view aside_suffix = "-previous";

CommandError io_failure(const std::error_code& ec) {
  return CommandError::from_error(IoError::from_code(ec, ec.message()));
}

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Makes `<folder>/<prefix><stamp>` exclusively; a random suffix follows the
// stamp while the name is taken.
std::expected<fs::path, CommandError> make_hidden_folder(const fs::path& folder, std::string_view prefix,
                                                         std::uint64_t stamp) {
  std::mt19937_64 random(std::random_device{}());
  std::string name = fmt::format("{}{}", prefix, stamp);
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path path = folder / name;
    if (::mkdir(path.c_str(), 0755) == 0) return path;
    if (errno != EEXIST) return std::unexpected(io_failure(std::error_code(errno, std::generic_category())));
    name = fmt::format("{}{}-{:08x}", prefix, stamp, static_cast<std::uint32_t>(random()));
  }
  return std::unexpected(io_failure(std::make_error_code(std::errc::file_exists)));
}

/// A hidden folder of this run, held (its folder lock) for as long as the
/// run works in it.
struct HeldThemeFolder {
  fs::path path;
  FolderHold hold;
};

// Makes the folder as `make_hidden_folder` does and holds it; a sweep of
// another copy's start that took the folder before the lock leaves another
// one made.
std::expected<HeldThemeFolder, CommandError> make_held_theme_folder(const fs::path& folder, std::string_view prefix,
                                                                    std::uint64_t stamp) {
  for (int attempt = 0;; ++attempt) {
    auto made = make_hidden_folder(folder, prefix, stamp);
    if (!made) return std::unexpected(std::move(made.error()));
    auto held = FolderHold::take(*made, true);
    if (held && held->still_at(*made)) return HeldThemeFolder{.path = std::move(*made), .hold = std::move(*held)};
    if (!held && held.error().kind != support::error::ErrorKind::NotFound) {
      // The folder is there but takes no lock (a file system without locks,
      // say): it goes, and so does the attempt; another would fail alike.
      (void)::rmdir(made->c_str());
      return std::unexpected(CommandError::from_error(held.error()));
    }
    if (attempt == 2) {
      if (held) return std::unexpected(io_failure(std::make_error_code(std::errc::no_such_file_or_directory)));
      return std::unexpected(CommandError::from_error(held.error()));
    }
  }
}

std::error_code rename_theme_folder(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return ec;
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

void remove_replaced(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) support::log::warn(themes_target, "failed to remove the replaced theme {}: {}", path.string(), ec.message());
}

bool is_plain_file(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  return !ec && fs::exists(status) && !fs::is_directory(status) && !fs::is_symlink(status);
}

bool ends_with_zip(std::string_view text) {
  constexpr std::string_view suffix = ".zip";
  if (text.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = text[text.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

std::expected<fs::path, CommandError> find_theme_folder(const fs::path& staging) {
  if (is_plain_file(staging / manifest_file_name)) return staging;
  const std::string message = fmt::format("no {} found in the zip (is it a plugin instead?)", manifest_file_name);
  std::error_code ec;
  fs::directory_iterator listing(staging, ec);
  if (ec) return std::unexpected(CommandError::unrecoverable_message(message));
  std::vector<fs::path> folders;
  while (auto sub = utils::next_real_subdirectory(listing)) folders.push_back(std::move(*sub));
  if (folders.size() != 1 || !is_plain_file(folders.front() / manifest_file_name)) {
    return std::unexpected(CommandError::unrecoverable_message(message));
  }
  return folders.front();
}

// Copies `theme` into a hidden sibling of `destination`, then swaps it in
// (in one step where the file system can); an installed theme is kept when
// any step fails.
std::expected<void, CommandError> copy_into_place(const fs::path& themes, const fs::path& theme,
                                                  const fs::path& destination, std::uint64_t stamp,
                                                  const InstallOptions& options) {
  auto made = make_held_theme_folder(themes, installing_prefix, stamp);
  if (!made) return std::unexpected(std::move(made.error()));
  const fs::path* installing = &made->path;
  if (auto copied = utils::copy_source_folder(theme, *installing, options.copy_file); !copied) {
    remove_quietly(*installing);
    return std::unexpected(CommandError::from_error(copied.error()));
  }
  // The source was checked through its links, which the copy leaves out: the
  // copy itself must hold the whole theme before it replaces one that works.
  auto copied = read_manifest(*installing);
  if (!copied || copied->id != destination.filename().native()) {
    remove_quietly(*installing);
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("the theme was not installed: its copy is incomplete ({}); a theme's files may not be links",
                    copied ? "another theme id" : copied.error())));
  }
  std::error_code ec;
  if (fs::exists(fs::symlink_status(destination, ec))) {
    // One step swaps the new copy in and the installed one out, so a kill
    // at any moment leaves one whole theme under its name.
    const platform::os::ExchangeFunction& exchange =
        options.exchange ? options.exchange : platform::os::ExchangeFunction(platform::os::exchange_entries);
    if (const int err = exchange(*installing, destination); err == 0) {
      remove_replaced(*installing);
      return {};
    } else if (!platform::os::exchange_unsupported(err)) {
      remove_quietly(*installing);
      return std::unexpected(io_failure(std::error_code(err, std::generic_category())));
    }
  }
  // Nothing installed, or a file system that cannot swap: the installed
  // theme is renamed aside and the new one into its place. The theme aside
  // is held until then, so that only a kill between the two renames leaves
  // it for the next start to put back.
  const auto& move = options.rename
                         ? options.rename
                         : std::function<std::error_code(const fs::path&, const fs::path&)>(rename_theme_folder);
  std::optional<fs::path> aside;
  std::optional<FolderHold> aside_hold;
  if (fs::exists(fs::symlink_status(destination, ec))) {
    aside = fs::path(installing->native() + std::string(aside_suffix));
    if (auto held = FolderHold::take(destination, false)) aside_hold.emplace(std::move(*held));
    if (const std::error_code failed = move(destination, *aside)) {
      remove_quietly(*installing);
      return std::unexpected(io_failure(failed));
    }
  }
  if (const std::error_code failed = move(*installing, destination)) {
    if (aside) (void)move(*aside, destination);
    remove_quietly(*installing);
    return std::unexpected(io_failure(failed));
  }
  if (aside) remove_replaced(*aside);
  return {};
}

std::expected<ThemeManifest, CommandError> install_from(const fs::path& themes, const fs::path& source,
                                                        std::uint64_t stamp, std::optional<HeldThemeFolder>& staging,
                                                        const InstallOptions& options) {
  fs::path theme;
  std::error_code ec;
  if (fs::is_directory(fs::status(source, ec))) {
    theme = source;
  } else if (ends_with_zip(source.native())) {
    auto made = make_held_theme_folder(themes, staging_prefix, stamp);
    if (!made) return std::unexpected(std::move(made.error()));
    staging.emplace(std::move(*made));
    if (auto capped = utils::check_archive_caps(source, options.caps); !capped) {
      return std::unexpected(std::move(capped.error()));
    }
    if (auto unpacked = utils::extract_zip_to_folder(source, staging->path); !unpacked) {
      return std::unexpected(std::move(unpacked.error()));
    }
    auto found = find_theme_folder(staging->path);
    if (!found) return std::unexpected(std::move(found.error()));
    theme = std::move(*found);
  } else {
    return std::unexpected(CommandError::unrecoverable_message("choose a theme folder or a .zip file"));
  }
  auto manifest = read_manifest(theme);
  if (!manifest) return std::unexpected(CommandError::unrecoverable_message(std::move(manifest.error())));
  if (auto placed = copy_into_place(themes, theme, themes / manifest->id, stamp, options); !placed) {
    return std::unexpected(std::move(placed.error()));
  }
  support::log::info(themes_target, "installed theme {} {}", manifest->id, manifest->version);
  return std::move(*manifest);
}

}  // namespace

std::expected<ThemeManifest, CommandError> themes_install(const fs::path& root, const fs::path& source,
                                                          const InstallOptions& options) {
  auto themes = ensure_themes_dir(root);
  if (!themes) return std::unexpected(CommandError::from_error(themes.error()));
  const std::uint64_t stamp = now_ms();
  std::optional<HeldThemeFolder> staging;
  auto installed = install_from(*themes, source, stamp, staging, options);
  if (staging) remove_quietly(staging->path);
  return installed;
}

namespace {

/// What a hidden name of an install is.
enum class ThemeWorkName : std::uint8_t { None, Working, Aside };

bool is_stamp_digits(std::string_view text, bool hex) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit && !(hex && c >= 'a' && c <= 'f')) return false;
  }
  return true;
}

// "<prefix><stamp>", "<prefix><stamp>-<8 hex>", and with ".installing-" the
// same with "-previous" after it.
ThemeWorkName theme_work_name(std::string_view name) {
  bool installing = name.starts_with(installing_prefix);
  if (!installing && !name.starts_with(staging_prefix)) return ThemeWorkName::None;
  name.remove_prefix(installing ? installing_prefix.size() : staging_prefix.size());
  const bool aside = installing && name.ends_with(aside_suffix);
  if (aside) name.remove_suffix(aside_suffix.size());
  const std::size_t dash = name.find('-');
  const std::string_view stamp = name.substr(0, dash);
  if (!is_stamp_digits(stamp, false)) return ThemeWorkName::None;
  if (dash != std::string_view::npos) {
    const std::string_view suffix = name.substr(dash + 1);
    if (suffix.size() != 8 || !is_stamp_digits(suffix, true)) return ThemeWorkName::None;
  }
  return aside ? ThemeWorkName::Aside : ThemeWorkName::Working;
}

// A theme a killed run moved aside: back under its id when nothing has that
// name, else removed. Only a folder of this user's own that no run holds.
// The id of the theme in `folder` when its manifest reads.
std::optional<std::string> theme_id_in(const fs::path& folder) {
  auto manifest = read_manifest(folder);
  if (!manifest || !plugins::is_valid_id(manifest->id)) return std::nullopt;
  return std::move(manifest->id);
}

void put_back_or_remove_theme(const fs::path& themes, const fs::path& aside) {
  struct stat st {};
  if (::lstat(aside.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
  auto held = FolderHold::take(aside, false);
  if (!held || !held->still_at(aside)) return;
  // A theme that no longer reads is still the user's: its id is then the
  // one of the new copy its run had checked, beside it.
  std::optional<std::string> id = theme_id_in(aside);
  if (!id) {
    const std::string_view name = aside.native();
    id = theme_id_in(fs::path(std::string(name.substr(0, name.size() - aside_suffix.size()))));
  }
  if (!id) return;
  // Never over a theme installed since.
  const int err = platform::os::rename_folder_without_replacing(aside, themes / *id);
  if (err == 0) {
    support::log::info(themes_target, "put back the theme {} that an interrupted install had moved aside", *id);
  } else if (err == EEXIST || err == ENOTEMPTY) {
    (void)support::fs::remove_tree(aside);
  }
}

}  // namespace

void remove_stale_installs(const fs::path& themes) {
  std::error_code ec;
  std::vector<fs::path> working;
  std::vector<fs::path> aside;
  for (fs::directory_iterator it(themes, ec), end; !ec && it != end; it.increment(ec)) {
    switch (theme_work_name(it->path().filename().native())) {
      case ThemeWorkName::Working: working.push_back(it->path()); break;
      case ThemeWorkName::Aside: aside.push_back(it->path()); break;
      case ThemeWorkName::None: break;
    }
  }
  for (const fs::path& path : aside) put_back_or_remove_theme(themes, path);
  for (const fs::path& path : working) (void)platform::unity_installer::remove_if_unused(path);
}

}  // namespace orvandel::commands::themes
