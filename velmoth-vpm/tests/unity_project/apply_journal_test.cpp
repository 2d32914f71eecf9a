/*
 * Checks what loading a project does with a run folder that an earlier package change left under
 * Temp/velmoth. A test builds an Interrupted project on disk, usually writes a journal into the
 * run folder, and calls load(), whose effects on the tree and the log are then compared with the
 * expected state. A journal in state "moving" makes the load undo the run, an invalid one leaves
 * the files as they were, and "installing" or "committed" costs no more than the run folder. The
 * journal has to be in place before load(), since the load is what reads it.
 */
#include <velmoth_vpm/unity_project/apply_journal.hpp>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <support/log/log.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>

#include "../support/temp_dir.hpp"
#include "../support/tree_snapshot.hpp"

namespace apply_journal_test {

namespace fs = std::filesystem;
using velmoth_vpm::testing::listing;
using velmoth_vpm::testing::read_file;
using velmoth_vpm::testing::TempDir;
using velmoth_vpm::testing::tree_of;
using velmoth_vpm::testing::write_file;
using velmoth_vpm::unity_project::UnityProject;

// Relative to the project root and written with forward slashes, because the same text serves as a
// path on disk, inside journal moves and in the expected log messages.
constexpr std::string_view kRun = "Temp/velmoth/0b7e1c3a-5d2f-4e8a-9c61-2f0d4b8a7e13";

// Doubled braces are fmt's escape for literal ones, so move("a", "b") gives {"from": "a", "to":
// "b"}. The paths go in without JSON escaping and must not hold quotes or backslashes. Undoing
// such a move takes the folder from "to" back to "from".
std::string move(std::string_view from, std::string_view to) {
  return fmt::format(R"({{"from": "{}", "to": "{}"}})", from, to);
}

std::string staged(std::string_view where, std::string_view name) { return fmt::format("{}/{}/{}", kRun, where, name); }

/// A project whose run `kRun` was cut short: the old folder of com.a and the
/// user's folder Mine are staged, the manifest already names the new version.
struct Interrupted {
  TempDir dir;

  Interrupted() {
    write_file(dir / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
    // The live manifest says 2.0.0 and the staged copy 1.0.0, so a test can tell a restored
    // manifest from an untouched one.
    write_file(dir / "Packages/vpm-manifest.json", R"({"locked": {"com.a": {"version": "2.0.0"}}})");
    write_file(dir / staged("manifests", "vpm-manifest.json"), R"({"locked": {"com.a": {"version": "1.0.0"}}})");
    write_file(dir / staged("remove", "com.a") / "package.json", R"({"name": "com.a", "version": "1.0.0"})");
    write_file(dir / staged("remove", "Mine") / "Tool.cs", "the user's own");
    // A new version that was staged but not moved in. A finished undo has to drop it with the run
    // folder instead of putting it into Packages.
    write_file(dir / staged("install", "com.a") / "package.json", R"({"name": "com.a", "version": "2.0.0"})");
    // Lies outside Packages, so a journal that reached into Assets would show up in a tree
    // comparison.
    write_file(dir / "Assets/Mine/Other.cs", "elsewhere");
  }

  // The text is written as it stands, which lets a test store a broken journal.
  void journal(std::string_view text) const { write_file(dir / kRun / "journal.json", text); }

  /// The journal of this state, with the given moves.
  void moving(std::initializer_list<std::string> moves) const {
    std::string list;
    // The separator goes in front of every entry but the first, so no moves give [] and two give
    // [a, b].
    for (const auto& m : moves) list += (list.empty() ? "" : ", ") + m;
    // A null copy records that the manifest did not exist before the run, so undoing means
    // deleting it; the other manifest is restored from its staged copy.
    journal(fmt::format(R"({{"state": "moving", "manifests": [)"
                        R"({{"path": "Packages/vpm-manifest.json", "copy": "manifests/vpm-manifest.json"}},)"
                        R"( {{"path": "Packages/manifest.json", "copy": null}}], "moves": [{}]}})",
                        list));
  }

  // ASSERT_TRUE returns from this helper alone: a failed load marks the test as failed, but the
  // calling test goes on.
  void load() const { ASSERT_TRUE(UnityProject::load(dir.path()).has_value()); }
};

TEST(InterruptedChanges, LoadingMovesTheStagedFoldersBackAndRestoresTheManifests) {
  Interrupted p;
  p.moving({move("Packages/com.a", staged("remove", "com.a")), move("Packages/Mine", staged("remove", "Mine"))});
  write_file(p.dir / "Packages/manifest.json", "{}");  // made by the run: there was none
  support::log::CaptureSink log;
  p.load();
  EXPECT_EQ(tree_of(p.dir / "Packages"),
            "Mine/\nMine/Tool.cs=the user's own\ncom.a/\ncom.a/package.json={\"name\": \"com.a\", \"version\": \"1.0.0\"}\n"
            "vpm-manifest.json={\"locked\": {\"com.a\": {\"version\": \"1.0.0\"}}}\n");
  // The run folder was all that Temp held, so the emptied parents have to go as well.
  EXPECT_FALSE(fs::exists(p.dir / "Temp"));
  EXPECT_EQ(log.messages(support::log::Level::Warn), std::vector<std::string>{});
  const auto info = log.messages(support::log::Level::Info);
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(info.back(), fmt::format("undid the package changes that were interrupted in {}", kRun));
}

TEST(InterruptedChanges, AStagedFolderWhosePlaceIsTakenStaysStaged) {
  Interrupted p;
  p.moving({move("Packages/com.a", staged("remove", "com.a")), move("Packages/Mine", staged("remove", "Mine"))});
  // A third version now occupies the place that the undo needs. It must be neither overwritten nor
  // merged with the staged folder.
  write_file(p.dir / "Packages/com.a/package.json", R"({"name": "com.a", "version": "3.0.0"})");
  support::log::CaptureSink log;
  p.load();
  // Mine is back; the old com.a waits, and so does the manifest, which belongs
  // with the folders.
  EXPECT_EQ(read_file(p.dir / "Packages/Mine/Tool.cs"), "the user's own");
  EXPECT_EQ(listing(p.dir / kRun / "remove"), "com.a");
  EXPECT_EQ(read_file(p.dir / "Packages/vpm-manifest.json"), R"({"locked": {"com.a": {"version": "2.0.0"}}})");
  EXPECT_EQ(log.messages(support::log::Level::Warn).size(), 2U);

  // Once the place is free, the next load finishes the undo.
  fs::remove_all(p.dir / "Packages/com.a");
  // This works because the first load kept the journal and the staged com.a; nothing here writes
  // them again.
  p.load();
  EXPECT_EQ(read_file(p.dir / "Packages/com.a/package.json"), R"({"name": "com.a", "version": "1.0.0"})");
  EXPECT_EQ(read_file(p.dir / "Packages/vpm-manifest.json"), R"({"locked": {"com.a": {"version": "1.0.0"}}})");
  EXPECT_FALSE(fs::exists(p.dir / "Temp"));
}

TEST(InterruptedChanges, AJournalThatNamesAnyOtherPlaceIsLeftAlone) {
  const std::string outside = move("Assets/Mine", staged("remove", "Mine"));
  // One bad entry rejects the whole journal. "Packages/../Assets/Mine" starts like a valid path
  // but resolves into Assets, and "../../../Assets/Mine/Other.cs", counted from the run folder,
  // climbs three levels to the project root and names an existing file.
  const std::string cases[] = {
      // moves that the run never makes
      R"({"state": "moving", "moves": [)" + outside + "]}",
      R"({"state": "moving", "moves": [)" + move("Packages/Mine", "Assets/Mine") + "]}",
      R"({"state": "moving", "moves": [)" + move("Packages/../Assets/Mine", staged("remove", "Mine")) + "]}",
      R"({"state": "moving", "moves": [)" + move(staged("install", "com.a"), "Packages/com.b") + "]}",
      R"({"state": "moving", "moves": [)" +
          move("Packages/Mine", "Temp/velmoth/another-run/remove/Mine") + "]}",
      // manifest copies from or to elsewhere
      R"({"state": "moving", "manifests": [{"path": "Packages/vpm-manifest.json", "copy": "../../../Assets/Mine/Other.cs"}], "moves": []})",
      R"({"state": "moving", "manifests": [{"path": "ProjectSettings/ProjectVersion.txt", "copy": null}], "moves": []})",
      // not a journal
      R"({"state": "finished", "moves": []})",
      R"({"state": "moving"})",
      "{\"state\": ",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    Interrupted p;
    p.journal(text);
    // Taken after the journal is written, so the comparison also proves that the journal and the
    // staged folders stay.
    const auto before = tree_of(p.dir.path());
    support::log::CaptureSink log;
    p.load();
    EXPECT_EQ(tree_of(p.dir.path()), before);
    const auto warnings = log.messages(support::log::Level::Warn);
    ASSERT_EQ(warnings.size(), 1U);
    // The reason after the last colon differs from case to case, so the fixed part is compared.
    EXPECT_TRUE(warnings[0].starts_with(fmt::format("leaving {} alone: invalid journal in {}: ", kRun, kRun)))
        << warnings[0];
  }
}

TEST(InterruptedChanges, WhatTheRunLeftBehindWithoutMovesGoesAndFoldersWithoutJournalStay) {
  struct Case {
    const char* what;
    std::string journal;  // empty: none
    bool staging_kept;
  };
  const Case cases[] = {
      {"stopped while installing", R"({"state": "installing", "moves": []})", false},
      {"stopped after its commit", R"({"state": "committed", "manifests": [], "moves": []})", false},
      {"no journal: not a run of this program", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Interrupted p;
    if (!c.journal.empty()) p.journal(c.journal);
    // The staged folders and manifest copy exist in these cases too, so an unchanged Packages
    // shows that nothing was undone from them.
    const auto packages = tree_of(p.dir / "Packages");
    p.load();
    EXPECT_EQ(fs::exists(p.dir / kRun), c.staging_kept);
    EXPECT_EQ(tree_of(p.dir / "Packages"), packages);
  }
}

}  // namespace apply_journal_test
