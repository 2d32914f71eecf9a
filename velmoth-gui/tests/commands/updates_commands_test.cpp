// The update status command, the install info and the release notes'
// commands against a fake update host on the fake shell.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <support/json/json.hpp>

#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/scoped_env.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/updates/updates.hpp>
#include <orvandel/commands/util/arms.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/feature_states.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>

#include "../../../support/tests/fake_http_server.hpp"
#include "../support/config_text.hpp"
#include "../support/temp_dir.hpp"

namespace updates_commands_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace state = orvandel::state;
using support::testing::ScopedEnv;

// Runs the update commands through the fake shell, with the updater's addresses pointing at a
// local HTTP server. A test sets the status and body fields, calls a command by name and compares
// the answer text. The handlers read those fields when a request arrives, so changing them between
// two calls changes what the next check sees. The updater state and the config are shared with the
// app, so a test can look at what a command left there or change what it will read.
class UpdateCommands : public ::testing::Test {
 protected:
  // The dispatcher takes a reference to the worker pool, so workers has to stay declared before
  // dispatcher: members are initialised in declaration order, whatever this list says.
  UpdateCommands() : dispatcher(*workers) {
    // Both channel documents give the same answer, so only the path of the request tells which
    // channel a check chose.
    host.server.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) { answer(res); });
    host.server.Get("/beta.json", [this](const httplib::Request&, httplib::Response& res) { answer(res); });
    host.server.Get("/releases.json", [this](const httplib::Request&, httplib::Response& res) {
      res.status = history_status;
      res.set_content(history, "application/json");
    });
    // Routes are registered first, then the server starts, and only then is its address read for
    // the endpoints below.
    host.start();
    fs::create_directories(dir / "local");
    fake.open_window("main");
    auto app = fake.app();
    endpoints = orvandel::updater::UpdateEndpoints::at(host.url(""));
    // The program path lies beside the "local" folder that LOCALAPPDATA names, not inside it. The
    // install info test expects "portable" for this path.
    endpoints.program_path = (dir / "portable/orvandel").string();
    // EXPECT rather than ASSERT, here and below: a fatal assertion returns from its function,
    // which a constructor does not allow.
    EXPECT_TRUE(app->state().manage(endpoints).has_value());
    EXPECT_TRUE(app->state().manage(*state::new_http_client()).has_value());
    EXPECT_TRUE(app->state().manage_shared(updater_state).has_value());
    EXPECT_TRUE(app->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(dir.path())).has_value());
    EXPECT_TRUE(app->state().manage_shared(config).has_value());
    orvandel::commands::util::define_util_arms(dispatcher, *blocking);
    orvandel::commands::updates::define_updates_arms(dispatcher);
    orvandel::commands::install_command_handler(*app, dispatcher);
  }
  ~UpdateCommands() override {
    // The pools go here, before the members are destroyed. Left to the members' reverse order,
    // dispatcher and fake would be destroyed while the pools were still alive. Workers go first,
    // since the util commands were defined with a reference to the blocking pool.
    workers.reset();
    blocking.reset();
  }
  void answer(httplib::Response& res) {
    res.status = status;
    // A 204 carries no content, so whatever an earlier step left in body is not sent.
    if (status != 204) res.set_content(body, "application/json");
  }
  void set_channel(const std::string& channel) {
    auto guard = config->load_mut();
    guard.config.release_channel = channel;
    // Saving consumes the guard, hence the move. A failed ASSERT here ends only this helper, not
    // the test that called it.
    ASSERT_TRUE(std::move(guard).save().has_value());
  }
  std::string call(std::string name, std::string_view args = "{}") {
    // Waits for the answer, so the fields the server reads can be changed as soon as this returns.
    // A failure gets the prefix "error ", which lets one string comparison cover both the outcome
    // and its JSON.
    auto answer = fake.call(std::move(name), orvandel::testing::j(args)).wait();
    return (answer.ok ? "" : "error ") + answer.json;
  }

  // Declared first because local_env and config are initialised from it; it is therefore also
  // destroyed last.
  orvandel::testing::TempDir dir;
  ScopedEnv local_env{"LOCALAPPDATA", (dir / "local").string()};
  support::testing::FakeHttpServer host;
  int status = 200;
  std::string body = R"({"version":"v1.3.0","platforms":{}})";
  int history_status = 200;
  std::string history;
  // The test's own copy, kept so that an expectation can depend on platform_key.
  orvandel::updater::UpdateEndpoints endpoints;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 4});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  std::shared_ptr<state::UpdaterState> updater_state = std::make_shared<state::UpdaterState>();
  std::shared_ptr<state::GuiConfigState> config =
      std::make_shared<state::GuiConfigState>(velmoth_vpm::io::DefaultEnvironmentIo(dir.path()), *blocking);
  orvandel::shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

TEST_F(UpdateCommands, CheckNumbersSnapshotsAndChoosesTheChannel) {
  // Numbers are process-wide: take them relative to the first.
  const std::string first = call("util_check_for_update");
  // The first number can be anything, so it is parsed out and the expected text is built from it.
  // An answer without a usable number falls back to the largest 64-bit value, which the ASSERT_NE
  // below rejects.
  const auto parsed = json::parse(first);
  ASSERT_TRUE(parsed.has_value()) << first;
  const std::uint64_t base = parsed->if_object()->find("version")->as_u64().value_or(~std::uint64_t{0});
  ASSERT_NE(base, ~std::uint64_t{0});
  // The served "v1.3.0" is reported as "1.3.0", and an empty platforms object gives NoPlatform.
  EXPECT_EQ(first, fmt::format(R"({{"version":{},"current_version":"1.2.3","latest_version":"1.3.0",)"
                               R"("updater_status":"NoPlatform","update_description":null,)"
                               R"("updater_disabled_messages":null}})",
                               base));
  // Taking the snapshot also empties the slot, which the next steps rely on.
  auto snapshot = updater_state->take();
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(snapshot->version, base);
  EXPECT_EQ(snapshot->result.latest_version, "1.3.0");

  // Null answers take no number and leave the slot as it is.
  status = 204;
  EXPECT_EQ(call("util_check_for_update"), "null");
  // The slot was emptied above, so null here shows that the 204 answer stored no snapshot.
  EXPECT_EQ(updater_state->take(), nullptr);
  support::log::CaptureSink logs;
  status = 200;
  body = R"({"version":"1.4.0","notes":"Faster.","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})";
  // The number is base + 1 although two checks came after the first, because the 204 one used none
  // up. The document lists linux-x86_64 alone, so the expected status depends on the platform the
  // test was built for.
  EXPECT_EQ(call("util_check_for_update"),
            fmt::format(R"({{"version":{},"current_version":"1.2.3","latest_version":"1.4.0",)"
                        R"("updater_status":"{}","update_description":"Faster.","updater_disabled_messages":null}})",
                        base + 1, endpoints.platform_key == "linux-x86_64" ? "NotUpdatable" : "NoPlatform"))
      << fmt::format("{}", fmt::join(logs.messages(support::log::Level::Error), "\n"));
  auto second = updater_state->take();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->version, base + 1);

  // Only the exact text "stable" selects latest.json. A different case, an empty channel and
  // "beta" all go to beta.json.
  for (const auto& [channel, path] : std::vector<std::pair<std::string, std::string>>{
           {"stable", "/latest.json"}, {"Stable", "/beta.json"}, {"", "/beta.json"}, {"beta", "/beta.json"}}) {
    SCOPED_TRACE(channel);
    set_channel(channel);
    (void)call("util_check_for_update");
    EXPECT_EQ(host.requests().back().path, path);
  }
}

TEST_F(UpdateCommands, FailedCheckLogsTheCauseAndToastsTheShortText) {
  support::log::CaptureSink logs;
  status = 503;
  EXPECT_EQ(
      call("util_check_for_update"),
      R"(error {"type":"Unrecoverable","message":"failed to load the latest release: network error: update endpoint returned status 503 Service Unavailable"})");
  // Whole records are compared, not just messages, because the two errors differ in gui_toast: the
  // cause is logged with false, the command's own failure text with no value set.
  std::vector<std::pair<std::string, std::optional<bool>>> errors;
  for (const auto& r : logs.records()) {
    if (r.level == support::log::Level::Error) errors.emplace_back(r.message, r.gui_toast);
  }
  EXPECT_EQ(errors,
            (std::vector<std::pair<std::string, std::optional<bool>>>{
                {"updater error: network error: update endpoint returned status 503 Service Unavailable", false},
                {"failed to load the latest release: network error: update endpoint returned status 503 Service "
                 "Unavailable",
                 std::nullopt}}));
  EXPECT_EQ(updater_state->take(), nullptr);
}

TEST_F(UpdateCommands, NewsListTellsAFailedCheckAndWhy) {
  // A failed check is no empty list: the bell says the check failed, with the cause.
  struct Case {
    int status;
    const char* document;
    // A null answer marks the case where only the start of the message is compared, as the rest is
    // the decoder's own wording.
    const char* answer;
  };
  const std::vector<Case> cases = {
      {503, "",
       R"(error {"type":"Unrecoverable","message":"network error: update endpoint returned status 503 Service Unavailable"})"},
      {200, "not json", nullptr},
      {204, "", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    status = c.status;
    body = c.document;
    support::log::CaptureSink logs;
    const std::string answer = call("updates_list");
    if (c.answer != nullptr) {
      EXPECT_EQ(answer, c.answer);
    } else {
      EXPECT_TRUE(answer.starts_with(
          R"(error {"type":"Unrecoverable","message":"http client error: error decoding response body: )"))
          << answer;
    }
    // The check's own warning is the log's one line: the failure is not an error the user is told of twice.
    EXPECT_TRUE(logs.messages(support::log::Level::Error).empty());
  }

  // A host nothing listens on: the cause is the refused connection.
  auto* managed = fake.app()->state().try_get<orvandel::updater::UpdateEndpoints>();
  // The managed endpoints are replaced in place, so the command sees the new address on its next
  // call. This has to stay the last step: the fake host is no longer asked afterwards.
  ASSERT_NE(managed, nullptr);
  *managed = orvandel::updater::UpdateEndpoints::at("http://127.0.0.1:9");
  const std::string refused = call("updates_list");
  EXPECT_TRUE(refused.starts_with(R"(error {"type":"Unrecoverable","message":"http client error: )")) << refused;
}

TEST_F(UpdateCommands, NewsItemKeepsTheTimeItWasFirstOffered) {
  body = R"({"version":"v7.0.0-rc.1","platforms":{}})";
  const auto first = json::parse(call("updates_list"));
  ASSERT_TRUE(first.has_value());
  // A reference into the parsed document, so first has to outlive it.
  const json::Object& item = *first->if_array()->front().if_object();
  // The id holds the version without its "v", the title with it.
  EXPECT_EQ(std::string(*item.find("id")->if_string()), "update-7.0.0-rc.1");
  EXPECT_EQ(std::string(*item.find("title")->if_string()), "Update available: v7.0.0-rc.1");
  EXPECT_TRUE(item.find("body")->is_null());
  // The time itself varies from run to run, so only the key and its place as the fourth member are
  // checked.
  EXPECT_EQ(std::string(item.at_index(3).key), "publishedAt");
  const std::string again = call("updates_list");
  // Equal text includes publishedAt, so the second check reused the first time instead of taking a
  // new one.
  EXPECT_EQ(again, json::to_compact(*first));
  status = 204;
  EXPECT_EQ(call("updates_list"), "[]");
}

TEST_F(UpdateCommands, ReleaseHistory) {
  const std::string fail = R"(error {"type":"Unrecoverable","message":"couldn't load the release history: )";
  struct Case {
    int status;
    const char* document;
    const char* answer;  // nullptr: fails
  };
  // Unknown members are ignored and the output has a fixed member order. A missing date becomes
  // null and missing notes become an empty string, but notes given as null fail the whole list, as
  // does a release without a version. The 404 case carries a valid document to show that the
  // status alone is enough to fail.
  const std::vector<Case> cases = {
      {200,
       R"({"releases":[{"version":"1.3.0","channel":"stable","x":1},{"notes":"n","date":"d","channel":"beta","version":"1.4.0-beta.1"}]})",
       R"([{"version":"1.3.0","channel":"stable","date":null,"notes":""},{"version":"1.4.0-beta.1","channel":"beta","date":"d","notes":"n"}])"},
      {200, R"({"releases":[]})", "[]"},
      {200, R"({"other":[]})", nullptr},
      {200, R"({"releases":[{"channel":"stable"}]})", nullptr},
      {200, R"({"releases":[{"version":"1","channel":"stable","notes":null}]})", nullptr},
      {200, "not json", nullptr},
      {404, R"({"releases":[]})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    history_status = c.status;
    history = c.document;
    const std::string answer = call("updates_release_history");
    if (c.answer) {
      EXPECT_EQ(answer, c.answer);
    } else {
      EXPECT_TRUE(answer.starts_with(fail)) << answer;
    }
  }
  // Looks back over the requests of all the cases above.
  for (const auto& seen : host.requests()) {
    EXPECT_EQ(seen.path, "/releases.json");
    EXPECT_FALSE(seen.has_header("X-Pellix-Version"));
  }
}

TEST_F(UpdateCommands, SeenTimeNeverMovesBack) {
  const fs::path file = dir / "velmoth/update-seen.json";
  // No file has been written yet, which reads as 0.
  EXPECT_EQ(call("updates_last_seen_get"), "0");
  EXPECT_EQ(call("updates_mark_seen", R"({"at":5000})"), "null");
  EXPECT_EQ(support::testing::read_file(file), "{\n  \"last_seen_at\": 5000\n}");
  EXPECT_EQ(call("updates_mark_seen", R"({"at":3000})"), "null");
  // Marks of 3000 and -7 succeed but leave 5000 in place, as the larger time wins.
  EXPECT_EQ(call("updates_mark_seen", R"({"at":-7})"), "null");
  EXPECT_EQ(call("updates_last_seen_get"), "5000");
  EXPECT_TRUE(call("updates_mark_seen", R"({"at":1.5})").starts_with("error "));
  // Other members are tolerated. A missing or fractional value, a duplicate key, trailing text and
  // a cut-off document each read as 0 instead of failing the command.
  for (const auto& [text, read] :
       std::vector<std::pair<std::string, std::string>>{{R"({"last_seen_at": 12, "other": true})", "12"},
                                                        {R"({"other": 1})", "0"},
                                                        {R"({"last_seen_at": 1.0})", "0"},
                                                        {R"({"last_seen_at": 1, "last_seen_at": 2})", "0"},
                                                        {R"({"last_seen_at": 1} x)", "0"},
                                                        {"{", "0"}}) {
    SCOPED_TRACE(text);
    orvandel::testing::write_file(file, text);
    EXPECT_EQ(call("updates_last_seen_get"), read);
  }
  // The file still holds "{" from the last case, which counts as 0. A mark of -3 is below that, so
  // 0 is written and the broken file is replaced by a valid one.
  EXPECT_EQ(call("updates_mark_seen", R"({"at":-3})"), "null");
  EXPECT_EQ(support::testing::read_file(file), "{\n  \"last_seen_at\": 0\n}");
}

TEST_F(UpdateCommands, InstallInfoOfAPortableCopy) {
  EXPECT_EQ(call("util_orvandel_install_info"),
            R"({"exePath":")" + (dir / "portable/orvandel").string() + R"(","installDir":null,"kind":"portable"})");
}

}  // namespace updates_commands_test
