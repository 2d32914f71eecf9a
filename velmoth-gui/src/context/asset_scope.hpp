#pragma once
// The asset scheme: local picture files that a page may show. A request
// names an absolute path; the file is served only when its real path (links
// and ".." resolved) matches one of the scope's patterns.
//
//   asset://localhost/%2Fhome%2Fme%2Fbanner.png   -> the picture
//   asset://localhost/%2Fhome%2Fme%2Fnotes.txt    -> refused, logged

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvandel::context {

/// Records of refused asset requests never become toasts.
inline constexpr std::string_view asset_scheme_target = "orvandel::shell::asset";

/// The 16 patterns: each picture extension in lower and upper case.
const std::vector<std::string>& asset_scope();

/// Glob match of a whole path: "**" matches any run of characters (a
/// "**/" also matches nothing), "*" any run without '/', "?" one character
/// other than '/'; everything else (letter case included) matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

/// Whether `path` matches one of the scope's patterns, the letter case of
/// its ASCII letters not counting (a picture picked as "Cover.Png").
bool asset_path_in_scope(std::string_view path);

struct AssetFileResponse {
  std::uint16_t status = 200;
  std::string content_type;
  std::string body;
};

/// Answers one asset request: `uri_path` is the URL's path (the file path,
/// percent-encoded as a whole or per segment). A path outside the scope, a
/// relative path or a missing file answers an error status without file data;
/// a refused path is logged at error level.
AssetFileResponse serve_asset_file(std::string_view uri_path);

}  // namespace orvandel::context
