#include <orvandel/commands/themes/install.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/log/log.hpp>

#include <orvandel/commands/themes/folder.hpp>

namespace orvandel::commands::themes {

namespace fs = std::filesystem;
using records::CommandError;
using support::error::IoError;

namespace {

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
  auto installing = make_hidden_folder(themes, ".installing-", stamp);
  if (!installing) return std::unexpected(std::move(installing.error()));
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
  // theme is renamed aside and the new one into its place.
  std::optional<fs::path> aside;
  if (fs::exists(fs::symlink_status(destination, ec))) {
    aside = fs::path(installing->native() + "-previous");
    fs::rename(destination, *aside, ec);
    if (ec) {
      remove_quietly(*installing);
      return std::unexpected(io_failure(ec));
    }
  }
  fs::rename(*installing, destination, ec);
  if (ec) {
    const std::error_code failed = ec;
    if (aside) fs::rename(*aside, destination, ec);
    remove_quietly(*installing);
    return std::unexpected(io_failure(failed));
  }
  if (aside) remove_replaced(*aside);
  return {};
}

std::expected<ThemeManifest, CommandError> install_from(const fs::path& themes, const fs::path& source,
                                                        std::uint64_t stamp, std::optional<fs::path>& staging,
                                                        const InstallOptions& options) {
  fs::path theme;
  std::error_code ec;
  if (fs::is_directory(fs::status(source, ec))) {
    theme = source;
  } else if (ends_with_zip(source.native())) {
    auto made = make_hidden_folder(themes, ".staging-", stamp);
    if (!made) return std::unexpected(std::move(made.error()));
    staging = *made;
    if (auto capped = utils::check_archive_caps(source, options.caps); !capped) {
      return std::unexpected(std::move(capped.error()));
    }
    if (auto unpacked = utils::extract_zip_to_folder(source, *staging); !unpacked) {
      return std::unexpected(std::move(unpacked.error()));
    }
    auto found = find_theme_folder(*staging);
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
  std::optional<fs::path> staging;
  auto installed = install_from(*themes, source, stamp, staging, options);
  if (staging) remove_quietly(*staging);
  return installed;
}

}  // namespace orvandel::commands::themes
