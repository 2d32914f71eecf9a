// The project creation information on real files:
//
//   BM_CreationInfo   environment_project_creation_information through the
//                     dispatcher, call to answer, over 1,000 template files
//                     (each read and parsed, half of them based on another
//                     file template) and 20 small legacy projects (each loaded
//                     as a Unity project), with a database of 4 editors. Each
//                     call also publishes the list and takes the settings
//                     writer (the default folder is stored by the first call).
//
// Five repetitions; the median is the figure. Aim: under 100 ms on 8 cores.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_litedb/file_io/operations.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/projects/arms.hpp>
#include <orvandel/commands/environment/projects/list.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/settings_state.hpp>
#include <orvandel/templates/templates_state.hpp>

namespace {

namespace fs = std::filesystem;
namespace bson = velmoth_litedb::bson;
namespace projects = orvandel::commands::environment::projects;

// Changing this count or the next resizes both the generated tree and the expected answer, since
// the loop in BM_CreationInfo checks for 3 + kFiles + kLegacy entries.
constexpr int kFiles = 1000;
constexpr int kLegacy = 20;

// Parent folders are made first because an ofstream creates the file but no directory above it.
void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The environment on disk. `root` lies one level below `base`, so the default project folder can
// stand beside it and a single removal of `base` takes everything.
struct Fixture {
  fs::path base;
  fs::path root;
  // Kept here so that it outlasts the shell and the states in BM_CreationInfo, which are handed
  // this pool.
  support::tasks::Pool blocking{{.name = "bench-blocking"}};

  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "templates-bench-XXXXXX").string();
    // mkdtemp replaces the six X in place, hence the writable `data()`; afterwards `pattern` holds
    // the name of the new folder.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    base = pattern;
    root = base / "env";
    for (int i = 0; i < kFiles; ++i) {
      // Every odd file builds on the even one before it.
      const std::string id = fmt::format("com.example.template-{:04}", i);
      // Number 7 is based on template-0006, and number 6 on the avatars id, so no chain runs
      // through more than two of these files. Number 0 is even, so `i - 1` never goes below zero.
      const std::string base_id =
          i % 2 == 0 ? std::string("com.quenwick7.velmoth.viroze.avatars") : fmt::format("com.example.template-{:04}", i - 1);
      // Doubled braces come out as single ones in the JSON. The arguments are numbered because `i`
      // is used twice, in the display name and in the package name.
      write(root / "velmoth/templates" / fmt::format("Template {:04}.orvandel-template", i),
            fmt::format(R"({{
  "$type": "com.orvandel.companion.custom-template",
  "formatVersion": "1.0",
  "displayName": "Template {0:04}",
  "updateDate": "2024-03-01T12:00:00.250Z",
  "id": "{1}",
  "base": "{2}",
  "unityVersion": ">=2022.3.0",
  "vpmDependencies": {{
    "com.example.tools": "^1.2.0",
    "com.example.shaders": ">=2.0.0 <3.0.0"
  }},
  "unityPackages": ["Assets/Packages/kit-{0:04}.unitypackage"]
}})",
                        i, id, base_id));
    }
    // Three small files make up each legacy project: a manifest, the editor version and an empty
    // dependency list.
    for (int i = 0; i < kLegacy; ++i) {
      const fs::path folder = root / "Templates" / fmt::format("Legacy {:02}", i);
      write(folder / "package.json", R"({"name":"com.example.legacy"})");
      write(folder / "ProjectSettings/ProjectVersion.txt",
            "m_EditorVersion: 2019.4.31f1\nm_EditorVersionWithRevision: 2019.4.31f1 (bd5abf232a62)\n");
      write(folder / "Packages/vpm-manifest.json", R"({"dependencies":{},"locked":{}})");
    }
    std::vector<bson::BsonDocument> editors;
    for (const char* version : {"2019.4.31f1", "2022.3.6f1", "2022.3.22f1", "6000.0.67f1"}) {
      bson::BsonDocument d;
      (void)d.insert_full("Path", bson::BsonValue(fmt::format("/editors/{}/Editor/Unity", version)));
      (void)d.insert_full("Version", bson::BsonValue(version));
      (void)d.insert_full("LoadedFromHub", bson::BsonValue(true));
      editors.push_back(std::move(d));
    }
    // The steps run from left to right and stop at the first failure: no insert without a
    // database, and no save without the insert. Aborting keeps the benchmark from timing an
    // incomplete environment.
    auto db = velmoth_litedb::ProjectDatabase::connect(root);
    if (!db || !velmoth_litedb::file_io::insert_documents(db->db, "unityVersions", std::move(editors)) || !db->save()) {
      std::abort();
    }
    // Only the path is stored; the fixture does not create the Projects folder itself.
    write(root / "settings.json", fmt::format(R"({{"defaultProjectPath": "{}"}})", (base / "Projects").string()));
    write(root / "velmoth/gui-config.json", "{}");
  }
  ~Fixture() {
    // The overload with an error code does not throw, and an exception leaving a destructor would
    // end the process.
    std::error_code ec;
    fs::remove_all(base, ec);
  }
};

void BM_CreationInfo(benchmark::State& s) {
  auto f = std::make_unique<Fixture>();
  // Held by pointer so that it can be ended by hand while the dispatcher, declared later, still
  // exists. A plain local would outlive the dispatcher and its tasks with it.
  auto workers = std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "bench-worker", .max_threads = 8});
  {
    // The inner block destroys the dispatcher, the io and the shell before the fixture deletes the
    // tree they work on.
    orvandel::shell::FakeShell shell;
    shell.open_window("main");
    velmoth_vpm::io::DefaultEnvironmentIo io(f->root);
    auto& state = shell.app()->state();
    if (!state.manage(io) || !state.manage_shared(std::make_shared<orvandel::state::GuiConfigState>(io, f->blocking)) ||
        !state.manage_shared(std::make_shared<orvandel::state::SettingsState>()) ||
        !state.manage_shared(std::make_shared<orvandel::templates::TemplatesState>()) ||
        !state.manage_shared(std::make_shared<projects::ProjectListState>(
            projects::ProjectListServices::on(f->blocking, *workers)))) {
      std::abort();
    }
    orvandel::commands::Dispatcher dispatcher(*workers);
    projects::define_project_arms(dispatcher);
    orvandel::commands::install_command_handler(*shell.app(), dispatcher);
    for (auto _ : s) {
      // Waiting here makes one iteration span the whole trip from call to answer, with one call in
      // flight at a time.
      auto answer = shell.call("environment_project_creation_information", support::json::Object{}).wait();
      // A failed answer becomes a default value, so it ends in the check below, which reports the
      // start of the answer's JSON.
      const support::json::Value value = answer.ok ? answer.value() : support::json::Value();
      const auto* object = value.if_object();
      const auto* list = object ? object->find("templates") : nullptr;
      if (!list || list->if_array()->size() != 3 + kFiles + kLegacy) s.SkipWithError(answer.json.substr(0, 200).c_str());
    }
    workers.reset();  // every task has ended before the dispatcher goes
  }
  // The rate is 1,023 templates times the iterations over the elapsed time: at 50 ms a call,
  // 20,460 per second.
  s.counters["templates_per_s"] =
      benchmark::Counter(3 + kFiles + kLegacy, benchmark::Counter::kIsIterationInvariantRate);
}
// Real time is needed because the calling thread mostly waits while pool threads work, and its own
// CPU time would leave that work out. Each repetition enters the function anew and so builds its
// own fixture.
BENCHMARK(BM_CreationInfo)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
