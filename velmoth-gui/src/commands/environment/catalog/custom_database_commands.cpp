/*
 * Implements the commands that list, add, remove and switch the user's custom databases, which are
 * stored in the GUI configuration. Listing reads a snapshot; the other three check their arguments
 * and then pass an edit to change_and_save, which loads, edits and saves under one guard and drops
 * the catalog cache afterwards. Adding also downloads the listing first, outside that guard, so an
 * address that can't be fetched is never stored.
 */
#include <orvandel/commands/environment/catalog/custom_database_commands.hpp>

#include <algorithm>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <support/json/value.hpp>
#include <support/log/log.hpp>
#include <support/text/white_space.hpp>
#include <support/url/url.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>

#include <orvandel/commands/environment/catalog/build.hpp>
#include <orvandel/commands/environment/catalog/cache_files.hpp>
#include <orvandel/commands/environment/catalog/custom_listing.hpp>
#include <orvandel/commands/environment/packages/repository_check.hpp>
#include <orvandel/commands/feature_records.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>

namespace orvandel::commands::environment::catalog {

namespace {

namespace json = support::json;
using support::tasks::Pool;

constexpr std::string_view custom_db_catalog_target = "orvandel::commands::environment::catalog";

std::expected<void, CommandError> fail_with(std::string_view message) {
  return std::unexpected(CommandError::unrecoverable_message(std::string(message)));
}

/// Removes the catalog cache file; its absence or any failure is ignored.
void drop_catalog_cache(Pool& blocking) { (void)support::tasks::run_blocking(blocking, drop_catalog_cache_file); }

/// Takes the writable configuration, lets `change` edit it (an error drops
/// the guard unsaved), saves and then removes the catalog cache file.
template <class Change>
std::expected<void, CommandError> change_and_save(Pool& blocking, state::GuiConfigState& config, Change&& change) {
  // Carries a refusal out of the blocking task, whose own error type is for I/O. It differs from a
  // failed save, which comes back through `saved`.
  std::optional<CommandError> refused;
  auto saved = support::tasks::run_blocking(blocking, [&]() -> std::expected<void, support::error::IoError> {
    // The guard lives from load to save, so the edit works on the same configuration that is
    // written. `change` should stay short and do no downloads.
    state::GuiConfigMutGuard guard = config.load_mut();
    if (auto changed = change(guard.config); !changed) {
      refused = std::move(changed.error());
      // Returning without save() discards the edit. The task itself reports success here, which is
      // why `refused` must be looked at before `saved`.
      return {};
    }
    return std::move(guard).save();
  });
  if (refused) return std::unexpected(std::move(*refused));
  if (!saved) return std::unexpected(CommandError::from_error(saved.error()));
  // Comes only after a successful save, so a refused or failed change keeps the cache. A failure
  // to remove the cache doesn't fail the command, as the configuration is already saved.
  drop_catalog_cache(blocking);
  return {};
}

CommandResult list_databases(Invocation& in) {
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  // One snapshot serves the whole loop, so the list returned shows a single state of the
  // configuration.
  const auto snapshot = (*config)->get();
  json::Array out;
  for (const auto& database : snapshot->config.custom_databases) {
    out.push_back(GuiCustomDatabase::from_stored(database).to_json());
  }
  return json::Value(std::move(out));
}

// Compares the stored texts exactly: two spellings of one address, say with and without a trailing
// slash, count as different databases.
bool has_url(const orvandel::config::GuiConfig& config, const std::string& url) {
  return std::ranges::any_of(config.custom_databases, [&](const auto& database) { return database.url == url; });
}

CommandResult add_database(Pool& blocking, Invocation& in) {
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  auto http = managed_state<state::SharedHttpClient>(in, "http_client");
  if (!http) return std::unexpected(std::move(http.error()));
  auto name_arg = in.args.required_string("name");
  if (!name_arg) return std::unexpected(std::move(name_arg.error()));
  auto url_arg = in.args.required_string("url");
  if (!url_arg) return std::unexpected(std::move(url_arg.error()));
  auto header_name = in.args.optional_string("headerName");
  if (!header_name) return std::unexpected(std::move(header_name.error()));
  auto header_value = in.args.optional_string("headerValue");
  if (!header_value) return std::unexpected(std::move(header_value.error()));

  orvandel::config::CustomDatabase entry;
  // The trimmed text is what gets stored and compared for duplicates; the parsed form only serves
  // the checks and the default name.
  entry.url = std::string(support::text::trim_white_space(*url_arg));
  auto url = support::url::Url::parse(entry.url);
  if (!url) return std::unexpected(CommandError::unrecoverable_message("That isn't a valid URL."));
  if (url->scheme() != "http" && url->scheme() != "https") {
    return std::unexpected(CommandError::unrecoverable_message("Only http:// and https:// listings are supported."));
  }
  // The value decides whether there is a header at all. A header name with a missing or blank
  // value is ignored, and the HTTPS rule below then doesn't apply.
  const std::string value(support::text::trim_white_space(header_value->value_or(std::string())));
  if (!value.empty()) {
    const std::string given(support::text::trim_white_space(header_name->value_or(std::string())));
    // A credential never travels unencrypted across a network.
    if (!packages::may_send_headers(*url)) {
      return std::unexpected(CommandError::unrecoverable_message(std::string(header_needs_https_message)));
    }
    // A blank name falls back to "Authorization": the value " abc " without a name is stored as
    // "abc" under that header.
    entry.headers.insert_or_assign(given.empty() ? std::string("Authorization") : given, value);
  }
  const std::string_view name = support::text::trim_white_space(*name_arg);
  // A blank name becomes the host name of the URL, so the entry gets a label even when the user
  // gave none.
  entry.name = name.empty() ? url->hostname() : std::string(name);
  // The id is what the remove and enable commands look entries up by, so it has to be unique and
  // stay the same once stored.
  entry.id = velmoth_vpm::environment::new_uuid_v4();
  entry.kind = "custom";
  entry.enabled = true;

  // An early check that spares the download for a known address. It holds no lock, so it can't
  // replace the check made inside change_and_save.
  if (has_url((*config)->get()->config, entry.url)) {
    return std::unexpected(CommandError::unrecoverable_message("That database is already added."));
  }
  {
    // The downloaded entries reach the catalog only through its next build.
    auto listing = fetch_custom_listing(*(*http)->client, blocking, entry);
    // A listing that can't be fetched ends the command before anything is saved. On success only
    // its package count is used here, for the log.
    if (!listing) return std::unexpected(std::move(listing.error()));
    support::log::info(custom_db_catalog_target, "catalog: added database \"{}\" ({} packages)", entry.name,
                       listing->packages.size());
  }

  auto saved =
      change_and_save(blocking, **config, [&](orvandel::config::GuiConfig& c) -> std::expected<void, CommandError> {
        // Asked again under the lock: two adds of one address store one entry.
        if (has_url(c, entry.url)) return fail_with("That database is already added.");
        // Stores a copy, because `entry` is still needed for the reply after the save.
        c.custom_databases.push_back(entry);
        return {};
      });
  if (!saved) return std::unexpected(std::move(saved.error()));
  return GuiCustomDatabase::from_stored(entry).to_json();
}

CommandResult remove_database(Pool& blocking, Invocation& in) {
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto saved =
      change_and_save(blocking, **config, [&](orvandel::config::GuiConfig& c) -> std::expected<void, CommandError> {
        // An unknown id removes nothing and still counts as success; the configuration is saved
        // and the cache dropped all the same. Removing an entry twice is therefore no error.
        std::erase_if(c.custom_databases, [&](const auto& database) { return database.id == *id; });
        return {};
      });
  if (!saved) return std::unexpected(std::move(saved.error()));
  return json::Value();
}

CommandResult set_database_enabled(Pool& blocking, Invocation& in) {
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto enabled = in.args.required_bool("enabled");
  if (!enabled) return std::unexpected(std::move(enabled.error()));
  auto saved =
      change_and_save(blocking, **config, [&](orvandel::config::GuiConfig& c) -> std::expected<void, CommandError> {
        auto found = std::ranges::find_if(c.custom_databases, [&](const auto& database) { return database.id == *id; });
        // An unknown id changes nothing and isn't reported. Setting the value the entry already
        // has also goes through the save and drops the cache.
        if (found != c.custom_databases.end()) found->enabled = *enabled;
        return {};
      });
  if (!saved) return std::unexpected(std::move(saved.error()));
  return json::Value();
}

}  // namespace

void define_custom_database_arms(Dispatcher& dispatcher, Pool& blocking) {
  // The handlers keep this pointer, so the pool must outlive every command the dispatcher runs.
  // Listing gets no pool, as it only reads the snapshot in memory.
  Pool* pool = &blocking;
  (void)dispatcher.define("custom_database_list", list_databases);
  (void)dispatcher.define("custom_database_add", [pool](Invocation& in) { return add_database(*pool, in); });
  (void)dispatcher.define("custom_database_remove", [pool](Invocation& in) { return remove_database(*pool, in); });
  (void)dispatcher.define("custom_database_set_enabled",
                          [pool](Invocation& in) { return set_database_enabled(*pool, in); });
}

}  // namespace orvandel::commands::environment::catalog
