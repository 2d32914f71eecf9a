#pragma once
// The repository commands on the fake shell: a temporary environment root
// with the settings and interface configuration a test writes first, the
// package cache filled once, scripted dialogs, and the real dispatcher.

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/packages/repository_check.hpp>
#include <orvandel/shell/dialogs.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>
#include <orvandel/state/packages_state.hpp>
#include <orvandel/state/settings_state.hpp>

#include "../../../support/config_text.hpp"
#include "../../../support/temp_dir.hpp"

namespace repository_fixture {

namespace fs = std::filesystem;
namespace json = support::json;
namespace shell = orvandel::shell;
namespace state = orvandel::state;

/// Holds the requests of a fake server that pass it while it is held.
class Gate {
 public:
  void hold() {
    std::lock_guard l(m_);
    held_ = true;
  }
  void release() {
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
    cv_.wait(l, [&] { return !held_; });
  }
  void wait_for_arrivals(int n) {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return arrived_ >= n; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
  int arrived_ = 0;
};

/// A user repository entry of "settings.json"; absent parts are left out.
struct Entry {
  std::optional<std::string> id;
  std::optional<std::string> url;
  std::optional<std::string> name;
  std::vector<std::pair<std::string, std::string>> headers = {};
};

inline std::string json_text(std::string_view text) { return json::to_compact(json::Value(std::string(text))); }

/// The "userRepos" array of these entries.
inline std::string user_repos_json(const std::vector<Entry>& entries) {
  std::string out = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (i) out += ",";
    out += fmt::format(R"({{"localPath":"/env/Repos/{}.json")", i);
    if (e.id) out += ",\"id\":" + json_text(*e.id);
    if (e.url) out += ",\"url\":" + json_text(*e.url);
    if (e.name) out += ",\"name\":" + json_text(*e.name);
    out += ",\"headers\":{";
    for (std::size_t h = 0; h < e.headers.size(); ++h) {
      if (h) out += ",";
      out += json_text(e.headers[h].first) + ":" + json_text(e.headers[h].second);
    }
    out += "}}";
  }
  return out + "]";
}

/// The identities of the user repositories in a settings file's text, in
/// order ("-" for an entry with neither id nor address).
inline std::vector<std::string> stored_identities(const std::string& settings_text) {
  std::vector<std::string> out;
  auto doc = json::parse(settings_text);
  if (!doc || !doc->is_object()) return out;
  const json::Value* repos = doc->if_object()->find("userRepos");
  if (!repos || !repos->is_array()) return out;
  for (const json::Value& entry : *repos->if_array()) {
    const json::Object* o = entry.if_object();
    const json::Value* id = o ? o->find("id") : nullptr;
    const json::Value* url = o ? o->find("url") : nullptr;
    if (id && id->if_string()) {
      out.push_back(id->if_string()->str());
    } else if (url && url->if_string()) {
      out.push_back(url->if_string()->str());
    } else {
      out.emplace_back("-");
    }
  }
  return out;
}

/// What the dialogs were asked and will answer.
struct ScriptedDialogs {
  std::mutex mutex;
  std::optional<fs::path> save_answer;
  std::vector<fs::path> pick_answer;
  std::vector<shell::FileDialogOptions> asked;
};

class Harness {
 public:
  Harness() : dispatcher(*workers) { fake.open_window("main"); }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;
  ~Harness() {
    workers.reset();  // every task ends before the states and pools go
  }

  void write(const fs::path& relative, std::string_view text) const { orvandel::testing::write_file(root.path() / relative, text); }
  void write_settings(const std::vector<Entry>& entries, std::string_view more = "") const {
    write("settings.json", fmt::format(R"({{"userRepos":{}{}{}}})", user_repos_json(entries), more.empty() ? "" : ",", more));
  }
  [[nodiscard]] std::string read(const fs::path& relative) const { return orvandel::testing::read_file(root.path() / relative); }
  [[nodiscard]] bool exists(const fs::path& relative) const { return fs::exists(root.path() / relative); }

  /// Manages the states (reading the files written so far), fills the
  /// package cache and defines the commands.
  void start() {
    const velmoth_vpm::io::DefaultEnvironmentIo io(root.path());
    auto& registry = fake.app()->state();
    (void)registry.manage(io);
    (void)registry.manage_shared(settings);
    (void)registry.manage_shared(std::make_shared<state::GuiConfigState>(io, *blocking));
    state::PackageSources sources;
    sources.load_repositories = [](const auto&, const auto&) { return velmoth_vpm::environment::RepoHolder{}; };
    sources.update_repositories = [](auto&, const auto&, const auto&) {};
    sources.load_user_packages = [](const auto&, const auto&) { return velmoth_vpm::environment::UserPackageCollection{}; };
    packages = std::make_shared<state::PackagesState>(*workers, support::tasks::Clock{}, std::move(sources));
    (void)packages->reload(velmoth_vpm::environment::Settings{}, io, nullptr);
    (void)registry.manage_shared(packages);
    (void)registry.manage(*state::new_http_client());
    shell::Dialogs dialogs;
    dialogs.save_file = [d = scripted](std::string_view, const shell::FileDialogOptions& o) {
      std::lock_guard lock(d->mutex);
      d->asked.push_back(o);
      return d->save_answer;
    };
    dialogs.pick_files = [d = scripted](std::string_view, const shell::FileDialogOptions& o) {
      std::lock_guard lock(d->mutex);
      d->asked.push_back(o);
      return d->pick_answer;
    };
    (void)registry.manage(std::move(dialogs));
    orvandel::commands::environment::packages::define_repository_arms(dispatcher, *blocking);
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  }

  shell::FakeAnswer call(std::string name, std::string_view args = "{}") {
    return fake.call_text(std::move(name), std::string(args)).wait();
  }

  /// The payload of the next program event `name`, once it is sent.
  std::future<std::string> next_event(const std::string& name) {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto sent = std::make_shared<std::once_flag>();
    fake.app()->listen(name, [promise, sent](const shell::Event& e) {
      std::call_once(*sent, [&] { promise->set_value(e.payload_json); });
    });
    return promise->get_future();
  }

  /// Each event delivered to the page, as "name payload".
  [[nodiscard]] std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : fake.delivered("main")) out.push_back(e.name + " " + e.payload_json);
    return out;
  }

  orvandel::testing::TempDir root;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 16});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  /// Never moves: a settings record once read stays fresh, so a test may
  /// change the files under it.
  support::tasks::ManualClock clock;
  std::shared_ptr<state::SettingsState> settings = std::make_shared<state::SettingsState>(clock.clock());
  std::shared_ptr<state::PackagesState> packages;
  std::shared_ptr<ScriptedDialogs> scripted = std::make_shared<ScriptedDialogs>();
  shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

}  // namespace repository_fixture
