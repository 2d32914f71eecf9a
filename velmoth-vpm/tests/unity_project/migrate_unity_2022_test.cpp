#include <velmoth_vpm/unity_project/migrate_unity_2022.hpp>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

namespace {

using velmoth_vpm::io::ProjectRootIo;
using velmoth_vpm::testing::read_file;
using velmoth_vpm::testing::TempDir;
using velmoth_vpm::testing::write_file;
using velmoth_vpm::unity_project::remove_world_scripting_defines;

const std::string kGuid = "0123456789abcdef0123456789abcdef";

TEST(UpgradeMarker, ListsSceneGuidsWithTheVersionUpgradedFrom) {
  TempDir dir;
  write_file(dir / "Assets/Scenes/Main.unity", "scene");
  write_file(dir / "Assets/Scenes/Main.unity.meta", "fileFormatVersion: 2\r\nguid: " + kGuid + "\r\n");
  write_file(dir / "Assets/NoMeta.unity", "scene");
  write_file(dir / "Assets/Upper.UNITY", "not a scene");
  write_file(dir / "Assets/Upper.UNITY.meta", "guid: ffffffffffffffffffffffffffffffff\n");
  write_file(dir / "Assets/.unity", "not a scene");
  write_file(dir / "Assets/.unity.meta", "guid: eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee\n");
  write_file(dir / "Assets/Empty.unity", "scene");
  write_file(dir / "Assets/Empty.unity.meta", "guid:   \nguid: dddddddddddddddddddddddddddddddd\n");
  const auto version = *velmoth_vpm::version::UnityVersion::parse("2022.3.22f1");
  ASSERT_TRUE(velmoth_vpm::unity_project::write_vir_upgrade_marker(ProjectRootIo(dir.path()), version).has_value());
  EXPECT_EQ(read_file(dir / "Library/VIRProjectUpgradeMarker.json"),
            "{\n  \"upgradedFrom\": {\n    \"full\": \"2022.3.22f1\",\n    \"major\": 2022,\n    \"minor\": 3,\n"
            "    \"patch\": 22\n  },\n  \"wizardCompleted\": false,\n  \"sceneList\": [\n    \"" + kGuid + "\"\n  ]\n}");

  TempDir bare;
  ASSERT_TRUE(velmoth_vpm::unity_project::write_vir_upgrade_marker(ProjectRootIo(bare.path()), version).has_value());
  EXPECT_NE(read_file(bare / "Library/VIRProjectUpgradeMarker.json").find("\"sceneList\": []\n}"), std::string::npos);
}

TEST(StaleLoomDefines, AreTakenOutOfEveryBuildTarget) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  const std::string head = "PlayerSettings:\n  scriptingDefineSymbols:\n";
  const std::vector<Case> cases = {
      {head + "    Android: LOOM;LOOMSHARP;MY_DEFINE\n    Standalone: VIR_ENABLE_PLAYER_PERSISTENCE\n  other: 1\n",
       head + "    Android: MY_DEFINE\n    Standalone: \n  other: 1\n"},
      {head + "    Standalone: LOOM_EXTRA;A\n", std::nullopt},
      {head + "  Standalone: LOOM\n", std::nullopt},  // not deeper than the key: outside the block
      {"  scriptingDefineSymbols: {}\n    Standalone: LOOM\n", std::nullopt},
      {head + "\n    Standalone: A;;LOOM\n", head + "\n    Standalone: A;\n"},
      {"a:\r\n  scriptingDefineSymbols:\r\n    Standalone: LOOM;B\r\n  x: 1\r\n",
       "a:\r\n  scriptingDefineSymbols:\r\n    Standalone: B\r\n  x: 1\r\n"},
      {"  scriptingDefineSymbols:\n    iPhone: LOOMSHARP", "  scriptingDefineSymbols:\n    iPhone: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(remove_world_scripting_defines(c.in), c.out);
  }
}

TEST(StaleLoomDefines, ProjectSettingsAreRewrittenWholeOrNotAtAll) {
  TempDir dir;
  const ProjectRootIo io(dir.path());
  ASSERT_TRUE(velmoth_vpm::unity_project::remove_world_scripting_defines_in_project(io).has_value());
  EXPECT_FALSE(std::filesystem::exists(dir / "ProjectSettings"));
  write_file(dir / "ProjectSettings/ProjectSettings.asset", "x:\r\n  scriptingDefineSymbols:\r\n    Standalone: LOOM;B\r\n");
  ASSERT_TRUE(velmoth_vpm::unity_project::remove_world_scripting_defines_in_project(io).has_value());
  EXPECT_EQ(read_file(dir / "ProjectSettings/ProjectSettings.asset"), "x:\r\n  scriptingDefineSymbols:\r\n    Standalone: B\r\n");
  EXPECT_EQ(velmoth_vpm::testing::listing(dir / "ProjectSettings"), "ProjectSettings.asset");
}

}  // namespace
