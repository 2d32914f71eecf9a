#pragma once
// The library's project commands (import, mark as added, check, removal) on
// the temporary data folder of `LibraryFixture`, with the interface
// configuration of that folder managed as the program does, packages stored
// from the test builder, and the import records and the configuration's
// `importedUnityPackages` read back.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <orvandel/commands/unity_package_library/imports.hpp>
#include <orvandel/commands/unity_package_library/paths_cache.hpp>
#include <orvandel/state/gui_config_state.hpp>

#include "library_fixture.hpp"
#include "package_builder.hpp"

namespace unity_package_project_fixture {

using namespace unity_package_library_fixture;

/// A JSON array of these texts.
inline json::Value texts(const std::vector<std::string>& entries) {
  json::Array out;
  for (const std::string& e : entries) out.push_back(json::Value(e));
  return json::Value(std::move(out));
}

class ProjectFixture : public LibraryFixture {
 public:
  ProjectFixture() {
    library::forget_unity_package_paths_cache();
    (void)fake.app()->state().manage_shared(config_state);
  }
  ~ProjectFixture() override { library::forget_unity_package_paths_cache(); }

  /// A library of items "<id>" whose one version "<id>-v" is current and
  /// stored as UnityPackages/<id>/<id>.unitypackage with `bytes`.
  void store(const std::vector<std::pair<std::string, std::string>>& packages) {
    std::string text = "[";
    for (const auto& [id, bytes] : packages) {
      if (text.size() > 1) text += ",";
      text += unity_package_builder::item_json(id, unity_package_builder::version_json(id + "-v", id + ".unitypackage"),
                                               id + "-v");
      orvandel::testing::write_file(stored(id), bytes);
    }
    write_library(text + "]");
  }
  [[nodiscard]] fs::path stored(std::string_view id) const {
    return storage / std::string(id) / (std::string(id) + ".unitypackage");
  }

  [[nodiscard]] velmoth_vpm::io::DefaultEnvironmentIo io() const {
    return velmoth_vpm::io::DefaultEnvironmentIo(env_root);
  }
  [[nodiscard]] fs::path records_file() const { return env_root / "velmoth" / "unity-package-imports.json"; }
  [[nodiscard]] fs::path config_file() const { return env_root / "velmoth" / "gui-config.json"; }
  [[nodiscard]] std::vector<library::UnityPackageImportRecord> records() const {
    return library::load_unity_package_imports(io()).records;
  }
  /// The project's `importedUnityPackages`, or none without an entry.
  [[nodiscard]] std::optional<std::vector<std::string>> imported(std::string_view project) const {
    const auto snapshot = config_state->get();
    const auto found = snapshot->config.project_extras.find(std::string(project));
    if (found == snapshot->config.project_extras.end()) return std::nullopt;
    return found->second.imported_unity_packages;
  }
  /// Sets the project's `importedUnityPackages` (saved like any change).
  void set_imported(std::string_view project, std::vector<std::string> ids) {
    orvandel::state::GuiConfigMutGuard guard = config_state->load_mut();
    guard.config.project_extras[std::string(project)].imported_unity_packages = std::move(ids);
    ASSERT_TRUE(std::move(guard).save().has_value());
  }

  std::shared_ptr<orvandel::state::GuiConfigState> config_state =
      std::make_shared<orvandel::state::GuiConfigState>(velmoth_vpm::io::DefaultEnvironmentIo(env_root), *blocking);
  fs::path project = root / "project";
};

}  // namespace unity_package_project_fixture
