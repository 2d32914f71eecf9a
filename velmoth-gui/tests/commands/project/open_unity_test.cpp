// Opening projects in Unity and telling which ones it holds, on the fake
// shell with a real project database, configuration and project logs, a
// fake editor script that records its arguments, and a second process that
// holds a project's lock file as the editor does.

#include <orvandel/commands/project/open_unity.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_litedb/file_io/operations.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/environment/project_management.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/project_logs/store.hpp>
#include <orvandel/os/os.hpp>
#include <orvandel/shell/app_handles.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>

#include "../../support/config_text.hpp"
#include "../../support/temp_dir.hpp"

namespace open_unity_test {

namespace fs = std::filesystem;
namespace bson = velmoth_litedb::bson;
namespace json = support::json;
namespace logs = orvandel::commands::project_logs;
using namespace std::chrono_literals;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using support::log::Level;
using velmoth_vpm::environment::ProjectRecord;
using Strings = std::vector<std::string>;

/// A second process that holds the project's Unity lock file, as the editor
/// does, until it goes.
class EditorLock {
 public:
  // Returns only after the child has reported on its lock, so a test can probe the project at once
  // without racing the child. `ready` carries that report and `release` keeps the child alive.
  explicit EditorLock(const fs::path& project) {
    const fs::path file = project / orvandel::os::unity_lockfile;
    // Created before the fork, because the child opens it without O_CREAT.
    write_file(file, "");
    int ready[2];
    // A read on this pipe ends only when all write ends are closed. The child therefore closes its
    // own copy of `release[1]` first; otherwise it would keep itself waiting, and the destructor
    // with it.
    int release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    pid_ = ::fork();
    // The child makes only plain system calls. The other threads of the test process do not exist
    // after a fork, so a mutex one of them held, such as the allocator's, would stay locked.
    // `_exit` also skips the exit handlers copied from the parent.
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(file.c_str(), O_RDWR);
      // The lock is tried only if the open worked, and one byte is written in either case, so the
      // parent gets an answer for a failure too.
      char c = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(release[0], &c, 1);  // until the parent closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    // The only write end still open in the parent. Closing it is the signal that lets the child
    // go.
    release_ = release[1];
    char c = 0;
    // The parent closed its copy of `ready[1]` above, so a child that died early gives 0 bytes
    // here, not an endless wait.
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    ::close(ready[0]);
  }
  // A copy would close the same descriptor and wait for the same child a second time.
  EditorLock(const EditorLock&) = delete;
  EditorLock& operator=(const EditorLock&) = delete;
  // The pipe has to be closed before the wait: the child leaves only then, and the other order
  // would block forever. Once the wait is over the process is gone, and its lock with it, so the
  // next probe sees the project closed.
  ~EditorLock() {
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

/// A project record as the creator tool writes it, with our own fields.
struct Row {
  // An absent value leaves the field out of the record. An empty list or text is stored, and the
  // tests expect the two to be treated differently.
  std::optional<Strings> custom_args;
  std::optional<std::string> build_target;
  std::optional<std::string> unity_path;
};

class LaunchTest : public ::testing::Test {
 protected:
  // `dispatcher` takes the worker pool by dereferencing it, so `workers` has to be declared before
  // it.
  LaunchTest() : dispatcher(*workers) {
    fake.open_window("main");
    const velmoth_vpm::io::DefaultEnvironmentIo io(root.path());
    (void)fake.app()->state().manage(io);
    (void)fake.app()->state().manage_emplace<orvandel::state::GuiConfigState>(io, *blocking);
    // The launch commands take their time from the manual clock, so usage seconds grow only when a
    // test advances it.
    orvandel::commands::project::define_project_launch_arms(dispatcher, *blocking, {.clock = manual.clock()});
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
    // This handle is shared by the whole process, not owned by the fixture, which is why the
    // destructor resets it.
    logs::app_handle().store(fake.app());
    // The fake editor: its arguments, one a line, in `.editor-args` of the
    // project folder it was given (written whole, then renamed).
    write_file(
        editor,
        "#!/bin/sh\nout=\"$2/.editor-args\"\nprintf '%s\\n' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    // Without the execute permission the command would refuse the script as not executable. The
    // script finds the project folder in `$2`, so it relies on "-projectPath <path>" coming first.
    fs::permissions(editor, fs::perms::owner_all);
  }
  ~LaunchTest() override {
    // The tasks end first, so that none of them can reach for the app handle after it is reset.
    join_tasks();
    logs::app_handle().reset();
  }

  /// Ends the pools, so that every task started has ended.
  void join_tasks() {
    // A test may call this itself; the destructor's second call then finds both pointers empty and
    // does nothing. Whatever needs a pool, such as a command call or reading a project log, has to
    // come before it.
    workers.reset();
    blocking.reset();
  }

  /// A project folder (made) and its path text.
  std::string project(std::string_view name) const {
    const fs::path folder = root / "Projects" / std::string(name);
    // Does nothing if the folder is there already, so asking twice for one name gives the same
    // path.
    fs::create_directories(folder);
    return folder.string();
  }

  // Writes the records on a connection of its own, as another program sharing the database would,
  // not through the app under test.
  void store(const std::vector<std::pair<std::string, Row>>& rows) const {
    auto db = velmoth_litedb::ProjectDatabase::connect(root.path());
    ASSERT_TRUE(db.has_value());
    std::vector<bson::BsonDocument> documents;
    // Ids go on from the number of stored projects: the first row in an empty database gets 1, the
    // next 2.
    std::int32_t id = static_cast<std::int32_t>(velmoth_vpm::environment::get_projects(db->db).size()) + 1;
    for (const auto& [path, row] : rows) {
      ProjectRecord record;
      // LastModified is left out on purpose of the check that only a launch fills it in:
      // `last_modified()` is empty for a fresh row.
      for (const auto& [name, value] : std::vector<std::pair<std::string, bson::BsonValue>>{
               {"_id", id++}, {"Path", path}, {"UnityVersion", "2022.3.22f1"}, {"Type", 7}, {"Favorite", false}}) {
        (void)record.document.insert_full(name, value);
      }
      if (row.custom_args) record.set_custom_unity_args(*row.custom_args);
      if (row.build_target) record.set_build_target(*row.build_target);
      if (row.unity_path) record.set_unity_path(*row.unity_path);
      documents.push_back(record.document);
    }
    ASSERT_TRUE(velmoth_litedb::file_io::insert_documents(db->db, "projects", std::move(documents)).has_value());
    // The insert works on the opened database; the save is what brings it to the file that later
    // connections read.
    ASSERT_TRUE(db->save().has_value());
  }

  // Opens the database anew on each call, so it sees what a command has saved in the meantime.
  std::optional<ProjectRecord> record(std::string_view path) const {
    auto db = velmoth_litedb::ProjectDatabase::connect(root.path());
    EXPECT_TRUE(db.has_value());
    auto found = velmoth_vpm::environment::find_project_by_path(db->db, path);
    // A failed lookup and a path without a record both come back as an empty optional.
    return found ? *found : std::nullopt;
  }

  void set_default_arguments(std::optional<Strings> args) {
    // Goes through the state the app itself holds, so the next command sees the change. `save`
    // takes the guard by move, which ends its use here.
    auto guard = fake.app()->try_state<orvandel::state::GuiConfigState>()->load_mut();
    guard.config.default_unity_arguments = std::move(args);
    ASSERT_TRUE(std::move(guard).save().has_value());
  }

  // Several tests use the absence of this file as proof that nothing was written to the
  // configuration.
  fs::path config_file() const { return root / "velmoth/gui-config.json"; }

  /// `projectExtras` of the configuration file in compact form.
  std::string extras() const {
    return orvandel::testing::stored(read_file(config_file()), "projectExtras").value_or("(none)");
  }

  /// `projectExtras` holding one entry made for the usage time alone.
  static std::string fresh_extras(const std::string& path, std::uint64_t seconds) {
    // The order of the keys counts, since the result is compared as text with the stored form.
    return fmt::format(
        R"({{{}:{{"subtitle":null,"bannerPath":null,"logoPath":null,"iconPath":null,"lastLaunched":null,)"
        R"("usageSeconds":{},"importedUnityPackages":[]}}}})",
        quoted(path), seconds);
  }

  /// The database file's inode: a save replaces the file.
  ino_t database_inode() const {
    // Gives 0 if the file cannot be examined. Equal values before and after a command mean that no
    // save took place between them.
    struct stat st {};
    return ::stat((root / std::string(velmoth_litedb::DATABASE_FILE_NAME)).c_str(), &st) == 0 ? st.st_ino : 0;
  }

  orvandel::shell::FakeAnswer call(std::string name, const std::string& args) {
    // Waits for the reply only; a task the command started on its own may still be running
    // afterwards.
    return fake.call(std::move(name), orvandel::testing::j(args)).wait();
  }
  orvandel::shell::FakeAnswer open(const std::string& project_path, const fs::path& unity) {
    return call("project_open_unity",
                fmt::format(R"({{"projectPath":{},"unityPath":{}}})", quoted(project_path), quoted(unity.string())));
  }
  static std::string quoted(std::string_view text) { return json::to_compact(json::Value(text)); }

  /// The arguments the fake editor was started with in `project` (waited
  /// for: the editor runs detached); the record is removed.
  static Strings editor_arguments(const std::string& project) {
    const fs::path file = fs::path(project) / ".editor-args";
    // At most 2000 rounds of 5 ms, so about ten seconds before the wait is given up.
    for (int i = 0; i < 2000 && !fs::exists(file); ++i) std::this_thread::sleep_for(5ms);
    Strings lines;
    std::istringstream in(read_file(file));
    // One argument per line, so "x y" stays a single entry; an argument with a line break in it
    // would be split.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Without this, a second launch in the same folder could be answered with the arguments of the
    // first.
    fs::remove(file);
    return lines;
  }

  /// The messages of `level` on "orvandel::unity", with the project key.
  /// Waits (ten seconds at most) until `count` records of `level` were
  /// logged on the editor's target: the launch runs as a task of its own,
  /// which ending the pools would cancel if it had not started yet.
  void wait_for_unity_log(Level level, std::size_t count) const {
    // Real time, not the manual clock: the task runs on a real thread, and the manual clock would
    // never reach the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Running out of time is not reported here; the comparison of the log that follows in the test
    // shows it.
    while (unity_log(level).size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::vector<std::string> unity_log(Level level) const {
    std::vector<std::string> out;
    for (const auto& r : log.records()) {
      // The target is matched exactly, and the project key is put behind the message as " @key",
      // or " @-" for a record without one.
      if (r.level == level && r.target == "orvandel::unity")
        out.push_back(r.message + " @" + r.project_path.value_or("-"));
    }
    return out;
  }

  // Members are built in this order and destroyed in reverse: `editor` needs `root`, `dispatcher`
  // needs `workers`, and the temporary folder goes last.
  TempDir root;
  fs::path editor = root / "Editor/Unity";
  support::log::CaptureSink log;
  support::tasks::ManualClock manual;
  // Held by pointer so that `join_tasks` can end the pool while the rest of the fixture is still
  // there to be checked.
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  orvandel::shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

// An exact "-buildTarget" among the chosen arguments wins: a record with iOS and custom
// "-buildTarget android" gets android alone. Other spellings do not count and the target is still
// added. A record without a target gets win64, while an unknown one such as "windows" in lower
// case adds nothing.
TEST_F(LaunchTest, ArgumentsAndBuildTargets) {
  struct Case {
    std::string name;
    std::optional<Row> record;  // none: the project has no record
    std::optional<Strings> defaults;
    Strings expected;  // after "-projectPath <path>"
  };
  // The argument with a space shows that arguments reach the editor whole and are not split again.
  const Strings defaults = {"-def", "x y"};
  // Custom arguments replace the defaults and are not merged with them. An empty custom list is
  // still a choice and shuts the defaults out; only a record without the field, or no record,
  // falls back to them.
  const std::vector<Case> cases = {
      // Which arguments.
      {"custom", Row{Strings{"-a", "b"}, {}}, defaults, {"-a", "b", "-buildTarget", "win64"}},
      {"empty custom", Row{Strings{}, {}}, defaults, {"-buildTarget", "win64"}},
      {"defaults", Row{}, defaults, {"-def", "x y", "-buildTarget", "win64"}},
      {"none", Row{}, std::nullopt, {"-buildTarget", "win64"}},
      {"no record", std::nullopt, defaults, {"-def", "x y", "-buildTarget", "win64"}},
      {"own target", Row{Strings{"-buildTarget", "android"}, "iOS"}, defaults, {"-buildTarget", "android"}},
      {"default target", Row{}, Strings{"-buildTarget", "webgl"}, {"-buildTarget", "webgl"}},
      {"other spellings",
       Row{Strings{"-BuildTarget", "x", "-buildTarget=y"}, {}},
       defaults,
       {"-BuildTarget", "x", "-buildTarget=y", "-buildTarget", "win64"}},
      // Which target.
      {"Windows", Row{{}, "Windows"}, std::nullopt, {"-buildTarget", "win64"}},
      {"Android", Row{{}, "Android"}, std::nullopt, {"-buildTarget", "android"}},
      {"iOS", Row{{}, "iOS"}, std::nullopt, {"-buildTarget", "ios"}},
      {"windows", Row{{}, "windows"}, std::nullopt, {}},
      {"WebGL", Row{{}, "WebGL"}, Strings{"-batch"}, {"-batch"}},
  };
  std::vector<std::pair<std::string, Row>> rows;
  for (const Case& c : cases) {
    // A case without a record is left out here; its folder is made when the second loop asks for
    // its path.
    if (c.record) rows.emplace_back(project(c.name), *c.record);
  }
  store(rows);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for each case, also to nothing, because the defaults of the case before would otherwise
    // still be in force.
    set_default_arguments(c.defaults);
    const std::string path = project(c.name);
    const auto answer = open(path, editor);
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "true");
    // The fixed order is the project path, then the chosen arguments, then the build target.
    Strings expected = {"-projectPath", path};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(editor_arguments(path), expected);
  }
}

TEST_F(LaunchTest, ALaunchIsRecordedUnderTheStoredPath) {
  const std::string stored = project("Alpha");
  // The extra "./" spells the same folder differently from the stored path, so the test can tell
  // which of the two each record uses.
  const std::string given = (root / "Projects/./Alpha").string();
  store({{stored, Row{}}});
  ASSERT_FALSE(record(stored)->last_modified().has_value());

  const auto before = std::chrono::system_clock::now();
  const auto answer = open(given, editor);
  const auto after = std::chrono::system_clock::now();
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "true");
  // The editor gets the path as the caller spelled it. Its file is still found through the stored
  // path, as both lead to one folder.
  EXPECT_EQ(editor_arguments(stored), (Strings{"-projectPath", given, "-buildTarget", "win64"}));

  // LastModified stamped now.
  const auto stamped = record(stored)->last_modified();
  ASSERT_TRUE(stamped.has_value());
  // Cuts the bounds to whole milliseconds, the unit of lastLaunched. With finer bounds, a launch
  // in the same millisecond as `before` could seem to come earlier.
  const auto millis = [](auto t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  };
  // lastLaunched, under the stored path only.
  const auto stored_extras = json::parse(extras());
  ASSERT_TRUE(stored_extras && stored_extras->is_object()) << extras();
  // One entry only: the other spelling must not have got one of its own.
  ASSERT_EQ(stored_extras->if_object()->size(), 1u) << extras();
  const json::Value* entry = stored_extras->if_object()->find(stored);
  ASSERT_NE(entry, nullptr) << extras();
  // A value that is no integer becomes -1 and fails the lower bound.
  const std::int64_t launched = entry->if_object()->find("lastLaunched")->as_i64().value_or(-1);
  EXPECT_GE(launched, millis(before));
  EXPECT_LE(launched, millis(after));
  // A launch alone credits no usage; that is left to the batch probe.
  EXPECT_EQ(json::to_compact(*entry->if_object()->find("usageSeconds")), "0");

  // The activity line in the project's log, which announced its change.
  const auto lines = logs::read_lines(*blocking, logs::log_file_path(*blocking, root.path(), given));
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_NE(lines[0].if_activity(), nullptr);
  EXPECT_EQ(lines[0].if_activity()->kind, "launch");
  EXPECT_EQ(lines[0].if_activity()->message, "Launched Unity");
  EXPECT_EQ(lines[0].if_activity()->source, "auto");
  bool announced = false;
  // Other events may be delivered as well, so one match anywhere is enough.
  for (const auto& e : fake.delivered("main")) announced |= e.name == "project-log-changed";
  EXPECT_TRUE(announced);

  wait_for_unity_log(Level::Info, 2);  // the launch task has logged its outcome
  join_tasks();
  // The log keeps the path as given, in the text and in the project key, while the database and
  // the extras use the stored one.
  EXPECT_EQ(unity_log(Level::Info),
            (std::vector<std::string>{"Opening Unity " + editor.string() + " for project " + given + " @" + given,
                                      "Unity launch command issued for " + given + " @" + given}));
}

TEST_F(LaunchTest, AHeldProjectOrABadEditorChangesNothing) {
  const std::string alpha = project("Alpha");
  store({{alpha, Row{}}});
  // Read after `store`, which saves the database itself and so would change the inode.
  const ino_t database = database_inode();
  write_file(root / "plain", "#!/bin/sh\n");  // not executable
  // Folders usually carry execute bits too, so a look at the permissions alone would let this one
  // through.
  fs::create_directories(root / "folder");

  struct Case {
    std::string name;
    fs::path unity;
    bool held;
    std::string answer;  // the reply, or the start of the error message
  };
  // A held project is no error but a plain "false". The text for the absent editor stops at ": "
  // because the system's own reason follows it.
  const std::vector<Case> cases = {
      {"held", editor, true, "false"},
      {"missing", root / "Editor/Missing", false,
       "Unity editor not found: " + (root / "Editor/Missing").string() + ": "},
      {"plain file", root / "plain", false, "Unity editor is not an executable file: " + (root / "plain").string()},
      {"folder", root / "folder", false, "Unity editor is not an executable file: " + (root / "folder").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one round of the loop, so the lock is gone before the next case and cannot hide
    // that case's own error.
    std::optional<EditorLock> lock;
    if (c.held) lock.emplace(alpha);
    const auto answer = open(alpha, c.unity);
    if (c.held) {
      EXPECT_TRUE(answer.ok);
      EXPECT_EQ(answer.json, c.answer);
    } else {
      ASSERT_FALSE(answer.ok);
      const json::Value error = answer.value();
      EXPECT_EQ(json::to_compact(*error.if_object()->find("type")), R"("Unrecoverable")");
      EXPECT_TRUE(error.if_object()->find("message")->if_string()->str().starts_with(c.answer)) << answer.json;
    }
  }
  // Ends the tasks before the checks, so that none can write something after it was found absent.
  join_tasks();
  EXPECT_EQ(database_inode(), database);  // not saved
  EXPECT_FALSE(record(alpha)->last_modified().has_value());
  EXPECT_FALSE(fs::exists(config_file()));
  EXPECT_FALSE(fs::exists(logs::logs_base_folder(root.path())));
  EXPECT_FALSE(fs::exists(fs::path(alpha) / ".editor-args"));
  // Even the "Opening Unity" line must not appear, so the refusal comes before anything is logged
  // at this level.
  EXPECT_EQ(unity_log(Level::Info), std::vector<std::string>{});
}

// An executable file that still cannot run: the launch was handed over,
// and its failure is the launch task's error line.
TEST_F(LaunchTest, AStartThatFailsIsLoggedAfterTheReply) {
  const std::string alpha = project("Alpha");
  const fs::path broken = root / "Editor/Broken";
  // The file exists and may be executed, so it passes the checks before the launch. The start
  // fails because the system cannot find the interpreter named in the first line, which it reports
  // as "No such file or directory".
  write_file(broken, "#!/nonexistent/interpreter\n");
  fs::permissions(broken, fs::perms::owner_all);
  const auto answer = open(alpha, broken);
  // The reply says only that the launch was handed over, so it is "true" here as well.
  EXPECT_EQ(answer.json, "true");
  wait_for_unity_log(Level::Error, 1);
  join_tasks();
  EXPECT_EQ(unity_log(Level::Error),
            std::vector<std::string>{"Launching Unity " + broken.string() + " for " + alpha + ": failed to start " +
                                     broken.string() + ": No such file or directory @" + alpha});
}

TEST_F(LaunchTest, TheBatchProbeCreditsObservedRuns) {
  const std::string alpha = project("Alpha");
  const std::string beta = project("Beta");
  store({{alpha, Row{}}, {beta, Row{}}});
  const auto batch = [&] { return call("project_is_unity_launching_batch", "{}"); };
  const auto single = [&](const std::string& path) {
    return call("project_is_unity_launching", fmt::format(R"({{"projectPath":{}}})", quoted(path))).json;
  };
  // The rows come in the order they were stored, and beta is never open in this test.
  const auto reply_for = [&](bool alpha_open) {
    return fmt::format(R"({{{}:{},{}:false}})", quoted(alpha), alpha_open, quoted(beta));
  };

  {
    // The block sets the length of the run: the lock goes at its end, after the clock was advanced
    // for the last time.
    const EditorLock lock(alpha);
    // First sighting.
    auto first = batch();
    ASSERT_TRUE(first.ok) << first.json;
    EXPECT_EQ(first.json, reply_for(true));
    EXPECT_EQ(single(alpha), "true");
    EXPECT_EQ(single(beta), "false");
    manual.advance(90s);
    // Still open: the first sighting stays the start; nothing is written.
    EXPECT_EQ(batch().json, reply_for(true));
    EXPECT_FALSE(fs::exists(config_file()));
    // Together with the 90 s above this makes 120.7 s, of which 120 whole seconds are credited.
    manual.advance(30s + 700ms);
  }
  // Closed: the whole seconds since the first sighting, under the stored path.
  EXPECT_EQ(single(alpha), "false");
  // The single probe has already seen the project closed, but that must not use up the run: the
  // batch still has to credit it.
  EXPECT_EQ(batch().json, reply_for(false));
  // The extras hold alpha alone; beta, never seen open, gets no entry.
  EXPECT_EQ(extras(), fresh_extras(alpha, 120));

  // Never seen open again: nothing more is credited or written.
  struct stat before {};
  ASSERT_EQ(::stat(config_file().c_str(), &before), 0);
  // If the start of the run had been kept, this hour would now be credited as well.
  manual.advance(1h);
  EXPECT_EQ(batch().json, reply_for(false));
  struct stat after {};
  ASSERT_EQ(::stat(config_file().c_str(), &after), 0);
  // The same inode means the file was not replaced, which a comparison of its text alone could not
  // show.
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(LaunchTest, TheBatchCreditWrapsAt64Bits) {
  const std::string alpha = project("Alpha");
  store({{alpha, Row{}}});
  {
    auto guard = fake.app()->try_state<orvandel::state::GuiConfigState>()->load_mut();
    // Five below the largest value. Adding 10 reaches the maximum after 5, goes to 0 with the
    // sixth, and ends at 4.
    guard.config.project_extras[alpha].usage_seconds = std::numeric_limits<std::uint64_t>::max() - 5;
    ASSERT_TRUE(std::move(guard).save().has_value());
  }
  {
    const EditorLock lock(alpha);
    EXPECT_EQ(call("project_is_unity_launching_batch", "{}").json, fmt::format(R"({{{}:true}})", quoted(alpha)));
    // Advanced while the lock is still held, so the run lasts exactly 10 s.
    manual.advance(10s);
  }
  EXPECT_EQ(call("project_is_unity_launching_batch", "{}").json, fmt::format(R"({{{}:false}})", quoted(alpha)));
  EXPECT_EQ(extras(), fresh_extras(alpha, 4));
}

TEST_F(LaunchTest, AnEmptyDatabaseAnswersAnEmptyObject) {
  // `store` is not called, so there are no projects to answer for, and the probe must not write a
  // configuration either.
  const auto answer = call("project_is_unity_launching_batch", "{}");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "{}");
  EXPECT_FALSE(fs::exists(config_file()));
}

TEST_F(LaunchTest, TheEditorBatchAnswersEveryStoredEditorFromOneRead) {
  const std::string alpha = project("Alpha");
  const std::string beta = project("Beta");
  // The quotes and the accented letter end up in an object key, so the reply has to escape keys as
  // well as values.
  const std::string gamma = project("Gamma \"quoted\" \u00e9");
  EXPECT_EQ(call("project_get_unity_path_batch", "{}").json, "{}");
  // Beta has a record but no editor, which shows that a key depends on the editor field and not on
  // the record.
  store({{alpha, Row{.unity_path = "/opt/Unity 2022/Editor/Unity"}},
         {beta, Row{.build_target = "Android"}},
         {gamma, Row{.unity_path = ""}}});
  // Records without an editor have no key; an empty text is a stored value.
  const auto answer = call("project_get_unity_path_batch", "{}");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, fmt::format(R"({{{}:"/opt/Unity 2022/Editor/Unity",{}:""}})", quoted(alpha), quoted(gamma)));
  EXPECT_TRUE(unity_log(Level::Error).empty());
}

TEST_F(LaunchTest, TheEditorBatchFailsOnAnUnreadableDatabase) {
  const std::string alpha = project("Alpha");
  store({{alpha, Row{.unity_path = "/u"}}});
  const fs::path file = root / std::string(velmoth_litedb::DATABASE_FILE_NAME);
  // Written over the database after `store`, so the file is there but its content is no database.
  write_file(file, std::string(4096, 'x'));
  const auto answer = call("project_get_unity_path_batch", "{}");
  // An unreadable database has to fail the command; an empty object would look the same as having
  // no stored editors.
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.json.find("Unrecoverable"), std::string::npos) << answer.json;
}

}  // namespace open_unity_test
