#pragma once
// A fake of Unity's editor release service on 127.0.0.1: it records every
// request target exactly as sent, counts the requests in flight, can hold
// chosen requests until the test lets them go, and answers from a catalogue
// of streams and versions (pages of 25 sliced from a stream's releases).
//
// The releases of the catalogue have the shape this build asks for: one
// download of the build's platform and first installer type (on Linux
// "LINUX" / "TAR_XZ", a guess at the service's Linux entries: the service's
// documents seen so far name only "WINDOWS" / "EXE").

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <orvandel/commands/unity_versions/release_records.hpp>
#include <orvandel/commands/unity_versions/release_service.hpp>

#include "../../../../support/tests/scripted_http_server.hpp"

namespace release_fixture {

namespace uv = orvandel::commands::unity_versions;

/// One request as received.
struct Query {
  std::string target;  // path and query as sent
  std::string path;
  std::string query;  // after "?"
  std::map<std::string, std::string> keys;  // raw (still encoded) values

  [[nodiscard]] std::string key(const std::string& name) const {
    auto it = keys.find(name);
    return it == keys.end() ? std::string() : it->second;
  }
  /// "STREAM@offset" for a list page, "v:version" for a version lookup.
  [[nodiscard]] std::string hold_key() const {
    if (keys.contains("stream")) return key("stream") + "@" + key("offset");
    return "v:" + key("version");
  }
};

struct Answer {
  int status = 200;
  std::string body;
};

/// The releases of one stream, newest first; `total` is the raw JSON text of
/// the page's "total" (none: the member is left out).
struct Stream {
  std::optional<std::string> total;
  std::vector<std::string> releases;
};

struct Catalogue {
  std::map<std::string, Stream> streams;
  /// The release JSON of single-version lookups, by raw version text.
  std::map<std::string, std::string> versions;
  /// Hold keys answered with a 500 HTML page.
  std::set<std::string> failing;
};

inline Answer serve(const Catalogue& catalogue, const Query& q) {
  if (catalogue.failing.contains(q.hold_key())) return {500, "<html><body>Internal Server Error</body></html>"};
  if (q.keys.contains("stream")) {
    auto it = catalogue.streams.find(q.key("stream"));
    if (it == catalogue.streams.end()) return {200, R"({"results":[],"total":0})"};
    const std::size_t offset = std::stoul(q.key("offset"));
    std::string results;
    for (std::size_t i = offset; i < it->second.releases.size() && i < offset + 25; ++i) {
      if (!results.empty()) results += ",";
      results += it->second.releases[i];
    }
    std::string body = "{\"results\":[" + results + "]";
    if (it->second.total) body += ",\"total\":" + *it->second.total;
    return {200, body + "}"};
  }
  auto it = catalogue.versions.find(q.key("version"));
  if (it == catalogue.versions.end()) return {200, R"({"results":[],"total":0})"};
  return {200, "{\"results\":[" + it->second + "],\"total\":1}"};
}

/// A release of the build's shape; `date` is the "releaseDate" text.
inline std::string release(std::string_view version, std::optional<std::string_view> date = std::nullopt,
                           std::string_view stream = "LTS") {
  const uv::InstallerPlatform p = uv::InstallerPlatform::for_build();
  std::string out = fmt::format(R"({{"version":"{}","stream":"{}","unityHubDeepLink":"unityhub://{}/abc")", version,
                                stream, version);
  if (date) out += fmt::format(R"(,"releaseDate":"{}")", *date);
  out += fmt::format(
      R"(,"downloads":[{{"platform":"{}","type":"{}","url":"https://download.example/{}","downloadSize":{{"value":1000}},)"
      R"("modules":[{{"id":"android","downloadSize":{{"value":20}}}}]}}]}})",
      p.platform, p.installer_types.front(), version);
  return out;
}

/// `count` releases "{prefix}.{i}" without dates.
inline std::vector<std::string> numbered(std::string_view prefix, std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(release(fmt::format("{}.{}", prefix, i)));
  return out;
}

class FakeReleaseService {
 public:
  using Respond = std::function<Answer(const Query&)>;

  explicit FakeReleaseService(Respond respond)
      : respond_(std::move(respond)), server_([this](const support::testing::ScriptedRequest& r) { return handle(r); }) {}
  explicit FakeReleaseService(Catalogue catalogue)
      : FakeReleaseService([c = std::move(catalogue)](const Query& q) { return serve(c, q); }) {}
  ~FakeReleaseService() { release_all(); }

  [[nodiscard]] uv::ReleaseServices services() const {
    return uv::ReleaseServices::at(fmt::format("http://127.0.0.1:{}", server_.port()));
  }

  /// The request targets so far, in arrival order.
  [[nodiscard]] std::vector<std::string> targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
  }
  /// The hold keys so far, sorted.
  [[nodiscard]] std::multiset<std::string> keys() const {
    std::lock_guard lock(mutex_);
    return {keys_.begin(), keys_.end()};
  }
  [[nodiscard]] std::size_t request_count() const {
    std::lock_guard lock(mutex_);
    return targets_.size();
  }
  [[nodiscard]] std::size_t max_in_flight() const {
    std::lock_guard lock(mutex_);
    return max_in_flight_;
  }

  /// Requests with this hold key wait until it is released.
  void hold(const std::string& key) {
    std::lock_guard lock(mutex_);
    held_.insert(key);
  }
  /// Every request waits until `release_all`.
  void hold_everything() {
    std::lock_guard lock(mutex_);
    hold_all_ = true;
  }
  void release(const std::string& key) {
    {
      std::lock_guard lock(mutex_);
      held_.erase(key);
    }
    cv_.notify_all();
  }
  void release_all() {
    {
      std::lock_guard lock(mutex_);
      held_.clear();
      hold_all_ = false;
    }
    cv_.notify_all();
  }
  /// Waits until `n` requests in all have been held; false after a minute
  /// (the code under test is stuck).
  [[nodiscard]] bool wait_for_held(std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::minutes(1), [&] { return held_arrivals_ >= n; });
  }

 private:
  support::testing::ScriptedAnswer handle(const support::testing::ScriptedRequest& r) {
    Query q;
    q.target = r.target;
    const std::size_t mark = r.target.find('?');
    q.path = r.target.substr(0, mark);
    if (mark != std::string::npos) {
      q.query = r.target.substr(mark + 1);
      std::string_view rest = q.query;
      while (!rest.empty()) {
        const std::string_view pair = rest.substr(0, rest.find('&'));
        rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
        const std::size_t eq = pair.find('=');
        q.keys[std::string(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : std::string(pair.substr(eq + 1));
      }
    }
    const std::string key = q.hold_key();
    {
      std::unique_lock lock(mutex_);
      targets_.push_back(q.target);
      keys_.push_back(key);
      max_in_flight_ = std::max(max_in_flight_, ++in_flight_);
      if (hold_all_ || held_.contains(key)) {
        ++held_arrivals_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return !hold_all_ && !held_.contains(key); });
      }
    }
    Answer a = q.path == uv::RELEASES_PATH ? respond_(q) : Answer{404, "not found"};
    std::lock_guard lock(mutex_);
    --in_flight_;
    bodies_.push_back(std::move(a.body));
    return support::testing::answer(
        {fmt::format("HTTP/1.1 {} X", a.status), "Content-Type: application/json",
         fmt::format("Content-Length: {}", bodies_.back().size())},
        bodies_.back());
  }

  Respond respond_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> targets_;
  std::vector<std::string> keys_;
  std::set<std::string> held_;
  bool hold_all_ = false;
  std::size_t held_arrivals_ = 0;
  std::size_t in_flight_ = 0;
  std::size_t max_in_flight_ = 0;
  std::deque<std::string> bodies_;  // kept until the server is gone
  support::testing::ScriptedHttpServer server_;
};

}  // namespace release_fixture
