/*
 * Answers the commands that list or reload packages from the shared package collection. A command
 * first gathers its managed states and arguments, so a missing one is reported before any settings
 * or package work begins. `collection` then reads the settings and fetches the packages in one
 * task on the blocking pool, and the command builds its reply from the returned record. Two
 * functions without state of their own shape the replies: one writes JSON text, the other a JSON
 * value.
 */
#include <orvandel/commands/environment/packages/package_lists.hpp>

#include <memory>
#include <optional>
#include <utility>

#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/version/version_selector.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/package_info.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>
#include <orvandel/state/packages_state.hpp>
#include <orvandel/state/settings_state.hpp>

namespace orvandel::commands::environment::packages {

namespace env = velmoth_vpm::environment;
namespace json = support::json;
using support::tasks::Pool;
using velmoth_vpm::io::DefaultEnvironmentIo;

std::string gui_packages_enabled_text(const std::vector<velmoth_vpm::version::PackageInfo>& packages,
                                      const ::orvandel::config::OrderedSet& disabled) {
  // The size given is the count before filtering, so it is an upper bound for the entries appended
  // below.
  records::GuiPackageListWriter out(packages.size());
  for (const auto& info : packages) {
    // The test goes by package name, so one disabled name drops all versions of that package: from
    // a 1.0, a 1.1 and b 2.0 with `a` disabled, only b 2.0 is written.
    if (!disabled.empty() && disabled.contains(info.manifest().name)) continue;
    out.append(info);
  }
  return std::move(out).finish();
}

json::Value newest_repository_packages(const env::PackageCollection& collection, std::string_view repo_id) {
  // Points into `collection`, which has to stay alive until the loop over the packages is done.
  const velmoth_vpm::repository::LocalCachedRepository* found = nullptr;
  for (const auto& slot : collection.repositories()) {
    // A slot can be empty; it has no id or address to compare and is passed over.
    if (!slot) continue;
    const auto& view = slot->repo.view;
    // Either text may match, and the first hit in collection order wins, even if a later
    // repository has `repo_id` as its id and this one matched by address.
    if ((view.id && *view.id == repo_id) || (view.url && view.url->href() == repo_id)) {
      found = &*slot;
      break;
    }
  }
  json::Array out;
  if (found == nullptr) return json::Value(std::move(out));
  // One selector serves all packages of the repository. With 1.0.0 and 1.1.0-beta on offer it
  // picks 1.1.0-beta.
  const auto newest = velmoth_vpm::version::VersionSelector::latest(true, std::nullopt);
  for (const auto& [name, versions] : found->repo.view.packages) {
    // Null means that no version qualifies, for instance when all are yanked; the package is then
    // missing from the reply.
    if (const auto* manifest = velmoth_vpm::version::find_best_matching_version(versions.versions, newest)) {
      out.push_back(json::Value(gui_package_info(*manifest)));
    }
  }
  return json::Value(std::move(out));
}

namespace {

/// The states every package list command works with.
struct ListStates {
  // The three pointers are borrowed from the managed states; `list_states` fills them, so the null
  // defaults do not reach a command.
  state::SettingsState* settings = nullptr;
  state::PackagesState* packages = nullptr;
  DefaultEnvironmentIo* io = nullptr;
  // Shared ownership keeps the client alive for as long as this record is, whatever happens to the
  // state it was copied from.
  std::shared_ptr<const support::http::Client> client;
};

std::expected<ListStates, ArgumentError> list_states(const Invocation& in) {
  auto settings = managed_state<state::SettingsState>(in, "settings");
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto packages = managed_state<state::PackagesState>(in, "packages");
  if (!packages) return std::unexpected(std::move(packages.error()));
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto http = managed_state<state::SharedHttpClient>(in, "http_client");
  if (!http) return std::unexpected(std::move(http.error()));
  return ListStates{*settings, *packages, *io, (*http)->client};
}

// `Get` is the one way that hands no application handle to the packages state; the other two pass
// `in.call.app` along.
enum class Load { Get, GetWithSettings, Force };

/// The settings, then the collection the way `how` asks for it.
std::expected<state::PackagesState::Record, CommandError> collection(Pool& blocking, const Invocation& in,
                                                                     const ListStates& s, Load how) {
  // Capturing by reference works because the result is awaited here, so the locals outlive the
  // task.
  auto loaded = support::tasks::run_blocking(blocking, [&]() -> state::PackagesState::LoadResult {
    auto settings = s.settings->get(*s.io);
    if (!settings) return std::unexpected(std::move(settings.error()));
    // Refers into the settings record, which the lambda holds until the packages call has
    // returned.
    const env::Settings& current = (*settings)->settings;
    switch (how) {
      case Load::Get:
        return s.packages->get(current, *s.io, s.client);
      case Load::GetWithSettings:
        return s.packages->get_with_settings(in.call.app, current, *s.io, s.client);
      // Leaves the switch for the load below it, which also gives the lambda a return on its last
      // path.
      case Load::Force:
        break;
    }
    return s.packages->load(in.call.app, current, *s.io, s.client, true);
  });
  if (!loaded) return std::unexpected(CommandError::from_error(loaded.error()));
  return std::move(*loaded);
}

CommandResult list_packages(Pool& blocking, Invocation& in) {
  auto states = list_states(in);
  if (!states) return std::unexpected(std::move(states.error()));
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  auto record = collection(blocking, in, *states, Load::GetWithSettings);
  if (!record) return std::unexpected(std::move(record.error()));
  // Read once the load is over, so the filter follows the configuration as it stands then, not as
  // it was when the command arrived.
  const auto snapshot = (*config)->get();
  // Tens of thousands of versions make a reply of megabytes: it is written
  // as text straight from the manifests, and the call answered with it here
  // (the dispatcher's answer with the null that follows is then dropped).
  in.call.reply.answer_json(
      true, gui_packages_enabled_text((*record)->packages, snapshot->config.catalog_disabled_package_ids));
  return json::Value();
}

CommandResult repository_packages(Pool& blocking, Invocation& in) {
  auto states = list_states(in);
  if (!states) return std::unexpected(std::move(states.error()));
  // Checked ahead of the load, so a call without the argument costs no load.
  auto repo_id = in.args.required_string("repoId");
  if (!repo_id) return std::unexpected(std::move(repo_id.error()));
  auto record = collection(blocking, in, *states, Load::Get);
  if (!record) return std::unexpected(std::move(record.error()));
  // `record` stays in scope while the reply is built from the collection it holds.
  return newest_repository_packages(*(*record)->collection, *repo_id);
}

// Serves two command names. The null reply carries no packages, so a caller that wants the new
// list has to ask for it with another command.
CommandResult reload_packages(Pool& blocking, Invocation& in) {
  auto states = list_states(in);
  if (!states) return std::unexpected(std::move(states.error()));
  auto record = collection(blocking, in, *states, Load::Force);
  if (!record) return std::unexpected(std::move(record.error()));
  return json::Value();
}

}  // namespace

void define_package_list_arms(Dispatcher& dispatcher, Pool& blocking) {
  // The registered handlers keep this pointer, so the pool must outlive the dispatcher.
  Pool* pool = &blocking;
  auto with_pool = [pool](CommandResult (*arm)(Pool&, Invocation&)) {
    return [pool, arm](Invocation& in) { return arm(*pool, in); };
  };
  (void)dispatcher.define("environment_packages", with_pool(list_packages));
  (void)dispatcher.define("environment_repository_packages", with_pool(repository_packages));
  (void)dispatcher.define("environment_refetch_packages", with_pool(reload_packages));
  (void)dispatcher.define("packages_reload", with_pool(reload_packages));
}

}  // namespace orvandel::commands::environment::packages
