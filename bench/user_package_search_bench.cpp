// The search for the projects that use a package, on real files:
//
//   BM_FindProjectsUsingPackage   environment_find_projects_using_package
//                                 through the dispatcher, call to answer, over
//                                 200 small Unity projects registered in a
//                                 project database: the database opened, read
//                                 and closed, then every folder tested and
//                                 loaded (version file and both manifests),
//                                 one after another. Every other project has
//                                 the package locked.
//
// Counters: projects per second. Aim: under 0.5 s per search (release build).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_litedb/file_io/operations.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/packages/user_packages.hpp>
#include <orvandel/shell/fake_backend.hpp>

namespace {

namespace fs = std::filesystem;
namespace bson = velmoth_litedb::bson;

// Keep this even. The package goes to the even indices, 0 to 198, which is 100 projects and equals
// kProjects / 2; with 201 projects 101 would have it and the check of the answer in the benchmark
// would no longer hold.
constexpr int kProjects = 200;

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

/// An environment root and 200 registered projects.
struct Fixture {
  // The folder unique to this run, which the destructor removes with everything in it. The
  // environment root lies inside it, next to the project folders rather than above them.
  fs::path base;
  fs::path root;

  Fixture() {
    // mkdtemp replaces the six X in place and creates the folder, so the template has to be a
    // writable string of our own; base takes the finished name only afterwards.
    std::string pattern = (fs::temp_directory_path() / "user-package-search-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    base = pattern;
    root = base / "env";
    std::vector<bson::BsonDocument> documents;
    for (int i = 0; i < kProjects; ++i) {
      const fs::path folder = base / "Unity Projects" / fmt::format("Avatar Project {:03}", i);
      // The fragment brings its own leading comma because it is appended after the last entry of
      // the locked object. For odd i it is empty, and the JSON stays valid without a trailing
      // comma.
      const std::string tool = i % 2 == 0 ? R"(,"com.example.tool":{"version":"1.2.0"})" : "";
      write(folder / "ProjectSettings/ProjectVersion.txt",
            "m_EditorVersion: 2022.3.22f1\nm_EditorVersionWithRevision: 2022.3.22f1 (887be4894c44)\n");
      // Doubled braces are literal braces to fmt. The one remaining placeholder, right after the
      // com.viroze.base entry, takes the tool fragment, so the package is found under locked and
      // not under dependencies.
      write(folder / "Packages/vpm-manifest.json",
            fmt::format(R"({{"dependencies":{{"com.viroze.avatars":{{"version":"3.7.0"}}}},"locked":{{"com.viroze.avatars":{{"version":"3.7.0","dependencies":{{"com.viroze.base":"3.7.0"}}}},"com.viroze.base":{{"version":"3.7.0"}}{}}}}})",
                        tool));
      write(folder / "Packages/manifest.json", R"({"dependencies":{"com.unity.timeline":"1.7.6"}})");
      bson::BsonDocument d;
      (void)d.insert_full("Path", bson::BsonValue(folder.string()));
      (void)d.insert_full("UnityVersion", bson::BsonValue("2022.3.22f1"));
      (void)d.insert_full("Type", bson::BsonValue(std::int32_t{8}));
      documents.push_back(std::move(d));
    }
    // Everything is inserted in one call and saved before the constructor returns. The handle is
    // local, so it is gone by the time the search opens the same database for itself.
    auto db = velmoth_litedb::ProjectDatabase::connect(root);
    if (!db || !velmoth_litedb::file_io::insert_documents(db->db, "projects", std::move(documents)) || !db->save()) {
      std::abort();
    }
  }
  // The overload with an error code is used so that a failed removal doesn't throw out of a
  // destructor.
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
};

// The declaration order sets the lifetimes: the fixture comes first and so is destroyed last,
// after both pools, and its folders stay in place while any task could still read them. The pools
// are held by pointer so that the workers can be ended early, inside the inner block.
void BM_FindProjectsUsingPackage(benchmark::State& s) {
  auto f = std::make_unique<Fixture>();
  auto blocking = std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "bench-blocking"});
  auto workers = std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "bench-worker", .max_threads = 4});
  {
    orvandel::shell::FakeShell shell;
    shell.open_window("main");
    // The environment is put into the application state before a command is called, and points at
    // the fixture's root instead of the user's own folder.
    if (!shell.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(f->root))) std::abort();
    orvandel::commands::Dispatcher dispatcher(*workers);
    orvandel::commands::environment::packages::define_user_package_arms(dispatcher, *blocking);
    orvandel::commands::install_command_handler(*shell.app(), dispatcher);
    // Parsed once, outside the loop, so that the cost of building the arguments isn't counted.
    auto args = support::json::parse(R"({"packageId":"com.example.tool"})");
    for (auto _ : s) {
      auto answer = shell.call("environment_find_projects_using_package", *args).wait();
      // The value is read only when the answer is ok. Comparing the count with 100 keeps a search
      // that finds nothing, and is fast for that reason, from passing as a good time.
      if (!answer.ok || answer.value().if_array()->size() != kProjects / 2) {
        s.SkipWithError(answer.json.substr(0, 200).c_str());
      }
    }
    workers.reset();  // every task has ended before the dispatcher goes
  }
  // The rate multiplies 200 by the iterations and divides by the elapsed time: at 0.1 s per search
  // it reads 2000 projects per second.
  s.counters["projects_per_s"] = benchmark::Counter(kProjects, benchmark::Counter::kIsIterationInvariantRate);
}
// Real time is needed because the work runs on the pools' threads while this thread waits; its own
// CPU time would leave most of the search out.
BENCHMARK(BM_FindProjectsUsingPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
