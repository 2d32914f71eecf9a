/*
 * Decides which local files the asset scheme may hand out and reads them. A request path is
 * percent-decoded, resolved to the real file and matched against picture patterns both before and
 * after resolving; then the file is read whole and its type determined. Refusals are logged and
 * answered with 403, files that are missing or cannot be read with 404. The glob matcher here also
 * tests window labels for the command check.
 */
#include <orvandel/context/asset_scope.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <support/log/log.hpp>
#include <support/url/percent_encoding.hpp>

#include <orvandel/context/assets.hpp>

namespace orvandel::context {

const std::vector<std::string>& asset_scope() {
  static const std::vector<std::string> scope = {
      "**/*.png", "**/*.PNG", "**/*.jpg", "**/*.JPG", "**/*.jpeg", "**/*.JPEG", "**/*.gif",  "**/*.GIF",
      "**/*.webp", "**/*.WEBP", "**/*.bmp", "**/*.BMP", "**/*.ico", "**/*.ICO", "**/*.avif", "**/*.AVIF",
  };
  return scope;
}

bool glob_match(std::string_view p, std::string_view t) {
  // Iterative with backtracking over the last star; "**" may cross '/'.
  if (p.empty()) return t.empty();
  // Each call settles the head of the pattern and recurses for the rest. The double star must be
  // tested before the single one, which would otherwise take its first character.
  if (p.starts_with("**")) {
    std::string_view rest = p.substr(2);
    if (rest.starts_with('/') && glob_match(rest.substr(1), t)) return true;
    for (std::size_t i = 0; i <= t.size(); ++i) {
      if (glob_match(rest, t.substr(i))) return true;
    }
    return false;
  }
  if (p[0] == '*') {
    for (std::size_t i = 0; i <= t.size(); ++i) {
      if (glob_match(p.substr(1), t.substr(i))) return true;
      // Comes after the attempt at this position, so a star may stop right before a '/' but not
      // run across it.
      if (i < t.size() && t[i] == '/') break;
    }
    return false;
  }
  if (t.empty()) return false;
  if (p[0] == '?') return t[0] != '/' && glob_match(p.substr(1), t.substr(1));
  return p[0] == t[0] && glob_match(p.substr(1), t.substr(1));
}

bool asset_path_in_scope(std::string_view path) {
  // Extensions in any letter case, as the pickers offer them ("Cover.Png").
  std::string lower(path);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& pattern : asset_scope()) {
    if (glob_match(pattern, lower)) return true;
  }
  return false;
}

AssetFileResponse serve_asset_file(std::string_view uri_path) {
  namespace fs = std::filesystem;
  std::string requested = support::url::percent_decode(uri_path);
  // "asset://localhost/%2Fhome%2F..." has the path "/%2Fhome..."; both that and
  // "asset://localhost/home/..." name "/home/...".
  while (requested.starts_with("//")) requested.erase(0, 1);
  auto refuse = [&](std::string_view shown) {
    support::log::error(asset_scheme_target, {.gui_toast = false}, "asset protocol not configured to allow the path: {}",
                        shown);
    return AssetFileResponse{403, "text/plain", {}};
  };
  const fs::path path(requested);
  if (!path.is_absolute()) return refuse(requested);
  std::error_code ec;
  // Resolves links and ".." and fails when the file does not exist, so `ec` also covers the
  // missing file.
  const fs::path real = fs::canonical(path, ec);
  if (ec) {
    // A missing file is not a scope question, but still gets nothing.
    if (!asset_path_in_scope(requested)) return refuse(requested);
    return AssetFileResponse{404, "text/plain", {}};
  }
  // Both names have to match: a link "a.png" that leads to "notes.txt" passes the first test and
  // fails the second.
  if (!asset_path_in_scope(requested) || !asset_path_in_scope(real.string())) return refuse(requested);
  // A directory can be named like a picture, too.
  if (!fs::is_regular_file(real, ec)) return AssetFileResponse{404, "text/plain", {}};
  std::ifstream in(real, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) return AssetFileResponse{404, "text/plain", {}};
  AssetFileResponse response;
  response.body = std::move(bytes).str();
  // The type follows the link's target. The scope's picture endings are not in the name table of
  // content_type_for, so the file's first bytes decide.
  response.content_type = content_type_for(real.string(), response.body);
  return response;
}

}  // namespace orvandel::context
