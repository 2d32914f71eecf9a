// A plugin's file backups through real calls of the dispatcher, on
// temporary folders with a temporary environment folder: writing an archive
// (read back entry by entry), the refusals and the failures at each step,
// the listing of one file's backups, and restoring a copy beside the file
// without ever replacing anything.

#include <orvandel/commands/plugins/backups.hpp>
#include <orvandel/commands/plugins/restore.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/scoped_env.hpp>
#include <support/zip/archive.hpp>
#include <support/zip/writer.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/io/file_system.hpp>

#include <orvandel/commands/plugins/lifecycle.hpp>
#include <orvandel/commands/project/backup_naming.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/utils/backup_listing.hpp>

#include "../../support/temp_dir.hpp"

namespace plugins_backups_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace plugins = orvandel::commands::plugins;
namespace shell = orvandel::shell;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using support::error::IoError;
using support::log::Level;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using Clock = std::chrono::system_clock;

/// Content with every byte value, NUL and line ends included.
std::string binary_content(std::size_t size) {
  std::string out(size, '\0');
  // The factor 131 is odd, so it alone runs through all 256 byte values, and i / 7 shifts the run
  // slowly. Both terms come round together after 7 * 256 = 1792 bytes, so longer content repeats
  // and Deflate can shrink it.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return out;
}

/// The names in `folder`, sorted; none when it does not exist.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  // The error code keeps a missing or unreadable folder from throwing; the loop then ends at once
  // or stops where it is. An empty result therefore doesn't tell an empty folder from an absent
  // one.
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    out.push_back(it->path().filename().string());
  }
  // Directory order is unspecified; sorting lets the tests compare with a fixed list.
  std::ranges::sort(out);
  return out;
}

/// The names in `folder` that begin with the restore folder's prefix.
std::vector<std::string> restore_folders_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const std::string& name : names_in(folder)) {
    // What follows the prefix is the id from `new_id`, so matching the prefix finds a leftover
    // whatever its id.
    if (name.starts_with(plugins::restore_folder_prefix)) out.push_back(name);
  }
  return out;
}

// One archive entry as the reader gives it: the raw name, so a folder part or a trailing slash
// would show, and the unpacked content.
struct Entry {
  std::string name;
  support::zip::CompressionMethod method;
  std::string content;
};

/// Every entry of the archive, read back through the ZIP reader.
std::vector<Entry> entries_of(const fs::path& archive) {
  std::vector<Entry> out;
  auto opened = support::zip::ZipArchive::open_file(archive);
  EXPECT_TRUE(opened.has_value()) << archive;
  // An EXPECT doesn't stop the helper, so it has to return by itself before the empty result is
  // dereferenced.
  if (!opened) return out;
  for (const support::zip::ZipEntry& e : opened->entries()) {
    auto data = opened->read_entry(e.index, std::size_t{16} << 20);
    EXPECT_TRUE(data.has_value()) << e.raw_name;
    std::string text;
    // An entry that can't be read is still added, with empty content, so the number of entries
    // stays right after the failure is reported.
    if (data) text.assign(reinterpret_cast<const char*>(data->data()), data->size());
    out.push_back(Entry{e.raw_name, e.method, std::move(text)});
  }
  return out;
}

/// An archive of the given (name, content) entries, Deflate; a name ending
/// in "/" is a folder.
std::string zip_bytes(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  // The sink appends to `out` by reference, so `out` is declared before the writer and outlives
  // it. It always succeeds, as memory is the only target.
  support::zip::ZipWriter writer([&out](std::span<const std::byte> bytes) -> std::expected<void, IoError> {
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  });
  for (const auto& [name, content] : entries) {
    const auto data = std::as_bytes(std::span(content.data(), content.size()));
    EXPECT_TRUE(writer.write_entry(name, support::zip::CompressionMethod::Deflated, 6, data).has_value());
  }
  // Finishing writes the archive's closing directory, without which a ZIP reader finds no entries.
  // It has to come before `out` is returned.
  EXPECT_TRUE(writer.finish().has_value());
  return out;
}

// Sets the access and modification times to a whole second, so a time in milliseconds ends in 000.
// The assertion leaves only this helper; a calling test goes on after reporting it. A link's own
// time is set, not that of its target.
void set_mtime(const fs::path& path, std::int64_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Runs commands through the fake shell, the dispatcher and two thread pools against folders in a
// temporary tree. `moment`, `fail_writes`, `move_hook` and `folder_id` are read by the hooks when
// a command runs, so a test may set them at any time between calls.
class PluginBackups : public ::testing::Test {
 protected:
  PluginBackups() : dispatcher(*workers) {
    fake.open_window("main");
    EXPECT_TRUE(fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(environment)).has_value());
    // This has to come before the two definitions below: those replace the backup and restore
    // commands with ones that carry the hooks, and the reverse order would put the plain ones
    // back.
    plugins::define_plugin_arms(dispatcher, *blocking);
    // The same commands again, with the clock, the archive's writes and the
    // restore's move and folder name in the test's hands.
    plugins::BackupFileOptions backup;
    // Without a `moment` the real clock is used. Once set, it stays, so two backups of one file
    // without a change of `moment` get the same stamp.
    backup.now = [this] { return moment.value_or(Clock::now()); };
    // The flag is read when the sink is wrapped, not at each write, so it holds for a whole
    // archive. The failing sink drops the bytes and answers the error of a full disk on the first
    // write.
    backup.compress.wrap_sink = [this](support::zip::Sink inner) -> support::zip::Sink {
      if (!fail_writes) return inner;
      return [](std::span<const std::byte>) -> std::expected<void, IoError> {
        return std::unexpected(IoError(support::error::ErrorKind::Other, "No space left on device (os error 28)"));
      };
    };
    plugins::define_backup_arms(dispatcher, *blocking, std::move(backup));
    plugins::RestoreBackupOptions restore;
    // An empty hook means the program's own move; a set one may call `program_move` itself and act
    // just before it.
    restore.move = [this](const fs::path& from, const fs::path& to) {
      return move_hook ? move_hook(from, to) : program_move(from, to);
    };
    // A fixed id makes the name of the temporary folder predictable, which a test needs to put
    // something in its way.
    restore.new_id = [this] { return folder_id.empty() ? std::string("0123456789abcdef0123456789abcdef") : folder_id; };
    plugins::define_restore_arms(dispatcher, *blocking, std::move(restore));
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);

    // Each manifest asks for both permissions, so a refusal in the tests comes from what was
    // granted in the state file and not from what the plugin asked for.
    for (const char* id : {"my-plugin", "other", "reader"}) {
      write_file(environment / "velmoth/plugins" / id / "orvandel-plugin.json",
                 fmt::format(
                     R"({{"id": "{}", "name": "P", "version": "1.0", "permissions": ["files:read", "library"]}})", id));
    }
    // This subfolder is there from the start, which is why listings of `picked` in the tests
    // include "data".
    fs::create_directories(picked / "data");
    fs::create_directories(elsewhere);
    // "my-plugin" and "reader" share the folder `picked`, but "reader" lacks "library"; "other"
    // has "library" for a different folder. So a missing grant and a wrong folder can be tested
    // apart.
    write_file(environment / "velmoth/plugins-state.json",
               fmt::format(R"({{"my-plugin": {{"enabled": true, "granted": ["library", "files:read"], "folders": [{}]}},
                               "other": {{"enabled": true, "granted": ["library"], "folders": [{}]}},
                               "reader": {{"enabled": true, "granted": ["files:read"], "folders": [{}]}}}})",
                           text(picked.string()), text(elsewhere.string()), text(picked.string())));
  }
  // Ends the worker pool while everything it may use still exists. Left to the reverse order of
  // the members, the dispatcher, the shell and the blocking pool would be destroyed before it.
  ~PluginBackups() override { workers.reset(); }

  // The text as a JSON string with quotes and escapes, so paths can be put into JSON literals as
  // they are.
  static std::string text(std::string_view s) { return json::to_compact(json::Value(std::string(s))); }

  // Blocks until the answer has come, so the calls of a test run strictly one after another and
  // files can be checked right after.
  shell::FakeAnswer call(std::string name, json::Object arguments) {
    return fake.call(std::move(name), json::Value(std::move(arguments))).wait();
  }
  static json::Object args(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
    json::Object out;
    for (const auto& [key, value] : pairs) out.insert(std::string(key), json::Value(std::string(value)));
    return out;
  }
  // The `message` of an error object. Anything else, such as a path or null from a call that
  // succeeded, comes back as raw JSON, so a failed comparison shows what the command really
  // answered.
  static std::string message(const shell::FakeAnswer& answer) {
    auto value = json::parse(answer.json);
    if (!value || !value->if_object()) return answer.json;
    const auto* m = value->if_object()->find("message");
    return m && m->if_string() ? std::string(*m->if_string()) : answer.json;
  }
  shell::FakeAnswer backup(const fs::path& file, std::string_view id = "my-plugin") {
    return call("plugin_backup_file", args({{"id", id}, {"path", file.string()}}));
  }
  shell::FakeAnswer list(std::string_view file, std::string_view id = "my-plugin") {
    return call("plugin_list_backups", args({{"id", id}, {"path", file}}));
  }
  shell::FakeAnswer restore(std::string_view archive, std::string_view file, std::string_view id = "my-plugin") {
    return call("plugin_restore_backup", args({{"id", id}, {"backupPath", archive}, {"path", file}}));
  }
  /// The file names `plugin_list_backups` answers for `file`, in order.
  std::vector<std::string> listed(std::string_view file) {
    const shell::FakeAnswer answer = list(file);
    EXPECT_TRUE(answer.ok) << answer.json;
    std::vector<std::string> out;
    // Kept in a local because `items` points into it.
    const json::Value value = answer.value();
    if (const json::Array* items = value.if_array()) {
      for (const json::Value& item : *items) out.push_back(item.if_object()->find("file_name")->if_string()->str());
    }
    return out;
  }
  /// A backup made through the command at `at`; its archive's path.
  fs::path backed_up(const fs::path& file, Clock::time_point at) {
    // The clock stays at `at` after the return, and later backups in the same test use it until it
    // is set again.
    moment = at;
    const shell::FakeAnswer answer = backup(file);
    EXPECT_TRUE(answer.ok) << answer.json;
    // A failed backup gives an empty path after the failure is reported, so the test doesn't read
    // a string out of an error object.
    return answer.ok ? fs::path(answer.value().if_string()->str()) : fs::path();
  }
  // The expected path is built with the program's own stamp function, so it checks the folder and
  // the layout of the name, while the form of the stamp needs a check of its own.
  [[nodiscard]] fs::path archive_for(std::string_view name, Clock::time_point at) const {
    return backups / fmt::format("{}-{}.zip", name, orvandel::commands::project::backup_naming::backup_stamp(at));
  }

  // Declared first because the initializers below build on it, and so also destroyed last, after
  // everything that may hold files in it.
  TempDir tree;
  support::testing::ScopedEnv local{"LOCALAPPDATA", (tree / "local").string()};
  fs::path environment = tree / "local" / std::string(velmoth_vpm::io::environment_folder_name);
  // Backups are kept in one folder per plugin id. The constructor doesn't create it, so a test
  // starts without one.
  fs::path backups = environment / "PluginBackups" / "my-plugin";
  fs::path picked = tree / "picked";
  fs::path elsewhere = tree / "elsewhere";
  // A whole second, since the stamp in an archive name has no finer part; tests add seconds to it
  // to get new names.
  Clock::time_point start = Clock::time_point(std::chrono::seconds(1'781'450'401));
  std::optional<Clock::time_point> moment;
  // Atomic because the hook may read it on a pool thread while the test's thread writes it.
  std::atomic<bool> fail_writes = false;
  /// The program's own move, which the hooks below wrap.
  const plugins::RestoreBackupOptions::Move program_move = plugins::RestoreBackupOptions{}.move;
  plugins::RestoreBackupOptions::Move move_hook;
  std::string folder_id;
  support::log::CaptureSink log;
  // Both pools come before the dispatcher, whose constructor takes a reference to the workers.
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

// Works on the text alone and touches no file. Trailing slashes and "." parts are skipped to reach
// the last name; ".." is refused, since it names no file. A byte that isn't UTF-8 becomes the
// replacement character U+FFFD.
TEST(PluginFileNameText, TakesTheLastNameOrRefuses) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"/picked/data/save.dat", "save.dat"},
      {"save.dat", "save.dat"},
      {"/picked/save.dat//", "save.dat"},
      {"/picked/save.dat/.", "save.dat"},
      {"/picked/./save.dat/./", "save.dat"},
      {"/picked/\xff.txt", "\xEF\xBF\xBD.txt"},
      {"/", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"/picked/..", std::nullopt},
      {"/picked/../", std::nullopt},
  };
  support::log::CaptureSink log;
  for (const auto& [path, expected] : cases) {
    auto name = plugins::file_name_text(path);
    if (expected) {
      EXPECT_EQ(name, std::string(*expected)) << path;
    } else {
      ASSERT_FALSE(name.has_value()) << path;
      EXPECT_EQ(name.error().text(), "that path has no file name");
    }
  }
  // The capture was created before the loop, so every error logged by the refused paths must carry
  // exactly this text.
  EXPECT_THAT(log.messages(Level::Error), ::testing::Each(std::string("that path has no file name")));

  // The folder part, as the restore puts its copy there.
  const std::pair<std::string_view, std::string_view> folders[] = {
      {"/picked/data/save.dat", "/picked/data"},
      {"/save.dat", "/"},
      {"save.dat", ""},
      {"//picked//save.dat/", "//picked"},
      {"picked/./save.dat", "picked/."},
  };
  for (const auto& [path, folder] : folders) {
    // The folder part is kept as typed: "//picked" keeps its two slashes and "picked/." its dot. A
    // bare name gives an empty folder, which "(none)" keeps apart from a path without any name.
    const auto tail = plugins::split_last_name(path);
    EXPECT_EQ(tail ? tail->folder : std::string_view("(none)"), folder) << path;
  }
}

// Follows one backup through: the answer, the archive's name and content, the log, and the listing
// that comes next.
TEST_F(PluginBackups, BacksUpAFileAsOneDeflateEntryOfItsExactBytes) {
  const std::string content = binary_content(300'000);
  write_file(picked / "data/save.dat", content);
  // Fixes the clock so the archive's name can be worked out beforehand.
  moment = start;
  const shell::FakeAnswer answer = backup(picked / "data/save.dat");
  ASSERT_TRUE(answer.ok) << answer.json;
  const fs::path archive = archive_for("save.dat", start);
  EXPECT_EQ(answer.value(), json::Value(archive.string()));
  // The stem loses only ".zip", leaving "save.dat-" and the stamp; cutting the first nine
  // characters leaves the stamp itself.
  EXPECT_TRUE(orvandel::utils::is_backup_stamp(archive.stem().string().substr(std::string("save.dat-").size())));
  EXPECT_THAT(names_in(backups), ElementsAre(archive.filename().string()));  // no partial file left

  const std::vector<Entry> entries = entries_of(archive);
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].name, "save.dat");
  EXPECT_EQ(entries[0].method, support::zip::CompressionMethod::Deflated);
  // A plain comparison inside EXPECT_TRUE, so a failure doesn't print 300,000 binary bytes twice.
  EXPECT_TRUE(entries[0].content == content);
  // The method field alone could be set on stored data; a smaller file shows that the content was
  // really compressed.
  EXPECT_LT(fs::file_size(archive), content.size());
  EXPECT_EQ(read_file(picked / "data/save.dat"), content);
  EXPECT_THAT(log.messages(Level::Info),
              ::testing::Contains(fmt::format("plugin my-plugin: backed up {} to {}",
                                              (picked / "data/save.dat").string(), archive.string())));

  // What the backup dialog shows next: the new archive, with its size.
  const shell::FakeAnswer shown = list((picked / "data/save.dat").string());
  ASSERT_TRUE(shown.ok) << shown.json;
  const json::Value shown_value = shown.value();
  const json::Array& items = *shown_value.if_array();
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(items[0].if_object()->find("path")->if_string()->str(), archive.string());
  EXPECT_EQ(items[0].if_object()->find("bytes")->as_u64(), fs::file_size(archive));
}

// The stamp counts whole seconds, so the second backup aims at the same name. The archive must be
// created as a new file: replacing would destroy the first copy, here "first", with the newer
// "second".
TEST_F(PluginBackups, ASecondBackupWithinTheSameSecondFailsAndKeepsTheFirst) {
  write_file(picked / "save.dat", "first");
  const fs::path first = backed_up(picked / "save.dat", start);
  const std::string kept = read_file(first);
  write_file(picked / "save.dat", "second");
  // The first backup logged a "backed up" line of its own, which would spoil the check for its
  // absence below.
  log.clear();
  const shell::FakeAnswer again = backup(picked / "save.dat");
  ASSERT_FALSE(again.ok);
  EXPECT_THAT(message(again), HasSubstr("failed to create " + first.string()));
  EXPECT_THAT(message(again), HasSubstr("File exists"));
  EXPECT_EQ(read_file(first), kept);
  EXPECT_THAT(names_in(backups), ElementsAre(first.filename().string()));
  EXPECT_THAT(log.messages(Level::Info), ::testing::Not(::testing::Contains(HasSubstr("backed up"))));

  // A second later the backup is made beside it.
  const fs::path second = backed_up(picked / "save.dat", start + std::chrono::seconds(1));
  EXPECT_EQ(entries_of(second).at(0).content, "second");
  EXPECT_EQ(listed((picked / "save.dat").string()).size(), 2U);
}

// The path must lead to a regular file inside a folder picked for the plugin. All failures of that
// rule share one text, so the answer doesn't tell a missing file from one outside.
TEST_F(PluginBackups, RefusesWhatIsNoFileInAPickedFolderAndWritesNothing) {
  write_file(picked / "save.dat", "x");
  write_file(tree / "outside.dat", "x");
  // The link's name lies in the picked folder but its target doesn't: where the link leads
  // decides, not where it stands.
  fs::create_symlink(tree / "outside.dat", picked / "link-out.dat");
  // Opening a pipe for reading waits until something opens it for writing, so it has to be refused
  // by its type; otherwise the call could hang.
  ASSERT_EQ(::mkfifo((picked / "pipe.dat").c_str(), 0600), 0);
  const std::string refused = "that file isn't in a folder picked for this plugin";
  // The ".." case starts inside the picked folder and ends at the existing outside.dat, so
  // comparing path prefixes alone would accept it. The NUL text is given with its length 3, as a
  // plain literal would end at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {(picked / "data").string(), refused},
      {picked.string(), refused},
      {(tree / "outside.dat").string(), refused},
      {(picked / "missing.dat").string(), refused},
      {(picked / "link-out.dat").string(), refused},
      {(picked / "pipe.dat").string(), refused},
      {(picked / "data/../../outside.dat").string(), refused},
      {(picked / "save.dat").string() + std::string("\0/x", 3), "NUL byte"},
  };
  for (const auto& [path, expected] : cases) {
    const shell::FakeAnswer answer = call("plugin_backup_file", args({{"id", "my-plugin"}, {"path", path}}));
    EXPECT_FALSE(answer.ok) << path;
    EXPECT_THAT(message(answer), HasSubstr(expected)) << path;
  }
  const std::pair<std::string_view, std::string> grants[] = {
      {"reader", R"(plugin "reader" was not granted "library")"},
      {"nobody", "plugin is not installed or not enabled"},
  };
  for (const auto& [id, expected] : grants) {
    EXPECT_EQ(message(backup(picked / "save.dat", id)), expected) << id;
    EXPECT_EQ(message(list((picked / "save.dat").string(), id)), expected) << id;
    // The archive named here doesn't exist, yet the answer is about the grant: that check comes
    // before any look at the paths.
    EXPECT_EQ(message(restore((backups / "save.dat-x.zip").string(), (picked / "save.dat").string(), id)), expected);
  }
  // Not even the parent folder was made, so the checks ran before any folder was created.
  EXPECT_FALSE(fs::exists(environment / "PluginBackups"));
}

// Two failures at different steps: the first while the archive is being written, the second before
// there is a folder to write into.
TEST_F(PluginBackups, AFailedWriteOrFolderLeavesNoArchive) {
  write_file(picked / "save.dat", binary_content(70'000));
  moment = start;
  fail_writes = true;
  const shell::FakeAnswer failed = backup(picked / "save.dat");
  ASSERT_FALSE(failed.ok);
  EXPECT_THAT(message(failed), HasSubstr("No space left on device"));
  // An empty folder here means that neither a finished archive nor a partial file was left.
  EXPECT_THAT(names_in(backups), IsEmpty());
  EXPECT_THAT(listed((picked / "save.dat").string()), IsEmpty());
  fail_writes = false;
  // The clock still stands at `start`, so this backup needs the very name of the failed one and
  // would end in "File exists" if that had been left behind.
  EXPECT_TRUE(backup(picked / "save.dat").ok);  // nothing left in the way

  // The plugin's backups folder cannot be made where a file holds its name.
  write_file(environment / "PluginBackups" / "other", "not a folder");
  write_file(elsewhere / "notes.txt", "n");
  const shell::FakeAnswer blocked = backup(elsewhere / "notes.txt", "other");
  ASSERT_FALSE(blocked.ok);
  EXPECT_EQ(message(blocked),
            fmt::format("failed to create {}: File exists", (environment / "PluginBackups/other").string()));
  // The file in the way is neither removed nor replaced.
  EXPECT_EQ(read_file(environment / "PluginBackups" / "other"), "not a folder");
}

// An archive belongs to a file if its name is the file's name, a dash, a stamp and ".zip", and if
// it is a regular file. The listing works from the name alone and doesn't need the file itself.
TEST_F(PluginBackups, ListsOnlyTheFilesOwnBackupsNewestFirst) {
  EXPECT_EQ(list((picked / "save.dat").string()).json, "[]");  // no backups folder yet

  const std::string stamps[] = {"2026-12-14T15-20-01", "2026-12-14T15-20-02", "2026-12-14T15-20-03"};
  // Size and time grow with the index: the last archive has 10 + 2 = 12 bytes and is set to
  // 1,781,450,401 + 2 seconds, which is listed as 1781450403000 milliseconds.
  for (std::size_t i = 0; i < 3; ++i) {
    const fs::path archive = backups / fmt::format("save.dat-{}.zip", stamps[i]);
    write_file(archive, std::string(10 + i, 'z'));
    set_mtime(archive, 1'781'450'401 + static_cast<std::int64_t>(i));
  }
  // Near misses, left out in turn for a stamp with "old-" before it, no stamp, other letter case,
  // an ending after ".zip", and a dot in front.
  for (const char* name : {"save.dat-old-2026-12-14T15-20-09.zip", "save.dat.zip", "SAVE.DAT-1.ZIP",
                           "save.dat-2026-12-14T15-20-05.zip.part", ".save.dat-2026-12-14T15-20-06.zip"}) {
    write_file(backups / name, "other");
  }
  // The folder and the link have perfectly valid names and would sort before the three archives;
  // they are left out because of what they are.
  fs::create_directories(backups / "save.dat-2026-12-14T15-20-07.zip");
  fs::create_symlink(backups / "save.dat-2026-12-14T15-20-01.zip", backups / "save.dat-2026-12-14T15-20-08.zip");

  const shell::FakeAnswer answer = list((picked / "save.dat").string());
  ASSERT_TRUE(answer.ok) << answer.json;
  const json::Value value = answer.value();
  const json::Array& items = *value.if_array();
  ASSERT_EQ(items.size(), 3U);
  // The creation time comes from the file's modification time and not from its name: the stamps in
  // the names lie months away from the times set above.
  EXPECT_EQ(json::to_compact(items[0]),
            fmt::format(
                R"({{"file_name":"save.dat-2026-12-14T15-20-03.zip","path":{},"bytes":12,"created_at":1781450403000}})",
                text((backups / "save.dat-2026-12-14T15-20-03.zip").string())));
  // Stamps and modification times rise together here, so newest first means the same order by
  // either.
  EXPECT_THAT(listed((picked / "save.dat").string()),
              ElementsAre("save.dat-2026-12-14T15-20-03.zip", "save.dat-2026-12-14T15-20-02.zip",
                          "save.dat-2026-12-14T15-20-01.zip"));
  // Only the name counts: a file that is gone, or of that name elsewhere.
  EXPECT_EQ(listed((tree / "gone/save.dat").string()).size(), 3U);
  EXPECT_EQ(listed("save.dat").size(), 3U);
  // The backups of "save.dat-old" are its own.
  EXPECT_THAT(listed((picked / "save.dat-old").string()), ElementsAre("save.dat-old-2026-12-14T15-20-09.zip"));

  for (const char* path : {"/", "", "/picked/.."}) {
    EXPECT_EQ(message(list(path)), "that path has no file name") << path;
  }
}

// A missing folder is an empty list, but one that can't be read is an error, so a caller never
// takes a failed read for having no backups. A regular file in the folder's place brings that
// error about.
TEST_F(PluginBackups, AListingOfAFolderThatCannotBeReadFails) {
  write_file(backups, "a file where the folder should be");
  const shell::FakeAnswer answer = list((picked / "save.dat").string());
  ASSERT_FALSE(answer.ok);
  EXPECT_THAT(message(answer), HasSubstr(fmt::format("list backups: reading {}: Not a directory", backups.string())));
}

// The copy goes beside the file under a new name, and the file, the archive and the names already
// present stay as they are.
TEST_F(PluginBackups, RestoresACopyBesideTheFileUnderTheFirstFreeName) {
  struct Case {
    std::string file;
    std::vector<std::string> present;
    std::string expected;
  };
  // The suffix goes before the last extension only, so "archive.tar.gz" becomes "archive.tar
  // (Restored).gz", and a leading dot starts no extension. The search begins at the plain suffix:
  // with only "README (Restored 2)" taken, "README (Restored)" is still free.
  const Case cases[] = {
      {"scene.blend", {"scene (Restored).blend"}, "scene (Restored 2).blend"},
      {"archive.tar.gz", {}, "archive.tar (Restored).gz"},
      {".hidden", {}, ".hidden (Restored)"},
      {"README", {"README (Restored 2)"}, "README (Restored)"},
  };
  Clock::time_point at = start;
  for (const Case& c : cases) {
    const fs::path file = picked / "data" / c.file;
    write_file(file, "backed up " + c.file);
    for (const std::string& name : c.present) write_file(picked / "data" / name, "present");
    at += std::chrono::seconds(1);
    const fs::path archive = backed_up(file, at);
    // Changed after the backup, so the restored content can only have come from the archive and
    // not from the file beside it.
    write_file(file, "changed since");
    log.clear();

    const shell::FakeAnswer answer = restore(archive.string(), file.string());
    ASSERT_TRUE(answer.ok) << c.file << ": " << answer.json;
    const fs::path restored = picked / "data" / c.expected;
    EXPECT_EQ(answer.value(), json::Value(restored.string())) << c.file;
    EXPECT_EQ(read_file(restored), "backed up " + c.file);
    EXPECT_EQ(read_file(file), "changed since");
    for (const std::string& name : c.present) EXPECT_EQ(read_file(picked / "data" / name), "present");
    // The copy is unpacked into a temporary folder next to the file and moved out of it; that
    // folder must be gone by the time of the answer.
    EXPECT_THAT(restore_folders_in(picked / "data"), IsEmpty()) << c.file;
    EXPECT_THAT(log.messages(Level::Info), ::testing::Contains(fmt::format("plugin my-plugin: restored {} to {}",
                                                                           archive.string(), restored.string())));
    EXPECT_TRUE(fs::exists(archive));
  }
}

// Both ends of a restore are checked: the archive must be a regular file in this plugin's own
// backups folder, and the target must lie in a folder picked for this plugin.
TEST_F(PluginBackups, RefusesWhatIsNotOneOfThePluginsOwnBackups) {
  write_file(picked / "save.dat", "mine");
  const fs::path own = backed_up(picked / "save.dat", start);
  write_file(elsewhere / "save.dat", "theirs");
  // The same moment for the other plugin gives both archives the same file name, so only the
  // folder tells them apart; `theirs` relies on that when it takes its name from `own`.
  moment = start;
  ASSERT_TRUE(backup(elsewhere / "save.dat", "other").ok);
  const fs::path theirs = environment / "PluginBackups/other" / own.filename();
  ASSERT_TRUE(fs::exists(theirs));
  fs::copy_file(own, tree / "copy.zip");
  // This link and the next lead to a genuine backup of this plugin and are still refused: a link
  // isn't accepted as an archive, wherever it stands.
  fs::create_symlink(own, backups / "save.dat-2000-01-01T00-00-00.zip");
  fs::create_symlink(own, picked / "link.zip");
  fs::create_directories(backups / "folder.zip");

  const std::string outside = "that isn't one of this plugin's backups";
  // The third path begins with the plugin's own folder and leaves it by "..", so the beginning of
  // the text isn't enough to accept it. A missing archive gets the same answer as a foreign one.
  const std::string cases[] = {
      theirs.string(),
      (tree / "copy.zip").string(),
      (backups / ".." / "other" / own.filename()).string(),
      (backups / "save.dat-2000-01-01T00-00-00.zip").string(),
      (picked / "link.zip").string(),
      (backups / "folder.zip").string(),
      backups.string(),
      (backups / "missing.zip").string(),
  };
  for (const std::string& archive : cases) {
    EXPECT_EQ(message(restore(archive, (picked / "save.dat").string())), outside) << archive;
  }
  // The other plugin restores its own backup, into its own folder only.
  EXPECT_TRUE(restore(theirs.string(), (elsewhere / "save.dat").string(), "other").ok);
  // Owning the backup isn't enough: `picked` was given to another plugin, so this one can't write
  // there.
  EXPECT_EQ(message(restore(theirs.string(), (picked / "save.dat").string(), "other")),
            "that folder isn't in a folder picked for this plugin");

  // A bare "save.dat" has an empty folder part, which counts as no picked folder and isn't taken
  // from the working directory. A path without a last name is refused with its own text.
  const std::pair<std::string, std::string> targets[] = {
      {(elsewhere / "save.dat").string(), "that folder isn't in a folder picked for this plugin"},
      {"save.dat", "that folder isn't in a folder picked for this plugin"},
      {(tree / "gone/save.dat").string(), "that folder isn't in a folder picked for this plugin"},
      {"/", "that path has no file name"},
      {(picked / "..").string(), "that path has no file name"},
  };
  for (const auto& [path, expected] : targets) {
    EXPECT_EQ(message(restore(own.string(), path)), expected) << path;
  }
  // A NUL byte in either path is refused before the command runs.
  EXPECT_THAT(message(restore(own.string() + std::string("\0", 1), (picked / "save.dat").string())),
              HasSubstr("NUL byte"));
  EXPECT_THAT(message(restore(own.string(), (picked / "save.dat").string() + std::string("\0x", 2))),
              HasSubstr("NUL byte"));
  // After all the refusals `picked` holds only what the test put there, and `elsewhere` gained
  // just the one copy that was allowed.
  EXPECT_THAT(names_in(picked), ElementsAre("data", "link.zip", "save.dat"));
  EXPECT_THAT(names_in(elsewhere), ElementsAre("save (Restored).dat", "save.dat"));
  EXPECT_EQ(read_file(picked / "save.dat"), "mine");
}

// The archives are made by hand under names that fit the plugin's own backups, so they pass the
// first checks and fail only when their content is read.
TEST_F(PluginBackups, AnArchiveWithoutTheFileFailsAndLeavesNoTemporaryFolder) {
  write_file(picked / "save.dat", "mine");
  // The entry must be a file at the top level with exactly the wanted name: a folder called
  // "save.dat" or a file "data/save.dat" doesn't count. An entry with ".." fails the whole
  // archive.
  const std::pair<std::vector<std::pair<std::string, std::string>>, std::string> cases[] = {
      {{{"other.dat", "x"}}, R"(the backup doesn't contain "save.dat")"},
      {{{"save.dat/", ""}, {"save.dat/inner", "x"}}, R"(the backup doesn't contain "save.dat")"},
      {{{"data/save.dat", "x"}}, R"(the backup doesn't contain "save.dat")"},
      {{{"../save.dat", "x"}}, "directory traversal detected in zip: ../save.dat"},
  };
  int n = 0;
  for (const auto& [entries, expected] : cases) {
    const fs::path archive = backups / fmt::format("save.dat-2026-01-01T00-00-0{}.zip", n++);
    write_file(archive, zip_bytes(entries));
    EXPECT_THAT(message(restore(archive.string(), (picked / "save.dat").string())), HasSubstr(expected));
    // Checked after each case, as the restore fails at a different point and must clear its
    // temporary folder every time.
    EXPECT_THAT(names_in(picked), ElementsAre("data", "save.dat")) << expected;
  }
  write_file(backups / "save.dat-2026-01-01T00-00-09.zip", "not a zip at all");
  EXPECT_THAT(message(restore((backups / "save.dat-2026-01-01T00-00-09.zip").string(), (picked / "save.dat").string())),
              HasSubstr("bad zip: "));
  EXPECT_THAT(names_in(picked), ElementsAre("data", "save.dat"));
  EXPECT_THAT(names_in(tree.path()), ElementsAre("elsewhere", "local", "picked"));
  // Unpacked from a folder inside `picked`, "../save.dat" would land exactly on this file and
  // change "mine" to "x".
  EXPECT_EQ(read_file(picked / "save.dat"), "mine");
}

// The names tried run from "(Restored)" to "(Restored 999)". With all of them taken the restore
// gives up instead of replacing one or counting on.
TEST_F(PluginBackups, AllNineHundredNinetyNineNamesTakenLeavesNothingBehind) {
  write_file(picked / "a.txt", "mine");
  const fs::path archive = backed_up(picked / "a.txt", start);
  write_file(picked / "a (Restored).txt", "");
  for (int k = 2; k <= 999; ++k) write_file(picked / fmt::format("a (Restored {}).txt", k), "");
  EXPECT_EQ(message(restore(archive.string(), (picked / "a.txt").string())), "couldn't find a free file name");
  EXPECT_THAT(restore_folders_in(picked), IsEmpty());
  // The file itself, "(Restored)", the 998 numbered names from 2 to 999 and the folder "data" make
  // 1 + 1 + 998 + 1 = 1001.
  EXPECT_EQ(names_in(picked).size(), 1001U);
  EXPECT_EQ(read_file(picked / "a.txt"), "mine");
}

// Looking for a free name and moving to it are two steps, and another program may act between
// them. The move itself must therefore refuse a taken name, and the restore answers that by trying
// the next one.
TEST_F(PluginBackups, ANameTakenBeforeTheMoveSendsTheCopyToTheNextOne) {
  write_file(picked / "save.dat", "mine");
  const fs::path archive = backed_up(picked / "save.dat", start);
  std::vector<fs::path> tried;
  // The hook runs after a name was chosen and before the move, which is the gap to be tested. It
  // records each target, so the order of the attempts can be checked.
  move_hook = [&](const fs::path& from, const fs::path& to) {
    tried.push_back(to);
    // Another program takes the name found free first.
    if (tried.size() == 1) write_file(to, "taken meanwhile");
    return program_move(from, to);
  };
  const shell::FakeAnswer answer = restore(archive.string(), (picked / "save.dat").string());
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.value(), json::Value((picked / "save (Restored 2).dat").string()));
  EXPECT_THAT(tried, ElementsAre(picked / "save (Restored).dat", picked / "save (Restored 2).dat"));
  EXPECT_EQ(read_file(picked / "save (Restored).dat"), "taken meanwhile");
  EXPECT_EQ(read_file(picked / "save (Restored 2).dat"), "mine");

  // A name that stays taken to the move but looks free to the search (a link
  // to nothing) is passed over for the next one, and the link is left alone.
  tried.clear();
  move_hook = [&](const fs::path& from, const fs::path& to) {
    tried.push_back(to);
    // Checking whether a path exists follows the link and finds nothing, while the move meets the
    // link itself. Searching again from the start would pick the same name for ever, so the
    // restore has to go on past it.
    if (tried.size() == 1) fs::create_symlink("nowhere", to);
    return program_move(from, to);
  };
  const shell::FakeAnswer past_link = restore(archive.string(), (picked / "save.dat").string());
  ASSERT_TRUE(past_link.ok) << past_link.json;
  // "(Restored)" and "(Restored 2)" are taken by the first part, so the search starts at 3, meets
  // the link there and ends at 4.
  EXPECT_EQ(past_link.value(), json::Value((picked / "save (Restored 4).dat").string()));
  EXPECT_THAT(tried, ElementsAre(picked / "save (Restored 3).dat", picked / "save (Restored 4).dat"));
  EXPECT_EQ(fs::read_symlink(picked / "save (Restored 3).dat"), "nowhere");
  EXPECT_EQ(read_file(picked / "save (Restored 4).dat"), "mine");
  EXPECT_THAT(restore_folders_in(picked), IsEmpty());

  // Any other failure of the move is the answer, and the copy goes with the folder.
  move_hook = [](const fs::path&, const fs::path& to) -> std::expected<void, IoError> {
    // Only a taken name leads to another attempt; a move across devices would fail for the next
    // name as well.
    return std::unexpected(IoError::from_errno(EXDEV, "failed to move to " + to.string()));
  };
  // Frees number 3 again, which makes it the first free name and so the one the error text must
  // contain.
  fs::remove(picked / "save (Restored 3).dat");
  const shell::FakeAnswer moved = restore(archive.string(), (picked / "save.dat").string());
  EXPECT_THAT(message(moved), HasSubstr("failed to move to " + (picked / "save (Restored 3).dat").string()));
  // The status of the link itself is asked for, so a link to nothing under this name would count
  // as existing too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(picked / "save (Restored 3).dat")));
  EXPECT_THAT(restore_folders_in(picked), IsEmpty());
  EXPECT_EQ(read_file(picked / "save.dat"), "mine");
}

// The temporary folder must be newly created by the restore. If it took over an existing one, its
// later clean-up would delete files that aren't its own.
TEST_F(PluginBackups, ATemporaryFolderThatCannotBeMadeNewIsLeftAsItWas) {
  write_file(picked / "save.dat", "mine");
  const fs::path archive = backed_up(picked / "save.dat", start);
  // With a known id the folder's full name can be built and occupied before the call.
  folder_id = "ffffffffffffffffffffffffffffffff";
  const fs::path existing = picked / (std::string(plugins::restore_folder_prefix) + folder_id);
  write_file(existing / "someone's.txt", "kept");
  const shell::FakeAnswer answer = restore(archive.string(), (picked / "save.dat").string());
  ASSERT_FALSE(answer.ok);
  EXPECT_THAT(message(answer), HasSubstr("failed to create directory " + existing.string()));
  EXPECT_EQ(read_file(existing / "someone's.txt"), "kept");
  EXPECT_THAT(names_in(existing), ElementsAre("someone's.txt"));
  // No copy was made either: the restore stops at the folder and doesn't go on without it.
  EXPECT_THAT(names_in(picked), ElementsAre(existing.filename().string(), "data", "save.dat"));
}

}  // namespace plugins_backups_test
