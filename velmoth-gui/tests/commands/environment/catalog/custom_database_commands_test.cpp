// The custom database commands and the switched-off package list through the
// dispatcher on the fake shell, with the interface configuration in a
// temporary environment and the listings on a fake server on 127.0.0.1.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/testing/scoped_env.hpp>

#include <orvandel/commands/environment/catalog/arms.hpp>
#include <orvandel/commands/environment/catalog/custom_listing.hpp>
#include <orvandel/state/gui_config_state.hpp>

#include "../../../../../support/tests/fake_http_server.hpp"
#include "../packages/repository_fixture.hpp"

namespace custom_database_commands_test {

namespace fs = std::filesystem;
namespace json = support::json;
using repository_fixture::Gate;
using ::testing::HasSubstr;

constexpr std::string_view kListing =
    R"({"packages":{"com.example.a":{"versions":{"1.0.0":{"name":"com.example.a"}}}}})";
constexpr std::string_view kSecret = "key-7f3a";

std::string unrecoverable(std::string_view message) {
  return fmt::format(R"({{"type":"Unrecoverable","message":{}}})", repository_fixture::json_text(message));
}

class CatalogCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    server.server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/gated") gate.pass();
      if (req.path == "/missing") {
        res.status = 404;
        return;
      }
      res.set_content(std::string(kListing), "application/json");
    });
    server.start();
    h.start();
    orvandel::commands::environment::catalog::define_catalog_arms(h.dispatcher, *h.blocking);
  }

  [[nodiscard]] fs::path cache_file() const {
    return local.path() / "ZIZevoDudadirEzevavaru" / "Cache" / "vpm-catalog-cache-v7.json.br";
  }
  void write_cache_file() const { orvandel::testing::write_file(cache_file(), "cached"); }

  /// `customDatabases` of the stored configuration, as compact JSON.
  [[nodiscard]] std::string stored(std::string_view key = "customDatabases") const {
    if (!h.exists("velmoth/gui-config.json")) return "<none>";
    auto doc = json::parse(h.read("velmoth/gui-config.json"));
    if (!doc || !doc->is_object()) return "<bad>";
    const json::Value* found = doc->if_object()->find(key);
    return found ? json::to_compact(*found) : "<absent>";
  }

  std::string add(std::string_view args) {
    auto got = h.call("custom_database_add", args);
    return (got.ok ? "ok " : "err ") + got.json;
  }

  orvandel::testing::TempDir local;
  support::testing::ScopedEnv local_env{"LOCALAPPDATA", local.path().string()};
  Gate gate;
  support::testing::FakeHttpServer server;
  repository_fixture::Harness h;
  support::log::CaptureSink logs;
};

TEST_F(CatalogCommands, AddChecksItsArgumentsAndStoresTheEntry) {
  EXPECT_EQ(h.call("custom_database_list").json, "[]");
  const std::string ok = server.url("/ok");
  struct Case {
    std::string args;
    std::string error;  // empty: added
    std::string name = {};
    std::string header = {};  // "Name: value" of the one header sent
  };
  const std::vector<Case> cases = {
      {fmt::format(R"({{"name":"  ","url":"  {}\t"}})", ok), "", "127.0.0.1"},
      {fmt::format(R"({{"name":"Again","url":" {} "}})", ok), "That database is already added."},
      {fmt::format(R"({{"name":"Slash","url":"{}/"}})", ok), "", "Slash"},
      {R"({"name":"F","url":"ftp://127.0.0.1/x"})", "Only http:// and https:// listings are supported."},
      {R"({"name":"F","url":"not a url"})", "That isn't a valid URL."},
      {R"({"name":"F","url":"   "})", "That isn't a valid URL."},
      {fmt::format(R"({{"name":" Keyed ","url":"{}?a","headerValue":"  {}  "}})", ok, kSecret), "", "Keyed",
       fmt::format("Authorization: {}", kSecret)},
      {fmt::format(R"({{"name":"N","url":"{}?b","headerName":null,"headerValue":"{}"}})", ok, kSecret), "", "N",
       fmt::format("Authorization: {}", kSecret)},
      {fmt::format(R"({{"name":"N","url":"{}?c","headerName":"  ","headerValue":"{}"}})", ok, kSecret), "", "N",
       fmt::format("Authorization: {}", kSecret)},
      {fmt::format(R"({{"name":"N","url":"{}?d","headerName":" X-Api-Key ","headerValue":"{}"}})", ok, kSecret), "",
       "N", fmt::format("X-Api-Key: {}", kSecret)},
      {fmt::format(R"({{"name":"N","url":"{}?e","headerName":"X-Api-Key","headerValue":" "}})", ok), "", "N"},
      {fmt::format(R"({{"name":"N","url":"http://example.invalid/l.json","headerValue":"{}"}})", kSecret),
       "A header is only sent to an https:// listing."},
  };
  std::vector<std::string> listed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::size_t before = server.requests().size();
    const std::string got = add(c.args);
    if (!c.error.empty()) {
      EXPECT_EQ(got, "err " + unrecoverable(c.error));
      EXPECT_EQ(server.requests().size(), before);
      continue;
    }
    auto reply = json::parse(got.substr(3));
    ASSERT_TRUE(got.starts_with("ok ") && reply && reply->is_object()) << got;
    const json::Object& o = *reply->if_object();
    EXPECT_EQ(o.at_index(0).key.str(), "id");
    EXPECT_EQ(o.find("id")->if_string()->size(), 36u);
    EXPECT_EQ(o.find("name")->if_string()->str(), c.name);
    EXPECT_EQ(json::to_compact(*o.find("has_credentials")), c.header.empty() ? "false" : "true");
    listed.push_back(json::to_compact(*reply));
    ASSERT_EQ(server.requests().size(), before + 1);
    const auto seen = server.requests().back();
    const std::string sent_name = c.header.substr(0, c.header.find(':'));
    if (c.header.empty()) {
      EXPECT_FALSE(seen.has_header("Authorization") || seen.has_header("X-Api-Key"));
    } else {
      EXPECT_EQ(sent_name + ": " + seen.header(sent_name), c.header);
    }
  }
  EXPECT_EQ(h.call("custom_database_list").json, "[" + fmt::format("{}", fmt::join(listed, ",")) + "]");

  // The stored entries: six keys, trimmed address, header names as sent.
  auto doc = json::parse(stored());
  ASSERT_TRUE(doc && doc->is_array());
  ASSERT_EQ(doc->if_array()->size(), listed.size());
  const json::Object& first = *(*doc->if_array())[0].if_object();
  std::vector<std::string> keys;
  for (const auto& m : first) keys.push_back(m.key.str());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "url", "kind", "enabled", "headers"}));
  EXPECT_EQ(first.find("url")->if_string()->str(), ok);
  EXPECT_EQ(first.find("kind")->if_string()->str(), "custom");
  EXPECT_EQ(json::to_compact(*first.find("enabled")), "true");
  EXPECT_EQ(json::to_compact(*(*doc->if_array())[5].if_object()->find("headers")),
            fmt::format(R"({{"X-Api-Key":"{}"}})", kSecret));

  for (const auto& record : logs.records()) EXPECT_THAT(record.message, ::testing::Not(HasSubstr(kSecret)));
  EXPECT_THAT(logs.messages(support::log::Level::Info),
              ::testing::Contains(R"(catalog: added database "Slash" (1 packages))"));
}

TEST_F(CatalogCommands, ChangesSaveAndDropTheCatalogCacheOnlyOnceStored) {
  ASSERT_EQ(add(fmt::format(R"({{"name":"One","url":"{}"}})", server.url("/one"))).substr(0, 3), "ok ");
  const std::string before = stored();
  write_cache_file();

  // A failing listing stores nothing and keeps the cache.
  EXPECT_THAT(add(fmt::format(R"({{"name":"Gone","url":"{}"}})", server.url("/missing"))),
              HasSubstr(R"(\"Gone\": the listing returned 404 Not Found)"));
  EXPECT_EQ(stored(), before);
  EXPECT_TRUE(fs::exists(cache_file()));

  // Unknown ids change nothing, but still save and drop the cache.
  for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"custom_database_remove", R"({"id":"no-such-id"})"},
           {"custom_database_set_enabled", R"({"id":"no-such-id","enabled":false})"}}) {
    write_cache_file();
    fs::remove(h.root.path() / "velmoth/gui-config.json");
    EXPECT_EQ(h.call(command, args).json, "null") << command;
    EXPECT_EQ(stored(), before) << command;
    EXPECT_FALSE(fs::exists(cache_file())) << command;
  }

  auto list = json::parse(h.call("custom_database_list").json);
  const std::string id = (*list->if_array())[0].if_object()->find("id")->if_string()->str();
  EXPECT_EQ(h.call("custom_database_set_enabled", fmt::format(R"({{"id":"{}","enabled":false}})", id)).json, "null");
  EXPECT_THAT(h.call("custom_database_list").json, HasSubstr(R"("enabled":false,"has_credentials":false)"));

  // A save that fails keeps the published list and the cache.
  write_cache_file();
  const std::string listed = h.call("custom_database_list").json;
  fs::remove(h.root.path() / "velmoth/gui-config.json");
  fs::create_directories(h.root.path() / "velmoth/gui-config.json/x");
  EXPECT_FALSE(h.call("custom_database_remove", fmt::format(R"({{"id":"{}"}})", id)).ok);
  EXPECT_EQ(h.call("custom_database_list").json, listed);
  EXPECT_TRUE(fs::exists(cache_file()));
  fs::remove_all(h.root.path() / "velmoth/gui-config.json");

  EXPECT_EQ(h.call("custom_database_remove", fmt::format(R"({{"id":"{}"}})", id)).json, "null");
  EXPECT_EQ(h.call("custom_database_list").json, "[]");
  EXPECT_EQ(stored(), "[]");
}

TEST_F(CatalogCommands, TwoAddsOfOneAddressAtOnceStoreOneEntry) {
  gate.hold();
  const std::string args = fmt::format(R"({{"name":"Twice","url":"{}"}})", server.url("/gated"));
  auto first = std::async(std::launch::async, [&] { return add(args); });
  auto second = std::async(std::launch::async, [&] { return add(args); });
  gate.wait_for_arrivals(2);
  gate.release();
  std::vector<std::string> answers = {first.get(), second.get()};
  std::ranges::sort(answers);
  EXPECT_EQ(answers[0], "err " + unrecoverable("That database is already added."));
  EXPECT_EQ(answers[1].substr(0, 3), "ok ");
  auto doc = json::parse(stored());
  ASSERT_TRUE(doc && doc->is_array());
  EXPECT_EQ(doc->if_array()->size(), 1u);
}

TEST_F(CatalogCommands, EnabledDatabasesAreTheSwitchedOnOnesInOrder) {
  for (const char* path : {"/a", "/b", "/c"}) {
    ASSERT_EQ(add(fmt::format(R"({{"name":"{}","url":"{}"}})", path, server.url(path))).substr(0, 3), "ok ");
  }
  auto list = json::parse(h.call("custom_database_list").json);
  const std::string b = (*list->if_array())[1].if_object()->find("id")->if_string()->str();
  ASSERT_EQ(h.call("custom_database_set_enabled", fmt::format(R"({{"id":"{}","enabled":false}})", b)).json, "null");
  auto* config = h.fake.app()->try_state<orvandel::state::GuiConfigState>();
  ASSERT_NE(config, nullptr);
  std::vector<std::string> names;
  for (const auto& db : orvandel::commands::environment::catalog::enabled_custom_databases(*config)) {
    names.push_back(db.name + " " + orvandel::commands::environment::catalog::custom_source_key(db).substr(0, 7));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"/a custom:", "/c custom:"}));
}

TEST_F(CatalogCommands, SwitchedOffPackagesKeepTheirOrder) {
  struct Step {
    std::string command, args, list;
  };
  const std::vector<Step> steps = {
      {"environment_catalog_set_package_disabled", R"({"packageId":"p1","disabled":true})", R"(["p1"])"},
      {"environment_catalog_set_package_disabled", R"({"packageId":"p2","disabled":true})", R"(["p1","p2"])"},
      {"environment_catalog_set_package_disabled", R"({"packageId":"p1","disabled":true})", R"(["p1","p2"])"},
      {"environment_catalog_set_packages_disabled", R"({"packageIds":["p3","p1","p3"],"disabled":true})",
       R"(["p1","p2","p3"])"},
      {"environment_catalog_set_packages_disabled", R"({"packageIds":[],"disabled":true})", R"(["p1","p2","p3"])"},
      {"environment_catalog_set_packages_disabled", R"({"packageIds":[],"disabled":false})", R"(["p1","p2","p3"])"},
      {"environment_catalog_set_package_disabled", R"({"packageId":"P1","disabled":true})", R"(["p1","p2","p3","P1"])"},
      {"environment_catalog_set_package_disabled", R"({"packageId":"P1","disabled":false})", R"(["p1","p2","p3"])"},
      {"environment_catalog_set_package_disabled", R"({"packageId":"p9","disabled":false})", R"(["p1","p2","p3"])"},
      {"environment_catalog_set_packages_disabled", R"({"packageIds":["p2","p4"],"disabled":false})", R"(["p1","p3"])"},
      {"environment_catalog_set_package_disabled", R"({"packageId":"p1","disabled":false})", R"(["p3"])"},
  };
  EXPECT_EQ(h.call("environment_catalog_disabled_package_ids").json, "[]");
  for (const Step& s : steps) {
    SCOPED_TRACE(s.args);
    // Every setter writes the file, also when nothing changed.
    fs::remove(h.root.path() / "velmoth/gui-config.json");
    EXPECT_EQ(h.call(s.command, s.args).json, "null");
    EXPECT_EQ(h.call("environment_catalog_disabled_package_ids").json, s.list);
    EXPECT_EQ(stored("catalogDisabledPackageIds"), s.list);
  }

  fs::remove(h.root.path() / "velmoth/gui-config.json");
  fs::create_directories(h.root.path() / "velmoth/gui-config.json/x");
  for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"environment_catalog_set_package_disabled", R"({"packageId":"p5","disabled":true})"},
           {"environment_catalog_set_packages_disabled", R"({"packageIds":["p3"],"disabled":false})"}}) {
    auto got = h.call(command, args);
    EXPECT_FALSE(got.ok) << command;
    EXPECT_THAT(got.json, HasSubstr(R"("type":"Unrecoverable")"));
    EXPECT_EQ(h.call("environment_catalog_disabled_package_ids").json, R"(["p3"])");
  }
}

}  // namespace custom_database_commands_test
