/*
 * Works out package changes for a project without applying them, and answers each plan with the
 * version it is kept under. The planning handlers share one path: states and arguments are
 * checked, the project is loaded on the pool, the engine computes the plan, and `store_and_reply`
 * keeps it in the changes state together with a package collection. They differ in where that
 * collection comes from: installing takes the cached list as it is, resolve and reinstall may load
 * one, and removal uses an empty one. The details and package count handlers make no plan.
 */
#include <orvandel/commands/project/planning.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <support/json/value_reader.hpp>
#include <support/log/log.hpp>
#include <velmoth_vpm/unity_project/add_package.hpp>
#include <velmoth_vpm/unity_project/remove_reinstall.hpp>
#include <velmoth_vpm/unity_project/resolve_packages.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/commands/project/clear_changes.hpp>
#include <orvandel/commands/project/details.hpp>
#include <orvandel/commands/project/package_counts.hpp>
#include <orvandel/state/changes.hpp>
#include <orvandel/state/http_client.hpp>
#include <orvandel/state/packages_state.hpp>
#include <orvandel/state/settings_state.hpp>

namespace orvandel::commands::project {

namespace fs = std::filesystem;
namespace json = support::json;
namespace up = velmoth_vpm::unity_project;
using velmoth_vpm::environment::PackageCollection;
using velmoth_vpm::io::DefaultEnvironmentIo;
using velmoth_vpm::version::PackageInfo;
using velmoth_vpm::version::Version;

namespace {

// An argument or state failure; the handlers return it as it is, and it converts to their command
// error.
template <class T>
using Decoded = std::expected<T, ArgumentError>;

// Borrowed pointers to the managed states; nothing here owns or frees them.
struct PlanStates {
  state::SettingsState* settings = nullptr;
  state::PackagesState* packages = nullptr;
  state::ChangesState* changes = nullptr;
  DefaultEnvironmentIo* io = nullptr;
  // Null unless `plan_states` was called with `with_http`. `collection_for` dereferences it, so
  // its callers must ask for it.
  state::SharedHttpClient* http = nullptr;
};

/// The states in parameter order; "http" only when asked for.
Decoded<PlanStates> plan_states(const Invocation& in, bool with_http) {
  // The first state that is missing decides the error, so the order of these lookups shows in the
  // answer.
  PlanStates s;
  auto settings = managed_state<state::SettingsState>(in, "settings");
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto packages = managed_state<state::PackagesState>(in, "packages");
  if (!packages) return std::unexpected(std::move(packages.error()));
  auto changes = managed_state<state::ChangesState>(in, "changes");
  if (!changes) return std::unexpected(std::move(changes.error()));
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  // Positional, so it must follow the order of the fields in `PlanStates`.
  s = {*settings, *packages, *changes, *io, nullptr};
  if (with_http) {
    auto http = managed_state<state::SharedHttpClient>(in, "http");
    if (!http) return std::unexpected(std::move(http.error()));
    s.http = *http;
  }
  return s;
}

/// [[name, version text], ...]
json::Result<std::vector<std::pair<std::string, std::string>>> decode_installs(const json::Value& value) {
  // Keeps the order and any repeats of the request. [["a", "1.0.0"]] gives one pair, while [["a"]]
  // fails with a length error for 1.
  auto array = json::expect_array(value);
  if (!array) return std::unexpected(std::move(array.error()));
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve((*array)->size());
  json::Status s = json::for_each_element(**array, [&](std::size_t, const json::Value& item) -> json::Status {
    auto pair = json::expect_array(item, "a tuple of size 2");
    if (!pair) return std::unexpected(std::move(pair.error()));
    // The length must be checked before the two elements are indexed below.
    if ((*pair)->size() != 2) return std::unexpected(json::Error::invalid_length((*pair)->size(), "a tuple of size 2"));
    auto name = json::expect_string((**pair)[0]);
    if (!name) return std::unexpected(std::move(name.error()));
    auto version = json::expect_string((**pair)[1]);
    if (!version) return std::unexpected(std::move(version.error()));
    // The version stays a text here; `plan_installs` parses it and answers a malformed one with
    // its own message.
    out.emplace_back(std::string(*name), std::string(*version));
    return {};
  });
  // One bad element fails the whole argument, so a partly decoded list is never returned.
  if (!s) return std::unexpected(std::move(s.error()));
  return out;
}

// A missing argument counts as false, but a value that is no boolean is an error and not a silent
// false.
Decoded<bool> force_prerelease(const Invocation& in) {
  auto force = in.args.optional("forcePrerelease", [](const json::Value& v) { return json::expect_bool(v); });
  if (!force) return std::unexpected(std::move(force.error()));
  return force->value_or(false);
}

std::expected<state::SettingsState::Record, CommandError> read_settings(support::tasks::Pool& blocking,
                                                                        const PlanStates& s) {
  // The getter works through the environment's io, so it runs on the pool instead of the calling
  // thread.
  auto record = support::tasks::run_blocking(blocking, [&] { return s.settings->get(*s.io); });
  if (!record) return std::unexpected(CommandError::from_error(record.error()));
  return std::move(*record);
}

// `load_project` takes the loader as a callable, and this one moves the load to the pool.
// `project_package_count` passes the plain loader instead, because it already runs in pool tasks
// for most paths.
std::expected<up::UnityProject, CommandError> load_on(support::tasks::Pool& blocking, const std::string& path) {
  return load_project(
      [&](fs::path folder) {
        return support::tasks::run_blocking(blocking,
                                            [folder = std::move(folder)] { return up::UnityProject::load(folder); });
      },
      fs::path(path));
}

/// Keeps the plan and answers it under its new version. The payload is made
/// first: once stored, a plan may be replaced (and dropped) at any moment.
json::Value store_and_reply(state::ChangesState& changes, std::shared_ptr<const PackageCollection> collection,
                            up::PendingProjectChanges plan, std::string_view project_path) {
  // The 0 only fills the field until `store` gives the real version. The payload must also be
  // built before the next line, which moves the plan away.
  PendingChangesPayload payload = PendingChangesPayload::from_changes(plan, 0);
  payload.changes_version = changes.store(std::move(collection), std::move(plan), project_path);
  return payload.to_json();
}

/// project_install_packages and, with removals, project_change_packages.
CommandResult plan_installs(support::tasks::Pool& blocking, Invocation& in, bool with_removes) {
  // No HTTP client is asked for, because this handler uses the cached package list and downloads
  // none.
  auto states = plan_states(in, false);
  if (!states) return std::unexpected(std::move(states.error()));
  auto path = in.args.required_string("projectPath");
  if (!path) return std::unexpected(std::move(path.error()));
  auto installs = in.args.required("installs", decode_installs);
  if (!installs) return std::unexpected(std::move(installs.error()));
  std::vector<std::string> removes;
  // For a plain install the "removes" argument is not even read, and the list passed to the engine
  // stays empty.
  if (with_removes) {
    auto names = in.args.required_string_list("removes");
    if (!names) return std::unexpected(std::move(names.error()));
    removes = std::move(*names);
  }
  auto force = force_prerelease(in);
  if (!force) return std::unexpected(std::move(force.error()));

  auto settings = read_settings(blocking, *states);
  if (!settings) return std::unexpected(std::move(settings.error()));
  // The list as it is, without waiting for a load that may be running.
  const state::PackagesState::Record loaded = states->packages->cached();
  // Without a loaded list there is nothing to look the request up in, so the command fails instead
  // of starting a load.
  if (!loaded) return std::unexpected(CommandError::unrecoverable_message("Internal Error: environment version mismatch"));

  std::vector<Version> versions;
  versions.reserve(installs->size());
  // All texts are parsed before any lookup, so a malformed version is reported ahead of a missing
  // package. `versions[i]` belongs to `installs[i]`, and the loops below rely on that.
  for (const auto& [name, text] : *installs) {
    auto v = Version::parse(text);
    if (!v) return std::unexpected(CommandError::unrecoverable_message("bad version file"));
    versions.push_back(std::move(*v));
  }
  if (with_removes) {
    std::vector<std::string> requested;
    requested.reserve(installs->size());
    for (std::size_t i = 0; i < installs->size(); ++i) {
      // Prints the parsed version, not the text of the request.
      requested.push_back(fmt::format("{}@{}", (*installs)[i].first, versions[i]));
    }
    support::log::info(project_target, "Changing packages in {}: install {}, remove {}", *path,
                       fmt::join(requested, ", "), fmt::join(removes, ", "));
  }

  std::vector<PackageInfo> found;
  found.reserve(installs->size());
  for (std::size_t i = 0; i < installs->size(); ++i) {
    const std::string& name = (*installs)[i].first;
    const Version& want = versions[i];
    // Build metadata counts here: the request names one exact published version.
    auto it = std::find_if(loaded->packages.begin(), loaded->packages.end(), [&](const PackageInfo& p) {
      // The build part is compared on its own, next to the version equality: a request for 1.0.0+b
      // does not take a listed 1.0.0+a.
      return p.manifest().name == name && p.manifest().version == want && p.manifest().version.build == want.build;
    });
    // One package that is not listed fails the whole request, so no plan is made for just a part
    // of it.
    if (it == loaded->packages.end()) return std::unexpected(CommandError::unrecoverable_message("some packages not found"));
    found.push_back(*it);
  }

  // The project is loaded only after the whole request was matched, so a bad request costs no
  // project load.
  auto project = load_on(blocking, *path);
  if (!project) return std::unexpected(std::move(project.error()));
  // Either one is enough. A request can switch prereleases on, but with the setting on,
  // `forcePrerelease` false does not switch them off.
  const bool allow_prerelease = (*settings)->settings.vpm.as_json.show_prerelease_packages || *force;
  // Installs and removals go to the engine in one call, which gives one plan under one version.
  auto plan = up::add_packages(*project, *loaded->collection, found, removes, up::AddPackageMode::AutoDetect,
                               allow_prerelease);
  if (!plan) return std::unexpected(CommandError::from_add_package_error(plan.error()));
  // The plan is stored with the very collection it was computed from, by shared pointer, so it
  // does not depend on the package list staying cached.
  return store_and_reply(*states->changes, loaded->collection, std::move(*plan), *path);
}

// Needs neither settings nor a package list, so packages can be planned for removal before any
// list has been loaded.
CommandResult plan_removal(support::tasks::Pool& blocking, Invocation& in) {
  auto changes = managed_state<state::ChangesState>(in, "changesState");
  if (!changes) return std::unexpected(std::move(changes.error()));
  auto path = in.args.required_string("projectPath");
  if (!path) return std::unexpected(std::move(path.error()));
  auto names = in.args.required_string_list("names");
  if (!names) return std::unexpected(std::move(names.error()));

  auto project = load_on(blocking, *path);
  if (!project) return std::unexpected(std::move(project.error()));
  support::log::info(project_target, "Removing {} from {}", fmt::join(*names, ", "), *path);
  auto plan = up::remove_packages(*project, *names);
  if (!plan) return std::unexpected(CommandError::unrecoverable_message(plan.error().message()));
  // `store` takes a collection with every plan. The engine was given none for a removal, so an
  // empty one fills the place.
  return store_and_reply(**changes, std::make_shared<const PackageCollection>(), std::move(*plan), *path);
}

/// The package list of resolve and reinstall, loaded when none is fresh.
std::expected<state::PackagesState::Record, CommandError> collection_for(support::tasks::Pool& blocking,
                                                                         const Invocation& in, const PlanStates& states,
                                                                         const state::SettingsState::Record& settings) {
  // The settings read by the caller are passed in, so the list is chosen by the same settings
  // record the handler holds. The wait for a load is spent on the pool.
  auto record = support::tasks::run_blocking(blocking, [&] {
    return states.packages->get_with_settings(in.call.app, settings->settings, *states.io, states.http->client);
  });
  if (!record) return std::unexpected(CommandError::from_error(record.error()));
  return std::move(*record);
}

// Unlike an install, this takes no package names: the engine gets the project, the collection and
// the prerelease choice.
CommandResult plan_resolve(support::tasks::Pool& blocking, Invocation& in) {
  auto states = plan_states(in, true);
  if (!states) return std::unexpected(std::move(states.error()));
  auto path = in.args.required_string("projectPath");
  if (!path) return std::unexpected(std::move(path.error()));
  auto force = force_prerelease(in);
  if (!force) return std::unexpected(std::move(force.error()));

  auto settings = read_settings(blocking, *states);
  if (!settings) return std::unexpected(std::move(settings.error()));
  // This may wait for a load, where `plan_installs` would fail without a cached list.
  auto loaded = collection_for(blocking, in, *states, *settings);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  // Same rule as in `plan_installs`: the request or the setting, whichever is on.
  const bool allow_prerelease = *force || (*settings)->settings.vpm.as_json.show_prerelease_packages;
  auto project = load_on(blocking, *path);
  if (!project) return std::unexpected(std::move(project.error()));
  auto plan = up::resolve_packages(*project, *(*loaded)->collection, allow_prerelease);
  if (!plan) return std::unexpected(CommandError::from_add_package_error(plan.error()));
  return store_and_reply(*states->changes, (*loaded)->collection, std::move(*plan), *path);
}

// There is no prerelease switch here: neither the argument nor the setting is consulted, and the
// engine gets just the project, the collection and the names.
CommandResult plan_reinstall(support::tasks::Pool& blocking, Invocation& in) {
  auto states = plan_states(in, true);
  if (!states) return std::unexpected(std::move(states.error()));
  auto path = in.args.required_string("projectPath");
  if (!path) return std::unexpected(std::move(path.error()));
  auto ids = in.args.required_string_list("packageIds");
  if (!ids) return std::unexpected(std::move(ids.error()));

  auto settings = read_settings(blocking, *states);
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto loaded = collection_for(blocking, in, *states, *settings);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  auto project = load_on(blocking, *path);
  if (!project) return std::unexpected(std::move(project.error()));
  // Each name once (the engine skips a repeat).
  auto plan = up::reinstall_packages(*project, *(*loaded)->collection, *ids);
  if (!plan) return std::unexpected(CommandError::from_add_package_error(plan.error()));
  // The collection is passed as a shared pointer, so the stored plan keeps it when `loaded` goes
  // away.
  return store_and_reply(*states->changes, (*loaded)->collection, std::move(*plan), *path);
}

// Reads the project afresh on each call and uses no managed state, so a stored plan does not show
// in the answer.
CommandResult details(support::tasks::Pool& blocking, Invocation& in) {
  auto path = in.args.required_string("projectPath");
  if (!path) return std::unexpected(std::move(path.error()));
  auto project = load_on(blocking, *path);
  if (!project) return std::unexpected(std::move(project.error()));
  return project_details_json(*project);
}

CommandResult package_counts(support::tasks::Pool& blocking, const PackageCountStore& store, Invocation& in) {
  auto paths = in.args.required_string_list("projectPaths");
  if (!paths) return std::unexpected(std::move(paths.error()));
  // A given cache goes with the store's own file, which may be absent, and then nothing is
  // written. Without a cache, the process-wide one and its standard file are used and `store.file`
  // is ignored.
  if (store.cache != nullptr) return project_package_counts(*paths, *store.cache, store.file, blocking);
  return project_package_counts(*paths, utils::PackageCountCache::shared(), utils::package_counts_file(), blocking);
}

}  // namespace

void define_project_package_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, PackageCountStore counts) {
  // The handlers copy this pointer and outlive the call, so the pool has to live as long as they
  // can run.
  support::tasks::Pool* pool = &blocking;
  (void)dispatcher.define("project_details", [pool](Invocation& in) { return details(*pool, in); });
  (void)dispatcher.define("project_install_packages",
                          [pool](Invocation& in) { return plan_installs(*pool, in, false); });
  (void)dispatcher.define("project_change_packages", [pool](Invocation& in) { return plan_installs(*pool, in, true); });
  (void)dispatcher.define("project_remove_packages", [pool](Invocation& in) { return plan_removal(*pool, in); });
  (void)dispatcher.define("project_resolve", [pool](Invocation& in) { return plan_resolve(*pool, in); });
  (void)dispatcher.define("project_reinstall_packages", [pool](Invocation& in) { return plan_reinstall(*pool, in); });
  (void)dispatcher.define("project_clear_pending_changes", [](Invocation& in) -> CommandResult {
    // Works on the changes state alone: no project is loaded and no argument is read here.
    auto changes = managed_state<state::ChangesState>(in, "changes");
    if (!changes) return std::unexpected(std::move(changes.error()));
    return clear_pending_changes(**changes);
  });
  (void)dispatcher.define("project_package_counts",
                          [pool, counts](Invocation& in) { return package_counts(*pool, counts, in); });
}

}  // namespace orvandel::commands::project
