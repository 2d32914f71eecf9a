#pragma once
// Files dropped on a window from outside the program: the local paths of a
// dropped URI list, and the event that tells the page about them.
//
//   auto paths = shell::local_paths_of_uri_list(uri_list_text);
//   if (!paths.empty())
//     (void)window.emit(shell::file_drop_event, shell::FileDrop{paths, {{x, y}}}.to_json());
//
// The page receives {"paths": [text...], "position": {"x": n, "y": n} or null};
// the position is in physical pixels from the web view's top-left corner.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/value.hpp>

namespace orvandel::shell {

inline constexpr std::string_view file_drop_event = "file-drop";

/// Where a drop landed, in physical pixels from the web view's top-left corner.
struct DropPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const DropPosition&, const DropPosition&) = default;
};

/// What one drop of files carries to the page.
struct FileDrop {
  /// Absolute local paths, in the order they were dropped.
  std::vector<std::string> paths;
  std::optional<DropPosition> position;

  [[nodiscard]] support::json::Value to_json() const;
  /// Reads the event's own JSON form back; none when it is not of that form
  /// (paths not a list of texts, a position without numeric x and y).
  [[nodiscard]] static std::optional<FileDrop> from_json(const support::json::Value& value);
  friend bool operator==(const FileDrop&, const FileDrop&) = default;
};

/// The local files named by a text/uri-list: one URI per line (CR LF or LF),
/// lines starting with "#" are comments. Only "file:" URIs of this machine
/// count (no host, or "localhost"); their path is percent-decoded. Anything
/// else is skipped: other schemes, other hosts, paths that are not absolute
/// or that decode to a zero byte or to bytes that are not UTF-8 (the page
/// could not name such a file back exactly).
[[nodiscard]] std::vector<std::string> local_paths_of_uri_list(std::string_view list);

}  // namespace orvandel::shell
