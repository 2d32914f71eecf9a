// The package records of the interface made from manifests, and the
// pending-changes payload made from plans that the package engine builds for
// a real project folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include <orvandel/commands/package_info.hpp>
#include <orvandel/commands/pending_changes.hpp>
#include <support/json/writer.hpp>
#include <velmoth_vpm/environment/package_collection.hpp>
#include <velmoth_vpm/unity_project/add_package.hpp>
#include <velmoth_vpm/unity_project/package_lookup.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>

#include "../support/temp_dir.hpp"

namespace package_records_test {

namespace c = orvandel::commands;
namespace json = support::json;
namespace v = velmoth_vpm::version;
namespace up = velmoth_vpm::unity_project;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;

// Sets just the name and version; the other fields keep their defaults, so each test adds only
// what it is about. The parse result is dereferenced unchecked, so `version` must be valid version
// text.
v::PackageManifest manifest(std::string name, std::string_view version) {
  v::PackageManifest m;
  m.name = std::move(name);
  m.version = *v::Version::parse(version);
  return m;
}

// Has the same precondition as `manifest`: the text must parse as a range, because the result is
// dereferenced without a check.
v::VersionRange range(std::string_view text) { return *v::VersionRange::parse(text); }

// Compact text makes key order, nulls and number forms part of every comparison, so reordering
// keys in the record breaks these tests.
std::string info_json(const v::PackageManifest& m) { return json::to_compact(json::Value(c::gui_package_info(m))); }

// Pins the shape for unset fields: optional ones are written as null instead of being left out,
// lists become [], and a missing pre-release or build part is an empty string, not null.
TEST(GuiPackageInfo, MinimalManifest) {
  EXPECT_EQ(info_json(manifest("com.a", "1.0.0")),
            R"({"name":"com.a","display_name":null,"description":null,"keywords":[],)"
            R"("version":{"major":1,"minor":0,"patch":0,"pre":"","build":""},"unity":null,)"
            R"("changelog_url":null,"documentation_url":null,"url":null,"license":null,"dependencies":[],)"
            R"("vpm_dependencies":[],"legacy_packages":[],"is_yanked":false})");
}

TEST(GuiPackageInfo, FullManifestKeepsOnlyWhatTheInterfaceShows) {
  v::PackageManifest m = manifest("com.b", "1.0.0-rc.1+abc");
  m.display_name = "B";
  m.description = "The b package";
  m.unity = v::PartialUnityVersion{2019, 0};
  m.url = *support::url::Url::parse("HTTPS://Example.com/b.zip");
  m.zip_sha_256 = "00ff";
  // A file URL is the one link here that must not reach the interface: the expected changelog_url
  // is null, while the http and https links are kept.
  m.changelog_url = *support::url::Url::parse("file:///tmp/CHANGELOG.md");
  // The dot segment is resolved during parsing, so /b/../b is expected as /b.
  m.documentation_url = *support::url::Url::parse("http://docs.example/b/../b");
  // Entries of `dependencies` come out as name and version text, whereas those of
  // `vpm_dependencies` are reduced to their names.
  m.dependencies.insert("com.unity.z", range("1.2.3"));
  // com.q goes in before com.p on purpose: the expected list is ["com.q","com.p"], so insertion
  // order is kept and nothing is sorted.
  m.vpm_dependencies.insert("com.q", range("^2.0.0"));
  m.vpm_dependencies.insert("com.p", range(">=1.0.0"));
  m.legacy_packages = {"com.old"};
  m.legacy_files.emplace("Assets/Old.dll", std::nullopt);
  m.headers.insert("Authorization", "Bearer secret");
  m.keywords = {"b", "c"};
  // Aliases are joined in front of the keywords without removing duplicates: {"a","b"} and
  // {"b","c"} give ["a","b","b","c"].
  m.velmoth.aliases = {"a", "b"};
  m.velmoth.yanked = v::YankState::reason("broken build");
  m.license = "MIT";
  const std::string text = info_json(m);
  EXPECT_EQ(text,
            R"({"name":"com.b","display_name":"B","description":"The b package","keywords":["a","b","b","c"],)"
            R"("version":{"major":1,"minor":0,"patch":0,"pre":"rc.1","build":"abc"},"unity":[2019,0],)"
            R"("changelog_url":null,"documentation_url":"http://docs.example/b","url":"https://example.com/b.zip",)"
            R"("license":"MIT","dependencies":[{"name":"com.unity.z","version":"1.2.3"}],)"
            R"("vpm_dependencies":["com.q","com.p"],"legacy_packages":["com.old"],"is_yanked":true})");
  // The exact comparison above does not stop the test when it fails, so these two checks still
  // report separately if a header value or the yank reason shows up in the record.
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(text.find("broken"), std::string::npos);
  // Yanked without a reason must still give true; the flag depends on the state, not on there
  // being a text.
  m.velmoth.yanked = v::YankState::no_reason();
  EXPECT_NE(info_json(m).find(R"("is_yanked":true)"), std::string::npos);
}

TEST(GuiPackage, ListKeepsTheInfoKeysThenTheSource) {
  EXPECT_EQ(json::to_compact(c::gui_package_list({})), "[]");
  velmoth_vpm::repository::LocalCachedRepository repo;
  // Only the URL is set, with no id or name, so the expected source uses the URL for both `id` and
  // `display_name`.
  repo.repo.view.url = *support::url::Url::parse("https://vpm.example/index.json");
  const v::PackageManifest remote = manifest("com.r", "2.0.0");
  v::PackageManifest local = manifest("com.l", "0.1.0");
  local.unity = v::PartialUnityVersion{2022, 3};
  // The folder must not appear in the output: a local package's source is the bare string
  // "LocalUser".
  const std::filesystem::path folder = "/home/u/pkgs/com.l";
  const std::vector<v::PackageInfo> list = {v::PackageInfo::remote(remote, repo), v::PackageInfo::local(local, folder)};
  auto with_source = [](const v::PackageManifest& m, std::string_view source) {
    std::string text = info_json(m);
    // Drops the closing brace so that `source` can be appended as the last key of the same object:
    // {...} becomes {...,"source":...}.
    text.pop_back();
    return text + R"(,"source":)" + std::string(source) + "}";
  };
  EXPECT_EQ(json::to_compact(c::gui_package_list(list)),
            "[" +
                with_source(remote,
                            R"({"Remote":{"id":"https://vpm.example/index.json","display_name":"https://vpm.example/index.json"}})") +
                "," + with_source(local, R"("LocalUser")") + "]");
  EXPECT_NE(info_json(local).find(R"("unity":[2022,3])"), std::string::npos);
}

// The list text is written straight from the manifests; it must be the
// value form's text byte for byte, whatever the manifests hold.
TEST(GuiPackage, ListTextIsTheValueFormsText) {
  namespace r = orvandel::records;
  v::PackageManifest bare = manifest("com.bare", "0.0.1");
  v::PackageManifest full = manifest("com.full", "12.345.6789-rc.1.x-y+build.7");
  // Covers each kind of string escaping: quote, backslash, control bytes, tab, newline, and two-
  // and three-byte UTF-8. The space after \x1f matters, since a hex digit there would be read as
  // part of the escape.
  full.display_name =
      "Quote \" back\\slash \x01\x1f tab\t line\n \xc3\xa9\xe2\x82\xac long enough to leave the inline room";
  // Set but empty, which is a different state from the unset description of `bare`.
  full.description = "";
  full.unity = v::PartialUnityVersion{65535, 255};
  full.url = *support::url::Url::parse("https://example.com/a%20b/\"q\".zip?x=1#f");
  full.changelog_url = *support::url::Url::parse("ftp://example.com/CHANGELOG.md");
  full.documentation_url = *support::url::Url::parse("http://docs.example/");
  full.dependencies.insert("com.unity.a", range(">=1.0.0 <2.0.0 || ^3.1"));
  full.dependencies.insert("com.unity.b", range("~1.2"));
  full.vpm_dependencies.insert("com.q", range("^2.0.0"));
  // The quote puts escaping to the test in a dependency's name too, not just in free text.
  full.vpm_dependencies.insert("com.p\"x", range("1.x"));
  full.legacy_packages = {"com.old", "com.older"};
  full.keywords = {"k\u00e9"};
  full.velmoth.aliases = {"alias"};
  full.license = "LicenseRef-\"x\"";
  // With aliases but no keywords here, and the reverse in `keywords_only`, either half of the
  // joined list is empty once, which is where a hand-written comma would go wrong. The empty alias
  // must still count as an element.
  v::PackageManifest aliases_only = manifest("com.aliases", "1.0.0-0");
  aliases_only.velmoth.aliases = {"a", ""};
  aliases_only.velmoth.yanked = v::YankState::no_reason();
  v::PackageManifest keywords_only = manifest("com.keywords", "1.0.0");
  keywords_only.keywords = {"x", "y"};
  // A reason that is present but empty, as opposed to `no_reason` above.
  keywords_only.velmoth.yanked = v::YankState::reason("");

  // The three repositories differ in what identifies them: id and name, URL alone, or nothing at
  // all.
  velmoth_vpm::repository::LocalCachedRepository named;
  named.repo.view.id = "com.example.named";
  named.repo.view.name = "Named \"repo\"";
  velmoth_vpm::repository::LocalCachedRepository url_only;
  url_only.repo.view.url = *support::url::Url::parse("https://vpm.example/index.json");
  velmoth_vpm::repository::LocalCachedRepository nothing;
  const std::filesystem::path folder = "/home/u/pkgs";

  using Info = v::PackageInfo;
  const std::vector<std::vector<Info>> lists = {
      {},
      {Info::local(bare, folder)},
      {Info::remote(full, named)},
      // Runs of one repository, a change of repository, and back.
      {Info::remote(bare, named), Info::remote(full, named), Info::remote(aliases_only, url_only),
       Info::local(keywords_only, folder), Info::remote(keywords_only, url_only), Info::remote(bare, nothing),
       Info::remote(full, named), Info::local(full, folder)},
  };
  for (const auto& list : lists) {
    const std::string expected = json::to_compact(c::gui_package_list(list));
    EXPECT_EQ(r::gui_package_list_text(list), expected);
    // Equality alone would pass if both writers made the same malformed text, so the expected text
    // must also parse.
    EXPECT_TRUE(json::parse(expected).has_value()) << expected;
  }
}

// A project on a 2022.3 editor with these files.
up::UnityProject project_of(const TempDir& dir, std::string_view vpm_manifest,
                            std::initializer_list<std::string_view> files = {}) {
  // Both project files have to be on disk before `load` is called below.
  write_file(dir / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
  write_file(dir / "Packages/vpm-manifest.json", vpm_manifest);
  for (auto f : files) write_file(dir / f, "x");
  return std::move(*up::UnityProject::load(dir.path()));
}

velmoth_vpm::environment::PackageCollection collection_of(std::vector<v::PackageManifest> manifests) {
  velmoth_vpm::repository::LocalCachedRepository repo;
  repo.repo.view.id = "com.example.repo";
  for (auto& m : manifests) {
    velmoth_vpm::repository::PackageVersions versions;
    // Starts from the versions already stored under this name, because the insert below replaces
    // the whole entry. Manifests for 1.0.0 and 1.1.0 of one package thus end up in one entry with
    // two versions; a repeated version keeps the later manifest.
    if (const auto* present = repo.repo.view.packages.find(m.name)) versions = *present;
    // Name and version are copied out first, since `m` is moved from before the name is used
    // again.
    auto name = m.name;
    auto version = m.version;
    versions.versions.insert_or_assign(version, std::move(m));
    repo.repo.view.packages.insert(std::move(name), std::move(versions));
  }
  std::vector<velmoth_vpm::environment::PackageCollection::RepositorySlot> slots;
  slots.emplace_back(std::move(repo));
  return velmoth_vpm::environment::PackageCollection(std::move(slots), {});
}

// The payload with its two maps sorted by name, as compact JSON.
std::string payload_text(c::PendingChangesPayload p) {
  auto by_name = [](const auto& a, const auto& b) { return a.first < b.first; };
  // The payload is taken by value, so sorting leaves the caller's copy alone. The legacy file and
  // folder lists are not sorted, so their order is still compared.
  std::sort(p.package_changes.begin(), p.package_changes.end(), by_name);
  std::sort(p.conflicts.begin(), p.conflicts.end(), by_name);
  return json::to_compact(p.to_json());
}

TEST(PendingChangesFromPlans, InstallWithLegacyAssetsAndPackages) {
  TempDir dir;
  // com.old is locked and com.n names it as a legacy package, so installing com.n must also remove
  // it with the reason "Legacy". Writing a.txt is what makes the legacy folder exist.
  auto project = project_of(dir, R"({"dependencies": {}, "locked": {"com.old": {"version": "1.0.0"}}})",
                            {"Assets/Old.dll", "Assets/OldFolder/a.txt"});
  v::PackageManifest n = manifest("com.n", "1.0.0");
  n.legacy_packages = {"com.old"};
  n.legacy_files.emplace("Assets/Old.dll", std::nullopt);
  n.legacy_folders.emplace("Assets/OldFolder", std::nullopt);
  auto collection = collection_of({n});
  const v::Version version = n.version;
  auto found = up::find_package_by_name(collection, "com.n", v::VersionSelector::specific(version));
  ASSERT_TRUE(found);
  const std::vector<v::PackageInfo> requested{*found};
  auto plan = up::add_packages(project, collection, requested, {}, up::AddPackageMode::AddAsDependency, false);
  ASSERT_TRUE(plan) << plan.error().message();

  // The version number 12 passes straight through, and an install carries the same keys as the
  // package record, without the `source` of the list form.
  EXPECT_EQ(payload_text(c::PendingChangesPayload::from_changes(*plan, 12)),
            R"({"changes_version":12,"package_changes":[)"
            R"(["com.n",{"InstallNew":{"name":"com.n","display_name":null,"description":null,"keywords":[],)"
            R"("version":{"major":1,"minor":0,"patch":0,"pre":"","build":""},"unity":null,"changelog_url":null,)"
            R"("documentation_url":null,"url":null,"license":null,"dependencies":[],"vpm_dependencies":[],)"
            R"("legacy_packages":["com.old"],"is_yanked":false}}],)"
            R"(["com.old",{"Remove":"Legacy"}]],)"
            R"("remove_legacy_files":["Assets/Old.dll"],"remove_legacy_folders":["Assets/OldFolder"],"conflicts":[]})");
}

TEST(PendingChangesFromPlans, RangeOnlyInstallsAreLeftOutAndConflictsKept) {
  {
    TempDir dir;
    // com.a is already locked at the requested version but is no dependency yet, so adding it
    // changes nothing except the dependency range.
    auto project = project_of(dir, R"({"dependencies": {}, "locked": {"com.a": {"version": "1.4.0"}}})");
    auto collection = collection_of({manifest("com.a", "1.4.0")});
    const v::Version version = *v::Version::parse("1.4.0");
    const std::vector<v::PackageInfo> requested{
        *up::find_package_by_name(collection, "com.a", v::VersionSelector::specific(version))};
    auto plan = up::add_packages(project, collection, requested, {}, up::AddPackageMode::AddAsDependency, false);
    ASSERT_TRUE(plan) << plan.error().message();
    // Shows that the plan is not empty, so the empty `package_changes` below comes from
    // `from_changes` leaving the entry out.
    ASSERT_EQ(plan->package_changes.size(), 1u);  // the dependency range only
    EXPECT_EQ(payload_text(c::PendingChangesPayload::from_changes(*plan, 1)),
              R"({"changes_version":1,"package_changes":[],"remove_legacy_files":[],"remove_legacy_folders":[],"conflicts":[]})");
  }
  {
    TempDir dir;
    // Removing com.x leaves com.d without a user, hence "Unused", while com.y still needs com.x,
    // hence the conflict listed under com.x.
    auto project = project_of(dir, R"({"dependencies": {}, "locked": {)"
                                   R"("com.x": {"version": "1.0.0", "dependencies": {"com.d": "^1"}},)"
                                   R"("com.d": {"version": "1.0.0"},)"
                                   R"("com.y": {"version": "1.0.0", "dependencies": {"com.x": "^1"}}}})");
    // com.y is absent from the collection, so the conflict has to be found from the project's
    // locked dependencies.
    auto collection = collection_of({manifest("com.x", "1.0.0"), manifest("com.d", "1.0.0")});
    const std::vector<std::string> remove{"com.x"};
    auto plan = up::add_packages(project, collection, {}, remove, up::AddPackageMode::AutoDetect, false);
    ASSERT_TRUE(plan) << plan.error().message();
    // The largest unsigned 32-bit value must be written in full, not as a negative or rounded
    // number.
    EXPECT_EQ(payload_text(c::PendingChangesPayload::from_changes(*plan, 4294967295u)),
              R"({"changes_version":4294967295,"package_changes":[["com.d",{"Remove":"Unused"}],["com.x",{"Remove":"Requested"}]],)"
              R"("remove_legacy_files":[],"remove_legacy_folders":[],)"
              R"("conflicts":[["com.x",{"packages":["com.y"],"unity_conflict":false,"unlocked_names":[]}]]})");
  }
}

TEST(PendingChangesFromPlans, LegacyPathsThatAreNotUtf8) {
  up::PendingProjectChanges plan;
  // The bytes ED A0 80 would decode to U+D800, which valid UTF-8 does not allow.
  plan.remove_legacy_files.push_back({"Assets/\xed\xa0\x80.dll", "com.n"});  // an encoded lone surrogate
  plan.remove_legacy_folders.push_back({"Assets/ok", "com.n"});
  auto payload = c::PendingChangesPayload::from_changes(plan, 2);
  // The bad path must stay in the list with its invalid bytes replaced by U+FFFD, so the user
  // still sees that a file will go. How many replacement characters appear is left open.
  ASSERT_EQ(payload.remove_legacy_files.size(), 1u);
  EXPECT_EQ(payload.remove_legacy_files[0].find("\xed"), std::string::npos);
  EXPECT_NE(payload.remove_legacy_files[0].find("\xef\xbf\xbd"), std::string::npos);
  EXPECT_EQ(payload.remove_legacy_folders, std::vector<std::string>{"Assets/ok"});
}

}  // namespace
