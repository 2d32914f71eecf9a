// The installed-versions commands on the fake shell over temporary versions
// folders: the order of the list, the folder answered, and removal with its
// refusals, its events, its log line, the records it drops and a deletion
// that fails part-way.

#include <orvandel/commands/blender/arms.hpp>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/fs/remove_tree.hpp>
#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>

#include "../../blender/versions_override.hpp"
#include "../../support/config_text.hpp"
#include "../../support/temp_dir.hpp"

namespace blender_versions_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace shell = orvandel::shell;
namespace cb = orvandel::commands::blender;
using orvandel::testing::j;
using orvandel::testing::read_file;
using orvandel::testing::ScopedVersionsDir;
using orvandel::testing::stored;
using orvandel::testing::TempDir;
using orvandel::testing::write_blender_program;
using orvandel::testing::write_file;
using support::log::Level;
using Strings = std::vector<std::string>;

/// Sets or clears the immutable flag of `file`; false where the file
/// system or the user's rights do not allow it.
bool set_immutable(const fs::path& file, bool on) {
  // O_NOFOLLOW makes the open fail on a symbolic link, so the flag is never changed on a file the
  // link points to. A read-only descriptor is enough for both ioctl calls.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  int flags = 0;
  // The present flags are read before anything is written, because the set call replaces the whole
  // word and would otherwise clear the file's other attributes.
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

/// Mounts a small memory file system at `folder`; false without the right.
bool mount_scratch(const fs::path& folder) {
  // The mount point has to exist first. A folder that cannot be created throws, so a false result
  // means that the mount itself was refused.
  fs::create_directories(folder);
  return ::mount("none", folder.c_str(), "tmpfs", 0, "size=1m") == 0;
}

/// What makes one entry of a version undeletable, and how it is undone.
struct Obstacle {
  std::string label;
  // A relative path. The same entry is looked for under the version's own name and, after a
  // removal, under the folder moved aside.
  std::string entry;  ///< below the version
  /// Puts the obstacle at `version / entry`; false when this machine allows
  /// no such thing.
  std::function<bool(const fs::path& at)> make;
  // Must tolerate a path where nothing was put: the test calls it for the folder's old and new
  // place. Both versions below ignore their failure for that reason.
  std::function<void(const fs::path& at)> undo;
};

// Each obstacle stops a deletion at another step: an immutable file refuses to be unlinked, while
// a mount point is a folder that stays busy when it is to be removed.
const Obstacle obstacles[] = {
    {"an immutable file", "lib/locked.py",
     [](const fs::path& at) {
       // Content comes before the flag, since an immutable file can no longer be opened for
       // writing.
       write_file(at, "x");
       return set_immutable(at, true);
     },
     [](const fs::path& at) { (void)set_immutable(at, false); }},
    {"a mount point", "mnt",
     [](const fs::path& at) {
       // The file is written after the mount, so it lies on the mounted file system and not in the
       // folder hidden below it.
       if (!mount_scratch(at)) return false;
       write_file(at / "other-disk.txt", "x");
       return true;
     },
     [](const fs::path& at) { (void)::umount2(at.c_str(), MNT_DETACH); }},
};

class BlenderVersions : public ::testing::Test {
 protected:
  // The dispatcher borrows the worker pool. This relies on the pool being declared above it, since
  // members are built in order of declaration.
  BlenderVersions() : dispatcher(*workers) {
    fake.open_window("main");
    EXPECT_TRUE(fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(dir.path())).has_value());
    // The lambda looks up the member `remove` at each call instead of capturing its value, so a
    // test can assign another deletion after the commands have been defined.
    cb::define_blender_arms(dispatcher, *blocking, {.remove_tree = [this](const fs::path& p) { return remove(p); }});
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  }
  ~BlenderVersions() override {
    // The pools are destroyed here, ahead of the other members. Left to the implicit reverse
    // order, the dispatcher and the fake shell would go first, while the pools still existed.
    workers.reset();
    blocking.reset();
  }

  /// Manages the interface configuration of the data folder, from `content`.
  orvandel::state::GuiConfigState& manage_config(std::string_view content) {
    // The content goes to disk before the state is built over the same data folder, so the state
    // starts from what the test passes.
    write_file(config_file(), content);
    auto made =
        std::make_shared<orvandel::state::GuiConfigState>(velmoth_vpm::io::DefaultEnvironmentIo(dir.path()), *blocking);
    EXPECT_TRUE(fake.app()->state().manage_shared(made).has_value());
    // The local pointer ends here. The reference stays usable because the application holds a
    // share of the same state, and tests use it to look at the configuration beside the commands.
    return *made;
  }
  fs::path config_file() const { return dir / "velmoth/gui-config.json"; }

  shell::FakeAnswer call(std::string name, json::Value args = json::Value(json::Object{})) {
    // Waits for the answer, so a test can check files, events and log lines straight after a call.
    return fake.call(std::move(name), std::move(args)).wait();
  }
  shell::FakeAnswer remove_version(std::string_view version) {
    json::Object args;
    args.insert("version", json::Value(version));
    return call("blender_versions_remove", json::Value(std::move(args)));
  }
  Strings events() {
    Strings out;
    // Joins name and payload into one text, as in `blender-download-progress
    // {"version":"4.2",...}`, so that one comparison covers the kind, the content and the order of
    // events. What was delivered earlier counts too unless it has been cleared.
    for (const auto& e : fake.delivered("main")) out.push_back(e.name + " " + e.payload_json);
    return out;
  }

  TempDir dir;
  // The order of these members matters: the path is built from `dir`, and the override below takes
  // the path.
  fs::path versions = dir / "Blender";
  ScopedVersionsDir scoped{versions};
  support::log::CaptureSink log;
  // The real deletion unless a test replaces it. The replacement receives the folder under its
  // working name, after it was moved aside.
  std::function<std::expected<void, support::error::IoError>(const fs::path&)> remove = support::fs::remove_tree;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 4});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

TEST_F(BlenderVersions, ListedHighestFirstEqualVersionsInListingOrder) {
  EXPECT_EQ(call("blender_versions_installed").json, "[]") << "a missing versions folder";
  // Compared as text, 4.10.0 would come before 4.2.1, so this pair shows that the parts are
  // compared as numbers. The two 4.2.1 names tie, and the two builds without a version have to
  // come last.
  for (const char* name : {"4.2.1", "3.6.5", "my-build", "4.10.0", "blender-4.2.1-linux", "other-build"}) {
    write_blender_program(versions / name);
  }
  // A build one level down makes its parent count as a version, listed as `nested`. The 3.0 in the
  // inner name does not give it a rank: it is expected among the names without a version.
  write_blender_program(versions / "nested/blender-3.0-linux-x64");
  write_blender_program(versions / ".staging-x");
  write_blender_program(versions / ".download-x");
  // Two levels down is too deep, so `deep` is missing from the expected list, as are the two
  // working folders with a leading dot.
  write_blender_program(versions / "deep/a/b");
  // Equal versions keep the order the folder lists them in.
  Strings listed;
  for (const auto& e : fs::directory_iterator(versions)) listed.push_back(e.path().filename());
  // Filters the real directory order down to the given names. If the folder yields
  // blender-4.2.1-linux, my-build, 4.2.1, the pair of equal versions comes out as
  // blender-4.2.1-linux, 4.2.1. The expectation thus holds on file systems that list differently.
  const auto in_listing = [&](const Strings& names) {
    Strings kept;
    for (const auto& n : listed) {
      if (std::ranges::find(names, n) != names.end()) kept.push_back(n);
    }
    return kept;
  };
  Strings expected{"4.10.0"};
  for (const auto& n : in_listing({"4.2.1", "blender-4.2.1-linux"})) expected.push_back(n);
  expected.push_back("3.6.5");
  for (const auto& n : in_listing({"my-build", "other-build", "nested"})) expected.push_back(n);

  auto answer = call("blender_versions_installed");
  ASSERT_TRUE(answer.ok) << answer.json;
  const json::Value reply = answer.value();
  Strings names;
  for (const auto& v : *reply.if_array()) names.push_back(*v.if_string());
  EXPECT_EQ(names, expected);

  auto folder = call("blender_versions_dir_get");
  ASSERT_TRUE(folder.ok);
  EXPECT_EQ(folder.value(), json::Value(versions.string()));
}

TEST_F(BlenderVersions, RefusedRemovalsDeleteNothingAndSendNothing) {
  // Real builds stand both inside and outside the versions folder, so a name accepted by mistake
  // would have something to delete and the checks after the loop would notice.
  write_blender_program(versions / "4.2");
  write_blender_program(dir / "elsewhere/4.2");
  fs::create_directories(versions / "Documents/notes");
  write_file(versions / "a-file", "x");
  write_blender_program(versions / ".staging-4.9");
  const std::string outside = "refusing to remove a folder outside the Blender versions directory";
  const std::string no_build = "refusing to remove a folder that holds no Blender build";
  // The paths cover several ways to miss a direct child. `4.2/..` leads back to the versions
  // folder, `4.2/bin` lies below a version, and `a/../b` is refused although it would resolve to a
  // direct child. The text of length 5 keeps its null character; cut there, it would read as the
  // existing 4.2.
  const struct {
    std::string version;
    std::string message;
  } cases[] = {
      {"", outside},
      {".", outside},
      {"..", outside},
      {"4.2/..", outside},
      {"a/../b", outside},
      {"4.2/bin", outside},
      {(dir / "elsewhere/4.2").string(), outside},
      {std::string("4.2\0x", 5), outside},
      {"Documents", no_build},
      {"a-file", no_build},
      {".staging-4.9", "refusing to remove a working folder of the Blender versions directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // Log and events are emptied for each case, so the exact comparisons below see what this one
    // call produced.
    log.clear();
    fake.clear_delivered();
    auto answer = remove_version(c.version);
    EXPECT_FALSE(answer.ok);
    // The same message must reach the caller and the error log, once each.
    EXPECT_EQ(answer.value(), j(R"({"type":"Unrecoverable","message":")" + c.message + R"("})"));
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(log.messages(Level::Error), Strings{c.message});
  }
  EXPECT_TRUE(fs::exists(versions / "4.2/blender"));
  EXPECT_TRUE(fs::exists(dir / "elsewhere/4.2/blender"));
  EXPECT_TRUE(fs::exists(versions / "Documents/notes"));
  EXPECT_TRUE(fs::exists(versions / "a-file"));
  EXPECT_TRUE(fs::exists(versions / ".staging-4.9/blender"));

  // A missing target is no error, and nothing is said about it.
  log.clear();
  fake.clear_delivered();
  auto missing = remove_version("9.9");
  EXPECT_TRUE(missing.ok);
  EXPECT_EQ(missing.json, "null");
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(log.records().empty());
  // A version that does not exist is a success, but a call that names no version is a failure.
  EXPECT_FALSE(call("blender_versions_remove", j("{}")).ok) << "a missing version argument";
}

TEST_F(BlenderVersions, RemovalSendsTwoPhasesLogsAndDropsTheVersionsRecords) {
  manage_config(R"({
    "blenderVersionMeta": {"4.2": {"name": "Main", "favorite": true}, "3.6": {"name": "Old"}},
    "blenderProjectStatusOverrides": {"4.2": "archived", "3.6": "active"},
    "blenderVersionThemes": [{"version": "4.2", "theme_id": "dark"}, {"version": "3.6", "theme_id": "light"}],
    "blenderVersionSizeCache": {"4.2": 10, "3.6": 20}
  })");
  // The build sits in a subfolder here, and the removal must still take the whole of 4.2.
  write_blender_program(versions / "4.2/blender-4.2-linux-x64");
  write_blender_program(versions / "3.6");
  fake.clear_delivered();
  // The trailing slash is kept in the events, which repeat the argument as it was sent, while the
  // log line, the folder and the dropped records go by 4.2.
  auto answer = remove_version("4.2/");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  EXPECT_EQ(events(),
            (Strings{
                R"(blender-download-progress {"version":"4.2/","phase":"uninstalling","downloaded":0,"total":0})",
                R"(blender-download-progress {"version":"4.2/","phase":"done","downloaded":0,"total":0})",
            }));
  EXPECT_EQ(log.messages(Level::Info), Strings{"removed Blender version folder " + (versions / "4.2").string()});
  EXPECT_FALSE(fs::exists(versions / "4.2"));
  EXPECT_TRUE(fs::exists(versions / "3.6/blender"));
  // Read from disk rather than from the state, which shows that the change was saved by the time
  // the command answered.
  const std::string text = read_file(config_file());
  // The surviving record was given with a name alone. Saving writes the record out in full, so the
  // other fields appear with their defaults.
  EXPECT_EQ(
      stored(text, "blenderVersionMeta"),
      R"({"3.6":{"name":"Old","subtitle":null,"category":null,"channel":null,"branch":null,"launchArgs":null,"startupScripts":[],"favorite":false,"bannerPath":null,"logoPath":null,"iconPath":null,"lastLaunched":null,"usageSeconds":0}})");
  EXPECT_EQ(stored(text, "blenderProjectStatusOverrides"), R"({"3.6":"active"})");
  EXPECT_EQ(stored(text, "blenderVersionThemes"), R"([{"version":"3.6","theme_id":"light"}])");
  EXPECT_EQ(stored(text, "blenderVersionSizeCache"), R"({"3.6":20})");
}

TEST_F(BlenderVersions, AListingDuringARemovalMovesNoRecordAndDoneFollowsTheirRemoval) {
  // Both 4.2 and 3.6 carry customisation while 4.1 has none, which makes 4.1 the folder that
  // records could wrongly move to when another one vanishes.
  auto& config = manage_config(R"({
    "blenderVersionMeta": {"4.2": {"name": "Main", "favorite": true, "usageSeconds": 7}, "3.6": {"name": "Old"}},
    "blenderProjectStatusOverrides": {"4.2": "archived", "3.6": "active"},
    "blenderVersionThemes": [{"version": "4.2", "theme_id": "dark"}]
  })");
  write_blender_program(versions / "4.2");
  write_blender_program(versions / "3.6");
  write_blender_program(versions / "4.1");
  // The program goes first; the page reads the list just then.
  std::vector<json::Value> listed_during;
  bool fail = false;
  remove = [&](const fs::path& p) -> std::expected<void, support::error::IoError> {
    fs::remove(p / "blender");
    // This call waits for its answer while the removal is still unfinished, so the listing has to
    // be served beside it. A lock held by the removal and needed by the listing would hang the
    // test here.
    listed_during.push_back(call("blender_installed_versions_detailed").value());
    if (fail) return std::unexpected(support::error::IoError(support::error::ErrorKind::PermissionDenied, "denied"));
    return support::fs::remove_tree(p);
  };
  std::vector<bool> customised_at_done;
  // Looks at the configuration at the moment of the done event. Checking after the call returned
  // could not tell whether the records went before or after that event.
  const auto id = fake.app()->listen("blender-download-progress", [&](const shell::Event& e) {
    if (e.payload_json.find(R"("phase":"done")") == std::string::npos) return;
    const auto now = config.get();
    customised_at_done.push_back(now->config.blender_version_meta.contains("4.2") ||
                                 now->config.blender_project_status_overrides.contains("4.2"));
  });
  // Returns a copy, because the list passed in may be a temporary. A missing folder is reported
  // with ADD_FAILURE, as the fatal assertions cannot be used in a function that returns a value.
  const auto record_of = [](const json::Value& list, std::string_view folder) -> json::Object {
    for (const auto& r : *list.if_array()) {
      if (r.if_object()->find("folder")->if_string()->view() == folder) return *r.if_object();
    }
    ADD_FAILURE() << folder << " not listed";
    return {};
  };
  // The values expected of a folder without a record. A moved record would show as the name Main
  // or Old, and that of 4.2 also as a favorite with 7 seconds of use.
  const auto uncustomised = [&](const json::Value& list, std::string_view folder) {
    const json::Object o = record_of(list, folder);
    EXPECT_EQ(o.find("name")->if_string()->view(), "Blender") << folder;
    EXPECT_EQ(o.find("favorite")->as_bool(), false) << folder;
    EXPECT_EQ(o.find("usageSeconds")->as_u64(), 0U) << folder;
  };

  ASSERT_TRUE(remove_version("4.2").ok);
  ASSERT_EQ(listed_during.size(), 1U);
  uncustomised(listed_during[0], "4.1");
  // One element also proves that done was sent exactly once.
  EXPECT_EQ(customised_at_done, std::vector<bool>{false}) << "the records go before done";
  const auto after = config.get();
  EXPECT_FALSE(after->config.blender_version_meta.contains("4.1"));
  EXPECT_FALSE(after->config.blender_version_meta.contains("4.2"));
  EXPECT_FALSE(after->config.blender_project_status_overrides.contains("4.1"));
  EXPECT_TRUE(after->config.blender_version_themes.empty());
  uncustomised(call("blender_installed_versions_detailed").value(), "4.1");

  // A failed deletion: the version is gone with its records, what is left
  // is aside, and nothing moves to the uncustomised sibling.
  fail = true;
  EXPECT_FALSE(remove_version("3.6").ok);
  ASSERT_EQ(listed_during.size(), 2U);
  uncustomised(listed_during[1], "4.1");
  EXPECT_FALSE(config.get()->config.blender_version_meta.contains("3.6"));
  EXPECT_FALSE(config.get()->config.blender_project_status_overrides.contains("3.6"));
  // The number is 1 again although this is the second removal of the test, so it does not count
  // removals.
  EXPECT_TRUE(fs::exists(versions / ".removing-1-3.6"));
  uncustomised(call("blender_installed_versions_detailed").value(), "4.1");
  // The listener refers to locals of this test, so it is taken off before they go out of scope.
  fake.app()->unlisten(id);
}

TEST_F(BlenderVersions, ALinkLosesOnlyTheLinkAndAFailedSaveOnlyWarns) {
  // The cached size gives the removal a record to drop, and with it a reason to save.
  manage_config(R"({"blenderVersionSizeCache": {"linked": 5}})");
  write_blender_program(dir / "real-build");
  fs::create_directories(versions);
  fs::create_directory_symlink(dir / "real-build", versions / "linked");
  // The file cannot be replaced: a folder stands in its place.
  fs::remove(config_file());
  // The inner folder keeps the one in the file's place from being empty, so it cannot be cleared
  // away by a plain folder removal either.
  fs::create_directories(config_file() / "x");
  auto answer = remove_version("linked");
  ASSERT_TRUE(answer.ok) << answer.json;
  // symlink_status looks at the link itself. A plain exists follows it and would also answer false
  // for a link left dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(versions / "linked")));
  EXPECT_TRUE(fs::exists(dir / "real-build/blender"));
  ASSERT_EQ(log.messages(Level::Warn).size(), 1U);
  EXPECT_TRUE(log.messages(Level::Warn)[0].starts_with("failed to save config after removing Blender version linked: "))
      << log.messages(Level::Warn)[0];
}

TEST_F(BlenderVersions, ADeletionFailingPartWayAnswersTheErrorWithoutDone) {
  write_blender_program(versions / "4.2");
  write_file(versions / "4.2/data/a", "a");
  // Deletes one file and then reports failure, which leaves the program in place and the version
  // half removed.
  remove = [](const fs::path& p) -> std::expected<void, support::error::IoError> {
    fs::remove(p / "data/a");
    return std::unexpected(support::error::IoError(support::error::ErrorKind::PermissionDenied, "deleting: denied"));
  };
  fake.clear_delivered();
  auto answer = remove_version("4.2");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value(), j(R"({"type":"Unrecoverable","message":"deleting: denied"})"));
  // The first phase was already sent when the deletion failed. The list ends there, so a page must
  // take the end from the error answer.
  EXPECT_EQ(events(),
            Strings{R"(blender-download-progress {"version":"4.2","phase":"uninstalling","downloaded":0,"total":0})"});
  EXPECT_FALSE(fs::exists(versions / ".removing-1-4.2/data/a")) << "what was deleted stays deleted";
  EXPECT_TRUE(fs::exists(versions / ".removing-1-4.2/blender")) << "what was not is left aside";
  EXPECT_FALSE(fs::exists(fs::symlink_status(versions / "4.2")));
  // The folder left aside still holds a program, yet it must not be offered as an installed
  // version.
  EXPECT_EQ(call("blender_versions_installed").json, "[]");
  EXPECT_TRUE(log.messages(Level::Info).empty());
}

// The real deletion, stopped by one entry it cannot delete, beside a
// version with no customisation: the version is gone with its records,
// what is left stays aside under a working name that no listing takes for a
// renamed version, it is listed with what is in it, and a second try once
// the entry can go removes it.
TEST_F(BlenderVersions, ARealDeletionStoppedByOneEntryLeavesItAsideAndMovesNothing) {
  auto& config = manage_config("{}");
  int tried = 0;
  for (const Obstacle& o : obstacles) {
    SCOPED_TRACE(o.label);
    const std::string name = "4.2 LTS";
    {
      // The records are set anew for each obstacle, because the removal before dropped them. The
      // block ends the guard's life before any command needs the configuration.
      auto guard = config.load_mut();
      auto parsed = orvandel::config::GuiConfig::parse(R"({
        "blenderVersionMeta": {"4.2 LTS": {"name": "Mine", "launchArgs": "--debug", "startupScripts": ["/s.py"],
                                           "favorite": true, "usageSeconds": 9}},
        "blenderProjectStatusOverrides": {"4.2 LTS": "wip"},
        "blenderVersionThemes": [{"version": "4.2 LTS", "theme_id": "dark"}]})");
      ASSERT_TRUE(parsed.has_value());
      guard.config = std::move(*parsed);
      // Saving consumes the guard, hence the move.
      ASSERT_TRUE(std::move(guard).save().has_value());
    }
    write_blender_program(versions / name);
    write_file(versions / name / "lib/other.py", "y");
    write_blender_program(versions / "4.1.1");
    const fs::path aside = versions / (".removing-1-" + name);
    // Undone however the case ends, so that the folder can be cleaned.
    const std::unique_ptr<void, std::function<void(void*)>> undo(this, [&](void*) {
      o.undo(aside / o.entry);
      o.undo(versions / name / o.entry);
    });
    if (!o.make(versions / name / o.entry)) {
      std::cout << "[  SKIPPED ] " << o.label << ": not possible on this machine (needs root and a file system "
                << "that allows it)\n";
      fs::remove_all(versions);
      continue;
    }
    // Counts the obstacles that could really be made, so the end of the test can tell a pass from
    // a run that tried nothing.
    ++tried;

    const auto answer = remove_version(name);
    EXPECT_FALSE(answer.ok);
    // The error has to name the entry that stopped it, here `locked.py` or `mnt`.
    EXPECT_THAT(answer.json, ::testing::HasSubstr(fs::path(o.entry).filename().string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(versions / name)));
    EXPECT_FALSE(fs::exists(aside / "blender")) << "the deletion went on past the entry";
    EXPECT_FALSE(fs::exists(aside / "lib/other.py"));
    EXPECT_TRUE(fs::exists(fs::symlink_status(aside / o.entry)));

    // Nothing of 4.2 LTS reaches 4.1.1, however often the list is read.
    for (int i = 0; i < 2; ++i) {
      const json::Value list = call("blender_installed_versions_detailed").value();
      ASSERT_EQ(list.if_array()->size(), 1U);
      const json::Object& only = *(*list.if_array())[0].if_object();
      EXPECT_EQ(only.find("folder")->if_string()->view(), "4.1.1");
      EXPECT_EQ(only.find("name")->if_string()->view(), "Blender");
      EXPECT_TRUE(only.find("launchArgs")->is_null());
      EXPECT_TRUE(only.find("startupScripts")->if_array()->empty());
      EXPECT_EQ(only.find("favorite")->as_bool(), false);
      EXPECT_EQ(only.find("usageSeconds")->as_u64(), 0U);
    }
    const auto now = config.get();
    EXPECT_TRUE(now->config.blender_version_meta.empty());
    EXPECT_TRUE(now->config.blender_project_status_overrides.empty());
    EXPECT_TRUE(now->config.blender_version_themes.empty());
    EXPECT_EQ(call("blender_versions_installed").json, R"(["4.1.1"])");

    // The list shows what was left, and a try while it still cannot go
    // keeps it listed.
    const std::string leftover =
        fmt::format(R"([{{"entry":".removing-1-{}","folder":"{}","path":"{}","left":["{}"],"count":1}}])", name, name,
                    aside.string(), o.entry);
    EXPECT_EQ(call("blender_versions_removal_leftovers").value(), j(leftover));
    json::Object retry;
    // The retry goes by the working name on disk, not by the version.
    retry.insert("entry", json::Value(".removing-1-" + name));
    EXPECT_FALSE(call("blender_versions_remove_leftover", json::Value(retry)).ok);
    EXPECT_EQ(call("blender_versions_removal_leftovers").value(), j(leftover));

    // The obstacle now lies below the folder moved aside. Once it is undone, the same request must
    // succeed and empty the list of leftovers.
    o.undo(aside / o.entry);
    const auto again = call("blender_versions_remove_leftover", json::Value(retry));
    EXPECT_TRUE(again.ok) << again.json;
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_EQ(call("blender_versions_removal_leftovers").json, "[]");
    fs::remove_all(versions);
  }
  // Skipped just when neither obstacle could be made; one that worked is enough for a result.
  if (tried == 0) GTEST_SKIP() << "no entry can be made undeletable here: needs root (chattr +i or a mount)";
}

// A version that cannot be moved aside (its folder is itself a mount
// point) is refused before anything is deleted, and keeps its records.
TEST_F(BlenderVersions, AVersionThatCannotBeMovedAsideLosesNothing) {
  auto& config = manage_config(R"({"blenderVersionMeta": {"4.2": {"name": "Main"}}})");
  if (!mount_scratch(versions / "4.2")) GTEST_SKIP() << "mounting needs root";
  // Written after the mount, so that the mounted folder itself holds a build and the request gets
  // past the check for one.
  write_blender_program(versions / "4.2");
  write_file(versions / "4.2/data.txt", "kept");
  const auto answer = remove_version("4.2");
  (void)::umount2((versions / "4.2").c_str(), MNT_DETACH);
  EXPECT_FALSE(answer.ok);
  EXPECT_THAT(answer.json, ::testing::HasSubstr("could not move"));
  // The record must survive, because the version is still there under its own name.
  EXPECT_EQ(config.get()->config.blender_version_meta.at("4.2").name, "Main");
  EXPECT_EQ(call("blender_versions_removal_leftovers").json, "[]");
}

TEST_F(BlenderVersions, OnlyWhatARemovalLeftCanBeRemovedAsALeftover) {
  write_blender_program(versions / "4.2");
  fs::create_directories(versions / ".staging-4.2");
  // Near misses of a working name: this one has no number, and the next has a number but no
  // version after it. Neither may be removed or listed as a leftover.
  fs::create_directories(versions / ".removing-x");
  fs::create_directories(versions / ".removing-1-");
  write_blender_program(dir / "elsewhere");
  // Besides existing folders of other kinds, the entries try a way out through `..`, a path that
  // leads back to the versions folder, an empty name and an absolute path.
  for (const std::string& entry : Strings{"4.2", ".staging-4.2", ".removing-x", ".removing-1-", "../elsewhere",
                                          ".removing-1-4.2/..", "", (dir / "elsewhere").string()}) {
    json::Object args;
    args.insert("entry", json::Value(entry));
    const auto answer = call("blender_versions_remove_leftover", json::Value(std::move(args)));
    EXPECT_FALSE(answer.ok) << entry;
    EXPECT_EQ(answer.value(), j(R"({"type":"Unrecoverable","message":"refusing to remove what no removal left"})"))
        << entry;
  }
  EXPECT_TRUE(fs::exists(versions / "4.2/blender"));
  EXPECT_TRUE(fs::exists(versions / ".staging-4.2"));
  EXPECT_TRUE(fs::exists(dir / "elsewhere/blender"));
  EXPECT_EQ(call("blender_versions_removal_leftovers").json, "[]");
}

// A folder whose name is not UTF-8 is listed under text that names no
// folder: its removal says why instead of answering done for nothing.
TEST_F(BlenderVersions, RemovingAFolderWhoseNameIsNotUtf8SaysWhy) {
  // The byte 0xff occurs in no valid UTF-8 text, though a Linux file name may hold it.
  const std::string raw = "4.2-\xff";
  write_blender_program(versions / raw);
  fake.clear_delivered();
  // These three bytes encode U+FFFD, the replacement character, so the text matches no folder on
  // disk. By the rule for missing targets that would be a silent success, which is why this case
  // needs its own error.
  const auto answer = remove_version("4.2-\xef\xbf\xbd");
  EXPECT_FALSE(answer.ok);
  EXPECT_THAT(answer.json, ::testing::HasSubstr("not valid UTF-8"));
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(fs::exists(versions / raw / "blender"));
}

TEST_F(BlenderVersions, WithoutTheEnvironmentStateEveryCommandIsRefused) {
  // A second dispatcher and shell, set up like the fixture's but without managing the environment
  // state.
  orvandel::commands::Dispatcher bare(*workers);
  shell::FakeShell other;
  other.open_window("main");
  cb::define_blender_arms(bare, *blocking);
  orvandel::commands::install_command_handler(*other.app(), bare);
  for (const char* name : {"blender_versions_installed", "blender_versions_dir_get", "blender_versions_remove"}) {
    auto answer = other.call(name, j(R"({"version": "4.2"})")).wait();
    EXPECT_FALSE(answer.ok) << name;
    // The message names the command that was called, so it differs for each of the three.
    EXPECT_EQ(answer.value(), json::Value("state not managed for field `io` on command `" + std::string(name) +
                                          "`. You must call `.manage()` before using this command"));
  }
}

}  // namespace blender_versions_test
