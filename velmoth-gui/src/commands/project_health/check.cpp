/*
 * Inspects a project folder and collects findings, each a plain record that to_json turns into the
 * reply for the interface. check_project first settles the Unity version, then judges the locked
 * SDK packages against it, and last looks at Unity's own package manifest. The helpers turn a
 * missing or malformed input into an empty optional, and an empty optional skips just the checks
 * that need it. Nothing is kept between calls, and the order of the checks is the order of the
 * findings.
 */
#include <orvandel/commands/project_health/check.hpp>

#include <charconv>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include <support/json/reader.hpp>
#include <support/text/white_space.hpp>
#include <velmoth_vpm/unity_project/migrate_unity_2022.hpp>
#include <velmoth_vpm/unity_project/project_version.hpp>

#include <orvandel/commands/project_health/runner.hpp>

namespace orvandel::commands::project_health {

namespace fs = std::filesystem;
namespace json = support::json;

namespace {

// Unity 6 versions are numbered 6000.x, so a project on 2022.3 has major 2022 and counts as older.
constexpr std::uint32_t kUnity6Major = 6000;

/// The whole text as an unsigned 32-bit decimal number.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  // std::from_chars stops at the first character that does not fit and still reports success, so
  // the end position is compared as well: "11" gives 11, while "11b" stops at "b" and gives none.
  // A sign, or a number above 4294967295, gives none too.
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || at != end || text.empty()) return std::nullopt;
  return value;
}

// Folds a failed read and a failed parse into the same empty result, because the check treats both
// as nothing to judge.
std::optional<json::Value> read_json(const fs::path& file) {
  auto text = read_text(file);
  if (!text) return std::nullopt;
  auto value = json::parse(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

/// Whether a base SDK version text names an SDK built for Unity 6 (3.11 or
/// newer, pre-releases included); none when its first two pieces, split at
/// "." and "-", are not both numbers.
std::optional<bool> is_unity6_sdk(std::string_view version) {
  std::vector<std::string_view> pieces;
  // Collects at most two pieces and ignores the rest. "3.11.0-beta.1" gives "3" and "11", "3"
  // gives one piece, and "3." gives "3" and an empty piece that parse_u32 refuses.
  for (std::size_t start = 0; pieces.size() < 2;) {
    const auto cut = version.find_first_of(".-", start);
    pieces.push_back(version.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  if (pieces.size() < 2) return std::nullopt;
  const auto major = parse_u32(pieces[0]);
  const auto minor = parse_u32(pieces[1]);
  if (!major || !minor) return std::nullopt;
  // The minor number counts just for major 3: 3.10 is false, 3.11 is true, and 4.0 is true
  // although its minor is below 11.
  return *major > 3 || (*major == 3 && *minor >= 11);
}

// The builders fill HealthFinding by position: id, severity, title, detail, fixable, fix_label.
// Title and detail are both texts, so swapping them, here or in the struct, would still compile.
HealthFinding stale_world_defines() {
  return {std::string(stale_world_defines_id),
          HealthSeverity::Error,
          "Leftover world scripting defines",
          "This avatar project still has LOOM / LOOMSHARP defines in its Player settings. Unity tries to compile "
          "world code that is not installed, which shows up as compile errors inside the VIRoze SDK.",
          true,
          "Remove the defines"};
}

HealthFinding legacy_loomsharp_folder() {
  return {std::string(legacy_loomsharp_folder_id),
          HealthSeverity::Error,
          "Old LoomSharp folder in Assets",
          "Assets/LoomSharp is a copy from before LoomSharp became part of the VIRoze SDK. Two copies cause "
          "duplicate-type compile errors.",
          true,
          "Move it aside (nothing is deleted)"};
}

// Not fixable, so it carries no label; fix_project has no branch for this id and refuses it. The
// same holds for sdk_needs_unity6.
HealthFinding sdk_too_old(std::string_view sdk) {
  return {std::string(sdk_too_old_for_unity_6_id),
          HealthSeverity::Warning,
          fmt::format("SDK {} is not built for Unity 6", sdk),
          "Unity 6 needs VIRoze SDK 3.11 or newer (currently a beta). Turn on pre-release packages and update the "
          "VIRoze packages.",
          false,
          std::nullopt};
}

HealthFinding sdk_needs_unity6(std::string_view sdk, std::string_view unity) {
  return {std::string(sdk_needs_unity_6_id),
          HealthSeverity::Warning,
          fmt::format("SDK {} is the Unity 6 SDK", sdk),
          fmt::format("This project uses Unity {}. SDK 3.11 targets Unity 6, so either migrate the project to Unity 6 "
                      "or install SDK 3.10.",
                      unity),
          false,
          std::nullopt};
}

HealthFinding unity6_vscode_package() {
  return {std::string(unity6_vscode_package_id),
          HealthSeverity::Info,
          "Unused Visual Studio Code package",
          "com.unity.ide.vscode is not used by Unity 6 and can trigger package warnings.",
          true,
          "Remove it"};
}

}  // namespace

std::string_view severity_text(HealthSeverity severity) {
  switch (severity) {
    case HealthSeverity::Error: return "error";
    case HealthSeverity::Warning: return "warning";
    // Info shares the return after the switch, which also gives a value outside the enumeration a
    // text.
    case HealthSeverity::Info: break;
  }
  return "info";
}

json::Value HealthFinding::to_json() const {
  json::Object o;
  o.insert("id", json::Value(id));
  o.insert("severity", json::Value(severity_text(severity)));
  o.insert("title", json::Value(title));
  o.insert("detail", json::Value(detail));
  o.insert("fixable", json::Value(fixable));
  // The key is written in both cases, with null for a missing label, so the interface finds the
  // same six keys in each finding.
  o.insert("fix_label", fix_label ? json::Value(*fix_label) : json::Value());
  return json::Value(std::move(o));
}

std::optional<std::string> locked_package_version(const json::Value& manifest, std::string_view package) {
  // Each step passes a null pointer on when its level is missing or has the wrong type, so a
  // single test at the end covers the whole path.
  const json::Object* root = manifest.if_object();
  const json::Value* locked = root ? root->find("locked") : nullptr;
  const json::Object* packages = locked ? locked->if_object() : nullptr;
  const json::Value* entry = packages ? packages->find(package) : nullptr;
  const json::Object* fields = entry ? entry->if_object() : nullptr;
  const json::Value* version = fields ? fields->find("version") : nullptr;
  const json::String* text = version ? version->if_string() : nullptr;
  if (!text) return std::nullopt;
  return text->str();
}

std::vector<HealthFinding> check_project(const fs::path& project) {
  std::vector<HealthFinding> findings;
  std::error_code ec;
  // The error_code overload answers false on a file system error instead of throwing, so a folder
  // that cannot be examined gives no findings.
  if (!fs::is_regular_file(project / version_file, ec)) return findings;

  // The project engine's reader, so the checks judge the version the project loads as.
  std::optional<std::string> unity;
  // Set together with `unity` or not at all. When the version cannot be read, the SDK comparison
  // and the package check below are skipped, while the defines and the old folder are still
  // checked.
  std::optional<std::uint32_t> unity_major;
  if (auto read = velmoth_vpm::unity_project::read_project_version(velmoth_vpm::io::ProjectRootIo(project))) {
    unity = read->unity_version.to_string();
    unity_major = read->unity_version.major;
  }

  if (auto manifest = read_json(project / vpm_manifest_file)) {
    if (auto base = locked_package_version(*manifest, "com.viroze.base")) {
      if (!locked_package_version(*manifest, "com.viroze.worlds")) {
        auto settings = read_text(project / player_settings_file);
        // Used as a test: a result means there are defines to remove, and the cleaned text is
        // dropped. The repair calls the same function, so check and repair agree on what counts as
        // leftover.
        if (settings && velmoth_vpm::unity_project::remove_world_scripting_defines(*settings)) {
          findings.push_back(stale_world_defines());
        }
      }
      if (fs::is_directory(project / loomsharp_folder, ec)) findings.push_back(legacy_loomsharp_folder());
      if (unity_major) {
        const bool unity6 = *unity_major >= kUnity6Major;
        // A version that cannot be judged, such as "beta", gives none and raises neither finding.
        if (const auto sdk6 = is_unity6_sdk(*base)) {
          if (unity6 && !*sdk6) findings.push_back(sdk_too_old(*base));
          // `unity` holds a value here because `unity_major` does. Since the two conditions
          // exclude each other, at most one SDK finding is added.
          if (!unity6 && *sdk6) findings.push_back(sdk_needs_unity6(*base, *unity));
        }
      }
    }
  }

  // Stands outside the VPM block on purpose of its result: a Unity 6 project without a readable
  // VPM manifest is still checked for the package.
  if (unity_major && *unity_major >= kUnity6Major) {
    if (auto manifest = read_json(project / unity_manifest_file)) {
      const json::Object* root = manifest->if_object();
      const json::Value* dependencies = root ? root->find("dependencies") : nullptr;
      const json::Object* entries = dependencies ? dependencies->if_object() : nullptr;
      if (entries && entries->contains(vscode_package)) findings.push_back(unity6_vscode_package());
    }
  }
  return findings;
}

}  // namespace orvandel::commands::project_health
