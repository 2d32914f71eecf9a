#include <orvandel/blender/tree.hpp>

#include <system_error>

#include <fmt/format.h>

#include <support/log/log.hpp>

#include <orvandel/blender/names.hpp>

namespace orvandel::blender {

namespace {

namespace fs = std::filesystem;
using support::error::IoError;

IoError tree_error(const std::error_code& ec, std::string_view what, const fs::path& path) {
  return IoError::from_code(ec, fmt::format("{} {}", what, path.string()));
}

/// Removes a file or link in the way of `target`, so that nothing is
/// written through a link that stands there.
std::expected<void, IoError> clear_target(const fs::path& target) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(target, ec);
  if (ec || !fs::exists(status) || fs::is_directory(status)) return {};
  if (!fs::remove(target, ec) && ec) return std::unexpected(tree_error(ec, "replacing", target));
  return {};
}

std::expected<void, IoError> copy_entry(const fs::directory_entry& entry, const fs::path& target) {
  std::error_code ec;
  const fs::file_status status = entry.symlink_status(ec);
  if (ec) return std::unexpected(tree_error(ec, "reading", entry.path()));
  if (fs::is_directory(status)) return copy_dir_recursive(entry.path(), target);
  if (auto cleared = clear_target(target); !cleared) return cleared;
  if (fs::is_symlink(status)) {
    const fs::path link = fs::read_symlink(entry.path(), ec);
    if (ec) return std::unexpected(tree_error(ec, "reading the link", entry.path()));
    fs::create_symlink(link, target, ec);
    if (ec) return std::unexpected(tree_error(ec, "making the link", target));
    return {};
  }
  if (!fs::is_regular_file(status)) {
    // A FIFO, socket or device holds no content to copy (and opening a FIFO
    // would wait for a writer): it is left out, as a backup leaves it out.
    support::log::warn(blender_target, "skipping {}, not a file, folder or link", entry.path().string());
    return {};
  }
  // The copy takes the source's permission bits.
  fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(tree_error(ec, "copying", entry.path()));
  return {};
}

}  // namespace

std::expected<void, IoError> copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return std::unexpected(tree_error(ec, "creating", destination));
  fs::directory_iterator it(source, ec);
  if (ec) return std::unexpected(tree_error(ec, "listing", source));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (auto copied = copy_entry(*it, destination / it->path().filename()); !copied) return copied;
  }
  if (ec) return std::unexpected(tree_error(ec, "listing", source));
  // A folder's own bits last, so that a read-only folder is filled first.
  const fs::file_status status = fs::status(source, ec);
  if (!ec) fs::permissions(destination, status.permissions(), fs::perm_options::replace, ec);
  if (ec) return std::unexpected(tree_error(ec, "setting the permissions of", destination));
  return {};
}

}  // namespace orvandel::blender
