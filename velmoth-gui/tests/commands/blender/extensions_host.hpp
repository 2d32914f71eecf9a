/*
 * Builds ZIP archives in memory and serves them, with a JSON listing that points at them, from a
 * local TLS server. A test stores answers by path, gives the client and origin to the code it
 * exercises, then reads the counters. The archive() method ties this together: it stores the bytes
 * and returns a listing item with their URL and SHA-256, for the test to pass to serve_listing().
 * Answers, counters and gate flags share one mutex with the request handler. For a held answer the
 * order is serve(), start the request, wait_for_held(), then release().
 */
#pragma once
// The Blender extensions service for the tests of installs: a TLS fake
// serving the listing and ZIP archives made on the spot, with counters of
// the requests.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <support/crypto/digest.hpp>
#include <support/testing/archive_builder.hpp>
#include <support/zip/writer.hpp>

#include <orvandel/commands/blender/extensions_listing.hpp>
#include <orvandel/state/http_client.hpp>

#include "../../../../support/tests/fake_https_server.hpp"

namespace orvandel::testing {

inline std::string sha256_hex(std::string_view bytes) {
  return support::crypto::to_hex(support::crypto::digest_of(support::crypto::DigestAlgorithm::Sha256, bytes));
}

/// A ZIP of the files and folders (names ending in "/") of `entries`.
inline std::string zip_of(const std::vector<support::testing::ArchiveEntry>& entries) {
  std::string out;
  // The callback appends each piece to `out` by reference, so `out` has to exist before the
  // writer.
  support::zip::ZipWriter writer(
      [&out](std::span<const std::byte> bytes) -> std::expected<void, support::error::IoError> {
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
      });
  for (const support::testing::ArchiveEntry& e : entries) {
    // ZIP marks a folder by a trailing slash: a Folder entry "a" is written as "a/".
    const std::string name = e.kind == support::testing::ArchiveEntry::Kind::Folder ? e.name + "/" : e.name;
    EXPECT_TRUE(writer
                    .write_entry(name, support::zip::CompressionMethod::Deflated, 6,
                                 std::as_bytes(std::span(e.data.data(), e.data.size())))
                    .has_value());
  }
  // A ZIP ends with its central directory, so `out` is complete only after this call.
  EXPECT_TRUE(writer.finish().has_value());
  return out;
}

inline std::string manifest_of(std::string_view id) {
  return fmt::format("schema_version = \"1.0.0\"\nid = \"{}\"\nname = \"Thing\"\n", id);
}

/// The extensions service: the listing and the archives, a counter of
/// listing requests.
class FakeExtensionsHost {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    /// Held until `release` once the request has arrived.
    bool held = false;
  };

  FakeExtensionsHost() {
    server_.server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      if (req.path == orvandel::commands::blender::extensions_listing_path) ++listings_;
      ++requests_[req.path];
      auto it = answers_.find(req.path);
      if (it != answers_.end() && it->second.held) {
        ++arrived_;
        changed_.notify_all();
        // Waiting gives up the mutex, so serve() and the counters stay usable. The map iterator
        // stays valid through insertions, and the answer sent is the one stored when the gate
        // opens.
        changed_.wait(lock, [this] { return released_; });
      }
      // A path without an answer has already been counted, so requests() also reports calls that
      // ended in 404.
      if (it == answers_.end()) {
        res.status = 404;
        res.set_content("not here", "text/plain");
        return;
      }
      res.status = it->second.status;
      res.set_content(it->second.body, "application/octet-stream");
    });
    server_.start();
    auto client = state::new_http_client({.ca_file = server_.ca_file()});
    EXPECT_TRUE(client.has_value());
    if (client) client_ = client->client;
  }

  void serve(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }
  /// Serves the listing of `items` (JSON objects).
  void serve_listing(const std::vector<std::string>& items) {
    std::string joined;
    // The comma goes before every item but the first: "A" and "B" give "A,B".
    for (const std::string& item : items) joined += (joined.empty() ? "" : ",") + item;
    serve(std::string(orvandel::commands::blender::extensions_listing_path),
          {200, fmt::format(R"({{"data":[{}]}})", joined)});
  }
  /// A listing item for an archive served at "/dl/<id>.zip".
  std::string item(std::string_view id, std::string_view kind, std::string_view name, std::string_view hash) const {
    // Values go into the JSON unescaped, so they must hold no quotes or backslashes.
    return fmt::format(
        R"({{"id":"{0}","name":"{2}","version":"1.0","type":"{1}","archive_url":"{3}/dl/{0}.zip","archive_hash":"{4}"}})",
        id, kind, name, origin(), hash);
  }
  /// Serves `archive` for `id` and answers its listing item.
  std::string archive(std::string_view id, std::string_view kind, std::string_view name, const std::string& archive) {
    serve(fmt::format("/dl/{}.zip", id), {200, archive});
    return item(id, kind, name, "sha256:" + sha256_hex(archive));
  }
  void wait_for_held() {
    std::unique_lock lock(mutex_);
    // The count of arrivals never goes down, so after the first held request this returns at once.
    changed_.wait(lock, [this] { return arrived_ > 0; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    // Stays set: a held answer requested later passes without waiting.
    released_ = true;
    changed_.notify_all();
  }
  // Frees a handler still waiting on a held answer, whose wait would otherwise have no end.
  ~FakeExtensionsHost() { release(); }
  [[nodiscard]] std::string origin() const { return server_.origin(); }
  [[nodiscard]] std::shared_ptr<const support::http::Client> client() const { return client_; }
  /// The requests of `path` so far.
  [[nodiscard]] std::size_t requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = requests_.find(path);
    return it == requests_.end() ? 0 : it->second;
  }
  [[nodiscard]] std::size_t listings() const {
    std::lock_guard lock(mutex_);
    return listings_;
  }

 private:
  support::testing::FakeHttpsServer server_;
  std::shared_ptr<const support::http::Client> client_;
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::size_t listings_ = 0;
  std::map<std::string, std::size_t> requests_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool released_ = false;
};

}  // namespace orvandel::testing
