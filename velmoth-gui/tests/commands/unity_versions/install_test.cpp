// Direct installs of editors, modules and Unity Hub, against a fake release
// service and download host on 127.0.0.1 that speak TLS with a throwaway
// authority: the URL and digest rules, the install folder of a call, the
// runs with their events in order (Setup programs through a fake elevation,
// and the archives this system unpacks), a digest mismatch, a cancel during
// the download, the registry step and Unity Hub.

#include <orvandel/commands/unity_versions/install.hpp>
#include <orvandel/commands/unity_versions/install_commands.hpp>
#include <orvandel/commands/unity_versions/install_hub.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <support/crypto/base64.hpp>
#include <support/crypto/digest.hpp>
#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/archive_builder.hpp>
#include <support/testing/test_authority.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/environment/unity_management.hpp>
#include <velmoth_vpm/environment/vpm_settings.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>

#include "../../../../support/tests/fake_http_server.hpp"
#include "../../support/config_text.hpp"
#include "../../support/temp_dir.hpp"

namespace install_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace shell = orvandel::shell;
namespace uv = orvandel::commands::unity_versions;
namespace env = velmoth_vpm::environment;
namespace crypto = support::crypto;
using namespace std::chrono_literals;
using orvandel::testing::j;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using Strings = std::vector<std::string>;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The one version the fake elevation can take out of a program's name, since it cuts by this
// text's length.
constexpr const char* kVersion = "2022.3.22f1";
// What the finished event says when the permission prompt is declined. Its last sentence is the
// text that FakeElevation puts into its failure.
constexpr const char* kDeclined =
    "finished:Windows didn't launch this operation elevated — the permission prompt was likely declined or "
    "dismissed: The operation was canceled by the user. (0x800704C7)";

// The form is "md5-" and the Base64 of the 16 raw digest bytes, not of their hex text. Giving it
// other bytes than the served ones makes a mismatch.
std::string md5_integrity(std::string_view bytes) {
  return "md5-" + crypto::base64_encode(crypto::digest_of(crypto::DigestAlgorithm::Md5, bytes));
}

/// One downloadable component as the fake service lists it.
struct Served {
  std::string bytes;
  std::optional<std::string> integrity;  // none: left out
  bool slow = false;                     // trickles its body until the test ends
};

/// The release service and the download host in one TLS server.
class FakeUnityHosts {
 public:
  // All handlers are in place before the server starts to listen, so no early request can miss
  // one. The certificate and key come from authority_, which is therefore declared before server_.
  FakeUnityHosts() : server_(authority_.server.get(), authority_.server_key.get()) {
    // The HTTP client of the commands is given this file as its authority, which lets it accept
    // the server's certificate.
    write_file(ca_dir_ / "ca.pem", authority_.ca_pem());
    server_.Get(std::string(uv::RELEASES_PATH), [this](const httplib::Request& req, httplib::Response& res) {
      const std::string version = req.get_param_value("version");
      {
        // The lock ends with this block because release_answer takes the same mutex, which is not
        // recursive: holding it across that call would deadlock.
        std::lock_guard lock(mutex_);
        lookups_.push_back(version);
      }
      res.set_content(release_answer(version), "application/json");
    });
    server_.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string name = req.matches[1];
      std::lock_guard lock(mutex_);
      // The server also answers HEAD requests through this handler, so just the real downloads are
      // counted.
      if (req.method == "GET") fetched_.push_back(name);
      auto it = files_.find(name);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      if (!it->second.slow) {
        res.set_content(it->second.bytes, "application/octet-stream");
        return;
      }
      // Announces 1 MiB but sends one byte every 5 ms, which would take well over an hour. The
      // download is therefore certain to be running when a test cancels it. The body is produced
      // after the handler has returned, so the mutex is not held meanwhile.
      res.set_content_provider(1 << 20, "application/octet-stream",
                               [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 // Returning false breaks off the body, which lets the server's
                                 // thread finish when the test ends.
                                 if (ending_) return false;
                                 std::this_thread::sleep_for(5ms);  // a trickle, not a timing assumption
                                 return sink.write("x", 1);
                               });
    });
    server_.Get(R"(/hub/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      // Here the full path is the key, as serve() and redirect() store it, unlike the files above,
      // which are known by their name alone.
      if (req.method == "GET") fetched_.push_back(req.path);
      // A redirect goes before a served file of the same path.
      if (auto moved = redirects_.find(req.path); moved != redirects_.end()) {
        res.set_redirect(moved->second);
        return;
      }
      auto it = files_.find(req.path);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second.bytes, "application/octet-stream");
    });
    // The system picks a free port. Binding happens before the thread starts, so the port is known
    // for the URLs; the constructor returns once the server runs, so no test can call it too
    // early.
    port_ = server_.bind_to_any_port("127.0.0.1");
    loop_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~FakeUnityHosts() {
    // Set before the stop, so that a trickling body ends and does not hold up the join.
    ending_ = true;
    server_.stop();
    loop_.join();
  }

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] fs::path ca_file() const { return ca_dir_ / "ca.pem"; }
  [[nodiscard]] uv::ReleaseServices services() const {
    auto s = uv::ReleaseServices::at(fmt::format("https://127.0.0.1:{}", port_));
    s.unity_download_host = "127.0.0.1";
    s.unity_hub_installer_host = "127.0.0.1";
    s.unity_hub_installer_port = static_cast<std::uint16_t>(port_);
    return s;
  }
  [[nodiscard]] std::string file_url(std::string_view name) const {
    return fmt::format("https://127.0.0.1:{}/files/{}", port_, name);
  }

  /// The editor's download of `version` ("editor") and its modules, by id.
  void offer(const std::string& version, const std::string& part, Served served, std::optional<std::string> url = {}) {
    // The file's name joins version and part, as in "2022.3.22f1-android". A URL given by the test
    // replaces just the address in the answer; the bytes are stored under the usual name all the
    // same.
    std::lock_guard lock(mutex_);
    const std::string name = version + "-" + part;
    // Copies the integrity value before the next line moves the whole component away.
    offers_[version].emplace_back(part, url.value_or(file_url(name)), served.integrity);
    files_[name] = std::move(served);
  }
  /// Answers `path` with a redirect to `location`.
  void redirect(const std::string& path, std::string location) {
    std::lock_guard lock(mutex_);
    redirects_[path] = std::move(location);
  }
  void serve(const std::string& path, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_[path] = Served{std::move(bytes)};
  }
  // Returns a copy made under the lock, because server threads may append while a test reads.
  [[nodiscard]] Strings lookups() const {
    std::lock_guard lock(mutex_);
    return lookups_;
  }
  [[nodiscard]] Strings fetched() const {
    std::lock_guard lock(mutex_);
    return fetched_;
  }

 private:
  std::string release_answer(const std::string& version) {
    std::lock_guard lock(mutex_);
    auto it = offers_.find(version);
    // An unknown version is a successful answer with no results, not an HTTP error.
    if (it == offers_.end()) return R"({"results":[],"total":0})";
    // The answer names the platform and installer type of this build, so that the install code
    // finds its own download in it.
    const uv::InstallerPlatform p = uv::InstallerPlatform::for_build();
    // Builds ',"key":"value"' with its leading comma, or nothing at all, so an absent integrity
    // value leaves no member and no stray comma behind.
    auto member = [](const std::string& key, const std::optional<std::string>& v) {
      return v ? fmt::format(R"(,"{}":{})", key, json::to_compact(json::Value(*v))) : std::string();
    };
    std::string editor;
    std::string modules;
    for (const auto& [part, url, integrity] : it->second) {
      // The part "editor" fills the download itself, and each other part becomes an entry of its
      // module list. A version without an offered editor thus has a download without a URL.
      if (part == "editor") {
        editor = member("url", url) + member("integrity", integrity);
      } else {
        if (!modules.empty()) modules += ",";
        modules += fmt::format(R"({{"id":"{}"{}{}}})", part, member("url", url), member("integrity", integrity));
      }
    }
    return fmt::format(
        R"({{"results":[{{"version":"{}","unityHubDeepLink":"unityhub://x","downloads":[{{"platform":"{}","type":"{}"{},"modules":[{}]}}]}}],"total":1}})",
        version, p.platform, p.installer_types.front(), editor, modules);
  }

  // Declared ahead of the server, which is built from the certificate and key in here.
  support::testing::TestAuthority authority_;
  TempDir ca_dir_;
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread loop_;
  // Read by the trickling body without the mutex, hence atomic.
  std::atomic<bool> ending_{false};
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::tuple<std::string, std::string, std::optional<std::string>>>> offers_;
  std::map<std::string, Served> files_;
  std::map<std::string, std::string> redirects_;
  Strings lookups_;
  Strings fetched_;
};

/// A Setup program run through a fake elevation: records the program's
/// component part and its parameters, and answers per part.
struct FakeElevation {
  // The runner is called from the program's threads, so it takes this lock before it touches the
  // records and the prepared answers.
  std::mutex mutex;
  Strings runs;  // "part /D=folder"
  std::map<std::string, std::uint32_t> codes;
  std::set<std::string> declined;

  // The returned function points back to this object, which must outlive the commands that hold
  // it. It follows that define_setup_programs may be called before or after the codes are set.
  uv::ElevatedRunner runner() {
    return [this](std::string_view program, std::string_view parameters,
                  platform::elevation::Show) -> std::expected<std::uint32_t, platform::elevation::Failure> {
      // An example with process id 4711: from "orvandel-unity-2022.3.22f1-android-4711.exe" the
      // first 15 + 11 + 1 characters are dropped, which leaves "android-4711.exe"; cutting at
      // "-4711" gives "android".
      const std::string name = fs::path(std::string(program)).filename().string();
      // orvandel-unity-{version}-{part}-{pid}.exe
      const std::string tail = name.substr(std::string("orvandel-unity-").size() + std::string(kVersion).size() + 1);
      // Looks for the hyphen together with the process id, so a part that has a hyphen in its own
      // name stays whole.
      const std::string part = tail.substr(0, tail.find('-' + std::to_string(::getpid())));
      std::lock_guard lock(mutex);
      runs.push_back(part + " " + std::string(parameters));
      // The download must still be on disk when the program is run; it may be removed afterwards.
      EXPECT_TRUE(fs::exists(std::string(program))) << program;
      // A declined run has already been noted in "runs" above, so tests see the attempt as well as
      // its failure.
      if (declined.contains(part)) {
        return std::unexpected(platform::elevation::Failure{platform::elevation::Failure::Kind::NotLaunched,
                                                            "The operation was canceled by the user. (0x800704C7)"});
      }
      // A part without a prepared code ends with 0, a success.
      auto it = codes.find(part);
      return it == codes.end() ? 0u : it->second;
    };
  }
};

/// The program's side: the dispatcher with the two commands on the fake
/// shell, a real environment folder (project database, interface
/// configuration) and the private download folders in a folder of their own.
class InstallCommands : public ::testing::Test {
 protected:
  // Opens the window but defines no commands: each test first prepares its hosts and then calls
  // define().
  InstallCommands() : dispatcher(*workers) { fake.open_window("main"); }
  // The tasks have to end before the members they use are destroyed, above all the shell and the
  // dispatcher, which are declared after the pools.
  ~InstallCommands() override { join_tasks(); }

  // Without a placer the arms take the system's own way, which unpacks archives. The configuration
  // text is written first, because the state that reads it is made right after.
  void define(std::optional<uv::ComponentPlacer> placer = std::nullopt, std::string_view config = "{}") {
    write_file(root / "velmoth/gui-config.json", config);
    auto& state = fake.app()->state();
    EXPECT_TRUE(state.manage(velmoth_vpm::io::DefaultEnvironmentIo(root.path())).has_value());
    config_state = std::make_shared<orvandel::state::GuiConfigState>(velmoth_vpm::io::DefaultEnvironmentIo(root.path()),
                                                                     *blocking);
    EXPECT_TRUE(state.manage_shared(config_state).has_value());
    // Uses the real HTTP client with the fake authority, so the TLS path is exercised as well.
    auto client = orvandel::state::new_http_client({.ca_file = hosts.ca_file()});
    EXPECT_TRUE(client.has_value());
    if (client) {
      EXPECT_TRUE(state.manage(std::move(*client)).has_value());
    }
    EXPECT_TRUE(state.manage(hosts.services()).has_value());
    platform::known_folder::Sources folders;
    // Program files and home both lead to one temporary folder and other names are unset, so an
    // install can't touch the real home of the user running the tests.
    folders.env = [this](std::string_view name) -> std::optional<std::string> {
      if (name == "PROGRAMFILES" || name == "HOME") return programs.path().string();
      return std::nullopt;
    };
    folders.home_from_user_database = [] { return std::nullopt; };
    // Takes its copy of the folder sources here, before they are moved into the arms below. There
    // are no mount points, so those of the machine play no part.
    uv::GuardSources guard{.folders = folders, .mount_points = [] { return std::vector<fs::path>{}; }};
    // A wait limit of 0 ms means that a database in use is given up at once. The clock is the
    // manual one, so a pause between download attempts lasts until a test moves it.
    uv::define_unity_install_arms(dispatcher, *blocking,
                                  {.clock = manual.clock(),
                                   .placer = std::move(placer),
                                   .temporary_folder = temporary.path(),
                                   .connect = {.wait_limit = 0ms, .poll = 1ms},
                                   .folders = std::move(folders),
                                   .guard = std::move(guard)});
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  }
  void define_setup_programs() { define(uv::setup_program_placer(elevation.runner())); }

  void join_tasks() {
    // The workers go first, while the blocking pool that the dispatcher's commands also use still
    // exists. No command can be called after this.
    workers.reset();
    blocking.reset();
  }

  /// Starts a command on channel "run" and waits for its finished event.
  shell::FakeAnswer run(std::string command, const std::string& args) {
    // Shared with the listener, which stays registered after this function returns. A later run in
    // the same test sends "run:finished" to the older listeners too, and a second set_value on
    // their promises would throw; the flag prevents that.
    auto promise = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    // Registered before the call, so even a run that finishes at once is noticed.
    fake.app()->listen("run:finished",
                       [promise, once](const shell::Event&) { std::call_once(*once, [&] { promise->set_value(); }); });
    auto answer = fake.call(std::move(command), j(args)).wait();
    // A refused call sends no finished event, and waiting for one would cost the full two minutes.
    if (answer.ok) {
      EXPECT_EQ(promise->get_future().wait_for(2min), std::future_status::ready);
    }
    return answer;
  }
  shell::FakeAnswer install(const std::string& modules, std::optional<std::string> unity_path = std::nullopt,
                            std::string version = kVersion) {
    // "modules" is inserted as JSON text, for instance ["android","ios"]. The closing brace is
    // added at the end, so that unityPath can be left out entirely: absent means a full install,
    // present means modules for an existing editor.
    std::string args =
        fmt::format(R"({{"channel":"run","version":{},"modules":{})", json::to_compact(json::Value(version)), modules);
    if (unity_path) args += fmt::format(R"(,"unityPath":{})", json::to_compact(json::Value(*unity_path)));
    return run("unity_install_direct", args + "}");
  }

  /// The run's events without the downloader's own: progress texts,
  /// "phase:<name>" (not "downloading"), "changed:<version>",
  /// "finished:Success" or "finished:<message>", "cancelled".
  Strings events() const {
    // Turns the delivered events into short lines in their order, so a test can compare a whole
    // run at once.
    Strings out;
    for (const auto& e : fake.delivered("main")) {
      const json::Value payload = e.payload();
      if (e.name == "run:progress") {
        const std::string text(payload.if_string()->view());
        // The downloader's texts begin with "Download" and are left out, as is the phase
        // "downloading" below, because their number depends on timing.
        if (!text.starts_with("Download")) out.push_back(text);
      } else if (e.name == "unity-install-progress") {
        const std::string phase(payload.if_object()->find("phase")->if_string()->view());
        if (phase != "downloading") out.push_back("phase:" + phase);
      } else if (e.name == "unity-modules-changed") {
        out.push_back("changed:" + std::string(payload.if_string()->view()));
      } else if (e.name == "run:finished") {
        const json::Object& o = *payload.if_object();
        const std::string type(o.find("type")->if_string()->view());
        // A failure carries its text in value.message, while a success has no value to look into,
        // so the type decides before anything is read.
        out.push_back(type == "Success"
                          ? "finished:Success"
                          : "finished:" +
                                std::string(o.find("value")->if_object()->find("message")->if_string()->view()));
      } else if (e.name == "run:cancelled") {
        out.push_back("cancelled");
      }
    }
    return out;
  }
  /// Every "unity-install-progress" version seen.
  std::set<std::string> progress_versions() const {
    std::set<std::string> out;
    for (const auto& e : fake.delivered("main")) {
      if (e.name == "unity-install-progress")
        out.insert(std::string(e.payload().if_object()->find("version")->if_string()->view()));
    }
    return out;
  }

  Strings records() const {
    // Opens the database for this one reading and lets go of it on return; a connection kept open
    // would make the registry step fail with "in use".
    auto db = velmoth_litedb::ProjectDatabase::connect(root.path());
    EXPECT_TRUE(db.has_value());
    Strings out;
    if (!db) return out;
    for (const auto& r : env::get_unity_installations(db->db)) {
      const auto* path = r.document.get("Path");
      const auto* version = r.document.get("Version");
      // A "?" stands for a missing field, such as the version of a record made by store_record.
      out.push_back((path && path->as_string() ? *path->as_string() : "?") + " " +
                    (version && version->as_string() ? *version->as_string() : "?"));
    }
    return out;
  }
  void store_record(const std::string& path) const {
    // Records the path without a version, and saves, since the other side reads the database from
    // disk. A test must have created the editor's file itself.
    auto db = velmoth_litedb::ProjectDatabase::connect(root.path());
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(env::add_unity_installation(db->db, path, std::nullopt, false).has_value());
    ASSERT_TRUE(db->save().has_value());
  }
  [[nodiscard]] bool temporary_is_empty() const { return fs::is_empty(temporary.path()); }
  // The place of an install without unityPath and without an override: the fixed folders below the
  // base, then the version.
  [[nodiscard]] fs::path default_install() const { return programs / "Unity/Hub/Editor" / kVersion; }
  [[nodiscard]] std::string slash_d(const fs::path& folder) const { return "/D=" + folder.string(); }

  TempDir root;       // the environment: project database, interface configuration
  TempDir programs;   // the program files stand-in and the home folder
  TempDir temporary;  // where the private download folders are made
  FakeUnityHosts hosts;
  FakeElevation elevation;
  support::log::CaptureSink log;
  support::tasks::ManualClock manual;  // the downloader's pauses
  std::shared_ptr<orvandel::state::GuiConfigState> config_state;
  // Both pools are held by pointer so that join_tasks can end them before the test looks at the
  // final state.
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

// ---- the rules ----

TEST(InstallRules, InstallerUrlMustBeHttpsOnTheOneHost) {
  // The host must match as a whole, not as an ending: a prefix such as "cdn." or "evil" and a
  // suffix behind the name are both refused. Letter case and the port do not matter.
  struct Case {
    const char* url;
    const char* error;  // none: accepted
  } cases[] = {
      {"https://download.unity3d.com/x/Unity.tar.xz?a=1", nullptr},
      {"https://DOWNLOAD.Unity3D.com:8443/x", nullptr},
      {"http://download.unity3d.com/x", "Download URL must be https"},
      {"https://cdn.download.unity3d.com/x", "Refusing to download from untrusted host: cdn.download.unity3d.com"},
      {"https://download.unity3d.com.evil.example/x",
       "Refusing to download from untrusted host: download.unity3d.com.evil.example"},
      {"https://evildownload.unity3d.com/x", "Refusing to download from untrusted host: evildownload.unity3d.com"},
      {"https://download.unity3d.com@evil.example/x", "Refusing to download from untrusted host: evil.example"},
      {"https:///x", "Refusing to download from untrusted host: x"},
      {"https://[::1/x", "Download URL is malformed"},
      {"not a url", "Download URL is malformed"},
      {"", "Download URL is malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto checked = uv::check_installer_url(c.url, "download.unity3d.com");
    if (c.error == nullptr) {
      EXPECT_TRUE(checked.has_value());
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().text(), c.error);
    }
  }
}

TEST(InstallRules, DigestForms) {
  TempDir dir;
  const std::string content = "installer bytes";
  write_file(dir / "f", content);
  // The 16 raw bytes; the hex form made from them below has 32 characters.
  const std::string md5 = crypto::digest_of(crypto::DigestAlgorithm::Md5, content);
  std::string upper_hex = crypto::to_hex(md5);
  std::transform(upper_hex.begin(), upper_hex.end(), upper_hex.begin(), ::toupper);
  // 2 + 30 = 32 bytes, the length of a digest in hex, but not valid UTF-8 and so not text at all.
  const std::string raw32 = "\xff\xfe" + std::string(30, 'a');
  auto b64 = [](std::string_view bytes) { return crypto::base64_encode(bytes); };
  auto sha = [&](crypto::DigestAlgorithm a) { return b64(crypto::digest_of(a, content)); };
  constexpr const char* kMismatch =
      "Downloaded installer failed its integrity check (md5 mismatch) — refusing to run it. Try again.";
  constexpr const char* kMalformed = "Malformed integrity value from Unity's API";
  // For MD5, 16 decoded bytes are the digest and 32 are its hex text in either letter case; other
  // lengths, like the 20 here, are malformed. The Base64 of 16 bytes has 24 characters, so cutting
  // it to 22 drops the padding, which is refused too. SHA values have to be as long as their
  // digest.
  struct Case {
    std::string what;
    std::string integrity;
    bool checked;
    const char* error;
  } cases[] = {
      {"md5 of 16 bytes", "md5-" + b64(md5), true, nullptr},
      {"md5 as 32 hex characters in capitals", "md5-" + b64(upper_hex), true, nullptr},
      {"md5 of other bytes", "md5-" + b64(std::string(16, 'x')), true, kMismatch},
      {"32 characters of text that are not the digest", "md5-" + b64(std::string(32, 'a')), true, kMismatch},
      {"md5- alone", "md5-", true, kMalformed},
      {"non-canonical Base64", "md5-" + b64(md5).substr(0, 22), true, kMalformed},
      {"32 bytes that are not UTF-8", "md5-" + b64(raw32), true, kMalformed},
      {"a wrong length", "md5-" + b64(std::string(20, 'x')), true, kMalformed},
      {"sha256", "sha256-" + sha(crypto::DigestAlgorithm::Sha256), true, nullptr},
      {"sha384", "sha384-" + sha(crypto::DigestAlgorithm::Sha384), true, nullptr},
      {"sha512", "sha512-" + sha(crypto::DigestAlgorithm::Sha512), true, nullptr},
      {"sha256 mismatch", "sha256-" + b64(crypto::digest_of(crypto::DigestAlgorithm::Sha256, "other")), true,
       "Downloaded installer failed its integrity check (sha256 mismatch) — refusing to run it. Try again."},
      {"sha256 of the md5 length", "sha256-" + b64(md5), true, kMalformed},
      {"an unknown prefix", "crc32-AAAAAA==", false, nullptr},
      {"an empty string", "", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Depends on the prefix alone, so "md5-" with nothing behind it counts as checked and then
    // fails as malformed. An unknown prefix or an empty value is not checked and passes.
    EXPECT_EQ(uv::integrity_is_checked(c.integrity), c.checked);
    auto verified = uv::verify_installer_digest(dir / "f", c.integrity);
    if (c.error == nullptr) {
      EXPECT_TRUE(verified.has_value()) << verified.error().text();
    } else {
      ASSERT_FALSE(verified.has_value());
      EXPECT_EQ(verified.error().text(), c.error);
    }
  }
  // An unchecked form never reads the file; a checked one names it when it is gone.
  EXPECT_TRUE(uv::verify_installer_digest(dir / "missing", "crc32-AAAAAA==").has_value());
  // Here the prefix is a known one, so the file has to be opened, and the error carries its path.
  auto missing = uv::verify_installer_digest(dir / "missing", "md5-" + b64(md5));
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(std::string(missing.error().text()), HasSubstr("missing"));
}

TEST(InstallRules, InstallFolderOfACall) {
  // Stands for the program files folder, so the expected paths do not depend on the machine.
  auto program_files = [] { return std::expected<fs::path, support::error::IoError>(fs::path("/home/u")); };
  // Covers the three sources of the folder. The default base gets Unity/Hub/Editor and the version
  // below it; an override gets just the version; unityPath yields the folder two levels up,
  // whatever version is asked for, so /data/Unity/2021.3.1f1/Editor/Unity gives
  // /data/Unity/2021.3.1f1.
  struct Case {
    std::string what;
    std::string version;
    Strings modules;
    std::optional<std::string> unity_path;
    std::optional<std::string> override_dir;
    const char* folder;  // none: refused with `error`
    const char* error;
  } cases[] = {
      {"default base", kVersion, {"android"}, {}, {}, "/home/u/Unity/Hub/Editor/2022.3.22f1", nullptr},
      {"trimmed override", kVersion, {}, {}, "  /data/Unity \t", "/data/Unity/2022.3.22f1", nullptr},
      {"blank override", kVersion, {}, {}, "   ", "/home/u/Unity/Hub/Editor/2022.3.22f1", nullptr},
      {"unityPath", kVersion, {"ios"}, "/data/Unity/2021.3.1f1/Editor/Unity", {}, "/data/Unity/2021.3.1f1", nullptr},
      {"shallow unityPath", kVersion, {}, "/Editor/Unity", {}, "/", nullptr},
      {"unityPath without parent", kVersion, {}, "", {}, nullptr, "invalid Unity.exe path"},
      {"unityPath at the root",
       kVersion,
       {},
       "/Unity",
       {},
       nullptr,
       "Unity.exe isn't nested under a versioned install root"},
      {"unityPath alone", kVersion, {}, "Unity", {}, nullptr, "Unity.exe isn't nested under a versioned install root"},
      {"relative unityPath",
       kVersion,
       {},
       "a/Editor/Unity",
       {},
       nullptr,
       "Unity.exe path must be absolute: \"a/Editor/Unity\""},
      {"unparsable but plain version", "weird-1", {}, {}, {}, "/home/u/Unity/Hub/Editor/weird-1", nullptr},
      {"IOS in capitals", kVersion, {"IOS"}, {}, {}, "/home/u/Unity/Hub/Editor/2022.3.22f1", nullptr},
      {"version with a separator",
       "../../etc",
       {},
       {},
       {},
       nullptr,
       "invalid version \"../../etc\": only ASCII letters, digits, \".\", \"-\" and \"_\" are allowed"},
      {"version dot-dot",
       "..",
       {},
       {},
       {},
       nullptr,
       "invalid version \"..\": only ASCII letters, digits, \".\", \"-\" and \"_\" are allowed"},
      {"empty version",
       "",
       {},
       {},
       {},
       nullptr,
       "invalid version \"\": only ASCII letters, digits, \".\", \"-\" and \"_\" are allowed"},
      {"module with a dot",
       kVersion,
       {"android", ".."},
       {},
       {},
       nullptr,
       "invalid module id \"..\": only ASCII letters, digits, \"-\" and \"_\" are allowed"},
      {"module with a slash",
       kVersion,
       {"a/b"},
       "/x/y/Unity",
       {},
       nullptr,
       "invalid module id \"a/b\": only ASCII letters, digits, \"-\" and \"_\" are allowed"},
  };
  // A version or module id becomes part of file names, so both are limited to plain characters.
  // Dots are allowed in versions but ".." is refused, and a module id may have no dot at all. The
  // ids are checked even when unityPath already settles the folder.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto request = uv::editor_install_request(c.version, c.modules, c.unity_path, c.override_dir, program_files);
    if (c.folder != nullptr) {
      ASSERT_TRUE(request.has_value()) << request.error().text();
      EXPECT_EQ(request->install_folder, fs::path(c.folder));
      // The presence of unityPath alone makes it a modules-only request; the module list may be
      // empty in both kinds.
      EXPECT_EQ(request->modules_only, c.unity_path.has_value());
      EXPECT_EQ(request->modules, c.modules);
    } else {
      ASSERT_FALSE(request.has_value());
      EXPECT_EQ(request.error().text(), c.error);
    }
  }
}

TEST(InstallRules, ComponentLabels) {
  // No id stands for the editor itself. Known ids are matched by exact letter case, and others are
  // shown as they came.
  EXPECT_EQ(uv::component_label(std::nullopt), "the Unity Editor");
  EXPECT_EQ(uv::component_label("ios"), "iOS Build Support");
  EXPECT_EQ(uv::component_label("android"), "Android Build Support");
  EXPECT_EQ(uv::component_label("IOS"), "IOS");
  EXPECT_EQ(uv::component_label("webgl"), "webgl");
}

// ---- the runs through Setup programs ----

TEST_F(InstallCommands, RunsWithTheirEventsInOrder) {
  // The four components differ in their integrity value: two with a matching MD5, one without any,
  // and one with an unknown prefix. The last two run without a "Verifying" step.
  const std::string editor_bytes = "editor setup";
  hosts.offer(kVersion, "editor", {editor_bytes, md5_integrity(editor_bytes)});
  hosts.offer(kVersion, "android", {"android setup", md5_integrity("android setup")});
  hosts.offer(kVersion, "ios", {"ios setup"});
  hosts.offer(kVersion, "webgl", {"webgl setup", "sha999-unknown"});
  define_setup_programs();
  const fs::path target = default_install();
  // An editor of another version than the one requested. Its folder is used as it is, and the
  // modules of 2022.3.22f1 go into it.
  const std::string other = (root / "Other/2021.3.1f1/Editor/Unity").string();
  write_file(other, "editor");
  // Modules are accepted only for an editor that exists on disk and is recorded, so both are
  // prepared here.
  store_record(other);

  // "runs" lists the Setup programs in the order they were started, and "lookups" how often the
  // release service was asked: once for each component that was begun, so 4 for the editor with
  // three modules, and 0 for an empty list.
  struct Case {
    std::string what;
    std::string modules;
    std::optional<std::string> unity_path;
    // Changes the fake elevation just before the case; empty when nothing is needed.
    std::function<void()> before;
    Strings events;
    Strings runs;
    std::size_t lookups;
  } cases[] = {
      {"empty modules with unityPath",
       "[]",
       other,
       {},
       {"phase:done", "changed:2022.3.22f1", "finished:Success"},
       {},
       0},
      {"the editor then three modules",
       R"(["android","ios","webgl"])",
       {},
       {},
       {"Installing Unity 2022.3.22f1 — the Unity Editor",
        "Verifying checksum…",
        "phase:verifying",
        "Installing — see the Unity Setup window…",
        "phase:installing",
        "the Unity Editor installed.",
        "Installing Unity 2022.3.22f1 — Android Build Support",
        "Verifying checksum…",
        "phase:verifying",
        "Installing — see the Unity Setup window…",
        "phase:installing",
        "Android Build Support installed.",
        "Installing Unity 2022.3.22f1 — iOS Build Support",
        "Installing — see the Unity Setup window…",
        "phase:installing",
        "iOS Build Support installed.",
        "Installing Unity 2022.3.22f1 — webgl",
        "Installing — see the Unity Setup window…",
        "phase:installing",
        "webgl installed.",
        "phase:done",
        "changed:2022.3.22f1",
        "finished:Success"},
       {"editor " + slash_d(target), "android " + slash_d(target), "ios " + slash_d(target),
        "webgl " + slash_d(target)},
       4},
      {"an unknown module between two good ones",
       R"(["android","nope","ios"])",
       other,
       {},
       {"Installing Unity 2022.3.22f1 — Android Build Support", "Verifying checksum…", "phase:verifying",
        "Installing — see the Unity Setup window…", "phase:installing", "Android Build Support installed.",
        "Installing Unity 2022.3.22f1 — nope", "Installing Unity 2022.3.22f1 — iOS Build Support",
        "Installing — see the Unity Setup window…", "phase:installing", "iOS Build Support installed.",
        "changed:2022.3.22f1", "finished:Unity 2022.3.22f1 doesn't offer a nope module for Linux"},
       {"android " + slash_d(root / "Other/2021.3.1f1"), "ios " + slash_d(root / "Other/2021.3.1f1")},
       3},
      {"IOS in capitals is not ios",
       R"(["IOS"])",
       other,
       {},
       {"Installing Unity 2022.3.22f1 — IOS", "changed:2022.3.22f1",
        "finished:Unity 2022.3.22f1 doesn't offer a IOS module for Linux"},
       {},
       1},
      {"the editor ends with code 2",
       R"(["android"])",
       {},
       [this] { elevation.codes["editor"] = 2; },
       {"Installing Unity 2022.3.22f1 — the Unity Editor", "Verifying checksum…", "phase:verifying",
        "Installing — see the Unity Setup window…", "phase:installing", "changed:2022.3.22f1",
        "finished:the Unity Editor installer exited with code 2"},
       {"editor " + slash_d(target)},
       1},
      {"the permission prompt declined",
       "[]",
       {},
       [this] {
         // The fake keeps its answers from case to case, so the exit code of the case before is
         // dropped first.
         elevation.codes.clear();
         elevation.declined.insert("editor");
       },
       {"Installing Unity 2022.3.22f1 — the Unity Editor", "Verifying checksum…", "phase:verifying",
        "Installing — see the Unity Setup window…", "phase:installing", "changed:2022.3.22f1", kDeclined},
       {"editor " + slash_d(target)},
       1},
  };
  // The failing cases show two rules. A module that fails does not stop the ones after it: ios is
  // still installed after "nope", and the error comes at the end in place of "phase:done". An
  // editor that fails ends the run, so android is not even looked up. "changed" is sent in all of
  // these cases, since something may have been placed.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before) c.before();
    fake.clear_delivered();
    elevation.runs.clear();
    // The server counts over the whole test, so each case compares with the count at its start.
    const std::size_t lookups_before = hosts.lookups().size();
    auto answer = install(c.modules, c.unity_path);
    ASSERT_TRUE(answer.ok) << answer.json;
    // The answer says just that the run was started; how it went comes with the events, even for a
    // failure.
    EXPECT_EQ(answer.json, R"({"type":"Started"})");
    EXPECT_EQ(events(), c.events);
    EXPECT_EQ(elevation.runs, c.runs);
    EXPECT_EQ(hosts.lookups().size() - lookups_before, c.lookups);
    // The downloaded programs are removed after success and failure alike.
    EXPECT_TRUE(temporary_is_empty());
    for (const std::string& v : progress_versions()) EXPECT_EQ(v, kVersion);
  }
}

// An installer can report failure and still leave a working folder behind, so the registry step
// must run even then. The run itself still ends with the error.
TEST_F(InstallCommands, EditorFailureStillRegistersAnEditorLeftInPlace) {
  hosts.offer(kVersion, "editor", {"setup"});
  elevation.codes["editor"] = 2;
  define_setup_programs();
  const fs::path executable = default_install() / "Editor/Unity";
  // Put there before the call. The Setup way does not refuse an existing editor, so the run gets
  // as far as the installer and its code 2.
  write_file(executable, "left by the installer");
  auto answer = install("[]");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(events().back(), "finished:the Unity Editor installer exited with code 2");
  EXPECT_EQ(records(), Strings{executable.string() + " 2022.3.22f1"});
}

TEST_F(InstallCommands, RefusedCallsStartNothing) {
  define_setup_programs();
  // Two paths without a versioned folder above them, a module id with a path in it, and a version
  // with one. All are wrong by their text alone and so are refused in the answer.
  for (const auto& [modules, path, version] :
       std::vector<std::tuple<std::string, std::optional<std::string>, std::string>>{
           {"[]", std::string(""), kVersion},
           {"[]", std::string("/Unity"), kVersion},
           {R"(["../x"])", std::nullopt, kVersion},
           {"[]", std::nullopt, "2022.3.22f1/../../x"}}) {
    auto answer = install(modules, path, version);
    EXPECT_FALSE(answer.ok);
  }
  // No event of any kind was sent, so the page has nothing to clean up after a refused call.
  EXPECT_TRUE(fake.delivered("main").empty());
  EXPECT_TRUE(hosts.lookups().empty());
}

TEST_F(InstallCommands, ModulesGoOnlyIntoARegisteredEditor) {
  hosts.offer(kVersion, "android", {"android setup"});
  define_setup_programs();
  const fs::path editor = root / "E/2022.3.22f1/Editor/Unity";
  write_file(editor, "editor");
  // An editor on disk without a record, a path with no file, and a path with ".." in it. The third
  // leads to the same file as the first but is refused for its form.
  struct Case {
    std::string unity_path;
    std::string message;
  } cases[] = {
      {editor.string(), "refusing to install modules: " + editor.string() + " isn't a registered Unity editor"},
      {(root / "E/missing/Editor/Unity").string(), "Unity.exe wasn't found at that path"},
      {(root / "E/2022.3.22f1/Editor/../Editor/Unity").string(),
       "refusing to install modules: Unity.exe isn't nested under a versioned install root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unity_path);
    fake.clear_delivered();
    auto answer = install(R"(["android"])", c.unity_path);
    ASSERT_TRUE(answer.ok) << answer.json;
    // Unlike a malformed call these are started, and the refusal arrives as the single event,
    // without "changed".
    EXPECT_EQ(events(), Strings{"finished:" + c.message});
  }
  EXPECT_TRUE(hosts.fetched().empty());
  EXPECT_TRUE(elevation.runs.empty());

  // The same call with the record in place now succeeds, so the missing record was the one reason
  // for the first refusal.
  store_record(editor.string());
  fake.clear_delivered();
  ASSERT_TRUE(install(R"(["android"])", editor.string()).ok);
  EXPECT_EQ(events().back(), "finished:Success");
  EXPECT_EQ(elevation.runs, Strings{"android " + slash_d(root / "E/2022.3.22f1")});
}

TEST_F(InstallCommands, DigestMismatchRunsNothing) {
  // The integrity value belongs to other bytes than the ones served.
  hosts.offer(kVersion, "editor", {"tampered setup", md5_integrity("genuine setup")});
  define_setup_programs();
  auto answer = install("[]");
  ASSERT_TRUE(answer.ok) << answer.json;
  // The run reaches the verifying phase but not the installing one.
  EXPECT_THAT(events(), ElementsAre("Installing Unity 2022.3.22f1 — the Unity Editor", "Verifying checksum…",
                                    "phase:verifying", "changed:2022.3.22f1",
                                    "finished:Downloaded installer failed its integrity check (md5 mismatch) — "
                                    "refusing to run it. Try again."));
  EXPECT_TRUE(elevation.runs.empty());
  // The rejected file is removed, not kept for another try.
  EXPECT_TRUE(temporary_is_empty());
  EXPECT_TRUE(records().empty());
}

TEST_F(InstallCommands, UntrustedUrlIsRefusedBeforeAnyDownload) {
  // The first URL has the wrong scheme. The second names "localhost", which reaches the same
  // server but is not the expected text 127.0.0.1.
  hosts.offer(kVersion, "editor", {"setup"}, fmt::format("http://127.0.0.1:{}/files/x", hosts.port()));
  hosts.offer(kVersion, "android", {"setup"}, fmt::format("https://localhost:{}/files/x", hosts.port()));
  define_setup_programs();
  write_file(root / "E/2022.3.22f1/Editor/Unity", "editor");
  store_record((root / "E/2022.3.22f1/Editor/Unity").string());
  auto answer = install(R"(["android"])", (root / "E/2022.3.22f1/Editor/Unity").string());
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(events().back(), "finished:Refusing to download from untrusted host: localhost");
  answer = install("[]");
  EXPECT_EQ(events().back(), "finished:Download URL must be https");
  // The URL is judged before any request, so the server saw no download at all, though it was
  // asked for the release both times.
  EXPECT_TRUE(hosts.fetched().empty());
  EXPECT_TRUE(temporary_is_empty());
}

TEST_F(InstallCommands, CancelDuringTheDownloadLeavesNothing) {
  // The third value makes this body trickle, so the download can't finish before the cancel.
  hosts.offer(kVersion, "editor", {"", std::nullopt, true});
  define_setup_programs();
  auto downloading = std::make_shared<std::promise<void>>();
  auto once = std::make_shared<std::once_flag>();
  // The first progress event shows that the run has come as far as the download. Later ones must
  // not set the promise again.
  fake.app()->listen("unity-install-progress", [downloading, once](const shell::Event&) {
    std::call_once(*once, [&] { downloading->set_value(); });
  });
  // Calls the command directly, because run() would wait for a finished event, and a cancelled run
  // ends with "cancelled".
  auto answer =
      fake.call("unity_install_direct", j(R"({"channel":"run","version":"2022.3.22f1","modules":["android"]})")).wait();
  ASSERT_TRUE(answer.ok) << answer.json;
  ASSERT_EQ(downloading->get_future().wait_for(1min), std::future_status::ready);
  // The private download folder exists at this point, so finding it gone at the end means
  // something.
  EXPECT_FALSE(temporary_is_empty());
  ASSERT_TRUE(fake.page_emit("main", "run:cancel", json::Value()).has_value());
  // Waits for the cancelled task to end. Its last event and the removal of its folder come after
  // the cancel, so checking earlier would be a race.
  join_tasks();
  const Strings seen = events();
  EXPECT_EQ(seen.front(), "Installing Unity 2022.3.22f1 — the Unity Editor");
  EXPECT_EQ(seen.back(), "cancelled");
  // Nothing was placed, so other parts of the interface are not told to look again.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "changed:2022.3.22f1"), 0);
  EXPECT_TRUE(temporary_is_empty());
  EXPECT_TRUE(elevation.runs.empty());
  EXPECT_TRUE(records().empty());
}

// ---- this system's archives ----

TEST_F(InstallCommands, ArchivesAreCheckedUnpackedAndTheEditorRegistered) {
  TempDir build;
  // The editor's file carries mode 0755, as a program needs it. The Android archive uses the same
  // top folder, so both must be merged into one tree.
  support::testing::write_archive(build / "editor.tar.xz",
                                  {support::testing::ArchiveEntry::file("Editor/Unity", "#!/bin/sh\n", 0755),
                                   support::testing::ArchiveEntry::file("Editor/Data/x", "data")},
                                  support::testing::ArchiveCompression::Xz);
  support::testing::write_archive(
      build / "android.tar.gz",
      {support::testing::ArchiveEntry::file("Editor/Data/PlaybackEngines/AndroidPlayer/a.so", "so")},
      support::testing::ArchiveCompression::Gzip);
  const std::string editor = read_file(build / "editor.tar.xz");
  const std::string android = read_file(build / "android.tar.gz");
  // One archive is checked by SHA-256 and the other by MD5, so both ways are used in a full run.
  hosts.offer(kVersion, "editor",
              {editor, "sha256-" + crypto::base64_encode(crypto::digest_of(crypto::DigestAlgorithm::Sha256, editor))});
  hosts.offer(kVersion, "android", {android, md5_integrity(android)});
  // No placer is given, so the archives are unpacked by the real code and no elevation is
  // involved.
  define();

  auto answer = install(R"(["android"])");
  ASSERT_TRUE(answer.ok) << answer.json;
  // The same order as with Setup programs, except that the text does not speak of a Setup window.
  EXPECT_EQ(events(), (Strings{"Installing Unity 2022.3.22f1 — the Unity Editor", "Verifying checksum…",
                               "phase:verifying", "Installing…", "phase:installing", "the Unity Editor installed.",
                               "Installing Unity 2022.3.22f1 — Android Build Support", "Verifying checksum…",
                               "phase:verifying", "Installing…", "phase:installing", "Android Build Support installed.",
                               "phase:done", "changed:2022.3.22f1", "finished:Success"}));
  const fs::path install_folder = default_install();
  EXPECT_EQ(read_file(install_folder / "Editor/Data/x"), "data");
  // The module's file lies next to the editor's data, so the second archive added to the folder
  // and did not replace it.
  EXPECT_EQ(read_file(install_folder / "Editor/Data/PlaybackEngines/AndroidPlayer/a.so"), "so");
  // The record names the executable, not the folder, together with the version.
  EXPECT_EQ(records(), Strings{(install_folder / "Editor/Unity").string() + " 2022.3.22f1"});
  EXPECT_TRUE(temporary_is_empty());

  // Again: the editor is there, so it is refused before its download, and
  // the registry gains nothing.
  const std::size_t fetched = hosts.fetched().size();
  fake.clear_delivered();
  answer = install("[]");
  ASSERT_TRUE(answer.ok);
  // Refused after the component was announced but before its download; "changed" is sent all the
  // same.
  EXPECT_EQ(events(), (Strings{"Installing Unity 2022.3.22f1 — the Unity Editor", "changed:2022.3.22f1",
                               "finished:Unity 2022.3.22f1 is already installed at " + install_folder.string()}));
  EXPECT_EQ(hosts.fetched().size(), fetched);
  EXPECT_EQ(records().size(), 1u);
}

TEST_F(InstallCommands, ACorruptArchiveLeavesTheInstallFolderAsItWas) {
  TempDir build;
  // The first entry is good and the second leads out of the folder, so the archive is found bad at
  // a point where some of it may have been unpacked.
  support::testing::write_archive(build / "editor.tar",
                                  {support::testing::ArchiveEntry::file("Editor/Unity", "x", 0755),
                                   support::testing::ArchiveEntry::file("../escape", "x")});
  hosts.offer(kVersion, "editor", {read_file(build / "editor.tar")});
  define();
  auto answer = install("[]");
  ASSERT_TRUE(answer.ok);
  EXPECT_THAT(events().back(), HasSubstr("refusing entry ../escape"));
  EXPECT_FALSE(fs::exists(default_install()));
  // The parent folder exists but is empty, so no partly unpacked folder was left beside the final
  // place either.
  EXPECT_TRUE(fs::is_empty(default_install().parent_path()));
  EXPECT_TRUE(temporary_is_empty());
  EXPECT_TRUE(records().empty());
}

// ---- the registry step ----

TEST_F(InstallCommands, RegistryStep) {
  define();
  // Calls the registry step directly with services made by hand. With a wait limit of 0 ms, a
  // database in use is reported at once.
  uv::InstallServices services;
  services.environment_root = root.path();
  services.connect = {.wait_limit = 0ms, .poll = 1ms};
  const fs::path install_folder = programs / "Editor" / kVersion;
  const std::string executable = (install_folder / "Editor/Unity").string();
  write_file(executable, "editor");

  // The executable exists here, so it is the unreadable version that prevents the record. The next
  // call is the reverse: a good version with no executable.
  uv::register_installed_editor(services, install_folder, "not a version");
  EXPECT_TRUE(records().empty());
  uv::register_installed_editor(services, programs / "Missing", kVersion);
  EXPECT_TRUE(records().empty());

  // The path is recorded already, without a version. The step adds no second record and leaves the
  // old one as it was, which shows below as "?".
  store_record(executable);
  uv::register_installed_editor(services, install_folder, kVersion);
  EXPECT_EQ(records().size(), 1u);

  // Another letter case is another path.
  const fs::path upper = programs / "EDITOR" / kVersion;
  // A separate file, since this test expects a file system that tells letter cases apart.
  write_file(upper / "Editor/Unity", "editor");
  uv::register_installed_editor(services, upper, kVersion);
  EXPECT_EQ(records(), (Strings{executable + " ?", (upper / "Editor/Unity").string() + " 2022.3.22f1"}));

  const fs::path third = programs / "Third" / kVersion;
  write_file(third / "Editor/Unity", "editor");
  {
    // Keeps the database open for the length of this block, so the step can't get it. It returns
    // normally and leaves a warning, because an editor that was installed should not count as
    // failed for want of a record.
    auto held = velmoth_litedb::ProjectDatabase::connect(root.path());
    ASSERT_TRUE(held.has_value());
    uv::register_installed_editor(services, third, kVersion);
  }
  // The block has ended and released the database, so records() can open it. The third editor is
  // not in it.
  EXPECT_EQ(records().size(), 2u);
  const Strings warnings = log.messages(support::log::Level::Warn);
  ASSERT_FALSE(warnings.empty());
  EXPECT_THAT(warnings.back(), HasSubstr("failed to register installed Unity 2022.3.22f1 in the local database: "));
  EXPECT_THAT(warnings.back(), HasSubstr(velmoth_litedb::DATABASE_IN_USE));
}

// ---- Unity Hub ----

TEST_F(InstallCommands, UnityHubArrivesWhereTheLookupFindsIt) {
  // Served under the standard path, which is used because the configuration names no other.
  hosts.serve(std::string(uv::UNITY_HUB_INSTALLER_PATH), "hub program");
  define();
  auto answer = run("unity_hub_install_direct", R"({"channel":"run"})");
  ASSERT_TRUE(answer.ok) << answer.json;
  // The Hub has no integrity value to compare, so there is no verifying step, and no "changed"
  // either, which concerns editors and their modules.
  EXPECT_EQ(events(), (Strings{"Installing Unity Hub", "Installing Unity Hub…", "phase:installing",
                               "Unity Hub installed.", "phase:done", "finished:Success"}));
  // The progress events need a version; for the Hub they carry this fixed word in its place.
  EXPECT_EQ(progress_versions(), std::set<std::string>{"unity-hub"});
  const fs::path hub = programs / "Applications/UnityHub.AppImage";
  EXPECT_EQ(read_file(hub), "hub program");
  struct stat st {};
  ASSERT_EQ(::stat(hub.c_str(), &st), 0);
  // The mask covers the permission bits and the three special ones. The file has to be executable,
  // which a plain download is not.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_TRUE(temporary_is_empty());

  // Empty settings hold no path, so the Hub can be found just through the built-in places below
  // this home folder. That ties the place of the install to the place of the lookup.
  velmoth_vpm::environment::VpmSettings settings;
  const auto candidates = env::default_unity_hub_locations(platform::path::native_style, programs.path());
  EXPECT_EQ(env::find_unity_hub(settings, velmoth_vpm::io::DefaultEnvironmentIo(root.path()), candidates),
            std::optional<std::string>(hub.string()));
}

TEST_F(InstallCommands, UnityHubPathOverrideKeepsItsHost) {
  hosts.serve("/hub/beta/UnityHub.AppImage", "beta hub");
  // The configuration can change the path but not the host, which still comes from the services.
  define(std::nullopt, R"({"unityHubInstallerPath": "/hub/beta/UnityHub.AppImage"})");
  auto answer = run("unity_hub_install_direct", R"({"channel":"run"})");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(events().back(), "finished:Success");
  EXPECT_EQ(read_file(programs / "Applications/UnityHub.AppImage"), "beta hub");

  // Put behind a host name, this text would turn the name into user information, and the request
  // would go to evil.example. The configuration reader drops such a value, and the URL builder
  // refuses it again on its own.
  EXPECT_EQ(uv::hub_installer_path_from_config(R"({"unityHubInstallerPath": "@evil.example/x"})"), std::nullopt);
  uv::ReleaseServices services;
  EXPECT_EQ(uv::unity_hub_installer_url(services, "@evil.example/x").error().text(),
            "Refusing to download Unity Hub from untrusted host: evil.example");
  EXPECT_EQ(uv::unity_hub_installer_url(services, uv::UNITY_HUB_INSTALLER_PATH)->href(),
            "https://public-cdn.cloud.unity3d.com/hub/prod/UnityHub.AppImage");
}

/// Lets a failing download's three attempts run: each of the two pauses is
/// announced, then slept on the manual clock, which moves once the sleeper
/// waits. Ends when both have passed (or after a minute without one).
std::thread pass_retry_pauses(shell::FakeShell& fake, support::tasks::ManualClock& manual) {
  // Mutex, condition and count are shared, because the listener stays registered with the shell
  // after this function and its thread are done.
  auto announced = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto count = std::make_shared<int>(0);
  fake.app()->listen("run:progress", [announced, count](const shell::Event& e) {
    // Searches the raw JSON text; progress events of any other kind are ignored.
    if (e.payload_json.find("Download interrupted") == std::string::npos) return;
    std::lock_guard lock(announced->first);
    ++*count;
    announced->second.notify_all();
  });
  // The thread keeps a reference to the clock, so the caller must join it before the fixture goes.
  return std::thread([&manual, announced, count] {
    for (int i = 1; i <= 2; ++i) {
      {
        std::unique_lock lock(announced->first);
        // Waits for the i-th announcement, not for a new one, so an announcement that came early
        // is not lost. After a minute without one it gives up, and the join can't hang.
        if (!announced->second.wait_for(lock, 1min, [&] { return *count >= i; })) return;
      }
      // The announcement comes before the sleep. Moving the clock before anyone sleeps on it would
      // be lost on the pause that follows, and the download would wait for good.
      manual.wait_for_sleepers(1);
      manual.advance(10s);
    }
  });
}

TEST_F(InstallCommands, UnityHubDownloadFailureSendsNoDone) {
  // Nothing is served under the Hub's path, so each attempt gets a 404.
  define();
  // Started before the call, since run() blocks until the run is finished and the pauses need
  // someone to move the clock meanwhile.
  std::thread pauses = pass_retry_pauses(fake, manual);
  auto answer = run("unity_hub_install_direct", R"({"channel":"run"})");
  // Joined before the first ASSERT: returning from the test with a thread that was not joined
  // would terminate the program.
  pauses.join();
  ASSERT_TRUE(answer.ok) << answer.json;
  const Strings seen = events();
  EXPECT_EQ(seen.front(), "Installing Unity Hub");
  EXPECT_THAT(seen.back(), HasSubstr("finished:Download failed: HTTP 404 Not Found"));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "phase:done"), 0);
  // Even the target folder is not made when the download fails.
  EXPECT_FALSE(fs::exists(programs / "Applications"));
  EXPECT_TRUE(temporary_is_empty());
}

TEST_F(InstallCommands, UnityHubDownloadFollowsNoRedirectOffItsHost) {
  // A second server without TLS. It would deliver a file if it were asked, so the list of its
  // requests shows whether the redirect was followed.
  support::testing::FakeHttpServer elsewhere;
  elsewhere.server.Get("/planted", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("planted program", "application/octet-stream");
  });
  elsewhere.start();
  define();
  // The first target is another server; the second is the right host and port but over plain http.
  // Both have to be refused.
  for (const std::string& target : {fmt::format("http://127.0.0.1:{}/planted", elsewhere.port()),
                                    fmt::format("http://127.0.0.1:{}/hub/plain", hosts.port())}) {
    SCOPED_TRACE(target);
    // Replaces the redirect of the round before, as the path is the same.
    hosts.redirect(std::string(uv::UNITY_HUB_INSTALLER_PATH), target);
    // A refused redirect ends the download at once: no retry pause is waited for.
    auto answer = run("unity_hub_install_direct", R"({"channel":"run"})");
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_THAT(events().back(), HasSubstr("refusing a redirect"));
    // Nobody moves the manual clock in this test, so a retry would also show as a run that does
    // not finish.
    EXPECT_EQ(std::ranges::count_if(
                  events(), [](const std::string& e) { return e.find("Download interrupted") != std::string::npos; }),
              0);
    EXPECT_FALSE(fs::exists(programs / "Applications"));
    EXPECT_TRUE(temporary_is_empty());
    // run() keeps the channel's name from round to round, so the old events must go, or the count
    // above would include them.
    fake.clear_delivered();
  }
  // The refusal came before any connection to the target, not after its answer.
  EXPECT_TRUE(elsewhere.requests().empty());
}

}  // namespace install_test
