// The installed-versions commands on the fake shell over temporary versions
// folders: the order of the list, the folder answered, and removal with its
// refusals, its events, its log line, the records it drops and a deletion
// that fails part-way.

#include <orvandel/commands/blender/arms.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <support/fs/remove_tree.hpp>
#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>

#include "../../blender/versions_override.hpp"
#include "../../support/config_text.hpp"
#include "../../support/temp_dir.hpp"

namespace blender_versions_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace shell = orvandel::shell;
namespace cb = orvandel::commands::blender;
using orvandel::testing::j;
using orvandel::testing::read_file;
using orvandel::testing::ScopedVersionsDir;
using orvandel::testing::stored;
using orvandel::testing::TempDir;
using orvandel::testing::write_blender_program;
using orvandel::testing::write_file;
using support::log::Level;
using Strings = std::vector<std::string>;

class BlenderVersions : public ::testing::Test {
 protected:
  BlenderVersions() : dispatcher(*workers) {
    fake.open_window("main");
    EXPECT_TRUE(fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(dir.path())).has_value());
    cb::define_blender_arms(dispatcher, *blocking, {.remove_tree = [this](const fs::path& p) { return remove(p); }});
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  }
  ~BlenderVersions() override {
    workers.reset();
    blocking.reset();
  }

  /// Manages the interface configuration of the data folder, from `content`.
  orvandel::state::GuiConfigState& manage_config(std::string_view content) {
    write_file(config_file(), content);
    auto made =
        std::make_shared<orvandel::state::GuiConfigState>(velmoth_vpm::io::DefaultEnvironmentIo(dir.path()), *blocking);
    EXPECT_TRUE(fake.app()->state().manage_shared(made).has_value());
    return *made;
  }
  fs::path config_file() const { return dir / "velmoth/gui-config.json"; }

  shell::FakeAnswer call(std::string name, json::Value args = json::Value(json::Object{})) {
    return fake.call(std::move(name), std::move(args)).wait();
  }
  shell::FakeAnswer remove_version(std::string_view version) {
    json::Object args;
    args.insert("version", json::Value(version));
    return call("blender_versions_remove", json::Value(std::move(args)));
  }
  Strings events() {
    Strings out;
    for (const auto& e : fake.delivered("main")) out.push_back(e.name + " " + e.payload_json);
    return out;
  }

  TempDir dir;
  fs::path versions = dir / "Blender";
  ScopedVersionsDir scoped{versions};
  support::log::CaptureSink log;
  std::function<std::expected<void, support::error::IoError>(const fs::path&)> remove = support::fs::remove_tree;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 4});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

TEST_F(BlenderVersions, ListedHighestFirstEqualVersionsInListingOrder) {
  EXPECT_EQ(call("blender_versions_installed").json, "[]") << "a missing versions folder";
  for (const char* name : {"4.2.1", "3.6.5", "my-build", "4.10.0", "blender-4.2.1-linux", "other-build"}) {
    write_blender_program(versions / name);
  }
  write_blender_program(versions / "nested/blender-3.0-linux-x64");
  write_blender_program(versions / ".staging-x");
  write_blender_program(versions / ".download-x");
  write_blender_program(versions / "deep/a/b");
  // Equal versions keep the order the folder lists them in.
  Strings listed;
  for (const auto& e : fs::directory_iterator(versions)) listed.push_back(e.path().filename());
  const auto in_listing = [&](const Strings& names) {
    Strings kept;
    for (const auto& n : listed) {
      if (std::ranges::find(names, n) != names.end()) kept.push_back(n);
    }
    return kept;
  };
  Strings expected{"4.10.0"};
  for (const auto& n : in_listing({"4.2.1", "blender-4.2.1-linux"})) expected.push_back(n);
  expected.push_back("3.6.5");
  for (const auto& n : in_listing({"my-build", "other-build", "nested"})) expected.push_back(n);

  auto answer = call("blender_versions_installed");
  ASSERT_TRUE(answer.ok) << answer.json;
  const json::Value reply = answer.value();
  Strings names;
  for (const auto& v : *reply.if_array()) names.push_back(*v.if_string());
  EXPECT_EQ(names, expected);

  auto folder = call("blender_versions_dir_get");
  ASSERT_TRUE(folder.ok);
  EXPECT_EQ(folder.value(), json::Value(versions.string()));
}

TEST_F(BlenderVersions, RefusedRemovalsDeleteNothingAndSendNothing) {
  write_blender_program(versions / "4.2");
  write_blender_program(dir / "elsewhere/4.2");
  fs::create_directories(versions / "Documents/notes");
  write_file(versions / "a-file", "x");
  write_blender_program(versions / ".staging-4.9");
  const std::string outside = "refusing to remove a folder outside the Blender versions directory";
  const std::string no_build = "refusing to remove a folder that holds no Blender build";
  const struct {
    std::string version;
    std::string message;
  } cases[] = {
      {"", outside},
      {".", outside},
      {"..", outside},
      {"4.2/..", outside},
      {"a/../b", outside},
      {"4.2/bin", outside},
      {(dir / "elsewhere/4.2").string(), outside},
      {std::string("4.2\0x", 5), outside},
      {"Documents", no_build},
      {"a-file", no_build},
      {".staging-4.9", "refusing to remove a working folder of the Blender versions directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    log.clear();
    fake.clear_delivered();
    auto answer = remove_version(c.version);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value(), j(R"({"type":"Unrecoverable","message":")" + c.message + R"("})"));
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(log.messages(Level::Error), Strings{c.message});
  }
  EXPECT_TRUE(fs::exists(versions / "4.2/blender"));
  EXPECT_TRUE(fs::exists(dir / "elsewhere/4.2/blender"));
  EXPECT_TRUE(fs::exists(versions / "Documents/notes"));
  EXPECT_TRUE(fs::exists(versions / "a-file"));
  EXPECT_TRUE(fs::exists(versions / ".staging-4.9/blender"));

  // A missing target is no error, and nothing is said about it.
  log.clear();
  fake.clear_delivered();
  auto missing = remove_version("9.9");
  EXPECT_TRUE(missing.ok);
  EXPECT_EQ(missing.json, "null");
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(log.records().empty());
  EXPECT_FALSE(call("blender_versions_remove", j("{}")).ok) << "a missing version argument";
}

TEST_F(BlenderVersions, RemovalSendsTwoPhasesLogsAndDropsTheVersionsRecords) {
  manage_config(R"({
    "blenderVersionMeta": {"4.2": {"name": "Main", "favorite": true}, "3.6": {"name": "Old"}},
    "blenderProjectStatusOverrides": {"4.2": "archived", "3.6": "active"},
    "blenderVersionThemes": [{"version": "4.2", "theme_id": "dark"}, {"version": "3.6", "theme_id": "light"}],
    "blenderVersionSizeCache": {"4.2": 10, "3.6": 20}
  })");
  write_blender_program(versions / "4.2/blender-4.2-linux-x64");
  write_blender_program(versions / "3.6");
  fake.clear_delivered();
  auto answer = remove_version("4.2/");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  EXPECT_EQ(events(),
            (Strings{
                R"(blender-download-progress {"version":"4.2/","phase":"uninstalling","downloaded":0,"total":0})",
                R"(blender-download-progress {"version":"4.2/","phase":"done","downloaded":0,"total":0})",
            }));
  EXPECT_EQ(log.messages(Level::Info), Strings{"removed Blender version folder " + (versions / "4.2").string()});
  EXPECT_FALSE(fs::exists(versions / "4.2"));
  EXPECT_TRUE(fs::exists(versions / "3.6/blender"));
  const std::string text = read_file(config_file());
  EXPECT_EQ(
      stored(text, "blenderVersionMeta"),
      R"({"3.6":{"name":"Old","subtitle":null,"category":null,"channel":null,"branch":null,"launchArgs":null,"startupScripts":[],"favorite":false,"bannerPath":null,"logoPath":null,"iconPath":null,"lastLaunched":null,"usageSeconds":0}})");
  EXPECT_EQ(stored(text, "blenderProjectStatusOverrides"), R"({"3.6":"active"})");
  EXPECT_EQ(stored(text, "blenderVersionThemes"), R"([{"version":"3.6","theme_id":"light"}])");
  EXPECT_EQ(stored(text, "blenderVersionSizeCache"), R"({"3.6":20})");
}

TEST_F(BlenderVersions, AListingDuringARemovalMovesNoRecordAndDoneFollowsTheirRemoval) {
  auto& config = manage_config(R"({
    "blenderVersionMeta": {"4.2": {"name": "Main", "favorite": true, "usageSeconds": 7}, "3.6": {"name": "Old"}},
    "blenderProjectStatusOverrides": {"4.2": "archived", "3.6": "active"},
    "blenderVersionThemes": [{"version": "4.2", "theme_id": "dark"}]
  })");
  write_blender_program(versions / "4.2");
  write_blender_program(versions / "3.6");
  write_blender_program(versions / "4.1");
  // The program goes first; the page reads the list just then.
  std::vector<json::Value> listed_during;
  bool fail = false;
  remove = [&](const fs::path& p) -> std::expected<void, support::error::IoError> {
    fs::remove(p / "blender");
    listed_during.push_back(call("blender_installed_versions_detailed").value());
    if (fail) return std::unexpected(support::error::IoError(support::error::ErrorKind::PermissionDenied, "denied"));
    return support::fs::remove_tree(p);
  };
  std::vector<bool> customised_at_done;
  const auto id = fake.app()->listen("blender-download-progress", [&](const shell::Event& e) {
    if (e.payload_json.find(R"("phase":"done")") == std::string::npos) return;
    const auto now = config.get();
    customised_at_done.push_back(now->config.blender_version_meta.contains("4.2") ||
                                 now->config.blender_project_status_overrides.contains("4.2"));
  });
  const auto record_of = [](const json::Value& list, std::string_view folder) -> json::Object {
    for (const auto& r : *list.if_array()) {
      if (r.if_object()->find("folder")->if_string()->view() == folder) return *r.if_object();
    }
    ADD_FAILURE() << folder << " not listed";
    return {};
  };
  const auto uncustomised = [&](const json::Value& list, std::string_view folder) {
    const json::Object o = record_of(list, folder);
    EXPECT_EQ(o.find("name")->if_string()->view(), "Blender") << folder;
    EXPECT_EQ(o.find("favorite")->as_bool(), false) << folder;
    EXPECT_EQ(o.find("usageSeconds")->as_u64(), 0U) << folder;
  };

  ASSERT_TRUE(remove_version("4.2").ok);
  ASSERT_EQ(listed_during.size(), 1U);
  uncustomised(listed_during[0], "4.1");
  EXPECT_EQ(customised_at_done, std::vector<bool>{false}) << "the records go before done";
  const auto after = config.get();
  EXPECT_FALSE(after->config.blender_version_meta.contains("4.1"));
  EXPECT_FALSE(after->config.blender_version_meta.contains("4.2"));
  EXPECT_FALSE(after->config.blender_project_status_overrides.contains("4.1"));
  EXPECT_TRUE(after->config.blender_version_themes.empty());
  uncustomised(call("blender_installed_versions_detailed").value(), "4.1");

  // A failed deletion keeps the records of what is left.
  fail = true;
  EXPECT_FALSE(remove_version("3.6").ok);
  ASSERT_EQ(listed_during.size(), 2U);
  uncustomised(listed_during[1], "4.1");
  EXPECT_EQ(config.get()->config.blender_version_meta.at("3.6").name, "Old");
  EXPECT_EQ(config.get()->config.blender_project_status_overrides.at("3.6"), "active");
  fake.app()->unlisten(id);
}

TEST_F(BlenderVersions, ALinkLosesOnlyTheLinkAndAFailedSaveOnlyWarns) {
  manage_config(R"({"blenderVersionSizeCache": {"linked": 5}})");
  write_blender_program(dir / "real-build");
  fs::create_directories(versions);
  fs::create_directory_symlink(dir / "real-build", versions / "linked");
  // The file cannot be replaced: a folder stands in its place.
  fs::remove(config_file());
  fs::create_directories(config_file() / "x");
  auto answer = remove_version("linked");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_FALSE(fs::exists(fs::symlink_status(versions / "linked")));
  EXPECT_TRUE(fs::exists(dir / "real-build/blender"));
  ASSERT_EQ(log.messages(Level::Warn).size(), 1U);
  EXPECT_TRUE(log.messages(Level::Warn)[0].starts_with("failed to save config after removing Blender version linked: "))
      << log.messages(Level::Warn)[0];
}

TEST_F(BlenderVersions, ADeletionFailingPartWayAnswersTheErrorWithoutDone) {
  write_blender_program(versions / "4.2");
  write_file(versions / "4.2/data/a", "a");
  remove = [](const fs::path& p) -> std::expected<void, support::error::IoError> {
    fs::remove(p / "data/a");
    return std::unexpected(support::error::IoError(support::error::ErrorKind::PermissionDenied, "deleting: denied"));
  };
  fake.clear_delivered();
  auto answer = remove_version("4.2");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value(), j(R"({"type":"Unrecoverable","message":"deleting: denied"})"));
  EXPECT_EQ(events(),
            Strings{R"(blender-download-progress {"version":"4.2","phase":"uninstalling","downloaded":0,"total":0})"});
  EXPECT_FALSE(fs::exists(versions / "4.2/data/a")) << "what was deleted stays deleted";
  EXPECT_TRUE(fs::exists(versions / "4.2/blender"));
  EXPECT_TRUE(log.messages(Level::Info).empty());
}

TEST_F(BlenderVersions, WithoutTheEnvironmentStateEveryCommandIsRefused) {
  orvandel::commands::Dispatcher bare(*workers);
  shell::FakeShell other;
  other.open_window("main");
  cb::define_blender_arms(bare, *blocking);
  orvandel::commands::install_command_handler(*other.app(), bare);
  for (const char* name : {"blender_versions_installed", "blender_versions_dir_get", "blender_versions_remove"}) {
    auto answer = other.call(name, j(R"({"version": "4.2"})")).wait();
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.value(), json::Value("state not managed for field `io` on command `" + std::string(name) +
                                          "`. You must call `.manage()` before using this command"));
  }
}

}  // namespace blender_versions_test
