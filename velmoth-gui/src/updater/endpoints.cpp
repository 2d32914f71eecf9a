/*
 * Builds the addresses and the platform key that the update check works with. The stable
 * manifest's address is the only one stored; the beta and history addresses are derived from it on
 * each call by swapping the file name.
 */
#include <orvandel/updater/endpoints.hpp>

#include <sys/utsname.h>

#include <string_view>

namespace orvandel::updater {

// The build's settings (a generated source of this layer).
namespace build_settings {
extern const std::string_view stable_manifest_url;
extern const std::string_view public_key;
}  // namespace build_settings

namespace {

// Replaces every occurrence and resumes behind each match, so inserted text is not searched again.
// For "h/latest.json?x" the match is at 2, from becomes 13 and the tail "?x" is kept. An address
// without the name comes back unchanged.
std::string replace_manifest_name(const std::string& url, std::string_view name) {
  constexpr std::string_view latest = "latest.json";
  std::string out;
  std::size_t from = 0;
  for (auto at = url.find(latest); at != std::string::npos; at = url.find(latest, from)) {
    out.append(url, from, at - from).append(name);
    from = at + latest.size();
  }
  return out.append(url, from);
}

}  // namespace

std::string update_os_name() { return "linux"; }

std::string update_arch_name() {
  struct utsname names {};
  if (::uname(&names) != 0) return "x86_64";
  return names.machine;
}

std::string update_platform_key() { return update_os_name() + "-" + update_arch_name(); }

UpdateEndpoints UpdateEndpoints::from_build() {
  UpdateEndpoints endpoints;
  endpoints.stable_manifest_url = std::string(build_settings::stable_manifest_url);
  endpoints.public_key = std::string(build_settings::public_key);
  endpoints.platform_key = update_platform_key();
  return endpoints;
}

// The origin is given without a trailing slash, since one is added here. As public_key stays
// empty, check_for_update never answers Updatable with these endpoints unless a key is set
// afterwards.
UpdateEndpoints UpdateEndpoints::at(std::string_view origin) {
  UpdateEndpoints endpoints;
  endpoints.stable_manifest_url = std::string(origin) + "/latest.json";
  endpoints.platform_key = update_platform_key();
  return endpoints;
}

std::string UpdateEndpoints::beta_manifest_url() const {
  return replace_manifest_name(stable_manifest_url, "beta.json");
}

std::string UpdateEndpoints::release_history_url() const {
  return replace_manifest_name(stable_manifest_url, "releases.json");
}

}  // namespace orvandel::updater
