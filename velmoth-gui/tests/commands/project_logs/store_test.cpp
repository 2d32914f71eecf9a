/*
 * Tests the log store on real files in a temporary folder. A project path is hashed to an
 * identifier, which names the log's folder in full or, after a display name, by its first 8
 * characters; reads and appends look that folder up again, so they keep working after a rename. An
 * append adds one line, trims the file to the newest 500 once it holds 551, and sends a change
 * event, which a fake shell records. Further tests cover older single-file logs, damaged files,
 * failed writes and appends racing with renames.
 */
#include <orvandel/commands/project_logs/store.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/shell/app_handles.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../../support/temp_dir.hpp"

namespace project_log_store_test {

namespace fs = std::filesystem;
namespace logs = orvandel::commands::project_logs;
namespace shell = orvandel::shell;
using logs::LogLine;
using orvandel::testing::listing;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;

constexpr std::string_view kProject = "/home/u/Projects/Alpha";

// Everything but the id is fixed, so the same id gives the same bytes and files can be compared
// with line_text().
LogLine activity(std::string id) { return LogLine{LogLine::Activity{std::move(id), 1, "auto", "launch", "Launched Unity", {}}}; }

std::string line_text(std::string id) { return activity(std::move(id)).serialize(); }

/// The raw lines of a file (split at line feeds, carriage returns kept).
std::vector<std::string> raw_lines(const fs::path& file) {
  std::vector<std::string> lines;
  const std::string content = read_file(file);
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t lf = content.find('\n', start);
    // A last line without a line feed still counts, while a final line feed adds no empty line:
    // "a\n\nb" gives "a", "" and "b", and "a\n" gives just "a".
    if (lf == std::string::npos) {
      lines.push_back(content.substr(start));
      break;
    }
    lines.push_back(content.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}

/// The ids of the lines that read as log lines.
std::vector<std::string> ids_of(const std::vector<LogLine>& lines) {
  std::vector<std::string> ids;
  // A line that is not an activity is taken to be a note, so the second pointer is used unchecked.
  for (const LogLine& l : lines) ids.push_back(l.if_activity() ? l.if_activity()->id : l.if_note()->id);
  return ids;
}

// Both ends are included: numbered(1, 2) gives l1 and l2.
std::vector<std::string> numbered(int first, int last) {
  std::vector<std::string> ids;
  for (int i = first; i <= last; ++i) ids.push_back(fmt::format("l{}", i));
  return ids;
}

// The app handle is shared state outside the fixture. It is set to the fake shell before each test
// and reset in the destructor body, which runs before the member holding the fake is destroyed, so
// no handle is left over for the next test.
class ProjectLogStore : public ::testing::Test {
 protected:
  ProjectLogStore() {
    fake.open_window("main");
    logs::app_handle().store(fake.app());
  }
  ~ProjectLogStore() override { logs::app_handle().reset(); }

  [[nodiscard]] fs::path base() const { return logs::logs_base_folder(root.path()); }
  [[nodiscard]] std::string id(std::string_view path = kProject) const { return logs::log_folder_id(path); }
  [[nodiscard]] std::string short_id(std::string_view path = kProject) const { return id(path).substr(0, 8); }
  [[nodiscard]] fs::path default_file(std::string_view path = kProject) const { return base() / id(path) / "log.ndjson"; }

  std::vector<LogLine> read(std::string_view path = kProject) {
    // The path is looked up on each call, so a read after a rename finds the new folder.
    return logs::read_lines(pool, logs::log_file_path(pool, root.path(), path));
  }
  void append(std::string line_id, std::string_view path = kProject) {
    auto appended = logs::append_line(pool, root.path(), path, activity(std::move(line_id)));
    // ASSERT leaves just this helper; the calling test goes on after a failed append.
    ASSERT_TRUE(appended.has_value()) << appended.error().text();
  }
  /// A log file holding these lines, each ended by `ending`.
  void seed(const fs::path& file, const std::vector<std::string>& lines, std::string_view ending = "\n") {
    std::string content;
    for (const auto& l : lines) content += l + std::string(ending);
    write_file(file, content);
  }
  std::vector<std::string> seeded_lines(int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) lines.push_back(line_text(fmt::format("l{}", i)));
    return lines;
  }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    // The payload is JSON, so a project path shows up here inside double quotes.
    for (const auto& e : fake.delivered("main")) out.push_back(e.name + " " + e.payload_json);
    return out;
  }

  TempDir root;
  support::tasks::Pool pool{{.name = "test-blocking"}};
  shell::FakeShell fake;
};

TEST_F(ProjectLogStore, IdentifierHashesThePathTextExactly) {
  // SHA-256("abc") = ba7816bf8f01cfea414140de5dae2223 b00361a3...
  EXPECT_EQ(logs::log_folder_id("abc"), "ba7816bf8f01cfea414140de5dae2223");
  // Letter case, a trailing slash, backslashes and a doubled slash each give another identifier,
  // so the path is hashed without any normalizing.
  const std::set<std::string> ids = {id("/p/Alpha"), id("/p/alpha"), id("/p/Alpha/"), id("\\p\\Alpha"), id("/p//Alpha")};
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_EQ(logs::logs_base_folder("/r"), fs::path("/r/velmoth/gui-logs/Project Logs"));
}

TEST_F(ProjectLogStore, FirstAppendMakesTheFolderByIdentifier) {
  append("first");
  EXPECT_EQ(listing(base()), id());
  EXPECT_EQ(read_file(default_file()), line_text("first") + "\n");
  EXPECT_EQ(events(), std::vector<std::string>{fmt::format("project-log-changed \"{}\"", kProject)});
  EXPECT_EQ(ids_of(read()), std::vector<std::string>{"first"});
}

TEST_F(ProjectLogStore, The551stAppendKeepsTheNewest500) {
  for (int i = 1; i <= 550; ++i) append(fmt::format("l{}", i));
  // 550 lines are still allowed. The next append makes 551, and cutting to 500 drops the oldest
  // 51, which leaves l52 to l551. The gap between the limits spares a rewrite on most appends.
  EXPECT_EQ(raw_lines(default_file()).size(), 550u);
  append("l551");
  EXPECT_EQ(ids_of(read()), numbered(52, 551));
  EXPECT_EQ(raw_lines(default_file()).size(), 500u);
}

TEST_F(ProjectLogStore, LongFileFromOutsideIsTrimmedAtTheNextAppendWithoutCarriageReturns) {
  seed(default_file(), seeded_lines(600), "\r\n");
  EXPECT_EQ(read().size(), 600u);  // CR LF lines read, and nothing trims a read
  // The limit goes by the lines in the file, not by appends made: 601 lines lose the first 101.
  // The trim rewrites the kept lines with plain line feeds.
  append("l601");
  const std::string content = read_file(default_file());
  EXPECT_EQ(content.find('\r'), std::string::npos);
  EXPECT_EQ(ids_of(read()), numbered(102, 601));
}

TEST_F(ProjectLogStore, BrokenAndBlankLinesCountAndSurviveATrim) {
  std::vector<std::string> lines = seeded_lines(550);
  lines[0] = "";                    // blank, dropped by the trim
  lines[1] = "{not a log line";     // broken, dropped by the trim
  lines[529] = "{\"lineType\":7}";  // broken, kept
  seed(default_file(), lines);
  append("l551");  // 551 lines counted: the blank and broken ones too
  const std::vector<std::string> raw = raw_lines(default_file());
  ASSERT_EQ(raw.size(), 500u);
  EXPECT_EQ(raw.front(), line_text("l52"));
  // The trim removed 51 lines, so index 529 moved to 478. The broken line kept its bytes, and the
  // reader skips it, which is why l530 is missing from the ids below.
  EXPECT_EQ(raw[529 - 51], "{\"lineType\":7}");
  std::vector<std::string> expected = numbered(52, 551);
  std::erase(expected, "l530");
  EXPECT_EQ(ids_of(read()), expected);
}

TEST_F(ProjectLogStore, BytesThatAreNotUtf8EndTheReadingButNotTheTrim) {
  std::vector<std::string> lines = seeded_lines(600);
  lines[2] = "{\"lineType\":\"note\",\"id\":\"\xff\xfe\",\"at\":1,\"text\":\"\"}";
  seed(default_file(), lines);
  // Reading stops at the third line and returns what came before it, where a line that is merely
  // broken JSON would be skipped.
  EXPECT_EQ(ids_of(read()), numbered(1, 2));
  append("l601");
  // The trim still counted all 601 lines, and the bad one was among the 101 dropped, so the file
  // reads to its end again.
  EXPECT_EQ(ids_of(read()), numbered(102, 601));
  EXPECT_EQ(events().size(), 1u);
}

TEST_F(ProjectLogStore, AppendAfterALastLineWithoutLineFeedStartsANewLine) {
  write_file(default_file(), line_text("l1"));
  // The append has to supply the missing line feed first. Two objects on one line would be refused
  // by the reader, and both entries would be lost.
  append("l2");
  EXPECT_EQ(ids_of(read()), numbered(1, 2));
}

TEST_F(ProjectLogStore, SingleFileLogsMoveIntoFolders) {
  struct Case {
    std::string file;
    std::string folder;
  };
  const std::vector<Case> cases = {
      {id() + ".ndjson", id()},
      {"Old Name-" + short_id() + ".ndjson", "Old Name-" + short_id()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(base());
    seed(base() / c.file, {line_text("old")});
    // The lookup itself does the move: the file name without its extension becomes the folder
    // name, and the content becomes log.ndjson inside it.
    auto found = logs::find_log_folder(pool, root.path(), kProject);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, base() / c.folder);
    EXPECT_EQ(listing(base()), c.folder);
    EXPECT_EQ(listing(*found), "log.ndjson");
    append("new");
    EXPECT_EQ(ids_of(read()), (std::vector<std::string>{"old", "new"}));
  }
}

TEST_F(ProjectLogStore, SingleFileNeverReplacesTheLogOfItsFolder) {
  seed(base() / id() / "log.ndjson", {line_text("in-folder")});
  seed(base() / (id() + ".ndjson"), {line_text("single")});
  auto found = logs::find_log_folder(pool, root.path(), kProject);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, base() / id());
  EXPECT_EQ(ids_of(read()), std::vector<std::string>{"in-folder"});
  // With both present the folder wins, and the single file stays as it was, neither merged nor
  // deleted.
  EXPECT_EQ(read_file(base() / (id() + ".ndjson")), line_text("single") + "\n");
}

TEST_F(ProjectLogStore, LookupMatchesFolders) {
  struct Case {
    std::string name;
    bool link = false;
    bool found = false;
  };
  // A folder matches by the full identifier or by a name ending in a hyphen and the short one. An
  // empty display name is fine, but one extra character after the short identifier is not.
  const std::vector<Case> cases = {
      {"Whatever it was called-" + short_id(), false, true},
      {"-" + short_id(), false, true},
      {id(), false, true},
      {"Other-" + short_id("/elsewhere"), false, false},
      {"Alpha-" + short_id() + "x", false, false},
      {id(), true, false},  // a link to a folder is not a folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.link ? " (link)" : ""));
    // Starting from an empty base keeps a folder of an earlier row from answering for this one.
    fs::remove_all(base());
    fs::create_directories(base());
    if (c.link) {
      fs::create_directories(root / "elsewhere");
      fs::create_directory_symlink(root / "elsewhere", base() / c.name);
    } else {
      fs::create_directories(base() / c.name);
    }
    auto found = logs::find_log_folder(pool, root.path(), kProject);
    EXPECT_EQ(found.has_value(), c.found);
    if (found) {
      EXPECT_EQ(*found, base() / c.name);
    }
  }
}

TEST_F(ProjectLogStore, DisplayNameCleaning) {
  struct Case {
    std::string name;
    std::string cleaned;
  };
  // Forbidden and control characters turn into one space each, and inner runs stay, so "Word:
  // Other?" keeps two spaces. The limit is 60 characters, not bytes, as the two-byte letters show.
  // Blanks are trimmed after the cut too: 59 letters, a space and "z" are cut to 60 and then lose
  // the space. A name with nothing left becomes "Project".
  const std::vector<Case> cases = {
      {"Word: Other?", "Word  Other"},
      {"a\"b*c/d<e>f\\g|h", "a b c d e f g h"},
      {"tab\there\x01" "bell\xc2\x85next\x7f", "tab here bell next"},
      {" \xe3\x80\x80 Name \xe2\x80\x83", "Name"},
      {"", "Project"},
      {" \t ", "Project"},
      {"\"*/:<>?\\|", "Project"},
      {std::string(70, 'x'), std::string(60, 'x')},
      {std::string(59, 'y') + " z", std::string(59, 'y')},
      {[] {
         std::string s;
         for (int i = 0; i < 61; ++i) s += "\xc3\xa9";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 60; ++i) s += "\xc3\xa9";
         return s;
       }()},
      {"bad\xff" "byte", "bad\xef\xbf\xbd" "byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(logs::clean_display_name(c.name), c.cleaned);
  }
}

TEST_F(ProjectLogStore, RenameToDisplayNameAndBackByMigration) {
  append("l1");
  logs::rename_folder_to_display_name(pool, root.path(), kProject, "My: Game?");
  const std::string named = "My  Game-" + short_id();
  EXPECT_EQ(listing(base()), named);
  // The same cleaned name again changes nothing.
  logs::rename_folder_to_display_name(pool, root.path(), kProject, " My: Game? ");
  EXPECT_EQ(listing(base()), named);
  // The append must find the renamed folder by its suffix; otherwise it would start a second one
  // under the full identifier.
  append("l2");
  EXPECT_EQ(listing(base()), named);
  EXPECT_EQ(ids_of(read()), numbered(1, 2));

  constexpr std::string_view moved = "/home/u/Projects/Beta";
  // Migration names the folder by the new path's full identifier, so the display name is dropped
  // and the old path no longer matches.
  logs::migrate_log_folder(pool, root.path(), kProject, moved);
  EXPECT_EQ(listing(base()), id(moved));
  EXPECT_FALSE(logs::find_log_folder(pool, root.path(), kProject).has_value());
  EXPECT_EQ(ids_of(read(moved)), numbered(1, 2));
}

TEST_F(ProjectLogStore, PathWithoutLogMakesNoFolder) {
  // Asking for the file path gives the default location without creating it, and renaming or
  // migrating a log that does not exist does nothing.
  EXPECT_EQ(logs::log_file_path(pool, root.path(), kProject), default_file());
  EXPECT_TRUE(read().empty());
  logs::rename_folder_to_display_name(pool, root.path(), kProject, "Name");
  logs::migrate_log_folder(pool, root.path(), kProject, "/other");
  EXPECT_FALSE(fs::exists(base()));
  EXPECT_TRUE(events().empty());
}

TEST_F(ProjectLogStore, AutoActivityFailureIsOneWarningAndTheCallerGoesOn) {
  // A regular file with the folder's name blocks the folder from being made, which forces the
  // append to fail.
  write_file(base() / id(), "a file where the log folder should be");
  support::log::CaptureSink log;
  logs::append_auto_activity(pool, root.path(), kProject, "launch", "Launched Unity");
  const auto warnings = log.messages(support::log::Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("project_logs: failed to append auto activity entry: Unrecoverable { message: \""))
      << warnings[0];
  for (const auto& r : log.records()) {
    if (r.level == support::log::Level::Warn) {
      EXPECT_EQ(r.target, logs::project_logs_target);
    }
  }
  // Nothing was written, so listeners are not told of a change.
  EXPECT_TRUE(events().empty());
}

TEST_F(ProjectLogStore, AutoActivityLineAndEventsBeforeTheHandleIsSet) {
  // Without a handle the line is still written, and sending the event is silently skipped.
  logs::app_handle().reset();
  const std::int64_t before = logs::now_millis();
  logs::append_auto_activity(pool, root.path(), kProject, "backup", "Created a backup", "/b/a.zip");
  logs::emit_log_changed(kProject);
  EXPECT_TRUE(events().empty());
  const auto lines = read();
  ASSERT_EQ(lines.size(), 1u);
  // The reference points into lines, which therefore has to be a named variable and not a
  // temporary.
  const LogLine::Activity& a = *lines[0].if_activity();
  EXPECT_EQ(a.id.size(), 32u);
  EXPECT_GE(a.at, before);
  EXPECT_EQ(a.source, "auto");
  EXPECT_EQ(a.kind, "backup");
  EXPECT_EQ(a.message, "Created a backup");
  EXPECT_EQ(a.path, "/b/a.zip");
}

TEST_F(ProjectLogStore, ConcurrentAppendsWhileTheFolderIsRenamed) {
  std::atomic<bool> appending = true;
  std::thread renamer([&] {
    // At least two rounds run even if the appenders finish first. Migrating the path to itself
    // renames the folder back to the full identifier, so each round switches between the two
    // names.
    for (int round = 0; appending || round < 2; ++round) {
      logs::rename_folder_to_display_name(pool, root.path(), kProject, "Shown Name");
      logs::migrate_log_folder(pool, root.path(), kProject, kProject);
    }
  });
  auto run_appenders = [&](int threads, int each, std::string_view prefix) {
    std::vector<std::thread> appenders;
    for (int t = 0; t < threads; ++t) {
      // The thread number is copied because the loop changes it while threads run. The rest may be
      // captured by reference, since the threads are joined before the lambda returns.
      appenders.emplace_back([&, t] {
        for (int i = 0; i < each; ++i) {
          auto appended = logs::append_line(pool, root.path(), kProject, activity(fmt::format("{}{}-{}", prefix, t, i)));
          EXPECT_TRUE(appended.has_value());
        }
      });
    }
    for (auto& a : appenders) a.join();
  };
  // 32 threads with 15 lines each make 480, below the trimming limit, so a missing line can only
  // be a lost one.
  run_appenders(32, 15, "a");
  // The flag must be cleared before the join, or the renamer would never leave its loop.
  appending = false;
  renamer.join();

  // An append that missed the folder in the middle of a rename would have made a second one here.
  ASSERT_EQ(std::distance(fs::directory_iterator(base()), fs::directory_iterator()), 1);
  // The renamer has ended, so this path also holds for the second run.
  const fs::path file = logs::log_file_path(pool, root.path(), kProject);
  const std::vector<std::string> first = raw_lines(file);
  const std::vector<std::string> first_ids = ids_of(read());
  EXPECT_EQ(first.size(), 480u);
  EXPECT_EQ(first_ids.size(), 480u);
  EXPECT_EQ(std::set<std::string>(first_ids.begin(), first_ids.end()).size(), 480u);

  run_appenders(20, 10, "b");
  // Appends one at a time trim at 551: 680 appends leave 527 lines, the last
  // 327 of the first run followed by all 200 of the second.
  const std::vector<std::string> raw = raw_lines(file);
  const std::vector<std::string> ids = ids_of(read());
  ASSERT_EQ(raw.size(), 527u);
  ASSERT_EQ(ids.size(), 527u);
  // The file reaches 551 after 71, 122 and 173 of the new appends. Three trims of 51 lines drop
  // 153, and 480 less 153 leaves 327, unchanged and in their old order.
  EXPECT_TRUE(std::equal(first.end() - 327, first.end(), raw.begin()));
  // Threads interleave freely, so the new lines are checked as a set, without regard to order.
  std::set<std::string> second(ids.begin() + 327, ids.end());
  EXPECT_EQ(second.size(), 200u);
  EXPECT_TRUE(std::all_of(second.begin(), second.end(), [](const std::string& s) { return s.starts_with("b"); }));
}

}  // namespace project_log_store_test
