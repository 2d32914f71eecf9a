// A cold `unity_versions_available` (empty release list cache) against a
// local fake release service that answers every request after 50 ms, with
// 400 releases in each of the LTS and SUPPORTED streams (16 pages each), 60
// in BETA and ALPHA (capped at two pages) and the three single-version
// lookups. Asking page after page would take over 1.6 s; with up to 8 pages of
// a stream in flight and the seven fetches at once the list should be in
// within 0.6 s. Prints the time and the number of requests; exits with 1 when
// the aim is missed. Time it in a build without the sanitizers: they make
// every thread start and every allocation many times dearer.
//
//   unity_versions_bench [--delay-ms N]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include <orvandel/commands/unity_versions/release_list.hpp>
#include <orvandel/commands/unity_versions/release_service.hpp>
#include <support/http/client.hpp>
#include <support/tasks/pool.hpp>

#include "../velmoth-gui/tests/commands/unity_versions/fake_release_service.hpp"

namespace uv = orvandel::commands::unity_versions;

int main(int argc, char** argv) {
  long delay_ms = 50;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--delay-ms") == 0) delay_ms = std::strtol(argv[i + 1], nullptr, 10);
  }

  release_fixture::Catalogue catalogue;
  catalogue.streams["LTS"] = {"400", release_fixture::numbered("2022.3", 400)};
  catalogue.streams["SUPPORTED"] = {"400", release_fixture::numbered("6000.1", 400)};
  catalogue.streams["BETA"] = {"60", release_fixture::numbered("6000.2", 60)};
  catalogue.streams["ALPHA"] = {"60", release_fixture::numbered("6000.3", 60)};
  for (std::string_view v : uv::viroze_editor_versions) catalogue.versions[std::string(v)] = release_fixture::release(v);
  release_fixture::FakeReleaseService service([&](const release_fixture::Query& q) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    return release_fixture::serve(catalogue, q);
  });

  auto client = support::http::Client::create();
  if (!client) {
    std::fprintf(stderr, "no HTTP client: %s\n", client.error().message.c_str());
    return 2;
  }
  support::tasks::Pool pool;
  uv::ReleaseListCache cache;
  const auto context = [&] { return uv::ReleaseContext{*client, service.services(), uv::InstallerPlatform::for_build()}; };

  // One request first, so that the HTTP library's own start-up is not timed:
  // "cold" is the release list's cache, not the process.
  (void)uv::fetch_unity_release(context(), "warm-up");
  const std::size_t before = service.request_count();

  const auto start = std::chrono::steady_clock::now();
  const auto list = uv::unity_versions_available(cache, false, context, pool);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

  const bool complete = list.size() == 400 + 400 + 50 + 50 + 3;
  std::printf("cold unity_versions_available: %.3f s, %zu requests (%zu most in flight), %zu releases%s\n",
              took.count(), service.request_count() - before, service.max_in_flight(), list.size(),
              complete ? "" : " (incomplete)");
  const bool met = took.count() < 0.6 && complete;
  std::printf("aim: under 0.6 s with %ld ms per answer: %s\n", delay_ms, met ? "met" : "MISSED");
  return met ? 0 : 1;
}
