// The background refresh of the projects' real information, started by the
// list on the fake shell with a manual clock: the interval decision, the
// events in completion order before the database is written, the write only
// of records whose stored values differ, a folder that is not a project, and
// a database held by another connection during the write phase.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <orvandel/commands/environment/projects/refresh.hpp>

#include "../support/config_text.hpp"
#include "project_list_fixture.hpp"

namespace project_refresh_test {

using namespace project_list_fixture;
using namespace std::chrono_literals;
namespace json = support::json;
using orvandel::testing::read_file;
using support::log::Level;
using velmoth_vpm::unity_project::ProjectType;
using velmoth_vpm::version::UnityVersion;

// Compared whole by count(), so the wording here must equal the logged message to the letter. The
// tests that expect a count of one or two notice a changed message; those that expect zero would
// still pass.
constexpr std::string_view kStarting = "starting sync with real project...";
constexpr std::string_view kSkipped = "skipped sync with real project since last update was less than 1 minute ago";

// Drives refreshes through list calls: a test calls list_ok(), moves the manual clock and then
// reads what was logged, sent to the page or stored. Time passes for a refresh only when a test
// advances the clock.
class Refresh : public ProjectListTest {
 protected:
  /// The messages of the project list's target, in order.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& r : log.records()) {
      // Messages of other targets are dropped, because some tests compare this list whole and an
      // unrelated line would break the equality.
      if (r.target == projects::projects_target) out.push_back(r.message);
    }
    return out;
  }
  std::size_t count(std::string_view message) const {
    // lines() builds a new vector on each call, so one copy is kept: begin and end taken from two
    // calls would belong to different vectors.
    const auto all = lines();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), message));
  }
  /// Lets every started refresh end its pause and waits for it.
  void finish_refreshes() {
    // The clock must move before the join. The other way round, the join would wait for a refresh
    // whose pause nothing ends.
    manual.advance(1s);
    list->sync().join_refreshes();
  }
  /// The events the page received: name and compact payload.
  std::vector<std::pair<std::string, std::string>> events() const {
    std::vector<std::pair<std::string, std::string>> out;
    // Payloads are serialised again in compact form, so tests compare plain text: a Boolean
    // payload reads "true", and spacing does not matter.
    for (const auto& e : fake.delivered("main")) out.emplace_back(e.name, json::to_compact(e.payload()));
    return out;
  }
  // Returns void because ASSERT_TRUE returns from the function it stands in. A failed answer
  // therefore ends this helper only, and the calling test goes on.
  void list_ok() {
    auto answer = list_projects();
    ASSERT_TRUE(answer.ok) << answer.json;
  }
};

// Zero switches the refresh off; it does not mean that any age is old enough. The hour between the
// two list calls would make a refresh due under an ordinary interval, yet neither the start line,
// the skip line nor an event may appear.
TEST_F(Refresh, AnIntervalOfZeroStartsNothingAndLogsNothingAboutIt) {
  manage(R"({"projectSyncIntervalSecs": 0})");
  list_ok();
  manual.advance(3600s);
  list_ok();
  finish_refreshes();
  EXPECT_EQ(count(kStarting), 0u);
  EXPECT_EQ(count(kSkipped), 0u);
  EXPECT_TRUE(events().empty());
}

// With 60 s the calls come at 0, 60000, 60001, 61001, 120001 and 120002 ms. Exactly 60000 ms after
// a start is still a skip, one more millisecond starts. The last three steps show that a skip does
// not restart the interval: 1000 + 59000 + 1 ms count from the start at 60001.
TEST_F(Refresh, StartsOnlyWhenStrictlyMoreThanTheIntervalHasPassed) {
  manage(R"({"projectSyncIntervalSecs": 60})");
  // (time moved since the step before, what the list call logs)
  const std::vector<std::pair<std::chrono::milliseconds, std::string_view>> steps = {
      {0ms, kStarting}, {60000ms, kSkipped}, {1ms, kStarting}, {1000ms, kSkipped}, {59000ms, kSkipped}, {1ms, kStarting}};
  for (const auto& [advance, logged] : steps) {
    manual.advance(advance);
    // Counted before the call, because the log keeps growing over the steps and only the
    // difference belongs to this one.
    const std::size_t starts = count(kStarting), skips = count(kSkipped);
    list_ok();
    // Both counters are checked at each step, so a call that logs both lines, or neither, fails as
    // well.
    EXPECT_EQ(count(kStarting), starts + (logged == kStarting ? 1 : 0)) << advance.count();
    EXPECT_EQ(count(kSkipped), skips + (logged == kSkipped ? 1 : 0)) << advance.count();
  }
  finish_refreshes();
}

// The skip line's text is fixed, although 299 s of a 300 s interval have passed. A further 1001 ms
// brings the age to 300.001 s, just over the limit, which gives the second start.
TEST_F(Refresh, TheSkipLineSaysOneMinuteWhateverTheInterval) {
  manage(R"({"projectSyncIntervalSecs": 300})");
  list_ok();
  manual.advance(299s);
  list_ok();
  manual.advance(1001ms);
  list_ok();
  finish_refreshes();
  EXPECT_EQ(count(kStarting), 2u);
  EXPECT_EQ(count(kSkipped), 1u);
}

// No records means no project events, but the pair of progress events is still sent, true first
// and false last, so a page that shows progress also learns of the end.
TEST_F(Refresh, AnEmptyListStillReportsAndSavesTheDatabase) {
  manage();
  list_ok();
  finish_refreshes();
  EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{{"projects-update-in-progress", "true"},
                                                                          {"projects-update-in-progress", "false"}}));
  // The whole sequence is compared, so an extra line or a changed order fails too. Both lines with
  // a number say 0 projects, and the last one shows that the write phase ran to its end.
  EXPECT_EQ(lines(), (std::vector<std::string>{"migrating projects from settings.json", "fetching projects",
                                               std::string(kStarting), "loading real project information of 0 projects",
                                               "updating database real project information of 0 projects",
                                               "updated database based on real project information"}));
}

TEST_F(Refresh, EachProjectIsReportedAsSoonAsItIsReadAndTheDatabaseIsWrittenAfterwards) {
  const std::string a = at("A"), b = at("B"), not_project = at("N"), gone = at("G");
  // A's version file names no revision, so its event carries null and its record gets no revision
  // fields. B uses the default text of make_project, from which version 2022.3.22f1 and revision
  // "abc" are read. N is an empty folder and G is never created.
  make_project(tree / "A", "m_EditorVersion: 2019.4.31f1\n");
  make_project(tree / "B");
  std::filesystem::create_directories(not_project);
  // A is read only once B has been reported: A's event must come after B's.
  std::promise<void> b_reported;
  // A std::future can only be moved, which would make the lambda that captures it uncopyable. A
  // shared future is copied along with the lambda.
  std::shared_future<void> b_seen = b_reported.get_future().share();
  services.load_project = [a, b_seen](std::filesystem::path folder) {
    // Only A waits, so the test needs the folders to be read side by side. If they were read one
    // after the other with A first, the wait would run out after 30 s and the order check near the
    // end would fail, without a hang.
    if (folder.string() == a) (void)b_seen.wait_for(30s);  // a guard against a hang, not a timing
    return velmoth_vpm::unity_project::UnityProject::load(std::move(folder));
  };
  manage();
  // Each record starts from another state: A has no more than its path, B stores its type as the
  // text "8", N has no sub-document, and G is marked valid although its folder is gone.
  store({doc({{"Path", BsonValue(a)}}), doc({{"Path", BsonValue(b)}, {"Type", BsonValue("8")}}),
         doc({{"Path", BsonValue(not_project)}}), doc({{"Path", BsonValue(gone)}, {"velmoth", BsonValue(doc({{"is_valid", BsonValue(true)}}))}})});

  // The listeners below hold references to these locals, so the refresh has to be joined before
  // the test body ends. The join stands ahead of the first ASSERT that could leave early.
  std::promise<void> ended;
  bool b_done = false;
  (void)fake.app()->listen("projects-updated", [&](const orvandel::shell::Event& e) {
    // The closing quote is part of the searched text, so a longer path that merely begins with B's
    // path does not match.
    if (!b_done && e.payload_json.find(fmt::format(R"("path":"{}")", b)) != std::string::npos) {
      // A second set_value on the same promise would throw, so the flag lets only the first event
      // for B through.
      b_done = true;
      b_reported.set_value();
    }
  });
  (void)fake.app()->listen("projects-update-in-progress", [&](const orvandel::shell::Event& e) {
    // The payload false ends the reporting phase. It comes before the database is written, which
    // is what the check under the held connection relies on.
    if (e.payload_json == "false") ended.set_value();
  });

  list_ok();
  // Taken while the refresh is still in its pause on the manual clock, so this is the file as the
  // list call left it.
  const std::string listed = read_file(root / "zur.liteDb");
  {
    // Another holder of the database while the folders are read.
    auto held = connect();
    // The refresh must have reached its pause before the clock moves, so that the advance ends it.
    // The database is already held at this point, so the whole reading phase runs under the other
    // connection.
    manual.wait_for_sleepers(1);
    manual.advance(1s);
    ended.get_future().wait();
    // All events have been sent and the file is still the same byte for byte: reporting neither
    // needs the database nor waits for it.
    EXPECT_EQ(read_file(root / "zur.liteDb"), listed);
  }
  // The other connection was closed with the block above. The write phase needs the database, so
  // the join comes only after that.
  list->sync().join_refreshes();

  const auto sent = events();
  // One event for the start, four for the projects and one for the end. It is an ASSERT because
  // front() and back() need a filled vector.
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent.front(), (std::pair<std::string, std::string>{"projects-update-in-progress", "true"}));
  EXPECT_EQ(sent.back(), (std::pair<std::string, std::string>{"projects-update-in-progress", "false"}));
  std::vector<std::string> updates;
  // Skips the first and the last event. Written as i + 1 < size, since size - 1 would wrap around
  // for an empty vector.
  for (std::size_t i = 1; i + 1 < sent.size(); ++i) {
    EXPECT_EQ(sent[i].first, "projects-updated");
    updates.push_back(sent[i].second);
  }
  // The revision is passed as ready JSON, either null or a quoted text, while the other texts get
  // their quotes from the format. Doubled braces stand for single ones in the result.
  const auto payload = [](const std::string& path, bool valid, std::string_view type, std::string_view unity,
                          std::string_view revision) {
    return fmt::format(R"({{"path":"{}","is_valid":{},"project_type":"{}","unity":"{}","unity_revision":{}}})", path,
                       valid, type, unity, revision);
  };
  // B is reported as Unknown although its record says "8": the type in the event comes from the
  // folder, not from the database.
  const std::string a_event = payload(a, true, "Unknown", "2019.4.31f1", "null");
  const std::string b_event = payload(b, true, "Unknown", "2022.3.22f1", R"("abc")");
  // Only the order of A and B is forced, so the four events are compared without order. Both
  // unreadable folders give is_valid false, an empty version and a null revision.
  EXPECT_THAT(updates, ::testing::UnorderedElementsAre(a_event, b_event, payload(not_project, false, "Unknown", "", "null"),
                                                       payload(gone, false, "Unknown", "", "null")));
  // Were A's event missing, find would return the end and this comparison would still hold; the
  // matcher above has already ruled that out.
  EXPECT_LT(std::find(updates.begin(), updates.end(), b_event), std::find(updates.begin(), updates.end(), a_event));

  const auto after = records();
  ASSERT_EQ(after.size(), 4u);
  // The expected documents are written without an _id, so it is taken out of a copy before the
  // texts are compared.
  const auto without_id = [](BsonDocument d) {
    d.remove("_id");
    return text_of(d);
  };
  // Without a revision neither unity_revision nor cached_unity_version is added. The new fields
  // follow Path in the order version, type, sub-document.
  EXPECT_EQ(without_id(after[0]), text_of(doc({{"Path", BsonValue(a)},
                                               {"UnityVersion", BsonValue("2019.4.31f1")},
                                               {"Type", BsonValue(std::int32_t{0})},
                                               {"velmoth", BsonValue(doc({{"is_valid", BsonValue(true)}}))}})));
  // Type was already stored, so it keeps its place and only its value turns from the text "8" into
  // the number 0; UnityVersion is appended after it. The revision arrives together with the
  // version it was read with.
  EXPECT_EQ(without_id(after[1]),
            text_of(doc({{"Path", BsonValue(b)},
                         {"Type", BsonValue(std::int32_t{0})},
                         {"UnityVersion", BsonValue("2022.3.22f1")},
                         {"velmoth", BsonValue(doc({{"unity_revision", BsonValue("abc")},
                                                    {"cached_unity_version", BsonValue("2022.3.22f1")},
                                                    {"is_valid", BsonValue(true)}}))}})));
  // An unreadable folder changes nothing but the flag: no version or type is stored for it. For G,
  // below, the stored true turns into false.
  EXPECT_EQ(without_id(after[2]), text_of(doc({{"Path", BsonValue(not_project)},
                                               {"velmoth", BsonValue(doc({{"is_valid", BsonValue(false)}}))}})));
  EXPECT_EQ(without_id(after[3]), text_of(doc({{"Path", BsonValue(gone)},
                                               {"velmoth", BsonValue(doc({{"is_valid", BsonValue(false)}}))}})));

  // Only the folder that holds no project is shown as a toast.
  std::vector<std::string> toasts;
  for (const auto& r : log.records()) {
    if (r.gui_toast == true) toasts.push_back(r.message);
  }
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_THAT(toasts[0], ::testing::StartsWith(fmt::format("Error updating project information of {}: ", not_project)));
  // One line for the whole refresh, not one for each of the four records.
  EXPECT_EQ(count("updated database based on real project information"), 1u);
}

TEST_F(Refresh, ADatabaseHeldDuringTheWritePhaseIsReportedAndNothingIsWritten) {
  // With no time to wait, the attempt to open the held database gives up at once instead of making
  // the test wait for it.
  services.connect.wait_limit = 0ms;
  services.connect.poll = 1ms;
  make_project(tree / "A");
  manage();
  store({doc({{"Path", BsonValue(at("A"))}})});
  list_ok();
  // The list call has to be over before the second connection opens, because it needs the database
  // itself.
  const std::string listed = read_file(root / "zur.liteDb");
  {
    auto held = connect();
    // Joined inside the block, so the attempt to write surely happens while the database is held.
    finish_refreshes();
  }
  EXPECT_EQ(read_file(root / "zur.liteDb"), listed);
  EXPECT_EQ(log.messages(Level::Error),
            std::vector<std::string>{fmt::format("Error opening database: {}", velmoth_litedb::DATABASE_IN_USE)});
  // True, the one project, false: the failure comes after the reports and takes none of them back.
  EXPECT_EQ(events().size(), 3u);  // the project was still reported
}

// ---- what is written back ----

TEST(RefreshedRecords, OnlyRecordsWhoseStoredValuesDifferAreRewritten) {
  const auto v = [](std::string_view text) { return *UnityVersion::parse(text); };
  const auto own = [](std::initializer_list<std::pair<std::string_view, BsonValue>> f) {
    return std::pair<std::string_view, BsonValue>{"velmoth", BsonValue(doc(f))};
  };
  using Fields = std::vector<std::pair<std::string_view, BsonValue>>;
  // Builds from a vector instead of a literal list, because the loop below puts Path in front of
  // the fields of each case.
  const auto make = [](const Fields& f) {
    BsonDocument d;
    for (const auto& [name, value] : f) (void)d.insert_full(std::string(name), value);
    return d;
  };
  const projects::RealProjectInfo avatars_22_abc{v("2022.3.22f1"), "abc", ProjectType::Avatars};
  const projects::RealProjectInfo avatars_22{v("2022.3.22f1"), std::nullopt, ProjectType::Avatars};
  // Serves as stored input and as expected result. One case picks the version by index 0 and the
  // sub-document by index 2, so the order of the three fields matters.
  const Fields current = {{"UnityVersion", BsonValue("2022.3.22f1")},
                          {"Type", BsonValue(std::int32_t{8})},
                          own({{"cached_unity_version", BsonValue("2022.3.22f1")},
                               {"unity_revision", BsonValue("abc")},
                               {"is_valid", BsonValue(true)}})};
  // The two optionals mean different things: no info stands for a folder that could not be read as
  // a project, no written value for a record that must be missing from the result.
  struct Case {
    std::string what;
    Fields stored;  // after `Path`
    std::optional<projects::RealProjectInfo> info;
    std::optional<Fields> written;  // none: left alone
  };
  // The revision and its cached version change only when a revision was read. From 2022.3.21f1
  // with "old", a reading of 2022.3.22f1 with "abc" replaces all three values; without a revision
  // UnityVersion moves to 2022.3.22f1 while "old" and the cached 2022.3.21f1 stay. A value of the
  // wrong kind counts as different, so the text "8" and the flag 1 are rewritten. With no info
  // only is_valid becomes false, and a stored version stays.
  const std::vector<Case> cases = {
      {"everything already stored", current, avatars_22_abc, std::nullopt},
      {"an upgrade with a revision changes the version and the revision together",
       {{"UnityVersion", BsonValue("2022.3.21f1")}, {"Type", BsonValue(std::int32_t{8})},
        own({{"cached_unity_version", BsonValue("2022.3.21f1")}, {"unity_revision", BsonValue("old")}, {"is_valid", BsonValue(true)}})},
       avatars_22_abc,
       Fields{{"UnityVersion", BsonValue("2022.3.22f1")}, {"Type", BsonValue(std::int32_t{8})},
              own({{"cached_unity_version", BsonValue("2022.3.22f1")}, {"unity_revision", BsonValue("abc")}, {"is_valid", BsonValue(true)}})}},
      {"the same version read with a revision it did not have yet",
       {{"UnityVersion", BsonValue("2022.3.22f1")}, {"Type", BsonValue(std::int32_t{8})}, own({{"is_valid", BsonValue(true)}})},
       avatars_22_abc,
       Fields{{"UnityVersion", BsonValue("2022.3.22f1")}, {"Type", BsonValue(std::int32_t{8})},
              own({{"is_valid", BsonValue(true)}, {"unity_revision", BsonValue("abc")}, {"cached_unity_version", BsonValue("2022.3.22f1")}})}},
      {"a new version without a revision changes the version only",
       {{"UnityVersion", BsonValue("2022.3.21f1")}, {"Type", BsonValue(std::int32_t{8})},
        own({{"cached_unity_version", BsonValue("2022.3.21f1")}, {"unity_revision", BsonValue("old")}, {"is_valid", BsonValue(true)}})},
       avatars_22,
       Fields{{"UnityVersion", BsonValue("2022.3.22f1")}, {"Type", BsonValue(std::int32_t{8})},
              own({{"cached_unity_version", BsonValue("2022.3.21f1")}, {"unity_revision", BsonValue("old")}, {"is_valid", BsonValue(true)}})}},
      {"the same version without a revision", current, avatars_22, std::nullopt},
      {"a type stored as text becomes its code",
       {{"UnityVersion", BsonValue("2022.3.22f1")}, {"Type", BsonValue("8")},
        own({{"cached_unity_version", BsonValue("2022.3.22f1")}, {"unity_revision", BsonValue("abc")}, {"is_valid", BsonValue(true)}})},
       avatars_22_abc, Fields{current[0], {"Type", BsonValue(std::int32_t{8})}, current[2]}},
      {"a gone folder without the sub-document", {{"UnityVersion", BsonValue("2022.3.22f1")}}, std::nullopt,
       Fields{{"UnityVersion", BsonValue("2022.3.22f1")}, own({{"is_valid", BsonValue(false)}})}},
      {"a sub-document of another kind is replaced in place",
       {{"velmoth", BsonValue("text")}, {"Favorite", BsonValue(true)}}, std::nullopt,
       Fields{own({{"is_valid", BsonValue(false)}}), {"Favorite", BsonValue(true)}}},
      {"a flag of another kind becomes a Boolean",
       {{"UnityVersion", BsonValue("2022.3.22f1")}, {"Type", BsonValue(std::int32_t{8})},
        own({{"cached_unity_version", BsonValue("2022.3.22f1")}, {"unity_revision", BsonValue("abc")}, {"is_valid", BsonValue(std::int32_t{1})}})},
       avatars_22_abc, current},
      {"a gone folder already marked invalid", {own({{"is_valid", BsonValue(false)}})}, std::nullopt, std::nullopt},
  };

  auto db = velmoth_litedb::file_io::DatabaseFile::new_empty();
  std::vector<BsonDocument> documents;
  std::vector<projects::RealProjectReading> readings;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The index makes each path unique, so a reading can only meet the record of its own case.
    const std::string path = fmt::format("/p/{}", i);
    Fields stored = cases[i].stored;
    stored.insert(stored.begin(), {"Path", BsonValue(path)});
    documents.push_back(make(stored));
    readings.push_back({path, cases[i].info});
    // Cases that must be left alone add nothing, so a record rewritten without need shows up as an
    // extra entry in the comparison.
    if (cases[i].written) {
      Fields written = *cases[i].written;
      written.insert(written.begin(), {"Path", BsonValue(path)});
      expected.push_back(text_of(make(written)));
    }
  }
  // Left alone: a path not read, a path that is no text, and a path whose
  // later reading replaces the earlier one (the record is invalid now).
  documents.push_back(doc({{"Path", BsonValue("/not/read")}}));
  documents.push_back(doc({{"Path", BsonValue(std::int32_t{1})}}));
  documents.push_back(doc({{"Path", BsonValue("/read/twice")}}));
  // Two readings of one path give one rewritten record, made from the later one: version, type 8
  // and a true flag. Had the first counted, the record would hold only a false flag. The later
  // reading has no revision, so none is stored.
  readings.push_back({"/read/twice", std::nullopt});
  readings.push_back({"/read/twice", avatars_22});
  expected.push_back(text_of(doc({{"Path", BsonValue("/read/twice")},
                                  {"UnityVersion", BsonValue("2022.3.22f1")},
                                  {"Type", BsonValue(std::int32_t{8})},
                                  {"velmoth", BsonValue(doc({{"is_valid", BsonValue(true)}}))}})));
  ASSERT_TRUE(velmoth_litedb::file_io::insert_documents(db, "projects", std::move(documents)).has_value());

  std::vector<std::string> written;
  // Taken by value, because the _id is removed from the document before it is turned into text.
  for (BsonDocument d : projects::refreshed_project_records(db, readings)) {
    d.remove("_id");
    written.push_back(text_of(d));
  }
  EXPECT_EQ(written, expected);
}

}  // namespace project_refresh_test
