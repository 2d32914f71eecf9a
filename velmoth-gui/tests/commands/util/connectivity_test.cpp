// The connection checks: a probe's outcome by answer and failure, the
// repositories' row, the fixed rows of the program's own addresses, and the
// two commands against fakes on 127.0.0.1 that every managed address points
// at (a TLS one for the Unity Hub host, a refused port, a socket that never
// answers under a shortened read time-out).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>

#include <orvandel/commands/util/connectivity.hpp>
#include <orvandel/logging/logging.hpp>
#include <orvandel/state/http_client.hpp>
#include <orvandel/state/settings_state.hpp>

#include "../../../../support/tests/fake_http_server.hpp"
#include "../../../../support/tests/fake_https_server.hpp"
#include "util_fixture.hpp"

namespace connectivity_test {

namespace fs = std::filesystem;
namespace http = support::http;
namespace json = support::json;
namespace util = orvandel::commands::util;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using util::ConnectivityCheckOutcome;
using util::RepositoryTarget;

// The one text expected for a refused connection and for a failed secure connection alike. It is
// spelled out here instead of being taken from the program, so a change of wording there fails
// these tests.
constexpr std::string_view couldnt_connect =
    "Couldn't connect -- check your internet connection, and that no VPN, proxy, firewall, or ad-blocking software is "
    "blocking this host.";

// ---- one probe's outcome ----

http::Error failure(http::Error::Kind kind, std::string url = "http://h.example/x") {
  http::Error e;
  e.kind = kind;
  // Set to a text that no expected row contains: if the client's detail ever reached a row, the
  // comparison would fail.
  e.message = "detail the row leaves out: cause";
  e.url = std::move(url);
  return e;
}

// Calls probe_outcome directly, without a network. The fields of an expected outcome are, in
// order, whether it passed, the status, the error text and the elapsed milliseconds.
TEST(ConnectivityOutcome, ByStatusAndFailure) {
  const auto answered = [](int status) -> std::expected<http::ResponseHead, http::Error> {
    http::ResponseHead head;
    head.status = status;
    // Differs from every standard phrase, so the expected "404 Not Found" can only come from the
    // status number and not from what the server sent.
    head.reason = "Whatever The Server Wrote";
    return head;
  };
  http::Error tls = failure(http::Error::Kind::Request);
  // The kind stays Request. This flag alone moves the failure from "error sending request" to the
  // connection advice, as the "secure connection" and "after connecting" cases show side by side.
  tls.secure_connection_failed = true;
  struct Case {
    std::string name;
    std::expected<http::ResponseHead, http::Error> result;
    ConnectivityCheckOutcome expected;
  };
  // 2xx and 304 pass; other statuses fail with their number and standard phrase, and 599, which
  // has none, gets a placeholder. A failure without an answer has no status. Its text names the
  // address where there is one, so the "no address" case ends after "builder error".
  const std::vector<Case> cases = {
      {"200", answered(200), {true, 200, std::nullopt, 0}},
      {"204", answered(204), {true, 204, std::nullopt, 0}},
      {"299", answered(299), {true, 299, std::nullopt, 0}},
      {"304", answered(304), {true, 304, std::nullopt, 0}},
      {"300", answered(300), {false, 300, "Server responded with 300 Multiple Choices", 0}},
      {"101", answered(101), {false, 101, "Server responded with 101 Switching Protocols", 0}},
      {"404", answered(404), {false, 404, "Server responded with 404 Not Found", 0}},
      {"500", answered(500), {false, 500, "Server responded with 500 Internal Server Error", 0}},
      {"599", answered(599), {false, 599, "Server responded with 599 <unknown status code>", 0}},
      {"time-out",
       std::unexpected(failure(http::Error::Kind::Timeout)),
       {false, std::nullopt, "Timed out waiting for a response.", 0}},
      {"refused",
       std::unexpected(failure(http::Error::Kind::Connect)),
       {false, std::nullopt, std::string(couldnt_connect), 0}},
      {"secure connection", std::unexpected(tls), {false, std::nullopt, std::string(couldnt_connect), 0}},
      {"redirects",
       std::unexpected(failure(http::Error::Kind::Redirect)),
       {false, std::nullopt, "error following redirect for url (http://h.example/x)", 0}},
      {"after connecting",
       std::unexpected(failure(http::Error::Kind::Request)),
       {false, std::nullopt, "error sending request for url (http://h.example/x)", 0}},
      {"no address",
       std::unexpected(failure(http::Error::Kind::Builder, "")),
       {false, std::nullopt, "builder error", 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(util::probe_outcome(c.result, 0ns), c.expected) << c.name;

  // A failure can still carry a status, and then the row keeps it.
  http::Error with_status = failure(http::Error::Kind::Status);
  with_status.status = 503;
  EXPECT_EQ(util::probe_outcome(std::unexpected(with_status), 0ns).status, 503);
  // Whole milliseconds, the fraction dropped; never below 0.
  EXPECT_EQ(util::probe_outcome(answered(200), 10'999'999'999ns).elapsed_ms, 10'999u);
  EXPECT_EQ(util::probe_outcome(answered(200), 999'999ns).elapsed_ms, 0u);
  // The field is unsigned, so a negative duration has to be raised to 0 before the conversion or
  // it would wrap to a huge number.
  EXPECT_EQ(util::probe_outcome(answered(200), -5ms).elapsed_ms, 0u);
}

// Checks how the outcomes of several repositories fold into one row. Outcomes pair with targets by
// position, so both lists must have the same length and order.
TEST(ConnectivityOutcome, TheRepositoriesRow) {
  const ConnectivityCheckOutcome ok{true, 200, std::nullopt, 40};
  const auto failed = [](std::uint64_t ms) {
    return ConnectivityCheckOutcome{false, 404, "Server responded with 404 Not Found", ms};
  };
  // The last entry has its address as its label.
  const std::vector<RepositoryTarget> targets = {{"VIRoze Official Repo", "a"},
                                                 {"VIRoze Curated Repo", "b"},
                                                 {"My Avatars", "c"},
                                                 {"https://x.example/i.json", "https://x.example/i.json"}};
  struct Case {
    std::string name;
    std::vector<RepositoryTarget> targets;
    std::vector<ConnectivityCheckOutcome> outcomes;
    ConnectivityCheckOutcome expected;
  };
  // The row passes only if every repository does, and an empty list passes. It never has a status
  // of its own, since the probes may differ. The time is the largest of all the probes, passed or
  // failed: 40, 900, 10 and 40 give 900, while 40, 40, 40 and a failed 5 give 40. Failed labels
  // are joined in list order, not by time.
  const std::vector<Case> cases = {
      {"none", {}, {}, {true, std::nullopt, std::nullopt, 0}},
      {"all ok", targets, {ok, ok, ok, ok}, {true, std::nullopt, std::nullopt, 40}},
      {"two failed, in list order",
       targets,
       {ok, failed(900), failed(10), ok},
       {false, std::nullopt, "Issue with: VIRoze Curated Repo, My Avatars", 900}},
      {"listed by address",
       targets,
       {ok, ok, ok, failed(5)},
       {false, std::nullopt, "Issue with: https://x.example/i.json", 40}},
  };
  for (const auto& c : cases) {
    const auto row = util::repositories_row(c.targets, c.outcomes);
    EXPECT_EQ(row.category, "Repos") << c.name;
    EXPECT_EQ(row.name, "Repos") << c.name;
    EXPECT_EQ(row.url, "") << c.name;
    EXPECT_EQ(row.outcome, c.expected) << c.name;
  }
}

// Pins the addresses, labels and order of the fixed rows. The labels matter beyond display,
// because the recheck command finds a row by its exact name.
TEST(ConnectivityTargets, TheProgramsOwnAddresses) {
  // Only the update addresses are set here; the other services keep their defaults, and those are
  // what the list below checks.
  const util::ConnectivityEndpoints endpoints{.update = orvandel::updater::UpdateEndpoints::from_build()};
  std::vector<std::string> rows;
  for (const auto& t : util::connectivity_targets(endpoints))
    rows.push_back(t.category + " | " + t.name + " | " + t.url);
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "Orvandel | Orvandel updates | https://orvandel.app/update/latest.json",
                      "VPM Catalog | VPM Catalog | https://catalog.orvandel.app/index.json",
                      "VPMM | VPMM | https://vpmm.orvandel.app/index.json",
                      "Unity | Unity Releases | https://services.api.unity.com/unity/editor/release/v1/releases",
                      "Unity | Unity Hub / Editor Downloads | https://public-cdn.cloud.unity3d.com",
                      "Blender | Blender Releases | https://download.blender.org/release/",
                      "Blender | Blender Daily Builds | https://builder.blender.org/download/",
                      "Blender | Blender Extensions | https://extensions.blender.org/api/v1/extensions/",
                      "GitHub | GitHub | https://github.com",
                      "GitHub | GitHub API (Bforartists/UPBGE builds) | https://api.github.com",
                  }));
}

// ---- the commands against fakes ----

/// The fake services: one plain server for every path but the Unity Hub
/// host's (TLS), a refused port for the code-hosting site and a socket that
/// never answers for its API.
struct Services {
  // The handlers are registered before each server starts, and each path gives one distinct
  // outcome that the rows are later compared with.
  Services() {
    // Each answer closes its connection, so that the servers stop at once
    // while the client of the test still holds its pool.
    plain.server.set_keep_alive_max_count(1);
    hub.server.set_keep_alive_max_count(1);
    auto& s = plain.server;
    s.Get("/latest.json",
          [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    // An answer of 304 has to count as a pass, so it stands in among the fixed rows.
    s.Get("/catalog/index.json", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
    s.Get("/vpmm/index.json", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // An index that never ends: the probe has its answer with the head.
    s.Get("/unity/editor/release/v1/releases", [](const httplib::Request&, httplib::Response& res) {
      // Sends pieces of 65,536 spaces and never signals the end. The provider stops only when a
      // write fails because the client has gone, so a probe that read the whole body would not
      // finish.
      res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
        const std::string piece(64 << 10, ' ');
        return sink.write(piece.data(), piece.size());
      });
    });
    // A status without a standard phrase, for the placeholder text.
    s.Get("/release/", [](const httplib::Request&, httplib::Response& res) { res.status = 599; });
    // The redirect leads to a page that answers 200, so the row passes while still showing the
    // address that was asked first.
    s.Get("/download/", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/landed"); });
    s.Get("/landed", [](const httplib::Request&, httplib::Response& res) { res.set_content("here", "text/plain"); });
    // An endless chain: the bare path leads to 1, 1 to 2 and so on, each a new address. Only the
    // client's own limit on redirects ends it.
    s.Get(R"(/api/v1/extensions/(\d*))", [](const httplib::Request& req, httplib::Response& res) {
      const std::string n = req.matches[1];
      res.set_redirect("/api/v1/extensions/" + std::to_string(n.empty() ? 1 : std::stoi(n) + 1));
    });
    // The repositories: the official one answers, the curated one fails, a
    // private one wants its header.
    s.Get("/repos/official",
          [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    s.Get("/repos/curated", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    s.Get("/repos/avatars.json", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    s.Get("/repos/plain.json",
          [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    s.Get("/repos/private.json", [](const httplib::Request& req, httplib::Response& res) {
      // Answers 200 only to a request with the right header, so a 401 shows that the probe left
      // the header out.
      res.status = req.get_header_value("X-Token") == secret ? 200 : 401;
    });
    plain.start();
    hub.server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("hub", "text/plain"); });
    hub.start();
  }

  [[nodiscard]] std::string origin() const { return plain.url(""); }
  // Lists the paths the plain server was asked for, in the order it recorded them. Requests to the
  // TLS server, the refused port and the silent listener do not appear.
  [[nodiscard]] std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : plain.requests()) out.push_back(r.path);
    return out;
  }

  // A distinctive value, so that a search for it in answers and reports cannot match by chance.
  static constexpr std::string_view secret = "secret-token-4711";
  support::testing::FakeHttpServer plain;
  support::testing::FakeHttpsServer hub;
  int refused = support::testing::refused_port();
  support::testing::SilentListener silent;
};

// Points each address the connection checks use at the fakes, by putting endpoints into the app's
// state before a test makes its first call. Tests then write a settings file, call a command and
// compare both the rows and the requests that arrived.
class ConnectivityCommands : public util_fixture::UtilCommands {
 protected:
  ConnectivityCommands() {
    auto& registry = fake.app()->state();
    const velmoth_vpm::io::DefaultEnvironmentIo io(environment());
    // The folder has to exist before write_settings puts its files there.
    fs::create_directories(environment());
    (void)registry.manage(io);
    (void)registry.manage_shared(std::make_shared<orvandel::state::SettingsState>());
    support::http::ClientOptions options;
    // Trusts the fake TLS server's own authority; without it the Unity Hub row would end as a
    // failed secure connection.
    options.ca_file = services.hub.ca_file();
    // Bounds the wait on the socket that never answers, so its row reaches the time-out text after
    // a fraction of a second.
    options.read_timeout = 300ms;
    (void)registry.manage(*orvandel::state::new_http_client(std::move(options)));
    // The services below share this origin and differ by path, which is why the plain server can
    // stand for several of them.
    const std::string origin = services.origin();
    (void)registry.manage(orvandel::updater::UpdateEndpoints::at(origin));
    (void)registry.manage(
        orvandel::commands::environment::catalog::CatalogEndpoints{.catalog_index_base = origin + "/catalog",
                                                                   .repository_list_url = origin + "/list.txt",
                                                                   .vpmm_base = origin + "/vpmm"});
    auto unity = orvandel::commands::unity_versions::ReleaseServices::at(origin);
    // The installer host is set apart from the other Unity address, since it has to reach the TLS
    // server on its own port.
    unity.unity_hub_installer_host = "127.0.0.1";
    unity.unity_hub_installer_port = static_cast<std::uint16_t>(services.hub.port());
    (void)registry.manage(std::move(unity));
    auto blender = orvandel::blender::BlenderEndpoints::at(origin);
    // The site and its API get different fakes, so the two GitHub rows show two different
    // failures: a refused connection and a time-out.
    blender.set_code_hosting_site_origin(fmt::format("http://127.0.0.1:{}", services.refused));
    blender.set_release_api_origin(services.silent.url(""));
    (void)registry.manage(std::move(blender));
    (void)registry.manage(
        velmoth_vpm::environment::BuiltinRepositoryUrls{*support::url::Url::parse(origin + "/repos/official?download"),
                                                        *support::url::Url::parse(origin + "/repos/curated?download")});
  }

  /// Writes the settings with these "userRepos" (JSON text), and the
  /// program's own file ignoring both built-in repositories.
  void write_settings(std::string_view user_repos) const {
    orvandel::testing::write_file(environment() / "settings.json", fmt::format(R"({{"userRepos":{}}})", user_repos));
    // Both built-in repositories are marked as ignored, yet the tests expect them to be probed and
    // the curated one to be reported. Ignoring a repository does not take it out of the connection
    // check.
    orvandel::testing::write_file(environment() / "velmoth" / "settings.json",
                                  R"({"ignoreOfficialRepository":true,"ignoreCuratedRepository":true})");
  }
  [[nodiscard]] std::string repo(std::string_view fields) const {
    // The argument is the inside of a JSON object, without its braces. The local path is only
    // there to complete the entry; these tests create no such file.
    return fmt::format(R"({{"localPath":"/env/Repos/r.json",{}}})", fields);
  }

  // A member of the derived class, so it is ready before the constructor body reads its addresses,
  // and is destroyed before the base class, whose app state still holds the HTTP client.
  Services services;
};

/// The rows of an answer, one line each.
std::vector<std::string> rows_of(const json::Value& answer) {
  std::vector<std::string> out;
  // An answer that is no array gives an empty list, so the comparison fails with a readable
  // difference.
  if (const json::Array* rows = answer.if_array()) {
    for (const auto& row : *rows) out.push_back(json::to_compact(row));
  }
  return out;
}

TEST_F(ConnectivityCommands, EveryRowAgainstTheFakes) {
  // Three kinds of entry: one with a name and an address that fails, one with only an address that
  // passes, and one with no address at all.
  write_settings(fmt::format(
      "[{},{},{}]",
      repo(
          fmt::format(R"("name":"My Avatars","id":"com.me.avatars","url":"{}/repos/avatars.json")", services.origin())),
      repo(fmt::format(R"("url":"{}/repos/plain.json")", services.origin())), repo(R"("name":"Only on disk")")));
  auto answer = call("util_check_connectivity");
  ASSERT_TRUE(answer.ok) << answer.json;
  const std::string o = services.origin();
  const auto row = [](std::string_view category, std::string_view name, std::string url, std::string_view rest) {
    return fmt::format(R"({{"category":"{}","name":"{}","url":"{}",{},"elapsed_ms":0}})", category, name, url, rest);
  };
  // The combined repositories row comes first and the fixed rows follow in the order of
  // connectivity_targets. A failing row does not stop the others. The repository without an
  // address adds nothing to the error text.
  EXPECT_EQ(
      rows_of(answer.value()),
      (std::vector<std::string>{
          row("Repos", "Repos", "",
              R"("ok":false,"status":null,"error":"Issue with: VIRoze Curated Repo, My Avatars")"),
          row("Orvandel", "Orvandel updates", o + "/latest.json", R"("ok":true,"status":200,"error":null)"),
          row("VPM Catalog", "VPM Catalog", o + "/catalog/index.json", R"("ok":true,"status":304,"error":null)"),
          row("VPMM", "VPMM", o + "/vpmm/index.json",
              R"("ok":false,"status":404,"error":"Server responded with 404 Not Found")"),
          row("Unity", "Unity Releases", o + "/unity/editor/release/v1/releases",
              R"("ok":true,"status":200,"error":null)"),
          row("Unity", "Unity Hub / Editor Downloads", services.hub.origin(), R"("ok":true,"status":200,"error":null)"),
          row("Blender", "Blender Releases", o + "/release/",
              R"("ok":false,"status":599,"error":"Server responded with 599 <unknown status code>")"),
          row("Blender", "Blender Daily Builds", o + "/download/", R"("ok":true,"status":200,"error":null)"),
          row("Blender", "Blender Extensions", o + "/api/v1/extensions/",
              fmt::format(
                  R"x("ok":false,"status":null,"error":"error following redirect for url ({}/api/v1/extensions/)")x",
                  o)),
          row("GitHub", "GitHub", fmt::format("http://127.0.0.1:{}", services.refused),
              fmt::format(R"("ok":false,"status":null,"error":"{}")", couldnt_connect)),
          row("GitHub", "GitHub API (Bforartists/UPBGE builds)", services.silent.url(""),
              R"("ok":false,"status":null,"error":"Timed out waiting for a response.")"),
      }));
  // Every probe a GET; the repository without address never asked; ten
  // redirects followed, the eleventh refused.
  for (const auto& seen : services.plain.requests()) EXPECT_EQ(seen.method, "GET") << seen.path;
  const auto paths = services.paths();
  // The bare path and the numbers 1 to 10 make eleven requests; the step from 10 to 11 is the one
  // the client refuses.
  EXPECT_EQ(
      std::count_if(paths.begin(), paths.end(), [](const auto& p) { return p.starts_with("/api/v1/extensions/"); }),
      11);
  // Exactly one request each, so no probe is repeated, neither for a failed repository nor for the
  // page behind the redirect.
  for (const char* path :
       {"/repos/official", "/repos/curated", "/repos/avatars.json", "/repos/plain.json", "/landed"}) {
    EXPECT_EQ(std::count(paths.begin(), paths.end(), path), 1) << path;
  }
}

// A repository's headers are never sent, so one that wants them fails; and
// neither the answer nor the diagnostics report afterwards holds their value.
TEST_F(ConnectivityCommands, RepositoryHeadersStayAtHome) {
  // What the process logs from here on reaches the ring the report reads.
  const auto sink = support::log::add_sink(
      {.write = [this](const support::log::Record& r) { log_ring.push(orvandel::logging::entry_from_record(r)); }});
  // The header stands in the settings exactly as a user's private repository would have it, so the
  // program does read the value it must not pass on.
  write_settings(fmt::format(
      "[{}]", repo(fmt::format(R"("name":"Private","url":"{}/repos/private.json","headers":{{"X-Token":"{}"}})",
                               services.origin(), Services::secret))));
  auto checked = call("util_check_connectivity");
  auto rechecked = call("util_recheck_connectivity_target", R"({"name":"Repos"})");
  auto unknown = call("util_recheck_connectivity_target", R"({"name":"Private"})");
  auto report = call("util_collect_diagnostics");
  // Removed before the first ASSERT. A failed ASSERT returns from the test, and the sink would
  // then still point into a destroyed fixture.
  support::log::remove_sink(sink);

  ASSERT_TRUE(checked.ok) << checked.json;
  EXPECT_EQ(
      json::to_compact(checked.value().if_array()->front()),
      R"({"category":"Repos","name":"Repos","url":"","ok":false,"status":null,"error":"Issue with: VIRoze Curated Repo, Private","elapsed_ms":0})");
  ASSERT_TRUE(rechecked.ok) << rechecked.json;
  // The recheck of the combined row gives the same row as the full check.
  EXPECT_EQ(json::to_compact(rechecked.value()), json::to_compact(checked.value().if_array()->front()));
  // A repository's label is no row of its own.
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(failure_text(unknown), "unknown connectivity check target: Private");
  std::size_t asked = 0;
  for (const auto& seen : services.plain.requests()) {
    EXPECT_FALSE(seen.has_header("X-Token")) << seen.path;
    asked += seen.path == "/repos/private.json" ? 1 : 0;
  }
  // Once for the full check and once for the recheck of "Repos". The refused recheck of "Private"
  // probed nothing.
  EXPECT_EQ(asked, 2u);
  ASSERT_TRUE(report.ok) << report.json;
  const std::string text(*report.value().if_string());
  // Shows that the log did reach the report; otherwise the missing token in the next line would
  // prove nothing.
  EXPECT_THAT(text, HasSubstr("unknown connectivity check target: Private"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr(std::string(Services::secret))));
  EXPECT_THAT(checked.json + rechecked.json, ::testing::Not(HasSubstr(std::string(Services::secret))));
}

// Covers the recheck of one row: which requests it causes, that it reads the settings afresh, and
// which names it refuses.
TEST_F(ConnectivityCommands, RechecksByName) {
  // No repositories of the user's own, so only the two built-in ones stand behind "Repos".
  write_settings("[]");
  struct Case {
    std::string name;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"GitHub",
       fmt::format(
           R"({{"category":"GitHub","name":"GitHub","url":"http://127.0.0.1:{}","ok":false,"status":null,"error":"{}","elapsed_ms":0}})",
           services.refused, couldnt_connect)},
      {"VPM Catalog",
       fmt::format(
           R"({{"category":"VPM Catalog","name":"VPM Catalog","url":"{}/catalog/index.json","ok":true,"status":304,"error":null,"elapsed_ms":0}})",
           services.origin())},
      {"Repos",
       R"({"category":"Repos","name":"Repos","url":"","ok":false,"status":null,"error":"Issue with: VIRoze Curated Repo","elapsed_ms":0})"},
  };
  for (const auto& c : cases) {
    auto answer = call("util_recheck_connectivity_target", fmt::format(R"({{"name":{}}})", quoted(c.name)));
    ASSERT_TRUE(answer.ok) << c.name << ": " << answer.json;
    EXPECT_EQ(answer.json, c.expected) << c.name;
  }
  // Only the row asked for is probed; the repositories are probed together,
  // so they may arrive in either order.
  auto asked = services.paths();
  // Stops here if nothing was asked, since front() and begin() + 1 below need at least one entry.
  ASSERT_FALSE(asked.empty());
  // The GitHub case ran first but went to the refused port, so it left no path here.
  EXPECT_EQ(asked.front(), "/catalog/index.json");
  // The first entry stays in place, because its position is what shows the order of the cases;
  // only the repositories behind it are sorted.
  std::sort(asked.begin() + 1, asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"/catalog/index.json", "/repos/curated", "/repos/official"}));

  // "Repos" reads the settings again: a repository added since is probed.
  write_settings(fmt::format(
      "[{}]", repo(fmt::format(R"("id":"com.me.avatars","url":"{}/repos/avatars.json")", services.origin()))));
  auto again = call("util_recheck_connectivity_target", R"({"name":"Repos"})");
  ASSERT_TRUE(again.ok) << again.json;
  // The entry has an id but no name, so its id becomes the label.
  EXPECT_THAT(again.json, HasSubstr(R"("error":"Issue with: VIRoze Curated Repo, com.me.avatars")"));

  // Capturing starts here, so that the comparison below holds only the messages of the refused
  // names.
  support::log::CaptureSink log;
  // Names must match exactly: a different case, a trailing space, an empty name and the mere
  // beginning of a longer name are each refused.
  for (const std::string_view name : {"github", "Repos ", "", "GitHub API"}) {
    auto refused = call("util_recheck_connectivity_target", fmt::format(R"({{"name":{}}})", quoted(name)));
    EXPECT_FALSE(refused.ok) << name;
    EXPECT_EQ(failure_text(refused), fmt::format("unknown connectivity check target: {}", name));
  }
  // One error line for each refused call, with the name repeated as it was given, even when it is
  // empty.
  EXPECT_EQ(log.messages(support::log::Level::Error),
            (std::vector<std::string>{
                "unknown connectivity check target: github", "unknown connectivity check target: Repos ",
                "unknown connectivity check target: ", "unknown connectivity check target: GitHub API"}));
  EXPECT_FALSE(call("util_recheck_connectivity_target").ok);
}

TEST_F(ConnectivityCommands, UnreadableSettingsFailTheRepositoriesOnly) {
  // The JSON is cut off inside the array, so the file exists but cannot be parsed.
  orvandel::testing::write_file(environment() / "settings.json", R"({"userRepos":[)");
  support::log::CaptureSink log;
  auto checked = call("util_check_connectivity");
  auto repos = call("util_recheck_connectivity_target", R"({"name":"Repos"})");
  auto fixed = call("util_recheck_connectivity_target", R"({"name":"Orvandel updates"})");

  ASSERT_FALSE(checked.ok);
  EXPECT_THAT(failure_text(checked), HasSubstr("settings.json"));
  ASSERT_FALSE(repos.ok);
  EXPECT_EQ(failure_text(repos), failure_text(checked));
  // One entry from the full check and one from the recheck of "Repos". The recheck of a fixed row
  // does not need the repositories, so it succeeds and logs no error.
  EXPECT_EQ(log.messages(support::log::Level::Error),
            (std::vector<std::string>{failure_text(checked), failure_text(checked)}));
  ASSERT_TRUE(fixed.ok) << fixed.json;
  EXPECT_THAT(fixed.json, HasSubstr(R"("ok":true,"status":200)"));
  // The failed check probed nothing.
  EXPECT_EQ(services.paths(), (std::vector<std::string>{"/latest.json"}));

  // Once the file reads again, so does the check.
  write_settings("[]");
  auto mended = call("util_check_connectivity");
  ASSERT_TRUE(mended.ok) << mended.json;
  // One combined repositories row and the ten fixed ones.
  EXPECT_EQ(mended.value().if_array()->size(), 11u);
}

}  // namespace connectivity_test
