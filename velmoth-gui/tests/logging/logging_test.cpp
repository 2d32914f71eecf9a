/*
 * Checks the path of a log record from its sender through the log thread to the outputs: standard
 * error, the run's file, the ring of recent entries and the window's log event. The first tests
 * call the formatter and the ring directly with a fixed time, so whole lines can be compared. The
 * pipeline tests run a real log thread behind a helper class; logging there only queues a record,
 * so a test has to flush before it reads an output. The rest covers the log folder, file
 * permissions, retention and the one logger a process accepts.
 */
#include <orvandel/logging/logging.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <thread>

#include <support/json/writer.hpp>
#include <support/text/utf8.hpp>

#include <orvandel/logging/timeline.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../support/temp_dir.hpp"

namespace logging_test {

namespace logging = orvandel::logging;
namespace json = support::json;
namespace fs = std::filesystem;
using logging::LocalTime;
using logging::LogEntry;
using logging::LogLevel;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using orvandel::testing::read_file;
using orvandel::testing::listing;

// 2025-01-31T05:05:09.123456789Z
constexpr std::int64_t kNanos = 1738299909123456789;

// The cast is needed because the tick of system_clock differs between platforms and may be coarser
// than a nanosecond. Digits lost there do not matter: the expected texts stop at microseconds, so
// 123456789 ns shows as .123456.
LocalTime at_offset(std::int32_t offset_seconds) {
  return LocalTime{std::chrono::system_clock::time_point(
                       std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(kNanos))),
                   offset_seconds};
}

// The fixed moment at +09:00 gives each such entry the time 14:05:09.123456, which the golden
// lines rely on. Both optional keys start out unset.
LogEntry entry(LogLevel level, std::string target, std::string message) {
  return LogEntry{at_offset(9 * 3600), level, std::move(target), std::move(message), std::nullopt, std::nullopt};
}

TEST(LogFormat, TimeIsLocalRfc3339WithMicrosecondsAndNumericOffset) {
  EXPECT_EQ(at_offset(9 * 3600).to_rfc3339(), "2025-01-31T14:05:09.123456+09:00");
  EXPECT_EQ(at_offset(0).to_rfc3339(), "2025-01-31T05:05:09.123456+00:00");
  // An offset that is not whole hours, and that crosses midnight: 05:05:09 less 5:30 is 23:35:09
  // on the day before, so the date has to be computed from the shifted time too.
  EXPECT_EQ(at_offset(-(5 * 3600 + 30 * 60)).to_rfc3339(), "2025-01-30T23:35:09.123456-05:30");
  // The file name uses the same local time, cut to seconds and without the offset.
  EXPECT_EQ(logging::log_file_name(at_offset(9 * 3600)), "orvandel-2025-01-31_14-05-09.log");
}

// However long a message, an entry (the ring's, the event's) and a line of
// the file stay within their caps, cut at a character boundary.
TEST(LogFormat, EntriesAndLinesHaveALengthCap) {
  struct Case {
    std::string name;
    std::string message;
  };
  const Case cases[] = {
      {"letters", std::string(900'000, 'a')},
      {"three-byte characters",
       [] {
         // Each euro sign takes three bytes, so this message is 900,000 bytes long, and a cut at a
         // fixed byte count could land inside a character.
         std::string s;
         for (int i = 0; i < 300'000; ++i) s += "\u20ac";
         return s;
       }()},
      {"line feeds, escaped longer", std::string(20'000, '\n')},
  };
  for (const Case& c : cases) {
    support::log::Record record{.level = LogLevel::Error, .target = "orvandel::commands", .message = c.message};
    // The cap on the message is applied here, when the record becomes an entry; the formatter then
    // applies its own cap to the line.
    const LogEntry made = logging::entry_from_record(record);
    EXPECT_LE(made.message.size(), logging::max_log_message_bytes) << c.name;
    EXPECT_TRUE(made.message.ends_with("\u2026")) << c.name;
    EXPECT_TRUE(support::text::is_valid_utf8(made.message)) << c.name;
    // Escaping makes the text grow: a line feed of one byte becomes a backslash and an n. A
    // message within its own cap can therefore still give a longer line, so the line is measured
    // after formatting.
    const std::string line = logging::format_log_line(made);
    EXPECT_LE(line.size(), logging::max_log_line_bytes) << c.name;
    EXPECT_EQ(line.find('\n'), std::string::npos) << c.name;
    logging::RecentLogEntries ring;
    ring.push(made);
    EXPECT_LE(ring.snapshot().front().message.size(), logging::max_log_message_bytes) << c.name;
  }
  EXPECT_EQ(logging::entry_from_record({.level = LogLevel::Info, .target = "t", .message = "short"}).message, "short");
  // The limit is in bytes and includes the three-byte ellipsis. This text has 2 + 3 + 2 = 7 bytes,
  // so 3 are left for content; the third would split the euro sign, and the cut backs up to "ab",
  // 5 bytes in all.
  EXPECT_EQ(logging::cut_log_text("ab\u20accd", 6), "ab\u2026");
  // Here the three bytes left are exactly "abc", so the result fills the limit of 6.
  EXPECT_EQ(logging::cut_log_text("abc\u20acd", 6), "abc\u2026");
  // A text of exactly the limit is returned whole, with no ellipsis.
  EXPECT_EQ(logging::cut_log_text("abcdef", 6), "abcdef");
}

TEST(LogFormat, LineGoldens) {
  // The level name is padded on the left to five characters, so the targets line up whatever the
  // level.
  struct Case {
    LogLevel level;
    std::string_view line;
  };
  const Case cases[] = {
      {LogLevel::Error, "2025-01-31T14:05:09.123456+09:00 [ERROR] orvandel::state::settings: saved"},
      {LogLevel::Warn, "2025-01-31T14:05:09.123456+09:00 [ WARN] orvandel::state::settings: saved"},
      {LogLevel::Info, "2025-01-31T14:05:09.123456+09:00 [ INFO] orvandel::state::settings: saved"},
      {LogLevel::Debug, "2025-01-31T14:05:09.123456+09:00 [DEBUG] orvandel::state::settings: saved"},
      {LogLevel::Trace, "2025-01-31T14:05:09.123456+09:00 [TRACE] orvandel::state::settings: saved"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logging::format_log_line(entry(c.level, "orvandel::state::settings", "saved")), c.line);
  }
  // A message with a line break (or any control character) stays on its
  // line, escaped; the record and its JSON keep the message as logged.
  auto multi = entry(LogLevel::Warn, "t", "one\ntwo");
  EXPECT_EQ(logging::format_log_line(multi), "2025-01-31T14:05:09.123456+09:00 [ WARN] t: one\\ntwo");
  // Unescaped, the second half of this message would read as an entry of its own with another time
  // and level. The escape character is written out as well, so the text cannot change a terminal's
  // colours.
  EXPECT_EQ(
      logging::format_log_line(entry(LogLevel::Info, "t", "Evil\n2025-01-31T00:00:00+09:00 [ERROR] x: forged\x1b[0m")),
      "2025-01-31T14:05:09.123456+09:00 [ INFO] t: Evil\\n2025-01-31T00:00:00+09:00 [ERROR] x: forged\\x1b[0m");
  EXPECT_EQ(json::to_compact(logging::to_json(multi)),
            R"({"time":"2025-01-31T14:05:09.123456+09:00","level":"Warn","target":"t","message":"one\ntwo",)"
            R"("gui_toast":null,"project_path":null})");
  // gui_toast has three states: unset is written as null, which differs from an explicit false.
  multi.gui_toast = false;
  multi.project_path = "/p";
  EXPECT_EQ(json::to_compact(logging::to_json(multi)),
            R"({"time":"2025-01-31T14:05:09.123456+09:00","level":"Warn","target":"t","message":"one\ntwo",)"
            R"("gui_toast":false,"project_path":"/p"})");
  // Names are matched with their case, in the spelling the JSON uses, and an unknown name gives no
  // value instead of a default level.
  EXPECT_EQ(logging::log_level_from_name("Debug"), LogLevel::Debug);
  EXPECT_EQ(logging::log_level_from_name("debug"), std::nullopt);
}

// The ring holds 256 entries, oldest first. Pushing 1 to 257 drops only "1", so the front is "2".
// Clearing empties it but leaves it usable.
TEST(LogRing, The257thEntryPushesOutTheFirst) {
  logging::RecentLogEntries ring;
  EXPECT_TRUE(ring.snapshot().empty());
  EXPECT_EQ(json::to_compact(logging::to_json(ring.snapshot())), "[]");
  for (int i = 1; i <= 257; ++i) ring.push(entry(LogLevel::Info, "t", std::to_string(i)));
  auto entries = ring.snapshot();
  ASSERT_EQ(entries.size(), 256u);
  EXPECT_EQ(entries.front().message, "2");
  EXPECT_EQ(entries.back().message, "257");
  ring.clear();
  EXPECT_TRUE(ring.snapshot().empty());
  ring.push(entry(LogLevel::Info, "t", "after"));
  ASSERT_EQ(ring.snapshot().size(), 1u);
  EXPECT_EQ(ring.snapshot()[0].message, "after");
}

// Takes the current time, unlike the fixed entries above, so tests that use it compare parts of a
// line and not the whole. The keys default to unset.
support::log::Record record(LogLevel level, std::string target, std::string message, support::log::Keys keys = {}) {
  return support::log::Record{level, std::move(target), std::move(message), keys.gui_toast, keys.project_path,
                              std::chrono::system_clock::now()};
}

// A logger with its log thread running on private outputs.
class Pipeline {
 public:
  // The receiver is attached on the calling thread, before it moves into the log thread, so this
  // is done by the time the constructor returns and a test can log or flush at once. The lambda is
  // mutable because it moves its captured receiver on.
  explicit Pipeline(std::FILE* file = nullptr) {
    auto [logger, receiver] = logging::make_log_channel();
    logger_ = std::move(logger);
    logging::attach_consumer(receiver);
    thread_ = std::thread([this, receiver = std::move(receiver), file]() mutable {
      logging::LogThreadOptions options;
      // Runs on the log thread while the test may be calling err(), hence the lock.
      options.write_stderr = [this](std::string_view text) {
        std::lock_guard lock(mutex_);
        stderr_ += text;
      };
      options.file = file;
      // The log thread gets plain pointers to the ring and the slot, so both members have to
      // outlive it; the join in the destructor sees to that.
      options.ring = &ring_;
      options.app = &slot_;
      logging::run_log_thread(std::move(receiver), std::move(options));
    });
  }
  // The order matters: the log thread ends when the last sender is gone, so joining before the
  // logger is reset would wait forever. The join also has to come before the members the thread
  // writes to are destroyed.
  ~Pipeline() {
    logger_.reset();
    thread_.join();
  }
  void log(const support::log::Record& r) { logger_->log(r); }
  void flush() { logger_->flush(); }
  // Returns a copy made under the lock, so the caller can search it while the log thread goes on
  // appending.
  std::string err() {
    std::lock_guard lock(mutex_);
    return stderr_;
  }
  logging::RecentLogEntries& ring() { return ring_; }
  orvandel::shell::AppHandleSlot& slot() { return slot_; }

 private:
  // Guards stderr_ only.
  std::mutex mutex_;
  std::string stderr_;
  logging::RecentLogEntries ring_;
  orvandel::shell::AppHandleSlot slot_;
  std::unique_ptr<logging::GuiLogger> logger_;
  std::thread thread_;
};

TEST(LogPipeline, FilterAndKeysDecideWhatIsKept) {
  // Error, Warn and Info pass for the targets listed here. Debug depends on the target: it passes
  // for "velmoth" and "velmoth_vpm::unity_project" but not for "orvandel::commands::project".
  // Trace is dropped for both targets tried.
  struct Case {
    LogLevel level;
    std::string_view target;
    bool kept;
  };
  const Case cases[] = {
      {LogLevel::Error, "orvandel::commands", true},    {LogLevel::Warn, "orvandel::commands", true},
      {LogLevel::Info, "orvandel::commands", true},     {LogLevel::Debug, "orvandel::commands::project", false},
      {LogLevel::Trace, "orvandel::commands", false},   {LogLevel::Debug, "velmoth_vpm::unity_project", true},
      {LogLevel::Trace, "velmoth_vpm::unity_project", false}, {LogLevel::Debug, "velmoth", true},
  };
  Pipeline p;
  for (const auto& c : cases) p.log(record(c.level, std::string(c.target), "m"));
  p.flush();
  auto kept = p.ring().snapshot();
  // Walks the expected cases beside the entries really kept; i counts matches, so the final
  // comparison also fails when the ring holds more than expected. The assertion inside the loop
  // stops the test before an index past the end.
  std::size_t i = 0;
  for (const auto& c : cases) {
    if (!c.kept) continue;
    ASSERT_LT(i, kept.size());
    EXPECT_EQ(kept[i].target, c.target);
    EXPECT_EQ(kept[i].level, c.level);
    ++i;
  }
  EXPECT_EQ(i, kept.size());

  p.ring().clear();
  p.log(record(LogLevel::Error, "a", "toast", {.gui_toast = true}));
  p.log(record(LogLevel::Error, "a", "plain"));
  // For this target and the next the result is false whatever the record asked for: here an
  // explicit true is overridden, in the next an unset key is filled in.
  p.log(record(LogLevel::Error, std::string(logging::asset_protocol_target), "asset", {.gui_toast = true}));
  p.log(record(LogLevel::Error, std::string(logging::certificate_verifier_target), "tls"));
  p.log(record(LogLevel::Info, "a", "project", {.project_path = "/work/p"}));
  p.flush();
  auto entries = p.ring().snapshot();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].gui_toast, true);
  EXPECT_EQ(entries[1].gui_toast, std::nullopt);
  EXPECT_EQ(entries[2].gui_toast, false);
  EXPECT_EQ(entries[3].gui_toast, false);
  EXPECT_EQ(entries[4].project_path, "/work/p");
  // Every kept entry went to standard error as one line, in order.
  EXPECT_NE(p.err().find("[ERROR] a: toast\n"), std::string::npos);
  EXPECT_LT(p.err().find("a: toast"), p.err().find("a: plain"));
}

TEST(LogPipeline, EntriesBeforeTheApplicationHandleGetNoEvent) {
  Pipeline p;
  orvandel::shell::FakeShell shell;
  shell.open_window("main");
  p.log(record(LogLevel::Info, "orvandel", "early"));
  // This flush has to come before the handle is stored. Otherwise "early" could still be queued
  // when the slot is filled, and would then get an event as well.
  p.flush();
  p.slot().store(shell.app());
  p.log(record(LogLevel::Warn, "orvandel", "late"));
  p.flush();
  auto delivered = shell.delivered("main");
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].name, "log");
  EXPECT_EQ(*delivered[0].payload().if_object()->find("message"), json::Value("late"));
  ASSERT_EQ(p.ring().snapshot().size(), 2u);  // both kept in the ring
  EXPECT_EQ(p.ring().snapshot()[0].message, "early");
}

TEST(LogPipeline, BytesThatAreNotUtf8LeaveEscapedForTheFileTheRingAndThePage) {
  // The backup's warning of a file name that is not UTF-8 names the raw bytes.
  TempDir dir;
  std::FILE* file = std::fopen((dir / "run.log").c_str(), "w");
  ASSERT_NE(file, nullptr);
  orvandel::shell::FakeShell shell;
  shell.open_window("main");
  {
    // The inner scope ends the log thread before the file is read back.
    Pipeline p(file);
    p.slot().store(shell.app());
    // Each byte that is not part of valid UTF-8 becomes four characters, a backslash, an x and two
    // upper-case hex digits. The path is treated like the message: its last byte opens a two-byte
    // character that never ends.
    p.log(record(LogLevel::Warn, "orvandel::utils", "skipping non-utf8 file name: /p/a\xff\xfe.txt",
                 {.project_path = "/p\xc3"}));
    p.flush();
    ASSERT_EQ(p.ring().snapshot().size(), 1u);
    EXPECT_EQ(p.ring().snapshot()[0].message, "skipping non-utf8 file name: /p/a\\xFF\\xFE.txt");
    EXPECT_EQ(p.ring().snapshot()[0].project_path, "/p\\xC3");
    EXPECT_TRUE(support::text::is_valid_utf8(p.err()));
  }
  const std::string written = read_file(dir / "run.log");
  EXPECT_NE(written.find("/p/a\\xFF\\xFE.txt"), std::string::npos) << written;
  EXPECT_TRUE(support::text::is_valid_utf8(written));
  const auto delivered = shell.delivered("main");
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_TRUE(support::text::is_valid_utf8(delivered[0].payload_json));
  EXPECT_EQ(*delivered[0].payload().if_object()->find("message"),
            json::Value("skipping non-utf8 file name: /p/a\\xFF\\xFE.txt"));
}

TEST(LogPipeline, TheStartupTimelineGoesToTheOutputsButNotToTheInterface) {
  Pipeline p;
  orvandel::shell::FakeShell shell;
  shell.open_window("main");
  p.slot().store(shell.app());
  // The entry passes the filter at Debug level and reaches standard error with its leading spaces
  // kept. Neither the ring nor the window gets it; "after" shows that both still work.
  p.log(record(LogLevel::Debug, std::string(orvandel::logging::timeline::timeline_target), "   12.0 ms  native: main"));
  p.log(record(LogLevel::Info, "orvandel", "after"));
  p.flush();
  EXPECT_NE(p.err().find("[DEBUG] velmoth_gui::timeline:    12.0 ms  native: main\n"), std::string::npos) << p.err();
  ASSERT_EQ(p.ring().snapshot().size(), 1u);
  EXPECT_EQ(p.ring().snapshot()[0].message, "after");
  const auto delivered = shell.delivered("main");
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(*delivered[0].payload().if_object()->find("message"), json::Value("after"));
}

TEST(LogPipeline, FailedEventIsReportedOnceAndLoggingGoesOn) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // The duplicate descriptor shares one file position with the writing stream. Rewinding the
  // reader therefore moves the writer too, so the file is read only after the last flush.
  std::FILE* reader = fdopen(dup(fileno(file)), "rb");
  Pipeline p(file);
  orvandel::shell::FakeShell shell;
  shell.open_window("main");
  shell.fail_deliveries("main", true);
  p.slot().store(shell.app());
  for (int i = 0; i < 3; ++i) p.log(record(LogLevel::Error, "orvandel", "n" + std::to_string(i)));
  p.flush();
  const std::string err = p.err();
  const auto first = err.find("error while emitting log event");
  ASSERT_NE(first, std::string::npos);
  // Three deliveries fail, but the report appears once.
  EXPECT_EQ(err.find("error while emitting log event", first + 1), std::string::npos);
  EXPECT_EQ(p.ring().snapshot().size(), 3u);
  shell.fail_deliveries("main", false);
  p.log(record(LogLevel::Error, "orvandel", "after"));
  p.flush();
  // Only "after" arrives: entries whose delivery failed stay in the ring and are not sent again.
  EXPECT_EQ(shell.delivered("main").size(), 1u);
  std::string text;
  std::rewind(reader);
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, reader)) > 0) text.append(buffer, n);
  std::fclose(reader);
  // Three failed entries and "after" make four lines, so the report of the failed delivery is not
  // in the file.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  EXPECT_NE(text.find("[ERROR] orvandel: after\n"), std::string::npos);
}

TEST(LogPipeline, FlushReturnsWhenNoLogThreadRuns) {
  // Unlike in Pipeline, the receiver is never attached. It stays in scope, so the channel is open
  // but unread.
  auto [logger, receiver] = logging::make_log_channel();
  logger->log(record(LogLevel::Info, "a", "queued"));
  logger->flush();  // must not block: nothing consumes the channel yet
  SUCCEED();
}

// Three starting points, each in a fresh root: no folder, only the old one, and both. With only
// the old one, its files move and the old name disappears.
TEST(LogFolder, MigratesOrCreatesTheFolder) {
  {
    TempDir root;
    auto folder = logging::prepare_log_folder(root.path());
    EXPECT_EQ(folder, root.path() / "velmoth/gui-logs");
    EXPECT_TRUE(fs::is_directory(folder));
  }
  {
    TempDir root;
    write_file(root / "velmoth-logs/orvandel-2024-01-01_00-00-00.log", "old\n");
    auto folder = logging::prepare_log_folder(root.path());
    EXPECT_FALSE(fs::exists(root / "velmoth-logs"));
    EXPECT_EQ(read_file(folder / "orvandel-2024-01-01_00-00-00.log"), "old\n");
  }
  {
    TempDir root;
    write_file(root / "velmoth-logs/a.log", "");
    write_file(root / "velmoth/gui-logs/b.log", "");
    logging::prepare_log_folder(root.path());
    EXPECT_TRUE(fs::exists(root / "velmoth-logs/a.log"));  // both exist: the old one is left alone
    // The two folders are not merged either.
    EXPECT_EQ(listing(root / "velmoth/gui-logs"), "b.log");
  }
}

TEST(LogFolder, ANewLogFileIsTheUsersAlone) {
  TempDir root;
  // The mask is pinned because a strict one, such as 077, would give 0600 by itself and prove
  // nothing. With 022 the narrow mode has to come from the function. The mask belongs to the whole
  // process, so it is put back right after.
  const mode_t old_mask = ::umask(022);
  std::FILE* file = logging::open_log_file(root / "orvandel-2024-01-01_00-00-00.log");
  ::umask(old_mask);
  ASSERT_NE(file, nullptr);
  std::fputs("line\n", file);
  std::fclose(file);
  struct stat st {};
  ASSERT_EQ(::stat((root / "orvandel-2024-01-01_00-00-00.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // An existing file is appended to.
  file = logging::open_log_file(root / "orvandel-2024-01-01_00-00-00.log");
  ASSERT_NE(file, nullptr);
  std::fputs("more\n", file);
  std::fclose(file);
  EXPECT_EQ(read_file(root / "orvandel-2024-01-01_00-00-00.log"), "line\nmore\n");
}

// By plain name order the "velmoth-" files of 2023 would count as newest, as v sorts after o.
// Files whose names do not have the form of a log name are left alone.
TEST(LogRetention, OrdersByStartTimeWhateverThePrefixAndSparesTheCurrentFile) {
  TempDir dir;
  for (const char* name : {"velmoth-2023-05-01_10-00-00.log", "velmoth-2023-06-01_10-00-00.log",
                           "orvandel-2024-01-01_00-00-00.log", "orvandel-2025-01-31_14-05-09.log", "notes.txt",
                           "orvandel-x.txt"}) {
    write_file(dir / name, "");
  }
  logging::remove_old_logs(dir.path(), 2, "orvandel-2025-01-31_14-05-09.log");
  EXPECT_EQ(listing(dir.path()), "notes.txt orvandel-2024-01-01_00-00-00.log orvandel-2025-01-31_14-05-09.log orvandel-x.txt");

  // This run's file survives even when its name sorts as the oldest.
  logging::remove_old_logs(dir.path(), 1, "orvandel-2024-01-01_00-00-00.log");
  // The current file counts towards the number to keep: with a limit of 1 it takes the only place,
  // and the newer file of 2025 goes.
  EXPECT_EQ(listing(dir.path()), "notes.txt orvandel-2024-01-01_00-00-00.log orvandel-x.txt");
}

TEST(LogRetention, KeepCounts) {
  TempDir dir;
  for (int day = 1; day <= 31; ++day) write_file(dir / fmt::format("orvandel-2025-01-{:02}_00-00-00.log", day), "");
  // A count of 0 means no limit, not "keep none".
  logging::remove_old_logs(dir.path(), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 31);
  logging::remove_old_logs(dir.path(), 30);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 30);
  // With 31 files and a limit of 30, only the oldest goes. Clearing all then returns the number
  // removed.
  EXPECT_FALSE(fs::exists(dir / "orvandel-2025-01-01_00-00-00.log"));
  EXPECT_EQ(logging::remove_all_logs(dir.path()), 30u);
}

TEST(LogRetention, CleanLogsWithoutAFolderDoesNothing) {
  TempDir root;
  // Takes the root and not the log folder, and must not create the folder as a side effect.
  logging::clean_logs(root.path(), 1);
  EXPECT_FALSE(fs::exists(root / "velmoth"));
}

// The first call has to succeed, so no other test in the same process may leave a logger installed
// before this one.
TEST(LogInstall, SecondInstallIsRefused) {
  auto first = logging::initialize_logger();
  ASSERT_TRUE(first.has_value());
  auto second = logging::initialize_logger();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "error while setting logger");
}

}  // namespace

namespace logging_test {

TEST(LogStart, OpensThisRunsFileInThePreparedFolderAndAppends) {
  TempDir root;
  write_file(root / "velmoth-logs/orvandel-2020-01-01_00-00-00.log", "older run\n");
  auto [logger, receiver] = logging::make_log_channel();
  ASSERT_TRUE(logging::start_log_threads(root.path(), std::move(receiver)).has_value());
  logger->log(record(LogLevel::Warn, "orvandel::state::settings", "written"));
  logger->flush();
  // Known only once the log threads have started; the name holds the start time, so the test has
  // to ask for it.
  const auto name = logging::current_log_file_name();
  ASSERT_TRUE(name.has_value());
  EXPECT_TRUE(logging::is_log_file_name(*name));
  EXPECT_TRUE(name->starts_with("orvandel-20"));
  const auto folder = root / "velmoth/gui-logs";
  EXPECT_EQ(read_file(folder / "orvandel-2020-01-01_00-00-00.log"), "older run\n");  // migrated with its files
  const std::string text = read_file(folder / *name);
  // Only the end is compared, because the time in front varies.
  EXPECT_TRUE(text.ends_with("[ WARN] orvandel::state::settings: written\n")) << text;
  logger.reset();  // the log thread ends with the last sender

  // This run's file is spared by the configured retention and by clearing all.
  logging::clean_logs(root.path(), 1);
  // With a limit of 1 the migrated file of 2020 goes, and the name of this run's file still
  // protects it after the logger is gone.
  EXPECT_EQ(listing(folder), *name);
  EXPECT_EQ(logging::remove_all_logs(folder), 0u);
}

}  // namespace
