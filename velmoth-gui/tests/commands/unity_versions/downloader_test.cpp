#include <orvandel/commands/unity_versions/downloader.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/log/log.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/temp_dir.hpp>
#include <support/testing/xorshift.hpp>
#include <support/text/debug.hpp>

#include "../../../../support/tests/scripted_http_server.hpp"

namespace orvandel::commands::unity_versions {
namespace downloader_test {

using support::testing::Gate;
using support::testing::ScriptedAnswer;
using support::testing::ScriptedHttpServer;
using support::testing::ScriptedRequest;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Matcher;
using ::testing::StartsWith;
using namespace std::chrono_literals;

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
/// Two ranges: 0-25165826 and 25165827-50331652.
constexpr std::uint64_t kTwoChunks = 2 * PARALLEL_MIN_BYTES + 5;
constexpr std::uint64_t kSmall = 1'500'000;
constexpr const char* kLabel = "downloads.test";

using Report = std::pair<std::uint64_t, std::uint64_t>;

/// The same pseudo-random bytes on every run, so a misplaced range shows.
const std::string& content() {
  static const std::string bytes = [] {
    std::string out(kTwoChunks + 8 - kTwoChunks % 8, '\0');
    support::testing::XorShift64 rng;
    for (std::size_t i = 0; i < out.size(); i += 8) {
      const std::uint64_t v = rng.next();
      std::memcpy(out.data() + i, &v, 8);
    }
    return out;
  }();
  return bytes;
}

support::url::Url parse(const std::string& text) {
  auto u = support::url::Url::parse(text);
  if (!u) std::abort();
  return *u;
}

/// The HEAD answer's lines.
std::vector<std::string> head_lines(std::optional<std::uint64_t> length, std::optional<std::string> accept_ranges,
                                    std::string status = "HTTP/1.1 200 OK") {
  std::vector<std::string> lines{std::move(status)};
  if (length) lines.push_back("Content-Length: " + std::to_string(*length));
  if (accept_ranges) lines.push_back("Accept-Ranges: " + *accept_ranges);
  return lines;
}

/// How the server answers a range request.
enum class RangeAnswer { Honour, Whole, OtherRange, Short, CutEarly };

struct Script {
  /// Bytes of `content()` the file has.
  std::uint64_t size = kSmall;
  /// The HEAD answer; empty: the connection is closed without one.
  std::vector<std::string> head;
  RangeAnswer ranges = RangeAnswer::Honour;
  /// The plain GET: its status line, whether it announces its length
  /// (else the body is chunked), how many bytes it sends (default: the file),
  /// and where it stops mid-body.
  std::string get_status = "HTTP/1.1 200 OK";
  bool get_length = true;
  std::optional<std::uint64_t> get_bytes;
  std::optional<std::size_t> get_cut;
  /// Called before each piece of every body.
  std::function<bool(std::size_t sent)> hold;

  [[nodiscard]] Script answering_ranges(RangeAnswer a) const {
    Script s = *this;
    s.ranges = a;
    return s;
  }
  [[nodiscard]] Script answering_get(std::string status_line) const {
    Script s = *this;
    s.get_status = std::move(status_line);
    return s;
  }
  /// The plain GET sends `bytes`, announced or chunked.
  [[nodiscard]] Script sending(std::uint64_t bytes, bool announced) const {
    Script s = *this;
    s.get_bytes = bytes;
    s.get_length = announced;
    return s;
  }
  [[nodiscard]] Script cut_at(std::size_t n) const {
    Script s = *this;
    s.get_cut = n;
    return s;
  }
};

/// A file of `size` bytes whose HEAD probe answers `head`.
Script serving(std::uint64_t size, std::vector<std::string> head) {
  Script s;
  s.size = size;
  s.head = std::move(head);
  return s;
}

/// Everything reported, in order, with a way to wait for it.
class Recorder {
 public:
  DownloadReport report() {
    return {.status =
                [this](const std::string& text) {
                  std::lock_guard lock(mutex_);
                  texts_.push_back(text);
                  cv_.notify_all();
                },
            .downloading =
                [this](std::uint64_t done, std::uint64_t total) {
                  std::lock_guard lock(mutex_);
                  reports_.emplace_back(done, total);
                  cv_.notify_all();
                }};
  }
  [[nodiscard]] std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  [[nodiscard]] std::vector<Report> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  /// False when fewer than `n` texts came within a minute.
  [[nodiscard]] bool wait_for_texts(std::size_t n) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 1min, [&] { return texts_.size() >= n; });
  }
  /// False when fewer than `texts` texts and `reports` reports came within a minute.
  [[nodiscard]] bool wait_for(std::size_t texts, std::size_t reports) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 1min, [&] { return texts_.size() >= texts && reports_.size() >= reports; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<std::string> texts_;
  std::vector<Report> reports_;
};

/// A download server playing a `Script`, the download's runtime on a manual
/// clock, and the records of what the download did.
class Fixture {
 public:
  explicit Fixture(Script script, std::string path = "/file")
      : script_(std::move(script)),
        server_([this](const ScriptedRequest& r) { return answer(r); }),
        path_(std::move(path)) {
    auto made = support::http::Client::create();
    if (!made) std::abort();
    client_ = *made;
  }

  [[nodiscard]] std::string url() const { return server_.url(path_); }
  [[nodiscard]] int port() const { return server_.port(); }
  [[nodiscard]] std::filesystem::path destination() const { return dir_ / destination_name; }
  [[nodiscard]] std::string_view expected_file() const { return std::string_view(content()).substr(0, script_.size); }

  std::expected<void, CommandError> run(const std::stop_token& stop = {}) { return run_url(url(), stop); }
  std::expected<void, CommandError> run_url(const std::string& url, const std::stop_token& stop = {}) {
    return download_with_retry(*client_, parse(url), destination(), kLabel, report_, {pool_, manual_.clock(), stop},
                               limit);
  }

  /// "HEAD", "GET" or "GET bytes=a-b" for each request, in arrival order.
  [[nodiscard]] std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) {
      out.push_back(r.has_header("Range") ? r.method + " " + r.header("Range") : r.method);
    }
    return out;
  }
  /// The requests after the HEAD probe, sorted (ranges run at once).
  [[nodiscard]] std::vector<std::string> sorted_gets() const {
    auto all = requests();
    std::vector<std::string> gets(all.begin() + std::min<std::size_t>(1, all.size()), all.end());
    std::sort(gets.begin(), gets.end());
    return gets;
  }
  /// The manual clock's time at each HEAD request.
  [[nodiscard]] std::vector<std::chrono::seconds> head_times() const {
    std::lock_guard lock(mutex_);
    return head_times_;
  }
  /// The warnings of the downloader's target.
  [[nodiscard]] std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& r : logs_.records()) {
      if (r.level == support::log::Level::Warn && r.target == downloader_target) out.push_back(r.message);
    }
    return out;
  }
  [[nodiscard]] std::string file() const {
    std::ifstream in(destination(), std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }
  /// Waits until the file holds at least `n` bytes: the download has handled
  /// that much of the body. False when it does not within a minute.
  [[nodiscard]] bool wait_for_file_size(std::uintmax_t n) const {
    const auto give_up = std::chrono::steady_clock::now() + 1min;
    for (;;) {
      std::error_code ec;
      if (std::filesystem::file_size(destination(), ec) >= n && !ec) return true;
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::yield();
    }
  }

  Recorder recorder;
  support::tasks::ManualClock manual_;
  /// The download's size limit.
  std::optional<std::uint64_t> limit;
  /// The file's name in the fixture's folder.
  std::string destination_name = "installer.exe";

 private:
  ScriptedAnswer answer(const ScriptedRequest& request) {
    const std::string_view file = std::string_view(content()).substr(0, script_.size);
    const std::uint64_t size = script_.size;
    if (request.method == "HEAD") {
      std::lock_guard lock(mutex_);
      head_times_.push_back(std::chrono::duration_cast<std::chrono::seconds>(manual_.now().time_since_epoch()));
      return support::testing::answer(script_.head);
    }
    ScriptedAnswer a;
    a.before_piece = script_.hold;
    if (const std::string range = request.header("Range"); !range.empty()) {
      const auto dash = range.find('-');
      const std::uint64_t first = std::stoull(range.substr(6, dash - 6));
      const std::uint64_t last = std::stoull(range.substr(dash + 1));
      const std::uint64_t length = last - first + 1;
      const auto partial = [&](std::uint64_t from, std::uint64_t to, std::uint64_t sent) {
        a.head = {"HTTP/1.1 206 Partial Content", fmt::format("Content-Range: bytes {}-{}/{}", from, to, size),
                  fmt::format("Content-Length: {}", sent)};
        a.body = file.substr(from, sent);
      };
      switch (script_.ranges) {
        case RangeAnswer::Honour: partial(first, last, length); break;
        case RangeAnswer::Whole:
          a.head = {"HTTP/1.1 200 OK", fmt::format("Content-Length: {}", size)};
          a.body = file;
          break;
        case RangeAnswer::OtherRange: partial(first + 1, last + 1, length); break;
        case RangeAnswer::Short:
          partial(first, last, length - 1);
          a.head[1] = fmt::format("Content-Range: bytes {}-{}/{}", first, last, size);
          break;
        case RangeAnswer::CutEarly:
          partial(first, last, length);
          a.cut_after = length / 2;
          break;
      }
      return a;
    }
    if (!script_.get_status.starts_with("HTTP/1.1 2"))
      return support::testing::answer({script_.get_status, "Content-Length: 9"}, "not found");
    a.body = std::string_view(content()).substr(0, script_.get_bytes.value_or(size));
    a.head = {script_.get_status};
    if (script_.get_length) a.head.push_back(fmt::format("Content-Length: {}", a.body.size()));
    a.chunked = !script_.get_length;
    a.cut_after = script_.get_cut;
    return a;
  }

  Script script_;
  support::log::CaptureSink logs_;
  support::testing::TempDir dir_;
  support::tasks::Pool pool_;
  std::shared_ptr<support::http::Client> client_;
  DownloadReport report_ = recorder.report();
  mutable std::mutex mutex_;
  std::vector<std::chrono::seconds> head_times_;
  ScriptedHttpServer server_;
  std::string path_;
};

/// A download on a thread of its own. Going out of scope stops it, opens the
/// gate and waits for it, so that a failed assertion leaves nothing running.
class Running {
 public:
  using Body = std::function<std::expected<void, CommandError>(const std::stop_token&)>;
  explicit Running(Body body, Gate* gate = nullptr)
      : gate_(gate), thread_([this, body = std::move(body)] {
          try {
            result_.emplace(body(stop_.get_token()));
          } catch (const support::tasks::Cancelled&) {
            cancelled_ = true;
          }
        }) {}
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  ~Running() {
    stop_.request_stop();
    if (gate_ != nullptr) gate_->open();
    if (thread_.joinable()) thread_.join();
  }

  void stop() { stop_.request_stop(); }
  /// Waits for the end: the result, or none when the download was stopped.
  std::optional<std::expected<void, CommandError>>& finish() {
    thread_.join();
    return result_;
  }
  [[nodiscard]] bool cancelled() const { return cancelled_; }

 private:
  Gate* gate_;
  std::stop_source stop_;
  std::optional<std::expected<void, CommandError>> result_;
  bool cancelled_ = false;
  std::thread thread_;
};

TEST(DownloaderChunks, SplitsIntoOneRangePerWholeShareUpToSix) {
  struct Case {
    std::uint64_t size;
    std::vector<support::http::ByteRange> chunks;
  } cases[] = {
      {25'165'824, {{0, 25'165'823}}},
      {50'331'647, {{0, 50'331'646}}},  // a byte short of two shares
      {kTwoChunks, {{0, 25'165'826}, {25'165'827, 50'331'652}}},
      {104'857'600, {{0, 26'214'399}, {26'214'400, 52'428'799}, {52'428'800, 78'643'199}, {78'643'200, 104'857'599}}},
      {1'073'741'824,
       {{0, 178'956'970},
        {178'956'971, 357'913'941},
        {357'913'942, 536'870'912},
        {536'870'913, 715'827'883},
        {715'827'884, 894'784'854},
        {894'784'855, 1'073'741'823}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(split_into_chunks(c.size), c.chunks);
  }
}

TEST(DownloaderTexts, ParallelPercentIsCappedAndSinglePercentIsNot) {
  struct Case {
    std::string text;
    const char* expected;
  } cases[] = {
      {parallel_progress_text(0, 1'073'741'824, 6), "Downloading… 0% (0 / 1024 MB) — 6 connections"},
      {parallel_progress_text(12 * MiB, 24 * MiB, 1), "Downloading… 50% (12 / 24 MB) — 1 connections"},
      {parallel_progress_text(24 * MiB + 5000, 24 * MiB, 1), "Downloading… 100% (24 / 24 MB) — 1 connections"},
      {single_progress_text(3'000'000, 2'000'000), "Downloading… 150% (2 / 1 MB)"},
      {single_progress_text(2'500'000, 0), "Downloading… 0% (2 / 0 MB)"},
      {single_progress_text(100, 1000), "Downloading… 10% (0 / 1 MB)"},  // any size shows at least 1 MB
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

// Every answer a download server may give to the probe and to the ranges,
// and the file, texts, reports and warnings that result within one attempt.
TEST(Downloader, EachServerAnswerEndsWithTheWholeFile) {
  const std::string big_text = "Downloading from downloads.test (48 MB)…";
  // "{}" in an expected warning stands for the URL.
  const auto snag = [](const std::string& chunk_error) {
    return "Parallel download of {} failed (Unrecoverable { message: \"" + chunk_error +
           "\" }), retrying as a single connection";
  };
  const std::vector<std::string> two_ranges = {"GET bytes=0-25165826", "GET bytes=25165827-50331652"};
  const std::vector<std::string> two_ranges_then_one = {"GET", "GET bytes=0-25165826", "GET bytes=25165827-50331652"};
  struct Case {
    const char* name;
    Script script;
    std::vector<std::string> gets;  // sorted
    std::vector<std::string> texts;
    std::vector<Report> reports;
    /// The chunk error in the warning of a failed parallel download (the
    /// first range's), a warning about the probe, or nothing.
    std::vector<Matcher<std::string>> warnings;
  } cases[] = {
      {"ranges honoured",
       serving(kTwoChunks, head_lines(kTwoChunks, "bytes")),
       two_ranges,
       {big_text},
       {{0, kTwoChunks}},
       {}},
      {"BYTES", serving(kTwoChunks, head_lines(kTwoChunks, "BYTES")), two_ranges, {big_text}, {{0, kTwoChunks}}, {}},
      {"exactly one share",
       serving(25'165'824, head_lines(25'165'824, "bytes")),
       {"GET bytes=0-25165823"},
       {"Downloading from downloads.test (24 MB)…"},
       {{0, 25'165'824}},
       {}},
      {"a byte short of one share",
       serving(25'165'823, head_lines(25'165'823, "bytes")),
       {"GET"},
       {"Downloading from downloads.test (23 MB)…"},
       {{0, 25'165'823}},
       {}},
      {"none", serving(kTwoChunks, head_lines(kTwoChunks, "none")), {"GET"}, {big_text}, {{0, kTwoChunks}}, {}},
      {"a list",
       serving(kTwoChunks, head_lines(kTwoChunks, "bytes, none")),
       {"GET"},
       {big_text},
       {{0, kTwoChunks}},
       {}},
      {"a control character",
       serving(kTwoChunks, head_lines(kTwoChunks, "by\x01tes")),
       {"GET"},
       {big_text},
       {{0, kTwoChunks}},
       {}},
      {"no Accept-Ranges",
       serving(kTwoChunks, head_lines(kTwoChunks, std::nullopt)),
       {"GET"},
       {big_text},
       {{0, kTwoChunks}},
       {}},
      {"no Content-Length",
       serving(kTwoChunks, head_lines(std::nullopt, "bytes")),
       {"GET"},
       {"Downloading from downloads.test…"},
       {{0, 0}},
       {}},
      {"HEAD 405",
       serving(kSmall, head_lines(kSmall, "bytes", "HTTP/1.1 405 Method Not Allowed")),
       {"GET"},
       {"Downloading from downloads.test…"},
       {{0, 0}},
       {"HEAD {} returned HTTP 405 Method Not Allowed"}},
      {"HEAD refused",
       serving(kSmall, {}),
       {"GET"},
       {"Downloading from downloads.test…"},
       {{0, 0}},
       {StartsWith("HEAD {} failed: ")}},
      {"200 to a range request",
       serving(kTwoChunks, head_lines(kTwoChunks, "bytes")).answering_ranges(RangeAnswer::Whole),
       two_ranges_then_one,
       {big_text, "Parallel download hit a snag — retrying as a single connection…"},
       {{0, kTwoChunks}},
       {snag("server didn't honor the range request (HTTP 200 OK, bytes 0-25165826)")}},
      {"206 for another range",
       serving(kTwoChunks, head_lines(kTwoChunks, "bytes")).answering_ranges(RangeAnswer::OtherRange),
       two_ranges_then_one,
       {big_text, "Parallel download hit a snag — retrying as a single connection…"},
       {{0, kTwoChunks}},
       {snag("server answered the range request for bytes 0-25165826/50331653 with Content-Range "
             "\\\"bytes 1-25165827/50331653\\\"")}},
      {"short 206 body",
       serving(kTwoChunks, head_lines(kTwoChunks, "bytes")).answering_ranges(RangeAnswer::Short),
       two_ranges_then_one,
       {big_text, "Parallel download hit a snag — retrying as a single connection…"},
       {{0, kTwoChunks}},
       {snag("server sent 25165826 of the 25165827 bytes of the range bytes 0-25165826")}},
      {"range body cut early",
       serving(kTwoChunks, head_lines(kTwoChunks, "bytes")).answering_ranges(RangeAnswer::CutEarly),
       two_ranges_then_one,
       {big_text, "Parallel download hit a snag — retrying as a single connection…"},
       {{0, kTwoChunks}},
       {AllOf(
           StartsWith("Parallel download of {} failed (Unrecoverable { message: \"error reading the response body: "),
           HasSubstr("), retrying as a single connection"))}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.script);
    std::vector<Matcher<std::string>> warnings;
    for (auto& w : c.warnings) {
      warnings.push_back(::testing::ResultOf(
          [url = f.url()](std::string text) {
            if (auto at = text.find(url); at != std::string::npos) text.replace(at, url.size(), "{}");
            return text;
          },
          w));
    }
    auto result = f.run();
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(f.requests().at(0), "HEAD");
    EXPECT_EQ(f.sorted_gets(), c.gets);
    const std::string file = f.file();
    EXPECT_EQ(file.size(), f.expected_file().size());
    EXPECT_TRUE(file == f.expected_file()) << "the file differs from the served bytes";
    EXPECT_EQ(f.recorder.texts(), c.texts);
    EXPECT_EQ(f.recorder.reports(), c.reports);
    EXPECT_THAT(f.warnings(), ElementsAreArray(warnings));
  }
}

// A failing one-connection download is tried three times, 3 s and then 6 s
// apart on the clock; a body that is not the announced length fails too.
TEST(Downloader, RetriesThreeTimesWithGrowingPausesAndReturnsTheLastError) {
  struct Case {
    const char* name;
    Script script;
    Matcher<std::string> error;
  } cases[] = {
      {"404 on every GET", serving(kSmall, head_lines(kSmall, "none")).answering_get("HTTP/1.1 404 Not Found"),
       "Download failed: HTTP 404 Not Found"},
      {"a body shorter than announced", serving(kSmall, head_lines(kSmall, "none")).sending(kSmall - 1, false),
       "Download failed: the server sent 1499999 of the 1500000 bytes announced"},
      {"a body longer than announced", serving(kSmall, head_lines(kSmall, "none")).sending(kSmall + 10, false),
       "Download failed: the server sent more than the 1500000 bytes announced"},
      {"a body cut early", serving(kSmall, head_lines(kSmall, "none")).cut_at(kSmall / 2),
       StartsWith("error reading the response body: ")},
      {"203", serving(kSmall, head_lines(kSmall, "none")).answering_get("HTTP/1.1 203 Non-Authoritative Information"),
       "Download failed: HTTP 203 Non-Authoritative Information"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.script, "/file?token=abc");
    // Credentials in the address never reach the log.
    const std::string port = std::to_string(f.port());
    const std::string url = "http://user:secret@127.0.0.1:" + port + "/file?token=abc";
    const std::string logged = "http://127.0.0.1:" + port + "/file";

    Running download([&](const std::stop_token& stop) { return f.run_url(url, stop); });
    for (auto [texts, pause] : {std::pair{2u, 3s}, std::pair{4u, 6s}}) {
      ASSERT_TRUE(f.recorder.wait_for_texts(texts));
      f.manual_.wait_for_sleepers(1);
      f.manual_.advance(pause);
    }
    auto& result = download.finish();

    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(*result);
    const std::string error(result->error().text());
    EXPECT_THAT(error, c.error);
    EXPECT_THAT(f.head_times(), ElementsAre(0s, 3s, 9s));
    EXPECT_EQ(f.requests(), (std::vector<std::string>{"HEAD", "GET", "HEAD", "GET", "HEAD", "GET"}));
    const std::string first = "Downloading from downloads.test (1 MB)…";
    EXPECT_THAT(f.recorder.texts(),
                ElementsAre(first, "Download interrupted, trying again in 3 seconds (attempt 2/3)…", first,
                            "Download interrupted, trying again in 6 seconds (attempt 3/3)…", first));
    EXPECT_THAT(f.recorder.reports(), ElementsAre(Report{0, kSmall}, Report{0, kSmall}, Report{0, kSmall}));
    const std::string debug_form = support::text::debug_string(result->error());
    EXPECT_THAT(f.warnings(), ElementsAre("Download attempt 1/3 of " + logged + " failed (" + debug_form + ")",
                                          "Download attempt 2/3 of " + logged + " failed (" + debug_form + ")"));
  }
}

// A 206 that holds the whole file counts as the file.
TEST(Downloader, PartialAnswersAndTheSizeLimit) {
  Script whole = serving(kSmall, head_lines(std::nullopt, "none"));
  whole.get_status = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-1499999/1500000";
  Fixture f(whole);
  auto result = f.run();
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_TRUE(f.file() == f.expected_file());

  EXPECT_EQ(size_limit_for(1000), 1000u + (1u << 20));
  EXPECT_EQ(size_limit_for(100u << 20), 125u << 20);
  EXPECT_EQ(size_limit_for(UINT64_MAX - 5), UINT64_MAX);
}

// What another attempt would meet again is tried once: a part of the file, a
// size over the limit, a local file error, a redirect the download refuses.
// Each ends with its own text after one request of its kind, without a pause.
TEST(Downloader, LastingRefusalsAreTriedOnce) {
  struct Case {
    const char* name;
    Script script;
    std::optional<std::uint64_t> limit;
    std::string destination = "installer.exe";
    std::vector<std::string> requests;
    Matcher<std::string> error;
  } cases[] = {
      // A part is no whole file, whatever its length.
      {"206 without a range",
       serving(kSmall, head_lines(kSmall, "none")).answering_get("HTTP/1.1 206 Partial Content"),
       std::nullopt,
       "installer.exe",
       {"HEAD", "GET"},
       "Download failed: the server sent only part of the file (HTTP 206 Partial Content, Content-Range none)"},
      {"no length, too many bytes",
       serving(2 * kSmall, head_lines(std::nullopt, "none")).sending(2 * kSmall, false),
       1'000'000,
       "installer.exe",
       {"HEAD", "GET"},
       "Download failed: the server sends more than the 1000000 bytes this download may have"},
      {"announced too many",
       serving(kSmall, head_lines(kSmall, "bytes")),
       1'000'000,
       "installer.exe",
       {"HEAD"},
       "Download failed: the server announces 1500000 bytes, more than the 1000000 this download may have"},
      // Only https on the asked host is followed: the plain address on the
      // same host and an https one on a private host are both refused.
      {"a redirect to plain http",
       serving(kSmall, head_lines(kSmall, "none"))
           .answering_get("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/installer.exe"),
       std::nullopt,
       "installer.exe",
       {"HEAD", "GET"},
       HasSubstr("refusing a redirect to a http address; only https is followed")},
      {"a redirect to a private host",
       serving(kSmall, head_lines(kSmall, "none"))
           .answering_get("HTTP/1.1 301 Moved Permanently\r\nLocation: https://169.254.169.254/installer.exe"),
       std::nullopt,
       "installer.exe",
       {"HEAD", "GET"},
       HasSubstr("refusing a redirect to another host (169.254.169.254); only 127.0.0.1 is trusted")},
      {"a name too long for the file system",
       serving(kSmall, head_lines(kSmall, "none")),
       std::nullopt,
       std::string(300, 'n'),
       {"HEAD", "GET"},
       HasSubstr("File name too long")},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.script);
    f.limit = c.limit;
    f.destination_name = c.destination;
    auto result = f.run();
    ASSERT_FALSE(result);
    EXPECT_THAT(std::string(result.error().text()), c.error);
    EXPECT_EQ(f.requests(), c.requests);
    EXPECT_THAT(f.recorder.texts(), ::testing::Each(StartsWith("Downloading from ")));
    EXPECT_TRUE(f.warnings().empty() || f.warnings().size() == 1) << ::testing::PrintToString(f.warnings());
    EXPECT_LE(f.file().size(), 1'000'000u);
  }
}

// With the HEAD refused, the GET's length is the total the end reports.
TEST(Downloader, TheEndReportsTheGetsLengthWhenTheHeadGaveNone) {
  Fixture f(serving(kSmall, {"HTTP/1.1 405 Method Not Allowed", "Content-Length: 0"}));
  Recorder& r = f.recorder;
  std::vector<Report> finished;
  DownloadReport report = r.report();
  report.finished = [&](std::uint64_t done, std::uint64_t total) { finished.emplace_back(done, total); };
  support::tasks::Pool pool;
  auto result = download_with_retry(*support::http::Client::create().value(), parse(f.url()), f.destination(), kLabel,
                                    report, {pool, f.manual_.clock(), {}});
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_THAT(r.reports(), ElementsAre(Report{0, 0}));
  EXPECT_THAT(finished, ElementsAre(Report{kSmall, kSmall}));
}

// The reporter of a parallel download speaks every 4 s of the clock and
// stops with the download: nothing is reported once the file is in.
TEST(Downloader, ParallelProgressComesFromTheReporterEveryFourSeconds) {
  Gate gate;
  Script script = serving(25'165'824, head_lines(25'165'824, "bytes"));
  script.hold = [&](std::size_t sent) {
    if (sent == 12 * MiB) gate.pass();
    return true;
  };
  Fixture f(script);
  Running download([&](const std::stop_token& stop) { return f.run(stop); }, &gate);
  ASSERT_TRUE(gate.wait_for_arrivals(1));
  f.manual_.wait_for_sleepers(1);
  f.manual_.advance(4s);
  ASSERT_TRUE(f.recorder.wait_for_texts(2));
  gate.open();
  auto& result = download.finish();

  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(*result) << result->error().text();
  EXPECT_TRUE(f.file() == f.expected_file());
  const auto reports = f.recorder.reports();
  ASSERT_EQ(reports.size(), 2u);
  const auto [done, total] = reports[1];
  EXPECT_EQ(total, 25'165'824u);
  EXPECT_LE(done, 12 * MiB);
  EXPECT_THAT(f.recorder.texts(),
              ElementsAre("Downloading from downloads.test (24 MB)…", parallel_progress_text(done, total, 1)));
  EXPECT_THAT(f.recorder.texts().back(), HasSubstr("MB) — 1 connections"));
}

// Without a length anywhere, one connection reports 0% of 0 MB once 4 s of
// the clock have passed since the last report.
TEST(Downloader, SingleProgressWithoutAnyLengthShowsZeroOfZero) {
  Gate gate;
  Script script = serving(2 * kSmall, head_lines(std::nullopt, std::nullopt)).sending(2 * kSmall, false);
  script.hold = [&](std::size_t sent) {
    if (sent == std::size_t{4} * (256 << 10)) gate.pass();
    return true;
  };
  Fixture f(script);
  Running download([&](const std::stop_token& stop) { return f.run(stop); }, &gate);
  ASSERT_TRUE(gate.wait_for_arrivals(1));
  ASSERT_TRUE(f.wait_for_file_size(std::size_t{4} * (256 << 10)));  // the answer's head is handled
  f.manual_.advance(4s);
  gate.open();
  auto& result = download.finish();

  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(*result) << result->error().text();
  EXPECT_TRUE(f.file() == f.expected_file());
  const auto reports = f.recorder.reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], Report(0, 0));
  const auto [done, total] = reports[1];
  EXPECT_EQ(total, 0u);
  EXPECT_GT(done, 0u);
  EXPECT_THAT(f.recorder.texts(),
              ElementsAre("Downloading from downloads.test…", fmt::format("Downloading… 0% ({} / 0 MB)", done >> 20)));
}

// Stopping a parallel download mid-body ends its ranges at their next piece
// and its reporter at once: no fallback, no retry, nothing reported after.
TEST(Downloader, AStoppedDownloadEndsItsTasksAndReportsNothingMore) {
  Gate gate;
  Script script = serving(kTwoChunks, head_lines(kTwoChunks, "bytes"));
  script.hold = [&](std::size_t sent) {
    if (sent == (256 << 10)) gate.pass();
    return true;
  };
  Fixture f(script);
  Running download([&](const std::stop_token& stop) { return f.run(stop); }, &gate);
  ASSERT_TRUE(gate.wait_for_arrivals(2));
  f.manual_.wait_for_sleepers(1);
  f.manual_.advance(4s);
  ASSERT_TRUE(f.recorder.wait_for(2, 2));

  download.stop();
  f.manual_.advance(4s);
  gate.open();
  EXPECT_FALSE(download.finish().has_value());

  EXPECT_TRUE(download.cancelled());
  EXPECT_EQ(f.recorder.texts().size(), 2u);
  EXPECT_EQ(f.recorder.reports().size(), 2u);
  EXPECT_EQ(f.sorted_gets(), (std::vector<std::string>{"GET bytes=0-25165826", "GET bytes=25165827-50331652"}));
  EXPECT_THAT(f.warnings(), ElementsAre());
}

}  // namespace downloader_test
}  // namespace orvandel::commands::unity_versions
