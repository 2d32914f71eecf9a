// The progress figure of a catalog build, as the page receives it.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <orvandel/commands/environment/catalog/progress.hpp>
#include <orvandel/shell/fake_backend.hpp>

namespace catalog_progress_test {

using orvandel::commands::environment::catalog::CatalogSyncProgress;

// Drives a progress tracker against a fake shell and checks which events reach the window "main".
// The tracker keeps one fraction per phase, weighs them into a percentage, and sends an event when
// the whole percent or the message changes. The first test walks through single reports in order,
// the others cover the exact float result, an emitter that throws, and reports from four threads.
// The window is opened in the constructor, before a test makes its tracker, and the fake must
// outlive that tracker, which is built on the fake's app.
class CatalogProgress : public ::testing::Test {
 protected:
  CatalogProgress() { fake.open_window("main"); }

  /// The payloads received since the last call.
  std::vector<std::string> received() {
    // The fake hands back its whole history each time, so the loop starts at seen_ to skip what an
    // earlier call already returned.
    std::vector<std::string> out;
    const auto events = fake.delivered("main");
    for (std::size_t i = seen_; i < events.size(); ++i) {
      EXPECT_EQ(events[i].name, "catalog-progress");
      out.push_back(events[i].payload_json);
    }
    seen_ = events.size();
    return out;
  }

  orvandel::shell::FakeShell fake;
  // Index of the first event not yet returned; it moves up to the history's size even when nothing
  // new came.
  std::size_t seen_ = 0;
};

using Texts = std::vector<std::string>;

TEST_F(CatalogProgress, EventsFollowTheWholePercentAndTheMessage) {
  // One tracker serves the whole table, so each step builds on the state the steps before it left.
  // The phases weigh 25, 10, 30, 30 and 5: phase 2 at 0.02 gives 25 + 10 + 0.6 = 35.6. The step to
  // 22.5 is silent because 22.1 has the same whole percent.
  CatalogSyncProgress progress(*fake.app());
  const struct {
    const char* name;
    std::size_t phase;
    float fraction;
    const char* message;
    Texts expected;
  } steps[] = {
      {"the first report",
       0,
       0.0f,
       "Downloading the VPM catalog",
       {R"({"percent":0.0,"message":"Downloading the VPM catalog"})"}},
      {"within the first point", 0, 0.03f, "Downloading the VPM catalog", {}},
      {"to 22.1",
       0,
       0.884f,
       "Downloading the VPM catalog",
       {R"({"percent":22.1,"message":"Downloading the VPM catalog"})"}},
      {"22.5 after 22.1", 0, 0.9f, "Downloading the VPM catalog", {}},
      {"a new message at the same percent",
       0,
       0.9f,
       "Reading the VPM catalog",
       {R"({"percent":22.5,"message":"Reading the VPM catalog"})"}},
      {"the same again", 0, 0.9f, "Reading the VPM catalog", {}},
      {"phase 0 done", 0, 1.0f, "VPM catalog ready", {R"({"percent":25.0,"message":"VPM catalog ready"})"}},
      {"phases 0 and 1", 1, 1.0f, "VPMM listing ready", {R"({"percent":35.0,"message":"VPMM listing ready"})"}},
      {"a repository checked",
       2,
       0.02f,
       "Checking repositories",
       {R"({"percent":35.600002,"message":"Checking repositories"})"}},
      {"phases 0 to 2",
       2,
       1.0f,
       "Checking repositories (3/3)",
       {R"x({"percent":65.0,"message":"Checking repositories (3/3)"})x"}},
      {"phases 0 to 3", 3, 1.0f, "VPMM results ready", {R"({"percent":95.0,"message":"VPMM results ready"})"}},
      {"all five", 4, 1.0f, "Finishing up", {R"({"percent":100.0,"message":"Finishing up"})"}},
      {"1.5 counts as 1", 4, 1.5f, "Finishing up", {}},
      {"-0.2 counts as 0", 4, -0.2f, "Finishing up", {R"({"percent":95.0,"message":"Finishing up"})"}},
      {"1.5 on a phase at 0", 4, 1.5f, "Finishing up", {R"({"percent":100.0,"message":"Finishing up"})"}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    progress.set_phase(s.phase, s.fraction, s.message);
    EXPECT_EQ(received(), s.expected);
  }
  // The borrowed-message form behaves alike.
  progress.set_phase_str(4, 1.0f, "Finishing up");
  EXPECT_EQ(received(), Texts{});
  // The view ends inside a longer literal, so the tracker has to go by its length; reading up to
  // the terminator would give "Done here".
  progress.set_phase_str(4, 1.0f, std::string_view("Done here").substr(0, 4));
  EXPECT_EQ(received(), Texts{R"({"percent":100.0,"message":"Done"})"});
}

TEST_F(CatalogProgress, TheArithmeticOrderIsFixed) {
  // The comparison is exact. 35.600002f is one float step above 35.6f, so summing or scaling in
  // another order can round to the neighbour and fail here.
  EXPECT_EQ(CatalogSyncProgress::percent_of({1, 1, 0.02f, 0, 0}), 35.600002f);
  EXPECT_EQ(CatalogSyncProgress::percent_of({1, 1, 1, 1, 1}), 100.0f);
  EXPECT_EQ(CatalogSyncProgress::percent_of({0, 0, 0, 0, 0}), 0.0f);
}

TEST_F(CatalogProgress, ABrokenTrackerSendsNothingMore) {
  int calls = 0;
  CatalogSyncProgress progress([&](const orvandel::commands::CatalogProgressPayload&) {
    // The second send throws. The exception must reach the caller of set_phase, and the later
    // reports send nothing although both percent and message change, so the count stays at 2.
    if (++calls == 2) throw std::runtime_error("emitter failed");
  });
  progress.set_phase(0, 0.0f, "a");
  EXPECT_THROW(progress.set_phase(0, 1.0f, "b"), std::runtime_error);
  progress.set_phase(1, 1.0f, "c");
  progress.set_phase_str(2, 1.0f, "d");
  EXPECT_EQ(calls, 2);
}

TEST_F(CatalogProgress, ConcurrentReportsLeaveInTheOrderOfTheStateChanges) {
  CatalogSyncProgress progress(*fake.app());
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (std::size_t phase = 0; phase < 4; ++phase) {
    // The phase is captured by value, because the loop variable moves on while the thread runs.
    threads.emplace_back([&, phase] {
      for (int i = 1; i <= 50; ++i) {
        progress.set_phase(phase, static_cast<float>(i) / 50.0f,
                           "phase " + std::to_string(phase) + " " + std::to_string(i));
      }
    });
  }
  for (auto& t : threads) t.join();
  // Every report changed the message, so each one sent an event, and each
  // phase's own reports arrive in the order it made them with the
  // percentage never going down.
  const auto events = fake.delivered("main");
  ASSERT_EQ(events.size(), 200u);
  std::vector<int> next(4, 1);
  // Starts below any real percentage, so the first event passes the check.
  double last = -1;
  for (const auto& e : events) {
    const auto payload = e.payload();
    const double percent = payload.if_object()->find("percent")->as_f64().value_or(-1);
    const std::string message = payload.if_object()->find("message")->if_string()->str();
    EXPECT_GE(percent, last) << message;
    last = percent;
    // The digit follows the six characters of "phase ". A character below '0' would wrap to a huge
    // index, which the next check stops before next is used.
    const std::size_t phase = static_cast<std::size_t>(message[6] - '0');
    ASSERT_LT(phase, 4u);
    EXPECT_EQ(message, "phase " + std::to_string(phase) + " " + std::to_string(next[phase]));
    ++next[phase];
  }
}

}  // namespace catalog_progress_test
