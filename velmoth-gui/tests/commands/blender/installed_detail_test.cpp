// The detailed list of installed versions: the record with and without
// customisation, its key order, the order by folder time, the tick
// conversion, and the relocation of a folder renamed outside the program
// (meta, status, theme record, order entry, size cache and log folder),
// with the cases where nothing moves and a failed save.

#include <orvandel/commands/blender/installed_detail.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <orvandel/commands/project_logs/store.hpp>

#include "blender_fixture.hpp"

namespace orvandel::blender_detail_test {

namespace {

namespace bl = orvandel::commands::blender;
namespace fs = std::filesystem;
namespace project_logs = orvandel::commands::project_logs;
using orvandel::testing::write_blender_program;
using orvandel::testing::write_file;

TEST(BlenderDetailTimes, WindowsTicksBecomeUnixSeconds) {
  const struct {
    std::int64_t ticks;
    std::int64_t seconds;
  } cases[] = {
      {116'444'736'000'000'000, 0},
      {116'444'736'000'000'000 + 17'000'000'000'000'000 + 9'999'999, 1'700'000'000},
      {116'444'735'999'999'999, 0},
      {0, 0},
      {-5, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(bl::windows_ticks_to_unix_seconds(c.ticks), c.seconds) << c.ticks;
  // The system's times of a fresh folder are now-ish and never before 1970.
  testing::TempDir d;
  const bl::FolderTimes t = bl::system_folder_times(d.path());
  EXPECT_GT(t.added_at, 1'600'000'000);
  EXPECT_GE(t.last_modified, t.added_at - 1);
}

class BlenderDetail : public testing::BlenderCommandsFixture {
 protected:
  void SetUp() override {
    options.folder_times = [this](const fs::path& folder) {
      auto it = times.find(folder.filename().string());
      return it == times.end() ? bl::FolderTimes{} : it->second;
    };
  }
  [[nodiscard]] support::json::Value detailed() {
    const auto answer = call("blender_installed_versions_detailed");
    EXPECT_TRUE(answer.ok) << answer.json;
    return answer.value();
  }
  [[nodiscard]] std::vector<std::string> folders() {
    std::vector<std::string> out;
    const auto value = detailed();
    for (const auto& r : *value.if_array()) out.emplace_back(r.if_object()->find("folder")->if_string()->view());
    return out;
  }
  [[nodiscard]] const config::GuiConfig& stored() const {
    snapshot = fake.app()->try_state<state::GuiConfigState>()->get();
    return snapshot->config;
  }
  [[nodiscard]] std::vector<std::string> infos() const { return log.messages(support::log::Level::Info); }

  std::map<std::string, bl::FolderTimes> times;
  mutable std::shared_ptr<const state::GuiConfigSnapshot> snapshot;
};

TEST_F(BlenderDetail, RecordsWithAndWithoutCustomisation) {
  start(R"({"blenderVersionMeta": {"full": {"name": "Main", "subtitle": "sub", "category": "work", "channel": "Daily",
             "branch": "main", "launchArgs": "--factory-startup", "startupScripts": ["/a.py", "/b.py"],
             "favorite": true, "bannerPath": "/b.png", "logoPath": "/l.png", "iconPath": "/i.png",
             "lastLaunched": -5, "usageSeconds": 42},
           "empty": {"name": "", "channel": ""}}})");
  write_blender_program(versions / "4.2.1-stable");
  write_blender_program(versions / "full");
  write_blender_program(versions / "empty");
  write_blender_program(versions / "nested/blender-4.2.1-linux-x64");
  write_blender_program(versions / ".staging-x");
  fs::create_directories(versions / "nobuild");
  times = {{"4.2.1-stable", {30, 31}}, {"full", {20, 21}}, {"empty", {10, 11}}, {"nested", {5, 6}}};

  const auto value = detailed();
  const auto& list = *value.if_array();
  ASSERT_EQ(list.size(), 4U);
  EXPECT_EQ(support::json::to_compact(list[0]),
            fmt::format(R"({{"folder":"4.2.1-stable","path":"{}","version":"4.2.1","channel":"Custom","branch":null,)"
                        R"("name":"Blender","subtitle":null,"category":null,"addedAt":30,"lastModified":31,)"
                        R"("launchArgs":null,"startupScripts":[],"favorite":false,"bannerPath":null,"logoPath":null,)"
                        R"("iconPath":null,"lastLaunched":null,"usageSeconds":0}})",
                        (versions / "4.2.1-stable").string()));
  EXPECT_EQ(support::json::to_compact(list[1]),
            fmt::format(R"({{"folder":"full","path":"{}","version":"full","channel":"Daily","branch":"main",)"
                        R"("name":"Main","subtitle":"sub","category":"work","addedAt":20,"lastModified":21,)"
                        R"("launchArgs":"--factory-startup","startupScripts":["/a.py","/b.py"],"favorite":true,)"
                        R"("bannerPath":"/b.png","logoPath":"/l.png","iconPath":"/i.png","lastLaunched":-5,)"
                        R"("usageSeconds":42}})",
                        (versions / "full").string()));
  const auto& empty = *list[2].if_object();
  EXPECT_EQ(empty.find("channel")->if_string()->view(), "");
  EXPECT_EQ(empty.find("name")->if_string()->view(), "");
  const auto& nested = *list[3].if_object();
  EXPECT_EQ(nested.find("path")->if_string()->view(), (versions / "nested").string());
  EXPECT_TRUE(infos().empty());
}

TEST_F(BlenderDetail, NewestFirstWithEqualSecondsInListingOrder) {
  start();
  for (const char* name : {"a", "b", "c", "d"}) write_blender_program(versions / name);
  times = {{"a", {100, 0}}, {"b", {200, 0}}, {"c", {100, 0}}, {"d", {0, 0}}};
  // The listing order of the equal pair is the folder's own.
  std::vector<std::string> listed = bl::installed_names_in_order(versions);
  std::vector<std::string> equal;
  for (const std::string& n : listed) {
    if (n == "a" || n == "c") equal.push_back(n);
  }
  EXPECT_EQ(folders(), (std::vector<std::string>{"b", equal[0], equal[1], "d"}));
}

TEST_F(BlenderDetail, RelocationTable) {
  start();
  using Moved = std::optional<std::pair<std::string, std::string>>;
  const std::string full_config = R"({"blenderVersionMeta": {"4.2": {"name": "Main"}, "3.6": {"name": "Old"}},
      "blenderProjectStatusOverrides": {"4.2": "done"},
      "blenderVersionThemes": [{"version": "4.2", "theme_id": "dark"}],
      "blenderVersionOrder": ["3.6", "4.2"],
      "blenderVersionSizeCache": {"4.2": 9, "3.6": 8}})";
  const struct {
    std::string label;
    std::string config;
    std::vector<std::string> before;
    std::function<void(const fs::path&)> change;
    Moved moved;
  } cases[] = {
      {"one customised folder renamed",
       full_config,
       {"4.2", "3.6"},
       [](const fs::path& v) { fs::rename(v / "4.2", v / "4.2-custom"); },
       Moved{{"4.2", "4.2-custom"}}},
      {"two renamed at once",
       full_config,
       {"4.2", "3.6"},
       [](const fs::path& v) {
         fs::rename(v / "4.2", v / "4.2-x");
         fs::rename(v / "3.6", v / "3.6-x");
       },
       std::nullopt},
      {"one renamed while another is installed",
       full_config,
       {"4.2", "3.6"},
       [](const fs::path& v) {
         fs::rename(v / "4.2", v / "4.2-x");
         write_blender_program(v / "4.4");
       },
       std::nullopt},
      {"one deleted outside while one new appears",
       full_config,
       {"4.2", "3.6"},
       [](const fs::path& v) {
         fs::remove_all(v / "4.2");
         write_blender_program(v / "4.4");
       },
       Moved{{"4.2", "4.4"}}},
      {"a folder that lost its program counts as missing",
       full_config,
       {"4.2", "3.6"},
       [](const fs::path& v) {
         fs::remove(v / "4.2/blender");
         write_blender_program(v / "4.4");
       },
       Moved{{"4.2", "4.4"}}},
      {"a removal that stopped part-way, its records not yet dropped",
       full_config,
       {"4.2", "3.6"},
       [](const fs::path& v) {
         fs::rename(v / "4.2", v / ".removing-1-4.2");
         fs::remove(v / ".removing-1-4.2/blender");
         write_blender_program(v / "4.4");
       },
       std::nullopt},
      {"a status-only name",
       R"({"blenderVersionMeta": {"3.6": {}}, "blenderProjectStatusOverrides": {"x": "s"}})",
       {"x", "3.6"},
       [](const fs::path& v) { fs::rename(v / "x", v / "y"); },
       Moved{{"x", "y"}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path v = dir / fmt::format("case-{}", ++n);
    orvandel::blender::set_versions_dir_override(v.string());
    {
      auto guard = fake.app()->try_state<state::GuiConfigState>()->load_mut();
      auto parsed = config::GuiConfig::parse(c.config);
      ASSERT_TRUE(parsed.has_value());
      guard.config = std::move(*parsed);
      ASSERT_TRUE(std::move(guard).save().has_value());
    }
    for (const std::string& name : c.before) write_blender_program(v / name);
    // Each case starts without log folders: a move never replaces one.
    const fs::path logs = project_logs::logs_base_folder(dir.path());
    fs::remove_all(logs);
    write_file(logs / project_logs::log_folder_id(c.before.front()) / "log.ndjson", "{}\n");
    ASSERT_TRUE(folders().size() == c.before.size());
    log.clear();
    c.change(v);
    const auto value = detailed();
    const config::GuiConfig& after = stored();
    if (!c.moved) {
      EXPECT_TRUE(infos().empty()) << ::testing::PrintToString(infos());
      EXPECT_TRUE(after.blender_version_meta.contains("4.2"));
      continue;
    }
    const auto& [from, to] = *c.moved;
    EXPECT_EQ(infos(), std::vector<std::string>{fmt::format(
                           "auto-relocated Blender version customization from {} to {} (folder appears to have been "
                           "renamed outside the app)",
                           from, to)});
    EXPECT_FALSE(after.blender_version_meta.contains(from));
    EXPECT_FALSE(after.blender_project_status_overrides.contains(from));
    EXPECT_TRUE(after.blender_project_status_overrides.contains(to));
    EXPECT_TRUE(fs::exists(logs / project_logs::log_folder_id(to) / "log.ndjson"));
    EXPECT_FALSE(fs::exists(logs / project_logs::log_folder_id(from)));
    if (from == "4.2") {
      ASSERT_TRUE(after.blender_version_meta.contains(to));
      EXPECT_EQ(after.blender_version_meta.at(to).name, "Main");
      ASSERT_EQ(after.blender_version_themes.size(), 1U);
      EXPECT_EQ(after.blender_version_themes[0].version, to);
      EXPECT_EQ(after.blender_version_order, (std::vector<std::string>{"3.6", to}));
      EXPECT_EQ(after.blender_version_size_cache, (std::map<std::string, std::uint64_t>{{"3.6", 8}}));
      // The same reply already shows the customisation under the new name.
      bool shown = false;
      for (const auto& r : *value.if_array()) {
        const auto& o = *r.if_object();
        if (o.find("folder")->if_string()->view() == to) shown = o.find("name")->if_string()->view() == "Main";
      }
      EXPECT_TRUE(shown);
    } else {
      EXPECT_FALSE(after.blender_version_meta.contains(to));
    }
  }
}

TEST_F(BlenderDetail, AFailedRelocationSaveIsLoggedAndTheListingGoesOn) {
  start(R"({"blenderVersionMeta": {"4.2": {"name": "Main"}}})");
  write_blender_program(versions / "4.2-custom");
  fs::remove(dir / "velmoth/gui-config.json");
  fs::create_directories(dir / "velmoth/gui-config.json");
  EXPECT_EQ(folders(), std::vector<std::string>{"4.2-custom"});
  const auto errors = log.messages(support::log::Level::Error);
  ASSERT_FALSE(errors.empty());
  EXPECT_TRUE(errors.back().starts_with("failed to save config after blender auto-relocate: ")) << errors.back();
  EXPECT_TRUE(infos().empty());
  EXPECT_TRUE(stored().blender_version_meta.contains("4.2"));
}

}  // namespace

}  // namespace orvandel::blender_detail_test
