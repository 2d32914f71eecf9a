// The automatic backup before an apply, with the real collector and
// compressor: the archive's name from the project folder and the local
// stamp, what goes in, the archive format by `backupFormat` (entry for entry
// what the compressor makes with that method and option), and an archive of
// the same second that is kept.

#include <orvandel/commands/project/auto_backup.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/zip/archive.hpp>

#include <orvandel/compressor/compressor.hpp>
#include <orvandel/utils/backup_tree.hpp>

#include "../../support/temp_dir.hpp"
#include "apply_fixture.hpp"

namespace auto_backup_test {

namespace fs = std::filesystem;
namespace compressor = orvandel::compressor;
using apply_fixture::fixed_now;
using apply_fixture::local_stamp;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

/// Each entry as (name, method, compressed size, CRC-32).
using EntryRow = std::tuple<std::string, int, std::uint64_t, std::uint32_t>;
// An archive that can't be opened adds a test failure and gives an empty list. Rows keep the order
// of `entries()`, so comparing two results compares entry order too, while times and attributes
// are left out.
std::vector<EntryRow> entries_of(const fs::path& archive) {
  auto opened = support::zip::ZipArchive::open_file(archive);
  EXPECT_TRUE(opened.has_value()) << archive;
  std::vector<EntryRow> out;
  if (!opened) return out;
  for (const auto& e : opened->entries()) {
    // The raw name stands in when an entry has no decoded one. The method becomes an int so that
    // the row is a plain tuple with ready-made equality.
    out.emplace_back(e.name.value_or(e.raw_name), static_cast<int>(e.method), e.compressed_size, e.crc32);
  }
  return out;
}
std::vector<std::string> names_of(const fs::path& archive) {
  std::vector<std::string> out;
  for (const auto& e : entries_of(archive)) out.push_back(std::get<0>(e));
  return out;
}

// The project holds one example for each collecting rule: a locked and an unlocked package, a
// Library file that is kept and one that is not, and a Temp file. Tests change `config` or
// `backups` first and then call `backup()`.
class AutoBackup : public ::testing::Test {
 protected:
  AutoBackup() {
    write_file(project / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
    // Only com.locked has a lock entry. That is the sole difference that decides which of the two
    // packages below `exclude_vpm_packages_from_backup` drops.
    write_file(project / "Packages/vpm-manifest.json",
               R"({"dependencies": {}, "locked": {"com.locked": {"version": "1.0.0"}}})");
    write_file(project / "Packages/com.locked/package.json", R"({"name": "com.locked", "version": "1.0.0"})");
    write_file(project / "Packages/com.mine/package.json", R"({"name": "com.mine", "version": "1.0.0"})");
    write_file(project / "Library/cache.bin", "cache");
    write_file(project / "Library/LastSceneManagerSetup.txt", "scenes");
    write_file(project / "Temp/scratch", "scratch");
    // Text that deflates well, but not to nothing.
    std::string text;
    // A fixed seed gives the same text on every run. The 32-bit arithmetic wraps by definition:
    // the first step gives 87628868, whose upper 16 bits are 1337, so the text begins with "1337
    // ".
    std::uint32_t seed = 12345;
    // A word is at most four digits and a space, so the text ends between 300,000 and 300,004
    // bytes.
    while (text.size() < 300'000) {
      seed = seed * 1664525u + 1013904223u;
      text += fmt::format("{} ", (seed >> 16) % 5000);
    }
    write_file(project / "Assets/big.txt", text);
  }

  // The time is fixed, so every backup of one test falls in the same second and its name can be
  // worked out beforehand.
  std::expected<fs::path, orvandel::commands::CommandError> backup(std::string_view project_path) {
    return orvandel::commands::project::backup_project_before_apply(
        blocking, *settings, velmoth_vpm::io::DefaultEnvironmentIo(root.path()), config, project_path, fixed_now());
  }

  support::log::CaptureSink log;
  TempDir root;
  // Both paths are built from `root`, so they must stay declared after it. The constructor fills
  // `project` but leaves `backups` uncreated.
  fs::path project = root / "projects" / "Alpha";
  fs::path backups = root / "Backups";
  orvandel::config::GuiConfig config;
  support::tasks::Pool blocking{support::tasks::PoolOptions{.name = "test-blocking"}};
  // No settings file is involved: `load` builds the settings from `backups` as it stands when the
  // call comes, and `save` stores nothing. The lambda holds `this`, so the state must not be used
  // after the fixture is gone.
  std::shared_ptr<orvandel::state::SettingsState> settings = std::make_shared<orvandel::state::SettingsState>(
      support::tasks::Clock{},
      orvandel::state::SettingsFiles{
          .load = [this](const velmoth_vpm::io::DefaultEnvironmentIo&)
              -> std::expected<velmoth_vpm::environment::Settings, support::error::IoError> {
            velmoth_vpm::environment::Settings s;
            s.set_project_backup_path(backups.string());
            return s;
          },
          .save = [](const velmoth_vpm::environment::Settings&, const velmoth_vpm::io::DefaultEnvironmentIo&,
                     const orvandel::state::SettingsCheck&) -> orvandel::state::SettingsIoResult { return {}; },
      });
};

// The stem comes from the path's text and the time alone; none of these folders is created. For
// "/" the part before the first dash is empty, so the stem starts with the dash.
TEST(AutoBackupName, IsTheFolderNameTheLocalStampAndAuto) {
  const std::string stamp = local_stamp(fixed_now());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/u/Projects/Alpha", "Alpha-" + stamp + "-auto"},
      {"/home/u/Pr\xffj", "Pr\xEF\xBF\xBDj-" + stamp + "-auto"},  // U+FFFD for the byte that is not UTF-8
      {"/", "-" + stamp + "-auto"},                                // no folder name
  };
  for (const auto& [path, stem] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(orvandel::commands::project::auto_backup_stem(path, fixed_now()), stem);
  }
}

TEST_F(AutoBackup, WritesAReadableArchiveWithoutLibraryAndOptionallyWithoutVpmPackages) {
  // Both rounds write to the same folder in the same second, so the second archive gets the "-1"
  // name that the log check after the loop expects.
  for (const bool exclude : {false, true}) {
    SCOPED_TRACE(exclude);
    config.exclude_vpm_packages_from_backup = exclude;
    auto archive = backup(project.string());
    ASSERT_TRUE(archive.has_value()) << archive.error().text();
    EXPECT_EQ(archive->parent_path(), backups);
    // An outside reader also tests the entries, and exit status 0 means it found no error. The
    // `unzip` program must be installed for this.
    EXPECT_EQ(std::system(fmt::format("unzip -tq '{}' > /dev/null", archive->string()).c_str()), 0);
    const auto names = names_of(*archive);
    auto has = [&](std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    EXPECT_TRUE(has("Assets/big.txt"));
    EXPECT_TRUE(has("Library/LastSceneManagerSetup.txt"));
    EXPECT_FALSE(has("Library/cache.bin"));
    EXPECT_FALSE(has("Temp/scratch"));
    EXPECT_TRUE(has("Packages/com.mine/package.json"));
    // The locked package is present with `exclude` false and absent with it true, while com.mine
    // above stays in both rounds.
    EXPECT_EQ(has("Packages/com.locked/package.json"), !exclude);
  }
  // ElementsAre fixes the order and also the number of lines, so an extra Info line from this
  // target would fail the test.
  EXPECT_THAT(velmoth_vpm::testing::logged(log, support::log::Level::Info, "orvandel::commands::project"),
              ElementsAre("auto-backup before install: " + (backups / ("Alpha-" + local_stamp(fixed_now()) + "-auto.zip")).string(),
                          "auto-backup before install: " + (backups / ("Alpha-" + local_stamp(fixed_now()) + "-auto-1.zip")).string()));
}

// Each format's archive is compared with one the compressor makes directly. The option is not read
// back; a different deflate result would show in the compressed sizes.
TEST_F(AutoBackup, TheFormatPicksTheCompressorsMethodAndLevel) {
  struct Case {
    std::string format;
    compressor::Method method;
    compressor::ZipDeflateOption::Tag option;
    bool warned;
  };
  using Tag = compressor::ZipDeflateOption::Tag;
  const std::vector<Case> cases = {
      {"zip-store", compressor::Method::Stored, Tag::Fast, false},
      {"ZIP-Store", compressor::Method::Stored, Tag::Fast, false},
      {"ZIP-BEST", compressor::Method::Deflate, Tag::Maximum, false},
      {"default", compressor::Method::Deflate, Tag::Fast, false},
      {"zip-fast", compressor::Method::Deflate, Tag::Fast, false},
      {"Fancy", compressor::Method::Deflate, Tag::Fast, true},
  };
  std::vector<std::vector<EntryRow>> seen;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // A sink for each case keeps a warning from an earlier round out of this round's check.
    support::log::CaptureSink sink;
    config.backup_format = c.format;
    auto archive = backup(project.string());
    ASSERT_TRUE(archive.has_value()) << archive.error().text();
    const fs::path expected = root / "expected.zip";
    // The cases share this file name. In the first round there is nothing to remove, which
    // `fs::remove` reports with false and not as an error.
    fs::remove(expected);
    // The tree is moved into the compressor below, so each round has to collect it again.
    auto tree = orvandel::utils::collect_backup_files(project, {.skip_library = true}, blocking);
    ASSERT_TRUE(tree.has_value());
    ASSERT_TRUE(compressor::compress_folder(blocking, std::nullopt, std::move(*tree), expected,
                                            compressor::ZipDeflateOption{c.option}, c.method)
                    .has_value());
    EXPECT_EQ(entries_of(*archive), entries_of(expected));
    const auto warnings = velmoth_vpm::testing::logged(sink, support::log::Level::Warn, "orvandel::commands::project");
    if (c.warned) {
      // The message shows the lower-cased text: "Fancy" is reported as "fancy".
      EXPECT_THAT(warnings, ElementsAre("unknown backup format: fancy, using zip-fast"));
    } else {
      EXPECT_THAT(warnings, IsEmpty());
    }
    seen.push_back(entries_of(*archive));
  }
  // Stored and deflated archives do differ on this project.
  EXPECT_NE(seen[0], seen[3]);
}

TEST_F(AutoBackup, KeepsAnArchiveOfTheSameSecondAndTakesTheNextName) {
  const std::string stem = "Alpha-" + local_stamp(fixed_now()) + "-auto";
  // The text is no zip archive, so reading it back unchanged below shows that the taken file was
  // neither replaced nor added to.
  write_file(backups / (stem + ".zip"), "someone else's");
  auto archive = backup(project.string());
  ASSERT_TRUE(archive.has_value()) << archive.error().text();
  EXPECT_EQ(*archive, backups / (stem + "-1.zip"));
  EXPECT_EQ(read_file(backups / (stem + ".zip")), "someone else's");
  EXPECT_FALSE(names_of(*archive).empty());
}

TEST_F(AutoBackup, ANameThatIsNotUtf8GetsTheReplacementCharacter) {
  const fs::path odd = root / "projects" / "Pr\xffj";
  // The rename takes the fixture's folder away from `project`, so the backup must be given `odd`.
  // The single byte FF becomes the three bytes EF BF BD in the archive's name.
  fs::rename(project, odd);
  auto archive = backup(odd.string());
  ASSERT_TRUE(archive.has_value()) << archive.error().text();
  EXPECT_EQ(archive->filename().string(), "Pr\xEF\xBF\xBDj-" + local_stamp(fixed_now()) + "-auto.zip");
  EXPECT_TRUE(fs::is_regular_file(*archive));
}

TEST_F(AutoBackup, AFailureIsTheCommandErrorAndLeavesNoArchive) {
  write_file(root / "file", "not a folder");
  // A folder can't be created below a regular file, whatever the user's permissions. The change
  // takes effect because the settings are loaded from `backups` only during the call that follows.
  backups = root / "file" / "Backups";
  auto archive = backup(project.string());
  ASSERT_FALSE(archive.has_value());
  EXPECT_TRUE(std::holds_alternative<orvandel::commands::CommandError::Unrecoverable>(archive.error().variant()));
  EXPECT_EQ(read_file(root / "file"), "not a folder");
}

}  // namespace auto_backup_test
