/*
 * Copies a folder tree in two phases: collect walks the source into a Tree of folders and files,
 * and nothing is written until that walk has succeeded. The folders are then created in the order
 * they were found, and the files follow, so a file's parent exists when its turn comes. Failures
 * come back as IoError values, built by path_error for conditions with fixed wording and by
 * system_error for codes from the file system.
 */
#include <orvandel/templates/legacy_copy.hpp>

#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/text/utf8.hpp>

#include <orvandel/templates/template_file.hpp>

namespace orvandel::templates {

namespace fs = std::filesystem;
using support::error::ErrorKind;
using support::error::IoError;

namespace {

bool has_text_form(const fs::path& path) { return support::text::is_valid_utf8(path.native()); }

/// "Path \"{path}\" {what}", or `without` when the path has no text form.
IoError path_error(ErrorKind kind, const fs::path& path, std::string_view what, std::string_view without) {
  if (!has_text_form(path)) return IoError(kind, std::string(without));
  return IoError(kind, fmt::format("Path \"{}\" {}", path.native(), what));
}

// `what` is a verb phrase that fits after "failed to", such as "list" or "read the metadata of";
// the path follows it, or a neutral phrase when it has no text form.
IoError system_error(std::error_code ec, std::string_view what, const fs::path& path) {
  return IoError::from_code(
      ec, fmt::format("failed to {} {}", what,
                      support::text::is_valid_utf8(path.native()) ? path.native() : std::string("a template entry")));
}

struct Tree {
  std::vector<fs::path> folders;
  std::vector<fs::path> files;
};

/// Adds what `folder` holds to `tree`, depth first in listing order.
std::expected<void, IoError> collect(const fs::path& folder, Tree& tree) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(system_error(ec, "list", folder));
  // A failed increment turns `it` into the end iterator, so the loop just stops; the test of `ec`
  // after the loop tells that apart from a finished listing.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    // Tested before the entry's type, so even a link, which would otherwise be skipped, stops the
    // copy when its name is not UTF-8.
    if (!has_text_form(path)) return std::unexpected(IoError(ErrorKind::InvalidInput, "Invalid path"));
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return std::unexpected(system_error(ec, "read the metadata of", path));
    if (status.type() == fs::file_type::symlink) {
      support::log::warn(templates_target, "skipping link in template folder: {}", path.native());
      continue;
    }
    if (status.type() == fs::file_type::directory) {
      // Added before the recursion, so a parent stands ahead of its subfolders and can be created
      // first.
      tree.folders.push_back(path);
      if (auto inner = collect(path, tree); !inner) return inner;
    } else {
      tree.files.push_back(path);
    }
  }
  if (ec) return std::unexpected(system_error(ec, "list", folder));
  return {};
}

}  // namespace

std::expected<void, IoError> copy_legacy_template(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(source, ec);
  if (ec || status.type() == fs::file_type::not_found) {
    return std::unexpected(path_error(ErrorKind::NotFound, source, "does not exist or you don't have access!",
                                      "Path does not exist Or you don't have access!"));
  }
  if (status.type() != fs::file_type::directory) {
    return std::unexpected(
        path_error(ErrorKind::NotADirectory, source, "is not a directory!", "Path is not a directory!"));
  }

  Tree tree;
  // The source's path relative to itself is ".", so this first entry stands for `target` itself.
  tree.folders.push_back(source);
  if (auto collected = collect(source, tree); !collected) return collected;

  for (const fs::path& folder : tree.folders) {
    // With source /t/Base, the folder /t/Base/Assets/Art has the relative path Assets/Art and
    // becomes target/Assets/Art.
    const fs::path made = target / folder.lexically_relative(source);
    if (fs::exists(fs::symlink_status(made, ec))) continue;
    // create_directory also returns false, with `ec` clear, when the folder is already there; that
    // case is no failure.
    if (!fs::create_directory(made, ec) && ec) return std::unexpected(system_error(ec, "create", made));
  }
  for (const fs::path& file : tree.files) {
    // The tree was listed earlier and may have changed since, so each file is looked at again just
    // before its copy.
    const fs::file_status now = fs::symlink_status(file, ec);
    if (ec || now.type() == fs::file_type::not_found) {
      return std::unexpected(path_error(ErrorKind::NotFound, file, "does not exist or you don't have access!",
                                        "Path does not exist or you don't have access!"));
    }
    if (now.type() == fs::file_type::directory) {
      return std::unexpected(path_error(ErrorKind::IsADirectory, file, "is not a file!", "Path is not a file!"));
    }
    const fs::path copy = target / file.lexically_relative(source);
    if (fs::exists(fs::symlink_status(copy, ec))) {
      return std::unexpected(path_error(ErrorKind::AlreadyExists, copy, "exists", "Path exists"));
    }
    // With copy_options::none, a target that appeared after the test above gives an error instead
    // of being overwritten.
    if (!fs::copy_file(file, copy, fs::copy_options::none, ec) || ec) {
      return std::unexpected(system_error(ec, "copy", file));
    }
  }
  return {};
}

}  // namespace orvandel::templates
