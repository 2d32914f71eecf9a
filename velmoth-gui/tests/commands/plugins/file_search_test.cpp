// A plugin's search inside one file through real calls of the dispatcher, on
// generated files (sparse where they are large): the first and the last
// matches, the match limit and the bound of kept texts, matches across the
// windows the file is read in, empty matches and anchors, invalid UTF-8, the
// pattern's limits, the refusals and read failures; the last matches read by
// several threads at once against those read in turn.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/plugins/file_search.hpp>
#include <orvandel/commands/plugins/lifecycle.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../../support/temp_dir.hpp"

namespace plugins_file_search_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace plugins = orvandel::commands::plugins;
namespace shell = orvandel::shell;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using Found = std::vector<std::string>;

constexpr std::uint64_t mib = 1024 * 1024;

std::string json_text(std::string_view text) { return json::to_compact(json::Value(std::string(text))); }

struct Piece {
  std::uint64_t at = 0;
  std::string bytes;
};

/// A file of `size` zero bytes (a hole, so it costs no disk) with `pieces` written into it.
void sparse_file(const fs::path& path, std::uint64_t size, const std::vector<Piece>& pieces) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  for (const Piece& piece : pieces) {
    ASSERT_EQ(::pwrite(fd, piece.bytes.data(), piece.bytes.size(), static_cast<off_t>(piece.at)),
              static_cast<ssize_t>(piece.bytes.size()));
  }
  ::close(fd);
}

// The reader of the read-failure test: fails its `fail_on`-th call with `fail_errno`.
std::atomic<int> reads{0};
std::atomic<int> fail_on{0};
std::atomic<int> fail_errno{0};
ssize_t failing_read(int fd, void* buffer, std::size_t size, off_t offset) {
  if (++reads == fail_on) {
    errno = fail_errno;
    return -1;
  }
  return ::pread(fd, buffer, size, offset);
}

// A reader that fails with `late_errno` every read reaching past `fail_from`.
std::atomic<std::uint64_t> fail_from{0};
std::atomic<int> late_errno{EIO};
ssize_t failing_late(int fd, void* buffer, std::size_t size, off_t offset) {
  if (static_cast<std::uint64_t>(offset) + size > fail_from) {
    errno = late_errno;
    return -1;
  }
  return ::pread(fd, buffer, size, offset);
}

class PluginGrep : public ::testing::Test {
 protected:
  PluginGrep() : dispatcher(*workers) {
    fake.open_window("main");
    EXPECT_TRUE(fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(dir.path())).has_value());
    plugins::define_plugin_arms(dispatcher, *blocking);
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
    write_file(dir / "velmoth/plugins/demo/orvandel-plugin.json",
               R"({"id": "demo", "name": "D", "version": "1.0", "permissions": ["files:read"]})");
    write_file(dir / "velmoth/plugins-state.json",
               fmt::format(R"({{"demo": {{"enabled": true, "granted": ["files:read"], "folders": [{}]}}}})",
                           json_text(root.string())));
    fs::create_directories(root);
  }
  ~PluginGrep() override { workers.reset(); }

  shell::FakeAnswer grep(const fs::path& file, std::string_view pattern, std::string_view max_matches = "200",
                         std::string_view last = "false") {
    auto args = json::parse(fmt::format(R"({{"id": "demo", "path": {}, "pattern": {}, "maxMatches": {}, "last": {}}})",
                                        json_text(file.string()), json_text(pattern), max_matches, last));
    EXPECT_TRUE(args.has_value());
    return fake.call("plugin_grep_file", args ? std::move(*args) : json::Value()).wait();
  }
  /// Each match as "offset:text" (the text shortened to its size past 40 bytes), or the error.
  Found found(const fs::path& file, std::string_view pattern, std::string_view max_matches = "200",
              std::string_view last = "false") {
    const shell::FakeAnswer answer = grep(file, pattern, max_matches, last);
    auto value = json::parse(answer.json);
    if (!answer.ok || !value || !value->if_array()) return {"error " + message(answer)};
    Found out;
    for (const json::Value& match : *value->if_array()) {
      const auto* object = match.if_object();
      const auto* offset = object ? object->find("offset") : nullptr;
      const auto* text = object ? object->find("text") : nullptr;
      // Offsets are written as floating-point numbers.
      const std::optional<double> at =
          offset && offset->kind() == json::Kind::Float ? offset->as_f64() : std::optional<double>();
      if (!at || !text || !text->if_string()) {
        out.push_back("? " + json::to_compact(match));
        continue;
      }
      const std::string_view t = *text->if_string();
      out.push_back(fmt::format("{}:{}", static_cast<std::uint64_t>(*at),
                                t.size() > 40 ? fmt::format("<{} bytes>", t.size()) : std::string(t)));
    }
    return out;
  }
  static std::string message(const shell::FakeAnswer& answer) {
    auto value = json::parse(answer.json);
    if (value && value->if_string()) return std::string(*value->if_string());
    const auto* m = value && value->if_object() ? value->if_object()->find("message") : nullptr;
    return m && m->if_string() ? std::string(*m->if_string()) : answer.json;
  }

  TempDir dir;
  TempDir tree;
  fs::path root = tree / "Project";
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

TEST_F(PluginGrep, KeepsTheFirstOrTheLastMatchesWithinTheLimit) {
  std::string text;
  for (int i = 1; i <= 300; ++i) text += fmt::format("m{:03};", i);
  write_file(root / "many.txt", text);
  const auto matches = [](int from, int to) {
    Found out;
    for (int i = from; i <= to; ++i) out.push_back(fmt::format("{}:m{:03}", (i - 1) * 5, i));
    return out;
  };
  struct Case {
    std::string_view max_matches;
    std::string_view last;
    Found expected;
  };
  const std::vector<Case> cases = {
      {"1000", "false", matches(1, 200)}, {"1000", "true", matches(101, 300)}, {"200", "true", matches(101, 300)},
      {"0", "false", matches(1, 1)},      {"0", "true", matches(300, 300)},    {"7", "false", matches(1, 7)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(found(root / "many.txt", R"(m\d{3})", c.max_matches, c.last), c.expected)
        << c.max_matches << " " << c.last;
  }
  EXPECT_EQ(grep(root / "many.txt", R"(m\d{3})", "0", "true").json, R"([{"offset":1495.0,"text":"m300"}])");
  EXPECT_EQ(grep(root / "many.txt", "m001", "1").json, R"([{"offset":0.0,"text":"m001"}])");
}

TEST_F(PluginGrep, BoundsTheKeptTexts) {
  // Six matches of 2 MiB each: the first four fill the 8 MiB.
  std::string text;
  for (int i = 0; i < 6; ++i) text += std::string(2 * mib, 'a') + "b";
  write_file(root / "runs.bin", text);
  const auto run = [](int k) { return fmt::format("{}:<{} bytes>", k * (2 * mib + 1), 2 * mib); };
  // The first matches end with the one that passes the bound; the last ones
  // are the newest that fit in it.
  EXPECT_EQ(found(root / "runs.bin", "a+", "200", "false"), (Found{run(0), run(1), run(2), run(3), run(4)}));
  EXPECT_EQ(found(root / "runs.bin", "a+", "200", "true"), (Found{run(2), run(3), run(4), run(5)}));
  // A match alone larger than the bound is still kept.
  write_file(root / "one.bin", "b" + std::string(9 * mib, 'a') + "b" + std::string(3, 'a'));
  EXPECT_EQ(found(root / "one.bin", "a+", "200", "true"), (Found{fmt::format("{}:aaa", 9 * mib + 2)}));
  EXPECT_EQ(found(root / "one.bin", "a{4,}", "200", "true"), (Found{fmt::format("1:<{} bytes>", 9 * mib)}));
}

TEST_F(PluginGrep, ReportsMatchesAcrossWindowsOnce) {
  // Windows of 16 MiB start every 15 MiB: one match straddles each of the
  // first two commit points, one lies in the carried MiB, one ends the file.
  const std::uint64_t commit = 15 * mib;
  sparse_file(root / "big.bin", 40 * mib,
              {{commit - 5, "XXXXXXXXXX"}, {commit + 100, "Y123"}, {2 * commit - 2, "XXXX"}, {40 * mib - 1, "Z"}});
  const Found expected = {fmt::format("{}:XXXXXXXXXX", commit - 5), fmt::format("{}:Y123", commit + 100),
                          fmt::format("{}:XXXX", 2 * commit - 2), fmt::format("{}:Z", 40 * mib - 1)};
  EXPECT_EQ(found(root / "big.bin", R"(X+|Y\d+|Z)", "200", "false"), expected);
  EXPECT_EQ(found(root / "big.bin", R"(X+|Y\d+|Z)", "200", "true"), expected);

  sparse_file(root / "far.bin", 32 * mib, {{20'000'000, "needle"}});
  EXPECT_EQ(grep(root / "far.bin", "needle").json, R"([{"offset":20000000.0,"text":"needle"}])");
}

TEST_F(PluginGrep, WalksEmptyMatchesAnchorsAndBytes) {
  struct Case {
    std::string_view pattern;
    std::string content;
    Found expected;
  };
  const std::vector<Case> cases = {
      // An empty match moves one byte on, and none is taken where a match just ended.
      {"x*", "abc", {"0:", "1:", "2:"}},
      {"a*", "baab", {"0:", "1:aa"}},
      // Anchors hold at the bounds of the searched data, not at lines.
      {"^a", "aaa\na", {"0:a"}},
      {"a$", "a\naaa", {"4:a"}},
      {"a.c", "a\nc abc", {"4:abc"}},
      {"ABC", "abc ABC", {"4:ABC"}},
      // Classes know UTF-8; offsets count bytes.
      {R"(\pL+)", "1\u00FCber2", {"1:\u00FCber"}},
      // Text among binary bytes, and invalid UTF-8 inside a match.
      {"hello", std::string("\x00\x01hello\xFF", 8), {"2:hello"}},
      {R"(KEY=\C\C€)", "\xFF\xFEKEY=\xC3\x28\xE2\x82\xAC\xFF", {"2:KEY=\xEF\xBF\xBD(\xE2\x82\xAC"}},
      {"nothing", "here", {}},
      {"a", "", {}},
  };
  for (const Case& c : cases) {
    write_file(root / "case.bin", c.content);
    EXPECT_EQ(found(root / "case.bin", c.pattern), c.expected) << c.pattern;
  }
}

TEST_F(PluginGrep, RefusesBadPatterns) {
  write_file(root / "file.txt", "text");
  std::string euros;
  for (int i = 0; i < 1000; ++i) euros += "€";
  struct Case {
    std::string pattern;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", "the pattern must be 1 to 2000 characters"},
      {std::string(2001, 'a'), "the pattern must be 1 to 2000 characters"},
      {euros, "the pattern must be 1 to 2000 characters"},
      {"(abc", "bad pattern: missing ): (abc"},
      {R"(\pL{1000})", "bad pattern: pattern too large - compile failed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(found(root / "file.txt", c.pattern), Found{"error " + c.expected}) << c.pattern.substr(0, 20);
  }
  EXPECT_EQ(found(root / "file.txt", std::string(2000, 'a')), Found{});
  EXPECT_EQ(found(root / "file.txt", euros.substr(0, 1998) + "|t"), (Found{"0:t", "3:t"}));
}

TEST_F(PluginGrep, RefusesWhatIsNotAFileInThePickedFolders) {
  write_file(root / "inside.txt", "needle");
  write_file(tree / "outside.txt", "needle");
  fs::create_directories(root / "sub");
  fs::create_symlink(tree / "outside.txt", root / "link-out.txt");
  fs::create_symlink(root / "inside.txt", root / "sub/link-in.txt");
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0644), 0);
  const std::string refused = "error that file isn't in a folder picked for this plugin";
  for (const fs::path& path : {root, root / "sub", tree / "outside.txt", root / "missing.txt", root / "link-out.txt",
                               root / "pipe", fs::path("/dev/zero")}) {
    EXPECT_EQ(found(path, "needle"), Found{refused}) << path;
  }
  EXPECT_EQ(found(root / "sub/link-in.txt", "needle"), Found{"0:needle"});

  // The numbers and the flag are decoded before anything runs.
  for (std::string_view max : {"-1", "1.5", R"("3")"}) {
    const shell::FakeAnswer answer = grep(root / "inside.txt", "needle", max);
    EXPECT_FALSE(answer.ok) << max;
    EXPECT_THAT(message(answer), ::testing::HasSubstr("maxMatches")) << max;
  }
  const shell::FakeAnswer no_flag =
      fake.call("plugin_grep_file",
                *json::parse(fmt::format(R"({{"id": "demo", "path": {}, "pattern": "n", "maxMatches": 1}})",
                                         json_text((root / "inside.txt").string()))))
          .wait();
  EXPECT_THAT(message(no_flag), ::testing::HasSubstr("last"));

  write_file(
      dir / "velmoth/plugins-state.json",
      fmt::format(R"({{"demo": {{"enabled": true, "granted": [], "folders": [{}]}}}})", json_text(root.string())));
  EXPECT_EQ(found(root / "inside.txt", "needle"), Found{R"(error plugin "demo" was not granted "files:read")"});
}

TEST_F(PluginGrep, ReadFailuresEndTheSearchExceptABrokenPipe) {
  // 20 MiB: the first read fills the first window, the second reads the rest.
  sparse_file(root / "two.bin", 20 * mib, {{1000, "needle"}, {18 * mib, "needle"}});
  // Read in turn: the calls are counted in the order of the file.
  plugins::define_file_search_arms(dispatcher, *blocking, &failing_read, 1);
  struct Case {
    int on_call;
    int err;
    Found expected;
  };
  const std::vector<Case> cases = {
      {1, EIO, {"error couldn't read the file: Input/output error"}},
      {2, EIO, {"error couldn't read the file: Input/output error"}},
      {2, EPIPE, {"1000:needle"}},
      {1, EINTR, {"1000:needle", fmt::format("{}:needle", 18 * mib)}},
  };
  for (const Case& c : cases) {
    reads = 0;
    fail_on = c.on_call;
    fail_errno = c.err;
    EXPECT_EQ(found(root / "two.bin", "needle", "200", "true"), c.expected) << c.on_call << " " << c.err;
  }
}

TEST_F(PluginGrep, FindsTheSameLastMatchesReadAtOnceAsInTurn) {
  // Six windows. A match straddles every other commit point, and at the
  // others a run of a's reaches from before it far into the next window
  // (which, searched on its own, would start inside the run); a run of
  // 2.5 MiB passes the bound of kept texts, the maxMatches of 3 the match
  // limit.
  const std::uint64_t commit = 15 * mib;
  std::vector<Piece> pieces;
  for (std::uint64_t k = 1; k <= 5; ++k) {
    if (k % 2 == 1) {
      pieces.push_back({k * commit - 5, "XXXXXXXXXX"});
      pieces.push_back({k * commit + 100, fmt::format("Y{}", k)});
    } else {
      pieces.push_back({k * commit - 1000, std::string(k == 2 ? 600 * 1024 : 5 * mib / 2, 'a')});
    }
    pieces.push_back({k * commit + 4 * mib, "aaa"});
  }
  // The last window holds what is past the fifth commit point and its carried MiB.
  sparse_file(root / "six.bin", 5 * commit + 8 * mib, pieces);
  // A file of one window and a bit: one match in each of two stretches.
  sparse_file(root / "two.bin", 16 * mib + 10, {{1000, "XX"}, {16 * mib + 5, "XXX"}});
  const std::vector<fs::path> files = {root / "six.bin", root / "two.bin"};
  const std::vector<std::string_view> patterns = {R"(X+|Y\d)", "a+|XXX", R"(a+|X+|Y\d)", "^.|a$"};

  const auto define = [&](std::size_t workers) {
    plugins::define_file_search_arms(dispatcher, *blocking, nullptr, workers);
  };
  for (const fs::path& file : files) {
    for (std::string_view pattern : patterns) {
      for (std::string_view most : {"200", "3"}) {
        define(1);
        const Found in_turn = found(file, pattern, most, "true");
        EXPECT_FALSE(in_turn.empty() || in_turn.front().starts_with("error")) << file.filename() << " " << pattern;
        for (std::size_t workers : {2, 3, 4, 7}) {
          define(workers);
          EXPECT_EQ(found(file, pattern, most, "true"), in_turn)
              << file.filename() << " " << pattern << " " << most << " with " << workers;
        }
      }
    }
  }

  // A failed read in a later stretch fails the search, as it does read in
  // turn; a reader that goes away there ends the data where it does in turn,
  // also right at the start of a stretch.
  fail_from = 4 * commit;
  late_errno = EIO;
  for (std::size_t workers : {1, 3}) {
    plugins::define_file_search_arms(dispatcher, *blocking, &failing_late, workers);
    EXPECT_EQ(found(root / "six.bin", "a+", "200", "true"), Found{"error couldn't read the file: Input/output error"})
        << workers;
  }
  late_errno = EPIPE;
  for (const std::uint64_t end : {4 * commit, 4 * commit + mib, 3 * commit + 16 * mib + 1}) {
    fail_from = end;
    plugins::define_file_search_arms(dispatcher, *blocking, &failing_late, 1);
    const Found in_turn = found(root / "six.bin", "a+|X+|Y\\d", "200", "true");
    EXPECT_FALSE(in_turn.empty() || in_turn.front().starts_with("error")) << end;
    for (std::size_t workers : {2, 3, 6}) {
      plugins::define_file_search_arms(dispatcher, *blocking, &failing_late, workers);
      EXPECT_EQ(found(root / "six.bin", "a+|X+|Y\\d", "200", "true"), in_turn) << end << " with " << workers;
    }
  }
  late_errno = EIO;
}

}  // namespace plugins_file_search_test
