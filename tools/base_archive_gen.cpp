// Build step: packs the built-in base projects of velmoth-gui/data/base-projects
// into the program's eight gzip tar archives.
//
//   orvandel_base_archive_gen <data folder> <output .cpp> [<archive folder>]
//
// The output defines orvandel::templates::detail::embedded_base_project();
// with an archive folder, each archive is also written there as
// "<number>.tar.gz" (1 to 8), for the tests. The bytes depend on the data
// files alone: the tar writer stamps every entry alike and the gzip header
// carries no name or time.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <support/tar/gzip.hpp>
#include <support/tar/writer.hpp>

namespace fs = std::filesystem;

namespace {

// Archives 1 to 4 are the worlds projects of bands 0 to 3, 5 to 8 the avatars
// ones; bit k stands for archive k + 1.
constexpr unsigned kAll = 0xFF;
constexpr unsigned kWorlds2019 = 1U << 0, kWorlds2022a = 1U << 1, kWorlds2022b = 1U << 2, kWorlds6000 = 1U << 3;
constexpr unsigned kAvatars2019 = 1U << 4, kAvatars2022a = 1U << 5, kAvatars2022b = 1U << 6, kAvatars6000 = 1U << 7;
constexpr unsigned k2019 = kWorlds2019 | kAvatars2019;
constexpr unsigned k2022 = kWorlds2022a | kWorlds2022b | kAvatars2022a | kAvatars2022b;
constexpr unsigned k6000 = kWorlds6000 | kAvatars6000;
constexpr unsigned kWorldsBefore6000 = kWorlds2019 | kWorlds2022a | kWorlds2022b;
constexpr unsigned kAvatarsBefore6000 = kAvatars2019 | kAvatars2022a | kAvatars2022b;

enum class Transform {
  None,
  /// Line feeds written as CR LF.
  Crlf,
  /// "@PRODUCT_NAME@" replaced by the archive's product name.
  ProductName,
};

/// One file of the archives: where it goes, which data file it is, and
/// which archives hold it. Files go into an archive in this order.
struct Row {
  std::string_view archive_path;
  std::string_view data_file;
  unsigned archives;
  Transform transform = Transform::None;
};

constexpr Row kRows[] = {
    {"Assets/.gitkeep", "shared/Assets/.gitkeep", kAll},
    {"Packages/manifest.json", "packages/manifest-2019.json", k2019},
    {"Packages/manifest.json", "packages/manifest-2022.json", k2022},
    {"Packages/manifest.json", "packages/manifest-worlds-6000.json", kWorlds6000},
    {"Packages/manifest.json", "packages/manifest-avatars-6000.json", kAvatars6000},
    {"Packages/vpm-manifest.json", "packages/vpm-manifest-worlds.json", kWorldsBefore6000},
    {"Packages/vpm-manifest.json", "packages/vpm-manifest-worlds-6000.json", kWorlds6000},
    {"Packages/vpm-manifest.json", "packages/vpm-manifest-avatars.json", kAvatarsBefore6000},
    {"Packages/vpm-manifest.json", "packages/vpm-manifest-avatars-6000.json", kAvatars6000},
    {"ProjectSettings/AudioManager.asset", "shared/ProjectSettings/AudioManager.asset", kAll},
    {"ProjectSettings/ClusterInputManager.asset", "shared/ProjectSettings/ClusterInputManager.asset", kAll},
    {"ProjectSettings/DynamicsManager.asset", "shared/ProjectSettings/DynamicsManager.asset", kAll},
    {"ProjectSettings/EditorBuildSettings.asset", "shared/ProjectSettings/EditorBuildSettings.asset", kAll},
    {"ProjectSettings/EditorSettings.asset", "shared/ProjectSettings/EditorSettings.asset", kAll},
    {"ProjectSettings/GraphicsSettings.asset", "shared/ProjectSettings/GraphicsSettings.asset", kAll},
    {"ProjectSettings/InputManager.asset", "shared/ProjectSettings/InputManager.asset", kAll},
    {"ProjectSettings/MemorySettings.asset", "shared/ProjectSettings/MemorySettings.asset", k2022 | k6000},
    {"ProjectSettings/MultiplayerManager.asset", "shared/ProjectSettings/MultiplayerManager.asset", k6000},
    {"ProjectSettings/NavMeshAreas.asset", "shared/ProjectSettings/NavMeshAreas.asset", kAll},
    {"ProjectSettings/PackageManagerSettings.asset", "shared/ProjectSettings/PackageManagerSettings.asset", kAll},
    {"ProjectSettings/Packages/com.unity.testtools.codecoverage/Settings.json",
     "shared/ProjectSettings/Packages/com.unity.testtools.codecoverage/Settings.json", k2022},
    {"ProjectSettings/Packages/com.viroze.base/settings.json",
     "shared/ProjectSettings/Packages/com.viroze.base/settings.json", kAll},
    {"ProjectSettings/Physics2DSettings.asset", "shared/ProjectSettings/Physics2DSettings.asset", kAll},
    {"ProjectSettings/PresetManager.asset", "shared/ProjectSettings/PresetManager.asset", kAll},
    {"ProjectSettings/ProjectSettings.asset", "shared/ProjectSettings/ProjectSettings.asset", kAll,
     Transform::ProductName},
    {"ProjectSettings/ProjectVersion.txt", "versions/ProjectVersion-2019.4.31f1.txt", k2019},
    {"ProjectSettings/ProjectVersion.txt", "versions/ProjectVersion-2022.3.6f1.txt", kWorlds2022a | kAvatars2022a},
    {"ProjectSettings/ProjectVersion.txt", "versions/ProjectVersion-2022.3.22f1.txt", kWorlds2022b | kAvatars2022b},
    {"ProjectSettings/ProjectVersion.txt", "versions/ProjectVersion-6000.0.67f1.txt", k6000, Transform::Crlf},
    {"ProjectSettings/QualitySettings.asset", "shared/ProjectSettings/QualitySettings.asset", kAll},
    {"ProjectSettings/SceneTemplateSettings.json", "shared/ProjectSettings/SceneTemplateSettings.json", kWorlds6000},
    {"ProjectSettings/TagManager.asset", "shared/ProjectSettings/TagManager.asset", kAll},
    {"ProjectSettings/TimeManager.asset", "shared/ProjectSettings/TimeManager.asset", kAll},
    {"ProjectSettings/UnityConnectSettings.asset", "shared/ProjectSettings/UnityConnectSettings.asset", kAll},
    {"ProjectSettings/VFXManager.asset", "shared/ProjectSettings/VFXManager.asset", kAll},
    {"ProjectSettings/VersionControlSettings.asset", "shared/ProjectSettings/VersionControlSettings.asset",
     k2022 | k6000},
    {"ProjectSettings/XRPackageSettings.asset", "shared/ProjectSettings/XRPackageSettings.asset", k2022 | k6000},
    {"ProjectSettings/XRSettings.asset", "shared/ProjectSettings/XRSettings.asset", kAll},
};

/// The product name of each archive's ProjectSettings.asset.
constexpr std::string_view kProductNames[] = {
    "velmoth-template-worlds-2019",  "velmoth-template-worlds-2022",  "velmoth-template-worlds-2022",
    "velmoth-template-worlds-6000",  "velmoth-template-avatars-2019", "velmoth-template-avatars-2022",
    "velmoth-template-avatars-2022", "velmoth-template-avatars-6000",
};
constexpr std::size_t kArchives = std::size(kProductNames);

bool read_whole(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  out = std::move(bytes).str();
  return true;
}

std::string transformed(std::string text, Transform transform, std::size_t archive) {
  if (transform == Transform::Crlf) {
    std::string out;
    for (char c : text) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  }
  if (transform == Transform::ProductName) {
    constexpr std::string_view placeholder = "@PRODUCT_NAME@";
    if (auto at = text.find(placeholder); at != std::string::npos) {
      text.replace(at, placeholder.size(), kProductNames[archive]);
    }
  }
  return text;
}

std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

/// Archive `archive` (0 to 7): every folder first, then the files in table order.
bool pack(const fs::path& data, std::size_t archive, std::vector<std::byte>& out) {
  support::tar::GzipWriter gzip(support::tar::vector_sink(out), 9);
  support::tar::TarWriter tar(gzip.as_sink());
  for (const Row& row : kRows) {
    if ((row.archives & (1U << archive)) == 0) continue;
    const std::string_view path = row.archive_path;
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
      if (auto made = tar.add_folder(path.substr(0, slash)); !made) {
        std::cerr << "cannot add folder of " << path << ": " << made.error().to_string() << "\n";
        return false;
      }
    }
  }
  for (const Row& row : kRows) {
    if ((row.archives & (1U << archive)) == 0) continue;
    std::string text;
    if (!read_whole(data / row.data_file, text)) {
      std::cerr << "cannot read " << (data / row.data_file) << "\n";
      return false;
    }
    const std::string content = transformed(std::move(text), row.transform, archive);
    if (auto added = tar.add_file(row.archive_path, bytes_of(content)); !added) {
      std::cerr << "cannot add " << row.archive_path << ": " << added.error().to_string() << "\n";
      return false;
    }
  }
  if (auto done = tar.finish(); !done) {
    std::cerr << "cannot end archive " << archive + 1 << ": " << done.error().to_string() << "\n";
    return false;
  }
  if (auto done = gzip.finish(); !done) {
    std::cerr << "cannot compress archive " << archive + 1 << ": " << done.error().to_string() << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: orvandel_base_archive_gen <data folder> <output .cpp> [<archive folder>]\n";
    return 2;
  }
  const fs::path data = argv[1];
  std::ostringstream out;
  out << "// Generated by orvandel_base_archive_gen from velmoth-gui/data/base-projects; do not edit.\n"
         "#include <cstddef>\n#include <span>\n\nnamespace orvandel::templates::detail {\n\nnamespace {\n\n";
  for (std::size_t archive = 0; archive < kArchives; ++archive) {
    std::vector<std::byte> bytes;
    if (!pack(data, archive, bytes)) return 1;
    if (argc == 4) {
      std::ofstream file(fs::path(argv[3]) / (std::to_string(archive + 1) + ".tar.gz"), std::ios::binary);
      file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!file) {
        std::cerr << "cannot write archive " << archive + 1 << " to " << argv[3] << "\n";
        return 1;
      }
    }
    out << "const unsigned char archive_" << archive << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i % 24 == 0) out << "\n";
      out << static_cast<unsigned>(bytes[i]) << ",";
    }
    out << "\n};\n\n";
  }
  out << "}  // namespace\n\nstd::span<const unsigned char> embedded_base_project(std::size_t index) {\n  switch "
         "(index) {\n";
  for (std::size_t archive = 0; archive < kArchives; ++archive) {
    out << "    case " << archive << ": return archive_" << archive << ";\n";
  }
  out << "    default: return {};\n  }\n}\n\n}  // namespace orvandel::templates::detail\n";

  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out.str();
  return file ? 0 : 1;
}
