// Two test hosts on one data folder change it side by side (projects, user
// package folders, repositories, groups, Blender templates and interface
// settings) while a third process rewrites "settings.json" as the creator
// tool does: a plain read, change and write that knows no lock and keeps a
// key of its own. Every call answered as a success is on disk afterwards, and
// the third process's key is still there (a change that met its write
// answered an error instead).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

#include <support/json/json.hpp>

#include "../../support/temp_dir.hpp"
#include "../../support/test_host_child.hpp"

namespace orvandel::two_hosts_test {

namespace {

namespace fs = std::filesystem;
namespace json = support::json;
using orvandel::testing::read_file;
using orvandel::testing::write_file;
using Host = orvandel::testing::TestHostChild;
using orvandel::testing::start_test_host;

constexpr int kRounds = 8;
constexpr std::string_view kCreatorKey = "creatorToolRounds";
/// The one Blender version in the shared versions folder, and what the
/// interface configuration keeps for it: every template saved from it holds
/// this snapshot.
constexpr std::string_view kBlenderVersion = "4.2.0";
constexpr std::string_view kBlenderSnapshot =
    R"({"themeId":"dark","launchArgs":"--factory-startup","startupScripts":["/scripts/start.py"]})";

/// The creator tool: for each byte on its "go" pipe, reads "settings.json",
/// sets its own key to the round's number and writes the file back through
/// a temporary file, taking no lock, then answers one byte; it ends when the
/// pipe closes. It runs in a child forked before the test starts any thread.
///
/// A writer that knows no lock can itself overwrite a change made between
/// its read and its rename, which no lock of the program prevents. So the
/// test stops both hosts for each of its rewrites (`rewrite_while_stopped`):
/// a host stopped between its read and its rename meets the rewrite, and must
/// answer an error, never a success.
class CreatorTool {
 public:
  explicit CreatorTool(const fs::path& settings) {
    // Not inherited by the hosts started later: the end of the pipe is the stop.
    if (::pipe2(go_, O_CLOEXEC) != 0 || ::pipe2(done_, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(go_[1]);
      ::close(done_[0]);
      const fs::path temporary = settings.string() + ".creator";
      for (std::int64_t round = 1;; ++round) {
        char c = 0;
        if (::read(go_[0], &c, 1) != 1) std::_Exit(0);
        std::error_code ec;
        if (fs::exists(settings, ec)) {
          auto parsed = json::parse(read_file(settings));
          if (parsed && parsed->is_object()) {
            parsed->if_object()->insert(kCreatorKey, json::Value(round));
            write_file(temporary, json::to_compact(*parsed));
            if (::rename(temporary.c_str(), settings.c_str()) != 0) std::_Exit(3);
          }
        }
        if (::write(done_[1], &c, 1) != 1) std::_Exit(4);
      }
    }
    ::close(go_[0]);
    ::close(done_[1]);
  }
  CreatorTool(const CreatorTool&) = delete;
  CreatorTool& operator=(const CreatorTool&) = delete;
  ~CreatorTool() { (void)stop(); }

  /// One rewrite, with both hosts stopped meanwhile.
  bool rewrite_while_stopped(pid_t first, pid_t second) {
    for (pid_t host : {first, second}) {
      int status = 0;
      if (::kill(host, SIGSTOP) != 0 || ::waitpid(host, &status, WUNTRACED) != host) return false;
    }
    char c = 'g';
    const bool rewritten = ::write(go_[1], &c, 1) == 1 && ::read(done_[0], &c, 1) == 1;
    for (pid_t host : {first, second}) ::kill(host, SIGCONT);
    return rewritten;
  }
  /// Ends the child; its exit status.
  int stop() {
    if (pid_ <= 0) return -1;
    ::close(go_[1]);
    ::close(done_[0]);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int go_[2] = {-1, -1};
  int done_[2] = {-1, -1};
  pid_t pid_ = -1;
};

/// What one host was told it had done.
struct Successes {
  std::vector<std::string> projects;
  std::vector<std::string> package_folders;
  std::vector<std::string> repositories;
  std::vector<std::string> groups;
  /// The ids of the templates saved, and whether the host listed the version.
  std::vector<std::string> templates;
  bool listed_version = false;
  bool setting = false;
  int errors = 0;
  std::vector<std::string> other_errors;
};

std::string json_string(std::string_view text) { return json::to_compact(json::Value(std::string(text))); }

/// One host's rounds: each adds a project and a package folder (through the
/// folder picker), a repository and a group, saves a template of the Blender
/// version and sets its interface setting.
void run_rounds(int port, int which, const fs::path& work, const std::string& repository_base, std::barrier<>& together,
                Successes& done) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(120, 0);
  const auto call = [&](std::string_view command, const std::string& args) -> std::optional<std::string> {
    auto answer = client.Post(fmt::format("/__ipc/{}", command), args, "application/json");
    if (!answer || answer->status != 200) {
      ++done.errors;
      // The one error a call may answer here: it met the creator tool's write.
      if (!answer || answer->body.find("was changed by another program since it was read") == std::string::npos) {
        done.other_errors.push_back(fmt::format("{}: {}", command, answer ? answer->body : "no answer"));
      }
      return std::nullopt;
    }
    return answer->body;
  };
  const auto pick = [&](const fs::path& folder) {
    auto answered = client.Post("/__test/dialog", "[" + json_string(folder.string()) + "]", "application/json");
    return answered && answered->status == 204;
  };
  // The host lists the version from the versions folder stored in the
  // interface configuration, as the page shows it before a save.
  if (auto listed = call("blender_versions_installed", "{}")) {
    done.listed_version = *listed == fmt::format("[{}]", json_string(kBlenderVersion));
  }
  for (int round = 0; round < kRounds; ++round) {
    const std::string name = fmt::format("h{}-r{}", which, round);
    const fs::path project = work / ("Project-" + name);
    write_file(project / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
    write_file(project / "Packages/manifest.json", R"({"dependencies": {}})");
    if (pick(project)) {
      auto added = call("environment_add_project_with_picker", "{}");
      if (added && added->find("Successful") != std::string::npos) done.projects.push_back(project.string());
    }
    const fs::path package = work / ("Package-" + name);
    write_file(package / "package.json", fmt::format(R"({{"name": "com.test.{}", "version": "1.0.0"}})", name));
    if (pick(package)) {
      auto added = call("environment_add_user_package_with_picker", "{}");
      if (added && added->find("Successful") != std::string::npos) done.package_folders.push_back(package.string());
    }
    const std::string url = repository_base + "/" + name;
    if (auto added =
            call("environment_add_repository", fmt::format(R"({{"url": {}, "headers": {{}}}})", json_string(url)));
        added && *added == R"("Success")") {
      done.repositories.push_back(url);
    }
    if (call("collections_create", fmt::format(R"({{"name": {}}})", json_string("Group " + name)))) {
      done.groups.push_back("Group " + name);
    }
    // Both hosts save at once, so that their saves meet. Nothing but the
    // other host writes the templates file, so every save must succeed; its
    // answer is the template stored.
    together.arrive_and_wait();
    if (auto saved =
            call("blender_templates_save", fmt::format(R"({{"folder": {}, "name": {}}})", json_string(kBlenderVersion),
                                                       json_string("Template " + name)))) {
      auto made = json::parse(*saved);
      const json::Object* object = made ? made->if_object() : nullptr;
      const json::Value* id = object ? object->find("id") : nullptr;
      if (id && id->if_string()) done.templates.push_back(std::string(id->if_string()->str()));
    }
    const std::string setting = which == 0 ? R"({"guiCompact": true})" : R"({"enabled": true})";
    if (call(which == 0 ? "environment_set_gui_compact" : "environment_set_disable_tooltips", setting)) {
      done.setting = true;
    }
  }
}

std::vector<std::string> texts_of(const json::Value* list, std::string_view key = {}) {
  std::vector<std::string> out;
  if (!list || !list->is_array()) return out;
  for (const json::Value& v : *list->if_array()) {
    const json::Value* text = key.empty() ? &v : (v.if_object() ? v.if_object()->find(key) : nullptr);
    if (text && text->if_string()) out.push_back(text->if_string()->str());
  }
  return out;
}

bool has(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

TEST(TwoHostsOnOneDataFolder, EverySuccessIsOnDiskAndTheCreatorToolKeepsItsKey) {
  orvandel::testing::TempDir dir;
  const fs::path data = dir / "ZIZevoDudadirEzevavaru";
  // A Blender version in a versions folder outside the data folder, stored
  // as the chosen versions folder; the host applies it at start.
  const fs::path versions = dir / "Blender versions";
  write_file(versions / kBlenderVersion / "blender", "#!/bin/sh\nexit 0\n");
  fs::permissions(versions / kBlenderVersion / "blender", fs::perms::owner_all);
  write_file(data / "velmoth/gui-config.json",
             fmt::format(R"({{"language": "en", "skipStartupChecks": true, "blenderVersionsDirOverride": {0},)"
                         R"( "blenderVersionThemes": [{{"version": {1}, "theme_id": "dark"}}],)"
                         R"( "blenderVersionMeta": {{{1}: {{"launchArgs": "--factory-startup",)"
                         R"( "startupScripts": ["/scripts/start.py"]}}}}}})",
                         json_string(versions.string()), json_string(kBlenderVersion)));
  write_file(data / "settings.json", "{}");
  // Forked first, while this process has no thread of its own yet.
  CreatorTool creator(data / "settings.json");

  httplib::Server repositories;
  repositories.Get(R"(/(h[01]-r[0-9]+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(
        fmt::format(R"({{"id": "com.test.repo.{}", "name": "Repo", "packages": {{}}}})", std::string(req.matches[1])),
        "application/json");
  });
  const int repository_port = repositories.bind_to_any_port("127.0.0.1");
  ASSERT_GT(repository_port, 0);
  std::thread serving([&] { repositories.listen_after_bind(); });

  Host first;
  Host second;
  ASSERT_TRUE(start_test_host(first, dir.path(), dir / "first.log"));
  ASSERT_TRUE(start_test_host(second, dir.path(), dir / "second.log"));
  const std::string base = fmt::format("http://127.0.0.1:{}", repository_port);
  Successes done[2];
  std::atomic<bool> finished = false;
  int rewrites = 0;
  std::thread rewriting([&] {
    while (!finished) {
      if (!creator.rewrite_while_stopped(first.pid, second.pid)) break;
      ++rewrites;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::barrier together(2);
  std::thread one([&] { run_rounds(first.port, 0, dir / "work", base, together, done[0]); });
  std::thread two([&] { run_rounds(second.port, 1, dir / "work", base, together, done[1]); });
  one.join();
  two.join();
  finished = true;
  rewriting.join();
  EXPECT_EQ(creator.stop(), 0);
  EXPECT_GT(rewrites, 0);
  repositories.stop();
  serving.join();

  auto settings = json::parse(read_file(data / "settings.json"));
  ASSERT_TRUE(settings && settings->is_object()) << read_file(data / "settings.json");
  const json::Object& stored = *settings->if_object();
  EXPECT_NE(stored.find(kCreatorKey), nullptr) << "the creator tool's key was lost";
  const std::vector<std::string> folders = texts_of(stored.find("userPackageFolders"));
  const std::vector<std::string> urls = texts_of(stored.find("userRepos"), "url");
  const std::string groups = read_file(data / "velmoth/collections.json");
  const std::string config = read_file(data / "velmoth/gui-config.json");
  // The templates file: each id once, with its snapshot.
  std::vector<std::string> stored_templates;
  {
    const std::string text = read_file(data / "velmoth/blender-templates.json");
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed && parsed->is_array()) << text;
    for (const json::Value& entry : *parsed->if_array()) {
      const json::Object* object = entry.if_object();
      ASSERT_NE(object, nullptr) << text;
      const json::Value* id = object->find("id");
      const json::Value* snapshot = object->find("snapshot");
      ASSERT_TRUE(id && id->if_string() && snapshot) << text;
      const std::string stored_id(id->if_string()->str());
      EXPECT_FALSE(has(stored_templates, stored_id)) << stored_id << " is stored twice";
      stored_templates.push_back(stored_id);
      EXPECT_EQ(json::to_compact(*snapshot), kBlenderSnapshot) << stored_id;
    }
  }
  // Beside it only its lock file: no temporary file left and nothing moved
  // aside as unreadable (a save that read a half-written file would).
  for (const auto& entry : fs::directory_iterator(data / "velmoth")) {
    const std::string file = entry.path().filename().string();
    if (file.starts_with("blender-templates")) {
      EXPECT_TRUE(file == "blender-templates.json" || file == "blender-templates.json.lock") << file;
    }
  }

  httplib::Client client("127.0.0.1", first.port);
  client.set_read_timeout(120, 0);
  auto listed = client.Post("/__ipc/environment_projects", "{}", "application/json");
  ASSERT_TRUE(listed && listed->status == 200);
  std::size_t successes = 0;
  for (const Successes& host : done) {
    successes += host.projects.size() + host.package_folders.size() + host.repositories.size() + host.groups.size() +
                 host.templates.size();
    EXPECT_TRUE(host.listed_version) << "the host did not list the Blender version";
    EXPECT_EQ(host.templates.size(), static_cast<std::size_t>(kRounds)) << "a template save failed";
    for (const std::string& id : host.templates) EXPECT_TRUE(has(stored_templates, id)) << "template " << id;
    for (const std::string& project : host.projects) {
      EXPECT_NE(listed->body.find(json_string(project)), std::string::npos) << project << " is not listed";
    }
    for (const std::string& folder : host.package_folders) EXPECT_TRUE(has(folders, folder)) << folder;
    for (const std::string& url : host.repositories) EXPECT_TRUE(has(urls, url)) << url;
    for (const std::string& group : host.groups) EXPECT_NE(groups.find(json_string(group)), std::string::npos) << group;
  }
  if (done[0].setting) {
    EXPECT_NE(config.find("\"guiCompact\": true"), std::string::npos) << config;
  }
  if (done[1].setting) {
    EXPECT_NE(config.find("\"disableTooltips\": true"), std::string::npos) << config;
  }
  // Every call succeeded or answered the conflict with the creator tool.
  EXPECT_TRUE(done[0].other_errors.empty()) << done[0].other_errors.front();
  EXPECT_TRUE(done[1].other_errors.empty()) << done[1].other_errors.front();
  RecordProperty("successes", static_cast<int>(successes));
  RecordProperty("errors", done[0].errors + done[1].errors);
}

}  // namespace

}  // namespace orvandel::two_hosts_test
