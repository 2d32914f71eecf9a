#pragma once
// The common ground of the tests of the commands that change one project
// record: a temporary environment root with a real project database, the
// record commands defined on a dispatcher of the fake shell, and the
// records, the database file and the project logs read back afterwards.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_litedb/file_io/operations.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/environment/project_management.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/projects/attributes.hpp>
#include <orvandel/commands/project/unity_settings.hpp>
#include <orvandel/commands/project_logs/store.hpp>
#include <orvandel/shell/app_handles.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../../support/config_text.hpp"
#include "../../support/temp_dir.hpp"

namespace record_fixture {

namespace fs = std::filesystem;
namespace bson = velmoth_litedb::bson;
using bson::BsonArray;
using bson::BsonDocument;
using bson::BsonValue;

inline constexpr std::string_view kAlpha = "/home/u/Projects/Alpha";
inline constexpr std::string_view kBeta = "/home/u/Projects/Beta";

/// A document with these fields, in this order.
inline BsonDocument doc(std::initializer_list<std::pair<std::string_view, BsonValue>> fields) {
  BsonDocument d;
  for (const auto& [name, value] : fields) (void)d.insert_full(std::string(name), value);
  return d;
}

/// The debug text of a document, field order included.
inline std::string text_of(const BsonDocument& d) { return BsonValue(d).fmt(); }

/// A text as a JSON literal.
inline std::string quoted(std::string_view text) {
  std::string out;
  support::json::write_string(out, text);
  return out;
}

/// A record as the creator tool writes it, with the `_id` given.
inline BsonDocument tool_record(std::int32_t id, std::string_view path) {
  return doc(
      {{"_id", id}, {"Path", std::string(path)}, {"UnityVersion", "2022.3.22f1"}, {"Type", 7}, {"Favorite", false}});
}

class RecordCommandsTest : public ::testing::Test {
 protected:
  RecordCommandsTest() : dispatcher(*workers) {
    fake.open_window("main");
    (void)fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(root.path()));
    orvandel::commands::environment::projects::define_project_attribute_arms(dispatcher, *blocking);
    orvandel::commands::project::define_project_unity_arms(dispatcher, *blocking);
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
    orvandel::commands::project_logs::app_handle().store(fake.app());
  }
  ~RecordCommandsTest() override {
    workers.reset();  // every task ends before what it uses goes
    blocking.reset();
    orvandel::commands::project_logs::app_handle().reset();
  }

  velmoth_litedb::ProjectDatabase connect() const {
    auto db = velmoth_litedb::ProjectDatabase::connect(root.path());
    EXPECT_TRUE(db.has_value()) << (db ? "" : db.error().message);
    return std::move(*db);
  }

  /// Stores the documents in the project database file.
  void store(std::vector<BsonDocument> documents) const {
    auto db = connect();
    ASSERT_TRUE(velmoth_litedb::file_io::insert_documents(db.db, "projects", std::move(documents)).has_value());
    ASSERT_TRUE(db.save().has_value());
  }

  /// The stored record of `path`, or an empty document.
  BsonDocument record(std::string_view path) const {
    auto db = connect();
    auto found = velmoth_vpm::environment::find_project_by_path(db.db, path);
    EXPECT_TRUE(found.has_value());
    return found && *found ? (*found)->document : BsonDocument();
  }

  /// The database file's bytes and inode: a save replaces the file, so a new
  /// inode tells that it was written even when the bytes are the same.
  [[nodiscard]] std::pair<std::string, ino_t> database_file() const {
    const fs::path file = root / std::string(velmoth_litedb::DATABASE_FILE_NAME);
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return {orvandel::testing::read_file(file), st.st_ino};
  }

  /// Calls a command as the page does; `args` is a JSON text.
  orvandel::shell::FakeAnswer call(std::string name, std::string_view args) {
    return fake.call(std::move(name), orvandel::testing::j(args)).wait();
  }

  /// Each delivered event as "name payload".
  [[nodiscard]] std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : fake.delivered("main")) out.push_back(e.name + " " + e.payload_json);
    return out;
  }

  orvandel::testing::TempDir root;
  support::log::CaptureSink log;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  orvandel::shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

}  // namespace record_fixture
