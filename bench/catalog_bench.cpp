// The whole catalog road against fake servers on 127.0.0.1, on the
// real-shaped listings of bench/real_listings.hpp (200 repositories, about
// 2,000 packages, 20,000 versions): the listings together as the catalog
// index, half of their packages as the VPMM index, the VPMM search pages of
// the three kinds (every package once, listing its repository), the
// 200-line repository list and the 200 repository indexes for the probes.
//
// One run, printed: a forced `catalog_fetch` to its reply, with the parts of
// a forced build (gathering the five sources, the catalog index parse alone,
// the merge and sort); the background store of that catalog; a
// `catalog_fetch_swr` answered from the cache (time and reply bytes); and a
// `catalog_fetch` that reuses the checked repositories (not forced, the marker
// fresh, the cache too old to be answered, so that its repositories are what
// is reused). Aims on 8 cores, printed as OK or with the
// shortfall: the forced fetch replies within 1.5 s, the merge and sort within
// 50 ms, `catalog_fetch_swr` within 50 ms.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/scoped_env.hpp>
#include <support/testing/temp_dir.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/catalog/arms.hpp>
#include <orvandel/commands/environment/catalog/build.hpp>
#include <orvandel/commands/environment/catalog/source_index.hpp>
#include <orvandel/commands/environment/vpmm/client.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>

#include "../velmoth-gui/tests/commands/environment/catalog/vpmm_fixture.hpp"
#include "real_listings.hpp"

namespace catalog = orvandel::commands::environment::catalog;
namespace json = support::json;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The fake servers compress JSON and text for a client that asks, at a
// quality that takes seconds on these sizes; the answers go plain.
constexpr const char* kPlain = "application/octet-stream";

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void aim(const char* what, double ms, double limit) {
  std::printf("  %-44s %9.1f ms   aim <= %.0f ms  %s\n", what, ms, limit,
              ms <= limit ? "OK" : fmt::format("short by {:.2f}x", ms / limit).c_str());
}

/// The documents every server answers, made once.
struct Documents {
  std::string catalog_index;
  std::string vpmm_index;
  std::string repository_list;
  std::vector<std::string> repositories;
  /// Per kind, every package with the repository that lists it.
  std::map<std::string, std::vector<vpmm_fixture::Listed>> vpmm;
  std::size_t packages = 0;
  std::size_t versions = 0;
};

Documents make_documents(const std::string& origin) {
  Documents d;
  json::Object all;
  json::Object half;
  real_listings::Rng rng;
  const auto sizes = real_listings::listing_sizes();
  static constexpr const char* kinds[] = {"avatar", "world", "other"};
  for (int l = 0; l < real_listings::kListings; ++l) {
    auto listing = real_listings::make_listing(rng, sizes, l);
    const std::string url = fmt::format("{}/repos/{}.json", origin, l);
    d.repository_list += url + "\n";
    for (const auto& package : *listing.document.find("packages")->if_object()) {
      d.versions += package.value.if_object()->find("versions")->if_object()->size();
      if (d.packages % 2 == 0) half.insert(package.key.view(), package.value);
      all.insert(package.key.view(), package.value);
      const std::string name(package.key.view());
      d.vpmm[kinds[d.packages % 3]].push_back(vpmm_fixture::Listed{
          name, 0,
          vpmm_fixture::version_json(name, "1.0.0",
                                     fmt::format(R"("userRepos":["{}"],"compatUnityEras":["2022"],"size":1234,)"
                                                 R"("tests":[{{"class":"Build","status":"pass"}}])",
                                                 url))});
      ++d.packages;
    }
    d.repositories.push_back(json::to_compact(json::Value(std::move(listing.document))));
  }
  json::Object index;
  index.insert("packages", json::Value(std::move(all)));
  d.catalog_index = json::to_compact(json::Value(std::move(index)));
  json::Object vpmm_index;
  vpmm_index.insert("packages", json::Value(std::move(half)));
  d.vpmm_index = json::to_compact(json::Value(std::move(vpmm_index)));
  for (auto& [kind, listed] : d.vpmm) {
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  }
  return d;
}

}  // namespace

int main() {
  support::testing::TempDir dir;
  support::testing::ScopedEnv local_env{"LOCALAPPDATA", dir.path().string()};
  const fs::path environment = dir.path() / "ZIZevoDudadirEzevavaru";

  support::testing::FakeHttpServer server;
  server.server.new_task_queue = [] { return new httplib::ThreadPool(48); };
  Documents docs;
  server.server.Get(R"(/repos/(\d+)\.json)", [&](const httplib::Request& req, httplib::Response& res) {
    const std::size_t l = std::stoul(req.matches[1].str());
    if (l < docs.repositories.size()) res.set_content(docs.repositories[l], kPlain);
  });
  server.server.Get("/index.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(docs.catalog_index, kPlain);
  });
  server.server.Get("/repositories.txt", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(docs.repository_list, kPlain);
  });
  server.start();
  vpmm_fixture::FakeVpmm vpmm;
  docs = make_documents(server.url(""));
  vpmm.index_body = docs.vpmm_index;
  vpmm.content_type = kPlain;
  vpmm.listed = docs.vpmm;
  std::printf("catalog road: %zu repositories, %zu packages, %zu versions; index %.1f MiB\n", docs.repositories.size(),
              docs.packages, docs.versions, static_cast<double>(docs.catalog_index.size()) / (1 << 20));

  support::tasks::Pool workers({.name = "bench-worker"});
  support::tasks::Pool blocking({.name = "bench-blocking"});
  orvandel::shell::FakeShell fake;
  fake.open_window("main");
  auto& registry = fake.app()->state();
  (void)registry.manage_shared(
      std::make_shared<orvandel::state::GuiConfigState>(velmoth_vpm::io::DefaultEnvironmentIo(environment), blocking));
  auto http = *orvandel::state::new_http_client();
  (void)registry.manage(orvandel::state::SharedHttpClient{http.client});
  auto endpoints = catalog::CatalogEndpoints::at(server.url(""));
  endpoints.vpmm_base = vpmm.base();
  endpoints.allow_private_hosts = true;
  (void)registry.manage(catalog::CatalogEndpoints(endpoints));
  orvandel::commands::Dispatcher dispatcher(workers);
  catalog::define_catalog_arms(dispatcher, blocking);
  orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  const auto call = [&](std::string name, std::string_view args) {
    return fake.call(std::move(name), json::parse(args).value()).wait();
  };

  // The parts of a forced build, taken apart.
  {
    catalog::CatalogSourcesContext context;
    context.http = http.client.get();
    context.vpmm = orvandel::commands::environment::vpmm::vpmm_client().value().get();
    context.endpoints = endpoints;
    context.workers = &workers;
    context.blocking = &blocking;
    catalog::CatalogBuildTimings timings;
    catalog::CatalogSyncProgress progress([](const auto&) {});
    auto built = catalog::build_catalog(context, {}, progress, false, &timings);
    if (!built) {
      std::printf("the build failed: %s\n", std::string(built.error().text()).c_str());
      return 1;
    }
    const auto t0 = Clock::now();
    auto parsed = catalog::parse_catalog_index(docs.catalog_index);
    const double parse_ms = ms_since(t0);
    std::printf("  a forced build: %zu packages, %zu repositories\n", built->packages.size(),
                built->repositories.size());
    std::printf("    gathering the five sources                %9.1f ms\n",
                std::chrono::duration<double, std::milli>(timings.gathering).count());
    std::printf("    of which the catalog index parse alone    %9.1f ms (%zu packages)\n", parse_ms,
                parsed ? parsed->size() : 0);
    aim("    the merge and sort", std::chrono::duration<double, std::milli>(timings.merge).count(), 50);
  }

  // A forced fetch to its reply, then the store it left running.
  auto t0 = Clock::now();
  auto forced = call("catalog_fetch", R"({"force":true})");
  aim("a forced catalog_fetch to its reply", ms_since(t0), 1500);
  if (!forced.ok) {
    std::printf("the fetch failed: %s\n", forced.json.c_str());
    return 1;
  }
  t0 = Clock::now();
  (void)catalog::load_catalog_cache(blocking, [] { return std::chrono::system_clock::now(); });
  std::printf("  %-44s %9.1f ms after the reply (the load waits for it)\n", "the store", ms_since(t0));

  t0 = Clock::now();
  auto swr = call("catalog_fetch_swr", "{}");
  aim("catalog_fetch_swr from the cache", ms_since(t0), 50);
  std::printf("  %-44s %9zu bytes\n", "its reply", swr.json.size());

  // Reusing the checked repositories: not forced, a fresh marker, and a
  // cache too old to answer (7 hours) whose repositories are reused.
  {
    const fs::path cached = environment / "Cache" / "vpm-catalog-cache-v7.json.br";
    const auto old = std::chrono::system_clock::now() - std::chrono::hours(7);
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(old.time_since_epoch()).count();
    const struct timespec times[2] = {{s, 0}, {s, 0}};
    (void)::utimensat(AT_FDCWD, cached.c_str(), times, 0);
  }
  t0 = Clock::now();
  auto reused = call("catalog_fetch", "{}");
  std::printf("  %-44s %9.1f ms (%s)\n", "a fetch reusing the checked repositories", ms_since(t0),
              reused.ok ? "ok" : reused.json.c_str());
  (void)catalog::load_catalog_cache(blocking, [] { return std::chrono::system_clock::now(); });
  return 0;
}
