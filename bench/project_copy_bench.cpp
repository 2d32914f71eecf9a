// The project copy and the project sizes against the common tools, on
// generated trees, in one run:
//
//   1. `environment_copy_project` (collect, copy, load and list the copy)
//      of a project of 20,000 files and 1 GB, against `cp -r` of the same
//      tree; best of three runs each, taken in turns, with the page cache
//      warm and dirty pages written out before every run.
//   2. `environment_unity_project_sizes` with `force` over 50 listed
//      projects of 20,000 files each (sparse files of the same sizes, so the
//      sizes are real but the disk holds no data), against
//      `du -sb` of the 50 folders.
//
// Prints both figures of each and their ratio (tool time / our time, so
// above 1 means faster than the tool). Aim: the copy at `cp -r`'s time or
// better on 8 cores. The commands run through the dispatcher on the fake
// shell, with the program's pools and states.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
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

namespace fs = std::filesystem;
namespace json = support::json;
namespace projects = orvandel::commands::environment::projects;

namespace {

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;  // 20,000 files
constexpr std::uint64_t kTotalBytes = 1ULL << 30;
constexpr int kSizeProjects = 50;

/// File sizes from 1 KB to about 100 KB adding up to 1 GB, the same for every tree.
std::vector<std::uint64_t> file_sizes() {
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> sizes(kFolders * kFilesPerFolder);
  std::uint64_t sum = 0;
  for (auto& s : sizes) sum += (s = 1024 + random() % (100 * 1024));
  for (auto& s : sizes) s = s * kTotalBytes / sum;
  return sizes;
}

fs::path file_at(const fs::path& root, int i) {
  return root / fmt::format("Assets/Group{:02}/Folder{:03}/file{:03}.asset", i / kFilesPerFolder / 20,
                            i / kFilesPerFolder, i % kFilesPerFolder);
}

void write_project_settings(const fs::path& root) {
  fs::create_directories(root / "ProjectSettings");
  FILE* f = std::fopen((root / "ProjectSettings/ProjectVersion.txt").c_str(), "w");
  std::fputs("m_EditorVersion: 2022.3.22f1\n", f);
  std::fclose(f);
}

/// The copy's source: real data.
void generate_project(const fs::path& root, const std::vector<std::uint64_t>& sizes) {
  write_project_settings(root);
  std::vector<char> data(200 * 1024);
  std::mt19937 random(7);
  for (auto& c : data) c = static_cast<char>(random());
  for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
    const fs::path path = file_at(root, i);
    if (i % kFilesPerFolder == 0) fs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::size_t offset = static_cast<std::size_t>(i * 4099) % (data.size() - sizes[i]);
    if (::write(fd, data.data() + offset, sizes[i]) != static_cast<ssize_t>(sizes[i])) std::abort();
    ::close(fd);
  }
}

/// A project for the sizes: the same sizes, as sparse files.
void generate_sparse_project(const fs::path& root, const std::vector<std::uint64_t>& sizes) {
  write_project_settings(root);
  for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
    const fs::path path = file_at(root, i);
    if (i % kFilesPerFolder == 0) fs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::ftruncate(fd, static_cast<off_t>(sizes[i])) != 0) std::abort();
    ::close(fd);
  }
}

double seconds_of(const std::function<void()>& run) {
  ::sync();
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int shell(const std::string& command) { return std::system(command.c_str()); }

std::string quoted(const fs::path& p) { return fmt::format("'{}'", p.string()); }

/// The program's command layer on the fake shell, over one environment root.
class Program {
 public:
  explicit Program(const fs::path& root) : io_(root), dispatcher_(workers_) {
    fake_.open_window("main");
    auto& state = fake_.app()->state();
    (void)state.manage(io_);
    (void)state.manage_emplace<orvandel::state::GuiConfigState>(io_, blocking_);
    (void)state.manage_emplace<orvandel::state::SettingsState>();
    (void)state.manage_emplace<projects::ProjectListState>(projects::ProjectListServices::on(blocking_, workers_));
    projects::define_project_arms(dispatcher_);
    orvandel::commands::install_command_handler(*fake_.app(), dispatcher_);
  }

  /// Runs `environment_copy_project` to its finished event; true on success.
  bool copy(const fs::path& source, const fs::path& destination) {
    auto promise = std::make_shared<std::promise<std::string>>();
    const std::string channel = fmt::format("copy{}", ++runs_);
    const auto id = fake_.app()->listen(channel + ":finished", [promise](const orvandel::shell::Event& e) {
      if (e.window.empty()) promise->set_value(e.payload_json);
    });
    json::Object args;
    args.insert("channel", json::Value(channel));
    args.insert("sourcePath", json::Value(source.string()));
    args.insert("newPath", json::Value(destination.string()));
    auto started = fake_.call("environment_copy_project", json::Value(std::move(args))).wait();
    if (!started.ok) return false;
    const std::string finished = promise->get_future().get();
    fake_.app()->unlisten(id);
    fake_.clear_delivered();
    return finished.find(R"("type":"Success")") != std::string::npos;
  }

  /// Runs `environment_unity_project_sizes` with `force`; the answer's text.
  std::string sizes() {
    json::Object args;
    args.insert("force", json::Value(true));
    return fake_.call("environment_unity_project_sizes", json::Value(std::move(args))).wait().json;
  }

  /// Lists these folders in the project database.
  void list(const std::vector<fs::path>& folders) {
    auto db = velmoth_litedb::ProjectDatabase::connect(io_.root());
    if (!db) std::abort();
    std::vector<velmoth_litedb::bson::BsonDocument> documents;
    for (const fs::path& folder : folders) {
      velmoth_litedb::bson::BsonDocument d;
      (void)d.insert_full("Path", velmoth_litedb::bson::BsonValue(folder.string()));
      documents.push_back(std::move(d));
    }
    if (!velmoth_litedb::file_io::insert_documents(db->db, "projects", std::move(documents)) || !db->save()) std::abort();
  }

 private:
  support::tasks::Pool workers_{{.name = "bench-worker"}};
  support::tasks::Pool blocking_{{.name = "bench-blocking"}};
  velmoth_vpm::io::DefaultEnvironmentIo io_;
  orvandel::shell::FakeShell fake_;
  orvandel::commands::Dispatcher dispatcher_;
  int runs_ = 0;
};

void print_pair(const char* ours_label, double ours, const char* tool_label, double tool) {
  std::printf("  %-36s: %8.1f ms\n", ours_label, ours * 1e3);
  std::printf("  %-36s: %8.1f ms\n", tool_label, tool * 1e3);
  std::printf("  %-36s: %.2fx\n", "ratio (tool time / our time)", tool / ours);
}

}  // namespace

int main() {
  const fs::path work = fs::temp_directory_path() / fmt::format("orvandel-copy-bench-{}", ::getpid());
  fs::remove_all(work);
  const fs::path environment = work / "environment";
  fs::create_directories(environment);
  const auto sizes = file_sizes();
  std::printf("processors: %u\n", std::thread::hardware_concurrency());

  std::printf("Generating a project of %d files, %llu bytes...\n", kFolders * kFilesPerFolder,
              static_cast<unsigned long long>(kTotalBytes));
  const fs::path source = work / "Source";
  generate_project(source, sizes);
  Program program(environment);
  // Warm the page cache with one run of each.
  (void)shell("cp -r " + quoted(source) + " " + quoted(work / "warm") + " && rm -rf " + quoted(work / "warm"));

  double ours = 1e9;
  double cp = 1e9;
  for (int run = 0; run < 3; ++run) {
    const fs::path ours_target = work / fmt::format("Copy{}", run);
    bool ok = true;
    ours = std::min(ours, seconds_of([&] { ok = program.copy(source, ours_target); }));
    if (!ok) {
      std::printf("the copy failed\n");
      return 1;
    }
    fs::remove_all(ours_target);
    const fs::path cp_target = work / "cp-copy";
    cp = std::min(cp, seconds_of([&] { (void)shell("cp -r " + quoted(source) + " " + quoted(cp_target)); }));
    fs::remove_all(cp_target);
  }
  std::printf("\nCopying 20,000 files, 1 GB (best of 3):\n");
  print_pair("environment_copy_project", ours, "cp -r", cp);
  fs::remove_all(source);

  std::printf("\nGenerating %d sparse projects of %d files...\n", kSizeProjects, kFolders * kFilesPerFolder);
  std::vector<fs::path> listed;
  for (int p = 0; p < kSizeProjects; ++p) {
    listed.push_back(work / fmt::format("Sized{:02}", p));
    generate_sparse_project(listed.back(), sizes);
  }
  program.list(listed);
  std::string du_command = "du -sb";
  for (const fs::path& p : listed) {
    du_command += ' ';
    du_command += quoted(p);
  }
  du_command += " > /dev/null";
  (void)program.sizes();
  (void)shell(du_command);
  double ours_sizes = 1e9;
  double du = 1e9;
  std::string answer;
  for (int run = 0; run < 3; ++run) {
    ours_sizes = std::min(ours_sizes, seconds_of([&] { answer = program.sizes(); }));
    du = std::min(du, seconds_of([&] { (void)shell(du_command); }));
  }
  if (answer.find("\"size_bytes\":") == std::string::npos) {
    std::printf("the sizes failed: %s\n", answer.c_str());
    return 1;
  }
  std::printf("\nSizes of %d projects, %d files (best of 3):\n", kSizeProjects, kSizeProjects * kFolders * kFilesPerFolder);
  print_pair("environment_unity_project_sizes", ours_sizes, "du -sb", du);
  fs::remove_all(work);
  return 0;
}
