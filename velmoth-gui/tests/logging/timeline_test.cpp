// The start-up timeline: native marks and the page's marks land in the log
// at debug level (through the process filter) on one scale, milliseconds
// since the process started.
#include <orvandel/logging/timeline.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

#include <support/json/reader.hpp>
#include <support/log/log.hpp>

namespace timeline_test {

namespace timeline = orvandel::logging::timeline;
namespace json = support::json;
using support::log::Level;

double epoch_now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

/// The number in "  123.4 ms  what".
double ms_of(const std::string& message) { return std::strtod(message.c_str(), nullptr); }

TEST(Timeline, MarksPassTheFilterAtDebugLevelInProcessTime) {
  support::log::CaptureSink logs;
  const double before = timeline::now_ms();
  timeline::mark("native: step");
  timeline::mark_at(12.3, "native: main");
  const auto records = logs.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, Level::Debug);
  EXPECT_EQ(records[0].target, timeline::timeline_target);
  EXPECT_TRUE(records[0].message.ends_with(" ms  native: step")) << records[0].message;
  EXPECT_GE(ms_of(records[0].message), before - 0.1);
  EXPECT_EQ(records[1].message, "    12.3 ms  native: main");
}

TEST(Timeline, PageTimeGoesOntoTheProcessScale) {
  // A wall-clock moment 300 ms before now is 300 ms before now on any scale.
  EXPECT_DOUBLE_EQ(timeline::process_ms_of(9'700.0, 10'000.0, 1'000.0), 700.0);
}

TEST(Timeline, PageMarksAreWrittenWhereTheyHappenedAndEndTheTiming) {
  support::log::CaptureSink logs;
  // Nothing that is not a page's report counts.
  for (const char* text : {R"(null)", R"({"marks": [{"name": "x", "at": 1}]})", R"({"origin": "soon", "marks": []})"}) {
    timeline::page_marks(*json::parse(text));
  }
  EXPECT_TRUE(logs.records().empty());

  // The page started 500 ms ago; its marks 100 and 250 ms after that.
  const double page_origin = epoch_now_ms() - 500;
  const double now = timeline::now_ms();
  const std::string payload = R"({"origin": )" + std::to_string(page_origin) +
                              R"(, "marks": [{"name": "document received", "at": 100}, {"name": 7, "at": 1},)"
                              R"( {"name": "no time"}, {"name": "painted", "at": 250.5}]})";
  timeline::page_marks(*json::parse(payload));
  const auto messages = logs.messages(Level::Debug);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[0].ends_with(" ms  page: document received")) << messages[0];
  EXPECT_TRUE(messages[1].ends_with(" ms  page: painted")) << messages[1];
  // Within the time this test takes to run.
  EXPECT_NEAR(ms_of(messages[0]), now - 400, 50);
  EXPECT_NEAR(ms_of(messages[1]) - ms_of(messages[0]), 150.5, 0.2);
  EXPECT_FALSE(timeline::timing());
}

}  // namespace timeline_test
