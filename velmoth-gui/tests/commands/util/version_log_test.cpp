// The version and the two log commands: the toast levels, messages kept as
// sent, and the ring of recent entries as the page reads it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <support/log/log.hpp>

#include <orvandel/logging/logging.hpp>

#include "util_fixture.hpp"

namespace util_version_log_test {

namespace json = support::json;

using support::log::Level;

// Calls the version and log commands on the fake shell and checks what they answer and what they
// log. A toast call ends up as a record in `log`, where `toasts` picks it out by its target; the
// entries command answers from the process-wide ring `RECENT_LOG_ENTRIES`. The two stores are
// separate here, so the last test moves a record from one to the other itself. Tests that count
// records clear the store they count in first.
class UtilVersionLog : public util_fixture::UtilCommands {
 protected:
  // The ring outlives the fixture, so its entries would otherwise be seen by the next test. It is
  // not the fixture's own `log_ring`, which serves the diagnostics report.
  ~UtilVersionLog() override { orvandel::logging::clear_recent_log_entries(); }

  std::vector<support::log::Record> toasts() const {
    std::vector<support::log::Record> out;
    for (const auto& r : log.records()) {
      if (r.target == "orvandel::toast") out.push_back(r);
    }
    return out;
  }
  support::log::CaptureSink log;
};

TEST_F(UtilVersionLog, VersionIsAJsonText) {
  auto answer = call("util_get_version");
  ASSERT_TRUE(answer.ok);
  // The answer is compared as raw JSON, so the quotes belong to it.
  EXPECT_EQ(answer.json, R"("1.2.3")");
}

TEST_F(UtilVersionLog, ToastLevels) {
  struct Case {
    std::string level;
    Level expected;
  };
  // Only the exact lower-case names `error` and `warn` raise the level. Everything else is logged
  // as Info and not refused, including `Error` and `WARN`.
  const std::vector<Case> cases = {{"error", Level::Error}, {"warn", Level::Warn},  {"info", Level::Info},
                                   {"debug", Level::Info},  {"Error", Level::Info}, {"WARN", Level::Info},
                                   {"", Level::Info}};
  for (const auto& c : cases) {
    log.clear();
    // Doubled braces are fmt's way to write one, and `quoted` adds the JSON quotes: for `warn` the
    // arguments become `{"level":"warn","message":"m"}`.
    auto answer = call("util_log_toast", fmt::format(R"({{"level":{},"message":"m"}})", quoted(c.level)));
    ASSERT_TRUE(answer.ok) << c.level;
    EXPECT_EQ(answer.json, "null");
    const auto records = toasts();
    ASSERT_EQ(records.size(), 1u) << c.level;
    EXPECT_EQ(records[0].level, c.expected) << c.level;
    EXPECT_FALSE(records[0].gui_toast.has_value());
    EXPECT_FALSE(records[0].project_path.has_value());
  }
}

TEST_F(UtilVersionLog, ToastMessagesAreKeptAsSent) {
  // Placeholders, unbalanced braces, line breaks and trailing spaces: the text would change or
  // fail if it were used as a format string or trimmed on the way.
  const std::string message = "{} {0} {:>5} }{\nsecond line\r\n  ";
  ASSERT_TRUE(call("util_log_toast", fmt::format(R"({{"level":"warn","message":{}}})", quoted(message))).ok);
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_EQ(toasts()[0].message, message);

  log.clear();
  auto refused = call("util_log_toast", R"({"level":"error"})");
  EXPECT_FALSE(refused.ok);
  // `rfind` from position 0 tests for the beginning only, so the reason that follows the
  // argument's name stays open.
  EXPECT_EQ(failure_text(refused).rfind("invalid args `message` for command `util_log_toast`", 0), 0u) << refused.json;
  EXPECT_FALSE(call("util_log_toast", R"({"message":"m"})").ok);
  EXPECT_FALSE(call("util_log_toast", R"({"level":"info","message":7})").ok);
  EXPECT_TRUE(toasts().empty());
}

TEST_F(UtilVersionLog, ARecordThatIsNoToastIsNotFiledAsOne) {
  // The page's stall reports are its own records, never shown as toasts: not under the toast target.
  ASSERT_TRUE(
      call("util_log_toast", R"({"level":"warn","message":"stall: command x took 900 ms","notToast":true})").ok);
  EXPECT_TRUE(toasts().empty());
  bool found = false;
  for (const auto& r : log.records()) {
    if (r.message == "stall: command x took 900 ms") {
      found = true;
      EXPECT_EQ(r.target, "orvandel::interface");
      EXPECT_EQ(r.level, Level::Warn);
    }
  }
  EXPECT_TRUE(found);
  // False or absent: a toast's record, as before; another kind is refused.
  ASSERT_TRUE(call("util_log_toast", R"({"level":"warn","message":"shown","notToast":false})").ok);
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_FALSE(call("util_log_toast", R"({"level":"warn","message":"m","notToast":"yes"})").ok);
  // Still the one toast from the call before: the refused call logged none.
  EXPECT_EQ(toasts().size(), 1u);
}

TEST_F(UtilVersionLog, RecentEntriesNewest256OldestFirst) {
  orvandel::logging::clear_recent_log_entries();
  for (int i = 1; i <= 299; ++i) {
    orvandel::logging::LogEntry e;
    e.time = orvandel::logging::LocalTime::now();
    e.level = Level::Info;
    e.target = "orvandel::commands";
    e.message = "record " + std::to_string(i);
    // Odd numbers get false, which the last check reads back from record 45.
    e.gui_toast = i % 2 == 0;
    e.project_path = "/p";
    orvandel::logging::RECENT_LOG_ENTRIES.push(std::move(e));
  }
  // The 300th: what a toast write-back leaves in the ring.
  ASSERT_TRUE(call("util_log_toast", R"({"level":"error","message":"from the page"})").ok);
  ASSERT_EQ(toasts().size(), 1u);
  orvandel::logging::RECENT_LOG_ENTRIES.push(orvandel::logging::entry_from_record(toasts()[0]));

  auto answer = call("util_get_log_entries");
  ASSERT_TRUE(answer.ok);
  const json::Value v = answer.value();
  ASSERT_TRUE(v.is_array());
  const json::Array& entries = *v.if_array();
  // Of 300 entries the oldest 44 are dropped. Index 0 is therefore record 45, index 254 is record
  // 299 and index 255 is the page's message.
  ASSERT_EQ(entries.size(), 256u);
  EXPECT_EQ(*entries.front().if_object()->find("message"), json::Value("record 45"));
  EXPECT_EQ(*entries[254].if_object()->find("message"), json::Value("record 299"));
  const json::Object& last = *entries.back().if_object();
  std::vector<std::string> keys;
  // Collected in the order they are written, so a reordered key fails the test as much as a
  // missing one.
  for (std::size_t i = 0; i < last.size(); ++i) keys.emplace_back(last.at_index(i).key);
  EXPECT_EQ(keys, (std::vector<std::string>{"time", "level", "target", "message", "gui_toast", "project_path"}));
  EXPECT_EQ(*last.find("level"), json::Value("Error"));
  EXPECT_EQ(*last.find("target"), json::Value("orvandel::toast"));
  EXPECT_EQ(*last.find("message"), json::Value("from the page"));
  // A value that is not set is sent as null; its key is not left out.
  EXPECT_TRUE(last.find("gui_toast")->is_null());
  EXPECT_TRUE(last.find("project_path")->is_null());
  EXPECT_EQ(*entries.front().if_object()->find("gui_toast"), json::Value(false));
}

}  // namespace util_version_log_test
