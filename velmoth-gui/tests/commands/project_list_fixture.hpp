#pragma once
// The common ground of the project-list tests: an environment root and a
// tree of project folders in temporary folders, the managed states of the
// project list on the fake shell (a manual clock for the refresh), records
// stored in a real project database, and Unity project folders made by hand.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_litedb/file_io/operations.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/environment/project_management.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/projects/arms.hpp>
#include <orvandel/commands/environment/projects/list.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/settings_state.hpp>

#include <support/testing/scoped_env.hpp>

#include "../support/temp_dir.hpp"

namespace project_list_fixture {

using support::testing::ScopedEnv;

namespace fs = std::filesystem;
namespace bson = velmoth_litedb::bson;
namespace projects = orvandel::commands::environment::projects;
using bson::BsonDocument;
using bson::BsonValue;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;

inline constexpr std::string_view kVersionFile =
    "m_EditorVersion: 2022.3.22f1\nm_EditorVersionWithRevision: 2022.3.22f1 (abc)\n";

/// Makes `folder` a Unity project with this ProjectVersion.txt text.
inline void make_project(const fs::path& folder, std::string_view version_file = kVersionFile) {
  write_file(folder / "ProjectSettings/ProjectVersion.txt", version_file);
}

/// A document with these fields, in this order.
inline BsonDocument doc(std::initializer_list<std::pair<std::string_view, BsonValue>> fields) {
  BsonDocument d;
  for (const auto& [name, value] : fields) (void)d.insert_full(std::string(name), value);
  return d;
}

/// The debug text of a document, field order included.
inline std::string text_of(const BsonDocument& d) { return BsonValue(d).fmt(); }

/// A date `ms` milliseconds after 1970-01-01 (before it when negative).
inline bson::DateTime unix_ms(std::int64_t ms) {
  return bson::DateTime{static_cast<std::uint64_t>(static_cast<std::int64_t>(bson::DateTime::UNIX_EPOCH_TICKS) +
                                                   ms * static_cast<std::int64_t>(bson::DateTime::TICKS_PER_MILLISECOND))};
}

class ProjectListTest : public ::testing::Test {
 protected:
  ProjectListTest() : io(root.path()), dispatcher(*workers) {
    services.blocking = blocking.get();
    services.background = workers.get();
    services.clock = manual.clock();
    fake.open_window("main");
    projects::define_project_arms(dispatcher);
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  }
  ~ProjectListTest() override {
    // Every task (a refresh still pausing included) ends before what it uses goes.
    workers.reset();
    blocking.reset();
  }

  /// Writes the interface configuration, then manages the project list's
  /// states (with `services`, `settings_files` and `settings_clock` as they
  /// stand now).
  void manage(std::string_view gui_config = "{}") {
    write_file(root / "velmoth/gui-config.json", gui_config);
    auto& state = fake.app()->state();
    config = std::make_shared<orvandel::state::GuiConfigState>(io, *blocking);
    settings = std::make_shared<orvandel::state::SettingsState>(settings_clock, settings_files);
    list = std::make_shared<projects::ProjectListState>(services);
    EXPECT_TRUE(state.manage(io).has_value());
    EXPECT_TRUE(state.manage_shared(config).has_value());
    EXPECT_TRUE(state.manage_shared(settings).has_value());
    EXPECT_TRUE(state.manage_shared(list).has_value());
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

  /// The stored records in `_id` order.
  std::vector<BsonDocument> records() const {
    auto db = connect();
    std::vector<BsonDocument> out;
    for (auto& r : velmoth_vpm::environment::get_projects(db.db)) out.push_back(std::move(r.document));
    return out;
  }

  /// The `Path` texts of the stored records, in order.
  std::vector<std::string> stored_paths() const {
    std::vector<std::string> out;
    for (const BsonDocument& d : records()) {
      const BsonValue* p = d.get("Path");
      out.push_back(p && p->as_string() ? *p->as_string() : "(no text)");
    }
    return out;
  }

  /// The creator tool's settings list naming `paths`, as it keeps them; the
  /// next list load keeps only the records it names.
  void list_in_settings(const std::vector<std::string>& paths) const {
    std::string listed;
    for (const std::string& path : paths) {
      if (!listed.empty()) listed += ", ";
      listed += support::json::to_compact(support::json::Value(path));
    }
    write_file(root / "settings.json", "{\"userProjects\": [" + listed + "]}");
  }

  orvandel::shell::FakeAnswer list_projects() { return fake.call("environment_projects", support::json::Object{}).wait(); }

  /// A path in the tree of project folders, as text.
  std::string at(std::string_view rel) const { return (tree / rel).string(); }

  TempDir root;  // the environment root
  TempDir tree;  // project folders
  velmoth_vpm::io::DefaultEnvironmentIo io;
  support::log::CaptureSink log;
  support::tasks::ManualClock manual;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 16});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  projects::ProjectListServices services;
  orvandel::state::SettingsFiles settings_files = orvandel::state::SettingsFiles::environment_files();
  /// The clock by which loaded settings count as fresh (reused for a second).
  support::tasks::Clock settings_clock;
  orvandel::shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
  std::shared_ptr<orvandel::state::GuiConfigState> config;
  std::shared_ptr<orvandel::state::SettingsState> settings;
  std::shared_ptr<projects::ProjectListState> list;
};

}  // namespace project_list_fixture
