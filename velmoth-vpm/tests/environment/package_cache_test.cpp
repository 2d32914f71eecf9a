/*
 * Checks the clearing of the package cache, first the file name test alone and then whole runs
 * over a temporary environment folder on the real file system. The runs compare folder listings
 * afterwards, so both a file wrongly kept and one wrongly deleted show up.
 */
#include <velmoth_vpm/environment/package_cache.hpp>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

namespace velmoth_vpm::environment {
namespace package_cache_test {

namespace t = velmoth_vpm::testing;

TEST(PackageCacheNames, MatchPrefixAndSuffixExactly) {
  // The part between prefix and suffix may be empty, as in `velmoth-.zip`, but `velmoth.zip` lacks
  // the hyphen of the prefix. Letter case counts at both ends.
  struct Case {
    const char* name;
    bool matches;
  } cases[] = {
      {"velmoth-com.a-1.0.0.zip", true}, {"velmoth-com.a-1.0.0.zip.sha256", true}, {"velmoth-.zip", true},
      {"velmoth-.zip.sha256", true},     {"velmoth.zip", false},                   {"VELMOTH-com.a-1.0.0.zip", false},
      {"velmoth-com.a-1.0.0.ZIP", false}, {"velmoth-com.a.zip.tmp", false},        {"xvelmoth-a.zip", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_package_cache_file_name(c.name), c.matches) << c.name;
}

TEST(ClearPackageCache, DeletesOnlyArchivesAndSideFilesInPackageFolders) {
  t::TempDir env;
  // Matching names that must survive: an archive directly in `Repos`, outside any package folder,
  // and a folder called `velmoth-dir.zip`.
  for (const char* f : {"Repos/vir-official.json", "Repos/velmoth-top-1.0.0.zip", "Repos/com.a/velmoth-com.a-1.0.0.zip",
                        "Repos/com.a/velmoth-com.a-1.0.0.zip.sha256", "Repos/com.a/notes.txt",
                        "Repos/com.a/VELMOTH-com.a-2.0.0.zip", "Repos/com.a/velmoth-dir.zip/inner",
                        "Repos/com.b/velmoth-.zip"}) {
    t::write_file(env / f, "x");
  }
  // The link has a matching name too, yet it must stay, as must its target.
  std::filesystem::create_symlink(env / "Repos/com.a/notes.txt", env / "Repos/com.a/velmoth-link.zip");
  support::tasks::Pool pool;
  io::DefaultEnvironmentIo io(env.path());

  ASSERT_TRUE(clear_package_cache(io, pool));
  EXPECT_EQ(t::listing(env / "Repos"), "com.a com.b velmoth-top-1.0.0.zip vir-official.json");
  EXPECT_EQ(t::listing(env / "Repos/com.a"), "VELMOTH-com.a-2.0.0.zip notes.txt velmoth-dir.zip velmoth-link.zip");
  // The emptied package folder itself is kept.
  EXPECT_EQ(t::listing(env / "Repos/com.b"), "");
  // Nothing left to delete: a second run succeeds too.
  EXPECT_TRUE(clear_package_cache(io, pool));
}

TEST(ClearPackageCache, AMissingReposFolderIsAnError) {
  t::TempDir env;
  support::tasks::Pool pool;
  auto cleared = clear_package_cache(io::DefaultEnvironmentIo(env.path()), pool);
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().kind, support::error::ErrorKind::NotFound);
}

}  // namespace
}  // namespace velmoth_vpm::environment
