// The template list on temporary data folders: the built-ins, the template
// files (names, ids, the migration of the older extensions), the legacy
// folders, and the availability pass over base chains.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/version/range.hpp>
#include <velmoth_vpm/version/unity_version.hpp>

#include <orvandel/templates/template_list.hpp>

#include "../support/temp_dir.hpp"

namespace template_list_test {

namespace fs = std::filesystem;
namespace log = support::log;
namespace tpl = orvandel::templates;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using velmoth_vpm::version::UnityVersion;

// Builds data folders under a temporary root and checks what load_templates and
// read_template_files make of them, both as returned entries and as log records of the templates
// target. A loaded list opens with the three built-ins, so file templates are looked for from
// index 3 on and legacy folders after those. The order in which a folder is listed is not fixed,
// so tests sort the results, key them by path or read the order first. The availability cases stay
// off the disk: they append hand-made entries to the built-ins and call resolve_availability
// directly.
UnityVersion uv(std::string_view text) { return *UnityVersion::parse(text); }

// Keeps the order, so comparing these texts checks the order of the versions as well as which ones
// are there.
std::vector<std::string> texts(const std::vector<UnityVersion>& versions) {
  std::vector<std::string> out;
  for (const auto& v : versions) out.push_back(v.to_string());
  return out;
}

/// A template file's text; `extra` adds members such as an id or a range.
std::string template_text(std::string_view name, std::string_view base, std::string_view extra = "") {
  // Doubled braces print one brace, so the text ends in the closing brace of the JSON object. The
  // comma is added only when there is something in `extra`, as a trailing comma would not be valid
  // JSON. Nothing is escaped: a quote or backslash in `name` or `base` would break the text.
  return fmt::format(R"({{"$type": "com.orvandel.companion.custom-template", "formatVersion": "1.0", )"
                     R"("displayName": "{}", "base": "{}"{}{}}})",
                     name, base, extra.empty() ? "" : ", ", extra);
}

// The legacy folder test expects exactly one version, 2022.3.22f1, from this text.
constexpr std::string_view kVersionFile = "m_EditorVersion: 2022.3.22f1\nm_EditorVersionWithRevision: 2022.3.22f1 (abc)\n";

// GoogleTest makes a new fixture for each test, so every test starts with an empty folder, no
// captured records and its own pool.
class TemplateList : public ::testing::Test {
 protected:
  // `root` is declared before `io`, so its folder exists by the time its path is handed over here.
  // Swapping the two members would read `root` before it is constructed.
  TemplateList() : io(root.path()) {}

  void write_template(std::string_view file_name, std::string_view text) const {
    write_file(root / tpl::templates_folder / file_name, text);
  }
  /// A legacy folder with a package.json and this ProjectVersion.txt.
  void write_legacy(std::string_view name, std::string_view version_file = kVersionFile) const {
    // An empty JSON object is enough, since the tests ask only that a regular file of this name is
    // there.
    write_file(root / "Templates" / name / "package.json", "{}");
    write_file(root / "Templates" / name / "ProjectSettings/ProjectVersion.txt", version_file);
  }
  /// The names of a folder in the order the file access lists them.
  std::vector<std::string> listed(const fs::path& folder) const {
    std::vector<std::string> names;
    auto dir = io.read_dir(folder);
    EXPECT_TRUE(dir.has_value());
    // Tests whether the folder could be opened, which does not change inside the loop; the break
    // below is what ends it.
    while (dir) {
      auto e = dir->next();
      // There are two layers to check: the outer one is empty when reading failed, the inner one
      // when no entry is left. Either ends the listing.
      if (!e || !*e) break;
      names.push_back((*e)->file_name().string());
    }
    return names;
  }
  std::vector<std::string> messages(log::Level level) const {
    std::vector<std::string> out;
    for (const auto& r : capture.records()) {
      // The level must match exactly, so a warning does not show up among the infos, and records
      // of other targets are left out.
      if (r.target == tpl::templates_target && r.level == level) out.push_back(r.message);
    }
    return out;
  }
  // The versions given here are the ones Blank offers; with the default it offers none.
  std::vector<tpl::ProjectTemplate> load(const std::vector<UnityVersion>& versions = {}) {
    auto list = tpl::load_templates(io, versions, blocking);
    EXPECT_TRUE(list.has_value());
    // After a failed load the caller gets an empty list, so its own size assertion stops the test
    // before an entry is indexed.
    return list ? std::move(*list) : std::vector<tpl::ProjectTemplate>();
  }

  TempDir root;
  velmoth_vpm::io::DefaultEnvironmentIo io;
  // Collects records from here to the end of the test. A test that lists twice has to call clear()
  // in between to see the second listing alone.
  log::CaptureSink capture;
  support::tasks::Pool blocking{{.name = "test-blocking"}};
};

TEST_F(TemplateList, AnEmptyDataFolderGivesTheThreeBuiltInsAndLogsNothing) {
  // Runs once without versions and once with two, the newer first. Blank must return them as given
  // and unsorted, while the two VIRoze entries keep their own four versions in both runs.
  for (const std::vector<UnityVersion>& given :
       {std::vector<UnityVersion>{}, std::vector<UnityVersion>{uv("2022.3.22f1"), uv("2019.4.31f1")}}) {
    const auto list = load(given);
    ASSERT_EQ(list.size(), 3u);
    const std::vector<std::string> viroze = {"2019.4.31f1", "2022.3.6f1", "2022.3.22f1", "6000.0.67f1"};
    EXPECT_EQ(list[0].id, "com.quenwick7.velmoth.viroze.avatars");
    EXPECT_EQ(list[0].display_name, "VIRoze Avatars");
    EXPECT_EQ(texts(list[0].unity_versions), viroze);
    EXPECT_EQ(list[1].id, "com.quenwick7.velmoth.viroze.worlds");
    EXPECT_EQ(list[1].display_name, "VIRoze Worlds");
    EXPECT_EQ(texts(list[1].unity_versions), viroze);
    EXPECT_EQ(list[2].id, "com.quenwick7.velmoth.blank");
    EXPECT_EQ(list[2].display_name, "Blank");
    EXPECT_EQ(list[2].unity_versions, given);
    for (const auto& t : list) {
      EXPECT_TRUE(t.available);
      // A built-in has none of the three optional members; one being set is enough to fail.
      EXPECT_FALSE(t.content || t.source_path || t.update_date);
    }
  }
  // A templates folder that does not exist is a normal state and gives no warning, unlike one that
  // exists but cannot be opened.
  EXPECT_TRUE(capture.records().empty());
}

TEST_F(TemplateList, TwoFilesWithOneIdGiveOneEntryAtTheFirstPlaceWithTheSecondsContent) {
  const std::string id = R"("id": "com.example.same")";
  write_template("a.orvandel-template", template_text("A", "com.quenwick7.velmoth.blank", id));
  write_template("b.orvandel-template", template_text("B", "com.quenwick7.velmoth.blank", id));
  write_template("c.orvandel-template", template_text("C", "com.quenwick7.velmoth.blank", R"("id": "com.example.other")"));
  // The file system decides the order, so the expectation is computed from the same file access
  // the loader reads through. If the order is b, c, a, then `same` becomes {b, a} and
  // `expected_ids` becomes {same, other}; the entry at index 3 must then carry the content of a.
  const auto order = listed(root / tpl::templates_folder);
  std::vector<std::string> same;  // a and b, in listing order
  std::vector<std::string> expected_ids;
  for (const auto& name : order) {
    if (name == "c.orvandel-template") {
      expected_ids.push_back("com.example.other");
    } else {
      // The shared id takes its place in the list at the first of the two files; the second adds
      // no place of its own.
      if (same.empty()) expected_ids.push_back("com.example.same");
      same.push_back(name);
    }
  }

  const auto list = load();
  // Three built-ins and two entries from three files, as a and b share one.
  ASSERT_EQ(list.size(), 5u);
  std::vector<std::string> ids;
  for (std::size_t i = 3; i < list.size(); ++i) ids.push_back(list[i].id);
  EXPECT_EQ(ids, expected_ids);
  // The merged entry is at index 3 unless c was listed before both a and b, which moves it to
  // index 4.
  const auto& merged = list[3 + (expected_ids[0] == "com.example.same" ? 0 : 1)];
  // For a template file the source path is relative to the data folder and names the file whose
  // content won, which is the second one listed.
  EXPECT_EQ(merged.source_path, fs::path("velmoth/templates") / same[1]);
  EXPECT_EQ(merged.display_name, same[1] == "a.orvandel-template" ? "A" : "B");
  EXPECT_EQ(merged.content->display_name, merged.display_name);
}

TEST_F(TemplateList, AFileWithoutAnIdGetsANewUserIdOnEveryBuild) {
  write_template("x.orvandel-template", template_text("X", "com.quenwick7.velmoth.blank"));
  std::vector<std::string> ids;
  // Loads the same unchanged file twice, so equal ids would mean that the id comes from the name
  // or the content.
  for (int i = 0; i < 2; ++i) {
    const auto list = load();
    ASSERT_EQ(list.size(), 4u);
    const std::string& id = list[3].id;
    // The prefix has 27 characters and 32 hex digits follow, which makes 59.
    ASSERT_EQ(id.size(), 59u) << id;
    EXPECT_TRUE(id.starts_with("com.quenwick7.velmoth.user.")) << id;
    // Searching from position 27 skips the prefix; npos means that the rest is lower-case hex
    // throughout.
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 27), std::string::npos) << id;
    ids.push_back(id);
  }
  EXPECT_NE(ids[0], ids[1]);
}

// --- availability -------------------------------------------------------

struct FileTemplate {
  std::string id;
  std::string base;
  // Without a range the entry keeps every version its base offers.
  std::optional<std::string> range;
};

// Available with no versions is a different outcome from unavailable: the first is a good chain
// whose range accepts nothing, the second a chain that reaches no built-in.
struct Outcome {
  bool available;
  std::vector<std::string> versions;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// GoogleTest finds this through the namespace of Outcome, so it must stay in the same one;
// otherwise a failure would print raw bytes.
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << (o.available ? "available" : "unavailable") << " [" << fmt::format("{}", fmt::join(o.versions, ", ")) << "]";
}

struct ChainCase {
  std::string name;
  std::vector<FileTemplate> files;
  // Keyed by id, so the ids within one case must differ: resolve() would overwrite the earlier of
  // two equal ones.
  std::map<std::string, Outcome> expected;
};

/// The built-ins (blank with 2022.3.22f1 and 2019.4.31f1) and these files,
/// availability resolved; the outcome of each file by id.
std::map<std::string, Outcome> resolve(const std::vector<FileTemplate>& files) {
  // Newest first on purpose of the check: a result in another order would show that the versions
  // were sorted on the way.
  const std::vector<UnityVersion> blank = {uv("2022.3.22f1"), uv("2019.4.31f1")};
  auto list = tpl::builtin_templates(blank);
  for (const auto& f : files) {
    tpl::PellixTemplateContent content;
    content.display_name = f.id;
    content.base = tpl::TemplateId{f.base};
    // The range text is dereferenced unchecked, so every range in the cases has to parse.
    if (f.range) content.unity_version = *velmoth_vpm::version::VersionRange::parse(*f.range);
    tpl::ProjectTemplate t;
    t.display_name = f.id;
    t.id = f.id;
    t.content = std::move(content);
    list.push_back(std::move(t));
  }
  // Runs after all files are appended, because a base may stand later in the list than the entry
  // that names it.
  tpl::resolve_availability(list);
  std::map<std::string, Outcome> out;
  for (std::size_t i = 3; i < list.size(); ++i) out[list[i].id] = Outcome{list[i].available, texts(list[i].unity_versions)};
  return out;
}

TEST(TemplateAvailability, FollowsEachChainToABuiltIn) {
  const std::string avatars = "com.quenwick7.velmoth.viroze.avatars";
  const std::string blank = "com.quenwick7.velmoth.blank";
  const Outcome none{false, {}};
  // Each range filters what the base offers. The VIRoze list is 2019.4.31f1, 2022.3.6f1,
  // 2022.3.22f1 and 6000.0.67f1: ">=2022" on it leaves the last three for `a`, and "<6000" on top
  // of that leaves `b` the two 2022 ones. Files in a circle reach no built-in, so they stay
  // unavailable, as does a file whose chain leads into the circle.
  const std::vector<ChainCase> cases = {
      {"avatars from 2022.3.22", {{"a", avatars, ">=2022.3.22"}}, {{"a", {true, {"2022.3.22f1", "6000.0.67f1"}}}}},
      {"blank without a range", {{"a", blank, std::nullopt}}, {{"a", {true, {"2022.3.22f1", "2019.4.31f1"}}}}},
      // The later file is the base of the earlier one: settled in a second pass.
      {"on an available file template",
       {{"b", "a", "<6000"}, {"a", avatars, ">=2022"}},
       {{"a", {true, {"2022.3.6f1", "2022.3.22f1", "6000.0.67f1"}}}, {"b", {true, {"2022.3.6f1", "2022.3.22f1"}}}}},
      {"a range accepting nothing", {{"a", avatars, ">=7000"}}, {{"a", {true, {}}}}},
      {"a missing base",
       {{"a", "com.example.gone", std::nullopt}, {"b", "a", std::nullopt}},
       {{"a", none}, {"b", none}}},
      {"a legacy base", {{"a", "com.quenwick7.velmoth.zur.Old", std::nullopt}}, {{"a", none}}},
      {"two files naming each other", {{"a", "b", std::nullopt}, {"b", "a", std::nullopt}}, {{"a", none}, {"b", none}}},
      {"a chain into a circle",
       {{"c", "a", std::nullopt}, {"a", "b", std::nullopt}, {"b", "a", std::nullopt}},
       {{"a", none}, {"b", none}, {"c", none}}},
      // Each file's base comes after it: one walk settles them all.
      {"a chain listed from its top",
       {{"d", "c", "<6000"}, {"c", "b", std::nullopt}, {"b", "a", std::nullopt}, {"a", avatars, ">=2022"}},
       {{"a", {true, {"2022.3.6f1", "2022.3.22f1", "6000.0.67f1"}}},
        {"b", {true, {"2022.3.6f1", "2022.3.22f1", "6000.0.67f1"}}},
        {"c", {true, {"2022.3.6f1", "2022.3.22f1", "6000.0.67f1"}}},
        {"d", {true, {"2022.3.6f1", "2022.3.22f1"}}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(c.files), c.expected) << c.name;
}

// --- file names and migration ---------------------------------------------

TEST_F(TemplateList, OnlyRegularFilesWithATemplateExtensionAreRead) {
  const std::string text = template_text("T", "com.quenwick7.velmoth.blank");
  // Two of these seven names count. The extension is compared with its case and must end the name,
  // so the capitalised ones, ".bak" and the plural are passed over, while a name that is nothing
  // but the extension is read.
  for (const char* name : {"a.orvandel-template", ".orvandel-template", "A.Orvandel-Template", "b.PELLIXTEMPLATE",
                           "c.orvandel-template.bak", "d.orvandel-templates", "e.json"}) {
    write_template(name, text);
  }
  // Has the right extension and type but does not parse, which accounts for the one warning
  // expected below.
  write_template("broken.orvandel-template", "{");
  fs::create_directories(root / tpl::templates_folder / "folder.orvandel-template");
  // Opening a pipe for reading waits for a writer, so the entry's type has to be checked before it
  // is opened; otherwise this test would hang.
  ASSERT_EQ(::mkfifo((root / tpl::templates_folder / "pipe.orvandel-template").c_str(), 0600), 0);
  // The target is a readable template, so the link is left out for being a link and not for what
  // it points to.
  fs::create_symlink(root / tpl::templates_folder / "a.orvandel-template",
                     root / tpl::templates_folder / "link.orvandel-template");

  std::vector<std::string> paths;
  for (const auto& f : tpl::read_template_files(io)) paths.push_back(f.path.string());
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"velmoth/templates/.orvandel-template", "velmoth/templates/a.orvandel-template"}));
  const auto warnings = messages(log::Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("Error loading template at velmoth/templates/broken.orvandel-template: ")) << warnings[0];
  EXPECT_TRUE(messages(log::Level::Info).empty());
}

TEST_F(TemplateList, OlderExtensionsAreMigratedAndTheNextListingFindsTheNewName) {
  const fs::path folder = root / tpl::templates_folder;
  write_template("old.brackwell-template", template_text("Old", "com.quenwick7.velmoth.blank"));
  // A name that is only the old extension must become just the new one, with nothing in front.
  write_template(".pellixtemplate", template_text("Bare", "com.quenwick7.velmoth.blank"));
  write_template("broken.pellixtemplate", "not json");

  // The paths are those after the rename, so the first listing already reports the new names.
  std::map<std::string, std::string> first;  // path -> display name
  for (const auto& f : tpl::read_template_files(io)) first[f.path.string()] = f.content.display_name;
  EXPECT_EQ(first, (std::map<std::string, std::string>{{"velmoth/templates/.orvandel-template", "Bare"},
                                                       {"velmoth/templates/old.orvandel-template", "Old"}}));
  auto infos = messages(log::Level::Info);
  std::sort(infos.begin(), infos.end());
  EXPECT_EQ(infos, (std::vector<std::string>{
                       "migrated legacy template velmoth/templates/.pellixtemplate → velmoth/templates/.orvandel-template",
                       "migrated legacy template velmoth/templates/old.brackwell-template → "
                       "velmoth/templates/old.orvandel-template"}));
  EXPECT_FALSE(fs::exists(folder / "old.brackwell-template"));
  EXPECT_FALSE(fs::exists(folder / ".pellixtemplate"));
  EXPECT_TRUE(fs::exists(folder / "broken.pellixtemplate"));  // a file that does not read keeps its name

  // Drops the two migration records, so that the check for infos below speaks of the second
  // listing alone.
  capture.clear();
  std::map<std::string, std::string> second;
  for (const auto& f : tpl::read_template_files(io)) second[f.path.string()] = f.content.display_name;
  EXPECT_EQ(second, first);
  EXPECT_TRUE(messages(log::Level::Info).empty());
}

TEST_F(TemplateList, AMigrationOntoAnExistingFileLeavesBothFiles) {
  const fs::path folder = root / tpl::templates_folder;
  // Kept as text so that the file can be compared byte for byte after the refused rename.
  const std::string current = template_text("Current", "com.quenwick7.velmoth.blank", R"("id": "com.example.current")");
  write_template("x.orvandel-template", current);
  write_template("x.pellixtemplate", template_text("Older", "com.quenwick7.velmoth.blank"));

  // Both files are listed; the older one stays under its old path because its rename did not
  // happen. A rename that replaced its target would have lost "Current".
  std::map<std::string, std::string> listed_files;
  for (const auto& f : tpl::read_template_files(io)) listed_files[f.path.string()] = f.content.display_name;
  EXPECT_EQ(listed_files, (std::map<std::string, std::string>{{"velmoth/templates/x.orvandel-template", "Current"},
                                                              {"velmoth/templates/x.pellixtemplate", "Older"}}));
  const auto warnings = messages(log::Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("failed to migrate velmoth/templates/x.pellixtemplate to .orvandel-template: "))
      << warnings[0];
  EXPECT_EQ(read_file(folder / "x.orvandel-template"), current);
  EXPECT_TRUE(fs::exists(folder / "x.pellixtemplate"));
}

TEST_F(TemplateList, ATemplatesFolderThatCannotBeListedIsReported) {
  // A link to itself: there, but never a folder that can be opened.
  fs::create_directories(root / "velmoth");
  // The relative target is resolved from the folder of the link, so it names the link itself and
  // opening it fails with too many levels of links.
  fs::create_symlink("templates", root / "velmoth/templates");
  EXPECT_TRUE(tpl::read_template_files(io).empty());
  const auto warnings = messages(log::Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("failed to read velmoth/templates directory velmoth/templates: ")) << warnings[0];
}

// --- legacy folders -------------------------------------------------------

TEST_F(TemplateList, LegacyFoldersNeedARegularPackageJsonAndALoadableProject) {
  write_legacy("Good");
  // Leads to a loadable folder, yet gives no entry and no warning: a linked folder is not
  // followed.
  fs::create_directory_symlink(root / "Templates/Good", root / "Templates/Linked");
  write_file(root / "Templates/NoPackage/ProjectSettings/ProjectVersion.txt", kVersionFile);
  write_file(root / "Templates/PackageFolder/ProjectSettings/ProjectVersion.txt", kVersionFile);
  fs::create_directories(root / "Templates/PackageFolder/package.json");
  write_file(root / "Templates/PackageLink/ProjectSettings/ProjectVersion.txt", kVersionFile);
  fs::create_symlink(root / "Templates/Good/package.json", root / "Templates/PackageLink/package.json");
  // Passes the package.json check and fails only when its version is parsed, so this is the folder
  // that gives the warning.
  write_legacy("Broken", "m_EditorVersion: not-a-version\n");
  // The byte 0xff makes the name invalid UTF-8; such a folder is passed over without a warning.
  write_legacy("Bad\xff");
  write_file(root / "Templates/file.txt", "");
  write_template("t.orvandel-template", template_text("T", "com.quenwick7.velmoth.blank"));

  const auto list = load();
  // Three built-ins, the file template T, and Good as the one legacy folder left.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[3].display_name, "T");  // file templates come before every legacy one
  const auto& legacy = list[4];
  EXPECT_EQ(legacy.display_name, "Good");
  // The id is a fixed prefix and the folder name, so it stays the same from load to load, unlike
  // that of a file without an id.
  EXPECT_EQ(legacy.id, "com.quenwick7.velmoth.zur.Good");
  EXPECT_EQ(texts(legacy.unity_versions), std::vector<std::string>{"2022.3.22f1"});
  // For a legacy folder the source path includes the root, where that of a template file is
  // relative to it.
  EXPECT_EQ(legacy.source_path, root / "Templates/Good");
  EXPECT_TRUE(legacy.available);
  EXPECT_FALSE(legacy.content || legacy.update_date);
  const auto warnings = messages(log::Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("failed to load user template Broken: ")) << warnings[0];
}

}  // namespace template_list_test
