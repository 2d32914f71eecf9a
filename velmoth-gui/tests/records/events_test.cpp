/*
 * Pins the event names and exact JSON payloads that the emit helpers send to the page. Each golden
 * test emits through the fake shell's app and then reads back the newest event delivered to the
 * "main" window. Key order, nulls and number formats are compared as text, so a renamed or
 * reordered field fails here. The last test covers the float format and the refusal of illegal
 * event names.
 */
#include <orvandel/records/events.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <support/json/writer.hpp>
#include <support/log/log.hpp>

#include <orvandel/shell/fake_backend.hpp>

namespace events_test {

namespace records = orvandel::records;
namespace shell = orvandel::shell;
namespace json = support::json;
using velmoth_vpm::unity_project::ProjectType;

// gtest builds a new fixture for each test, so deliveries do not carry over. The window is opened
// in the constructor because an event is read back per window, and "main" must exist before the
// first emit.
class EventsTest : public ::testing::Test {
 protected:
  EventsTest() { fake.open_window("main"); }
  // Answers two empty strings when nothing was delivered, so a comparison fails normally instead
  // of calling back() on an empty vector.
  std::pair<std::string, std::string> last() {
    auto events = fake.delivered("main");
    if (events.empty()) return {};
    return {events.back().name, events.back().payload_json};
  }
  shell::FakeShell fake;
};

TEST_F(EventsTest, PayloadGoldens) {
  auto& app = *fake.app();
  using P = std::pair<std::string, std::string>;
  ASSERT_TRUE(records::emit_blender_activity_event(app, {"launching"}).has_value());
  EXPECT_EQ(last(), (P{"blender-activity", R"({"message":"launching"})"}));

  ASSERT_TRUE(records::emit_catalog_progress_event(app, {37.5f, "Checking repositories"}).has_value());
  EXPECT_EQ(last(), (P{"catalog-progress", R"({"percent":37.5,"message":"Checking repositories"})"}));

  // A missing revision is written as null and its key stays. The next case turns it round: an
  // empty unity version stays "" and is not turned into null.
  ASSERT_TRUE(records::emit_projects_updated_event(app, {"/p", true, ProjectType::LegacySdk2, "2022.3.22f1", std::nullopt})
                  .has_value());
  EXPECT_EQ(last(), (P{"projects-updated", R"({"path":"/p","is_valid":true,"project_type":"LegacySdk2",)"
                                           R"("unity":"2022.3.22f1","unity_revision":null})"}));
  ASSERT_TRUE(records::emit_projects_updated_event(app, {"/q", false, ProjectType::Unknown, "", "abc123"}).has_value());
  EXPECT_EQ(last().second,
            R"({"path":"/q","is_valid":false,"project_type":"Unknown","unity":"","unity_revision":"abc123"})");

  // The total is 2^64 - 1, the largest 64-bit unsigned value. Passing it through a double would
  // round it to 18446744073709551616, so this shows that byte counts stay integers.
  ASSERT_TRUE(records::emit_unity_install_progress_event(app, {"2022.3.22f1", "downloading", 10, 18446744073709551615u})
                  .has_value());
  EXPECT_EQ(last(), (P{"unity-install-progress", R"({"version":"2022.3.22f1","phase":"downloading","downloaded":10,)"
                                                 R"("total":18446744073709551615})"}));
  ASSERT_TRUE(records::emit_blender_download_progress_event(app, {"4.2", "done", 1, 1}).has_value());
  EXPECT_EQ(last(), (P{"blender-download-progress", R"({"version":"4.2","phase":"done","downloaded":1,"total":1})"}));

  // The payload is a bare JSON string, not an object; the flag event after it likewise sends a
  // bare true.
  ASSERT_TRUE(records::emit_unity_modules_changed_event(app, "2022.3.22f1").has_value());
  EXPECT_EQ(last(), (P{"unity-modules-changed", R"("2022.3.22f1")"}));
  ASSERT_TRUE(records::emit_flag_event(app, "package-update-in-progress", true).has_value());
  EXPECT_EQ(last(), (P{"package-update-in-progress", "true"}));
  ASSERT_TRUE(records::emit_file_progress_event(app, "c1:progress", {3, 1, "Packages/a"}).has_value());
  EXPECT_EQ(last(), (P{"c1:progress", R"({"total":3,"proceed":1,"last_proceed":"Packages/a"})"}));
}

TEST_F(EventsTest, FinishedPayloads) {
  support::log::CaptureSink log;
  auto& app = *fake.app();
  // The empty braces are a success without a value, and "value" is still written, as null.
  ASSERT_TRUE(records::emit_async_finished(app, "c:finished", {}).has_value());
  EXPECT_EQ(last().second, R"({"type":"Success","value":null})");
  ASSERT_TRUE(records::emit_async_finished_copy(app, "c:finished", std::string("/copied")).has_value());
  EXPECT_EQ(last().second, R"({"type":"Success","value":"/copied"})");
  // The error's own JSON form is nested whole under "value", so the page finds a second "type"
  // inside. Making that error logs it, hence the CaptureSink above.
  ASSERT_TRUE(records::emit_async_finished(app, "c:finished",
                                            std::unexpected(records::CommandError::unrecoverable_message("disk full")))
                  .has_value());
  EXPECT_EQ(last().second, R"({"type":"Failed","value":{"type":"Unrecoverable","message":"disk full"}})");
}

TEST_F(EventsTest, FloatsKeepTheirFractionAndNamesAreChecked) {
  struct Case {
    float value;
    std::string_view json;
  };
  // The float nearest to 42.1 is about 42.0999985, so the writer must use the shortest digits that
  // identify the float; widened to a double it would show the extra digits. Whole values keep
  // ".0", and NaN and infinity become null because JSON has no number for them.
  const Case cases[] = {{37.5f, "37.5"}, {100.0f, "100.0"}, {0.0f, "0.0"}, {42.1f, "42.1"},
                        {std::numeric_limits<float>::quiet_NaN(), "null"}, {std::numeric_limits<float>::infinity(), "null"}};
  for (const auto& c : cases) EXPECT_EQ(json::to_compact(records::float_json(c.value)), c.json);

  auto refused = records::emit_flag_event(*fake.app(), "bad.name", true);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, shell::EmitError::Kind::IllegalEventName);
  EXPECT_FALSE(records::emit_flag_event(*fake.app(), "has blank", true).has_value());
  // Checked before the last emit, which is accepted and would be delivered to this window.
  EXPECT_TRUE(fake.delivered("main").empty());
  EXPECT_TRUE(records::emit_flag_event(*fake.app(), "進捗-更新", false).has_value());
}

}  // namespace
