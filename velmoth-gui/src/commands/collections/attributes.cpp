/*
 * Edits one descriptive field of a stored collection at a time, and answers questions about the
 * pictures such a record names. Each setter wraps its change in a small lambda and leaves finding
 * the record, stamping and saving to `change_collection`, so input is cleaned either before that
 * call or inside the lambda. The picker builds its dialog options here and hands back only text;
 * storing the choice takes a separate setter call. The picture check reads the stored records
 * first and the disk last.
 */
#include <orvandel/commands/collections/attributes.hpp>

#include <algorithm>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <support/text/case.hpp>
#include <support/text/white_space.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/collections/lifecycle.hpp>
#include <orvandel/commands/parent_collections/commands.hpp>
#include <orvandel/commands/pending_changes.hpp>

namespace orvandel::commands::collections {

namespace io = velmoth_vpm::io;

namespace {

// "*.[pP][nN][gG]": the extension in any letter case.
std::string any_case_pattern(std::string_view extension) {
  // Extensions must be given in lower case: "P" would become "[PP]" and match no "p". A digit is
  // doubled too, which changes nothing.
  std::string pattern = "*.";
  for (char c : extension) {
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    pattern += '[';
    pattern += c;
    pattern += upper;
    pattern += ']';
  }
  return pattern;
}

}  // namespace

// The order of first appearance is kept: {" Avatar ", "avatar", " ", "VR"} gives {"Avatar", "VR"}.
std::vector<std::string> clean_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> kept;
  std::unordered_set<std::string> keys;
  for (const std::string& tag : tags) {
    const std::string_view trimmed = support::text::trim_white_space(tag);
    if (trimmed.empty()) continue;
    // The set holds lower-case keys for comparing only; `insert` reports false for a key already
    // there, and the spelling kept comes from `trimmed`.
    if (!keys.insert(support::text::to_lower(trimmed)).second) continue;
    kept.emplace_back(trimmed);
  }
  return kept;
}

std::expected<void, CommandError> collections_set_status(const io::DefaultEnvironmentIo& io, const WallClock& clock,
                                                         std::string_view id, std::optional<std::string> status) {
  return change_collection(io, clock, id, [&](Collection& c) {
    // Moved out of the parameter, so the lambda can deliver the value only once.
    c.status = std::move(status);
    return true;
  });
}

std::expected<void, CommandError> collections_set_tags(const io::DefaultEnvironmentIo& io, const WallClock& clock,
                                                       std::string_view id, const std::vector<std::string>& tags) {
  // Cleaned before `change_collection` is entered, which keeps this work out of the locked
  // section.
  std::vector<std::string> cleaned = clean_tags(tags);
  return change_collection(io, clock, id, [&](Collection& c) {
    c.tags = std::move(cleaned);
    return true;
  });
}

std::expected<void, CommandError> collections_set_category(const io::DefaultEnvironmentIo& io, const WallClock& clock,
                                                           std::string_view id,
                                                           const std::optional<std::string>& category) {
  return change_collection(io, clock, id, [&](Collection& c) {
    c.category = normalize_optional_text(category);
    return true;
  });
}

std::expected<void, CommandError> collections_set_cover(const io::DefaultEnvironmentIo& io, const WallClock& clock,
                                                        std::string_view id, std::optional<std::string> cover_path) {
  return change_collection(io, clock, id, [&](Collection& c) {
    c.cover_path = std::move(cover_path);
    return true;
  });
}

std::expected<void, CommandError> collections_set_banner(const io::DefaultEnvironmentIo& io, const WallClock& clock,
                                                         std::string_view id, std::optional<std::string> banner_path) {
  return change_collection(io, clock, id, [&](Collection& c) {
    c.banner_path = std::move(banner_path);
    return true;
  });
}

std::expected<void, CommandError> collections_set_banner_focus(const io::DefaultEnvironmentIo& io,
                                                               const WallClock& clock, std::string_view id,
                                                               std::optional<std::uint8_t> focus) {
  return change_collection(io, clock, id, [&](Collection& c) {
    // Cleared first, so that no focus given leaves the field absent. The test is on presence, not
    // value: 0 is stored as 0, while 255 becomes 100.
    c.banner_focus_y.reset();
    if (focus) c.banner_focus_y = std::min(*focus, max_banner_focus);
    return true;
  });
}

shell::FileDialogOptions banner_dialog_options() {
  shell::FileDialogOptions options;
  shell::FileFilter images{.name = "Images", .patterns = {}};
  for (std::string_view extension : {"png", "jpg", "jpeg", "webp", "gif", "bmp"}) {
    images.patterns.push_back(any_case_pattern(extension));
  }
  options.filters = {std::move(images)};
  options.multiple = false;
  return options;
}

std::optional<std::string> collections_pick_banner(const shell::Dialogs& dialogs, std::string_view window) {
  // A missing picker gives the same answer as a cancelled dialog, so callers cannot tell the two
  // apart.
  if (!dialogs.pick_files) return std::nullopt;
  const std::vector<std::filesystem::path> picked = dialogs.pick_files(window, banner_dialog_options());
  if (picked.empty()) return std::nullopt;
  return path_text_lossy(picked.front());
}

bool picture_file_gone(const std::filesystem::path& path) {
  // A relative path would depend on the working directory, so it counts as gone without a look at
  // the disk.
  if (!path.is_absolute()) return true;
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec) {
    // Only these two errors prove absence. A library that reports a missing file through `status`
    // alone still ends in true below, since "not found" is no regular file.
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
  }
  return !std::filesystem::is_regular_file(status);
}

bool collections_picture_gone(const io::DefaultEnvironmentIo& io, const WallClock& clock, std::string_view path) {
  // The system ends a path at the first NUL, so the file looked at would differ from the text
  // compared with the records.
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  const auto names = [path](const std::optional<std::string>& stored) { return stored && *stored == path; };
  bool stored = false;
  for (const Collection& c : collections_list(io)) {
    if (names(c.cover_path) || names(c.banner_path)) {
      stored = true;
      break;
    }
  }
  // The parent collections are loaded only when no collection names the path.
  if (!stored) {
    for (const parent_collections::ParentCollection& p : parent_collections::parent_collections_list(io, clock)) {
      if (names(p.cover_path)) {
        stored = true;
        break;
      }
    }
  }
  // The order matters: the disk is looked at only for a path some record stores.
  return stored && picture_file_gone(std::filesystem::path(std::string(path)));
}

}  // namespace orvandel::commands::collections
