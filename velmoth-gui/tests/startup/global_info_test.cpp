// The "velmoth" scheme: the exact start-up information script and the
// answers to every other request.

#include <gtest/gtest.h>

#include <cstdlib>

#include <support/json/reader.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/startup/uri_custom_scheme.hpp>
#include <orvandel/state/gui_config_state.hpp>

#include "../support/temp_dir.hpp"

namespace global_info_test {

namespace fs = std::filesystem;
namespace scheme = orvandel::startup::uri_custom_scheme;
namespace shell = orvandel::shell;
namespace json = support::json;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using support::log::Level;

// Compares the whole script byte for byte, so key order, spacing and the missing final semicolon
// are all fixed. The fields not set here show their defaults: an empty defaultUnityArguments, and
// true for checkForUpdates and shouldInstallDeepLink.
TEST(GlobalInfo, ScriptGolden) {
  scheme::GlobalInfo info;
  info.language = "ja";
  info.version = "1.2.3";
  info.orvandel_version = "1.2.3";
  info.commit_hash = "0123456789abcdef0123456789abcdef01234567";
  info.os_type = "Linux";
  info.arch = "x86_64";
  info.os_info = "Debian GNU/Linux 12 (bookworm) (6.1.0-13-amd64)";
  info.webview_version = "2.50.6";
  info.app_data = "/home/Jürgen \"J\"/.local";
  info.vpm_home_folder = "C:\\Users\\Jürgen\\AppData\\Local\\ZIZevoDudadirEzevavaru\\";
  EXPECT_EQ(scheme::global_info_script(info),
            R"G(globalThis.velmothGlobalInfo = {"language":"ja","version":"1.2.3","orvandelVersion":"1.2.3",)G"
            R"G("commitHash":"0123456789abcdef0123456789abcdef01234567","osType":"Linux","arch":"x86_64",)G"
            R"G("osInfo":"Debian GNU/Linux 12 (bookworm) (6.1.0-13-amd64)","webviewVersion":"2.50.6",)G"
            R"G("appData":"/home/Jürgen \"J\"/.local","defaultUnityArguments":[],)G"
            R"G("vpmHomeFolder":"C:\\Users\\Jürgen\\AppData\\Local\\ZIZevoDudadirEzevavaru\\",)G"
            R"G("checkForUpdates":true,"shouldInstallDeepLink":true})G");
}

// Gives each test a fake shell whose managed state reads from a fresh temporary folder, with the
// scheme handler registered on it.
class VelmothScheme : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("LOCALAPPDATA", (dir_ / "home/.local/share").c_str(), 1);
    // Written before GuiConfigState is built below, so the "de" setting is there however early the
    // state loads it.
    write_file(root() / "velmoth/gui-config.json",
               R"({"language": "de", "defaultUnityArguments": ["-batchmode"]})");
    ASSERT_TRUE(fake_.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(root())));
    ASSERT_TRUE(fake_.app()->state().manage_emplace<orvandel::state::GuiConfigState>(
        velmoth_vpm::io::DefaultEnvironmentIo(root()), pool_));
    // The one handler serves both schemes, so a request for orvandel-plugin reaches it and its
    // refusal comes from the handler's own check of the scheme.
    fake_.app()->register_uri_scheme("velmoth", scheme::handle_request);
    fake_.app()->register_uri_scheme("orvandel-plugin", scheme::handle_request);
  }
  // Clears the variable without restoring an earlier value; tests that run later in this process
  // find it unset.
  void TearDown() override { ::unsetenv("LOCALAPPDATA"); }

  fs::path root() const { return dir_ / "home/.local/share/ZIZevoDudadirEzevavaru"; }
  shell::SchemeResponse get(std::string uri) {
    shell::SchemeRequest request;
    request.scheme = uri.substr(0, uri.find(':'));
    request.uri = std::move(uri);
    return fake_.request(std::move(request)).value();
  }

  // Members are destroyed in reverse order: the shell goes first, while the pool handed to its
  // state and the folder still exist.
  TempDir dir_;
  support::tasks::Pool pool_;
  shell::FakeShell fake_;
};

TEST_F(VelmothScheme, ServesTheScriptFromTheManagedState) {
  const auto answer = get("velmoth://localhost/global-info.js?x=1");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.headers, (std::vector<std::pair<std::string, std::string>>{{"content-type", "application/javascript"}}));
  const std::string prefix = "globalThis.velmothGlobalInfo = ";
  // Must stop the test on failure: the substr below throws when the body is shorter than the
  // prefix.
  ASSERT_TRUE(answer.body.starts_with(prefix));
  EXPECT_TRUE(answer.body.ends_with("}"));
  // What follows the assignment is plain JSON, because the script ends at the closing brace.
  auto value = json::parse(std::string_view(answer.body).substr(prefix.size()));
  ASSERT_TRUE(value.has_value());
  const auto& info = *value->if_object();
  // Only for keys that are present and hold a string; neither lookup is checked before it is
  // dereferenced.
  auto text = [&](std::string_view key) { return std::string(*info.find(key)->if_string()); };
  EXPECT_EQ(text("language"), "de");
  EXPECT_EQ(text("version"), "1.2.3");
  // The hash differs from build to build, so only its length is checked.
  EXPECT_EQ(text("commitHash").size(), 40u);
  EXPECT_EQ(text("osType"), "Linux");
  EXPECT_FALSE(text("arch").empty());
  EXPECT_FALSE(text("osInfo").empty());
  EXPECT_EQ(text("webviewVersion"), "fake");
  // root() has no trailing separator, the script's value does.
  EXPECT_EQ(text("vpmHomeFolder"), root().string() + "/");
  // Read once per process, so an earlier test's environment may have set it.
  EXPECT_TRUE(fs::path(text("appData")).is_absolute());
  EXPECT_EQ(json::to_compact(*info.find("defaultUnityArguments")), "[]");
  EXPECT_EQ(json::to_compact(*info.find("checkForUpdates")), "true");
  EXPECT_EQ(json::to_compact(*info.find("shouldInstallDeepLink")), "true");
  std::vector<std::string> keys;
  // Lookups by name can't notice a changed order, so the keys are also collected as they come.
  for (const auto& member : info) keys.push_back(std::string(member.key));
  EXPECT_EQ(keys, (std::vector<std::string>{"language", "version", "orvandelVersion", "commitHash", "osType", "arch",
                                            "osInfo", "webviewVersion", "appData", "defaultUnityArguments",
                                            "vpmHomeFolder", "checkForUpdates", "shouldInstallDeepLink"}));
}

TEST_F(VelmothScheme, RefusesEveryOtherRequestAndLogsEach) {
  support::log::CaptureSink logs;
  // The path has to match exactly: a trailing slash, other letter case or an empty path is
  // refused. The last case has the right path under the other scheme, which gets its own body
  // text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"velmoth://localhost/global-info.js/", "bad url"},
      {"velmoth://localhost/Global-Info.js", "bad url"},
      {"velmoth://localhost", "bad url"},
      {"velmoth://localhost/", "bad url"},
      {"orvandel-plugin://localhost/global-info.js", "bad sceme"},
  };
  std::vector<std::string> expected_logs;
  for (const auto& [uri, body] : cases) {
    const auto answer = get(uri);
    EXPECT_EQ(answer.status, 404) << uri;
    EXPECT_EQ(answer.body, body) << uri;
    EXPECT_TRUE(answer.headers.empty()) << uri;
    expected_logs.push_back("recived request: " + uri);
  }
  // The full list is compared, so each refused request logs exactly one Info message, in request
  // order, and any extra one fails the test.
  EXPECT_EQ(logs.messages(Level::Info), expected_logs);
}

TEST(SplitUri, SchemeAndPathAsText) {
  struct Case {
    std::string_view uri, scheme, path;
  };
  // The query and fragment are dropped, the scheme keeps its letter case, and an empty path after
  // a host becomes "/". Without a scheme both parts are empty, even when the text looks like a
  // path.
  const std::vector<Case> cases = {
      {"velmoth://localhost/global-info.js?x=1#f", "velmoth", "/global-info.js"},
      {"VELMOTH://localhost/global-info.js", "VELMOTH", "/global-info.js"},
      {"velmoth://localhost?x", "velmoth", "/"},
      {"velmoth:/global-info.js", "velmoth", "/global-info.js"},
      {"/global-info.js", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const auto parts = scheme::split_uri(c.uri);
    EXPECT_EQ(parts.scheme, c.scheme) << c.uri;
    EXPECT_EQ(parts.path, c.path) << c.uri;
  }
}

}  // namespace
