// The project log commands through real calls of the dispatcher on the fake
// shell, on the logs of a temporary environment root: replies byte for byte,
// the events in order, and the log files afterwards.

#include <orvandel/commands/project_logs/commands.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/project_logs/store.hpp>
#include <orvandel/shell/app_handles.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../../support/config_text.hpp"
#include "../../support/temp_dir.hpp"

namespace project_log_commands_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace commands = orvandel::commands;
namespace logs = orvandel::commands::project_logs;
namespace shell = orvandel::shell;
using logs::LogLine;
using orvandel::testing::j;
using orvandel::testing::listing;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;

// Each test seeds or skips a log file, sends a command name with JSON arguments through
// Harness::call, and then compares the reply, the delivered events and what is left on disk. The
// fixture gives each test a fresh temporary root, fake shell and dispatcher, so state carries over
// only between steps inside one test. Expected file content comes from the log line serializer by
// way of written(), while parsed_lines() reads files whose ids and times can't be known
// beforehand. The events list grows over a test, so a step that checks its own events has to clear
// the earlier ones first.
constexpr std::string_view kProject = "/home/u/Projects/Alpha";

// The defaults describe an automatic entry without a path. A manual entry has to pass both
// trailing arguments, because source comes after path.
LogLine activity(std::string id, std::int64_t at, std::string kind, std::string message,
                 std::optional<std::string> path = std::nullopt, std::string source = "auto") {
  return LogLine{LogLine::Activity{std::move(id), at, std::move(source), std::move(kind), std::move(message), std::move(path)}};
}

LogLine note(std::string id, std::int64_t at, std::string text) { return LogLine{LogLine::Note{std::move(id), at, std::move(text)}}; }

/// The file content the writer gives for these lines.
std::string written(const std::vector<LogLine>& lines) {
  // A line feed follows each entry, the last one too, so no entries give an empty string, which is
  // the zero-byte file a full clear leaves.
  std::string out;
  for (const LogLine& l : lines) out += l.serialize() + "\n";
  return out;
}

/// The lines of a file that read as log lines (reading on past bad ones).
std::vector<LogLine> parsed_lines(const fs::path& file) {
  // Lines that don't parse are skipped without a sign, so callers compare counts to notice a
  // damaged or half-written line.
  std::vector<LogLine> lines;
  const std::string content = read_file(file);
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t lf = content.find('\n', start);
    // A last line without a line feed is still read. For "a\nb" the second search finds nothing,
    // lf becomes 3 and start becomes 4, which ends the loop. A closing line feed adds no empty
    // line, because start then equals the size.
    if (lf == std::string::npos) lf = content.size();
    if (auto parsed = LogLine::deserialize(std::string_view(content).substr(start, lf - start))) lines.push_back(*parsed);
    start = lf + 1;
  }
  return lines;
}

// Gives the text as a JSON string with its quotes and escapes, ready to be put into arguments or
// expected replies, so /b/a.zip becomes "/b/a.zip" with the quotes included.
std::string json_text(std::string_view text) {
  std::string out;
  json::write_string(out, text);
  return out;
}

/// Calls commands as the page does, with the environment root managed (or not).
class Harness {
 public:
  // The dispatcher takes a reference to the worker pool, which works because workers is declared,
  // and so built, before it. With manage_io false the environment state is left out, and that is
  // the one difference between the two set-ups.
  explicit Harness(bool manage_io = true) : dispatcher(*workers) {
    fake.open_window("main");
    if (manage_io) (void)fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(root.path()));
    logs::define_project_logs_arms(dispatcher, *blocking);
    commands::install_command_handler(*fake.app(), dispatcher);
    // append_auto_activity is given no app by its caller, so its events reach this fake shell
    // through the handle stored here. The handle is shared by the whole process, hence the reset
    // in the destructor.
    logs::app_handle().store(fake.app());
  }
  ~Harness() {
    workers.reset();  // every task ends before the dispatcher and the pools go
    logs::app_handle().reset();
  }

  // Blocks until the answer is there, so a test can look at files and events right after it. The
  // arguments must be a complete JSON object.
  shell::FakeAnswer call(std::string name, std::string_view args = "{}") { return fake.call(std::move(name), j(args)).wait(); }

  /// Each delivered event as "name payload".
  std::vector<std::string> events() const {
    // The payload stays JSON text, so a string payload keeps its quotes and an event without data
    // ends in "null".
    std::vector<std::string> out;
    for (const auto& e : fake.delivered("main")) out.push_back(e.name + " " + e.payload_json);
    return out;
  }

  [[nodiscard]] fs::path base() const { return logs::logs_base_folder(root.path()); }
  // The first 8 characters of the folder id. They end the name of a renamed folder, while a folder
  // that was never renamed carries the whole id.
  [[nodiscard]] std::string short_id() const { return logs::log_folder_id(kProject).substr(0, 8); }
  [[nodiscard]] fs::path default_folder() const { return base() / logs::log_folder_id(kProject); }
  [[nodiscard]] fs::path default_file() const { return default_folder() / "log.ndjson"; }

  // Members are destroyed from the last to the first, so the temporary root outlives the pools,
  // the shell and the dispatcher. Keep it first and the dispatcher last when adding members.
  TempDir root;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  commands::Dispatcher dispatcher;
};

// Deriving from Harness lets test bodies use call, events and the path helpers directly, with a
// new harness built for each test.
class ProjectLogCommands : public ::testing::Test, public Harness {
 protected:
  /// {"identifier": kProject, ...more}
  static std::string args(std::string_view more = "") {
    // more holds bare members without braces or a leading comma. For "id":"n1" the result is
    // {"identifier":"/home/u/Projects/Alpha","id":"n1"}, and with nothing given the comma is left
    // out too. Doubled braces are how fmt writes a single one.
    return fmt::format(R"({{"identifier":{}{}{}}})", json_text(kProject), more.empty() ? "" : ",", more);
  }
  // The payload is the identifier as a JSON string, so the full text reads project-log-changed
  // "/home/u/Projects/Alpha".
  const std::string changed = fmt::format("project-log-changed {}", json_text(kProject));
};

// ---- reading ----

TEST_F(ProjectLogCommands, LogWithoutFolderIsEmptyAndNothingIsCreated) {
  // Asking with a display name must not create a folder either, since there is nothing to rename.
  for (const std::string& a : {args(), args(R"("displayName":"Shown")")}) {
    SCOPED_TRACE(a);
    auto got = call("project_logs_get", a);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.json, R"({"activity":[],"notes":[],"path":null})");
    auto folder = call("project_logs_folder_path", a);
    EXPECT_TRUE(folder.ok);
    EXPECT_EQ(folder.json, "null");
  }
  EXPECT_FALSE(fs::exists(root / "velmoth"));
  EXPECT_TRUE(events().empty());
}

// The path in the reply depends on the folder and not on the file. The empty listing afterwards
// shows that reading made no log file.
TEST_F(ProjectLogCommands, FolderWithoutLogFileAnswersItsPath) {
  fs::create_directories(default_folder());
  auto got = call("project_logs_get", args());
  EXPECT_EQ(got.json, fmt::format(R"({{"activity":[],"notes":[],"path":{}}})", json_text(default_folder().string())));
  EXPECT_EQ(listing(default_folder()), "");
}

TEST_F(ProjectLogCommands, EntriesComeBackPerKindInFileOrder) {
  // The times run -5, 12, 13, 11, so a reply sorted by time would swap the two notes. The broken
  // line in the middle must not hide the entries after it.
  write_file(default_file(),
             written({activity("a1", -5, "launch", "Launched Unity"), note("n1", 12, "first")}) + "{broken\n" +
                 written({activity("a2", 13, "manual", "Rebuilt \"lights\"", "/b/a.zip", "manual"), note("n2", 11, "second")}));
  auto got = call("project_logs_get", args());
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.json,
            fmt::format(R"({{"activity":[)"
                        R"({{"id":"a1","at":-5,"source":"auto","kind":"launch","message":"Launched Unity","path":null}},)"
                        R"({{"id":"a2","at":13,"source":"manual","kind":"manual","message":"Rebuilt \"lights\"","path":"/b/a.zip"}}],)"
                        R"("notes":[{{"id":"n1","at":12,"text":"first"}},{{"id":"n2","at":11,"text":"second"}}],)"
                        R"("path":{}}})",
                        json_text(default_folder().string())));
  EXPECT_TRUE(events().empty());
}

// Covers no name, a null name and a name with characters that a folder can't keep. In "My: Game?"
// the colon becomes a space next to the one already there, which explains the two spaces in the
// expected folder, and the question mark at the end is gone.
TEST_F(ProjectLogCommands, DisplayNameRenamesFirstAndTheNewPathIsAnswered) {
  struct Case {
    std::string more;
    std::string folder;
  };
  const std::vector<Case> cases = {
      {"", logs::log_folder_id(kProject)},
      {R"("displayName":null)", logs::log_folder_id(kProject)},
      {R"("displayName":"My: Game?")", "My  Game-" + short_id()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.more);
    // Clears what the case before left behind. Without this a renamed folder would stand beside
    // the newly seeded one and the listing would show two.
    fs::remove_all(base());
    write_file(default_file(), written({note("n1", 1, "kept")}));
    auto got = call("project_logs_get", args(c.more));
    // Checked before the second command, so it is project_logs_get itself that has to do the
    // rename.
    EXPECT_EQ(listing(base()), c.folder);
    EXPECT_EQ(got.json, fmt::format(R"({{"activity":[],"notes":[{{"id":"n1","at":1,"text":"kept"}}],"path":{}}})",
                                    json_text((base() / c.folder).string())));
    EXPECT_EQ(call("project_logs_folder_path", args(c.more)).json, json_text((base() / c.folder).string()));
  }
  // A later call with another name renames again.
  EXPECT_EQ(call("project_logs_folder_path", args(R"("displayName":"Other")")).json,
            json_text((base() / ("Other-" + short_id())).string()));
  // Neither reading nor renaming counts as a change of the log, so no event is expected even
  // though the folder moved.
  EXPECT_TRUE(events().empty());
}

// The answer is worked out from the root alone. The first call must not create the folder, and the
// second must give the same text once it exists.
TEST_F(ProjectLogCommands, FolderOfAllLogsIsTheSameTextWithOrWithoutIt) {
  const std::string expected = json_text(root.path().string() + "/velmoth/gui-logs/Project Logs");
  EXPECT_EQ(call("project_logs_dir_get").json, expected);
  EXPECT_FALSE(fs::exists(root / "velmoth"));
  fs::create_directories(base());
  EXPECT_EQ(call("project_logs_dir_get").json, expected);
  EXPECT_TRUE(events().empty());
}

// ---- rewrites ----

TEST_F(ProjectLogCommands, RewriteRules) {
  // Lines not in the writer's form (members reordered, spaces, CR LF, no
  // final line feed, no "path"), a line that is not UTF-8 near the start,
  // a broken and a blank line.
  const std::string seeded =
      R"({"id":"a1","lineType":"activity","at":10,"source":"auto","kind":"launch","message":"Launched Unity"})"
      "\n"
      "{\"lineType\":\"note\",\"id\":\"bad\",\"at\":11,\"text\":\"\xff\"}\n"
      R"({"lineType":"note","id":"shared","at":12,"text":"first"})"
      "\r\n"
      "{broken\n"
      R"({"lineType":"activity","id":"act","at":13,"source":"auto","kind":"backup","message":"Created a backup","path":"/b/a.zip"})"
      "\n"
      "\n"
      R"({ "lineType" : "note", "id" : "shared", "at" : 14, "text" : "second" })"
      "\n"
      R"({"lineType":"note","id":"n3","at":15,"text":"third"})";
  // These are the entries a rewrite has to keep from the seeded text: five of its eight lines. The
  // line that isn't UTF-8, the broken one and the blank one disappear. Two notes share an id on
  // purpose, so that deleting and editing by id have to act on both.
  const LogLine a1 = activity("a1", 10, "launch", "Launched Unity");
  const LogLine n1 = note("shared", 12, "first");
  const LogLine act = activity("act", 13, "backup", "Created a backup", "/b/a.zip");
  const LogLine n2 = note("shared", 14, "second");
  const LogLine n3 = note("n3", 15, "third");
  const std::vector<LogLine> all = {a1, n1, act, n2, n3};

  // left is the full list of entries expected afterwards, in file order. Where it is all, nothing
  // matched the id, yet the file is still written anew in the writer's form.
  struct Case {
    std::string command;
    std::string more;
    std::vector<LogLine> left;
  };
  const std::vector<Case> cases = {
      {"project_logs_clear_notes", "", {a1, act}},
      {"project_logs_clear_activity", "", {n1, n2, n3}},
      {"project_logs_delete_note", R"("id":"shared")", {a1, act, n3}},  // every match goes
      {"project_logs_delete_note", R"("id":"act")", all},               // an activity's id
      {"project_logs_delete_note", R"("id":"SHARED")", all},            // case counts
      {"project_logs_delete_note", R"("id":"nowhere")", all},
      {"project_logs_delete_activity", R"("id":"act")", {a1, n1, n2, n3}},
      {"project_logs_delete_activity", R"("id":"n3")", all},  // a note's id
      {"project_logs_edit_note", R"("id":"shared","text":"")",
       {a1, note("shared", 12, ""), act, note("shared", 14, ""), n3}},
      {"project_logs_edit_note", R"("id":"act","text":"x")", all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.more);
    // Seeded again for each case, because even a rewrite without a match drops the bad lines and
    // changes the text.
    write_file(default_file(), seeded);
    fake.clear_delivered();
    auto answer = call(c.command, args(c.more));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, "null");
    // A comparison of whole files, so it also covers member order, spacing, the added null path
    // and the final line feed. Edited notes keep their id and time.
    EXPECT_EQ(read_file(default_file()), written(c.left));
    // One event is expected in each case, also where no entry matched, since the command succeeded
    // and the file was written.
    EXPECT_EQ(events(), std::vector<std::string>{changed});
  }
}

// Clearing the last entries empties the file but doesn't remove it, and a later read then answers
// empty lists along with the folder's path.
TEST_F(ProjectLogCommands, EmptyResultLeavesAZeroByteFile) {
  write_file(default_file(), written({note("n1", 1, "a"), note("n2", 2, "b")}));
  EXPECT_EQ(call("project_logs_clear_notes", args()).json, "null");
  ASSERT_TRUE(fs::is_regular_file(default_file()));
  EXPECT_EQ(fs::file_size(default_file()), 0u);
  EXPECT_EQ(call("project_logs_get", args()).json,
            fmt::format(R"({{"activity":[],"notes":[],"path":{}}})", json_text(default_folder().string())));
}

TEST_F(ProjectLogCommands, LineThatIsNotUtf8IsDroppedAloneByARewrite) {
  const LogLine before = note("n1", 1, "before");
  const LogLine after = activity("a1", 3, "launch", "after");
  // Byte c3 opens a two-byte UTF-8 sequence and 28 can't continue it, so the line is invalid
  // although its JSON looks whole. Reading for the page stops at such a line, unlike at a broken
  // JSON line, which is passed over.
  write_file(default_file(), written({before}) + "{\"lineType\":\"note\",\"id\":\"x\",\"at\":2,\"text\":\"\xc3\x28\"}\n" +
                                 written({after}));
  // Shown up to that line...
  EXPECT_EQ(call("project_logs_get", args()).json.find("\"a1\""), std::string::npos);
  // ...but a rewrite keeps everything after it.
  EXPECT_EQ(call("project_logs_delete_note", args(R"("id":"nowhere")")).json, "null");
  EXPECT_EQ(read_file(default_file()), written({before, after}));
  // With the bad line gone from the file, the entry behind it shows up again.
  EXPECT_NE(call("project_logs_get", args()).json.find("\"a1\""), std::string::npos);
}

TEST_F(ProjectLogCommands, FailedRewriteAnswersTheFileSystemErrorAndSendsNothing) {
  // Command and arguments share one string, so the trace names both. They are split at the first
  // space, which works because command names contain none.
  const std::vector<std::string> rewrites = {
      "project_logs_clear_notes " + args(),
      "project_logs_clear_activity " + args(),
      "project_logs_delete_note " + args(R"("id":"n1")"),
      "project_logs_delete_activity " + args(R"("id":"a1")"),
      "project_logs_edit_note " + args(R"("id":"n1","text":"t")"),
  };
  // Has to exist before the calls, as the number of logged errors is checked after the loop.
  support::log::CaptureSink log;
  for (const std::string& r : rewrites) {
    SCOPED_TRACE(r);
    const std::string command = r.substr(0, r.find(' '));
    const std::string a = r.substr(r.find(' ') + 1);

    // No log folder: it is not made. Each error names the file and why.
    fs::remove_all(base());
    // A missing file isn't a reading error here: the message says the write failed, because there
    // is no folder to write into.
    auto missing = call(command, a);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.json,
              fmt::format(R"({{"type":"Unrecoverable","message":"failed to write {}: No such file or directory"}})",
                          default_file().string()));
    EXPECT_FALSE(fs::exists(base()));

    // A folder where the log file should be.
    fs::create_directories(default_file() / "inside");
    auto folder = call(command, a);
    EXPECT_FALSE(folder.ok);
    EXPECT_EQ(folder.json, fmt::format(R"({{"type":"Unrecoverable","message":"failed to read {}: Is a directory"}})",
                                       default_file().string()));
    EXPECT_TRUE(fs::is_directory(default_file() / "inside"));
  }
  EXPECT_TRUE(events().empty());
  const auto errors = log.messages(support::log::Level::Error);
  // One logged read error for each of the five rewrites, all from the half of the round where a
  // folder stands in the file's place.
  EXPECT_EQ(std::count(errors.begin(), errors.end(),
                       fmt::format("failed to read {}: Is a directory", default_file().string())),
            5);
}

// ---- appends ----

TEST_F(ProjectLogCommands, ARewriteThatCannotBeWrittenInFullLeavesTheLogAsItWas) {
  // 300 notes; then the system refuses to grow any file past a few bytes, as a full disk would.
  std::vector<LogLine> lines;
  lines.reserve(300);
  // At roughly 60 bytes a line, 300 notes come to about 18,000 bytes. Dropping or editing one of
  // them still leaves far more than the 4096 bytes allowed below, so both rewrites must run into
  // the limit.
  for (int i = 0; i < 300; ++i) lines.push_back(note(fmt::format("n{}", i), i, fmt::format("note number {}", i)));
  const std::string before = written(lines);
  write_file(default_file(), before);
  // By default this signal ends the process when a write passes the limit. Once it is ignored, the
  // write fails with an error that the command can report.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays as it was, which lets the process raise
  // the soft one again afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto edited = call("project_logs_edit_note", args(R"("id":"n7","text":"changed")"));
  auto deleted = call("project_logs_delete_note", args(R"("id":"n8")"));
  // Restored before any check on the answers, because the limit holds for the whole process and
  // would also hit files written by other code in it.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  for (const auto& answer : {edited, deleted}) {
    EXPECT_FALSE(answer.ok);
    EXPECT_THAT(answer.json, ::testing::HasSubstr(default_file().string())) << "the error names the file";
  }
  // The old content must survive byte for byte, so a rewrite may not cut the log short before the
  // new text is completely written.
  EXPECT_EQ(read_file(default_file()), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(default_folder()), fs::directory_iterator()), 1)
      << "no temporary file left";
}

TEST_F(ProjectLogCommands, NotesAndManualActivityAreAppendedAsGiven) {
  // An empty text, one with a line feed and a character beyond ASCII, and one with outer spaces.
  // They must come back unchanged: not refused, split or trimmed.
  const std::vector<std::string> texts = {"", "two\nlines \xe2\x9c\x93", "  padded  "};
  // Taken before the first append and again after the last, so each stored time has to lie between
  // the two, both ends included.
  const std::int64_t start = logs::now_millis();
  for (int i = 0; i < 20; ++i) {
    const std::string text = i < 3 ? texts[i] : fmt::format("note {}", i);
    auto answer = call("project_logs_add_note", args(fmt::format(R"("text":{})", json_text(text))));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, "null");
  }
  EXPECT_EQ(call("project_logs_add_manual_activity", args(R"("message":"Rebuilt lightmaps")")).json, "null");
  const std::int64_t end = logs::now_millis();

  const std::vector<LogLine> lines = parsed_lines(default_file());
  // 20 notes and one manual activity. A line feed written raw inside a note would split its line
  // and change this count.
  ASSERT_EQ(lines.size(), 21u);
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    const LogLine::Note* n = lines[i].if_note();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->text, i < 3 ? texts[i] : fmt::format("note {}", i));
    EXPECT_EQ(n->id.size(), 32u);
    EXPECT_TRUE(std::all_of(n->id.begin(), n->id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
    EXPECT_GE(n->at, start);
    EXPECT_LE(n->at, end);
    ids.insert(n->id);
  }
  EXPECT_EQ(ids.size(), 20u);  // also for notes made within one millisecond

  const LogLine::Activity* manual = lines[20].if_activity();
  ASSERT_NE(manual, nullptr);
  // The id and time can't be foreseen, so they are copied from the entry itself. The comparison
  // then rests on the kind, source, message and missing path.
  EXPECT_EQ(lines[20], activity(manual->id, manual->at, "manual", "Rebuilt lightmaps", std::nullopt, "manual"));
  EXPECT_TRUE(read_file(default_file()).ends_with(R"("source":"manual","kind":"manual","message":"Rebuilt lightmaps","path":null})"
                                                  "\n"));
  // One event per append, 20 + 1 in total, with the same payload for notes and the manual
  // activity.
  EXPECT_EQ(events(), std::vector<std::string>(21, changed));
}

TEST_F(ProjectLogCommands, FailedAppendAnswersTheStoreErrorAndSendsNothing) {
  // A plain file takes the place of the log folder, so no log file can be created inside it. The
  // checks below make sure that it isn't replaced.
  write_file(default_folder(), "a file where the log folder should be");
  for (const std::string& a : {std::string("project_logs_add_note"), std::string("project_logs_add_manual_activity")}) {
    // Holds the keys of both commands, so one argument text serves for either. The key a command
    // doesn't need is ignored.
    auto answer = call(a, args(R"("text":"t","message":"m")"));
    EXPECT_FALSE(answer.ok) << a;
    EXPECT_TRUE(answer.json.starts_with(R"({"type":"Unrecoverable","message":")")) << answer.json;
  }
  EXPECT_EQ(read_file(default_folder()), "a file where the log folder should be");
  EXPECT_TRUE(events().empty());
}

// ---- clearing every log ----

TEST_F(ProjectLogCommands, ClearAllRemovesEveryLogWithoutFollowingLinks) {
  EXPECT_EQ(call("project_logs_add_note", args(R"("text":"a")")).json, "null");
  EXPECT_EQ(call("project_logs_add_note", R"({"identifier":"/other","text":"b"})").json, "null");
  write_file(root / "outside/keep.txt", "kept");
  // Following this link while deleting would remove keep.txt outside the logs. The link has to go
  // and its target has to stay.
  fs::create_directory_symlink(root / "outside", default_folder() / "link");
  // Drops the two events of the appends above, so that the list checked after the loop holds just
  // those of the two clears.
  fake.clear_delivered();

  for (int round = 0; round < 2; ++round) {  // with the folder, then without it
    SCOPED_TRACE(round);
    auto answer = call("project_logs_clear_all");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, "null");
    EXPECT_FALSE(fs::exists(base()));
    // Only the folder of the logs goes, and its parent stays. In the second round there is nothing
    // to remove, yet the command still succeeds and sends its event.
    EXPECT_TRUE(fs::is_directory(root / "velmoth/gui-logs"));
    EXPECT_EQ(read_file(root / "outside/keep.txt"), "kept");
  }
  EXPECT_EQ(events(), std::vector<std::string>(2, "project-logs-cleared-all null"));

  // The next append starts again.
  EXPECT_EQ(call("project_logs_add_note", args(R"("text":"c")")).json, "null");
  EXPECT_EQ(parsed_lines(default_file()).size(), 1u);
}

TEST_F(ProjectLogCommands, FailedClearAllSendsNothing) {
  // With a file in the folder's place the clear must fail and leave that file alone, rather than
  // delete whatever has the name.
  write_file(base(), "a file where the folder of all logs should be");
  auto answer = call("project_logs_clear_all");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, R"({"type":"Unrecoverable","message":"Not a directory"})");
  EXPECT_TRUE(fs::is_regular_file(base()));
  EXPECT_TRUE(events().empty());
}

// ---- arguments and state ----

TEST_F(ProjectLogCommands, BadArgumentsAreRefusedBeforeAnythingHappens) {
  // key is the argument blamed in the reply and reason the text after it. The cases mix missing
  // keys with wrong types, and "Identifier" shows that the case of a key counts.
  struct Case {
    std::string command;
    std::string args;
    std::string key;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"project_logs_get", "{}", "identifier", "command project_logs_get missing required key identifier"},
      {"project_logs_get", args(R"("displayName":5)"), "displayName", "invalid type: integer `5`, expected a string"},
      {"project_logs_folder_path", R"({"identifier":null})", "identifier", "invalid type: null, expected a string"},
      {"project_logs_add_note", args(), "text", "command project_logs_add_note missing required key text"},
      {"project_logs_add_manual_activity", args(R"("text":"t")"), "message",
       "command project_logs_add_manual_activity missing required key message"},
      {"project_logs_edit_note", args(R"("text":"t")"), "id", "command project_logs_edit_note missing required key id"},
      {"project_logs_delete_note", args(R"("id":["n1"])"), "id", "invalid type: sequence, expected a string"},
      {"project_logs_delete_activity", R"({"identifier":1,"id":"a"})", "identifier",
       "invalid type: integer `1`, expected a string"},
      {"project_logs_clear_notes", R"({"Identifier":"x"})", "identifier",
       "command project_logs_clear_notes missing required key identifier"},
  };
  write_file(default_file(), written({note("n1", 1, "kept")}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    auto answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    // The whole answer is a JSON string here, not the object with type and message that a failed
    // file operation gives.
    EXPECT_EQ(answer.json, json_text(fmt::format("invalid args `{}` for command `{}`: {}", c.key, c.command, c.reason)));
  }
  EXPECT_EQ(read_file(default_file()), written({note("n1", 1, "kept")}));
  // The folder still has its first name, so the call with a bad displayName was refused before any
  // rename.
  EXPECT_EQ(listing(base()), logs::log_folder_id(kProject));
  EXPECT_TRUE(events().empty());
}

TEST(ProjectLogCommandsWithoutEnvironment, EveryCommandIsRefused) {
  Harness h(/*manage_io=*/false);
  for (const std::string_view command :
       {"project_logs_get", "project_logs_folder_path", "project_logs_dir_get", "project_logs_add_note",
        "project_logs_add_manual_activity", "project_logs_edit_note", "project_logs_delete_note",
        "project_logs_delete_activity", "project_logs_clear_notes", "project_logs_clear_activity",
        "project_logs_clear_all"}) {
    // Carries each key that any of these commands requires, so the refusal can only come from the
    // missing state and not from an argument.
    auto answer = h.call(std::string(command), R"({"identifier":"/p","id":"i","text":"t","message":"m"})");
    EXPECT_FALSE(answer.ok) << command;
    EXPECT_EQ(answer.value(), json::Value(fmt::format("state not managed for field `io` on command `{}`. You must call "
                                                      "`.manage()` before using this command",
                                                      command)));
  }
  EXPECT_TRUE(h.events().empty());
}

// ---- concurrency ----

TEST_F(ProjectLogCommands, DeletionsNeverLoseAppendedLines) {
  // The totals follow from these: 4 × 25 = 100 appended activities and 40 deleted notes, which
  // makes 140 events.
  constexpr int kNotes = 40;
  constexpr int kAppenders = 4;
  constexpr int kEach = 25;
  std::vector<LogLine> seeded;
  for (int i = 0; i < kNotes; ++i) seeded.push_back(note(fmt::format("n{}", i), i, "to delete"));
  write_file(default_file(), written(seeded));

  std::vector<std::thread> threads;
  for (int t = 0; t < kAppenders; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Called directly, not through the dispatcher, so appends and rewrites meet in the store.
        // The text "auto t-i" is different for each append, which lets a lost one be counted.
        logs::append_auto_activity(*blocking, root.path(), kProject, "launch", fmt::format("auto {}-{}", t, i));
      }
    });
  }
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Steps of 4 share out the notes without overlap: thread 0 takes n0, n4, n8 and so on,
      // thread 1 takes n1, n5, n9. Each note is deleted exactly once.
      for (int i = t; i < kNotes; i += 4) {
        auto answer = call("project_logs_delete_note", args(fmt::format(R"("id":"n{}")", i)));
        EXPECT_EQ(answer.json, "null");
      }
    });
  }
  // The file is read straight after the join, so an append has to be on disk by the time its call
  // returns.
  for (auto& t : threads) t.join();

  std::set<std::string> messages;
  for (const LogLine& l : parsed_lines(default_file())) {
    // A rewrite working from stale content could bring back a note that another thread had
    // deleted, and it would show up here as an entry that isn't an activity.
    ASSERT_NE(l.if_activity(), nullptr) << "a deleted note came back";
    messages.insert(l.if_activity()->message);
  }
  // Fewer than 100 distinct messages means that a rewrite overwrote an append, or that a line was
  // damaged and skipped by the parser.
  EXPECT_EQ(messages.size(), static_cast<std::size_t>(kAppenders * kEach));
  EXPECT_EQ(events().size(), static_cast<std::size_t>(kAppenders * kEach + kNotes));
}

}  // namespace project_log_commands_test
