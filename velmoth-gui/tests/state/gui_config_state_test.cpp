// The configuration state on a temporary environment root: the start-up
// load with its fallbacks and corrections, the writable guard and its save,
// and readers running beside writers.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <orvandel/state/gui_config_state.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>

namespace gui_config_state_test {

namespace fs = std::filesystem;
using orvandel::config::GuiConfig;
using orvandel::state::GuiConfigState;
using support::log::Level;

// Streams the whole file in binary mode, so bytes compare exactly with what was written. A file
// that cannot be opened gives an empty string, the same as an empty file, so tests that care about
// existence check it separately.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the parent folders first, since SetUp makes only the root. The temporary stream is
// closed at the end of the statement, so the bytes are in the file before the caller goes on to
// build a state.
void write_file(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

class GuiConfigStateTest : public ::testing::Test {
 protected:
  // Fixes the language of the environment, because a configuration without a language takes it
  // from there; the tests below rely on "de" coming out of "de_DE".
  void SetUp() override {
    ::setenv("LANGUAGE", "de_DE", 1);
    // Process id and test name together keep test processes that run side by side out of each
    // other's folders.
    root_ = fs::temp_directory_path() /
            ("gui-config-state-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier run with the same process id would otherwise be loaded as the
    // starting state.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path file() const { return root_ / "velmoth" / "gui-config.json"; }
  // Each call performs the start-up load again on the same root, so a test can prepare the folder,
  // build a state, and repeat with other contents.
  std::unique_ptr<GuiConfigState> make_state() {
    return std::make_unique<GuiConfigState>(velmoth_vpm::io::DefaultEnvironmentIo(root_), pool_);
  }
  // Sorted because directory iteration has no defined order; a missing folder gives an empty list.
  // Comparing the full list shows leftovers such as temporary files or unexpected backups.
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    if (!fs::exists(file().parent_path())) return names;
    for (const auto& e : fs::directory_iterator(file().parent_path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
  support::tasks::Pool pool_{{.name = "test-blocking"}};
  // Captures from before the first make_state of a test, so messages of the start-up load are
  // included. Tests that load several times clear it between rounds.
  support::log::CaptureSink log_;
};

TEST_F(GuiConfigStateTest, MissingFileGivesDefaultsAndTheFirstSaveCreatesIt) {
  auto state = make_state();
  EXPECT_EQ(state->get()->config, GuiConfig::make_default());
  EXPECT_EQ(state->get()->path, file());
  EXPECT_TRUE(log_.records().empty());
  // Loading alone must leave the disk untouched; even the folder appears only with the first save.
  EXPECT_FALSE(fs::exists(root_ / "velmoth"));

  auto guard = state->load_mut();
  guard.config.window_glass = 0;
  // Saving consumes the guard, hence the move. The change has to show up both in the file and in
  // the record that get() hands out.
  ASSERT_TRUE(std::move(guard).save());
  auto saved = GuiConfig::parse(read_file(file()));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->window_glass, 0);
  EXPECT_EQ(state->get()->config.window_glass, 0);
  // Owner-only: the file holds the request headers of package databases.
  struct stat st{};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and keeps the nine permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The lock file stays behind after the lock is released, so it belongs in the expected listing.
  EXPECT_EQ(folder_names(),
            (std::vector<std::string>{"gui-config.json", "gui-config.json.lock"}));  // no temporary file left
}

// Zero bytes count as no configuration at all, unlike the lone newline in the next test, which is
// a parse error and gets the file moved aside.
TEST_F(GuiConfigStateTest, EmptyFileIsDefaultsWithoutLogOrBackup) {
  write_file(file(), "");
  auto state = make_state();
  EXPECT_EQ(state->get()->config, GuiConfig::make_default());
  EXPECT_TRUE(log_.records().empty());
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"gui-config.json"}));
}

TEST_F(GuiConfigStateTest, UnreadableFilesAreMovedAsideToTheFirstFreeBackup) {
  struct Case {
    std::string_view content;
    std::string_view error;
  };
  const Case cases[] = {
      {"\n", "EOF while parsing a value at line 2 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} {}", "trailing characters at line 1 column 4"},
  };
  for (const Case& c : cases) {
    // Without this, the gui-config.json.bak.2 made by one round would still be there in the next,
    // which would then have to pick a higher number.
    fs::remove_all(root_ / "velmoth");
    write_file(file(), c.content);
    write_file(root_ / "velmoth" / "gui-config.json.bak.0", "zero");
    write_file(root_ / "velmoth" / "gui-config.json.bak.1", "one");
    // The record indexes 0 and 1 used below hold only if this round's messages are the first ones.
    log_.clear();
    auto state = make_state();
    EXPECT_EQ(state->get()->config, GuiConfig::make_default());
    EXPECT_EQ(log_.messages(Level::Error),
              (std::vector<std::string>{"Failed to load gui-config.json, using default config: " + std::string(c.error)}));
    EXPECT_EQ(log_.records().at(0).target, "orvandel::state::config");
    // One toast, naming the file kept aside; the cause is no toast.
    EXPECT_EQ(log_.records().at(0).gui_toast, false);
    EXPECT_EQ(log_.messages(Level::Warn),
              (std::vector<std::string>{"Your settings file could not be read and was kept as " +
                                        (root_ / "velmoth" / "gui-config.json.bak.2").string() +
                                        "; Orvandel starts with default settings."}));
    // The error is logged before the warning, so the toast is the second record.
    EXPECT_EQ(log_.records().at(1).gui_toast, true);
    // The file is moved, not copied: the next start finds no file and begins quietly with
    // defaults.
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(read_file(root_ / "velmoth" / "gui-config.json.bak.0"), "zero");
    EXPECT_EQ(read_file(root_ / "velmoth" / "gui-config.json.bak.1"), "one");
    EXPECT_EQ(read_file(root_ / "velmoth" / "gui-config.json.bak.2"), c.content);
  }
}

TEST_F(GuiConfigStateTest, ReadFailureIsLoggedAndMovedAside) {
  // A folder where the file should be: it opens, but cannot be read.
  fs::create_directories(file() / "inside");
  auto state = make_state();
  auto errors = log_.messages(Level::Error);
  // A fatal check, because the next line indexes the list.
  ASSERT_EQ(errors.size(), 1u);
  // Only the fixed prefix is compared; the reason after it is left open.
  EXPECT_TRUE(errors[0].starts_with("Failed to load gui-config.json, using default config: ")) << errors[0];
  EXPECT_EQ(state->get()->config, GuiConfig::make_default());
  // The folder is renamed as a whole with its content, and takes number 0 because no backup exists
  // yet.
  EXPECT_TRUE(fs::is_directory(root_ / "velmoth" / "gui-config.json.bak.0" / "inside"));
}

TEST_F(GuiConfigStateTest, FailedSaveChangesNothingAndFreesTheLock) {
  auto state = make_state();
  // A folder with content in the file's place: the final rename fails.
  fs::create_directories(file() / "inside");
  // Taken after the obstacle is in place but before the guard, so it is the record that must still
  // be published when the save has failed.
  auto before = state->get();
  auto guard = state->load_mut();
  guard.config.language = "ja";
  EXPECT_FALSE(std::move(guard).save());
  // Compares the handles rather than the configurations: a failed save must not even publish an
  // equal copy.
  EXPECT_EQ(state->get(), before);
  EXPECT_EQ(folder_names(),
            (std::vector<std::string>{"gui-config.json", "gui-config.json.lock"}));  // the temporary file is gone
  EXPECT_TRUE(log_.records().empty());
  // The lock was given back.
  auto next = state->load_mut();
  // The new guard starts from the published record, so the "ja" of the failed one has left no
  // trace.
  EXPECT_EQ(next.config.language, "de");
}

TEST_F(GuiConfigStateTest, ALinkedFileStaysLinkedAndTheFileItLeadsToIsSaved) {
  // The configuration kept elsewhere (a dotfiles folder, say), world-readable.
  write_file(root_ / "dotfiles" / "gui-config.json", "{}");
  fs::permissions(root_ / "dotfiles" / "gui-config.json", static_cast<fs::perms>(0644));
  fs::create_directories(file().parent_path());
  // A relative target is resolved from the link's own folder, so from velmoth it leads to the
  // sibling dotfiles folder.
  fs::create_symlink("../dotfiles/gui-config.json", file());
  auto state = make_state();
  auto guard = state->load_mut();
  guard.config.window_glass = 0;
  ASSERT_TRUE(std::move(guard).save());
  // Renaming a new file onto the link's own path would replace the link and leave the dotfiles
  // copy outdated, so the save has to follow the link first.
  EXPECT_TRUE(fs::is_symlink(file()));
  auto saved = GuiConfig::parse(read_file(root_ / "dotfiles" / "gui-config.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->window_glass, 0);
  // The save tightens the mode of the target from 0644 to 0600, the same owner-only mode a newly
  // created file gets.
  EXPECT_EQ(fs::status(root_ / "dotfiles" / "gui-config.json").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"gui-config.json", "gui-config.json.lock"}));
}

TEST_F(GuiConfigStateTest, LoadCorrections) {
  struct Case {
    std::string_view content;
    void (*check)(const GuiConfig&);
  };
  // Below version 3, or with no version, both flags are forced on and the version becomes 3; at
  // version 3 a false flag is the user's choice and stays, and a higher version such as 7 is kept.
  // The old language code matches only as exactly "zh_cn", not in capitals or with a hyphen. Empty
  // strings fall back to a default, except for the release channel, where empty is a valid value.
  const Case cases[] = {
      {"{}",
       [](const GuiConfig& c) {
         EXPECT_EQ(c.config_version, 3u);
         EXPECT_TRUE(c.split_projects_by_type);
         EXPECT_TRUE(c.library_mode_enabled);
         EXPECT_EQ(c.language, "de");
       }},
      {R"({"configVersion": 2, "libraryModeEnabled": false, "splitProjectsByType": false})",
       [](const GuiConfig& c) {
         EXPECT_EQ(c.config_version, 3u);
         EXPECT_TRUE(c.library_mode_enabled);
         EXPECT_TRUE(c.split_projects_by_type);
       }},
      {R"({"configVersion": 3, "libraryModeEnabled": false})",
       [](const GuiConfig& c) { EXPECT_FALSE(c.library_mode_enabled); }},
      {R"({"configVersion": 7})", [](const GuiConfig& c) { EXPECT_EQ(c.config_version, 7u); }},
      {R"({"language": "zh_cn"})", [](const GuiConfig& c) { EXPECT_EQ(c.language, "zh_hans"); }},
      {R"({"language": "ZH_CN"})", [](const GuiConfig& c) { EXPECT_EQ(c.language, "ZH_CN"); }},
      {R"({"language": "zh-cn"})", [](const GuiConfig& c) { EXPECT_EQ(c.language, "zh-cn"); }},
      {R"({"language": ""})", [](const GuiConfig& c) { EXPECT_EQ(c.language, "de"); }},
      {R"({"releaseChannel": "", "backupFormat": "", "projectSorting": ""})",
       [](const GuiConfig& c) {
         EXPECT_EQ(c.release_channel, "");
         EXPECT_EQ(c.backup_format, "default");
         EXPECT_EQ(c.project_sorting, "lastModified");
       }},
  };
  for (const Case& c : cases) {
    // Overwriting is enough to reset between rounds, since no case saves or has its file moved
    // aside.
    write_file(file(), c.content);
    auto state = make_state();
    SCOPED_TRACE(c.content);
    c.check(state->get()->config);
    EXPECT_EQ(read_file(file()), c.content);  // nothing written at start-up
  }
  // Checked once after the loop, so it covers every case: corrections are made silently.
  EXPECT_TRUE(log_.records().empty());
}

TEST_F(GuiConfigStateTest, CorrectionsReachTheFileWithTheNextSave) {
  write_file(file(), R"({"configVersion": 1, "language": "zh_cn", "splitProjectsByType": false})");
  auto state = make_state();
  // Saves without changing anything, so what reaches the file can only come from the corrections
  // made at load. The guard is a temporary here and needs no move.
  ASSERT_TRUE(state->load_mut().save());
  auto saved = GuiConfig::parse(read_file(file()));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->config_version, 3u);
  EXPECT_EQ(saved->language, "zh_hans");
  EXPECT_TRUE(saved->split_projects_by_type);
}

TEST_F(GuiConfigStateTest, LoadFailureNeverLogsAHeaderValue) {
  for (std::string_view content :
       {R"({"customDatabases": [{"id": "i", "name": "n", "url": "u", "kind": "k", "headers": "Bearer s3cr3t"}]})",
        R"({"customDatabases": [{"id": "i", "name": "n", "url": "u", "kind": "k", "enabled": "Bearer s3cr3t"}]})"}) {
    fs::remove_all(root_ / "velmoth");
    write_file(file(), content);
    log_.clear();
    auto state = make_state();
    auto errors = log_.messages(Level::Error);
    ASSERT_EQ(errors.size(), 1u);
    // The message may name the kind of the misplaced value, but must not quote it.
    EXPECT_EQ(errors[0].find("s3cr3t"), std::string::npos) << errors[0];
    // Makes sure the load failed on the type mismatch; otherwise the check above could pass on an
    // unrelated error.
    EXPECT_NE(errors[0].find("invalid type: string, expected"), std::string::npos) << errors[0];
  }
}

TEST_F(GuiConfigStateTest, DroppedGuardAndEarlierReaders) {
  // Already at version 3 and with a language set, so the load corrects neither, and the raw text
  // can be compared after the dropped guard.
  write_file(file(), R"({"configVersion": 3, "language": "en"})");
  auto state = make_state();
  auto old = state->get();
  {
    auto guard = state->load_mut();
    guard.config.language = "ja";
  }  // dropped: nothing saved
  EXPECT_EQ(state->get()->config.language, "en");
  EXPECT_EQ(read_file(file()), R"({"configVersion": 3, "language": "en"})");

  auto guard = state->load_mut();  // proceeds at once
  guard.config.language = "ja";
  ASSERT_TRUE(std::move(guard).save());
  // A save publishes a new record instead of changing the current one, so a reader keeps the
  // values it started with for as long as it holds its handle.
  EXPECT_EQ(old->config.language, "en");
  EXPECT_EQ(state->get()->config.language, "ja");
  EXPECT_EQ(GuiConfig::parse(read_file(file()))->language, "ja");
}

TEST_F(GuiConfigStateTest, WritersSerialiseAndReadersSeeWholeRecords) {
  auto state = make_state();
  constexpr int kWriters = 4;
  constexpr int kChanges = 10;
  std::atomic<bool> done = false;
  std::atomic<int> torn = 0;
  // Every save keeps two fields in step; a reader must never see them apart.
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!done) {
        auto snapshot = state->get();
        // Both lists grow by one item per save, so differing lengths would mean a record seen
        // halfway through a change.
        if (snapshot->config.project_custom_order.size() != snapshot->config.favorite_templates.size()) ++torn;
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kChanges; ++i) {
        // The guard must be held from reading the lists to the save. Were the copy taken before
        // the lock, two writers could start from the same record and one item would be lost.
        auto guard = state->load_mut();
        std::string item = std::to_string(w) + "-" + std::to_string(i);
        guard.config.project_custom_order.push_back(item);
        guard.config.favorite_templates.push_back(item);
        // In a thread a fatal check only leaves the lambda: that writer stops early, and the final
        // count below falls short as well.
        ASSERT_TRUE(std::move(guard).save());
      }
    });
  }
  for (auto& t : writers) t.join();
  // Set only after the writers are joined, so the readers keep looking for as long as saves are
  // happening.
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn, 0);
  // No change was lost: each guard's copy held every earlier save.
  auto saved = GuiConfig::parse(read_file(file()));
  ASSERT_TRUE(saved);
  // Four writers with ten changes each give 40 items.
  EXPECT_EQ(saved->project_custom_order.size(), std::size_t{kWriters * kChanges});
  EXPECT_EQ(state->get()->config, *saved);
}

}  // namespace
