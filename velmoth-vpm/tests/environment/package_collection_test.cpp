/*
 * Checks how packages are gathered from cached repositories and from user folders. Repositories
 * reach a collection as slots, directly or through a holder keyed by cache path, and a slot
 * without a loaded repository stays in place but adds no packages. User packages are loaded from
 * the folders in the settings, with the log captured to see what was skipped. The last test covers
 * the debug text of cache entries.
 */
#include <velmoth_vpm/environment/package_collection.hpp>

#include <algorithm>
#include <string>

using namespace std::string_literals;
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/log/log.hpp>
#include "../support/package_collection_fixture.hpp"
#include "../support/temp_dir.hpp"

namespace velmoth_vpm::environment {
namespace package_collection_test {

using testing::manifest;
using testing::repository_of;
using ::testing::ElementsAre;

std::string describe(const version::PackageInfo& info) {
  std::string where;
  if (const auto* remote = std::get_if<version::PackageInfo::Remote>(&info.source)) {
    where = remote->repository->repo.view.id.value_or("?");
  } else {
    where = std::get<version::PackageInfo::Local>(info.source).folder->string();
  }
  return info.manifest().name + "@" + info.manifest().version.to_string() + " " + where;
}

TEST(PackageCollection, AllPackagesListsLoadedRepositoriesThenUserPackagesAndSkipsEmptySlots) {
  std::vector<PackageCollection::RepositorySlot> slots;
  // `com.a` comes from both repositories and from a user folder, twice as 1.0.0: the list must
  // keep every one of them, without merging or sorting by name.
  slots.emplace_back(repository_of("repo.a", {manifest("com.a", "1.0.0"), manifest("com.b", "2.0.0")}));
  slots.emplace_back();
  slots.emplace_back(repository_of("repo.c", {manifest("com.a", "1.1.0")}));
  std::vector<UserPackage> users{{"/pkgs/x", manifest("com.x", "0.1.0")}, {"rel/y", manifest("com.a", "1.0.0")}};
  PackageCollection collection(std::move(slots), std::move(users));

  // The infos point into the collection; moving it keeps them valid.
  auto infos = collection.all_packages();
  PackageCollection moved = std::move(collection);
  std::vector<std::string> texts;
  // The texts are made only after the move, so the infos are read while `collection` has already
  // given up its contents.
  for (const auto& i : infos) texts.push_back(describe(i));
  EXPECT_THAT(texts, ElementsAre("com.a@1.0.0 repo.a", "com.b@2.0.0 repo.a", "com.a@1.1.0 repo.c",
                                 "com.x@0.1.0 /pkgs/x", "com.a@1.0.0 rel/y"));

  const auto& first = *moved.repositories()[0];
  // The name must match exactly, letter case included; an unknown name gives null.
  ASSERT_NE(PackageCollection::find_versions(first, "com.b"), nullptr);
  EXPECT_EQ(PackageCollection::find_versions(first, "com.B"), nullptr);
  EXPECT_EQ(PackageCollection::find_versions(first, "com.c"), nullptr);
}

TEST(PackageCollection, FromHolderKeepsItsOrderWithEmptySlotsForUnloadedEntries) {
  // The middle entry is unavailable, so index 1 must be an empty slot and `c` must stay at index 2
  // instead of moving up.
  RepoHolder holder;
  holder.insert("Repos/a.json", RepoCacheEntry{RepoCacheEntry::Loaded{repository_of("a", {})}});
  holder.insert("Repos/b.json", RepoCacheEntry{RepoCacheEntry::Unavailable{}});
  holder.insert("Repos/c.json", RepoCacheEntry{RepoCacheEntry::Loaded{repository_of("c", {})}});
  auto collection = PackageCollection::from(std::move(holder), {});
  ASSERT_EQ(collection.repositories().size(), 3u);
  EXPECT_EQ(collection.repositories()[0]->repo.view.id, "a");
  EXPECT_FALSE(collection.repositories()[1].has_value());
  EXPECT_EQ(collection.repositories()[2]->repo.view.id, "c");
}

TEST(RepoHolder, KeysCompareNameByNameWithBothSeparators) {
  // Either slash separates names and a doubled one counts once. A leading separator is
  // significant, so an absolute path never equals a relative one, and neither letter case nor an
  // extra trailing name is overlooked.
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Repos/a.json", "Repos\\a.json", true},   {"Repos//a.json", "Repos/a.json", true},
      {"/root/Repos/a.json", "\\root\\Repos/a.json", true}, {"/Repos/a.json", "Repos/a.json", false},
      {"Repos/a.json", "Repos/A.json", false},   {"Repos/a.json", "Repos/a.json/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_cache_path(c.a, c.b), c.same) << c.a << " vs " << c.b;

  RepoHolder holder;
  holder.insert("/env/Repos/u.json", RepoCacheEntry{RepoCacheEntry::Unavailable{}});
  // The same path with another separator hits the existing entry: the value is replaced while the
  // key keeps its first spelling.
  holder.insert("/env/Repos\\u.json", RepoCacheEntry{RepoCacheEntry::Loaded{repository_of("later", {})}});
  ASSERT_EQ(holder.size(), 1u);
  EXPECT_EQ(holder.entries()[0].first, "/env/Repos/u.json");
  EXPECT_EQ(holder.entries()[0].second.loaded()->repo.view.id, "later");
}

TEST(UserPackageCollection, SkipsMissingBlankAndBrokenManifestsWithOneWarningEach) {
  testing::TempDir env;
  testing::write_file(env / "good1/package.json", R"({"name": "com.one", "version": "1.0.0"})");
  // The `s` suffix keeps the whole four-character text; as a plain C string it would end at the
  // zero byte. Spaces and zero bytes alone count as blank.
  testing::write_file(env / "blank/package.json", "  \0 "s);
  testing::write_file(env / "broken/package.json", R"({"name": "com.two", )");
  // Starts with a UTF-8 byte order mark, which the loader must accept before the JSON.
  testing::write_file(env / "good2/package.json", "\xEF\xBB\xBF{\"name\": \"com.two\", \"version\": \"2.0.0\"}");
  Settings settings;
  // Relative folders are looked up under the environment folder, the last one is absolute. The
  // loaded packages keep the folder as written here, so `good1` stays relative.
  settings.vpm.as_json.user_package_folders = {"good1", "missing", "blank", "broken", (env / "good2")};

  support::log::CaptureSink sink;
  auto collection = UserPackageCollection::load(settings, io::DefaultEnvironmentIo(env.path()));

  ASSERT_EQ(collection.packages.size(), 2u);
  EXPECT_EQ(collection.packages[0].folder, "good1");
  EXPECT_EQ(collection.packages[0].manifest.name, "com.one");
  EXPECT_EQ(collection.packages[1].folder, env / "good2");
  EXPECT_EQ(collection.packages[1].manifest.version.to_string(), "2.0.0");
  auto warnings = sink.messages(support::log::Level::Warn);
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0], "package.json not found in missing");
  // A blank manifest is reported just like a missing one; only broken JSON gets the load failure
  // text.
  EXPECT_EQ(warnings[1], "package.json not found in blank");
  EXPECT_THAT(warnings[2], ::testing::StartsWith("Failed to load package.json in broken: syntax error loading "));
  for (const auto& r : sink.records()) {
    EXPECT_EQ(r.target, "velmoth_vpm::environment::uesr_package_collection");
    // The flag may be unset or false; either way the warning asks for no toast.
    EXPECT_FALSE(r.gui_toast.value_or(false));
  }
}

TEST(UserPackageCollection, NoFoldersGiveNothingAndNoLog) {
  testing::TempDir env;
  support::log::CaptureSink sink;
  auto collection = UserPackageCollection::load(Settings{}, io::DefaultEnvironmentIo(env.path()));
  EXPECT_TRUE(collection.packages.empty());
  EXPECT_TRUE(sink.records().empty());
}

}  // namespace
}  // namespace velmoth_vpm::environment

namespace velmoth_vpm::environment {
namespace package_collection_test {

TEST(RepoCacheEntryDebug, ShowsHeaderNamesButNeverTheirValues) {
  auto repo = testing::repository_of("com.example", {testing::manifest("com.a", "1.0.0")});
  repo.headers.insert("Authorization", "Bearer s3cret");
  // The quotes belong to the etag itself, which is why they appear escaped in the expected text.
  repo.velmoth = repository::RepositoryCacheMeta{"\"e1\""};
  EXPECT_EQ(support::text::debug_string(RepoCacheEntry{RepoCacheEntry::Loaded{repo}}),
            R"(Loaded(LocalCachedRepository { id: Some("com.example"), url: None, name: None, packages: ["com.a"], )"
            R"(headers: {"Authorization": <redacted>}, etag: Some("\"e1\"") }))");
  // Headers waiting for a download are hidden in the same way as those of a loaded repository.
  EXPECT_EQ(support::text::debug_string(RepoCacheEntry{RepoCacheEntry::NeedsDownload{
                *support::url::Url::parse("https://example.com/i"), {{"X-Key", "s3cret"}}}}),
            R"(NeedsDownload { url: "https://example.com/i", headers: {"X-Key": <redacted>} })");
  EXPECT_EQ(support::text::debug_string(RepoCacheEntry{RepoCacheEntry::Unavailable{}}), "Unavailable");
}

}  // namespace
}  // namespace velmoth_vpm::environment
