// The install-folder scan on temporary trees: the version-folder name rule,
// a missing or unlistable folder, entries passed over before any read, and
// editors answered in listing order, in the Linux and the Windows layout.

#include <velmoth_vpm/unity_hub/install_scan.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <support/tasks/pool.hpp>

#include "../support/temp_dir.hpp"
#include "exe_fixtures.hpp"

namespace install_scan_test {

namespace fs = std::filesystem;
using namespace velmoth_vpm::unity_hub;
using velmoth_vpm::testing::TempDir;
using velmoth_vpm::testing::write_file;

// Runs the yes/no check and the version reader on the same names, so that the two cannot drift
// apart unnoticed. A match is three numbers split by dots, a lower-case letter and a number,
// optionally "c" and a number, then optionally a hyphen with a tail that is not part of the
// version.
TEST(VersionFolderName, Rule) {
  struct Case {
    std::string_view name;
    bool matches;
    std::string_view version;  // what the name stands for, when it matches
  };
  // Examples of the tail: "6000.0.67f1-arm64" stands for 6000.0.67f1, and a bare hyphen at the end
  // is accepted too. Without the hyphen any extra text refuses the name, even one trailing space.
  const Case cases[] = {
      {"2022.3.22f1", true, "2022.3.22f1"},
      {"2019.4.31f1c1", true, "2019.4.31f1c1"},
      {"6000.0.67f1-arm64", true, "6000.0.67f1"},
      {"2022.3.0b5-", true, "2022.3.0b5"},
      {"2022.3.0a1", true, "2022.3.0a1"},
      {"2022.3.0p2", true, "2022.3.0p2"},
      {"2022.3.0x3", true, "2022.3.0x3"},
      {"2022.3.0c4", true, "2022.3.0c4"},
      {"2022.3.22", false, ""},
      {"2022.3.22f", false, ""},
      {"2022.3.22f1c", false, ""},
      {"2022.3.22f1x", false, ""},
      {"Unity 2022.3.22f1", false, ""},
      {"2022.3.22F1", false, ""},
      {"2022.3.22f1 ", false, ""},
      {"2022.3.22f1 more", false, ""},
      {"2022..22f1", false, ""},
      {".3.22f1", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_version_folder_name(c.name), c.matches) << c.name;
    auto version = version_of_folder_name(c.name);
    // A name that gives no version is compared as the empty string, so the rows that do not match
    // also require version_of_folder_name to answer nothing.
    EXPECT_EQ(version ? version->to_string() : "", c.version) << c.name;
  }
  // A matching name whose number does not fit a version is no editor.
  EXPECT_TRUE(is_version_folder_name("2022.300.1f1"));
  // A positive answer from is_version_folder_name is therefore no promise of a version; the result
  // of version_of_folder_name still has to be tested.
  EXPECT_EQ(version_of_folder_name("2022.300.1f1"), std::nullopt);
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own empty
// tree and its own pool.
class InstallScan : public ::testing::Test {
 protected:
  /// The names of `folder`'s entries in the order the system lists them.
  static std::vector<std::string> listing_order(const fs::path& folder) {
    // The standard leaves the order of directory_iterator unspecified. Expected orders are
    // therefore read from the disk and not written down or sorted; this holds as long as the
    // folder's entries do not change between this listing and the scan.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
  }
  std::vector<FoundEditor> scan(EditorLayout layout) {
    // error() is reached only when the check fails, because the streamed message is not evaluated
    // otherwise. An ASSERT cannot be used in a function that returns a value, so a failure is
    // recorded and an empty list returned.
    auto found = find_editors_in_install_folders(dir.path(), blocking, layout);
    EXPECT_TRUE(found.has_value()) << found.error().to_string();
    return found ? *found : std::vector<FoundEditor>{};
  }

  // Declared before the pool and so destroyed after it: the tree is still there while the pool
  // shuts down.
  TempDir dir;
  support::tasks::Pool blocking{{.name = "test-blocking"}};
};

// A folder that does not exist is a successful scan with no editors. A path that is a file, or
// that runs through a file, is an error.
TEST_F(InstallScan, MissingAndUnlistableFolders) {
  auto missing = find_editors_in_install_folders(dir / "missing", blocking);
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->empty());

  write_file(dir / "file", "not a folder");
  EXPECT_FALSE(find_editors_in_install_folders(dir / "file", blocking).has_value());
  EXPECT_FALSE(find_editors_in_install_folders(dir / "file/below", blocking).has_value());
}

// Fills one folder with good editors and many near misses; exactly two names may come back.
TEST_F(InstallScan, LinuxLayoutInListingOrder) {
  // The first argument of make_elf picks the machine: 62 has to come back as X86_64 and 183 as
  // Arm64, while 3 is refused.
  const std::string x86 = exe_fixtures::make_elf(62, 2, 1000);
  write_file(dir / "2022.3.22f1/Editor/Unity", x86);
  // 40 bytes are less than the 64 of a 64-bit ELF header, so the file breaks off inside the
  // header.
  write_file(dir / "2022.3.23f1/Editor/Unity", x86.substr(0, 40));  // damaged
  write_file(dir / "6000.0.67f1-arm64/Editor/Unity", exe_fixtures::make_elf(183));
  // The folder's name is fine, but the layout looks for "Unity", not "Unity32".
  write_file(dir / "2021.3.1f1/Editor/Unity32", exe_fixtures::make_elf(3));
  write_file(dir / "2023.1.1f1/Editor/Unity", exe_fixtures::make_elf(3));  // i386: refused
  write_file(dir / "2023.2.1f1/Editor/Unity", exe_fixtures::make_elf(62, 1));  // 32-bit: refused
  // Names the rule refuses, each with a good executable.
  for (const char* name : {"Unity 2022.3.22f1", "2022.3.22F1", "2022.3.22f1 copy", "2022.3.22f1-\xff"}) {
    // Since the executable is good, the name alone has to keep these out. The last name ends in
    // byte 0xFF, which cannot occur in UTF-8, so even a free tail after the hyphen has a limit.
    write_file(dir / name / "Editor/Unity", x86);
  }
  fs::create_directories(dir / "2020.1.1f1/Editor");  // the executable missing
  write_file(dir / "2024.1.1f1", "a file, not a folder");

  std::vector<std::string> expected;
  for (const std::string& name : listing_order(dir.path())) {
    if (name == "2022.3.22f1" || name == "6000.0.67f1-arm64") expected.push_back(name);
  }
  std::vector<std::string> got;
  for (const FoundEditor& e : scan(EditorLayout::Linux)) {
    // The path is root/name/Editor/Unity, so two steps up lead to the version folder.
    got.push_back(e.path.parent_path().parent_path().filename().string());
    EXPECT_EQ(e.path, editor_executable(dir / got.back(), EditorLayout::Linux));
    if (got.back() == "2022.3.22f1") {
      EXPECT_EQ(e.version.to_string(), "2022.3.22f1");
      EXPECT_EQ(e.architecture, EditorArchitecture::X86_64);
    } else {
      // The version comes without the "-arm64" tail of the folder's name.
      EXPECT_EQ(e.version.to_string(), "6000.0.67f1");
      EXPECT_EQ(e.architecture, EditorArchitecture::Arm64);
    }
  }
  // Comparing whole lists catches a missing editor, an extra one and a wrong order at once.
  EXPECT_EQ(got, expected);
}

TEST_F(InstallScan, WindowsLayoutLeavesOutADamagedMiddleEditor) {
  // Three editors, the one listed second damaged; many of each kind so that
  // the probes running at the same time could come back in any order.
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("2022.3." + std::to_string(i) + "f1");
  for (const std::string& name : names) {
    write_file(dir / name / "Editor/Unity.exe", exe_fixtures::pe_editor(name + "_hash"));
  }
  // Taken after all twelve folders exist. The rewrites below change files deeper down and add no
  // entry to the root, so the order stays valid.
  const std::vector<std::string> order = listing_order(dir.path());
  // Picking by position puts the damaged editor between good ones whatever order the file system
  // uses.
  const std::string damaged = order[1];
  write_file(dir / damaged / "Editor/Unity.exe", exe_fixtures::pe_editor(damaged, 0x014C));
  // The third one gets a version resource with no strings in it, so there is no version to read
  // and it is left out as well.
  write_file(dir / order[2] / "Editor/Unity.exe",
             exe_fixtures::make_pe({.version_resource = exe_fixtures::version_info("040904b0", {})}));

  std::vector<std::string> expected;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Twelve folders less the two spoiled ones leave ten editors, still in listing order.
    if (i != 1 && i != 2) expected.push_back(order[i]);
  }
  std::vector<std::string> got;
  for (const FoundEditor& e : scan(EditorLayout::Windows)) {
    // Each resource text starts with its folder's name, so the version read from it also names the
    // folder in the path check.
    got.push_back(e.version.to_string());
    EXPECT_EQ(e.path, dir / got.back() / "Editor" / "Unity.exe");
    EXPECT_EQ(e.architecture, EditorArchitecture::X86_64);
  }
  EXPECT_EQ(got, expected);
}

TEST_F(InstallScan, ProbeOfOneFolder) {
  write_file(dir / "2019.4.31f1c1/Editor/Unity", exe_fixtures::make_elf(62));
  // Folder and resource disagree on purpose: the name says 2019.4.31f1, the resource 2019.4.40f1.
  // The part from the underscore on is not in the version.
  write_file(dir / "2019.4.31f1/Editor/Unity.exe", exe_fixtures::pe_editor("2019.4.40f1_x"));
  auto linux_editor = probe_editor_folder(dir / "2019.4.31f1c1", EditorLayout::Linux);
  ASSERT_TRUE(linux_editor.has_value());
  EXPECT_EQ(linux_editor->version.to_string(), "2019.4.31f1c1");
  // The Windows form believes the resource, not the folder's name.
  auto windows_editor = probe_editor_folder(dir / "2019.4.31f1", EditorLayout::Windows);
  ASSERT_TRUE(windows_editor.has_value());
  EXPECT_EQ(windows_editor->version.to_string(), "2019.4.40f1");
  // The same folder holds Unity.exe but no file "Unity", so the Linux layout finds no editor in
  // it.
  EXPECT_EQ(probe_editor_folder(dir / "2019.4.31f1", EditorLayout::Linux), std::nullopt);
  EXPECT_EQ(probe_editor_folder(dir / "missing", EditorLayout::Windows), std::nullopt);
}

}  // namespace install_scan_test
