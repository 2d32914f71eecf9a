#pragma once
// The common ground of the apply and migration command tests: a fake shell
// with those arms on a dispatcher, the managed states they take (the
// environment of a migration fixture, whose server serves package archives;
// settings from a switchable value; packages from the served repositories),
// a real project database whose stamps are recorded, and the page's events.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_litedb/file_io/operations.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/environment/project_management.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/project/apply.hpp>
#include <orvandel/commands/project_logs/store.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/changes.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>
#include <orvandel/state/packages_state.hpp>
#include <orvandel/state/settings_state.hpp>

#include "../../../../velmoth-vpm/tests/unity_project/migration_fixture.hpp"
#include "../../support/config_text.hpp"
#include "planning_fixture.hpp"

namespace apply_fixture {

namespace fs = std::filesystem;
namespace env = velmoth_vpm::environment;
namespace v = velmoth_vpm::version;
using velmoth_vpm::testing::MigrationFixture;

/// A fixed instant whose local stamp the tests compute on their own.
inline std::chrono::system_clock::time_point fixed_now() {
  return std::chrono::system_clock::time_point(std::chrono::seconds(1'767'225'600 + 3 * 3600 + 4 * 60 + 5));
}

/// "%Y-%m-%dT%H-%M-%S" of `t` in local time, through the C library.
inline std::string local_stamp(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H-%M-%S", &tm);
  return buffer;
}

class ProjectCommandsTest : public ::testing::Test {
 public:
  ProjectCommandsTest() : dispatcher(*workers) {
    fake.open_window("main");
    auto& s = fake.app()->state();
    (void)s.manage(io());
    (void)s.manage(orvandel::state::SharedHttpClient{f.client});
    (void)s.manage_shared(settings);
    (void)s.manage_shared(packages);
    (void)s.manage_shared(changes);
    (void)s.manage_shared(config);
    orvandel::commands::project::ProjectApplyServices services;
    services.now = [] { return fixed_now(); };
    services.connect_database = [this, real = services.connect_database](const fs::path& root) {
      {
        std::lock_guard lock(mutex);
        stamps.push_back(log_lines().size());
      }
      return real(root);
    };
    services.write_stderr = [this](std::string_view line) {
      std::lock_guard lock(mutex);
      stderr_lines.emplace_back(line);
    };
    orvandel::commands::project::define_project_apply_arms(dispatcher, *blocking, std::move(services));
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  }
  ~ProjectCommandsTest() override {
    workers.reset();  // every task ends before what it uses goes
    blocking.reset();
  }

  [[nodiscard]] velmoth_vpm::io::DefaultEnvironmentIo io() const {
    return velmoth_vpm::io::DefaultEnvironmentIo(f.env_dir.path());
  }
  [[nodiscard]] std::string project_path() const { return f.project_dir.path().string(); }

  /// Sets interface preferences through the state, as the preference commands do.
  template <class F>
  void preferences(F&& change) {
    auto guard = config->load_mut();
    change(guard.config);
    ASSERT_TRUE(std::move(guard).save().has_value());
  }

  /// A record for the project in the creator tool's database, never stamped.
  void add_project_record() const {
    auto db = velmoth_litedb::ProjectDatabase::connect(f.env_dir.path());
    ASSERT_TRUE(db.has_value());
    velmoth_litedb::bson::BsonDocument doc;
    for (const auto& [name, value] : std::vector<std::pair<std::string, velmoth_litedb::bson::BsonValue>>{
             {"_id", 1}, {"Path", project_path()}, {"UnityVersion", "2022.3.22f1"}, {"Type", 7}, {"Favorite", false}}) {
      (void)doc.insert_full(name, value);
    }
    ASSERT_TRUE(velmoth_litedb::file_io::insert_documents(db->db, "projects", {doc}).has_value());
    ASSERT_TRUE(db->save().has_value());
  }
  /// Whether the project's record carries a modification time.
  [[nodiscard]] bool record_stamped() const {
    auto db = velmoth_litedb::ProjectDatabase::connect(f.env_dir.path());
    EXPECT_TRUE(db.has_value());
    if (!db) return false;
    auto found = env::find_project_by_path(db->db, project_path());
    return found && *found && (*found)->last_modified().has_value();
  }

  /// The project's activity lines as "kind: message", in file order.
  [[nodiscard]] std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    const fs::path file = orvandel::commands::project_logs::log_file_path(*blocking, f.env_dir.path(), project_path());
    for (const auto& line : orvandel::commands::project_logs::read_lines(*blocking, file)) {
      if (const auto* a = std::get_if<orvandel::commands::project_logs::LogLine::Activity>(&line.line)) {
        out.push_back(fmt::format("{}: {}", a->kind, a->message));
        EXPECT_EQ(a->source, "auto");
      }
    }
    return out;
  }

  orvandel::shell::FakeAnswer call(std::string name, std::string_view args) {
    return fake.call(std::move(name), orvandel::testing::j(args)).wait();
  }

  /// The events of `channel` the page received, as "suffix payload".
  [[nodiscard]] std::vector<std::string> events(std::string_view channel) const {
    std::vector<std::string> out;
    for (const auto& e : fake.delivered("main")) {
      if (e.name.starts_with(std::string(channel) + ":")) {
        out.push_back(e.name.substr(channel.size()) + " " + e.payload_json);
      }
    }
    return out;
  }

  /// Becomes ready once the program emits `name`.
  std::shared_future<void> when_emitted(const std::string& name) {
    auto promise = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    fake.app()->listen(name, [promise, once](const orvandel::shell::Event& e) {
      if (e.window.empty()) std::call_once(*once, [&] { promise->set_value(); });
    });
    return promise->get_future().share();
  }

  /// The messages logged at `level` on `target`, in order.
  [[nodiscard]] std::vector<std::string> logged(support::log::Level level, std::string_view target) const {
    return velmoth_vpm::testing::logged(log, level, target);
  }

  /// Lets the next settings read see `show_prerelease`.
  void show_prerelease(bool on) {
    prerelease = on;
    clock.advance(std::chrono::seconds(2));
  }

  support::log::CaptureSink log;
  MigrationFixture f;
  support::tasks::ManualClock clock;
  std::mutex mutex;
  /// For each connection to the project database, the activity lines the log held then.
  std::vector<std::size_t> stamps;
  std::vector<std::string> stderr_lines;
  std::atomic<bool> prerelease = false;
  std::atomic<bool> settings_fail = false;
  /// The settings' `projectBackupPath`.
  std::string backup_folder = (f.env_dir / "Backups").string();
  /// What `PackagesState` loads: (repository id, manifests), served as they are.
  std::vector<std::pair<std::string, std::vector<v::PackageManifest>>> repositories;

  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  std::shared_ptr<orvandel::state::SettingsState> settings = std::make_shared<orvandel::state::SettingsState>(
      clock.clock(),
      orvandel::state::SettingsFiles{
          .load = [this](const velmoth_vpm::io::DefaultEnvironmentIo&)
              -> std::expected<env::Settings, support::error::IoError> {
            if (settings_fail) {
              return std::unexpected(support::error::IoError(support::error::ErrorKind::Other, "settings unreadable"));
            }
            env::Settings s;
            s.vpm.as_json.show_prerelease_packages = prerelease;
            s.set_project_backup_path(backup_folder);
            return s;
          },
          .save = [](const env::Settings&, const velmoth_vpm::io::DefaultEnvironmentIo&,
                     const orvandel::state::SettingsCheck&) -> orvandel::state::SettingsIoResult { return {}; },
      });
  std::shared_ptr<orvandel::state::PackagesState> packages = std::make_shared<orvandel::state::PackagesState>(
      *workers, clock.clock(),
      orvandel::state::PackageSources{
          .load_repositories = [this](const env::Settings&, const velmoth_vpm::io::DefaultEnvironmentIo&)
              -> std::expected<env::RepoHolder, support::error::IoError> {
            return planning_fixture::holder_of(repositories);
          },
          .update_repositories = [](env::RepoHolder&, const velmoth_vpm::io::DefaultEnvironmentIo&,
                                    const orvandel::state::PackagesState::HttpClient&) {},
          .load_user_packages = [](const env::Settings&, const velmoth_vpm::io::DefaultEnvironmentIo&)
              -> std::expected<env::UserPackageCollection, support::error::IoError> { return {}; },
      });
  std::shared_ptr<orvandel::state::ChangesState> changes = std::make_shared<orvandel::state::ChangesState>();
  std::shared_ptr<orvandel::state::GuiConfigState> config =
      std::make_shared<orvandel::state::GuiConfigState>(io(), *blocking);
  orvandel::shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

}  // namespace apply_fixture
