// Copying a project folder: the two commands on the fake shell over
// generated trees (what is left out, progress, the new folder's name, the
// registration, failures and a cancel), and the copy engine itself with
// recorded operations (the permit order and bound, abandoning the rest).

#include <orvandel/commands/environment/projects/copy.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>

#include "../support/config_text.hpp"
#include "project_list_fixture.hpp"

namespace project_copy_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace projects = orvandel::commands::environment::projects;
using namespace std::chrono_literals;
using orvandel::testing::j;
using orvandel::testing::read_file;
using orvandel::testing::write_file;
using project_list_fixture::make_project;
using support::error::ErrorKind;
using support::error::IoError;
using utils_tree = orvandel::utils::BackupFileTree;

/// The files (and links) below `folder`, relative, "/"-separated, sorted.
std::set<std::string> files_below(const fs::path& folder) {
  std::set<std::string> out;
  // A folder that was never made counts as empty. Without this check the iterator would throw.
  if (!fs::exists(folder)) return out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    // is_directory() follows links, so a link to a folder would be missed without the second test.
    // The iterator does not descend into such links, so a link copied by mistake shows as one
    // entry.
    if (!it->is_directory() || it->is_symlink()) out.insert(fs::relative(it->path(), folder).generic_string());
  }
  return out;
}

/// Operations that record their starts and wait until the test lets them end.
class Gate {
 public:
  /// An operation on `name` starts and waits for its release.
  void enter(const std::string& name) {
    // The start is recorded before the wait, so a test can see which operations hold a permit
    // while they are still blocked. The wait gives up the mutex, which lets other operations
    // enter.
    std::unique_lock lock(mutex_);
    started_.push_back(name);
    // Blocked operations count as running, so the highest value is the number that were inside at
    // the same time, which is what the engine's bound limits.
    max_running_ = std::max(max_running_, ++running_);
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_ || released_.contains(name); });
    --running_;
  }
  void release(const std::string& name) {
    std::lock_guard lock(mutex_);
    // A released name stays released, so release() may come before the operation enters and no
    // wake-up is lost.
    released_.insert(name);
    changed_.notify_all();
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  /// Waits (a guard against a hang, not a timing) until `n` have started.
  bool started_at_least(std::size_t n) {
    std::unique_lock lock(mutex_);
    // False means that fewer than `n` had started after ten seconds. Started operations are
    // counted even if they have ended since.
    return changed_.wait_for(lock, 10s, [&] { return started_.size() >= n; });
  }
  std::vector<std::string> started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  std::size_t max_running() const {
    std::lock_guard lock(mutex_);
    return max_running_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> started_;
  std::set<std::string> released_;
  bool open_ = false;
  std::size_t running_ = 0;
  std::size_t max_running_ = 0;
};

/// A tree of names only ("A/" a folder, with children), for the engine.
utils_tree node(std::string relative, std::vector<utils_tree> children = {}) {
  return utils_tree{std::move(relative), {}, std::move(children)};
}

// Builds operations that touch no disk: each one enters the gate under its path relative to the
// destination and then succeeds. The shared pointer is copied into both functions, so the gate
// lives as long as they do.
projects::CopyOperations gated(const std::shared_ptr<Gate>& gate, const fs::path& destination) {
  const auto name_of = [destination](const fs::path& target) {
    if (target == destination) return std::string();
    std::string rel = target.lexically_relative(destination).generic_string();
    return rel;
  };
  return projects::CopyOperations{
      [gate, name_of](const fs::path& folder) -> std::expected<void, IoError> {
        // Folders take a trailing "/" as in the names of the tree, so "A/" can be released without
        // meaning a file "A". The destination itself keeps the empty name.
        std::string name = name_of(folder);
        if (!name.empty() && name.back() != '/') name += '/';
        gate->enter(name);
        return {};
      },
      [gate, name_of](const fs::path&, const fs::path& to) -> std::expected<void, IoError> {
        gate->enter(name_of(to));
        return {};
      }};
}

// With a bound of 2, "A/" and "f1" hold both permits first. Each release lets exactly one waiting
// entry start, so the order of the starts shows the order of the queue: f2, f3, A/a1, A/a2.
TEST(ProjectCopyEngine, PermitsGoInRequestOrderAndNeverAboveTheBound) {
  support::tasks::Pool blocking({.name = "copy-blocking"});
  auto gate = std::make_shared<Gate>();
  gate->release("");  // the destination itself
  const fs::path destination = "/nowhere/dest";
  auto tree = std::make_shared<const utils_tree>(
      node("", {node("A/", {node("A/a1"), node("A/a2")}), node("f1"), node("f2"), node("f3")}));
  std::vector<std::string> reported;
  std::mutex reported_mutex;
  // copy_tree returns only when the copy has ended, and the copy waits on the gate, so it needs a
  // thread of its own while this one does the releasing.
  auto copy = std::async(std::launch::async, [&] {
    return projects::copy_tree(blocking, gated(gate, destination), 2, tree, destination,
                               [&](std::uint64_t proceed, const std::string& rel) {
                                 // Progress may be reported from more than one thread, so the list
                                 // has its own mutex.
                                 std::lock_guard lock(reported_mutex);
                                 reported.push_back(fmt::format("{} {}", proceed, rel));
                               });
  });
  // A folder's children ask only once it exists: behind every entry already waiting.
  ASSERT_TRUE(gate->started_at_least(3));
  // Ending "A/" frees one permit and lets a1 and a2 ask. f2 and f3 asked earlier, together with
  // "A/" itself, so f2 goes first.
  gate->release("A/");
  ASSERT_TRUE(gate->started_at_least(4));
  EXPECT_EQ(gate->started()[3], "f2");
  gate->release("f1");
  ASSERT_TRUE(gate->started_at_least(5));
  EXPECT_EQ(gate->started()[4], "f3");
  gate->release("f2");
  ASSERT_TRUE(gate->started_at_least(6));
  EXPECT_EQ(gate->started()[5], "A/a1");
  gate->open();
  ASSERT_TRUE(copy.get().has_value());

  const auto started = gate->started();
  // Both got their permits at once and may reach the gate in either order, so positions 1 and 2
  // are compared as a set. Position 0 is the destination.
  EXPECT_EQ(std::set<std::string>(started.begin() + 1, started.begin() + 3), (std::set<std::string>{"A/", "f1"}));
  EXPECT_EQ(started.back(), "A/a2");
  EXPECT_EQ(gate->max_running(), 2u);
  // Files only, each counted once, the count reaching the number of files.
  ASSERT_EQ(reported.size(), 5u);
  std::set<std::string> counts;
  // A report looks like "3 f2". Five reports with five different counts from 1 to 5 mean that no
  // number was skipped or used twice, and that the folder "A/" was not counted.
  for (const auto& r : reported) counts.insert(r.substr(0, r.find(' ')));
  EXPECT_EQ(counts, (std::set<std::string>{"1", "2", "3", "4", "5"}));
}

TEST(ProjectCopyEngine, TheFirstFailureAbandonsTheRest) {
  auto blocking = std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "copy-blocking"});
  std::vector<utils_tree> files;
  // The names f00 to f39 keep f05 near the front, so most of the 40 files are still waiting when
  // it fails.
  for (int i = 0; i < 40; ++i) files.push_back(node(fmt::format("f{:02}", i)));
  auto tree = std::make_shared<const utils_tree>(node("", std::move(files)));
  std::atomic<int> copies = 0;
  std::atomic<int> reports = 0;
  projects::CopyOperations ops{
      [](const fs::path&) -> std::expected<void, IoError> { return {}; },
      [&](const fs::path&, const fs::path& to) -> std::expected<void, IoError> {
        ++copies;
        // The failure's own message must come back from copy_tree unchanged.
        if (to.filename() == "f05") return std::unexpected(IoError(ErrorKind::PermissionDenied, "Permission denied"));
        return {};
      }};
  auto copied = projects::copy_tree(*blocking, ops, 2, tree, "/nowhere", [&](std::uint64_t, const std::string&) { ++reports; });
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(copied.error().message, "Permission denied");
  const int reports_at_end = reports;
  // The count is taken when copy_tree returns and compared after the pool is gone, so a late
  // report would show. The operations refer to the local counters, so the pool has to end before
  // those do.
  blocking.reset();  // whatever was still running has ended
  // Five files come before f05, then f05 itself, and up to two more may have started under the
  // bound of 2: at most 8 of the 40.
  EXPECT_LE(copies.load(), 5 + 1 + 2) << "entries waiting for a permit were started";
  EXPECT_EQ(reports.load(), reports_at_end) << "progress after the copy had ended";
}

TEST(ProjectCopyEngine, Parallelism) {
  // The bound is twice the processor count, 8 giving 16. A count of 0 gives 4, because doubling it
  // would leave no permit at all.
  EXPECT_EQ(projects::copy_parallelism(0), 4u);
  EXPECT_EQ(projects::copy_parallelism(1), 2u);
  EXPECT_EQ(projects::copy_parallelism(8), 16u);
}

TEST(ProjectCopyEngine, TheNativeFileCopyReplacesAndKeepsModeAndTime) {
  orvandel::testing::TempDir dir;
  write_file(dir / "from", "new content");
  // The old text has 27 bytes and the new one 11. A copy that overwrote without truncating would
  // leave the old tail behind.
  write_file(dir / "to", "an older and longer content");
  fs::permissions(dir / "from", fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec |
                                    fs::perms::group_read);
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  // The time is set after the content and the mode, since a later write would move it again. 400
  // days back, it cannot be mistaken for the time of the copy.
  fs::last_write_time(dir / "from", when);
  ASSERT_TRUE(projects::copy_file_replacing(dir / "from", dir / "to").has_value());
  EXPECT_EQ(read_file(dir / "to"), "new content");
  EXPECT_EQ(fs::status(dir / "to").permissions(), fs::status(dir / "from").permissions());
  EXPECT_EQ(fs::last_write_time(dir / "to"), when);

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, so a copy that simply
  // opened it would hang the test.
  EXPECT_FALSE(projects::copy_file_replacing(dir / "fifo", dir / "fifo-copy").has_value());  // refused, not waited on

  const auto twice = projects::create_folder_once(dir / "made");
  ASSERT_TRUE(twice.has_value());
  // std::filesystem::create_directory reports an existing folder without an error code. This
  // function has to return AlreadyExists, so that a caller can tell a folder it made from one that
  // was there before.
  const auto again = projects::create_folder_once(dir / "made");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind, ErrorKind::AlreadyExists);
}

class ProjectCopyTest : public project_list_fixture::ProjectListTest {
 protected:
  ProjectCopyTest() {
    manage();
    gate->open();
  }

  /// Redefines both commands with these options.
  void define(projects::ProjectCopyOptions options) { projects::define_project_copy_arms(dispatcher, std::move(options)); }

  /// The generated project: what the copy keeps and what it leaves out.
  fs::path make_source(std::string_view name = "Avatar") {
    // Seven files are to be kept. Temp, LOGS and obj are left out only as folders at the top and
    // in any letter case, so Assets/Temp and the file "temp" stay. Git folders go at any depth,
    // but .gitignore stays. The link to Assets is left out.
    const fs::path src = tree / name;
    make_project(src);
    write_file(src / "Assets/Scenes/Main.unity", "scene");
    write_file(src / "Assets/Temp/keep.txt", "nested temp is kept");
    fs::create_directories(src / "Assets/Empty");
    write_file(src / "Assets/.git/config", "left out");
    write_file(src / "Assets/Sub/.GIT/x", "left out");
    write_file(src / "Library/cache.bin", std::string(70000, 'L'));
    write_file(src / ".hidden", "h");
    write_file(src / ".gitignore", "g");
    write_file(src / "temp", "a file named temp");
    write_file(src / "Temp/t.txt", "left out");
    write_file(src / "LOGS/l.txt", "left out");
    write_file(src / "obj/o.txt", "left out");
    fs::create_directory_symlink(src / "Assets", src / "link");
    return src;
  }
  // files_below() lists no folders, so Assets/Empty is missing here and needs its own check. The
  // size of this set is also the total that the progress events must report.
  static std::set<std::string> kept() {
    return {"ProjectSettings/ProjectVersion.txt", "Assets/Scenes/Main.unity", "Assets/Temp/keep.txt", "Library/cache.bin",
            ".hidden", ".gitignore", "temp"};
  }

  /// Waits until the program emits `name`.
  std::shared_future<void> when_emitted(const std::string& name) {
    // The listener outlives this call, so it shares ownership of the promise. It also hears later
    // events of the same name, for instance when finished_of runs twice in a test, and a second
    // set_value would throw; the once flag prevents that.
    auto promise = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    fake.app()->listen(name, [promise, once](const orvandel::shell::Event& e) {
      if (e.window.empty()) std::call_once(*once, [&] { promise->set_value(); });
    });
    return promise->get_future().share();
  }

  // The channel "c" is the prefix of the job's events: c:progress, c:finished, c:cancelled, and
  // c:cancel from the page. The paths go through the JSON writer so that special characters are
  // escaped.
  orvandel::shell::FakeAnswer copy(const std::string& source, const std::string& new_path) {
    return fake
        .call("environment_copy_project",
              j(fmt::format(R"({{"channel":"c","sourcePath":{},"newPath":{}}})", json::to_compact(json::Value(source)),
                            json::to_compact(json::Value(new_path)))))
        .wait();
  }
  orvandel::shell::FakeAnswer migrate(const std::string& source) {
    return fake
        .call("environment_copy_project_for_migration",
              j(fmt::format(R"({{"channel":"c","sourcePath":{}}})", json::to_compact(json::Value(source)))))
        .wait();
  }
  /// Runs a call that starts a job and waits for its finished payload.
  std::string finished_of(const std::function<orvandel::shell::FakeAnswer()>& start) {
    fake.clear_delivered();
    // The listener must be in place before the job starts, because a short copy could finish
    // before a later one was added.
    auto finished = when_emitted("c:finished");
    const auto answer = start();
    EXPECT_TRUE(answer.ok) << answer.json;
    // "Started" says only that the job is running. Errors found before that come in the answer
    // itself, later ones in the payload this method returns.
    EXPECT_EQ(answer.json, R"({"type":"Started"})");
    if (!answer.ok) return "";
    EXPECT_EQ(finished.wait_for(30s), std::future_status::ready);
    for (const auto& e : fake.delivered("main")) {
      if (e.name == "c:finished") return e.payload_json;
    }
    return "";
  }
  std::vector<orvandel::shell::DeliveredEvent> progress() const {
    std::vector<orvandel::shell::DeliveredEvent> out;
    for (const auto& e : fake.delivered("main")) {
      if (e.name == "c:progress") out.push_back(e);
    }
    return out;
  }
  static std::string success(const std::string& path) {
    return fmt::format(R"({{"type":"Success","value":{}}})", json::to_compact(json::Value(path)));
  }

  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

TEST_F(ProjectCopyTest, CopiesTheTreeReportsEachFileAndListsTheCopy) {
  const fs::path src = make_source();
  // Mode 0540 has no write permission, which a newly created file would normally have, so equal
  // modes show that the source's mode was carried over.
  fs::permissions(src / "Assets/Scenes/Main.unity", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read);
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(src / "Assets/Scenes/Main.unity", when);
  const std::string dest = at("Copy");

  EXPECT_EQ(finished_of([&] { return copy(src.string(), dest); }), success(dest));
  EXPECT_EQ(files_below(dest), kept());
  EXPECT_TRUE(fs::is_directory(fs::path(dest) / "Assets/Empty"));
  EXPECT_EQ(read_file(fs::path(dest) / "Library/cache.bin"), std::string(70000, 'L'));
  EXPECT_EQ(fs::status(fs::path(dest) / "Assets/Scenes/Main.unity").permissions(),
            fs::status(src / "Assets/Scenes/Main.unity").permissions());
  EXPECT_EQ(fs::last_write_time(fs::path(dest) / "Assets/Scenes/Main.unity"), when);

  // One event per file, its relative path with "/", the count reaching the total.
  std::set<std::string> reported;
  std::uint64_t highest = 0;
  for (const auto& e : progress()) {
    const json::Value p = e.payload();
    const auto* o = p.if_object();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(json::to_compact(*o->find("total")), "7");
    // Files are copied side by side, so the test asks for the highest count and not for counts in
    // the order of arrival.
    highest = std::max<std::uint64_t>(highest, std::stoull(json::to_compact(*o->find("proceed"))));
    reported.insert(*o->find("last_proceed")->if_string());
  }
  EXPECT_EQ(reported, kept());
  EXPECT_EQ(highest, 7u);

  // Only the copy is registered. The source was not in the list before and must not be added along
  // with it.
  EXPECT_EQ(stored_paths(), std::vector<std::string>{dest});
  EXPECT_NE(read_file(root / "settings.json").find(json::to_compact(json::Value(dest))), std::string::npos);
  const auto infos = log.messages(support::log::Level::Info);
  for (const std::string& line : std::vector<std::string>{
           fmt::format("copying project for migration: {} -> {}", src.string(), dest),
        std::string("collecting files for copy finished, total files: 7"),
        std::string("copied project for migration. adding to project list")}) {
    EXPECT_NE(std::find(infos.begin(), infos.end(), line), infos.end()) << line;
  }
}

TEST_F(ProjectCopyTest, TheNewFolderMustBeMadeHere) {
  const fs::path src = make_source();
  fs::create_directories(tree / "Taken");
  // One target exists already and the other has no parent folder. The command makes the last
  // folder only, and does so before any job starts, so the error is in the answer and no event is
  // delivered.
  for (const std::string& target : {at("Taken"), at("missing/parent/Copy")}) {
    SCOPED_TRACE(target);
    fake.clear_delivered();
    const auto answer = copy(src.string(), target);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, R"({"type":"Unrecoverable","message":"failed to create a new folder for migration"})");
    EXPECT_TRUE(fake.delivered("main").empty());
  }
  EXPECT_FALSE(fs::exists(tree / "missing"));
  EXPECT_TRUE(files_below(tree / "Taken").empty());
}

// The first copy takes "Avatar-Migrated" and the next one "-1". The trailing "/" of the second
// call must not lead to an empty folder name.
TEST_F(ProjectCopyTest, MigrationFolderNames) {
  const fs::path src = make_source();
  EXPECT_EQ(finished_of([&] { return migrate(src.string()); }), success(at("Avatar-Migrated")));
  EXPECT_EQ(finished_of([&] { return migrate(src.string() + "/"); }), success(at("Avatar-Migrated-1")));
  EXPECT_EQ(files_below(tree / "Avatar-Migrated-1"), kept());
  EXPECT_EQ(stored_paths(), (std::vector<std::string>{at("Avatar-Migrated"), at("Avatar-Migrated-1")}));

  // With these folders every name up to "-99" is taken. The search has to end there with an error
  // and not go on to "-100".
  for (int n = 2; n <= 99; ++n) fs::create_directories(tree / fmt::format("Avatar-Migrated-{}", n));
  fake.clear_delivered();
  const auto answer = migrate(src.string());
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, R"({"type":"Unrecoverable","message":"failed to create a new folder for migration"})");
  EXPECT_FALSE(fs::exists(tree / "Avatar-Migrated-100"));

  const projects::CopyOperations native = projects::CopyOperations::native();
  // "/" has no last component to build a name from, and "Relative" has no parent to make the
  // folder in. Both give no folder at all.
  EXPECT_EQ(projects::create_migration_folder(native, "/"), std::nullopt);
  EXPECT_EQ(projects::create_migration_folder(native, "Relative"), std::nullopt);
}

TEST_F(ProjectCopyTest, ParallelismComesFromTheProcessorCount) {
  const fs::path src = make_source();
  for (const auto& [processors, line] : std::vector<std::pair<unsigned, std::string>>{
           {0, "Copying project with parallelism: 4"}, {3, "Copying project with parallelism: 6"}}) {
    projects::ProjectCopyOptions options;
    // The count is copied into the function, because the options are kept by the commands and
    // should not refer to the loop's variable.
    options.processors = [p = processors] { return p; };
    define(options);
    // Both passes write a line of the same form, so the log is emptied to have each check see its
    // own pass.
    log.clear();
    const std::string dest = at(fmt::format("Copy{}", processors));
    EXPECT_EQ(finished_of([&] { return copy(src.string(), dest); }), success(dest));
    const auto infos = log.messages(support::log::Level::Info);
    EXPECT_NE(std::find(infos.begin(), infos.end(), line), infos.end()) << line;
  }
}

TEST_F(ProjectCopyTest, FailuresEndTheJobAndKeepWhatWasCopied) {
  // A file that cannot be copied: the job fails with its error, unlisted.
  projects::ProjectCopyOptions options;
  options.processors = [] { return 1u; };
  // The capture takes a copy of the native operation before the assignment replaces it, so the
  // wrapper can still call it for every file but Main.unity.
  options.operations.copy_file = [native = options.operations.copy_file](const fs::path& from, const fs::path& to)
      -> std::expected<void, IoError> {
    if (from.filename() == "Main.unity") return std::unexpected(IoError(ErrorKind::PermissionDenied, "Permission denied"));
    return native(from, to);
  };
  define(options);
  const fs::path src = make_source();
  EXPECT_EQ(finished_of([&] { return copy(src.string(), at("Copy")); }),
            R"({"type":"Failed","value":{"type":"Unrecoverable","message":"Permission denied"}})");
  // Other files may have been reported before the failure, but the file that failed must not count
  // as done.
  for (const auto& e : progress()) EXPECT_EQ(e.payload_json.find("Main.unity"), std::string::npos);
  EXPECT_TRUE(stored_paths().empty());

  // A source that does not exist: the new folder stays, empty.
  define({});
  // The new folder is made before the source is read, so the call still answers "Started" and the
  // missing source shows only in the finished event.
  const std::string finished = finished_of([&] { return copy(at("NoSuchProject"), at("Empty")); });
  EXPECT_NE(finished.find(R"("type":"Failed")"), std::string::npos) << finished;
  EXPECT_TRUE(fs::is_directory(tree / "Empty"));
  EXPECT_TRUE(files_below(tree / "Empty").empty());

  // A copy that is no Unity project is copied whole but not listed.
  write_file(tree / "Plain/readme.txt", "not a project");
  // Copying succeeds here and the step after it fails: the copy cannot be added to the project
  // list. The copied file is not removed again.
  const std::string plain = finished_of([&] { return copy(at("Plain"), at("PlainCopy")); });
  EXPECT_NE(plain.find(R"("type":"Failed")"), std::string::npos) << plain;
  EXPECT_EQ(files_below(tree / "PlainCopy"), std::set<std::string>{"readme.txt"});
  EXPECT_TRUE(stored_paths().empty());
}

TEST_F(ProjectCopyTest, CancelStopsTheCopyWithoutAFinishedEvent) {
  auto held = std::make_shared<Gate>();
  projects::ProjectCopyOptions options;
  options.processors = [] { return 1u; };  // two at once: most files are still to copy at the cancel
  options.operations.copy_file = [held, native = options.operations.copy_file](const fs::path& from, const fs::path& to) {
    // Each copy stops here until the gate opens, so at the cancel at most two files are under way
    // and none has been written.
    held->enter(from.filename().string());
    return native(from, to);
  };
  define(options);
  const fs::path src = make_source();
  fake.clear_delivered();
  auto cancelled = when_emitted("c:cancelled");
  const auto answer = copy(src.string(), at("Copy"));
  ASSERT_TRUE(answer.ok) << answer.json;
  ASSERT_TRUE(held->started_at_least(1));
  ASSERT_TRUE(fake.page_emit("main", "c:cancel", json::Value()).has_value());
  // The gate is still closed at this point, so the cancelled event has to come without waiting for
  // the copies that are running.
  ASSERT_EQ(cancelled.wait_for(10s), std::future_status::ready);
  // Copies already started may now finish and write their files. Had the job gone on to the
  // waiting entries, they would pass the open gate too and show up in the checks below.
  held->open();
  workers.reset();  // the job and whatever it left running end
  blocking.reset();
  bool after_cancel = false;
  for (const auto& e : fake.delivered("main")) {
    EXPECT_NE(e.name, "c:finished");
    // Events are looked at in the order of delivery: progress is allowed before c:cancelled but
    // not after it.
    if (after_cancel) {
      EXPECT_NE(e.name, "c:progress") << "progress after the cancel";
    }
    if (e.name == "c:cancelled") after_cancel = true;
  }
  // At most two of the seven files can have been copied. What is there stays on disk, but the
  // unfinished copy is not listed as a project.
  EXPECT_LT(files_below(tree / "Copy").size(), kept().size());
  EXPECT_TRUE(stored_paths().empty());
}

}  // namespace project_copy_test
