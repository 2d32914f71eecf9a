// The self-updater's pieces: versions, manifests, how this copy is installed
// and the update check against a fake update host.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <support/log/log.hpp>
#include <support/testing/scoped_env.hpp>

#include <orvandel/state/http_client.hpp>
#include <orvandel/updater/check.hpp>
#include <orvandel/updater/registration.hpp>

#include "../../../support/tests/fake_http_server.hpp"
#include "../support/temp_dir.hpp"

namespace updater_test {

namespace fs = std::filesystem;
namespace updater = orvandel::updater;
using support::testing::ScopedEnv;

/// A version the test knows to be well formed.
updater::SemVer version_of(std::string_view text) {
  auto parsed = updater::SemVer::parse(text);
  if (!parsed) {
    ADD_FAILURE() << "not a version: " << text;
    return {};
  }
  return *parsed;
}

/// The result of a check the test expects to find a newer release.
updater::UpdateCheckResult newer_of(
    const std::expected<std::optional<updater::UpdateCheckResult>, updater::UpdaterError>& checked) {
  if (!checked) {
    ADD_FAILURE() << checked.error().to_string();
    return {};
  }
  const std::optional<updater::UpdateCheckResult>& result = *checked;
  if (!result.has_value()) {
    ADD_FAILURE() << "nothing newer";
    return {};
  }
  return *result;
}

TEST(UpdaterSemVer, ParsesAndOrdersAgainstTheRunningVersion) {
  const auto running = version_of("1.2.3");
  struct Case {
    const char* text;
    const char* printed;  // nullptr: rejected
    int against_running;
  };
  const std::vector<Case> cases = {
      {"v1.3.0", "1.3.0", 1},
      {"vv1.3.0", "1.3.0", 1},
      {"1.2.3", "1.2.3", 0},
      {"1.2.3-beta.1", "1.2.3-beta.1", -1},
      {"1.2.4-beta.1", "1.2.4-beta.1", 1},
      {"1.2.3+1", "1.2.3+1", 1},
      {"1.3", nullptr, 0},
      {"01.3.0", nullptr, 0},
      {"1.2.3-", nullptr, 0},
      {"1.2.3-01", nullptr, 0},
      {"1.2.3+", nullptr, 0},
      {"1.2.3.4", nullptr, 0},
      {"1.2.x", nullptr, 0},
      {" 1.2.3", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = updater::SemVer::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.printed != nullptr);
    if (!parsed) continue;
    EXPECT_EQ(parsed->to_string(), c.printed);
    EXPECT_EQ(updater::compare_versions(*parsed, running), c.against_running);
  }
  // The pre-release order of the standard, each below the next.
  const std::vector<const char*> ascending = {"1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                              "1.0.0-beta.2",  "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                                              "1.0.0+build.1", "1.0.1",         "1.10.0",           "2.0.0"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    SCOPED_TRACE(ascending[i]);
    const auto a = version_of(ascending[i]);
    const auto b = version_of(ascending[i + 1]);
    EXPECT_LT(updater::compare_versions(a, b), 0);
    EXPECT_GT(updater::compare_versions(b, a), 0);
  }
}

TEST(UpdaterManifest, ReadsTheDocumentStrictly) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: read
  };
  const std::vector<Case> cases = {
      {R"({"name":"1.3.0","platforms":{}})", nullptr},
      {R"({"version":"1.3.0","name":"1.3.0","platforms":{}})", "duplicate field `version`"},
      {R"({"version":"1.3.0"})", "missing field `platforms`"},
      {R"({"version":"1.3","platforms":{}})", "1.3"},
      {R"({"version":"1.3.0","platforms":{"linux-x86_64":{"url":"u"}}})", "missing field `signature`"},
      {R"({"version":"1.3.0","platforms":{}} x)", "trailing characters"},
      {R"({"version":"1.3.0","notes":7,"platforms":{}})", "invalid type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto release = updater::parse_remote_release(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(release.has_value()) << release.error().to_string();
    } else {
      ASSERT_FALSE(release.has_value());
      EXPECT_NE(release.error().to_string().find(c.error), std::string::npos) << release.error().to_string();
    }
  }
  auto release = updater::parse_remote_release(R"( {"version":"v2.0.0","notes":null,"extra":1,"platforms":{
      "k":{"url":"a","signature":"s1","args":["x"]},"other":{"url":"o","signature":"so"},
      "k":{"url":"b","signature":"s2"}}} )");
  ASSERT_TRUE(release.has_value()) << release.error().to_string();
  EXPECT_EQ(release->version.to_string(), "2.0.0");
  EXPECT_EQ(release->notes, std::nullopt);
  ASSERT_EQ(release->platforms.size(), 2u);
  ASSERT_NE(release->platform("k"), nullptr);
  EXPECT_EQ(*release->platform("k"), (updater::ReleaseManifestPlatform{"b", "s2", {}}));
  EXPECT_EQ(release->platform("K"), nullptr);
}

TEST(UpdaterRegistration, TextAndValueRules) {
  EXPECT_EQ(updater::trim_registration_text("/opt/orvandel\r\n"), "/opt/orvandel");
  EXPECT_EQ(updater::trim_registration_text(std::string("/opt/o\0\0\n", 9)), "/opt/o");
  EXPECT_EQ(updater::trim_registration_text(std::string("/a\0b\0", 5)), std::string("/a\0b", 4));
  const auto utf16 = [](std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
      out.push_back(static_cast<char>(c & 0xff));
      out.push_back(static_cast<char>(c >> 8));
    }
    return out;
  };
  struct Case {
    std::uint32_t type;
    std::string data;
    std::optional<std::string> path;
  };
  const std::vector<Case> cases = {
      {1, utf16(u"C:\\Apps\\Orvandel"), "C:\\Apps\\Orvandel"},
      {2, utf16(std::u16string(u"%LOCALAPPDATA%\\O\0", 17)), "%LOCALAPPDATA%\\O"},
      {7, utf16(std::u16string(u"C:\\O\0\0", 6)), "C:\\O"},
      {1, utf16(std::u16string(u"C:\\O\0\0\0", 7)), "C:\\O"},
      {4, std::string("\x01\x00\x00\x00", 4), std::nullopt},
      {3, utf16(u"C:\\O"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(updater::registry_app_path(c.type, c.data), c.path);
  }
  EXPECT_TRUE(updater::paths_equal_ignoring_case("/Opt/ΟΡΒΑΝΔΕΛΣ", "/opt/ορβανδελς"));
  EXPECT_FALSE(updater::paths_equal_ignoring_case("/opt/o/", "/opt/o"));
  EXPECT_TRUE(updater::paths_equal_by_components("/opt//o/", "/opt/o"));
  EXPECT_FALSE(updater::paths_equal_by_components("/opt/O", "/opt/o"));
  EXPECT_FALSE(updater::paths_equal_by_components("opt/o", "/opt/o"));
}

/// Known folders of a temporary machine, an installation folder and a program in it.
class InstallKind : public ::testing::Test {
 protected:
  InstallKind() {
    fs::create_directories(user / "orvandel");
    fs::create_directories(machine / "orvandel");
    fs::create_directories(install);
    orvandel::testing::write_file(program, "#!/bin/sh\n");
  }
  void register_at(const fs::path& known, const std::string& text) {
    orvandel::testing::write_file(known / "orvandel/install-path", text);
  }
  [[nodiscard]] std::string kind_of(const std::string& program_path) const {
    return updater::install_info(program_path).kind;
  }

  orvandel::testing::TempDir dir;
  fs::path user = dir / "local";
  fs::path machine = dir / "all-users";
  fs::path install = dir / "Apps/Orvandel";
  fs::path program = install / "orvandel";
  ScopedEnv local_env{"LOCALAPPDATA", user.string()};
  ScopedEnv all_users_env{"ALLUSERSPROFILE", machine.string()};
};

TEST_F(InstallKind, UserMachineAndPortable) {
  using Kind = updater::UpdateInstallKind;
  EXPECT_EQ(kind_of(program.string()), "portable");
  EXPECT_EQ(updater::registered_install_kind(program.string()), std::nullopt);
  EXPECT_EQ(updater::install_info(program.string()).install_dir, std::nullopt);

  register_at(machine, install.string() + "\n");
  EXPECT_EQ(kind_of(program.string()), "machine");
  EXPECT_EQ(updater::registered_install_kind(program.string()), Kind::Machine);

  register_at(user, install.string() + "/\r\n");
  const auto info = updater::install_info(program.string());
  // The install info compares texts: a trailing separator differs there.
  EXPECT_EQ(info.kind, "machine");
  EXPECT_EQ(updater::registered_install_kind(program.string()), Kind::User);
  register_at(user, install.string());
  EXPECT_EQ(kind_of(program.string()), "user");
  EXPECT_EQ(updater::install_info(program.string()).install_dir, install.string());
  EXPECT_EQ(updater::install_info(program.string()).exe_path, program.string());

  // A registration naming a link to the folder, and a program started through a link.
  fs::create_symlink(install, dir / "current");
  fs::create_symlink(program, dir / "launcher");
  register_at(user, (dir / "current").string());
  EXPECT_EQ(kind_of((dir / "launcher").string()), "user");
  EXPECT_EQ(updater::registered_install_kind((dir / "launcher").string()), Kind::User);
  EXPECT_EQ(updater::install_info((dir / "launcher").string()).exe_path, program.string());

  // Letter case: the install info matches, the check does not.
  fs::remove(machine / "orvandel/install-path");
  register_at(user, (dir / "apps/orvandel").string());
  EXPECT_EQ(kind_of(program.string()), "user");
  EXPECT_EQ(updater::registered_install_kind(program.string()), std::nullopt);

  // No program path: portable with an empty path.
  const auto none = updater::install_info(std::string());
  EXPECT_EQ(none.exe_path, "");
  EXPECT_EQ(none.kind, "portable");
}

/// A fake update host and the endpoints on it.
class UpdateCheck : public InstallKind {
 protected:
  UpdateCheck() {
    host.server.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) { answer(res, "latest"); });
    host.server.Get("/beta.json", [this](const httplib::Request&, httplib::Response& res) { answer(res, "beta"); });
    host.start();
    endpoints = updater::UpdateEndpoints::at(host.url(""));
    endpoints.platform_key = "linux-test";
    endpoints.public_key = "key";
    endpoints.program_path = program.string();
  }
  void answer(httplib::Response& res, const char* which) {
    res.status = status;
    res.set_content(body, "application/json");
    res.set_header("X-Which", which);
  }
  auto check(bool stable = true) { return updater::check_for_update(client.client, endpoints, stable, "1.2.3"); }

  support::testing::FakeHttpServer host;
  updater::UpdateEndpoints endpoints;
  orvandel::state::SharedHttpClient client = *orvandel::state::new_http_client();
  int status = 200;
  std::string body = R"({"version":"v1.3.0","platforms":{"linux-test":{"url":"u","signature":"s"}}})";
};

TEST_F(UpdateCheck, AsksTheChannelsManifestWithItsHeaders) {
  const auto result = newer_of(check(true));
  EXPECT_EQ(result.latest_version, "1.3.0");
  EXPECT_EQ(result.current_version, "1.2.3");
  EXPECT_EQ(result.updater_status, updater::UpdaterStatus::NotUpdatable);
  (void)check(false);
  const auto seen = host.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/latest.json");
  EXPECT_EQ(seen[1].path, "/beta.json");
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  EXPECT_EQ(seen[0].header("X-Pellix-Version"), "1.2.3");
  EXPECT_EQ(seen[0].header("X-Pellix-OS"), "linux");
  EXPECT_EQ(seen[0].header("X-Pellix-Arch"), updater::update_arch_name());
  EXPECT_EQ(updater::update_platform_key(), "linux-" + updater::update_arch_name());
}

TEST_F(UpdateCheck, StatusesAndStates) {
  using Status = updater::UpdaterStatus;
  register_at(user, install.string());
  const auto updatable = newer_of(check());
  EXPECT_EQ(updatable.updater_status, Status::Updatable);
  const updater::UpdateInstaller installer = updatable.installer.value_or(updater::UpdateInstaller{});
  EXPECT_TRUE(updatable.installer.has_value());
  EXPECT_EQ(installer.platform.url, "u");
  EXPECT_EQ(installer.install_kind, updater::UpdateInstallKind::User);

  endpoints.public_key.clear();
  EXPECT_EQ(newer_of(check()).updater_status, Status::NotUpdatable);
  endpoints.public_key = "key";
  fs::remove(user / "orvandel/install-path");
  register_at(machine, install.string());
  EXPECT_EQ(newer_of(check()).updater_status, Status::NotUpdatable);

  body = R"({"version":"1.3.0","notes":"n","platforms":{}})";
  const auto no_platform = newer_of(check());
  EXPECT_EQ(no_platform.updater_status, Status::NoPlatform);
  EXPECT_EQ(no_platform.notes, "n");
  EXPECT_FALSE(no_platform.installer.has_value());

  body = R"({"version":"1.2.3","platforms":{}})";
  EXPECT_EQ(*check(), std::nullopt);
}

TEST_F(UpdateCheck, RefusedAnswers) {
  support::log::CaptureSink logs;
  const std::string manifest = body;
  body.clear();
  auto empty = check();
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().kind, updater::UpdaterError::Kind::Request);

  status = 503;
  auto refused = check();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), "network error: update endpoint returned status 503 Service Unavailable");

  // Last on this host: the body the server sends after a 204 is not read.
  status = 204;
  body = manifest;
  auto none = check();
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, std::nullopt);

  endpoints = updater::UpdateEndpoints::at(fmt::format("http://127.0.0.1:{}", support::testing::refused_port()));
  auto offline = check();
  ASSERT_FALSE(offline.has_value());
  EXPECT_EQ(offline.error().kind, updater::UpdaterError::Kind::Request);

  const auto warn = logs.messages(support::log::Level::Warn);
  ASSERT_EQ(warn.size(), 2u) << fmt::format("{}", fmt::join(warn, "\n"));
  EXPECT_EQ(warn[0], "update endpoint returned 503 Service Unavailable");
  EXPECT_TRUE(warn[1].starts_with("failed to check for updates: ")) << warn[1];
}

TEST(UpdaterEndpoints, ChannelAndHistoryAddresses) {
  const auto endpoints = updater::UpdateEndpoints::from_build();
  EXPECT_EQ(endpoints.stable_manifest_url, "https://orvandel.app/update/latest.json");
  EXPECT_EQ(endpoints.beta_manifest_url(), "https://orvandel.app/update/beta.json");
  EXPECT_EQ(endpoints.release_history_url(), "https://orvandel.app/update/releases.json");
  EXPECT_EQ(endpoints.platform_key, updater::update_platform_key());
}

}  // namespace updater_test
