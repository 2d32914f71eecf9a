// The desktop entries as a source of installed programs: the entry reader on
// a table of texts, and the search over temporary data folders with a PATH
// of their own (names, field codes and quotes, programs not found, hidden
// and non-application entries, one program named twice).

#include <orvandel/os/installed_programs.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"

namespace os_installed_programs_test {

namespace fs = std::filesystem;
namespace os = orvandel::os;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;

// Two passes over a value explain the odd cases. The escape \s becomes a space first, so inside
// quotes the program is "/opt/two words/paint", while without quotes the new space ends the word
// at "/opt/two". Likewise a doubled backslash before a quote or a dollar sign becomes a single
// one, which the quoting then removes.
TEST(DesktopEntryReader, KeysOfTheEntryGroup) {
  const struct {
    const char* text;
    // No value means that the text has no [Desktop Entry] group; a group that lacks keys still
    // gives an entry with defaults.
    std::optional<os::DesktopEntry> entry;
  } cases[] = {
      {"[Desktop Entry]\nType=Application\nName=Paint\nExec=\"/opt/My App/bin/paint\" %U\n",
       os::DesktopEntry{.name = "Paint", .type = "Application", .program = "/opt/My App/bin/paint"}},
      {"[Desktop Entry]\nExec=paint --new-window %f %i\nHidden=true\n",
       os::DesktopEntry{.hidden = true, .program = "paint"}},
      // The value's escapes first, then the quoting of the word.
      {"[Desktop Entry]\nExec=\"/opt/two\\swords/paint\" -x\n", os::DesktopEntry{.program = "/opt/two words/paint"}},
      {"[Desktop Entry]\nExec=/opt/two\\swords/paint -x\n", os::DesktopEntry{.program = "/opt/two"}},
      {"[Desktop Entry]\nExec=\"/opt/a\\\\\"b\\\\$/paint\" %F\n", os::DesktopEntry{.program = "/opt/a\"b$/paint"}},
      {"[Desktop Entry]\r\nName = Spaced \r\nHidden=false\r\nExec=  /usr/bin/spaced\r\n",
       os::DesktopEntry{.name = "Spaced", .program = "/usr/bin/spaced"}},
      // The first key counts; localised names and other groups are not read.
      {"[Desktop Entry]\nName[de]=Malen\nName=Paint\nName=Other\n# Exec=/commented\n",
       os::DesktopEntry{.name = "Paint"}},
      {"[Desktop Action new]\nName=Action\nExec=/opt/action\n[Desktop Entry]\nName=Main\n",
       os::DesktopEntry{.name = "Main"}},
      {"Name=No group\nExec=/opt/x\n", std::nullopt},
      {"\x01\x02 not a desktop file", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(os::parse_desktop_entry(c.text), c.entry);
  }
}

// Most entries here must be left out, each for a reason of its own; two programs remain.
TEST(DesktopEntryPrograms, FoundOnPathInFolderOrderOncePerProgram) {
  TempDir dir;
  const fs::path bin = dir / "bin";
  const fs::path spaced = dir / "with space";
  // Sets the exact permissions after writing, so the execute bit is there only where a case asks
  // for it.
  const auto program = [](const fs::path& path, fs::perms perms) {
    write_file(path, "#!/bin/sh\n");
    fs::permissions(path, perms);
  };
  program(bin / "paint", fs::perms::owner_all);
  program(bin / "notexec", fs::perms::owner_read | fs::perms::owner_write);
  program(spaced / "paint pro", fs::perms::owner_exec | fs::perms::owner_read);
  // A folder on the PATH usually has execute bits as well, so a check of permissions alone would
  // take it for a program.
  fs::create_directories(bin / "folder");

  // Extra lines go last and so still belong to the same group.
  const auto entry = [](std::string_view name, std::string_view exec, std::string_view more = "") {
    return "[Desktop Entry]\nType=Application\nName=" + std::string(name) + "\nExec=" + std::string(exec) + "\n" +
           std::string(more);
  };
  const fs::path home = dir / "home-data/applications";
  write_file(home / "paint.desktop", entry("Paint Studio", "paint %U"));
  write_file(home / "notes.txt", entry("Paint Notes", (spaced / "paint pro").string()));
  write_file(home / "folder.desktop", entry("Paint Folder", "folder"));
  fs::create_directories(home / "sub.desktop");
  // Opening a pipe to read normally blocks until a writer comes, so the search would hang here if
  // it opened everything named .desktop.
  ASSERT_EQ(::mkfifo((home / "pipe.desktop").c_str(), 0644), 0);
  const fs::path sys1 = dir / "sys1/applications";
  // Names the same executable as "Paint Studio", by its full path. The entry in the home folder is
  // found first and wins.
  write_file(sys1 / "again.desktop", entry("Paint (system)", (bin / "paint").string() + " --system"));
  write_file(sys1 / "hidden.desktop",
             entry("Paint Hidden", "\"" + (spaced / "paint pro").string() + "\"", "Hidden=true\n"));
  write_file(sys1 / "link.desktop", "[Desktop Entry]\nType=Link\nName=Paint Site\nExec=paint\n");
  write_file(sys1 / "missing.desktop", entry("Paint Missing", "nopaint"));
  write_file(sys1 / "gone.desktop", entry("Paint Gone", (bin / "gone").string()));
  // A path with a slash that is not absolute gives no program, though bin/paint does exist under
  // the temporary folder.
  write_file(sys1 / "relative.desktop", entry("Paint Relative", "bin/paint"));
  write_file(sys1 / "noexec.desktop", entry("Paint No Exec", "notexec"));
  const fs::path sys2 = dir / "sys2/applications";
  write_file(sys2 / "pro.desktop", entry("PAINT pro", "\"" + (spaced / "paint pro").string() + "\" --x %f"));
  write_file(sys2 / "other.desktop", entry("Krita", "paint"));

  const std::map<std::string, std::string> env{
      {"XDG_DATA_HOME", (dir / "home-data").string()},
      {"XDG_DATA_DIRS", (dir / "sys1").string() + ":relative/share:" + (dir / "sys2").string()},
      {"PATH", "relative-bin:" + (dir / "nowhere").string() + ":" + bin.string()},
  };
  // Looks names up in the map instead of the real environment, and offers no home folder from the
  // user database, so the programs of the machine cannot affect the result. The map is captured by
  // reference and has to outlive the sources.
  const platform::known_folder::Sources sources{
      .env = [&](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(std::string(name));
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
      },
      .home_from_user_database = [] { return std::optional<std::string>(); },
  };
  // The user's folder comes before the system ones, which keep their order; the relative item in
  // XDG_DATA_DIRS is dropped.
  EXPECT_EQ(os::desktop_entry_folders(sources), (std::vector<fs::path>{home, sys1, sys2}));

  const std::vector<os::InstalledProgram> expected = {
      {.name = "Paint Studio", .location = bin.string(), .executables = {(bin / "paint").string()}},
      {.name = "PAINT pro", .location = spaced.string(), .executables = {(spaced / "paint pro").string()}},
  };
  // Names match whatever their case, so "paint" finds "PAINT pro". The location is the folder of
  // the executable, not of the desktop entry.
  EXPECT_EQ(os::desktop_entry_programs(sources, "paint"), expected);
  EXPECT_EQ(os::system_program_source(sources)("paint pro"), std::vector<os::InstalledProgram>{expected[1]});
  EXPECT_TRUE(os::desktop_entry_programs(sources, "gimp").empty());
}

}  // namespace os_installed_programs_test
