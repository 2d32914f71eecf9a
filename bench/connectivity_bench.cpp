// The connection check against eleven fake services on 127.0.0.1, each of
// which answers 300 ms after a request arrives: the update host, the two
// package indexes, Unity's release service, the Unity Hub download host (TLS),
// Blender's release index, builder and extensions service, the code-hosting
// site and its API, and one repository host serving the official and the
// curated repository. Timed in one run, alternately:
//   - ours: `util_check_connectivity` through the dispatcher, from the call
//     to its answer (the settings read, every probe, the rows);
//   - `curl --parallel --parallel-immediate` of the same addresses, bodies
//     thrown away.
// The servers close every connection after one answer, so neither side
// reuses a connection of an earlier run. Prints the median of each, their
// ratio and the machine's load; the aim is ours within 1.2 times curl's time
// (the probes overlap, so about one answer's delay). Exits with 1 when the
// aim is missed or a row is not ok.
//
//   connectivity_bench [--runs N]

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/scoped_env.hpp>
#include <support/testing/temp_dir.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/util/connectivity.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/http_client.hpp>
#include <orvandel/state/settings_state.hpp>

#include "../support/tests/fake_http_server.hpp"
#include "../support/tests/fake_https_server.hpp"

namespace fs = std::filesystem;
namespace json = support::json;
namespace util = orvandel::commands::util;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto answer_delay = 300ms;

/// Answers every GET with 200 after the delay, and closes the connection.
template <class Server>
void serve_slowly(Server& fake) {
  fake.server.set_keep_alive_max_count(1);
  fake.server.new_task_queue = [] { return new httplib::ThreadPool(8); };
  fake.server.Get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(answer_delay);
    res.set_content("{}", "application/octet-stream");
  });
  fake.start();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  }
  support::testing::TempDir dir;
  support::testing::ScopedEnv local_env{"LOCALAPPDATA", dir.path().string()};
  const fs::path environment = dir.path() / "ZIZevoDudadirEzevavaru";
  fs::create_directories(environment);

  // Ten plain fakes and the TLS one.
  std::vector<std::unique_ptr<support::testing::FakeHttpServer>> plain;
  for (int i = 0; i < 10; ++i) {
    plain.push_back(std::make_unique<support::testing::FakeHttpServer>());
    serve_slowly(*plain.back());
  }
  support::testing::FakeHttpsServer hub;
  serve_slowly(hub);
  const auto origin = [&](int i) { return plain[static_cast<std::size_t>(i)]->url(""); };

  support::tasks::Pool workers({.name = "bench-worker"});
  support::tasks::Pool blocking({.name = "bench-blocking"});
  orvandel::shell::FakeShell fake;
  fake.open_window("main");
  auto& registry = fake.app()->state();
  (void)registry.manage(velmoth_vpm::io::DefaultEnvironmentIo(environment));
  (void)registry.manage_shared(std::make_shared<orvandel::state::SettingsState>());
  support::http::ClientOptions options;
  options.ca_file = hub.ca_file();
  (void)registry.manage(*orvandel::state::new_http_client(std::move(options)));
  (void)registry.manage(orvandel::updater::UpdateEndpoints::at(origin(0)));
  (void)registry.manage(orvandel::commands::environment::catalog::CatalogEndpoints{
      .catalog_index_base = origin(1), .repository_list_url = origin(1) + "/list.txt", .vpmm_base = origin(2)});
  auto unity = orvandel::commands::unity_versions::ReleaseServices::at(origin(3));
  unity.unity_hub_installer_host = "127.0.0.1";
  unity.unity_hub_installer_port = static_cast<std::uint16_t>(hub.port());
  (void)registry.manage(std::move(unity));
  orvandel::blender::BlenderEndpoints blender;
  blender.set_release_index_origin(origin(4));
  blender.set_builder_origin(origin(5));
  blender.set_extensions_origin(origin(6));
  blender.set_code_hosting_site_origin(origin(7));
  blender.set_release_api_origin(origin(8));
  (void)registry.manage(std::move(blender));
  (void)registry.manage(
      velmoth_vpm::environment::BuiltinRepositoryUrls{*support::url::Url::parse(origin(9) + "/official?download"),
                                                      *support::url::Url::parse(origin(9) + "/curated?download")});
  orvandel::commands::Dispatcher dispatcher(workers);
  util::define_connectivity_arms(dispatcher, blocking);
  orvandel::commands::install_command_handler(*fake.app(), dispatcher);

  // The addresses the check probes, from its own first answer's rows and the
  // repositories of the same settings.
  auto first = fake.call("util_check_connectivity", json::Value(json::Object{})).wait();
  if (!first.ok) {
    std::printf("the check failed: %s\n", first.json.c_str());
    return 1;
  }
  std::vector<std::string> urls = {origin(9) + "/official?download", origin(9) + "/curated?download"};
  const json::Value first_rows = first.value();
  for (const auto& row : *first_rows.if_array()) {
    const std::string url(*row.if_object()->find("url")->if_string());
    if (!url.empty()) urls.push_back(url);
  }
  std::string curl =
      fmt::format("curl --parallel --parallel-immediate --parallel-max 50 -s --no-progress-meter --cacert '{}'",
                  hub.ca_file().string());
  for (const auto& url : urls) curl += fmt::format(" -o /dev/null '{}'", url);

  std::vector<double> ours;
  std::vector<double> theirs;
  bool all_ok = true;
  for (int run = 0; run < runs; ++run) {
    auto t0 = Clock::now();
    auto answer = fake.call("util_check_connectivity", json::Value(json::Object{})).wait();
    ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!answer.ok) return 1;
    const json::Value rows = answer.value();
    for (const auto& row : *rows.if_array()) {
      if (!row.if_object()->find("ok")->as_bool().value_or(false)) {
        all_ok = false;
        std::printf("  not ok: %s\n", json::to_compact(row).c_str());
      }
    }
    t0 = Clock::now();
    const int status = std::system(curl.c_str());
    theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::printf("curl failed (%d)\n", status);
      return 1;
    }
  }
  const double ours_ms = median(ours);
  const double curl_ms = median(theirs);
  const double ratio = ours_ms / curl_ms;
  std::printf("connection check: %zu addresses on 11 fakes answering after %lld ms, median of %d runs (load %s)\n",
              urls.size(), static_cast<long long>(answer_delay.count()), runs, load_average().c_str());
  std::printf("  util_check_connectivity  %8.1f ms\n", ours_ms);
  std::printf("  curl --parallel          %8.1f ms\n", curl_ms);
  std::printf("  ratio %.2f (aim: at most 1.20) %s\n", ratio, ratio <= 1.2 ? "OK" : "MISSED");
  return ratio <= 1.2 && all_ok ? 0 : 1;
}
