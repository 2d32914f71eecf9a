// project_details on small project folders: the whole reply with and
// without an editor revision, and a folder that is no project.

#include <gtest/gtest.h>

#include "planning_fixture.hpp"

namespace details_test {

using namespace planning_fixture;

using Details = PlanningTest;

// com.u has a folder but no lock entry, so it is missing from `installed_packages`. Its need for
// com.a ^1.0.0 is met by 1.0.0+b5, and `should_resolve` stays false.
TEST_F(Details, WholeReply) {
  const std::string alpha = project(
      "Alpha", R"({"dependencies":{"com.a":{"version":"1.0.0"}},"locked":{"com.a":{"version":"1.0.0+b5"}}})",
      {{"com.a", R"({"name":"com.a","version":"1.0.0+b5","displayName":"A","legacyPackages":["com.old"]})"},
       {"com.u", R"({"name":"com.u","version":"0.1.0","vpmDependencies":{"com.a":"^1.0.0"}})"}});
  // Written after `project()`, so this is the text the command reads. The revision is the part in
  // brackets on the second line.
  write_file(root / "projects/Alpha/ProjectSettings/ProjectVersion.txt",
             "m_EditorVersion: 2022.3.22f1\nm_EditorVersionWithRevision: 2022.3.22f1 (887be4894c44)\n");
  auto answer = call("project_details", fmt::format(R"({{"projectPath":{}}})", json_text(alpha)));
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json,
            R"({"unity":[2022,3],"unity_str":"2022.3.22f1","unity_revision":"887be4894c44","installed_packages":)"
            R"([["com.a",{"name":"com.a","display_name":"A","description":null,"keywords":[],)"
            R"("version":{"major":1,"minor":0,"patch":0,"pre":"","build":"b5"},"unity":null,"changelog_url":null,)"
            R"("documentation_url":null,"url":null,"license":null,"dependencies":[],"vpm_dependencies":[],)"
            R"("legacy_packages":["com.old"],"is_yanked":false}]],"should_resolve":false})");

  // No revision, a lock entry without its folder, and a China build.
  const std::string beta = project("Beta", R"({"dependencies":{},"locked":{"com.gone":{"version":"2.0.0"}}})");
  // There is no revision line, so `unity_revision` is null. `unity` holds only the first two
  // numbers, [2019,4], while `unity_str` keeps the whole text with its "c1" ending. The locked
  // com.gone has no folder, which leaves the package list empty and sets `should_resolve`.
  write_file(root / "projects/Beta/ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2019.4.31f1c1\n");
  answer = call("project_details", fmt::format(R"({{"projectPath":{}}})", json_text(beta)));
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json,
            R"({"unity":[2019,4],"unity_str":"2019.4.31f1c1","unity_revision":null,"installed_packages":[],)"
            R"("should_resolve":true})");
}

TEST_F(Details, FolderThatIsNoProject) {
  auto answer =
      call("project_details", fmt::format(R"({{"projectPath":{}}})", json_text((root / "nowhere").string())));
  EXPECT_FALSE(answer.ok);
  // Only the start is compared, because the rest of the message describes the particular error.
  EXPECT_TRUE(answer.json.starts_with(R"({"type":"Unrecoverable","message":"Error opening ProjectVersion.txt: )"))
      << answer.json;
}

}  // namespace details_test
