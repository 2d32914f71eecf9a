// A plugin's fetch through real calls of the dispatcher against a fake
// server over TLS: bodies of any status, the size limit, the text decoding,
// the address rules on the first hop and on every redirect, local addresses
// and what is sent.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/plugins/lifecycle.hpp>
#include <orvandel/commands/plugins/network.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/http_client.hpp>

#include "../../../../support/tests/fake_https_server.hpp"
#include "../../support/temp_dir.hpp"

namespace plugins_network_test {

namespace json = support::json;
namespace plugins = orvandel::commands::plugins;
namespace shell = orvandel::shell;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using ::testing::StartsWith;

// Largest body the tests expect to be accepted: 4 * 1024 * 1024 = 4194304 bytes. /exact serves
// just that many and must pass, /over serves one more and must be refused.
constexpr std::size_t limit = std::size_t{4} * 1024 * 1024;

// Turns the text into a quoted, escaped JSON string, so that get() can paste any URL or id into
// its arguments without a quote or backslash breaking the object.
std::string json_text(std::string_view text) { return json::to_compact(json::Value(std::string(text))); }

// Each test gets a new server, directory, shell and dispatcher, so request counts and plugin files
// don't leak between tests. A fetch runs from get() through the fake shell and the dispatcher to
// the plugin command, whose client then talks to the server.
class PluginNetwork : public ::testing::Test {
 protected:
  // Binding the dispatcher to *workers is valid only because workers is declared before it, as
  // members are initialised in declaration order. The routes are registered before start(), so no
  // request can meet a half-filled table.
  PluginNetwork() : dispatcher(*workers) {
    server.server.Get("/ok",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
    server.server.Get("/404", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("gone", "text/plain");
    });
    server.server.Get("/500", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("broken", "text/plain");
    });
    server.server.Get("/exact", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(limit, 'a'), "application/octet-stream");
    });
    server.server.Get("/over", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(limit + 1, 'a'), "application/octet-stream");
    });
    // The bytes are a lone E9, a valid four-byte UTF-8 emoji and a C3 cut off at the end. The
    // header claims Latin-1, under which E9 would be a letter; the test expects UTF-8 decoding all
    // the same.
    server.server.Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("caf\xE9 \xF0\x9F\x98\x80 \xC3", "text/plain; charset=iso-8859-1");
    });
    // The port is read when the request arrives, by which time the server has started. The
    // upper-case scheme checks that the redirect rule ignores case.
    server.server.Get("/to-listed", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(fmt::format("HTTPS://127.0.0.1:{}/ok", server.port()));
    });
    // A relative target, which resolves against /to-relative to /ok on the same host and port.
    server.server.Get("/to-relative", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ok"); });
    // Leads back to this same server, but under a name that "demo" doesn't list.
    server.server.Get("/to-unlisted", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(fmt::format("https://localhost:{}/ok", server.port()));
    });
    server.server.Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(fmt::format("http://127.0.0.1:{}/ok", server.port()));
    });
    server.start();
    fake.open_window("main");
    EXPECT_TRUE(fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(dir.path())).has_value());
    auto client = orvandel::state::new_http_client({.ca_file = server.ca_file()});
    EXPECT_TRUE(client.has_value());
    // A failed EXPECT doesn't stop the constructor, so the client is checked again before it is
    // dereferenced.
    if (client) {
      EXPECT_TRUE(fake.app()->state().manage(std::move(*client)).has_value());
    }
    plugins::define_plugin_arms(dispatcher, *blocking);
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
    // The second item is pasted into the manifest as raw JSON, so it must be a complete array.
    const std::vector<std::pair<std::string, std::string>> manifests = {
        {"demo", R"(["127.0.0.1"])"}, {"local", R"(["localhost"])"}, {"nonet", R"(["127.0.0.1"])"}};
    for (const auto& [id, network] : manifests) {
      write_file(dir / ("velmoth/plugins/" + id + "/orvandel-plugin.json"),
                 fmt::format(R"({{"id": "{}", "name": "D", "version": "1.0", "permissions": ["network"],
                                 "network": {}}})",
                             id, network));
    }
    // "nonet" asks for the network in its manifest but is granted nothing here, so its refusal can
    // only come from the grant.
    write_file(
        dir / "velmoth/plugins-state.json",
        R"({"demo": {"enabled": true, "granted": ["network"]}, "local": {"enabled": true, "granted": ["network"]},
                   "nonet": {"enabled": true, "granted": []}})");
  }
  // Ends the workers while the dispatcher, shell and blocking pool still exist. Left to the
  // implicit reverse order, the dispatcher would be destroyed first, under any task still running
  // on a worker.
  ~PluginNetwork() override { workers.reset(); }

  // The body fetched, or "error: " and the message.
  std::string get(std::string_view url, std::string_view id = "demo") {
    auto args = json::parse(fmt::format(R"({{"id": {}, "url": {}}})", json_text(id), json_text(url)));
    const shell::FakeAnswer answer = fake.call("plugin_http_get", args ? std::move(*args) : json::Value()).wait();
    auto value = json::parse(answer.json);
    // Answers of an unexpected shape come back as marked text, so they show up in the failed
    // comparison instead of crashing the test.
    if (!value) return "unreadable " + answer.json;
    if (answer.ok) return value->if_string() ? std::string(*value->if_string()) : "not a text " + answer.json;
    const auto* m = value->if_object() ? value->if_object()->find("message") : nullptr;
    return "error: " + (m && m->if_string() ? std::string(*m->if_string()) : answer.json);
  }

  // Declared first and so destroyed last, after everything that may still be talking to it.
  support::testing::FakeHttpsServer server;
  TempDir dir;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

TEST_F(PluginNetwork, AnswersTheBodyOfAnyStatusWithinTheLimit) {
  EXPECT_EQ(get(server.url("/404")), "gone");
  EXPECT_EQ(get(server.url("/500")), "broken");
  EXPECT_EQ(get(server.url("/exact")), std::string(limit, 'a'));
  EXPECT_EQ(get(server.url("/over")), "error: response is larger than 4 MB");
  EXPECT_EQ(get(server.url("/latin1")), "caf\xEF\xBF\xBD \xF0\x9F\x98\x80 \xEF\xBF\xBD");
  EXPECT_EQ(get(server.url("/ok"), "nonet"), R"(error: plugin "nonet" was not granted "network")");
  EXPECT_EQ(get(server.url("/ok"), "missing"), "error: plugin is not installed or not enabled");

  // Nothing of the program's own goes along: no cookie, credential or
  // header beyond what a plain GET needs.
  const std::set<std::string> plain = {"host", "user-agent", "accept", "accept-encoding"};
  const auto seen = server.requests();
  // With no recorded requests the loops below would pass without checking anything.
  ASSERT_FALSE(seen.empty());
  for (const auto& request : seen) {
    for (const auto& [name, value] : request.headers) {
      std::string lower = name;
      // The cast matters because tolower is undefined for negative char values.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_TRUE(plain.contains(lower)) << request.path << " sent " << name;
    }
  }
}

TEST_F(PluginNetwork, TheAddressRulesHoldOnEveryHop) {
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string url;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:" + port + "/ok", "error: plugins can only use https URLs"},
      {"HTTPS://127.0.0.1:" + port + "/ok", "fine"},
      {server.url("/to-listed"), "fine"},
      {server.url("/to-relative"), "fine"},
      {server.url("/to-unlisted"), R"(error: "localhost" isn't in this plugin's network list)"},
      {server.url("/to-http"), "error: plugins can only use https URLs"},
      {"/x", "error: bad URL: "},
      {"https://[::1]:" + port + "/ok", R"(error: "[::1]" isn't in this plugin's network list)"},
  };
  for (const Case& c : cases) {
    const std::string got = get(c.url);
    // An expected answer ending in ": " fixes only the prefix; the size check then demands some
    // detail after it.
    if (c.answer.ends_with(": ")) {
      EXPECT_THAT(got, StartsWith(c.answer)) << c.url;
      EXPECT_GT(got.size(), c.answer.size()) << c.url;
    } else {
      EXPECT_EQ(got, c.answer) << c.url;
    }
  }
  // The refused redirects never reached their targets: /ok was asked by the
  // direct fetch and the two followed redirects only.
  std::size_t oks = 0;
  for (const auto& request : server.requests()) oks += request.path == "/ok" ? 1 : 0;
  EXPECT_EQ(oks, 3U);

  // A listed name that leads here is refused before the server hears of it.
  const std::size_t before = server.request_count();
  EXPECT_EQ(get("https://localhost:" + port + "/ok", "local"),
            "error: request failed: localhost resolves to a local network address");
  EXPECT_EQ(server.request_count(), before);
  // A closed port.
  EXPECT_THAT(get("https://127.0.0.1:1/ok"), StartsWith("error: request failed: "));
}

// The quoted host is cut after 200 characters and an ellipsis is added. In UTF-8 the error is then
// 8 + 200 + 3 + 37 = 248 bytes, under the bound of 300. The host of exactly 200 characters at the
// end stays uncut.
TEST_F(PluginNetwork, AHugeHostIsQuotedCutInTheErrorAndItsLogLine) {
  support::log::CaptureSink log;
  const std::string error = get("https://" + std::string(900'000, 'a') + ".example/");
  EXPECT_LT(error.size(), 300U);
  EXPECT_EQ(error, "error: \"" + std::string(200, 'a') + "\u2026\" isn't in this plugin's network list");
  const std::vector<std::string> logged = log.messages(support::log::Level::Error);
  // Must stop the test on failure, since front() on an empty vector is undefined.
  ASSERT_EQ(logged.size(), 1U);
  EXPECT_LT(logged.front().size(), 300U);
  // A short host is quoted whole.
  EXPECT_EQ(get("https://" + std::string(200, 'b') + "/"),
            "error: \"" + std::string(200, 'b') + "\" isn't in this plugin's network list");
}

TEST(PluginFetchRule, OnlyWholeListedHostsOverHttps) {
  // Mixed case and a bracketed IPv6 address are listed on purpose: sub.example.org must match the
  // second entry, and [0:0::1] the third, being the same address written differently.
  const std::vector<std::string> network = {"example.com", "Sub.Example.ORG", "[::1]", "127.0.0.1"};
  struct Case {
    std::string url;
    // Empty when the fetch is allowed, otherwise the message.
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {"https://example.com/x", std::nullopt},
      {"HTTPS://EXAMPLE.COM:8443/x?q#f", std::nullopt},
      {"https://sub.example.org/", std::nullopt},
      {"https://www.example.com/", R"("www.example.com" isn't in this plugin's network list)"},
      {"https://example.org/", R"("example.org" isn't in this plugin's network list)"},
      {"https://[0:0::1]/", std::nullopt},
      {"https://127.0.0.1:99/", std::nullopt},
      {"http://example.com/", "plugins can only use https URLs"},
      {"wss://example.com/", "plugins can only use https URLs"},
  };
  for (const Case& c : cases) {
    auto url = support::url::Url::parse(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    EXPECT_EQ(plugins::plugin_fetch_refusal(*url, network), c.refusal) << c.url;
  }
  auto listed = support::url::Url::parse("https://example.com/");
  ASSERT_TRUE(listed.has_value());
  // An empty list allows no host, rather than every host.
  EXPECT_EQ(plugins::plugin_fetch_refusal(*listed, {}),
            std::optional<std::string>(R"("example.com" isn't in this plugin's network list)"));
}

}  // namespace plugins_network_test
