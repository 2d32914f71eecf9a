#pragma once
// Where the Blender area's remote services are. Start-up manages the real
// addresses; tests and the interface's test host manage their own (fakes on
// 127.0.0.1) as state.

#include <string>
#include <string_view>

namespace orvandel::blender {

struct BlenderEndpoints {
  /// The official release index; release folders lie below it.
  std::string release_index = "https://download.blender.org/release/";
  /// The builder's download pages, one folder per branch.
  std::string builder = "https://builder.blender.org/download/";
  /// The builder site's origin, put in front of links that begin with "/".
  std::string builder_origin = "https://builder.blender.org";
  /// The code-hosting service's repository API; the forks' release lists
  /// are "{release_api}{owner}/{name}/releases".
  std::string release_api = "https://api.github.com/repos/";
  /// The code-hosting service's web site: its origin alone.
  std::string code_hosting_site = "https://github.com";
  /// The extensions service.
  std::string extensions = "https://extensions.blender.org";

  /// Every address below the one origin ("https://127.0.0.1:8443").
  [[nodiscard]] static BlenderEndpoints at(std::string_view origin);

  /// The release index below `origin`.
  void set_release_index_origin(std::string_view origin);
  /// The builder pages and origin below `origin`.
  void set_builder_origin(std::string_view origin);
  /// The release API below `origin`.
  void set_release_api_origin(std::string_view origin);
  /// The extensions service at `origin`.
  void set_extensions_origin(std::string_view origin);
  /// The code-hosting web site at `origin`.
  void set_code_hosting_site_origin(std::string_view origin);
};

}  // namespace orvandel::blender
