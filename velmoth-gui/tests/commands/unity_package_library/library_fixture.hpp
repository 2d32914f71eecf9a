#pragma once
// The Unity package library commands called as the page calls them, on a
// temporary data folder ($LOCALAPPDATA points into it): the library file and
// the storage folder live under <tmp>/local/ZIZevoDudadirEzevavaru, the
// user's files under <tmp>/downloads. The file steps and the desktop are the
// fixture's, which tests may replace before a call.

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <support/json/json.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/scoped_env.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/unity_package_library/arms.hpp>
#include <orvandel/commands/unity_package_library/library_file.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../../support/temp_dir.hpp"

namespace unity_package_library_fixture {

namespace fs = std::filesystem;
namespace json = support::json;
namespace library = orvandel::commands::unity_package_library;

/// A JSON object of these members, in order.
inline json::Value args(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
  json::Object out;
  for (const auto& [key, value] : members) out.insert(key, value);
  return json::Value(std::move(out));
}

/// The message of an `Unrecoverable` answer, else the answer's text.
inline std::string message_of(const orvandel::shell::FakeAnswer& answer) {
  const json::Value v = answer.value();
  const json::Object* object = v.if_object();
  const json::Value* message = object ? object->find("message") : nullptr;
  return message && message->is_string() ? message->if_string()->str() : answer.json;
}

class LibraryFixture : public ::testing::Test {
 public:
  LibraryFixture() : dispatcher(*workers) {
    fake.open_window("main");
    (void)fake.script_dialogs();
    (void)fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(env_root));
    library::LibraryArmsOptions options;
    options.files = {
        .rename = [this](const fs::path& a, const fs::path& b) { return steps.rename(a, b); },
        .copy = [this](const fs::path& a, const fs::path& b) { return steps.copy(a, b); },
        .create_dir_all = [this](const fs::path& folder) { return steps.create_dir_all(folder); },
    };
    options.reveal = {
        .show_items =
            [this](const std::vector<std::string>& uris) -> orvandel::os::IoResult {
          shown.insert(shown.end(), uris.begin(), uris.end());
          return {};
        },
        .spawn = [](const std::vector<std::string>&) -> orvandel::os::IoResult { return {}; },
    };
    library::define_unity_package_library_arms(dispatcher, *blocking, std::move(options));
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
    fs::create_directories(downloads);
  }
  ~LibraryFixture() override { workers.reset(); }

  orvandel::shell::FakeAnswer call(std::string name, json::Value arguments = args({})) {
    return fake.call(std::move(name), std::move(arguments)).wait();
  }
  /// The value of a successful answer (a failure is a test failure).
  json::Value ok(std::string name, json::Value arguments = args({})) {
    auto answer = call(name, std::move(arguments));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.json;
    return answer.value();
  }
  /// The message of a failed answer (a success is a test failure).
  std::string failure(std::string name, json::Value arguments = args({})) {
    auto answer = call(name, std::move(arguments));
    EXPECT_FALSE(answer.ok) << name << ": " << answer.json;
    return message_of(answer);
  }

  /// A user's file in the downloads folder.
  fs::path download(std::string_view name, std::string_view content = "package bytes") {
    const fs::path path = downloads / std::string(name);
    orvandel::testing::write_file(path, content);
    return path;
  }
  json::Value add_from_path(const fs::path& path) { return ok("unity_package_library_add_from_path", args({{"path", path.string()}})); }
  json::Value add_version_from_path(std::string_view id, std::string_view label, const fs::path& path) {
    return ok("unity_package_library_add_version_from_path",
              args({{"id", id}, {"version", label}, {"path", path.string()}}));
  }

  [[nodiscard]] fs::path library_file() const { return env_root / "velmoth" / "unity-package-library.json"; }
  [[nodiscard]] std::string library_text() const { return orvandel::testing::read_file(library_file()); }
  void write_library(std::string_view text) const { orvandel::testing::write_file(library_file(), text); }
  [[nodiscard]] std::vector<library::UnityPackageLibraryItem> items() const {
    return library::load_unity_package_library(velmoth_vpm::io::DefaultEnvironmentIo(env_root)).items;
  }

  orvandel::testing::TempDir root;
  fs::path local = root / "local";
  support::testing::ScopedEnv local_env{"LOCALAPPDATA", local.string()};
  fs::path env_root = local / "ZIZevoDudadirEzevavaru";
  fs::path storage = env_root / "UnityPackages";
  fs::path downloads = root / "downloads";
  /// The steps the commands take; a test replaces one to make it fail.
  library::FileSteps steps = library::FileSteps::system();
  /// The "file://" URIs the file manager was asked to show.
  std::vector<std::string> shown;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 16});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  orvandel::shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

/// A text member of an object value ("" when missing).
inline std::string text_of(const json::Value& v, std::string_view key) {
  const json::Object* object = v.if_object();
  const json::Value* member = object ? object->find(key) : nullptr;
  return member && member->is_string() ? member->if_string()->str() : std::string();
}

}  // namespace unity_package_library_fixture
