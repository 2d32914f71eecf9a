// Crash reports: the file's text, the cleaned names, reports that never
// replace each other or leave their folder, and the report time's form.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <support/log/log.hpp>

#include <orvandel/commands/util/crash_report.hpp>
#include <orvandel/logging/report_time.hpp>

#include "util_fixture.hpp"

namespace util_crash_report_test {

namespace json = support::json;

namespace fs = std::filesystem;
using namespace std::chrono;
using orvandel::commands::util::sanitize_file_name_part;
using orvandel::commands::util::write_crash_report;
using orvandel::logging::LocalTime;
using orvandel::testing::read_file;
using orvandel::testing::write_file;

/// 2025-01-31 09:05:07 (plus `extra`) at UTC+offset, as the local clock shows it.
LocalTime at(nanoseconds extra = {}, std::int32_t offset_seconds = 0) {
  const sys_seconds local_wall = sys_days{year{2025} / January / 31} + hours{9} + minutes{5} + seconds{7};
  // Taking the offset away first keeps the wall clock at 09:05:07 whatever the offset: with 3600
  // the instant is 08:05:07 UTC, which the report shows as 09:05:07+01:00. The cast is needed
  // because nanoseconds do not convert implicitly to a coarser system clock.
  return LocalTime{time_point_cast<system_clock::duration>(local_wall - seconds{offset_seconds} + extra), offset_seconds};
}

std::set<std::string> names(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// A fraction is written in groups of three digits, as many as the value needs, and left out when
// zero. So 120 ms gives .120 and 123400 µs gives .123400, not .1234, while a single nanosecond
// takes nine digits. The offset is signed hours and minutes: -(5 * 3600 + 30 * 60) gives -05:30.
TEST(ReportTime, FractionsAndOffsets) {
  struct Case {
    nanoseconds extra;
    std::int32_t offset;
    std::string text;
  };
  const std::vector<Case> cases = {
      {nanoseconds{0}, 0, "2025-01-31T09:05:07+00:00"},
      {milliseconds{120}, 9 * 3600, "2025-01-31T09:05:07.120+09:00"},
      {microseconds{1}, -(5 * 3600 + 30 * 60), "2025-01-31T09:05:07.000001-05:30"},
      {microseconds{123400}, 0, "2025-01-31T09:05:07.123400+00:00"},
      {nanoseconds{1}, 0, "2025-01-31T09:05:07.000000001+00:00"},
      {nanoseconds{999'999'999}, 3600, "2025-01-31T09:05:07.999999999+01:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(orvandel::logging::report_time_text(at(c.extra, c.offset)), c.text);
}

// Outer whitespace is trimmed, then characters are replaced one by one without merging neighbours:
// "a  b" keeps two dashes. A name of nothing but dots becomes "unknown", since "." and ".." would
// be path steps, yet "..a" and ".hidden" stay as they are.
TEST(CrashReportNames, Sanitising) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Whitespace, including U+00A0, U+2028 and U+0085, becomes "-"; other control characters and
  // marks such as ":" and "?" become "_". In the "ctl" row, 01, 1F and 7F give three underscores,
  // U+0085 a dash and U+0090 another underscore.
  const std::vector<Case> cases = {
      {" Unity Installs ", "Unity-Installs"},
      {"2022.3.22f1 (android, ios)", "2022.3.22f1-(android,-ios)"},
      {"a/b:c", "a_b_c"},
      {"tab\there", "tab-here"},
      {"line feed at the end\n", "line-feed-at-the-end"},
      {"", "unknown"},
      {" \t\r\n\u3000", "unknown"},
      {"q\"*<>?\\|", "q_______"},
      {"no\u00a0break\u2028sep", "no-break-sep"},
      {"ctl\x01\x1f\x7f\u0085\u0090x", "ctl___-_x"},
      {".", "unknown"},
      {"..", "unknown"},
      {" ... ", "unknown"},
      {"..a", "..a"},
      {".hidden", ".hidden"},
      {"Blender 4.2 — Grüße", "Blender-4.2-—-Grüße"},
      {"a  b", "a--b"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name_part(c.in), c.out) << testing::PrintToString(c.in);
}

// The header quotes category and title as given, while the path uses their cleaned forms. The
// doubled space after "Category:" is the label's own space followed by the argument's leading one.
TEST(CrashReportFile, TheText) {
  orvandel::testing::TempDir root;
  auto written = write_crash_report(root.path(), " Unity Installs ", "2022.3.22f1 (android, ios)",
                                    "Downloading...\nerror: disk full", at(milliseconds{250}, 3600), "Test OS 1.0");
  ASSERT_TRUE(written.has_value()) << written.error().to_string();
  // The name carries the time to the second, with "-" for ":"; the .250 and the offset appear in
  // the "Time:" line alone.
  EXPECT_EQ(*written, root / "CrashReports/Unity-Installs/2022.3.22f1-(android,-ios)-2025-01-31T09-05-07.txt");
  EXPECT_EQ(read_file(*written),
            "Orvandel crash report\n"
            "Category:  Unity Installs \n"
            "Title: 2022.3.22f1 (android, ios)\n"
            "Time: 2025-01-31T09:05:07.250+01:00\n"
            "Orvandel version: 1.2.3\n"
            "OS: Test OS 1.0\n"
            "----------------------------------------\n"
            "\n"
            "Downloading...\n"
            "error: disk full\n");

  auto empty = write_crash_report(root.path(), "", "\t", "", at(), "Test OS 1.0");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, root / "CrashReports/unknown/unknown-2025-01-31T09-05-07.txt");
  const std::string text = read_file(*empty);
  EXPECT_TRUE(text.ends_with("\n----------------------------------------\n\n\n")) << text;
}

TEST(CrashReportFile, ReportsNeverReplaceEachOtherOrLeaveTheirFolder) {
  orvandel::testing::TempDir root;
  std::vector<fs::path> paths;
  // All three passes use the same category, title and time, so they compete for one name; a taken
  // name gets a number from 2 on, placed before the extension.
  for (int i = 0; i < 3; ++i) {
    auto written = write_crash_report(root.path(), "Blender", "4.2", "run " + std::to_string(i), at(), "os");
    ASSERT_TRUE(written.has_value());
    paths.push_back(*written);
  }
  EXPECT_EQ(names(root / "CrashReports/Blender"),
            (std::set<std::string>{"4.2-2025-01-31T09-05-07.txt", "4.2-2025-01-31T09-05-07 (2).txt", "4.2-2025-01-31T09-05-07 (3).txt"}));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(read_file(paths[i]).ends_with("run " + std::to_string(i) + "\n"));

  // Dots alone name no folder above the report's own.
  for (const char* category : {"..", "."}) {
    // Both passes clean to the same folder and the same name, so the second file gets a number;
    // compare the folder here, not the full path.
    auto written = write_crash_report(root.path(), category, "..", "x", at(), "os");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->parent_path(), root / "CrashReports/unknown") << category;
    EXPECT_TRUE(read_file(*written).starts_with(fmt::format("Orvandel crash report\nCategory: {}\nTitle: ..\n", category)));
  }
  // A link planted where the next name would be is not written through.
  write_file(root / "target", "untouched");
  // Three reports exist, under the plain name, (2) and (3), so (4) is the next to be tried. The
  // link counts as taken, and the report goes to (5).
  fs::create_symlink(root / "target", root / "CrashReports/Blender/4.2-2025-01-31T09-05-07 (4).txt");
  auto fifth = write_crash_report(root.path(), "Blender", "4.2", "x", at(), "os");
  ASSERT_TRUE(fifth.has_value());
  EXPECT_EQ(fifth->filename(), "4.2-2025-01-31T09-05-07 (5).txt");
  EXPECT_EQ(read_file(root / "target"), "untouched");
}

TEST(CrashReportFile, AFolderPlantedAsALinkIsNotWrittenThrough) {
  struct Case {
    const char* name;
    const char* link;  // below the root, leading to the folder "elsewhere"
  };
  // One row links the last folder of the path, the other the one above it, so a check of the last
  // folder alone would not be enough.
  for (const Case& c : {Case{"category folder", "CrashReports/Blender"}, Case{"reports folder", "CrashReports"}}) {
    SCOPED_TRACE(c.name);
    orvandel::testing::TempDir root;
    fs::create_directories(root / "elsewhere");
    // Makes a real CrashReports folder for the first row; for the second the parent is the root,
    // which already exists.
    fs::create_directories((root / c.link).parent_path());
    fs::create_directory_symlink(root / "elsewhere", root / c.link);
    auto written = write_crash_report(root.path(), "Blender", "4.2", "x", at(), "os");
    ASSERT_FALSE(written.has_value());
    EXPECT_NE(written.error().to_string().find("CrashReports/Blender"), std::string::npos)
        << written.error().to_string();
    // Empty also means that no Blender folder was created through the link.
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
  }
}

class UtilCrashReport : public util_fixture::UtilCommands {};

TEST_F(UtilCrashReport, TheCommand) {
  // The sink has to exist before the command runs, as the "saved" record is looked for in it
  // below.
  support::log::CaptureSink log;
  auto answer = call("util_write_crash_report", R"({"category":"Blender Downloads","title":"4.2 LTS","log":"a\nb"})");
  ASSERT_TRUE(answer.ok) << answer.json;
  // Held in a local because `path` points into it and is read until the log check further down.
  const json::Value value = answer.value();
  const json::String* path = value.if_string();
  ASSERT_NE(path, nullptr);
  const fs::path file(*path);
  EXPECT_EQ(file.parent_path(), environment() / "CrashReports/Blender-Downloads");
  EXPECT_TRUE(file.filename().string().starts_with("4.2-LTS-")) << file;
  EXPECT_TRUE(file.filename().string().ends_with(".txt")) << file;
  const std::string text = read_file(file);
  EXPECT_NE(text.find("\nOS: Test OS 1.0\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\n\na\nb\n")) << text;
  // The name's time and the "Time: " line are one reading of the clock.
  const std::string stamp = file.stem().string().substr(std::string("4.2-LTS-").size());
  // 6 is the length of "Time: " and 19 that of "2025-01-31T09:05:07", so fraction and offset are
  // cut off before the comparison with the name.
  std::string line_time = text.substr(text.find("Time: ") + 6, 19);
  for (char& c : line_time) c = c == ':' ? '-' : c;
  EXPECT_EQ(line_time, stamp);

  bool saved = false;
  for (const auto& r : log.records()) {
    saved = saved || (r.level == support::log::Level::Info && r.target == "orvandel::commands::util" &&
                      r.message == "Crash report saved: " + std::string(*path));
  }
  EXPECT_TRUE(saved);

  // A file where the category's folder should be: the system's error, nothing written.
  write_file(environment() / "CrashReports" / "c", "");
  auto refused = call("util_write_crash_report", R"({"category":"c","title":"t","log":""})");
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(failure_text(refused).find("CrashReports/c"), std::string::npos) << refused.json;
  EXPECT_EQ(read_file(environment() / "CrashReports" / "c"), "");
  EXPECT_FALSE(call("util_write_crash_report", R"({"category":"c","title":"t"})").ok);
}

}  // namespace util_crash_report_test
