/*
 * Binds four dispatcher commands to the functions that list Unity releases and look up editor
 * modules. Each arm reads its arguments, returns the first error it meets and turns the result
 * into JSON. The two release arms first need the HTTP client, then combine it with the release
 * services and the platform into a ReleaseContext; the two installed-module arms need only their
 * arguments and the blocking pool. The release list cache is shared by calls of the first arm and
 * by no other.
 */
#include <orvandel/commands/unity_versions/arms.hpp>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/unity_versions/modules.hpp>
#include <orvandel/commands/unity_versions/release_list.hpp>
#include <orvandel/commands/unity_versions/release_service.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>

namespace orvandel::commands::unity_versions {

namespace {

namespace json = support::json;
using support::tasks::Pool;

/// The platform to ask for: the build's, with the interface configuration's
/// overrides when its file can be read.
InstallerPlatform configured_platform(const Invocation& in, Pool& blocking) {
  // Without an app or a managed configuration the build's own platform is used and no file is
  // read.
  const state::GuiConfigState* config = in.call.app ? in.call.app->try_state<state::GuiConfigState>() : nullptr;
  if (!config) return InstallerPlatform::for_build();
  const std::filesystem::path path = config->get()->path;
  // The file is read on the blocking pool. A file that cannot be opened yields empty text, which
  // still goes through installer_platform_from_config; the build's platform is the fallback only
  // when the task itself fails.
  auto text = support::tasks::run_blocking(blocking, [&path]() -> std::string {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  });
  return text ? installer_platform_from_config(*text) : InstallerPlatform::for_build();
}

/// How the release commands reach the service, or the argument error of a
/// missing HTTP client.
std::expected<std::shared_ptr<const support::http::Client>, ArgumentError> http_client(const Invocation& in) {
  // Returns a shared pointer, so the caller's context keeps the client alive for the length of the
  // call.
  auto http = managed_state<state::SharedHttpClient>(in, "http_client");
  if (!http) return std::unexpected(std::move(http.error()));
  return (*http)->client;
}

// Answers a copy of the managed services, or default ones when none are managed.
ReleaseServices services_of(const Invocation& in) {
  const ReleaseServices* managed = in.call.app ? in.call.app->try_state<ReleaseServices>() : nullptr;
  return managed ? *managed : ReleaseServices{};
}

// Works for item types that have a to_json method; an empty list becomes an empty JSON array.
template <class T>
json::Value list_json(const std::vector<T>& items) {
  json::Array out;
  out.reserve(items.size());
  for (const T& item : items) out.push_back(item.to_json());
  return json::Value(std::move(out));
}

}  // namespace

void define_unity_versions_arms(Dispatcher& dispatcher, Pool& blocking, UnityVersionsOptions options) {
  // The arm's lambda holds this pointer, so the cache outlives this function and keeps its list
  // from one call to the next.
  auto cache = std::make_shared<ReleaseListCache>(std::move(options.clock));

  (void)dispatcher.define("unity_versions_available", [cache, &blocking](Invocation& in) -> CommandResult {
    auto client = http_client(in);
    if (!client) return std::unexpected(std::move(client.error()));
    auto force = in.args.required_bool("force");
    if (!force) return std::unexpected(std::move(force.error()));
    // Passed as a function and not as a value, so the configuration file is read only if
    // unity_versions_available asks for the context. It refers to locals of this arm and must not
    // be kept after the call.
    auto context = [&] {
      return ReleaseContext{*client, services_of(in), configured_platform(in, blocking)};
    };
    return list_json(unity_versions_available(*cache, *force, context, in.workers));
  });

  (void)dispatcher.define("unity_modules_for_version", [&blocking](Invocation& in) -> CommandResult {
    auto client = http_client(in);
    if (!client) return std::unexpected(std::move(client.error()));
    auto version = in.args.required_string("version");
    if (!version) return std::unexpected(std::move(version.error()));
    // Built at once here, so each call that gets this far reads the configuration again.
    const ReleaseContext context{*client, services_of(in), configured_platform(in, blocking)};
    auto modules = unity_modules_for_version(context, *version);
    if (!modules) return std::unexpected(std::move(modules.error()));
    return list_json(*modules);
  });

  (void)dispatcher.define("unity_get_installed_modules", [&blocking](Invocation& in) -> CommandResult {
    auto unity_path = in.args.required_string("unityPath");
    if (!unity_path) return std::unexpected(std::move(unity_path.error()));
    return installed_android_and_ios(*unity_path, blocking);
  });

  (void)dispatcher.define("unity_installed_modules_map", [&blocking](Invocation& in) -> CommandResult {
    auto unity_path = in.args.required_string("unityPath");
    if (!unity_path) return std::unexpected(std::move(unity_path.error()));
    auto ids = in.args.required_string_list("moduleIds");
    if (!ids) return std::unexpected(std::move(ids.error()));
    return installed_modules_map(*unity_path, *ids, blocking);
  });
}

}  // namespace orvandel::commands::unity_versions
