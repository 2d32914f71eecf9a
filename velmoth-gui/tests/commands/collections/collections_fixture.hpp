#pragma once
// The collection commands called as the page calls them, on a temporary
// environment root, with a wall clock the test sets (in microseconds, so
// that the cut to whole milliseconds shows).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <support/json/json.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/collections/arms.hpp>
#include <orvandel/commands/collections/store.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../../support/temp_dir.hpp"

namespace collections_fixture {

namespace fs = std::filesystem;
namespace json = support::json;
namespace collections = orvandel::commands::collections;
using collections::Collection;

/// A JSON object of these members, in order.
inline json::Value args(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
  json::Object out;
  for (const auto& [key, value] : members) out.insert(key, value);
  return json::Value(std::move(out));
}

/// A JSON array of texts.
inline json::Value texts(std::initializer_list<std::string_view> items) {
  json::Array out;
  for (std::string_view item : items) out.push_back(json::Value(item));
  return json::Value(std::move(out));
}

/// The message of an `Unrecoverable` answer; the text of a refusal sent as a
/// plain JSON string; else the answer's JSON.
inline std::string message_of(const orvandel::shell::FakeAnswer& answer) {
  const json::Value v = answer.value();
  if (const json::String* text = v.if_string()) return text->str();
  const json::Object* object = v.if_object();
  const json::Value* message = object ? object->find("message") : nullptr;
  return message && message->is_string() ? message->if_string()->str() : answer.json;
}

/// A record with only its required values.
inline Collection record(std::string id, std::string name, std::int64_t at = 5) {
  Collection c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.created_at = at;
  c.updated_at = at;
  return c;
}

class CollectionsFixture : public ::testing::Test {
 public:
  /// The clock's first reading: 1700000000123.999 ms.
  static constexpr std::int64_t start_micros = 1'700'000'000'123'999;
  static constexpr std::int64_t start_millis = 1'700'000'000'123;

  CollectionsFixture() : dispatcher(*workers) {
    fake.open_window("main");
    (void)fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(env_root));
    collections::CollectionsArmsOptions options;
    options.clock = [this] { return std::chrono::system_clock::time_point(std::chrono::microseconds(micros.load())); };
    collections::define_collections_arms(dispatcher, *blocking, std::move(options));
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  }
  ~CollectionsFixture() override { workers.reset(); }

  orvandel::shell::FakeAnswer call(std::string name, json::Value arguments = args({})) {
    return fake.call(std::move(name), std::move(arguments)).wait();
  }
  /// The value of a successful answer (a failure is a test failure).
  json::Value ok(std::string name, json::Value arguments = args({})) {
    auto answer = call(name, std::move(arguments));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.json;
    return answer.value();
  }
  /// The message of a failed answer (a success is a test failure).
  std::string failure(std::string name, json::Value arguments = args({})) {
    auto answer = call(name, std::move(arguments));
    EXPECT_FALSE(answer.ok) << name << ": " << answer.json;
    return message_of(answer);
  }

  [[nodiscard]] velmoth_vpm::io::DefaultEnvironmentIo io() const {
    return velmoth_vpm::io::DefaultEnvironmentIo(env_root);
  }
  [[nodiscard]] fs::path collections_file() const { return env_root / "velmoth" / "collections.json"; }
  [[nodiscard]] std::string file_text() const { return orvandel::testing::read_file(collections_file()); }
  void write_text(std::string_view text) const { orvandel::testing::write_file(collections_file(), text); }
  void seed(const std::vector<Collection>& records) const { write_text(collections::collections_file_text(records)); }
  /// What the file holds now, as the store reads it.
  [[nodiscard]] std::vector<Collection> stored() const { return collections::load_collections(io()).collections; }
  /// The copies a save kept of a damaged file.
  [[nodiscard]] std::vector<fs::path> kept_copies() const {
    std::vector<fs::path> kept;
    if (!fs::exists(collections_file().parent_path())) return kept;
    for (const auto& e : fs::directory_iterator(collections_file().parent_path())) {
      if (e.path().filename().string().starts_with("collections.json.broken-")) kept.push_back(e.path());
    }
    return kept;
  }

  orvandel::testing::TempDir root;
  fs::path env_root = root / "env";
  std::atomic<std::int64_t> micros{start_micros};
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 16});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  orvandel::shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

}  // namespace collections_fixture
