/*
 * Locates the themes folder and, when nothing stands at its path, creates it with the built-in
 * theme inside. Listing, installing and asking for the folder's path all go through
 * `ensure_themes_dir`, so whichever runs first does the seeding. The texts come from generated
 * data linked into the program.
 */
#include <orvandel/commands/themes/folder.hpp>

#include <fstream>
#include <system_error>

#include <orvandel/commands/themes/manifest.hpp>

namespace orvandel::commands::themes {

namespace data {
// The generated source of the two shipped files.
extern const std::string_view manifest_text;
extern const std::string_view style_text;
}  // namespace data

namespace fs = std::filesystem;
using support::error::IoError;

namespace {

// Replaces whatever the file held. The text is written in binary mode, byte for byte as shipped.
std::expected<void, IoError> write_whole(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(IoError::from_errno(errno, "failed to create " + path.string()));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closed before the check because buffered bytes may reach the disk only now; a full disk could
  // otherwise go unnoticed.
  out.close();
  if (!out) return std::unexpected(IoError::from_errno(errno, "failed to write " + path.string()));
  return {};
}

}  // namespace

std::string_view builtin_manifest_text() { return data::manifest_text; }
std::string_view builtin_style_text() { return data::style_text; }

fs::path themes_folder(const fs::path& root) { return root / fs::path(themes_folder_name); }

std::expected<fs::path, IoError> ensure_themes_dir(const fs::path& root) {
  const fs::path folder = themes_folder(root);
  std::error_code ec;
  // Whatever stands there counts: only a missing themes folder is seeded.
  if (fs::exists(fs::symlink_status(folder, ec))) return folder;
  const fs::path theme = folder / builtin_theme_id;
  // Makes the themes folder and any missing parents along with the theme's own folder, which the
  // two writes below need.
  fs::create_directories(theme, ec);
  if (ec) return std::unexpected(IoError::from_code(ec, ec.message()));
  if (auto written = write_whole(theme / manifest_file_name, builtin_manifest_text()); !written) {
    return std::unexpected(written.error());
  }
  if (auto written = write_whole(theme / builtin_style_file, builtin_style_text()); !written) {
    return std::unexpected(written.error());
  }
  return folder;
}

}  // namespace orvandel::commands::themes
