// The installed-program sources of Blender locations: desktop entries on a
// table of texts and in temporary data folders, and the uninstall-entry
// rules on an in-memory registry.

#include <orvandel/blender/install_sources.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../support/memory_registry.hpp"
#include "../support/temp_dir.hpp"

namespace blender_install_sources_test {

namespace fs = std::filesystem;
namespace blender = orvandel::blender;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using Strings = std::vector<std::string>;

// A location is the parent folder of the program in Exec, so /opt/blender-4.1/blender %f gives
// /opt/blender-4.1. The name matches in any letter case and anywhere in the text, as "My blender
// build" shows. Quotes let the path hold a space, and carriage returns at line ends do no harm. A
// bare command has no folder to give, and Name[de] or a Name from another group does not count as
// the name.
TEST(BlenderDesktopEntries, NameAndExecRules) {
  const struct {
    const char* text;
    std::optional<std::string> location;
  } cases[] = {
      {"[Desktop Entry]\nName=BLENDER 4.2\nExec=\"/opt/blender 4.2/blender\" %U\n", "/opt/blender 4.2"},
      {"[Desktop Entry]\nName=Blender\nExec=/opt/blender-4.1/blender %f\n", "/opt/blender-4.1"},
      {"[Desktop Entry]\nName=Blender\nExec=blender %f\n", std::nullopt},
      {"[Desktop Entry]\nName=Blender\n", std::nullopt},
      {"[Desktop Entry]\nName=Krita\nExec=/usr/bin/krita\n", std::nullopt},
      {"[Desktop Entry]\nName[de]=Blender\nName=Other\nExec=/opt/b/blender\n", std::nullopt},
      {"[Desktop Action new]\nName=Blender\nExec=/opt/x/blender\n[Desktop Entry]\nName=Tool\nExec=/opt/y/tool\n",
       std::nullopt},
      {"\x01\x02garbage without lines", std::nullopt},
      {"[Desktop Entry]\r\nName=My blender build\r\nExec=/usr/bin/blender\r\n", "/usr/bin"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(blender::desktop_entry_location(c.text), c.location);
  }
}

TEST(BlenderDesktopEntries, DataHomeThenDataDirsAndOnlyRegularFiles) {
  TempDir dir;
  write_file(dir / "home-data/applications/b.desktop", "[Desktop Entry]\nName=Blender 4.2\nExec=/opt/home/blender\n");
  write_file(dir / "home-data/applications/notes.txt", "[Desktop Entry]\nName=Blender\nExec=/opt/txt/blender\n");
  write_file(dir / "sys1/applications/c.desktop", "[Desktop Entry]\nName=blender\nExec=/opt/sys1/blender\n");
  // mkfifo creates no parent folders, so this one has to exist first.
  fs::create_directories(dir / "sys2/applications");
  // Opening a pipe for reading blocks until a writer comes, so a lookup that opened this one would
  // hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "sys2/applications/pipe.desktop").c_str(), 0644), 0);
  write_file(dir / "sys2/applications/d.desktop", "[Desktop Entry]\nName=Blender\nExec=/opt/sys2/blender\n");
  const std::map<std::string, std::string> env{
      {"XDG_DATA_HOME", (dir / "home-data").string()},
      {"XDG_DATA_DIRS", (dir / "sys1").string() + ":relative:" + (dir / "sys2").string()},
  };
  // The lambda holds env by reference, so env must outlive sources. The map has no transparent
  // comparison, hence the std::string made from the view.
  const platform::known_folder::Sources sources{
      .env = [&](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(std::string(name));
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
      },
      .home_from_user_database = [] { return std::optional<std::string>(); },
  };
  // The order is that of the folders searched: data home, then XDG_DATA_DIRS from left to right.
  // The text file adds no /opt/txt although its content would match, and the "relative" item adds
  // nothing.
  EXPECT_EQ(blender::desktop_entry_locations(sources), (Strings{"/opt/home", "/opt/sys1", "/opt/sys2"}));
}

// Entries a, f and h pass. The others lack a Blender name of a text type or a filled location of a
// text type: b has an empty location, c none, d and g a value of type Other, e another name.
TEST(BlenderUninstallEntries, DisplayNameAndLocationRules) {
  namespace os = orvandel::os;
  using Value = os::RegistryValue;
  using Type = Value::Type;
  using SubKey = orvandel::testing::MemoryRegistry::SubKey;
  // An absent optional leaves the value out of the key altogether, which is a different case from
  // a value holding an empty string (entries c and b).
  const auto entry = [](std::string name, std::optional<Value> display, std::optional<Value> location) {
    SubKey sub{.name = std::move(name)};
    if (display) sub.values.emplace("DisplayName", *display);
    if (location) sub.values.emplace("InstallLocation", *location);
    return sub;
  };
  orvandel::testing::MemoryRegistry table;
  table.keys[{os::RegistryRoot::LocalMachine, std::string(os::UNINSTALL_KEYS[0].subkey)}] = {
      entry("a", Value{Type::String, {"BLENDER 3.6"}}, Value{Type::String, {"C:\\Program Files\\Blender 3.6\\"}}),
      entry("b", Value{Type::String, {"Blender 4.0"}}, Value{Type::String, {""}}),
      entry("c", Value{Type::String, {"Blender 4.1"}}, std::nullopt),
      entry("d", Value{Type::Other, {"Blender 4.2"}}, Value{Type::String, {"C:\\other-type"}}),
      entry("e", Value{Type::String, {"Krita"}}, Value{Type::String, {"C:\\Krita"}}),
      entry("f", Value{Type::MultiString, {"Steam", "blender"}}, Value{Type::ExpandString, {"D:\\Steam\\Blender"}}),
      entry("g", Value{Type::String, {"blender"}}, Value{Type::Other, {"C:\\dword"}}),
  };
  table.keys[{os::RegistryRoot::CurrentUser, std::string(os::UNINSTALL_KEYS[2].subkey)}] = {
      entry("h", Value{Type::String, {"My Blender"}}, Value{Type::String, {"C:\\Users\\u\\Blender"}}),
  };
  // Locations come back as stored, with the trailing backslash of entry a kept. Entry f matches
  // through the second string of its multi-string name. The machine's entries precede the user's.
  EXPECT_EQ(blender::registry_install_locations(table.reader()),
            (Strings{"C:\\Program Files\\Blender 3.6\\", "D:\\Steam\\Blender", "C:\\Users\\u\\Blender"}));
}

}  // namespace blender_install_sources_test
