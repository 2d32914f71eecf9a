/*
 * Decides whether an editor's folder tree, or a module's files inside one, may be deleted, and
 * answers with the first broken rule's text otherwise; nothing is deleted here. The early checks
 * work on path text alone, and guard_removal turns to the disk only after they pass. An editor
 * uninstall runs check_editor_executable first and hands the install root it yields to
 * guard_removal, which compares it with the registered paths, the links on disk, the user's
 * folders and the mount points. Module files take a shorter way through guard_module_target. No
 * state is kept between calls, so an answer holds only for the disk as it was when asked.
 */
#include <orvandel/commands/unity_versions/editor_folder_guard.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include <platform/disks/disks.hpp>
#include <support/text/utf8.hpp>
#include <velmoth_vpm/unity_hub/install_scan.hpp>

namespace orvandel::commands::unity_versions {

namespace {

namespace fs = std::filesystem;
namespace known = platform::known_folder;
using platform::path::Style;

// The functions that read the disk are fixed to this style. Those that take a Style work on text
// only, so either platform's paths can be checked on both.
constexpr Style native = platform::path::native_style;

std::string not_plain(std::string_view path) {
  return fmt::format("refusing to uninstall: {} isn't a plain absolute path", path);
}
std::string not_registered(std::string_view path) {
  return fmt::format("refusing to uninstall: {} isn't a registered Unity editor", path);
}
std::string is_link(const fs::path& path) { return fmt::format("refusing to uninstall: {} is a link", path.string()); }
std::string is_protected(const fs::path& path) {
  return fmt::format("refusing to uninstall: {} is a protected folder", path.string());
}
std::string outside_data(const fs::path& path) {
  return fmt::format("refusing to uninstall: {} lies outside the editor's Data folder", path.string());
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `lower` must already be in lower case, since only `text` is folded.
bool equals_ascii_folded(std::string_view text, std::string_view lower) {
  // The size test has to come first: this form of std::equal reads as many characters from `lower`
  // as `text` has.
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) { return ascii_lower(a) == b; });
}

/// The path's components without a trailing empty name (a trailing "/").
std::vector<fs::path> parts_of(const fs::path& path) {
  std::vector<fs::path> parts;
  // Normalising first makes different spellings compare equal: "/opt/a/../b/" gives "/", "opt",
  // "b". The root counts as a part of its own.
  for (const fs::path& part : path.lexically_normal()) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

/// Whether `inner` is `outer` or lies inside it, compared lexically.
bool is_within(const fs::path& outer, const fs::path& inner) {
  const std::vector<fs::path> a = parts_of(outer);
  const std::vector<fs::path> b = parts_of(inner);
  // Whole components are compared, so "/opt/unity" holds "/opt/unity/x" but not "/opt/unity-old",
  // which a plain text prefix test would accept. The size test also keeps std::equal from reading
  // past the end of `b`.
  return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool same_path(const fs::path& a, const fs::path& b) { return parts_of(a) == parts_of(b); }

/// `path` with `steps` trailing components taken off.
fs::path ancestor(fs::path path, std::size_t steps) {
  // The parent of a root is the root itself, so too many steps stop there instead of giving an
  // empty path.
  for (std::size_t i = 0; i < steps; ++i) path = path.parent_path();
  return path;
}

std::size_t depth(const fs::path& relative) { return parts_of(relative).size(); }

/// Whether a relative path goes down only: names, no "." or "..".
bool goes_down(const fs::path& relative) {
  // lexically_relative answers with an empty path when it can't relate two paths, with "." when
  // they are equal and with a leading ".." when the target lies outside. All three are refused.
  if (relative.empty()) return false;
  return std::ranges::none_of(parts_of(relative), [](const fs::path& p) { return p == "." || p == ".."; });
}

/// The shape rules on a version folder: a version folder name, and a parent
/// that is not empty.
std::expected<void, std::string> check_version_folder(std::string_view folder, Style style) {
  const std::optional<std::string_view> name = platform::path::file_name(folder, style);
  if (!name || !velmoth_vpm::unity_hub::is_version_folder_name(*name)) {
    return std::unexpected(std::string(not_nested_message));
  }
  const std::optional<std::string_view> above = platform::path::parent(folder, style);
  if (!above || above->empty()) return std::unexpected(std::string(shallow_message));
  return {};
}

/// The user's own folders in their lexical and real forms.
std::vector<fs::path> protected_folders(const known::Sources& sources) {
  std::vector<fs::path> folders;
  if (auto home = known::home_folder(sources)) folders.push_back(*home);
  for (const known::KnownFolder k : {known::KnownFolder::LocalAppData, known::KnownFolder::AppData,
                                     known::KnownFolder::ProgramFiles, known::KnownFolder::AllUsersProfile}) {
    if (auto folder = known::find(k, sources)) folders.push_back(*folder);
  }
  for (fs::path& folder : known::user_folders(sources)) folders.push_back(std::move(folder));
  std::vector<fs::path> forms;
  for (const fs::path& folder : folders) {
    forms.push_back(folder.lexically_normal());
    std::error_code ec;
    // A home folder reached through a link has two names, and the folder to delete may be given by
    // either. weakly_canonical also accepts a folder that doesn't exist; if it fails, the lexical
    // form still protects.
    fs::path real = fs::weakly_canonical(folder, ec);
    if (!ec) forms.push_back(std::move(real));
  }
  return forms;
}

}  // namespace

bool is_editor_executable_name(std::string_view name, Style style) {
  return style == Style::Windows ? equals_ascii_folded(name, "unity.exe") : name == "Unity";
}

std::expected<void, std::string> check_executable_name(std::string_view unity_path, Style style) {
  const std::optional<std::string_view> name = platform::path::file_name(unity_path, style);
  if (!name || !support::text::is_valid_utf8(*name) || !is_editor_executable_name(*name, style)) {
    return std::unexpected(std::string(not_unity_exe_message));
  }
  return {};
}

std::expected<EditorFolders, std::string> editor_folders_of(std::string_view unity_path, Style style) {
  // Two parent steps: "/opt/v/Editor/Unity" gives the editor folder "/opt/v/Editor" and the root
  // "/opt/v", whose name "v" and parent "/opt" are then checked.
  const std::optional<std::string_view> editor = platform::path::parent(unity_path, style);
  if (!editor) return std::unexpected(std::string(not_nested_message));
  const std::optional<std::string_view> root = platform::path::parent(*editor, style);
  if (!root) return std::unexpected(std::string(not_nested_message));
  if (auto shape = check_version_folder(*root, style); !shape) return std::unexpected(std::move(shape.error()));
  return EditorFolders{*editor, *root};
}

bool is_plain_absolute(std::string_view path, Style style) {
  if (!platform::path::is_absolute(path, style)) return false;
  // The later comparisons normalise by text, and a ".." after a link names a different folder on
  // disk than it does in text. Refusing both forms keeps the two readings the same.
  return std::ranges::none_of(platform::path::components(path, style), [](const platform::path::Component& c) {
    return c.kind == platform::path::ComponentKind::CurDir || c.kind == platform::path::ComponentKind::ParentDir;
  });
}

std::vector<fs::path> GuardSources::system_mount_points() {
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<fs::path> points;
  for (const platform::disks::Mount& mount : platform::disks::parse_mountinfo(text.str())) {
    points.emplace_back(mount.mount_point);
  }
  return points;
}

std::expected<fs::path, std::string> guard_removal(const RemovalRequest& request,
                                                   std::span<const std::string> registered,
                                                   const GuardSources& sources) {
  if (!is_plain_absolute(request.executable, native)) return std::unexpected(not_plain(request.executable));
  // Compared as raw text: "/opt/v//Editor/Unity" doesn't match a record of "/opt/v/Editor/Unity".
  if (std::ranges::find(registered, request.executable) == registered.end()) {
    return std::unexpected(not_registered(request.executable));
  }
  if (auto shape = check_version_folder(request.version_folder, native); !shape) {
    return std::unexpected(std::move(shape.error()));
  }
  const fs::path executable(request.executable);
  const fs::path deleted(request.deleted);
  const fs::path version_folder(request.version_folder);
  const fs::path below_version = executable.lexically_relative(version_folder);
  const fs::path below_deleted = executable.lexically_relative(deleted);
  // With the version folder "/opt/v" and the executable "/opt/v/Editor/Unity", deleting "/opt/v"
  // or "/opt/v/Editor" passes. "/opt" fails because it lies above the version folder, and
  // "/opt/v/Other" because the executable isn't below it.
  if (!goes_down(below_version) || !goes_down(below_deleted) || !is_within(version_folder, deleted)) {
    return std::unexpected(std::string(not_nested_message));
  }

  // Nothing on the way from the version folder to the executable may lead
  // elsewhere: a link there would make the deletion reach its target.
  fs::path walked = version_folder;
  const std::vector<fs::path> steps = parts_of(below_version);
  // One more round than there are steps: round 0 looks at the version folder itself, the last one
  // at the executable.
  for (std::size_t i = 0; i <= steps.size(); ++i) {
    if (i > 0) walked /= steps[i - 1];
    std::error_code ec;
    // symlink_status looks at the entry itself; status would follow a link and hide it.
    const fs::file_status status = fs::symlink_status(walked, ec);
    if (ec) return std::unexpected(std::string(unity_exe_not_found_message));
    if (fs::is_symlink(status)) return std::unexpected(is_link(walked));
    if (i == steps.size() && !fs::is_regular_file(status))
      return std::unexpected(std::string(unity_exe_not_found_message));
  }

  // The real path must have the same shape: a folder above the version
  // folder may be a link, and the folders it leads to are what goes.
  std::error_code ec;
  const fs::path real = fs::canonical(executable, ec);
  if (ec) return std::unexpected(std::string(unity_exe_not_found_message));
  // No link was found from the version folder down, so the real path has the same number of steps
  // below it. If "/opt" leads to "/data", "/opt/v/Editor/Unity" becomes "/data/v/Editor/Unity",
  // and two steps up give "/data/v".
  const fs::path real_version = ancestor(real, depth(below_version));
  const fs::path real_deleted = ancestor(real, depth(below_deleted));
  if (auto shape = check_version_folder(real_version.native(), native); !shape) {
    return std::unexpected(std::move(shape.error()));
  }

  const std::vector<fs::path> own = protected_folders(sources.folders);
  const std::vector<fs::path> mounts = sources.mount_points ? sources.mount_points() : std::vector<fs::path>{};
  // Both names of the folder are tested, but the refusal shows the one the caller gave.
  for (const fs::path& candidate : {deleted, real_deleted}) {
    if (!candidate.has_relative_path()) return std::unexpected(is_protected(deleted));
    // The candidate is the outer path here: with the home folder "/home/u", deleting "/home" or
    // "/home/u" is refused, while "/home/u/editors/v" passes this test.
    const bool holds_own = std::ranges::any_of(own, [&](const fs::path& f) { return is_within(candidate, f); });
    const bool mounted = std::ranges::any_of(mounts, [&](const fs::path& m) { return same_path(candidate, m); });
    if (holds_own || mounted) return std::unexpected(is_protected(deleted));
  }
  return deleted;
}

std::expected<std::string, std::string> check_editor_executable(std::string_view unity_path) {
  if (auto name = check_executable_name(unity_path, native); !name) return std::unexpected(std::move(name.error()));
  std::error_code ec;
  // Links are followed here, so a linked executable gets through and is refused by guard_removal
  // with the text that names the link.
  const fs::file_status status = fs::status(fs::path(unity_path), ec);
  if (ec || !fs::is_regular_file(status)) return std::unexpected(std::string(unity_exe_not_found_message));
  auto folders = editor_folders_of(unity_path, native);
  if (!folders) return std::unexpected(std::move(folders.error()));
  // The root is a view into `unity_path`; the copy lets the answer outlive the caller's text.
  return std::string(folders->install_root);
}

std::expected<fs::path, std::string> guard_editor_uninstall(std::string_view unity_path,
                                                            std::span<const std::string> registered,
                                                            const GuardSources& sources) {
  auto root = check_editor_executable(unity_path);
  if (!root) return std::unexpected(std::move(root.error()));
  // The folder to delete and the version folder are the same here, so the nesting test between
  // them holds by itself.
  return guard_removal(RemovalRequest{std::string(unity_path), *root, *root}, registered, sources);
}

std::expected<void, std::string> guard_module_target(const fs::path& editor_folder, const fs::path& target) {
  const fs::path data = editor_folder / "Data";
  const fs::path below = target.lexically_relative(data);
  // A target equal to the Data folder gives "." and is refused, so Data as a whole can't be
  // removed this way.
  if (!goes_down(below)) return std::unexpected(outside_data(target));
  fs::path walked = data;
  const std::vector<fs::path> steps = parts_of(below);
  // Round 0 tests Data itself, since a link there would lead every path below it elsewhere.
  for (std::size_t i = 0; i <= steps.size(); ++i) {
    if (i > 0) walked /= steps[i - 1];
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(walked, ec);
    if (fs::is_symlink(status)) return std::unexpected(is_link(walked));
  }
  return {};
}

}  // namespace orvandel::commands::unity_versions
