/*
 * Lists and reorders the user's repositories, flips the two ignore switches and builds the lookups
 * of known repositories. Commands that only read work on a settings record from `read_settings`;
 * those that change something take a guard from `writable_settings`, edit through it and give it
 * up to `save_settings`. An early return between these steps drops the guard with nothing saved.
 * The position and identity sent out by `repositories_info` come back as references in
 * `reorder_repositories`, where they are checked against the current list before it is touched.
 */
#include <orvandel/commands/environment/packages/repositories.hpp>

#include <utility>

#include <fmt/format.h>

#include <support/json/value.hpp>
#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/text/debug.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/packages_state.hpp>
#include <orvandel/state/settings_state.hpp>
#include <orvandel/utils/json_object.hpp>

namespace orvandel::commands::environment::packages {

namespace env = velmoth_vpm::environment;
namespace json = support::json;
using velmoth_vpm::io::DefaultEnvironmentIo;

// The listing and the check of a reference both rely on this one function; if they derived the
// text differently, references taken from the listing would be refused. An entry with the id
// `tools` and an address is named `tools`, and the address counts only when there is no id.
std::optional<std::string> repository_identity(const env::UserRepoSetting& repo) {
  if (repo.id) return *repo.id;
  if (repo.url) return repo.url->href();
  return std::nullopt;
}

// ---- references ----

namespace {

// The order matters: `read` receives the position in this array as its field number, 0 for the
// index and 1 for the id.
constexpr json::FieldSpec kRefFields[] = {{"index", true}, {"id", true}};
constexpr json::RecordShape kRefShape{.name = "GuiUserRepositoryRef", .fields = kRefFields};

}  // namespace

// Accepts one reference and hands the reader's errors on unchanged, so a malformed entry keeps the
// message of the value that failed.
json::Result<GuiUserRepositoryRef> GuiUserRepositoryRef::read(json::Reader& r) {
  GuiUserRepositoryRef ref;
  json::Status s = json::read_record(r, kRefShape, [&](json::Reader& r, std::size_t field) -> json::Status {
    if (field == 0) {
      auto index = r.read_u64();
      if (!index) return std::unexpected(std::move(index.error()));
      ref.index = *index;
      return {};
    }
    auto id = r.read_string();
    if (!id) return std::unexpected(std::move(id.error()));
    // Copied into the reference, which has to outlive the text being read: `decode_refs` reads
    // from a local string that is gone when it returns.
    ref.id = std::string(*id);
    return {};
  });
  if (!s) return std::unexpected(std::move(s.error()));
  return ref;
}

// The first bad entry fails the whole list, and no partial list is handed out. An empty array
// gives an empty vector, which `reordered` treats as no change in order.
json::Result<std::vector<GuiUserRepositoryRef>> GuiUserRepositoryRef::read_list(json::Reader& r) {
  std::vector<GuiUserRepositoryRef> refs;
  json::Status s = json::read_seq(r, [&](json::Reader& r, std::size_t) -> json::Status {
    auto ref = read(r);
    if (!ref) return std::unexpected(std::move(ref.error()));
    refs.push_back(std::move(*ref));
    return {};
  });
  if (!s) return std::unexpected(std::move(s.error()));
  return refs;
}

std::expected<void, CommandError> check_user_repository_ref(std::span<const env::UserRepoSetting> repos,
                                                            std::uint64_t index, std::string_view expected_id) {
  constexpr std::string_view refresh = "settings.json was likely modified externally; please refresh.";
  // Has to come before `repos[index]` is touched. With 3 entries, positions 0 to 2 pass and 3 is
  // refused; the type is unsigned, so there is no negative case.
  if (index >= repos.size()) {
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("Repository index {} out of range (expected id {}). {}", index, expected_id, refresh)));
  }
  const std::optional<std::string> found = repository_identity(repos[index]);
  // An entry with neither id nor address has no identity and cannot pass, whatever text was
  // expected.
  if (found && *found == expected_id) return {};
  return std::unexpected(CommandError::unrecoverable_message(
      fmt::format("Repository at index {} changed (expected id {}, found {}). {}", index, expected_id,
                  support::text::debug(found), refresh)));
}

// ---- known repositories ----

KnownRepositories known_repository_ids(const env::Settings& settings) {
  // The order of insertion decides the labels. Two user entries with the id `x`, named A and then
  // B, leave `x` labelled B.
  KnownRepositories known;
  for (const env::UserRepoSetting& repo : settings.vpm.as_json.user_repos) {
    if (repo.id) known.insert_or_assign(*repo.id, repo.name.value_or(*repo.id));
  }
  // Entered after the user's entries, so a user repository that carries the curated id loses its
  // own label to the built-in one.
  if (!settings.ignore_curated_repository) {
    known.insert_or_assign(std::string(env::curated_repository_id), std::string(env::curated_repository_id));
  }
  // Independent of the curated switch: either id, both or none can be present. An ignored
  // repository is not counted as known here, though a user entry with the same id still is.
  if (!settings.ignore_official_repository) {
    known.insert_or_assign(std::string(env::official_repository_id), std::string(env::official_repository_id));
  }
  return known;
}

KnownRepositories known_repository_urls(const env::Settings& settings, const env::BuiltinRepositoryUrls& builtin) {
  KnownRepositories known;
  for (const env::UserRepoSetting& repo : settings.vpm.as_json.user_repos) {
    // Without an address there is nothing to look up by; such an entry can be found only through
    // `known_repository_ids`.
    if (!repo.url) continue;
    const std::string& text = repo.url->href();
    // An entry named `Tools` is labelled `Tools`; without the name its id is used, and without
    // both the address labels itself.
    known.insert_or_assign(text, repo.name ? *repo.name : repo.id ? *repo.id : text);
  }
  // Replaces the label of a user entry with the same address, as in the id lookup.
  if (!settings.ignore_curated_repository) {
    known.insert_or_assign(builtin.curated.href(), std::string(env::curated_repository_id));
  }
  if (!settings.ignore_official_repository) {
    known.insert_or_assign(builtin.official.href(), std::string(env::official_repository_id));
  }
  return known;
}

// ---- the commands ----

namespace {

/// The states every command here works with.
struct SettingsAccess {
  // Borrowed pointers, filled by `settings_access`; the managed states own what they point to.
  state::SettingsState* settings = nullptr;
  DefaultEnvironmentIo* io = nullptr;
};

std::expected<SettingsAccess, ArgumentError> settings_access(const Invocation& in) {
  auto settings = managed_state<state::SettingsState>(in, "settings");
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  return SettingsAccess{*settings, *io};
}

// The caller waits while a worker of the pool reads. The returned record must be kept for as long
// as references into its settings are in use.
std::expected<state::SettingsState::Record, CommandError> read_settings(support::tasks::Pool& blocking,
                                                                        const SettingsAccess& access) {
  auto record = support::tasks::run_blocking(blocking, [&] { return access.settings->get(*access.io); });
  if (!record) return std::unexpected(CommandError::from_error(record.error()));
  return std::move(*record);
}

// Opens the settings for a change. The caller holds the guard from here until it is saved or
// dropped, so arguments are decoded before this is called.
std::expected<state::SettingsMutGuard, CommandError> writable_settings(support::tasks::Pool& blocking,
                                                                       const SettingsAccess& access) {
  auto guard = support::tasks::run_blocking(blocking, [&] { return access.settings->load_mut(*access.io); });
  if (!guard) return std::unexpected(CommandError::from_error(guard.error()));
  return std::move(*guard);
}

// Takes the guard by value and uses it up: after this call it is gone whether the save succeeded
// or failed, and the caller cannot go on editing through it.
std::expected<void, CommandError> save_settings(support::tasks::Pool& blocking, state::SettingsMutGuard guard) {
  auto saved = support::tasks::run_blocking(blocking, [&] { return std::move(guard).save_files(); });
  if (!saved) return std::unexpected(CommandError::from_error(saved.error()));
  return {};
}

json::Value user_repository_json(std::size_t index, const env::UserRepoSetting& repo, std::string id) {
  // Built before `id` is moved into the object below; built later, the fallback would read a
  // string already moved from.
  json::Value display_name(repo.name ? *repo.name : id);
  return utils::json_object({{"index", json::Value(static_cast<std::uint64_t>(index))},
                             {"id", json::Value(std::move(id))},
                             {"url", repo.url ? json::Value(repo.url->href()) : json::Value()},
                             {"display_name", std::move(display_name)}});
}

// Joins two sources in one reply: the hidden repositories and the local packages switch come from
// the interface's configuration, the list and the pre-release switch from the settings.
CommandResult repositories_info(support::tasks::Pool& blocking, Invocation& in) {
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  auto access = settings_access(in);
  if (!access) return std::unexpected(std::move(access.error()));

  json::Array hidden;
  bool hide_local_user_packages = false;
  {
    // The needed values are copied out within this block, so the configuration snapshot is let go
    // before the settings are read.
    const auto snapshot = (*config)->get();
    for (const std::string& text : snapshot->config.gui_hidden_repositories) hidden.push_back(json::Value(text));
    hide_local_user_packages = snapshot->config.hide_local_user_packages;
  }
  auto record = read_settings(blocking, *access);
  if (!record) return std::unexpected(std::move(record.error()));
  const env::Settings& settings = (*record)->settings;

  json::Array listed;
  const auto& repos = settings.vpm.as_json.user_repos;
  // `i` counts the entries of the settings list, not those of the reply. If the middle one of
  // three has no identity, the reply holds the indexes 0 and 2, and `reorder_repositories` can use
  // them unchanged.
  for (std::size_t i = 0; i < repos.size(); ++i) {
    if (auto id = repository_identity(repos[i])) listed.push_back(user_repository_json(i, repos[i], std::move(*id)));
  }
  return utils::json_object({{"user_repositories", json::Value(std::move(listed))},
                             {"hidden_user_repositories", json::Value(std::move(hidden))},
                             {"hide_local_user_packages", json::Value(hide_local_user_packages)},
                             {"show_prerelease_packages", json::Value(settings.vpm.as_json.show_prerelease_packages)}});
}

// Both flags are taken from the same record, so the pair describes one state of the settings.
CommandResult official_curated_state(support::tasks::Pool& blocking, Invocation& in) {
  auto access = settings_access(in);
  if (!access) return std::unexpected(std::move(access.error()));
  auto record = read_settings(blocking, *access);
  if (!record) return std::unexpected(std::move(record.error()));
  return utils::json_object({{"official_ignored", json::Value((*record)->settings.ignore_official_repository)},
                             {"curated_ignored", json::Value((*record)->settings.ignore_curated_repository)}});
}

// `flag` is a pointer to the member to change, which lets both ignore commands share the argument
// check, the guard and the save.
CommandResult set_ignore(support::tasks::Pool& blocking, Invocation& in, bool env::Settings::*flag) {
  auto access = settings_access(in);
  if (!access) return std::unexpected(std::move(access.error()));
  auto value = in.args.required_bool("value");
  if (!value) return std::unexpected(std::move(value.error()));
  auto guard = writable_settings(blocking, *access);
  if (!guard) return std::unexpected(std::move(guard.error()));
  // `edit()` gives write access to the guarded settings; the change stays in the guard until
  // `save_settings` below.
  guard->edit().*flag = *value;
  if (auto saved = save_settings(blocking, std::move(*guard)); !saved) return std::unexpected(std::move(saved.error()));
  return json::Value();
}

/// The references of the "repos" argument, read by the record's own reader
/// from the argument's own text when the call came as text (a repeated key
/// of a reference is refused there; the parsed value has kept only one), else
/// from the value's text.
json::Result<std::vector<GuiUserRepositoryRef>> decode_refs(const Invocation& in, const json::Value& value) {
  const std::optional<std::string_view> own = in.args.text_of("repos");
  // An owned copy, since the reader works on this text until the function returns.
  const std::string text = own ? std::string(*own) : json::to_compact(value);
  json::Reader r(text);
  auto refs = GuiUserRepositoryRef::read_list(r);
  if (refs) {
    // Refuses text left over after the array. It is checked only when the list itself was read, so
    // an earlier error is the one reported.
    if (json::Status end = r.end(); !end) return std::unexpected(std::move(end.error()));
  }
  return refs;
}

/// The entries named by `refs` first, in that order (a repeated or vanished
/// position skipped), then every other entry in its old order.
std::vector<env::UserRepoSetting> reordered(std::vector<env::UserRepoSetting> old,
                                            std::span<const GuiUserRepositoryRef> refs) {
  // With old entries A, B, C, D and references to 2, 0 and 2 again, the first loop yields C, A and
  // the second adds B, D.
  std::vector<env::UserRepoSetting> out;
  out.reserve(old.size());
  // Also tells which entries of `old` have been moved from, so the second loop does not add an
  // emptied one.
  std::vector<bool> moved(old.size(), false);
  for (const GuiUserRepositoryRef& ref : refs) {
    // The range test comes first, since it protects the lookup in `moved`. References from
    // `reorder_repositories` have already passed it, but may still repeat a position.
    if (ref.index >= old.size() || moved[ref.index]) continue;
    moved[ref.index] = true;
    out.push_back(std::move(old[ref.index]));
  }
  // Keeps entries that no reference names, among them those without id and address, which the
  // interface is never shown. Without this loop a reorder would delete them.
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (!moved[i]) out.push_back(std::move(old[i]));
  }
  return out;
}

CommandResult reorder_repositories(support::tasks::Pool& blocking, Invocation& in) {
  auto access = settings_access(in);
  if (!access) return std::unexpected(std::move(access.error()));
  auto packages = managed_state<state::PackagesState>(in, "packages");
  if (!packages) return std::unexpected(std::move(packages.error()));
  auto refs = in.args.required("repos", [&](const json::Value& value) { return decode_refs(in, value); });
  if (!refs) return std::unexpected(std::move(refs.error()));

  auto guard = writable_settings(blocking, *access);
  if (!guard) return std::unexpected(std::move(guard.error()));
  support::log::debug(packages_target, "reorder user repositories: {} entries", refs->size());
  // A view of the list inside the guard, used for the checks only, so the positions are tested
  // against the same list that is reordered below.
  const auto& current = guard->settings().vpm.as_json.user_repos;
  // All references are checked before the first change, so one stale entry rejects the whole
  // order.
  for (const GuiUserRepositoryRef& ref : *refs) {
    // A failed check drops the guard unsaved: nothing changes.
    if (auto checked = check_user_repository_ref(current, ref.index, ref.id); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
  }
  auto& repos = guard->edit().vpm.as_json.user_repos;
  // The list is moved out into the parameter, rearranged there and then assigned back, so `repos`
  // is not read while it is empty.
  repos = reordered(std::move(repos), *refs);
  // A failed save returns here, so the package cache is cleared only after the new order has been
  // saved.
  if (auto saved = save_settings(blocking, std::move(*guard)); !saved) return std::unexpected(std::move(saved.error()));
  (*packages)->clear_cache();
  return json::Value();
}

}  // namespace

void define_repository_list_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  // Copied into the handlers, which run after this function has returned; the pool has to live as
  // long as they can be called.
  support::tasks::Pool* pool = &blocking;
  auto with_pool = [pool](CommandResult (*arm)(support::tasks::Pool&, Invocation&)) {
    return [pool, arm](Invocation& in) { return arm(*pool, in); };
  };
  (void)dispatcher.define("environment_repositories_info", with_pool(repositories_info));
  (void)dispatcher.define("environment_vir_official_curated_state", with_pool(official_curated_state));
  (void)dispatcher.define("environment_set_ignore_official_repository", [pool](Invocation& in) {
    // `set_ignore` takes a third argument, so `with_pool` does not fit and the handler is written
    // out.
    return set_ignore(*pool, in, &env::Settings::ignore_official_repository);
  });
  (void)dispatcher.define("environment_set_ignore_curated_repository", [pool](Invocation& in) {
    return set_ignore(*pool, in, &env::Settings::ignore_curated_repository);
  });
  (void)dispatcher.define("environment_reorder_repositories", with_pool(reorder_repositories));
}

}  // namespace orvandel::commands::environment::packages
