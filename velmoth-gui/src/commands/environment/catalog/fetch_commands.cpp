#include <orvandel/commands/environment/catalog/fetch_commands.hpp>

#include <string>
#include <utility>

#include <support/json/json.hpp>
#include <support/log/log.hpp>

#include <orvandel/commands/environment/catalog/build.hpp>
#include <orvandel/commands/environment/catalog/custom_listing.hpp>
#include <orvandel/commands/environment/catalog/endpoints.hpp>
#include <orvandel/commands/environment/vpmm/client.hpp>
#include <orvandel/commands/events.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>

namespace orvandel::commands::environment::catalog {

namespace {
namespace catalog_fetch_detail {

namespace json = support::json;
using support::tasks::Pool;

WallClock wall_clock_of(const Invocation& in) {
  const CatalogWallClock* managed = in.call.app ? in.call.app->try_state<CatalogWallClock>() : nullptr;
  return managed ? managed->now : CatalogWallClock{}.now;
}

json::Value catalog_value(const GuiCatalog& catalog) {
  std::string text;
  write_catalog_json(catalog, text);
  auto value = json::parse(text);
  return value ? std::move(*value) : json::Value();
}

/// Builds, closes the progress with {100, "Done"}, starts the store and
/// answers the catalog's JSON value.
std::expected<json::Value, CommandFailure> build_and_store(Pool& blocking, Invocation& in, const WallClock& now,
                                                           bool reuse) {
  auto http = managed_state<state::SharedHttpClient>(in, "http_client");
  if (!http) return std::unexpected(std::move(http.error()));
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));

  CatalogSourcesContext context;
  context.http = (*http)->client.get();
  auto vpmm = vpmm::vpmm_client();
  if (vpmm) {
    context.vpmm = vpmm->get();
  } else {
    context.vpmm_client_error = vpmm.error();
  }
  context.endpoints = catalog_endpoints_of(in);
  context.workers = &in.workers;
  context.blocking = &blocking;
  context.now = now;

  const std::uint64_t build = next_catalog_build_number();
  std::vector<std::string> unreachable;
  std::expected<GuiCatalog, CommandError> built = [&] {
    CatalogSyncProgress progress(*in.call.app);
    const std::vector<orvandel::config::CustomDatabase> databases = enabled_custom_databases(**config);
    return build_catalog(context, databases, progress, reuse, nullptr, &unreachable);
  }();
  (void)emit_catalog_progress_event(*in.call.app, CatalogProgressPayload{100.0F, "Done"});
  if (!built) return std::unexpected(std::move(built.error()));
  std::string text;
  write_catalog_json(*built, text);
  auto value = json::parse(text);
  (void)store_catalog_cache(blocking, std::move(text), build);
  if (!value) return json::Value();
  // The sources that could not be reached, for the interface to name (the
  // stored file never holds them).
  if (json::Object* object = value->if_object(); object != nullptr && !unreachable.empty()) {
    json::Array names;
    for (const std::string& name : unreachable) names.push_back(json::Value(name));
    object->insert("unreachable", json::Value(std::move(names)));
  }
  return std::move(*value);
}

CommandResult fetch(Pool& blocking, Invocation& in) {
  if (!in.call.app) return std::unexpected(ArgumentError{state_not_managed_message("app", in.info.name)});
  auto force = in.args.optional("force", [](const json::Value& v) { return json::expect_bool(v); });
  if (!force) return std::unexpected(std::move(force.error()));
  const bool forced = force->value_or(false);
  const WallClock now = wall_clock_of(in);
  if (!forced) {
    if (auto cached = load_catalog_cache(blocking, now); cached && !cached->stale) {
      support::log::info(catalog_target, "catalog: using cached index");
      return catalog_value(cached->catalog);
    }
  }
  support::log::info(catalog_target, "catalog: fetching from {} (force={})",
                     catalog_endpoints_of(in).catalog_index_base, forced);
  return build_and_store(blocking, in, now, !forced);
}

CommandResult fetch_swr(Pool& blocking, Invocation& in) {
  if (!in.call.app) return std::unexpected(ArgumentError{state_not_managed_message("app", in.info.name)});
  const WallClock now = wall_clock_of(in);
  json::Object reply;
  if (auto cached = load_catalog_cache(blocking, now)) {
    if (cached->stale) {
      support::log::info(catalog_target, "catalog: serving stale cache (background refresh will update)");
    } else {
      support::log::info(catalog_target, "catalog: using cached index");
    }
    reply.insert("catalog", catalog_value(cached->catalog));
    reply.insert("stale", json::Value(cached->stale));
    return json::Value(std::move(reply));
  }
  support::log::info(catalog_target, "catalog: no cache, fetching from {}",
                     catalog_endpoints_of(in).catalog_index_base);
  auto built = build_and_store(blocking, in, now, true);
  if (!built) return std::unexpected(std::move(built.error()));
  reply.insert("catalog", std::move(*built));
  reply.insert("stale", json::Value(false));
  return json::Value(std::move(reply));
}

}  // namespace catalog_fetch_detail
}  // namespace

void define_catalog_fetch_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  support::tasks::Pool* pool = &blocking;
  (void)dispatcher.define("catalog_fetch", [pool](Invocation& in) { return catalog_fetch_detail::fetch(*pool, in); });
  (void)dispatcher.define("catalog_fetch_swr",
                          [pool](Invocation& in) { return catalog_fetch_detail::fetch_swr(*pool, in); });
}

}  // namespace orvandel::commands::environment::catalog
