// The diagnostics report: its lines with and without a project, the log
// section's bound, the masking of the home folder, and the command's wiring
// (the ring and health check of the test, the home folder of the test).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <orvandel/commands/util/diagnostics.hpp>

#include "util_fixture.hpp"

namespace diagnostics_test {

namespace fs = std::filesystem;
using orvandel::commands::project_health::HealthFinding;
using orvandel::commands::project_health::HealthSeverity;
using orvandel::commands::util::diagnostics_report;
using orvandel::commands::util::DiagnosticsInputs;
using orvandel::commands::util::mask_home_folder;
using orvandel::logging::LocalTime;
using orvandel::logging::LogEntry;
using orvandel::logging::LogLevel;

/// An entry logged `seconds` after 2026-01-02 03:04:05 UTC, in UTC+01:00.
LogEntry log_entry(int seconds, LogLevel level, std::string message) {
  const auto base = std::chrono::sys_days{std::chrono::year{2026} / 1 / 2} + std::chrono::hours{3} +
                    std::chrono::minutes{4} + std::chrono::seconds{5};
  // The instant is kept in UTC and the offset beside it, so a report shows 04:04:05 for `seconds`
  // 0, an hour later than the base.
  return {.time = {.time = base + std::chrono::seconds{seconds}, .offset_seconds = 3600},
          .level = level,
          .target = "orvandel::test",
          .message = std::move(message),
          .gui_toast = std::nullopt,
          .project_path = std::nullopt};
}

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so the file is flushed and closed when the statement ends, before a
  // report reads it. Binary mode keeps bytes such as FF FE as given.
  std::ofstream(path, std::ios::binary) << text;
}

// The time is ready-made text that the report copies, which keeps the header fixed. A test that
// sets a project must set the health check too, as it starts out default-constructed.
DiagnosticsInputs inputs(std::vector<LogEntry> log = {}) {
  return {.version = "1.2.3",
          .os = "Test OS 1.0",
          .time = "2026-01-02T04:04:05+01:00",
          .project_path = std::nullopt,
          .health_check = {},
          .log = std::move(log)};
}

// Ends after one line feed; the blank line before a section belongs to that section.
constexpr std::string_view header =
    "Orvandel diagnostics\nVersion: 1.2.3\nOS: Test OS 1.0\nTime: 2026-01-02T04:04:05+01:00\n";

TEST(DiagnosticsReport, WithoutProject) {
  // 61 seconds after 04:04:05 is 04:05:06. The line feed inside a message is kept, so one record
  // can take several lines.
  const auto report = diagnostics_report(
      inputs({log_entry(0, LogLevel::Info, "started"), log_entry(61, LogLevel::Warn, "two\nlines")}));
  EXPECT_EQ(report, std::string(header) +
                        "\n== Recent log ==\n"
                        "04:04:05 Info [orvandel::test] started\n"
                        "04:05:06 Warn [orvandel::test] two\nlines\n");
  EXPECT_EQ(diagnostics_report(inputs()), std::string(header) + "\n== Recent log ==\n");
}

TEST(DiagnosticsReport, KeepsTheNewest200LogRecords) {
  std::vector<LogEntry> log;
  // The messages are the numbers 1 to 250, so the text of a kept line tells which record it is;
  // the newest 200 start at 250 - 200 + 1 = 51.
  for (int k = 1; k <= 250; ++k) log.push_back(log_entry(k, LogLevel::Debug, std::to_string(k)));
  const auto report = diagnostics_report(inputs(std::move(log)));
  const std::string section = report.substr(report.find("== Recent log ==\n") + 17);
  std::vector<std::string> messages;
  // Each step relies on a record ending in a line feed: without one `end` would be npos, and `end
  // + 1` would wrap to 0 and start over.
  for (std::size_t at = 0; at < section.size();) {
    const auto end = section.find('\n', at);
    // Takes what follows the last space of the line, which is the whole message because the
    // messages hold no spaces.
    messages.push_back(section.substr(section.rfind(' ', end) + 1, end - section.rfind(' ', end) - 1));
    at = end + 1;
  }
  ASSERT_EQ(messages.size(), 200u);
  EXPECT_EQ(messages.front(), "51");
  EXPECT_EQ(messages.back(), "250");
}

TEST(DiagnosticsReport, ProjectSection) {
  orvandel::testing::TempDir dir;
  const fs::path project = dir / "Proj";
  fs::create_directories(project);
  const auto two_findings =
      [](const fs::path&) -> std::expected<std::vector<HealthFinding>, orvandel::commands::CommandError> {
    return std::vector<HealthFinding>{{.id = "a", .severity = HealthSeverity::Error, .title = "Broken manifest"},
                                      {.id = "b", .severity = HealthSeverity::Warning, .title = "Old editor"}};
  };
  const auto no_findings =
      [](const fs::path&) -> std::expected<std::vector<HealthFinding>, orvandel::commands::CommandError> {
    return std::vector<HealthFinding>{};
  };
  const auto failing =
      [](const fs::path&) -> std::expected<std::vector<HealthFinding>, orvandel::commands::CommandError> {
    return std::unexpected(orvandel::commands::CommandError::unrecoverable_message("health check failed"));
  };
  struct Case {
    std::string name;
    std::optional<std::string> version_file;
    std::optional<std::string> manifest;
    orvandel::commands::util::HealthCheckRun check;
    std::string expected;
  };
  // A package is listed with its version when that is a JSON string, and with "?" when it is
  // absent or a number. The blank tail of the first version file is trimmed, leaving a single line
  // feed. A manifest that does not parse, or whose `locked` is an array, adds no package lines and
  // does not stop the report.
  const std::vector<Case> cases = {
      {"versions, packages and two findings",
       "m_EditorVersion: 2022.3.22f1\nm_EditorVersionWithRevision: 2022.3.22f1 (abc)\n \n",
       R"({"locked":{"com.a":{"version":"1.0.0"},"com.b":{},"com.c":{"version":3}},"dependencies":{}})", two_findings,
       "m_EditorVersion: 2022.3.22f1\nm_EditorVersionWithRevision: 2022.3.22f1 (abc)\ncom.a 1.0.0\ncom.b ?\ncom.c ?\n"
       "Health: [Error] Broken manifest\nHealth: [Warning] Old editor\n"},
      {"no version file, no findings", std::nullopt, R"({"locked":{"com.a":{"version":"2.0.0"}}})", no_findings,
       "com.a 2.0.0\nHealth check: no problems found\n"},
      {"an empty version file, a manifest that is not JSON", "", "{not json", no_findings,
       "\nHealth check: no problems found\n"},
      {"locked as an array, a failing check", std::nullopt, R"({"locked":[{"version":"1"}]})", failing, ""},
      {"a version file that is not UTF-8", "\xff\xfe", std::nullopt, failing, ""},
  };
  for (const auto& c : cases) {
    // Clears the previous row's files, as a missing file is itself a case. The folder comes back
    // through write_file, since each row writes at least one file.
    fs::remove_all(project);
    if (c.version_file) write_file(project / "ProjectSettings" / "ProjectVersion.txt", *c.version_file);
    if (c.manifest) write_file(project / "Packages" / "vpm-manifest.json", *c.manifest);
    auto in = inputs({log_entry(0, LogLevel::Error, "boom")});
    in.project_path = project.string();
    in.health_check = c.check;
    // The path is expected in full: the inputs hold no home folder, and masking shows up in the
    // command's test further down.
    EXPECT_EQ(diagnostics_report(in), std::string(header) + "\n== Project ==\nPath: " + project.string() + "\n" +
                                          c.expected + "\n== Recent log ==\n04:04:05 Error [orvandel::test] boom\n")
        << c.name;
  }
}

// Masking is plain text replacement that takes "\" and "/" as equal but respects letter case. It
// does not look for the end of a path component: "C:\Users\Anna" starts with the home folder
// "C:\Users\Ann", so "~a" is left.
TEST(DiagnosticsReport, MasksTheHomeFolder) {
  struct Case {
    std::string home;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"C:\\Users\\Ann", "C:\\Users\\Ann\\Documents\\Proj", "~\\Documents\\Proj"},
      {"C:\\Users\\Ann", "C:/Users/Ann/x", "~/x"},
      {"C:\\Users\\Ann", "C:\\Users\\Anna", "~a"},
      {"C:\\Users\\Ann", "c:\\users\\ann", "c:\\users\\ann"},
      {"/home/ann", "Path: /home/ann/p\nlog /home/ann and /home/anna\n", "Path: ~/p\nlog ~ and ~a\n"},
      {"/home/ann", "/HOME/ANN/p", "/HOME/ANN/p"},
      {"", "/home/ann/p", "/home/ann/p"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_home_folder(c.text, c.home), c.expected) << c.home << " in " << c.text;
}

class DiagnosticsCommand : public util_fixture::UtilCommands {};

TEST_F(DiagnosticsCommand, ReportsTheProjectWithTheHomeFolderMasked) {
  // The project lies below the home folder, and so do the paths put into the files, the log and
  // the finding, so each part of the project and log sections has something to mask.
  const fs::path project = home / "Projects" / "Avatar";
  write_file(project / "ProjectSettings" / "ProjectVersion.txt",
             "m_EditorVersion: 2022.3.22f1\nm_EditorPath: " + (home / "Unity" / "2022.3.22f1").string() + "\n");
  write_file(project / "Packages" / "vpm-manifest.json",
             R"({"locked":{"com.local.tool":{"version":"file:)" + (home / "pkgs" / "tool").string() + R"("}}})");
  log_ring.push(log_entry(0, LogLevel::Info, "opened " + project.string()));
  health_check = [&](const fs::path& p) {
    EXPECT_EQ(p, project);
    return std::vector<HealthFinding>{
        {.id = "x", .severity = HealthSeverity::Info, .title = "Note in " + home.string()}};
  };
  auto answer = call("util_collect_diagnostics", fmt::format(R"({{"projectPath":{}}})", quoted(project.string())));
  ASSERT_TRUE(answer.ok) << answer.json;
  const std::string report(*answer.value().if_string());
  EXPECT_TRUE(report.starts_with("Orvandel diagnostics\nVersion: 1.2.3\nOS: Test OS 1.0\nTime: ")) << report;
  // Skips the header up to its first blank line, because the time in it is not fixed here.
  const std::string rest = report.substr(report.find("\n\n"));
  EXPECT_EQ(
      rest,
      "\n\n== Project ==\nPath: ~/Projects/Avatar\nm_EditorVersion: 2022.3.22f1\nm_EditorPath: ~/Unity/2022.3.22f1\n"
      "com.local.tool file:~/pkgs/tool\nHealth: [Info] Note in ~\n"
      "\n== Recent log ==\n04:04:05 Info [orvandel::test] opened ~/Projects/Avatar\n");
}

TEST_F(DiagnosticsCommand, WithoutProjectAndWithAFailingCheck) {
  // The return type has to be spelled out, as a body that just throws would be deduced as void.
  health_check = [](const fs::path&) -> std::vector<HealthFinding> { throw std::runtime_error("disk gone"); };
  // An absent path and a null one both give a report without a project section, and the throwing
  // check does not disturb it.
  for (const std::string_view args : {"{}", R"({"projectPath":null})"}) {
    auto answer = call("util_collect_diagnostics", args);
    ASSERT_TRUE(answer.ok) << answer.json;
    const std::string report(*answer.value().if_string());
    EXPECT_TRUE(report.ends_with("\n\n== Recent log ==\n")) << report;
    EXPECT_EQ(report.find("== Project =="), std::string::npos);
  }
  const fs::path project = dir / "elsewhere";
  fs::create_directories(project);
  auto answer = call("util_collect_diagnostics", fmt::format(R"({{"projectPath":{}}})", quoted(project.string())));
  ASSERT_TRUE(answer.ok) << answer.json;
  const std::string report(*answer.value().if_string());
  // The check's exception costs the health lines and nothing else: the command still succeeds, and
  // the path line is followed directly by the log section.
  EXPECT_NE(report.find("\n== Project ==\nPath: " + project.string() + "\n\n== Recent log ==\n"), std::string::npos)
      << report;
  // A value of the wrong type is an error, unlike null.
  EXPECT_FALSE(call("util_collect_diagnostics", R"({"projectPath":5})").ok);
}

}  // namespace diagnostics_test
