// The four restores of the program's own backups (a project, a Blender
// version, a plugin file, a collection) under one size rule: a backup of a
// folder that compresses far beyond any bomb's bound comes back byte for
// byte; stated sizes over the free space of the destination are refused
// before anything is written; an entry whose header understates its data
// stops at the stated size.

#include <orvandel/commands/collections/arms.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/testing/scoped_env.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/utils/extract_zip.hpp>

#include <orvandel/commands/blender/backups.hpp>
#include <orvandel/commands/collections/store.hpp>
#include <orvandel/commands/environment/projects/restore.hpp>
#include <orvandel/commands/plugins/backups.hpp>
#include <orvandel/commands/plugins/restore.hpp>
#include <orvandel/commands/project/backup.hpp>

#include "../../blender/versions_override.hpp"
#include "../project_list_fixture.hpp"

namespace restore_limits_test {

namespace fs = std::filesystem;
namespace json = support::json;
using orvandel::testing::read_file;
using orvandel::testing::write_file;
using ::testing::HasSubstr;

/// More than the 16 MiB floor, and more than 200 times what Deflate makes of it.
constexpr std::size_t zeros_size = std::size_t{17} << 20;

/// `bytes` with the uncompressed size of every entry whose name ends in
/// `suffix` stated as `size`, in its local and its central header.
std::string with_stated_size(std::string bytes, std::string_view suffix, std::uint32_t size) {
  // Reads two bytes as a little-endian number, the byte order of zip headers. The step through
  // `unsigned char` matters: a plain `char` of 0x80 or more may be negative and would fill the
  // upper bits.
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
           (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8U);
  };
  std::size_t patched = 0;
  // Searches for the common start of zip signatures. The increment moves one byte past each hit,
  // so the search goes on even after a hit that is skipped.
  for (std::size_t at = 0; (at = bytes.find("PK", at)) != std::string::npos; ++at) {
    // The next two bytes tell a local header (03 04) from a central one (01 02). Other records,
    // such as the end of the central directory, are passed over.
    const bool local = bytes.compare(at, 4, "PK\x03\x04") == 0;
    const bool central = bytes.compare(at, 4, "PK\x01\x02") == 0;
    if (!local && !central) continue;
    // The fixed part is 30 bytes in a local header and 46 in a central one, and the name follows
    // it directly. The length of the name is stored at offset 26 or 28.
    const std::size_t name_length = u16(at + (local ? 26 : 28));
    const std::size_t name_at = at + (local ? 30 : 46);
    // The same four bytes can occur by chance in compressed data; a name that would run past the
    // end shows that this is no header.
    if (name_at + name_length > bytes.size()) continue;
    if (!std::string_view(bytes).substr(name_at, name_length).ends_with(suffix)) continue;
    // The uncompressed size sits at offset 22 of a local header and 24 of a central one. The
    // compressed size and the checksum stay as they were.
    const std::size_t field = at + (local ? 22 : 24);
    // Lowest byte first: 1000 is 0x3E8 and is written as E8 03 00 00.
    for (std::size_t i = 0; i < 4; ++i) bytes[field + i] = static_cast<char>((size >> (8 * i)) & 0xffU);
    ++patched;
  }
  // Both headers have to state the same wrong size. It is a lower bound because a collection's
  // backup can hold several entries with this ending.
  EXPECT_GE(patched, 2U) << "each entry's two headers";
  return bytes;
}

/// Every entry below `folder`: "name/" for a folder, "name=size:hash" for a file.
std::map<std::string, std::string> tree_of(const fs::path& folder) {
  // A sorted map, so two trees compare equal whatever order the file system lists them in.
  std::map<std::string, std::string> out;
  // A destination that does not exist yet gives an empty map, which lets it be compared before and
  // after a refused restore.
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string rel = fs::relative(e.path(), folder).generic_string();
    if (e.is_directory()) {
      // Folders are recorded too, so an empty folder left behind by a stopped restore is noticed.
      out[rel + "/"] = "";
      continue;
    }
    const std::string data = read_file(e.path());
    // Size and hash stand in for the contents, which keeps the map small and a failed comparison
    // readable with files of 17 MiB. The hash only needs to agree within one run of the program.
    out[rel] = fmt::format("{}:{}", data.size(), std::hash<std::string>{}(data));
  }
  return out;
}

// Puts the backup and restore commands of all four kinds on one dispatcher, with every folder they
// use below the test's own tree.
class RestoreLimits : public project_list_fixture::ProjectListTest {
 protected:
  RestoreLimits() {
    // The doubled braces are literal braces to fmt, and `text` supplies the path with its
    // quotation marks and escapes.
    write_file(root / "settings.json", fmt::format(R"({{"projectBackupPath":{}}})", text((tree / "Backups").string())));
    write_file(root / "velmoth/plugins/p/orvandel-plugin.json",
               R"({"id": "p", "name": "P", "version": "1.0", "permissions": ["library"]})");
    // Enables the plugin, grants it the library permission and names "picked" as its folder; the
    // file that the plugin case backs up and restores lies there.
    write_file(root / "velmoth/plugins-state.json",
               fmt::format(R"({{"p": {{"enabled": true, "granted": ["library"], "folders": [{}]}}}})",
                           text((tree / "picked").string())));
    manage();
    orvandel::commands::project::define_project_backup_arms(dispatcher, *blocking);
    orvandel::commands::blender::define_backups_arms(dispatcher, *blocking, {});
    orvandel::commands::plugins::define_backup_arms(dispatcher, *blocking);
    orvandel::commands::plugins::define_restore_arms(dispatcher, *blocking);
    orvandel::commands::collections::define_collections_arms(dispatcher, *blocking);
  }
  // The override is set through a free function and is not a member of the fixture, so it is
  // cleared here for the tests that follow, even if a test is left early.
  ~RestoreLimits() override { velmoth_vpm::utils::set_restore_free_space_override({}); }

  // Turns a text into a JSON string literal, so that any path can be put into the JSON written
  // above.
  static std::string text(std::string_view s) { return json::to_compact(json::Value(std::string(s))); }
  // Blocks until the command has answered. Every argument is passed as a JSON string.
  orvandel::shell::FakeAnswer call(std::string name, std::initializer_list<std::pair<const char*, std::string>> args) {
    json::Object o;
    for (const auto& [key, value] : args) o.insert(key, json::Value(value));
    return fake.call(std::move(name), json::Value(std::move(o))).wait();
  }
  /// The path a backup command answered.
  static fs::path answered(const orvandel::shell::FakeAnswer& answer) {
    EXPECT_TRUE(answer.ok) << answer.json;
    // EXPECT does not leave the function, so a failed backup returns an empty path here, and the
    // caller's ASSERT on the archive ends the test.
    if (!answer.ok) return {};
    const support::json::Value value = answer.value();
    // A group's backup answers the path with the members it left out.
    if (const auto* written = value.if_object()) {
      const auto* path = written->find("path");
      EXPECT_TRUE(path && path->is_string()) << answer.json;
      return path && path->is_string() ? fs::path(path->if_string()->str()) : fs::path();
    }
    // The other backups answer the bare path as a string. Any other value gives an empty path.
    return value.is_string() ? fs::path(value.if_string()->str()) : fs::path();
  }
  /// The one archive the project backup wrote.
  fs::path project_backup(const fs::path& project) {
    // Shared with the listener, which can outlive this call; a promise on the stack would be gone
    // by then.
    auto promise = std::make_shared<std::promise<void>>();
    // Registered before the command is sent, so a backup that finishes at once is not missed.
    fake.app()->listen("b:finished", [promise](const orvandel::shell::Event& e) {
      // Only the event without a window fulfils the promise, since a second `set_value` on the
      // same promise throws.
      if (e.window.empty()) promise->set_value();
    });
    const auto started = call("project_create_backup", {{"channel", "b"}, {"projectPath", project.string()}});
    EXPECT_TRUE(started.ok) << started.json;
    // The answer to the command only says that the backup has started; the archive is complete
    // once the event arrives.
    EXPECT_EQ(promise->get_future().wait_for(std::chrono::seconds(120)), std::future_status::ready);
    // The path is found by listing the folder, which works only while this backup is the single
    // thing in it.
    std::vector<fs::path> written;
    for (const auto& e : fs::directory_iterator(tree / "Backups")) written.push_back(e.path());
    EXPECT_EQ(written.size(), 1U);
    return written.empty() ? fs::path() : written[0];
  }

  // These overrides keep the program's local, home and Blender folders inside the test's tree for
  // as long as the fixture lives.
  support::testing::ScopedEnv local{"LOCALAPPDATA", (tree / "local").string()};
  support::testing::ScopedEnv home{"HOME", (tree / "home").string()};
  orvandel::testing::ScopedVersionsDir versions_override{tree / "blender"};
  fs::path versions = tree / "blender";
};

/// One kind of restore: its source, the program's backup of it, the restore,
/// and where what comes back lands.
struct Kind {
  std::string name;
  /// Writes the source (its zeros included); the folder or file backed up.
  std::function<fs::path()> make;
  // Receives what `make` returned. The kinds whose command takes a folder name or an id ignore it.
  std::function<fs::path(const fs::path& source)> backup;
  std::function<orvandel::shell::FakeAnswer(const fs::path& archive)> restore;
  /// What came back, as `tree_of` shows it, to hold against the source's.
  std::function<std::map<std::string, std::string>()> restored;
  std::function<std::map<std::string, std::string>(const fs::path& source)> expected;
  /// Everything at the destinations, to show that a refusal wrote nothing.
  std::function<std::map<std::string, std::string>()> destinations;
};

// Takes each kind through the same three restores of one archive. The two that must fail come
// first, because the successful one changes the destinations they are compared against.
TEST_F(RestoreLimits, OwnBackupsRestoreWholeAndOnlyTheFreeSpaceBoundsThem) {
  const std::string zeros(zeros_size, '\0');
  // The zeros give the extreme compression and the large size, while the notes show that an
  // ordinary file beside them comes back as well.
  const auto project_source = [&](const fs::path& at) {
    project_list_fixture::make_project(at);
    write_file(at / "Assets/zeros.bin", zeros);
    write_file(at / "Assets/notes.txt", "notes");
    return at;
  };
  const fs::path restored_projects = tree / "restored";
  const fs::path collection_base = tree / "collection-base";
  const std::vector<Kind> kinds = {
      {"project", [&] { return project_source(tree / "Source"); },
       [&](const fs::path& source) { return project_backup(source); },
       [&](const fs::path& archive) {
         return call(
             "environment_restore_backup_as_new_project",
             {{"backupPath", archive.string()}, {"basePath", restored_projects.string()}, {"projectName", "Again"}});
       },
       [&] { return tree_of(restored_projects / "Again"); }, [&](const fs::path& source) { return tree_of(source); },
       [&] { return tree_of(restored_projects); }},
      {"Blender version",
       [&] {
         orvandel::testing::write_blender_program(versions / "4.2");
         write_file(versions / "4.2/zeros.bin", zeros);
         return versions / "4.2";
       },
       [&](const fs::path&) {
         return answered(call("blender_version_backup", {{"folder", "4.2"}}));
       },
       [&](const fs::path& archive) {
         // Restored under another name, so the source 4.2 stays in place to be compared with.
         return call("blender_version_restore_backup", {{"backupPath", archive.string()}, {"folderName", "4.3"}});
       },
       [&] { return tree_of(versions / "4.3"); }, [&](const fs::path& source) { return tree_of(source); },
       [&] {
         auto all = tree_of(versions);
         // The source lies in the same parent folder as the destination, so it is left out and
         // only what a restore adds remains.
         std::erase_if(all, [](const auto& e) { return e.first.starts_with("4.2"); });
         return all;
       }},
      {"plugin file",
       [&] {
         write_file(tree / "picked/zeros.bin", zeros);
         return tree / "picked/zeros.bin";
       },
       [&](const fs::path& source) {
         return answered(call("plugin_backup_file", {{"id", "p"}, {"path", source.string()}}));
       },
       [&](const fs::path& archive) {
         // The path given is that of the source file, which still exists, so the restored copy is
         // expected beside it with "(Restored)" in its name.
         return call("plugin_restore_backup",
                     {{"id", "p"}, {"backupPath", archive.string()}, {"path", (tree / "picked/zeros.bin").string()}});
       },
       [&] {
         auto all = tree_of(tree / "picked");
         std::map<std::string, std::string> out;
         // The copy is listed under the source's name so that both maps can be equal. If there is
         // no copy the map stays empty, which the last check of the loop reports.
         if (all.contains("zeros (Restored).bin")) out["zeros.bin"] = all["zeros (Restored).bin"];
         return out;
       },
       [&](const fs::path& source) {
         auto all = tree_of(source.parent_path());
         return std::map<std::string, std::string>{{"zeros.bin", all["zeros.bin"]}};
       },
       [&] { return tree_of(tree / "picked"); }},
      {"collection",
       [&] {
         // The collection holds a project and a Blender version, each with its own large file, so
         // its backup covers two kinds of member at once.
         const fs::path project = project_source(tree / "Grouped/Avatars");
         orvandel::testing::write_blender_program(versions / "5.0");
         write_file(versions / "5.0/zeros.bin", zeros);
         orvandel::commands::collections::Collection group;
         group.id = "g";
         group.name = "Group";
         group.project_paths = {project.string()};
         group.blender_versions = {"5.0"};
         // Written before the backup is asked for, since the command knows the collection only by
         // its id "g".
         write_file(root / "velmoth/collections.json", orvandel::commands::collections::collections_file_text({group}));
         return project;
       },
       [&](const fs::path&) {
         return answered(call("collections_backup", {{"id", "g"}}));
       },
       [&](const fs::path& archive) {
         return call("collections_restore_backup",
                     {{"backupPath", archive.string()}, {"projectBasePath", collection_base.string()}});
       },
       [&] {
         auto out = tree_of(collection_base / "Avatars");
         // Version 5.0 is still installed, so the restored one lands in "5.0 (2)". The prefix
         // keeps its entries apart from those of the project in the same map.
         for (const auto& [name, data] : tree_of(versions / "5.0 (2)")) out["blender/" + name] = data;
         return out;
       },
       [&](const fs::path& source) {
         auto out = tree_of(source);
         for (const auto& [name, data] : tree_of(versions / "5.0")) out["blender/" + name] = data;
         return out;
       },
       [&] {
         auto out = tree_of(collection_base);
         for (const auto& [name, data] : tree_of(versions)) {
           // The versions folder also holds the 5.0 source and the versions of the earlier kind;
           // only a name that starts with "5.0 (" can come from this restore.
           if (name.starts_with("5.0 (")) out["blender/" + name] = data;
         }
         return out;
       }},
  };

  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const fs::path source = kind.make();
    const fs::path archive = kind.backup(source);
    // The remaining steps all read this archive, so the test ends here without one.
    ASSERT_FALSE(archive.empty());
    const std::uint64_t archive_size = fs::file_size(archive);
    // 17 MiB is 17,825,792 bytes, so the archive must be no larger than 89,128 bytes. Without this
    // the test could pass without ever going beyond the ratio.
    ASSERT_LT(archive_size * 200, zeros_size) << "the backup compresses beyond the bound of package archives";
    ASSERT_GT(zeros_size, std::size_t{16} << 20);

    {
      SCOPED_TRACE("the stated sizes over the free space");
      // One byte less than the zeros alone need: 17,825,791 free against at least 17,825,792
      // stated.
      velmoth_vpm::utils::set_restore_free_space_override(
          [](const fs::path&) { return std::optional<std::uint64_t>(zeros_size - 1); });
      const auto before = kind.destinations();
      const auto refused = kind.restore(archive);
      EXPECT_FALSE(refused.ok) << refused.json;
      EXPECT_THAT(refused.json, HasSubstr("bytes are free on the disk of"));
      // Equal snapshots show that the refusal came without leaving a file or folder behind.
      EXPECT_EQ(kind.destinations(), before);
      // Cleared before the next block, where the restore has to fail because of the header and not
      // for lack of space.
      velmoth_vpm::utils::set_restore_free_space_override({});
    }
    {
      SCOPED_TRACE("a header that understates its entry");
      // In the archive's own place, where only the program's backups are taken from.
      const std::string honest = read_file(archive);
      // The entry still unpacks to 17 MiB but now claims 1000 bytes, so it passes a check of
      // stated sizes and has to be stopped while it is being unpacked.
      write_file(archive, with_stated_size(honest, "zeros.bin", 1000));
      const auto before = kind.destinations();
      const auto stopped = kind.restore(archive);
      EXPECT_FALSE(stopped.ok) << stopped.json;
      EXPECT_THAT(stopped.json, HasSubstr("more than the expected 1000 bytes"));
      // Whatever was unpacked before the stop must be gone again.
      EXPECT_EQ(kind.destinations(), before);
      // Puts the original bytes back for the last block.
      write_file(archive, honest);
    }
    {
      SCOPED_TRACE("the backup as written");
      const auto answer = kind.restore(archive);
      EXPECT_TRUE(answer.ok) << answer.json;
      // Looked for even in a successful answer, which could otherwise carry a refusal for a part
      // of the backup.
      EXPECT_THAT(answer.json, ::testing::Not(HasSubstr("refusing")));
      const auto back = kind.restored();
      EXPECT_EQ(back, kind.expected(source));
      // Two empty maps would also be equal, so this makes sure that something was restored.
      EXPECT_FALSE(back.empty());
    }
  }
}

}  // namespace restore_limits_test
