/*
 * Exercises the command helpers by passing scripted callbacks and values in and comparing the JSON
 * error, the log records and the text written out. The project loader and the database connection
 * are lambdas, so failures can be placed at a chosen step and the order of steps recorded. Folder
 * creation instead runs on a real temporary folder through a small pool. A capture sink in most
 * tests shows which failures are logged and which must stay out of the log. The last tests cover
 * pure text work: update errors, catalog lists and URL queries.
 */
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/feature_helpers.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <support/json/writer.hpp>
#include <support/log/log.hpp>

#include "../support/temp_dir.hpp"

namespace helpers_test {

namespace commands = orvandel::commands;
namespace json = support::json;
namespace fs = std::filesystem;
using commands::CommandError;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using support::error::ErrorKind;
using support::error::IoError;

TEST(LoadProject, FailureIsTheLoadersTextLoggedOnce) {
  support::log::CaptureSink log;
  auto failing = [](fs::path p) -> std::expected<int, IoError> {
    // The error carries a second one as its cause. The expected message joins the two with a
    // colon, so the operating system's reason reaches the user too.
    return std::unexpected(IoError(ErrorKind::NotFound, "failed to read " + p.string() + "/Packages/vpm-manifest.json",
                                   IoError(ErrorKind::NotFound, "No such file or directory (os error 2)")));
  };
  auto result = commands::load_project(failing, "/p");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(json::to_compact(result.error().to_json()),
            R"x({"type":"Unrecoverable","message":"failed to read /p/Packages/vpm-manifest.json: No such file or directory (os error 2)"})x");
  EXPECT_EQ(log.records().size(), 1u);
  // The loader's value type is up to the caller; an int is enough to show that a success is passed
  // on as it is.
  auto loaded = commands::load_project([](fs::path) -> std::expected<int, IoError> { return 7; }, "/p");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, 7);
}

TEST(UpdateProjectUpdatedAt, FailuresGoToStandardErrorOnly) {
  support::log::CaptureSink log;
  std::vector<std::string> steps;
  auto connect_with = [&](bool fail_connect, bool fail_update) {
    // The flags are copied because they are parameters of `connect_with`, which has returned by
    // the time the connector runs. `steps` is captured by reference and outlives every call.
    return [&, fail_connect, fail_update](const fs::path& root) -> std::expected<commands::ProjectDatabaseConnection, IoError> {
      steps.push_back("connect " + root.string());
      if (fail_connect) return std::unexpected(IoError(ErrorKind::Other, "database is locked"));
      commands::ProjectDatabaseConnection c;
      c.update_project_last_modified = [&, fail_update](const fs::path& p) -> std::expected<void, IoError> {
        steps.push_back("update " + p.string());
        if (fail_update) return std::unexpected(IoError(ErrorKind::InvalidInput, "project path must be absolute"));
        return {};
      };
      c.save = [&]() -> std::expected<void, IoError> {
        steps.push_back("save");
        return {};
      };
      return c;
    };
  };
  std::string err;
  auto write = [&](std::string_view t) { err += t; };

  commands::update_project_updated_at(connect_with(false, false), "/root", "/p", write);
  // The save must come last, after the update it is meant to store.
  EXPECT_EQ(steps, (std::vector<std::string>{"connect /root", "update /p", "save"}));
  EXPECT_EQ(err, "");

  steps.clear();
  commands::update_project_updated_at(connect_with(false, true), "/root", "p", write);
  // A failed update ends the sequence: nothing is saved.
  EXPECT_EQ(steps, (std::vector<std::string>{"connect /root", "update p"}));
  EXPECT_EQ(err, "error updating project updated_at on zur: project path must be absolute\n");

  // `write` appends, so the text of the earlier failure has to go before the next comparison.
  err.clear();
  commands::update_project_updated_at(connect_with(true, false), "/root", "/p", write);
  EXPECT_EQ(err, "error updating project updated_at on zur: database is locked\n");
  EXPECT_TRUE(log.records().empty());
}

class CreateDirTest : public ::testing::Test {
 protected:
  // The helper takes the pool as an argument, so the tests supply one of their own.
  support::tasks::Pool blocking{{.name = "test-blocking", .max_threads = 2}};
  TempDir dir;
  support::log::CaptureSink log;
};

TEST_F(CreateDirTest, ExistingAndNewFoldersSucceedSilently) {
  ASSERT_TRUE(commands::create_dir_all_with_err(blocking, dir.path()).has_value());
  // None of the three levels exists yet, so the missing parents have to be created as well.
  ASSERT_TRUE(commands::create_dir_all_with_err(blocking, dir / "a/b/c").has_value());
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_TRUE(log.records().empty());
}

TEST_F(CreateDirTest, AParentThatIsAFileGivesTheLocalizableError) {
  // A regular file in the parent's place makes the creation fail whatever permissions the test
  // runs with.
  write_file(dir / "file", "x");
  const fs::path target = dir / "file/sub";
  auto result = commands::create_dir_all_with_err(blocking, target);
  ASSERT_FALSE(result.has_value());
  // The answer names the path that could not be created, while the system's reason goes to the log
  // record checked below. The path is pasted in without JSON escaping, so the temporary path must
  // not need any.
  EXPECT_EQ(json::to_compact(result.error().to_json()),
            fmt::format(R"({{"type":"Localizable","id":"general:error:failed to create dir","args":{{"err":"{}"}}}})",
                        target.string()));
  auto records = log.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, support::log::Level::Error);
  // An explicit false, which differs from the unset flag that `toast_latest_release_error` leaves
  // on its second record.
  EXPECT_EQ(records[0].gui_toast, false);
  EXPECT_TRUE(records[0].message.starts_with("failed to create dir: ")) << records[0].message;
  EXPECT_TRUE(records[0].message.ends_with(" (creating " + target.string() + ")")) << records[0].message;
}

TEST_F(CreateDirTest, ARelativePathWithoutARootIsTheMissingDrive) {
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  write_file(dir / "file", "x");
  auto result = commands::create_dir_all_with_err(blocking, "file/sub");
  // The working directory belongs to the whole process, so it is put back before any assertion can
  // end the test and before the temporary folder is removed.
  fs::current_path(before);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(json::to_compact(result.error().to_json()),
            R"({"type":"Localizable","id":"general:error:failed to create dir missing drive","args":{}})");
}

TEST(UpdateErrorTexts, ByKind) {
  using K = commands::UpdateError::Kind;
  struct Case {
    commands::UpdateError error;
    std::string_view text;
  };
  // The first three kinds have fixed texts and drop their detail, as "ignored" shows. The others
  // put a prefix before it, and an io error adds its cause after another colon.
  const Case cases[] = {
      {{K::ExtractPathNotFound, ""}, "failed to determine extract path"},
      {{K::BinaryNotFound, "ignored"}, "binary not found in archive"},
      {{K::TempDirNotOnSameMount, ""}, "temp dir not on same mount point"},
      {{K::Network, "offline"}, "network error: offline"},
      {{K::Signature, "bad key"}, "signature error: bad key"},
      {{K::SignatureUtf8, "x"}, "signature utf8 error: x"},
      {{K::Base64, "x"}, "base64 decode error: x"},
      {commands::UpdateError::io(IoError(ErrorKind::NotFound, "reading", IoError(ErrorKind::NotFound, "gone"))),
       "io error: reading: gone"},
      {{K::Http, "timed out"}, "http client error: timed out"},
      {{K::UrlParse, "relative URL without a base"}, "url parse error: relative URL without a base"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

TEST(Toasts, FailedReleaseLoadShowsOneShortToast) {
  support::log::CaptureSink log;
  // One call makes two records: the updater's own text with the toast turned off, then the message
  // that is also returned, with the toast flag left unset.
  auto error = commands::toast_latest_release_error({commands::UpdateError::Kind::Network, "offline"});
  EXPECT_EQ(json::to_compact(error.to_json()),
            R"({"type":"Unrecoverable","message":"failed to load the latest release: network error: offline"})");
  auto records = log.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, "updater error: network error: offline");
  EXPECT_EQ(records[0].gui_toast, false);
  EXPECT_EQ(records[1].message, "failed to load the latest release: network error: offline");
  EXPECT_EQ(records[1].gui_toast, std::nullopt);
  for (const auto& r : records) EXPECT_EQ(r.target, "orvandel::commands");
}

// Drains the line reader into a vector. The labeller puts "label:" before the URL it was given,
// which shows that it receives the trimmed text.
std::vector<commands::CatalogRepo> all_lines(std::string_view text) {
  commands::ListLines lines(text, [](std::string_view url) { return "label:" + std::string(url); });
  std::vector<commands::CatalogRepo> out;
  while (auto repo = lines.next_list_line()) out.push_back(*repo);
  return out;
}

TEST(CatalogListLines, SkipsBlankAndCommentLines) {
  // Lines are trimmed before they are judged, so the carriage return goes and a line of blanks
  // counts as empty. A hash sign makes a comment only at the start: "x#y" is kept. The final line
  // counts without a line feed.
  auto repos = all_lines("# comment\n\n   \t\n  https://a.example/index.json  \r\n#https://skipped\n  x#y \nlast");
  ASSERT_EQ(repos.size(), 3u);
  EXPECT_EQ(repos[0], (commands::CatalogRepo{"https://a.example/index.json", "label:https://a.example/index.json",
                                             "label:https://a.example/index.json", {}}));
  EXPECT_EQ(repos[1].url, "x#y");
  EXPECT_EQ(repos[2].url, "last");
  EXPECT_EQ(all_lines("a\na\n").size(), 2u);  // duplicates each count; no empty line after the last LF
  EXPECT_TRUE(all_lines("").empty());
  EXPECT_EQ(all_lines("\u3000u\u00a0").at(0).url, "u");  // Unicode white space is trimmed
}

TEST(CatalogUrlKey, QueryPairsWithoutDownload) {
  struct Case {
    std::string_view url;
    std::vector<std::string> pairs;
  };
  // Only the exact lower-case name "download" is dropped. Pairs are decoded (%20 and + become a
  // space), an empty pair between two & vanishes, a bare name gains "=", and repeated names stay
  // in their order.
  const Case cases[] = {
      {"https://h/p?download=1&a=b", {"a=b"}},
      {"https://h/p?Download=1", {"Download=1"}},
      {"https://h/p?a=b%20c&&d", {"a=b c", "d="}},
      {"https://h/p?a=1&a=2+3", {"a=1", "a=2 3"}},
      {"https://h/p", {}},
  };
  for (const auto& c : cases) {
    auto url = support::url::Url::parse(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    EXPECT_EQ(commands::query_pairs_except_download(*url), c.pairs) << c.url;
  }
}

}  // namespace
