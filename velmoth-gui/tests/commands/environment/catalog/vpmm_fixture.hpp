#pragma once
// A fake VPMM service on 127.0.0.1: the search API paged by cursor over the
// packages a test lists per kind, honouring `kind`, `updatedAtFrom`, `cursor`
// and `limit`; the lookup by `name`; and answers a test scripts in place of
// any page. Every query is kept in arrival order.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../../../../../support/tests/fake_http_server.hpp"

namespace vpmm_fixture {

struct Query {
  std::string kind;
  std::optional<std::string> updated_at_from;
  std::optional<std::string> cursor;
  std::optional<std::string> limit;
  std::optional<std::string> name;
  /// The raw query text as received.
  std::string target;
};

struct Answer {
  int status = 200;
  std::string body;
};

/// One listed package: its name, its update time and the JSON object the
/// service gives for it.
struct Listed {
  std::string name;
  std::int64_t updated_ms = 0;
  std::string json;
};

/// A version record of `name` with one test of each status given.
inline std::string version_json(const std::string& name, std::string_view version = "1.0.0",
                                std::string_view more = "") {
  return fmt::format(R"({{"name":"{}","version":"{}"{}{}}})", name, version, more.empty() ? "" : ",", more);
}

/// Passes requests one by one on `allow`, while held.
class Turnstile {
 public:
  void hold() {
    std::lock_guard l(m_);
    held_ = true;
  }
  void allow(int n) {
    {
      std::lock_guard l(m_);
      passes_ += n;
    }
    cv_.notify_all();
  }
  void open() {
    {
      std::lock_guard l(m_);
      held_ = false;
    }
    cv_.notify_all();
  }
  void pass() {
    std::unique_lock l(m_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait(l, [&] { return !held_ || passes_ > 0; });
    if (held_) --passes_;
  }
  void wait_for_arrivals(int n) {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return arrived_ >= n; });
  }
  int arrived() {
    std::lock_guard l(m_);
    return arrived_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
  int passes_ = 0;
  int arrived_ = 0;
};

class FakeVpmm {
 public:
  FakeVpmm() {
    server.server.Get("/api/search/packages", [this](const httplib::Request& req, httplib::Response& res) {
      Query q;
      auto param = [&](const char* key) -> std::optional<std::string> {
        if (!req.has_param(key)) return std::nullopt;
        return req.get_param_value(key);
      };
      q.kind = param("kind").value_or("");
      q.updated_at_from = param("updatedAtFrom");
      q.cursor = param("cursor");
      q.limit = param("limit");
      q.name = param("name");
      q.target = req.target;
      std::size_t index = 0;
      {
        std::lock_guard lock(mutex_);
        index = queries_.size();
        queries_.push_back(q);
      }
      gate.pass();
      Answer answer = respond(q, index);
      res.status = answer.status;
      res.set_content(answer.body, content_type);
    });
    server.server.Get("/index.json", [this](const httplib::Request&, httplib::Response& res) {
      res.status = index_status.load();
      res.set_content(index_body, content_type);
    });
    // The VPMM client lives as long as the process: a connection it keeps
    // open would hold the server's stop for the keep-alive time.
    server.server.set_keep_alive_max_count(1);
    server.start();
  }

  [[nodiscard]] std::string base() const { return server.url(""); }
  [[nodiscard]] std::vector<Query> queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
  }
  /// The queries of one kind's pages, in order.
  [[nodiscard]] std::vector<Query> pages_of(const std::string& kind) const {
    std::vector<Query> out;
    for (const Query& q : queries()) {
      if (!q.name && q.kind == kind) out.push_back(q);
    }
    return out;
  }

  /// Packages per kind, in the service's (name) order.
  std::map<std::string, std::vector<Listed>> listed;
  /// The JSON text of "total" per kind in place of the true count; "" leaves
  /// the key out.
  std::map<std::string, std::string> total_text;
  /// An answer in place of the page or lookup (`index`: the query's place
  /// among all); none serves it as usual.
  std::function<std::optional<Answer>(const Query&, std::size_t index)> script;
  /// Lookup answers by package name (404 when not listed).
  std::map<std::string, Answer> lookups;
  std::string index_body = R"({"packages":{}})";
  std::atomic<int> index_status{200};
  /// The type of every answer (the server compresses JSON for a client that
  /// asks; large answers are sent plain under another type).
  std::string content_type = "application/json";
  Turnstile gate;
  support::testing::FakeHttpServer server;

 private:
  Answer respond(const Query& q, std::size_t index) {
    if (script) {
      if (auto scripted = script(q, index)) return *scripted;
    }
    if (q.name) {
      auto found = lookups.find(*q.name);
      return found == lookups.end() ? Answer{404, "{}"} : found->second;
    }
    std::vector<const Listed*> matching;
    if (auto it = listed.find(q.kind); it != listed.end()) {
      const std::int64_t from = q.updated_at_from ? std::stoll(*q.updated_at_from) : INT64_MIN;
      for (const Listed& l : it->second) {
        if (l.updated_ms >= from) matching.push_back(&l);
      }
    }
    const std::size_t limit = q.limit ? std::stoul(*q.limit) : 50;
    const std::size_t offset = q.cursor ? std::stoul(q.cursor->substr(1)) : 0;
    std::string body = R"({"results":[)";
    for (std::size_t i = offset; i < matching.size() && i < offset + limit; ++i) {
      if (i > offset) body += ",";
      body += matching[i]->json;
    }
    body += "]";
    if (auto t = total_text.find(q.kind); t != total_text.end()) {
      if (!t->second.empty()) body += ",\"total\":" + t->second;
    } else {
      body += fmt::format(",\"total\":{}", matching.size());
    }
    if (offset + limit < matching.size()) body += fmt::format(",\"nextCursor\":\"c{}\"", offset + limit);
    return {200, body + "}"};
  }

  mutable std::mutex mutex_;
  std::vector<Query> queries_;
};

}  // namespace vpmm_fixture
