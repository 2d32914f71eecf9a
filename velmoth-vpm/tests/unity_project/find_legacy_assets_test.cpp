/*
 * Checks the search that finds assets left over from older packages, either at their declared path
 * or by the GUID in an asset's .meta file. The search tests set up a project in a temporary folder
 * and hand package manifests with legacy entries to one helper, which wraps them as new installs
 * and calls find_legacy_assets. Results are mostly flattened to sorted text before they are
 * compared. Two tests work a level lower: one asks the package folder guard about single paths,
 * the other feeds raw .meta contents to the GUID reader.
 */
#include <velmoth_vpm/unity_project/find_legacy_assets.hpp>

#include <deque>

#include <gtest/gtest.h>

#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>

#include "planning_fixture.hpp"
#include "../support/reference_walk.hpp"

using namespace velmoth_vpm::testing;
namespace fs = std::filesystem;
using velmoth_vpm::unity_project::find_legacy_assets;
using velmoth_vpm::unity_project::LegacyAssets;
using velmoth_vpm::unity_project::parse_asset_guid;
using velmoth_vpm::unity_project::read_meta_guid;
using velmoth_vpm::version::PackageInfo;
using velmoth_vpm::version::PackageManifest;

namespace find_legacy_assets_test {

// Four different GUIDs of 32 hex digits, so that a hit by GUID can be traced to the one
// declaration that asked for it. Some tests write the first two in upper case to check that case
// does not matter.
constexpr std::string_view kG1 = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kG2 = "fedcba9876543210fedcba9876543210";
constexpr std::string_view kG3 = "11112222333344445555666677778888";
constexpr std::string_view kG4 = "aaaabbbbccccddddeeeeffff00001111";

// The CRLF line ends make the GUID reader cope with a carriage return right after the last digit.
std::string meta(std::string_view guid) { return fmt::format("fileFormatVersion: 2\r\nguid: {}\r\n", guid); }

PackageManifest legacy(std::string_view id, velmoth_vpm::version::LegacyMap folders,
                       velmoth_vpm::version::LegacyMap files) {
  PackageManifest m = pkg(id);
  m.legacy_folders = std::move(folders);
  m.legacy_files = std::move(files);
  return m;
}

// Sorting drops the order in which the search reports its finds, so a list to compare with must be
// sorted as well. An entry reads "path <- package".
std::vector<std::string> lines(const std::vector<velmoth_vpm::unity_project::LegacyAssetRemoval>& found) {
  std::vector<std::string> out;
  for (const auto& f : found) out.push_back(f.path + " <- " + f.package_name);
  std::sort(out.begin(), out.end());
  return out;
}

// The search as a plan that locks `manifests` makes it.
LegacyAssets search(const PlanProject& p, const std::vector<PackageManifest>& manifests,
                    support::tasks::Pool* pool = nullptr) {
  // Static, so the path outlives the infos made from it, whatever they keep of it.
  static const fs::path folder = "/repo";
  std::vector<PackageInfo> infos;
  std::unordered_map<std::string, velmoth_vpm::unity_project::PackageChange> changes;
  for (const auto& m : manifests) {
    infos.push_back(PackageInfo::local(m, folder));
    // The map is keyed by package name and emplace does not overwrite: of two manifests with the
    // same name both would go into infos, but only the first would get a change.
    changes.emplace(m.name, velmoth_vpm::unity_project::PackageChange{
                                velmoth_vpm::unity_project::PackageChange::InstallNew{infos.back(), true, {}}});
  }
  return find_legacy_assets(p.project, infos, changes, pool);
}

// The paths below `start` in the order of a one-folder-at-a-time
// breadth-first walk, each folder in the system's listing order.
using velmoth_vpm::testing::reference_walk;

TEST(FindLegacyAssets, ByPathAndByGuid) {
  // The installed version 1.0.0 of inst declares Assets/Kept.cs as legacy itself. The file is
  // there all the same, so a newer version that declares it again must not have it reported.
  PlanProject p(vpm({}, {{"inst@1.0.0"}}),
                {{"inst", R"({"name": "inst", "version": "1.0.0", "legacyFiles": {"Assets/Kept.cs": null}})"}});
  const fs::path root = p.dir.path();
  write_file(root / "Assets/Foo/Bar.cs", "x");
  write_file(root / "Assets/Kept.cs", "x");
  // This folder has no .meta file: an entry without a GUID is found by its path alone.
  fs::create_directories(root / "Assets/OldFolder");
  write_file(root / "Assets/Moved/Foo.cs", "x");
  write_file(root / "Assets/Moved/Foo.cs.meta", meta(kG1));
  fs::create_directories(root / "Assets/Else/Dir");
  // The GUID is in upper case here and in lower case in the declaration, so a match shows that
  // they are compared by value and not as text.
  write_file(root / "Assets/Else/Dir.meta", meta("FEDCBA9876543210FEDCBA9876543210"));
  write_file(root / "Assets/Else/Orphan.meta", meta(kG3));  // its asset is missing
  write_file(root / "Assets/NotAFolder", "x");
  // This asset exists and carries the GUID that both absolute entries declare. If their GUIDs were
  // searched for although their paths are refused, it would turn up in the result.
  write_file(root / "Assets/Abs.cs", "x");
  write_file(root / "Assets/Abs.cs.meta", meta(kG4));
  const std::vector<PackageManifest> manifests = {
      legacy("a@1.0.0",
             {{"Assets/OldFolder", std::nullopt},
              {"Assets/../Else/Dir", std::string(kG2)},  // not checked in place: found by its GUID
              {"Assets/NotAFolder", std::nullopt},       // a file is no folder
              {"Assets", std::nullopt},                  // never the folder itself
              {"Packages", std::string(kG1)},
              {"Assets/Missing", std::string(kG3)}},     // the GUID's asset is gone
             {{"Assets\\Foo\\Bar.cs", std::nullopt},
              {"./Assets/Foo.cs", std::string(kG1)},
              {"C:/Abs.cs", std::string(kG4)},           // absolute: ignored outright
              {"/Assets/Abs.cs", std::string(kG4)}}),
      // Kept.cs is declared by the installed version too; Bar.cs again by another path text.
      legacy("inst@2.0.0", {}, {{"Assets/Kept.cs", std::nullopt}, {"Assets/./Foo/Bar.cs", std::nullopt}}),
  };
  auto found = search(p, manifests);
  auto files = lines(found.files);
  // Stops the test here on a wrong count, since the lines below index into the list.
  ASSERT_EQ(files.size(), 2u) << fmt::format("{}", fmt::join(files, "\n"));
  // Two packages declare this file with different path texts, yet it is reported once. Which of
  // the two gets the credit is left open, so both spellings pass. Either one sorts before
  // Assets/Moved.
  EXPECT_TRUE(files[0] == "Assets/./Foo/Bar.cs <- inst" || files[0] == "Assets/Foo/Bar.cs <- a") << files[0];
  EXPECT_EQ(files[1], "Assets/Moved/Foo.cs <- a");
  EXPECT_EQ(lines(found.folders), (std::vector<std::string>{"Assets/Else/Dir <- a", "Assets/OldFolder <- a"}));
}

TEST(FindLegacyAssets, LoomSharpNeedsItsOwnGuid) {
  struct Case {
    std::string beside;  // the .meta beside Assets/LoomSharp; empty for none
    std::string expected;
  };
  // The folder at the declared path is taken when its .meta is absent, has no GUID line or holds
  // the declared GUID in either case. In the last row it holds kG2 instead of kG1, so the search
  // goes by GUID and finds the moved folder.
  const Case cases[] = {
      {"", "Assets/LoomSharp"},
      {meta(kG1), "Assets/LoomSharp"},
      {meta("0123456789ABCDEF0123456789ABCDEF"), "Assets/LoomSharp"},
      {"fileFormatVersion: 2\n", "Assets/LoomSharp"},
      {meta(kG2), "Assets/Moved/LoomSharp"},
  };
  for (const auto& c : cases) {
    PlanProject p;
    fs::create_directories(p.dir / "Assets/LoomSharp");
    if (!c.beside.empty()) write_file(p.dir / "Assets/LoomSharp.meta", c.beside);
    fs::create_directories(p.dir / "Assets/Moved/LoomSharp");
    write_file(p.dir / "Assets/Moved/LoomSharp.meta", meta(kG1));
    auto found = search(p, {legacy("a@1.0.0", {{"Assets/LoomSharp", std::string(kG1)}}, {})});
    // The moved folder carries the declared GUID in every row, so one result also shows that a hit
    // in place ends the search for that entry.
    ASSERT_EQ(found.folders.size(), 1u) << c.beside;
    EXPECT_EQ(found.folders[0].path, c.expected) << c.beside;
  }
}

TEST(FindLegacyAssets, NothingInsideAPackageFolderThatStays) {
  // Locked: base and the declaring package; embedded: MyOwnTools (with a
  // manifest) and Loose (without one).
  PlanProject p(vpm({}, {{"com.example.base@1.0.0"}, {"com.example.decl@1.0.0"}}),
                {{"com.example.base", R"({"name": "com.example.base", "version": "1.0.0"})"},
                 {"com.example.decl", R"({"name": "com.example.decl", "version": "1.0.0"})"},
                 {"MyOwnTools", R"({"name": "com.user.tools", "version": "0.1.0"})"}});
  const fs::path root = p.dir.path();
  write_file(root / "Packages/com.example.base/Runtime/Base.cs", "x");
  write_file(root / "Packages/MyOwnTools/Editor/Tool.cs", "x");
  write_file(root / "Packages/Loose/Thing.cs", "x");
  fs::create_directories(root / "Assets/Old");
  // The project was first loaded before these folders were written. Loading it again lets it see
  // Loose and the finished package folders; with the old state the test would check a project that
  // does not match the disk.
  p.project = *velmoth_vpm::unity_project::UnityProject::load(root);

  // The entries reach the kept folders by different spellings: other letter case, a ./ step,
  // backslashes, a subfolder and single files. The declaring package's own folder is among them,
  // although version 2.0.0 is about to replace 1.0.0. Assets/Old shows that the other entries of
  // the same manifest still work.
  PackageManifest declaring = legacy("com.example.decl@2.0.0",
                                     {{"Packages/com.example.base", std::nullopt},
                                      {"Packages/com.example.decl", std::nullopt},
                                      {"Packages/MyOwnTools", std::nullopt},
                                      {"Packages/Loose", std::nullopt},
                                      {"Packages/COM.EXAMPLE.BASE", std::nullopt},
                                      {"Packages/./com.example.base/Runtime", std::nullopt},
                                      {"Packages\\MyOwnTools\\Editor", std::nullopt},
                                      {"Assets/Old", std::nullopt}},
                                     {{"Packages/com.example.base/Runtime/Base.cs", std::nullopt},
                                      {"Packages/Loose/Thing.cs", std::nullopt},
                                      {"Packages/vpm-manifest.json", std::nullopt}});
  // Declaring them legacy packages does not make kept folders deletable.
  declaring.legacy_packages = {"com.example.base", "MyOwnTools", "Loose"};
  auto found = search(p, {declaring});
  EXPECT_TRUE(found.files.empty()) << fmt::format("{}", fmt::join(lines(found.files), "\n"));
  EXPECT_EQ(lines(found.folders), (std::vector<std::string>{"Assets/Old <- com.example.decl"}));
}

TEST(PackageFolderGuard, AWholePackageFolderOnlyWhenDeclaredLegacyAndKeptByNobody) {
  PlanProject p(vpm({}, {{"com.example.base@1.0.0"}}),
                {{"com.example.base", R"({"name": "com.example.base", "version": "1.0.0"})"}});
  std::unordered_map<std::string, velmoth_vpm::unity_project::PackageChange> changes;
  changes.emplace("com.example.removed",
                  velmoth_vpm::unity_project::PackageChange{velmoth_vpm::unity_project::PackageChange::Remove{}});
  const velmoth_vpm::unity_project::PackageFolderGuard guard(p.project, changes);
  struct Case {
    std::string_view path;
    std::vector<std::string> legacy_packages;
    bool allowed;
  };
  // Removing a whole package folder needs its exact name in legacy_packages, so GONE does not
  // stand for gone, while a path inside an unused package folder needs no such entry. A locked
  // package is refused in both forms. Its name is still recognised in other letter case, with
  // backslashes or with a trailing dot and space, which Windows drops from names. A package with a
  // Remove change is refused too.
  const Case cases[] = {
      {"Packages/com.example.gone", {"com.example.gone"}, true},
      {"Packages/com.example.gone", {}, false},
      {"Packages/com.example.gone", {"com.example.GONE"}, false},
      {"Packages/com.example.gone/Runtime", {}, true},
      {"Packages/com.example.base", {"com.example.base"}, false},
      {"Packages/com.example.base/Runtime", {}, false},
      {"Packages/com.example.base. /Runtime", {}, false},
      {"packages\\Com.Example.Base\\Runtime", {}, false},
      {"Packages/com.example.removed", {"com.example.removed"}, false},
      {"Packages", {"Packages"}, false},
      {"Packages/../Packages/com.example.base", {}, false},
      {"Assets/Anything", {}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(guard.allows(c.path, c.legacy_packages), c.allowed) << c.path;
}

TEST(FindLegacyAssets, ByGuidTheAssetFirstInWalkOrderWinsWhateverReadsTheFolders) {
  PlanProject p;
  const fs::path root = p.dir.path();
  // kG1 on three files, two of them one level nearer the top than the third;
  // kG2 on a folder of Assets itself and on one further down.
  write_file(root / "Assets/A/Deep/One.cs", "x");
  write_file(root / "Assets/A/Deep/One.cs.meta", meta(kG1));
  // Both copies lie at the same depth, so the system's listing order decides between them and the
  // expected path cannot be written down as a constant.
  for (const char* name : {"B", "C"}) {
    write_file(root / "Assets" / name / "Two.cs", "x");
    write_file(root / "Assets" / name / "Two.cs.meta", meta(kG1));
  }
  fs::create_directories(root / "Assets/D/Sub");
  write_file(root / "Assets/D/Sub.meta", meta(kG2));
  fs::create_directories(root / "Assets/E");
  // This folder stands directly in Assets, one level above Assets/D/Sub with the same GUID, so a
  // breadth-first walk meets it first.
  write_file(root / "Assets/E.meta", meta(kG2));
  // The GUID line runs past the first bytes read.
  write_file(root / "Assets/F/Long.cs", "x");
  write_file(root / "Assets/F/Long.cs.meta", "fileFormatVersion: 2\n# " + std::string(240, '-') + "\n" + meta(kG3));
  // Not UTF-8 before the GUID line, so only the deeper copy counts.
  write_file(root / "Assets/G/Bad.cs", "x");
  write_file(root / "Assets/G/Bad.cs.meta", std::string(300, 'x') + "\xFF\n" + meta(kG4));
  write_file(root / "Assets/G/Deeper/Good.cs", "x");
  write_file(root / "Assets/G/Deeper/Good.cs.meta", meta(kG4));
  // None of these .meta files has its asset beside it, so they must not count as hits for kG2.
  // They add 24 folders to the walk, which gives the pool enough work to finish folders out of
  // order.
  for (int i = 0; i < 24; ++i) write_file(root / "Assets" / fmt::format("Filler{}", i) / "f.cs.meta", meta(kG2));

  const auto order = reference_walk(root, "Assets");
  // Picks the candidate that comes earliest in the reference walk. One that the walk does not
  // contain compares as the end and so loses to any that it does. The result is a copy, as the
  // candidates die with the call.
  auto first_of = [&](std::vector<std::string> candidates) {
    return *std::min_element(candidates.begin(), candidates.end(), [&](const auto& a, const auto& b) {
      return std::find(order.begin(), order.end(), a) < std::find(order.begin(), order.end(), b);
    });
  };
  std::vector<std::string> expected_files = {
      first_of({"Assets/B/Two.cs", "Assets/C/Two.cs"}) + " <- a",
      "Assets/F/Long.cs <- a",
      "Assets/G/Deeper/Good.cs <- a",
  };
  std::sort(expected_files.begin(), expected_files.end());
  // None of the declared paths exists, so the GUID is the one way to a hit.
  const std::vector<PackageManifest> manifests = {legacy("a@1.0.0", {{"Assets/Gone/Folder", std::string(kG2)}},
                                                         {{"Assets/Gone/One.cs", std::string(kG1)},
                                                          {"Assets/Gone/Long.cs", std::string(kG3)},
                                                          {"Assets/Gone/Bad.cs", std::string(kG4)}})};

  support::tasks::Pool pool({.name = "legacy-test"});
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    // Run 0 goes without a pool and the other nine share one. All must agree, so the order in
    // which tasks finish must not leak into the result.
    auto found = search(p, manifests, run == 0 ? nullptr : &pool);
    EXPECT_EQ(lines(found.files), expected_files);
    EXPECT_EQ(lines(found.folders), std::vector<std::string>{"Assets/E <- a"});
  }
}

TEST(FindLegacyAssets, NothingToLookFor) {
  // Capturing starts before the project is made, and the whole list of messages is compared, so
  // another Debug message on the way would fail the test too.
  support::log::CaptureSink capture;
  PlanProject p;
  auto found = search(p, {pkg("a@1.0.0")});
  EXPECT_TRUE(found.files.empty() && found.folders.empty());
  EXPECT_EQ(capture.messages(support::log::Level::Debug), (std::vector<std::string>{"There are no legacy assets"}));
}

TEST(ReadMetaGuid, FirstGuidLineDecides) {
  struct Case {
    std::string content;
    bool found;
  };
  // A GUID line starts with "guid: " at the first column, so "guid:" without the space is passed
  // over and the next line counts. Once a line qualifies it decides: the one with 31 digits gives
  // no GUID although a good line follows. With 250 filler bytes and a newline the GUID line covers
  // bytes 251 to 288, and with 255 the two-byte character lies on bytes 255 and 256. The last line
  // needs no newline.
  const Case cases[] = {
      {meta(kG1), true},
      {"guid: " + std::string(kG1), true},
      {"guid:" + std::string(kG1) + "\nguid: " + std::string(kG1) + "\n", true},
      {" guid: " + std::string(kG1) + "\n", false},
      {"guid: " + std::string(kG1.substr(1)) + "\nguid: " + std::string(kG1) + "\n", false},
      {"\xFF\nguid: " + std::string(kG1) + "\n", false},
      {std::string(9000, 'x') + "\nguid: " + std::string(kG1) + "\n", true},
      // Around the end of the first read: a GUID line across it, a character
      // split by it, a bad byte after it.
      {std::string(250, 'x') + "\nguid: " + std::string(kG1) + "\n", true},
      {std::string(255, 'x') + "\xC3\xA9\nguid: " + std::string(kG1) + "\n", true},
      {std::string(300, 'x') + "\xFF\nguid: " + std::string(kG1) + "\n", false},
      {std::string(250, 'x') + "\nguid: " + std::string(kG1), true},
      {"", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / "x.meta", c.content);
    velmoth_vpm::io::ProjectRootIo io(dir.path());
    auto guid = read_meta_guid(io, "x.meta");
    EXPECT_EQ(guid.has_value(), c.found) << c.content.substr(0, 40);
    if (guid) {
      EXPECT_EQ(*guid, *parse_asset_guid(kG1));
    }
  }
  TempDir dir;
  // A file that does not exist gives an empty result, just like a file without a GUID.
  EXPECT_FALSE(read_meta_guid(velmoth_vpm::io::ProjectRootIo(dir.path()), "missing.meta"));
  // The text is 32 characters long including the dash, so a check of the length alone would let it
  // through.
  EXPECT_FALSE(parse_asset_guid("0123456789abcdef-0123456789abcde"));
  EXPECT_FALSE(parse_asset_guid(std::string(kG1) + " "));
}

}  // namespace find_legacy_assets_test
