// Backups of whole Blender versions, their restore under checked names, a
// Linux build with a library link that still starts after a round trip,
// duplicates with their settings, and the backup list of one version.

#include <orvandel/commands/blender/backups.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <support/testing/scoped_env.hpp>
#include <support/zip/archive.hpp>
#include <support/zip/writer.hpp>

#include <orvandel/blender/tree.hpp>

#include "blender_fixture.hpp"

namespace blender_backups_test {

namespace fs = std::filesystem;
using orvandel::testing::listing;
using orvandel::testing::read_file;
using orvandel::testing::write_blender_program;
using orvandel::testing::write_file;
using Strings = std::vector<std::string>;
using ::testing::Contains;

// Takes whole version folders through backup, restore, duplication and listing by way of the app's
// commands, and checks the archives, trees and saved settings that result. The fixture fixes the
// backup clock and redirects LOCALAPPDATA, so archive names and the backups folder are known in
// advance. Tests build version folders, call start() and often feed one answer into the next
// command, such as the archive path from backup() into restore(). Archives that no backup would
// produce are written entry by entry from ZipItem values with write_zip().
struct ZipItem {
  std::string name;
  std::string content;
  // The full Unix mode with its type bits, such as 0100755 for an executable regular file.
  std::uint32_t mode = 0;
};

// 2025-06-01 14:05:09 UTC.
constexpr std::chrono::seconds backup_moment{1748786709};

class BlenderBackups : public orvandel::testing::BlenderCommandsFixture {
 protected:
  // The clock is replaced before a test calls start(). It stands still, so two backups of one
  // folder always ask for the same archive name.
  BlenderBackups() {
    options.backups.now = [] { return std::chrono::system_clock::time_point(backup_moment); };
  }

  // Shared by the helpers below. Building the object from values lets names with backslashes or
  // slashes reach the command exactly as written.
  orvandel::shell::FakeAnswer with(std::string name, std::initializer_list<std::pair<const char*, std::string>> args) {
    support::json::Object o;
    for (const auto& [key, value] : args) o.insert(key, support::json::Value(value));
    return fake.call(std::move(name), support::json::Value(std::move(o))).wait();
  }
  orvandel::shell::FakeAnswer backup(std::string_view folder) {
    return with("blender_version_backup", {{"folder", std::string(folder)}});
  }
  orvandel::shell::FakeAnswer restore(const fs::path& archive, std::string_view name) {
    return with("blender_version_restore_backup",
                {{"backupPath", archive.string()}, {"folderName", std::string(name)}});
  }
  orvandel::shell::FakeAnswer duplicate(std::string_view folder, std::string_view name) {
    return with("blender_version_duplicate", {{"folder", std::string(folder)}, {"newFolderName", std::string(name)}});
  }
  // Unwraps a JSON string, so paths and outcomes like "Successful" compare directly. An error
  // object stays as JSON and makes a mismatch easy to read.
  static std::string text_of(const orvandel::shell::FakeAnswer& answer) {
    const auto value = answer.value();
    return value.is_string() ? value.if_string()->str() : answer.json;
  }
  // Built through the JSON library so that a message such as one naming "a\b" is escaped the same
  // way as in the answer.
  static std::string refusal(std::string_view message) {
    support::json::Object o;
    o.insert("type", support::json::Value("Unrecoverable"));
    o.insert("message", support::json::Value(message));
    return support::json::to_compact(support::json::Value(std::move(o)));
  }
  /// A small archive of `entries` written with our writer, each with its Unix mode.
  static void write_zip(const fs::path& path, const std::vector<ZipItem>& entries) {
    std::string bytes;
    // The writer passes its output on in pieces; they are collected in memory and stored as one
    // file at the end.
    support::zip::ZipWriter writer(
        [&bytes](std::span<const std::byte> b) -> std::expected<void, support::error::IoError> {
          bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
          return {};
        });
    for (const auto& [name, content, mode] : entries) {
      // The Unix mode belongs in the upper 16 bits of a zip entry's external attributes, hence the
      // shift.
      ASSERT_TRUE(writer
                      .write_entry(name, support::zip::CompressionMethod::Stored, 0,
                                   std::as_bytes(std::span(content.data(), content.size())), std::nullopt, mode << 16U)
                      .has_value());
    }
    // Without finish() the archive would have no central directory and could not be opened.
    ASSERT_TRUE(writer.finish().has_value());
    write_file(path, bytes);
  }
  // Gives the names in archive order; callers sort them before comparing, so no test depends on
  // the order of the walk.
  static Strings entry_names(const fs::path& archive) {
    Strings out;
    auto opened = support::zip::ZipArchive::open_file(archive);
    EXPECT_TRUE(opened.has_value());
    if (opened) {
      for (const auto& e : opened->entries()) out.push_back(e.raw_name);
    }
    return out;
  }

  // The base fixture is already built when this member is, so dir can be used, and the variable is
  // set before a test calls start().
  support::testing::ScopedEnv local{"LOCALAPPDATA", (dir / "local").string()};
  // The expected place for archives, below the redirected folder and apart from the versions
  // folder.
  fs::path backups = dir / "local" / std::string(velmoth_vpm::io::environment_folder_name) / "BlenderVersionBackups";
};

// The archive name is the folder name followed by date and time, with dashes in place of colons:
// 14:05:09 becomes "14-05-09".
TEST_F(BlenderBackups, ABackupIsNamedByTheLocalTimeAndHoldsTheFolderAtItsTop) {
  // Local time is UTC here; the zone is read again once the variable is back.
  const struct ReadZoneAgain {
    ~ReadZoneAgain() { ::tzset(); }
  } read_zone_again;
  // Declared after read_zone_again and therefore undone before it. The other way round, tzset()
  // would read UTC once more and leave it in force for later tests.
  const support::testing::ScopedEnv zone{"TZ", "UTC"};
  ::tzset();
  write_blender_program(versions / "blender-4.2.3-linux-x64");
  write_file(versions / "blender-4.2.3-linux-x64/4.2/scripts/startup.py", "pass\n");
  write_file(versions / "blender-4.2.3-linux-x64/temp/kept.txt", "a program's temp folder is kept");
  start();

  auto first = backup("blender-4.2.3-linux-x64");
  ASSERT_TRUE(first.ok) << first.json;
  // The versions folder lies apart from the environment folder: backups stay in the latter.
  EXPECT_EQ(text_of(first), (backups / "blender-4.2.3-linux-x64-2025-06-01T14-05-09.zip").string());
  Strings names = entry_names(backups / "blender-4.2.3-linux-x64-2025-06-01T14-05-09.zip");
  std::sort(names.begin(), names.end());
  // Names are relative to the version folder, so its own name appears nowhere, and each subfolder
  // has an entry ending in a slash.
  EXPECT_EQ(names, (Strings{"4.2/", "4.2/scripts/", "4.2/scripts/startup.py", "blender", "temp/", "temp/kept.txt"}));
  EXPECT_THAT(log.messages(support::log::Level::Info), Contains("Blender version backup written: " + text_of(first)));

  // The same second again: both archives stay.
  auto second = backup("blender-4.2.3-linux-x64");
  ASSERT_TRUE(second.ok) << second.json;
  // The first name is taken, so "-1" goes in before the extension.
  EXPECT_EQ(text_of(second), (backups / "blender-4.2.3-linux-x64-2025-06-01T14-05-09-1.zip").string());
  // The numbered archive is listed first because a dash sorts before a dot.
  EXPECT_EQ(listing(backups),
            "blender-4.2.3-linux-x64-2025-06-01T14-05-09-1.zip blender-4.2.3-linux-x64-2025-06-01T14-05-09.zip");
}

TEST_F(BlenderBackups, ANameThatIsNoVersionIsRefusedBeforeAnythingIsMade) {
  write_blender_program(versions / "4.2");
  write_file(versions / "notes.txt", "a file, not a version");
  write_blender_program(dir / "elsewhere");
  start();
  // The names are either absent, not a folder, or not a plain folder name. "../elsewhere" leads to
  // a real Blender, so only the check of the name itself can stop it, and "4.2/" fails for its
  // slash although 4.2 exists.
  for (const std::string name : {"missing", "notes.txt", "", ".", "..", "../elsewhere", "4.2/", "/tmp", "a\\b"}) {
    SCOPED_TRACE(name);
    auto answer = backup(name);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, refusal("Blender version not found: " + name));
  }
  // Looks at the parent, so that a refusal creating even the environment folder would be caught.
  EXPECT_FALSE(fs::exists(backups.parent_path()));
}

TEST_F(BlenderBackups, RestoreOutcomesLeaveNoHalfVersion) {
  write_blender_program(versions / "4.2");
  start();
  // An existing name: the archive is not even looked at.
  EXPECT_EQ(text_of(restore(dir / "missing.zip", "4.2")), "AlreadyExists");

  // Frees the name and removes the whole folder, so the next restore has to make it again.
  fs::remove_all(versions);
  write_file(dir / "x.zip", "just text");
  auto bad = restore(dir / "x.zip", "4.3");
  EXPECT_FALSE(bad.ok);
  // Only the start of the message is fixed by this test; the rest describes what was wrong with
  // the archive.
  EXPECT_NE(bad.json.find(R"("message":"bad zip: )"), std::string::npos) << bad.json;
  EXPECT_EQ(listing(versions), "");  // made, and left empty

  write_zip(dir / "deep.zip", {{"a/", ""}, {"a/b/", ""}, {"a/b/blender", "#!/bin/sh\n", 0100755}});
  // The program lies two folders down, which is too deep. This is a normal answer with an outcome
  // string, unlike the unreadable archive above, which is an error.
  EXPECT_EQ(text_of(restore(dir / "deep.zip", "4.3")), "InvalidBackup");
  EXPECT_EQ(listing(versions), "");

  // The program's execute bit comes from the archive.
  write_zip(dir / "one.zip", {{"blender-4.3/", ""}, {"blender-4.3/blender", "#!/bin/sh\n", 0100755}});
  // With the program one folder down the same kind of archive is accepted.
  EXPECT_EQ(text_of(restore(dir / "one.zip", "4.3")), "Successful");
  EXPECT_EQ(listing(versions), "4.3");
  // Restoring again finds the name taken and must not touch the version just made.
  EXPECT_EQ(text_of(restore(dir / "one.zip", "4.3")), "AlreadyExists");
}

// The program is a script that prints the library through its link, so its output proves that the
// execute bit, the layout and the linked content all survived.
TEST_F(BlenderBackups, ALinuxBuildWithALibraryLinkStillStartsAfterARoundTrip) {
  const fs::path build = versions / "blender-4.2.3-linux-x64";
  write_file(build / "lib/libblend.so.4", "library 4");
  fs::create_symlink("libblend.so.4", build / "lib/libblend.so");
  // Leads out of the version folder: the backup has to leave it out and log a warning, not pack
  // the file it points to.
  fs::create_symlink("/etc/hostname", build / "lib/outside");
  write_file(build / "blender", "#!/bin/sh\ncat \"$(dirname \"$0\")/lib/libblend.so\"\n");
  fs::permissions(build / "blender", fs::perms(0755));
  start();

  auto archive = backup("blender-4.2.3-linux-x64");
  ASSERT_TRUE(archive.ok) << archive.json;
  EXPECT_THAT(log.messages(support::log::Level::Warn),
              Contains("skipping symlink: " + (build / "lib/outside").string()));
  auto restored = restore(text_of(archive), "Blender 4.2 (Restored)");
  EXPECT_EQ(text_of(restored), "Successful") << restored.json;
  // Each character that isn't allowed becomes a dash, so the blank and the bracket in "4.2 (" give
  // two in a row.
  const fs::path back = versions / "Blender-4.2--Restored-";
  EXPECT_EQ(listing(versions), "Blender-4.2--Restored- blender-4.2.3-linux-x64");
  EXPECT_EQ(listing(back / "lib"), "libblend.so libblend.so.4");
  // A link inside the version is packed as the content of its target and comes back as a regular
  // file.
  EXPECT_FALSE(fs::is_symlink(back / "lib/libblend.so"));

  // Error output is merged in, so if the script fails to start the reason appears in the
  // comparison.
  const std::string command = (back / "blender").string() + " 2>&1";
  // The deleter calls pclose(), which closes the pipe and waits for the script to end, also when
  // an assert leaves the test early.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
  ASSERT_TRUE(pipe);
  std::array<char, 256> buffer{};
  const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe.get());
  EXPECT_EQ(std::string(buffer.data(), got), "library 4");
}

TEST_F(BlenderBackups, RestoreNamesGoThroughTheFolderNameCheck) {
  start();
  // The archive itself is good, so a refusal can only come from the name.
  write_zip(dir / "build.zip", {{"blender", "#!/bin/sh\n", 0100755}});
  const struct {
    std::string name;
    std::string outcome;
  } cases[] = {
      {"", refusal("A folder name is required")},
      {"../escape", refusal("Folder name must start with a letter or number")},
      {".hidden", refusal("Folder name must start with a letter or number")},
      {"a..b", refusal("Folder name must start with a letter or number")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = restore(dir / "build.zip", c.name);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, c.outcome);
  }
  // The name is checked before the versions folder is created.
  EXPECT_FALSE(fs::exists(versions));
}

TEST_F(BlenderBackups, ADuplicateTakesACheckedNameAndTheSourcesSettings) {
  write_blender_program(versions / "4.2");
  write_file(versions / "4.2/config/userpref.blend", "prefs");
  write_blender_program(versions / "plain");
  // "4.2" has both kinds of settings, while "plain" has only a theme record with null, so there is
  // nothing to carry over to its duplicate.
  start(R"({"blenderVersionMeta": {"4.2": {"name": "Studio", "launchArgs": "--debug", "favorite": true}},
            "blenderVersionThemes": [{"version": "4.2", "theme_id": "dark"}, {"version": "plain", "theme_id": null}]})");

  EXPECT_EQ(text_of(duplicate("4.2", "My Copy")), "Successful");
  EXPECT_EQ(read_file(versions / "My-Copy/config/userpref.blend"), "prefs");
  // The name is sanitised before the check, so "My Copy" meets the existing "My-Copy".
  EXPECT_EQ(text_of(duplicate("4.2", "My Copy")), "AlreadyExists");
  EXPECT_EQ(text_of(duplicate("plain", "Plain Copy")), "Successful");

  // Read from the app's state, so this shows that the running app knows the new settings.
  const auto config = (*fake.app()->try_state<orvandel::state::GuiConfigState>()).get()->config;
  // Fatal, because at() on the next line would throw for a missing key.
  ASSERT_TRUE(config.blender_version_meta.contains("My-Copy"));
  EXPECT_EQ(config.blender_version_meta.at("My-Copy"), config.blender_version_meta.at("4.2"));
  EXPECT_FALSE(config.blender_version_meta.contains("Plain-Copy"));
  // The two original records and one for "My-Copy"; the null theme of "plain" was not copied.
  ASSERT_EQ(config.blender_version_themes.size(), 3u);
  EXPECT_EQ(config.blender_version_themes[2].version, "My-Copy");
  EXPECT_EQ(config.blender_version_themes[2].theme_id, std::optional<std::string>("dark"));

  // A source that is no installed version: refused, nothing made.
  auto missing = duplicate("4.2 beta", "Other");
  EXPECT_FALSE(missing.ok);
  // The source name is reported as it was given. Only the new name is sanitised.
  EXPECT_EQ(missing.json, refusal("Blender version not found: 4.2 beta"));
  EXPECT_EQ(listing(versions), "4.2 My-Copy Plain-Copy plain");
}

// A FIFO (or socket, or device) holds nothing to keep: a backup and a
// duplicate skip it with a warning, as a backup skips a link leading out,
// and keep everything else; the backup restores whole.
TEST_F(BlenderBackups, AFifoInAVersionIsSkippedByABackupAndADuplicate) {
  const fs::path build = versions / "4.2";
  write_blender_program(build);
  write_file(build / "4.2/config/userpref.blend", "prefs");
  write_file(build / "4.2/scripts/startup.py", "pass\n");
  fs::create_symlink("startup.py", build / "4.2/scripts/linked.py");
  // One pipe lies deep in the tree and one at its top, so both levels of the walk are covered.
  // Opening a pipe that has no writer blocks, so a copy that tried to read one would hang.
  ASSERT_EQ(::mkfifo((build / "4.2/config/pipe").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((build / "top-pipe").c_str(), 0600), 0);
  start();

  auto archive = backup("4.2");
  ASSERT_TRUE(archive.ok) << archive.json;
  Strings names = entry_names(text_of(archive));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Strings{"4.2/", "4.2/config/", "4.2/config/userpref.blend", "4.2/scripts/", "4.2/scripts/linked.py",
                            "4.2/scripts/startup.py", "blender"}));
  for (const fs::path& pipe : {build / "4.2/config/pipe", build / "top-pipe"}) {
    EXPECT_THAT(log.messages(support::log::Level::Warn),
                Contains("skipping " + pipe.string() + ", not a file, folder or link"));
  }
  EXPECT_EQ(text_of(restore(text_of(archive), "Restored")), "Successful");
  EXPECT_EQ(read_file(versions / "Restored/4.2/config/userpref.blend"), "prefs");
  EXPECT_EQ(read_file(versions / "Restored/4.2/scripts/linked.py"), "pass\n");
  EXPECT_EQ(listing(versions / "Restored"), "4.2 blender");
  EXPECT_EQ(listing(versions / "Restored/4.2/config"), "userpref.blend");

  EXPECT_EQ(text_of(duplicate("4.2", "Copy")), "Successful");
  EXPECT_EQ(read_file(versions / "Copy/4.2/config/userpref.blend"), "prefs");
  // A duplicate keeps a link as a link, whereas the restored backup above is only checked for the
  // linked content.
  EXPECT_EQ(fs::read_symlink(versions / "Copy/4.2/scripts/linked.py"), "startup.py");
  EXPECT_EQ(listing(versions / "Copy"), "4.2 blender");
  EXPECT_EQ(listing(versions / "Copy/4.2/config"), "userpref.blend");
  for (const fs::path& pipe : {build / "4.2/config/pipe", build / "top-pipe"}) {
    // One warning from the backup and one from the duplicate, as the log isn't cleared in between.
    EXPECT_EQ(std::ranges::count(log.messages(support::log::Level::Warn),
                                 "skipping " + pipe.string() + ", not a file, folder or link"),
              2);
  }
  EXPECT_EQ(listing(versions), "4.2 Copy Restored");
}

TEST_F(BlenderBackups, ACopyFailingMidwayLeavesNeitherTheCopyNorItsWorkingFolder) {
  write_blender_program(versions / "4.2");
  write_file(versions / "4.2/lib/a", "a");
  // Copies the whole tree before reporting the error, so the clean-up faces a complete folder and
  // not an empty one.
  options.backups.copy_tree = [](const fs::path& from,
                                 const fs::path& to) -> std::expected<void, support::error::IoError> {
    if (auto copied = orvandel::blender::copy_dir_recursive(from, to); !copied) return copied;
    return std::unexpected(support::error::IoError::from_errno(ENOSPC, "copying"));
  };
  start();
  auto answer = duplicate("4.2", "copy");
  EXPECT_FALSE(answer.ok);
  // The system's own text for ENOSPC has to survive into the answer, whatever is put around it.
  EXPECT_NE(answer.json.find("No space left on device"), std::string::npos) << answer.json;
  EXPECT_EQ(listing(versions), "4.2");
}

TEST_F(BlenderBackups, AVersionsListHoldsOnlyItsOwnArchivesNewestFirst) {
  start();
  // No backups folder exists yet: the list is empty and not an error.
  EXPECT_EQ(call("blender_version_list_backups", R"({"folder":"4.2"})").json, "[]");
  auto dir_answer = call("blender_version_backup_dir_get");
  EXPECT_EQ(text_of(dir_answer), backups.string());
  // Neither listing the backups nor asking for their folder may create it.
  EXPECT_FALSE(fs::exists(backups));

  // Each file holds its own name, so its size is known, and its time is an hour ago plus the given
  // seconds: a higher number means newer.
  const auto at = [&](const std::string& name, int seconds) {
    write_file(backups / name, name);
    fs::last_write_time(backups / name,
                        fs::file_time_type::clock::now() - std::chrono::hours(1) + std::chrono::seconds(seconds));
  };
  at("4.2-2024-06-01T09-30-00.zip", 1);
  at("4.2-2024-05-01T10-00-00.zip", 3);  // older by name, newer on disk
  at("4.2-2024-05-01T10-00-00-1.zip", 2);
  // From here on the names share the start "4.2" but aren't archives of that version: other
  // versions, no time stamp, an upper-case extension, a suffix that is no number. They are all
  // newer than the real ones, so any that slipped through would come first.
  at("4.2.1-2024-05-01T10-00-00.zip", 4);
  at("4.2-LTS-2024-05-01T10-00-00.zip", 5);
  at("4.2-notes.txt", 6);
  at("4.2-2024-05-01T10-00-00.ZIP", 7);
  at("4.2-2024-05-01T10-00-00-x.zip", 8);
  // A folder with a perfectly valid archive name still has to be left out.
  fs::create_directories(backups / "4.2-2024-07-01T10-00-00.zip");

  auto listed = call("blender_version_list_backups", R"({"folder":"4.2"})");
  ASSERT_TRUE(listed.ok) << listed.json;
  const support::json::Value list = listed.value();
  Strings names;
  for (const auto& e : *list.if_array()) names.push_back(e.if_object()->find("file_name")->if_string()->str());
  // Newest first by the time on disk, 3, 2, 1, although the names would put June before May.
  EXPECT_EQ(names,
            (Strings{"4.2-2024-05-01T10-00-00.zip", "4.2-2024-05-01T10-00-00-1.zip", "4.2-2024-06-01T09-30-00.zip"}));
  const auto& first = *list.if_array()->front().if_object();
  EXPECT_EQ(first.find("path")->if_string()->str(), (backups / "4.2-2024-05-01T10-00-00.zip").string());
  // The file holds its own 27-character name, so 27 bytes are expected.
  EXPECT_EQ(first.find("bytes")->as_u64(),
            std::optional<std::uint64_t>(std::string("4.2-2024-05-01T10-00-00.zip").size()));
}

}  // namespace blender_backups_test
