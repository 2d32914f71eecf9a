// The plugin page's commands through real calls of the dispatcher: the list,
// enabling with grants, removal, the folder, the source picker, and the
// installer with its refusals, its replace-by-swap, its failures and its
// lock.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/scoped_env.hpp>
#include <support/zip/writer.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/plugins/install.hpp>
#include <orvandel/commands/plugins/lifecycle.hpp>
#include <orvandel/commands/plugins/state.hpp>
#include <orvandel/commands/plugins/write_hold.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../../support/config_text.hpp"
#include "../../support/temp_dir.hpp"

namespace plugins_lifecycle_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace plugins = orvandel::commands::plugins;
namespace shell = orvandel::shell;
using orvandel::testing::j;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using plugins::PluginStateEntry;
using support::error::IoError;
using support::log::Level;
using ::testing::HasSubstr;

// A manifest of `id` with `extra` members ("" for none) after the page.
std::string manifest(std::string_view id, std::string_view version = "1.0", std::string_view extra = "") {
  // The texts are pasted in unescaped, so `id` and `version` must hold no quotes or backslashes.
  // `extra` is one or more complete JSON members without a leading comma: `"author": "Ann"` lands
  // after `pages`, and the closing brace follows it.
  std::string text = std::string(R"({"id": ")") + std::string(id) + R"(", "name": "Demo", "version": ")" +
                     std::string(version) + R"(", "pages": [{"id": "main", "title": "Main", "entry": "index.html"}])";
  if (!extra.empty()) text += ", " + std::string(extra);
  return text + "}";
}

// Writes just the manifest and the page that `manifest` names as its entry. Other files already in
// `folder` stay, which the reinstall tests count on: a `more.txt` or a link put there earlier is
// still part of the source when the manifest is rewritten.
void write_plugin(const fs::path& folder, std::string_view text) {
  write_file(folder / "orvandel-plugin.json", text);
  write_file(folder / "index.html", "<p>");
}

// The answers are compared as exact text, so the message goes through the JSON writer: a refusal
// such as `"launch" isn't a permission` has its quotes escaped here just as in the answer.
std::string unrecoverable(std::string_view message) {
  return R"({"type":"Unrecoverable","message":)" + json::to_compact(json::Value(std::string(message))) + "}";
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// A ZIP of `entries`; the entry named `link` is marked a symbolic link.
void write_zip(const fs::path& path, const Entries& entries, std::string_view link = {}) {
  // The archive is built in memory first, because the link mark is patched into its bytes before
  // anything reaches the disk. The writer's sink holds a reference to `out`, so `out` is declared
  // before it.
  std::string out;
  support::zip::ZipWriter writer([&out](std::span<const std::byte> bytes) -> std::expected<void, IoError> {
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  });
  // Stored keeps each entry's bytes as they are. Names are passed on unchecked, so a test can hand
  // over `../x` or a name with a NUL in it.
  for (const auto& [name, data] : entries) {
    EXPECT_TRUE(writer
                    .write_entry(name, support::zip::CompressionMethod::Stored, 0,
                                 std::as_bytes(std::span(data.data(), data.size())))
                    .has_value());
  }
  EXPECT_TRUE(writer.finish().has_value());
  // Central directory headers start with these four bytes and are complete once the writer has
  // finished. An empty `link` ends the loop at once. The search runs over the whole archive, entry
  // data included, so the data of an archive with a link must not contain the signature.
  for (std::size_t at = out.find("PK\x01\x02"); !link.empty() && at != std::string::npos;
       at = out.find("PK\x01\x02", at + 4)) {
    // The name length is a little-endian 16-bit number at offset 28 of the header: for `data` the
    // bytes are 4 and 0, giving 4 + 0 * 256 = 4. The casts through unsigned char keep a byte of
    // 0x80 or more from turning negative.
    const auto name_length = static_cast<std::size_t>(static_cast<unsigned char>(out[at + 28])) +
                             static_cast<std::size_t>(static_cast<unsigned char>(out[at + 29])) * 256;
    // The name follows the 46 fixed bytes of the header. The comparison covers its full length, so
    // a link named `data` doesn't also mark an entry such as `data2`.
    if (out.compare(at + 46, name_length, link) != 0) continue;
    // The high byte of the "version made by" field tells a reader how to take the external
    // attributes. With the Unix value there, their upper 16 bits are a file mode; without it the
    // link bits set next would mean nothing.
    out[at + 5] = 3;                                              // made on Unix
    // The attributes are little-endian, so these bytes read as 0xA1FF0000 and the mode is 0xA1FF,
    // octal 120777. The length is given because the literal starts with NUL, where a plain C
    // string would end.
    out.replace(at + 38, 4, std::string("\x00\x00\xff\xa1", 4));  // S_IFLNK | 0777
  }
  write_file(path, out);
}

// Gives the direct children, sorted because directory order is unspecified. A folder ends in a
// slash, as in `demo/`; a link to a folder doesn't, so the two can be told apart. A folder that
// doesn't exist gives an empty list, which lets tests compare it without checking first.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    out.push_back(e.path().filename().string() + (e.is_directory() && !e.is_symlink() ? "/" : ""));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Looks at the entries themselves, not at what they point to, and doesn't descend through links to
// folders. A missing folder, or an error during the walk, ends the search with false.
bool holds_link(const fs::path& folder) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink()) return true;
  }
  return false;
}

// Holds the first file copy until released.
class CopyGate {
 public:
  // Must be called before the install starts, or its copies may already have gone through.
  void arm() {
    const std::scoped_lock lock(mutex_);
    armed_ = true;
  }
  // Runs on the installing thread. Unarmed, it returns at once; armed, it reports itself held and
  // sleeps until `release` clears the flag. The wait gives up the mutex, so `release` can get in.
  // Copies after that find the gate unarmed and aren't stopped.
  void pass() {
    std::unique_lock lock(mutex_);
    if (!armed_) return;
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !armed_; });
  }
  // Returns once a copy is stopped inside `pass`, so the install is known to be under way. Since
  // the flag is tested rather than the signal, it doesn't matter whether the copy got there before
  // or after this call.
  void wait_held() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_; });
  }
  // One condition variable serves both directions, the held copy and the waiting test, so all
  // waiters are woken and each tests its own flag.
  void release() {
    const std::scoped_lock lock(mutex_);
    armed_ = false;
    changed_.notify_all();
  }

 private:
  // Guards both flags, which the test's thread and the installing thread share.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  // Stays true after `release`, so a gate serves one arm-and-release round; a second `wait_held`
  // would return without waiting.
  bool held_ = false;
};

// Gives each test its own environment folder, pools and dispatcher. Commands go in through the
// fake shell, and the installer's copy, save and move steps are replaced by hooks that do the real
// work unless a field of the fixture tells them to fail. Tests set those fields between calls and
// put them back afterwards.
class PluginCommands : public ::testing::Test {
 protected:
  // The dispatcher takes the worker pool by reference, so `workers` has to be declared before
  // `dispatcher`; members are built in the order of their declaration, not in the order written
  // here.
  PluginCommands() : dispatcher(*workers) {
    fake.open_window("main");
    // The commands work in the same folder that the fixture's own `io` points to, so what they
    // save can be read back and files planted by a test are what they find.
    EXPECT_TRUE(fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(dir.path())).has_value());
    plugins::InstallOptions options;
    // The hook captures the fixture, so no install may outlive it. The gate comes first: a copy is
    // held before it is counted or made to fail.
    options.copy_file = [this](const fs::path& from, const fs::path& to) -> std::expected<void, IoError> {
      gate.pass();
      if (throw_in_copy) throw std::runtime_error("copy broke");
      // Counting happens only while a limit is set. With `fail_copy_after` at 1 the first copy
      // compares 0 with 1 and goes through, the second compares 1 with 1 and fails, so the run
      // stops with some files already copied.
      if (fail_copy_after && copies++ >= *fail_copy_after)
        return std::unexpected(IoError(support::error::ErrorKind::Other, "disk full"));
      return orvandel::utils::copy_one_file(from, to);
    };
    // Fails before the real save is called, so a refused save leaves the state file's bytes as
    // they were.
    options.save =
        [this](const velmoth_vpm::io::DefaultEnvironmentIo& io,
               const plugins::LoadedPluginState& state) -> std::expected<void, orvandel::commands::CommandError> {
      if (fail_save) return std::unexpected(orvandel::commands::CommandError::unrecoverable_message("state full"));
      return plugins::save_state(io, state);
    };
    options.move = [this](const fs::path& from, const fs::path& to) -> std::expected<void, IoError> {
      // Records that something named `demo` was about to be moved. The replacement test spins on
      // this flag so that it ends with a failed check rather than a hang if the install goes ahead
      // without waiting for a write.
      if (from.filename() == "demo") moved_installed_aside = true;
      // Refuses only the move of the new version into place. A source named
      // `.installing-…-previous` still goes through: that is how the earlier version gets back,
      // and refusing it too would leave nothing installed.
      if (fail_move_into_place && from.filename().string().starts_with(".installing-") &&
          !from.filename().string().ends_with("-previous"))
        return std::unexpected(IoError(support::error::ErrorKind::Other, "rename refused"));
      return velmoth_vpm::io::rename_no_replace(from, to);
    };
    // Small caps let tiny archives go over them: the case with nine entries passes the limit of 8,
    // and the one with a 5000-byte file passes 4096 bytes. The archives meant to install have to
    // stay under both.
    options.caps.unpacked_bytes = 4096;
    options.caps.entries = 8;
    plugins::define_plugin_arms(dispatcher, *blocking, std::move(options));
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  }
  // Members go in reverse order of declaration, so without this the dispatcher, the fake shell and
  // the blocking pool would be destroyed while the worker pool still existed.
  ~PluginCommands() override { workers.reset(); }

  // Blocks until the answer is there, so a call that waits for another one, or for the gate, has
  // to be started through `fake.call` instead. The arguments are JSON text; those holding paths
  // are pasted in by the tests or escaped by `to_compact`.
  shell::FakeAnswer call(std::string name, std::string_view args = "{}") {
    return fake.call(std::move(name), j(args)).wait();
  }
  // Starts the install and returns without waiting, so a test can act while it runs. The path is
  // put in as a JSON value, so its characters need no escaping by hand.
  shell::FakeCall start_install(const std::string& source) {
    json::Object args;
    (void)args.insert("source", json::Value(source));
    return fake.call("plugins_install", json::Value(std::move(args)));
  }
  shell::FakeAnswer install(const fs::path& source) { return start_install(source.string()).wait(); }
  [[nodiscard]] std::string state_text() const {
    return fs::exists(state_file) ? read_file(state_file) : std::string("(none)");
  }
  // Loads the saved state anew on every call, so a comparison shows what a command has written to
  // disk.
  [[nodiscard]] plugins::PluginStateMap state() const { return plugins::load_state(io).entries; }
  /// Hidden folders of the installer left in the plugins folder.
  [[nodiscard]] std::vector<std::string> leftovers() const {
    // Expected to be empty after a run, whether it succeeded or failed. While one is running its
    // working folders show up here, which is how the waiting test counts them.
    std::vector<std::string> out;
    for (auto& n : names_in(plugins_dir)) {
      if (n.starts_with(".staging-") || n.starts_with(".installing-")) out.push_back(n);
    }
    return out;
  }

  // The environment folder of the commands. It is declared ahead of the paths, the variable and
  // the `io` below, which are built from it.
  TempDir dir;
  // Holds the sources to install from, apart from the environment, so that a search of the whole
  // environment folder for links doesn't meet the ones planted in a source.
  TempDir outside;
  // The plugin backups live in the environment folder of LocalAppData.
  support::testing::ScopedEnv local_app_data{"LOCALAPPDATA", (dir / "local").string()};
  fs::path backups = dir / "local/ZIZevoDudadirEzevavaru/PluginBackups";
  velmoth_vpm::io::DefaultEnvironmentIo io{dir.path()};
  fs::path plugins_dir = dir / "velmoth/plugins";
  fs::path state_file = dir / "velmoth/plugins-state.json";
  // Collects log lines from the start of the test; tests clear it before the step whose lines they
  // compare, as the comparison is with the full list of a level.
  support::log::CaptureSink log;
  CopyGate gate;
  // Number of copies to let through before one fails; empty means none fails. The count in
  // `copies` goes on across runs, so it is set to 0 before each.
  std::optional<int> fail_copy_after;
  // Atomic because the copy hook runs on the installing thread while the test resets it from its
  // own.
  std::atomic<int> copies = 0;
  bool fail_save = false;
  bool throw_in_copy = false;
  bool fail_move_into_place = false;
  std::atomic<bool> moved_installed_aside = false;
  // Held by pointer so the destructor can end the pool ahead of the other members. Several threads
  // are needed: one test keeps two installs and an enabling waiting at the same time.
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

// The stored state and the folders disagree on purpose: a grant the manifest doesn't ask for, and
// an enabled entry for a folder whose manifest is refused. The list has to show what is in effect,
// not what is stored.
TEST_F(PluginCommands, TheListShowsRealFoldersWithTheirEffectiveGrants) {
  // No plugins folder: nothing listed; asking for the folder makes it.
  EXPECT_EQ(call("plugins_list").json, "[]");
  EXPECT_FALSE(fs::exists(plugins_dir));
  EXPECT_EQ(call("plugins_dir_get").value(), json::Value(dir.path().string() + "/velmoth/plugins"));
  EXPECT_TRUE(fs::is_directory(plugins_dir));

  // Asks for `storage` alone, while the state below grants `storage` and `network`. What both have
  // in common is listed, so `granted` comes out as `["storage"]`.
  write_plugin(plugins_dir / "a-plugin",
               manifest("a-plugin", "1.0", R"("permissions": ["storage"], "commands": [{"id": "go", "title": "Go"}])"));
  write_plugin(plugins_dir / "b-plugin",
               R"({"id": "b-plugin", "name": "B", "version": "2",
                   "pages": [{"id": "main", "title": "Main", "entry": "index.html", "location": "dock"}]})");
  write_plugin(plugins_dir / ".staging-x", manifest(".staging-x"));
  write_file(plugins_dir / "c.txt", "x");
  // The folder `Foo` holds a manifest with the id `foo`. Ids and folder names are compared with
  // their case, so the plugin is listed with an error, and shown as off with no grants although
  // its stored entry says otherwise.
  write_plugin(plugins_dir / "Foo", manifest("foo"));
  const std::string stored = R"({"a-plugin": {"enabled": true, "granted": ["storage", "network"]},
                                 "Foo": {"enabled": true, "granted": ["storage"]}})";
  write_file(state_file, stored);
  // The exact text also fixes the order, with the capital `Foo` ahead of `a-plugin`. The hidden
  // folder and the plain file `c.txt` are left out, while broken plugins stay in with `manifest`
  // null and the reason in `error`.
  EXPECT_EQ(
      call("plugins_list").json,
      R"([{"folder":"Foo","manifest":null,"error":"folder name \"Foo\" doesn't match plugin id \"foo\"",)"
      R"("enabled":false,"granted":[]},)"
      R"({"folder":"a-plugin","manifest":{"id":"a-plugin","name":"Demo","version":"1.0","author":null,)"
      R"("description":null,"icon":null,"permissions":["storage"],"network":[],"background":null,)"
      R"("pages":[{"id":"main","title":"Main","entry":"index.html","location":"sidebar","icon":null,"accent":null}],)"
      R"("commands":[{"id":"go","title":"Go","menus":[]}],"events":[]},"error":null,"enabled":true,)"
      R"("granted":["storage"]},)"
      R"({"folder":"b-plugin","manifest":null,"error":"page \"main\" has an unknown location","enabled":false,)"
      R"("granted":[]}])");
  // Listing writes nothing: the grant no longer asked for stays stored.
  EXPECT_EQ(read_file(state_file), stored);
}

TEST_F(PluginCommands, EnablingChecksTheIdTheManifestAndEveryGrant) {
  write_plugin(plugins_dir / "demo", manifest("demo", "1.0", R"("permissions": ["storage", "network"])"));
  // A manifest one level up, which "../x" would reach without the id check.
  write_plugin(dir / "velmoth/x", manifest("x", "1.0", R"("permissions": ["storage"])"));
  // The entry starts with a grant, a folder and an app, so the last step can show which of them a
  // change of the grants replaces and which it leaves.
  write_file(state_file, R"({"demo": {"enabled": true, "granted": ["network"], "folders": ["/f"], "apps": ["/a"]}})");
  const std::string before = read_file(state_file);
  struct Refusal {
    std::string args;
    std::string error;
  };
  // In the first case `storage` is asked for and `launch` isn't: one bad grant refuses the whole
  // call, and the good one isn't saved alone. The third would find a valid manifest, so nothing
  // but the check of the id can refuse it.
  const Refusal refusals[] = {
      {R"({"id": "demo", "enabled": true, "granted": ["storage", "launch"]})",
       R"("launch" isn't a permission this plugin asks for)"},
      {R"({"id": "gone", "enabled": true, "granted": []})",
       "can't read orvandel-plugin.json: No such file or directory"},
      {R"({"id": "../x", "enabled": true, "granted": ["storage"]})", "invalid plugin id"},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(call("plugins_set_enabled", r.args).json, unrecoverable(r.error)) << r.args;
    EXPECT_EQ(read_file(state_file), before) << r.args;
  }
  // `granted` is required: leaving it out is an error, not an empty list.
  EXPECT_FALSE(call("plugins_set_enabled", R"({"id": "demo", "enabled": true})").ok);

  // Disabled with grants: kept as given, duplicates too; folders and apps stay.
  EXPECT_EQ(call("plugins_set_enabled", R"({"id": "demo", "enabled": false, "granted": ["storage", "storage"]})").json,
            "null");
  // The new list replaces the old one, so `network` is gone rather than merged in.
  EXPECT_EQ(state().at("demo"),
            (PluginStateEntry{.enabled = false, .granted = {"storage", "storage"}, .folders = {"/f"}, .apps = {"/a"}}));
  EXPECT_EQ(state().size(), 1U);
}

TEST_F(PluginCommands, RemovalDeletesTheFolderTheDataAndTheEntry) {
  write_plugin(plugins_dir / "demo", manifest("demo"));
  write_file(dir / "velmoth/plugin-data/demo.json", "{}");
  write_file(dir / "velmoth/plugin-data/gone.json", "{}");
  write_file(dir / "velmoth/x/keep", "x");
  const std::string entry = R"({"enabled": true, "granted": [], "folders": [], "apps": []})";
  write_file(state_file, R"({"demo": )" + entry + R"(, "gone": )" + entry + R"(, "other": )" + entry + "}");
  const std::string before = read_file(state_file);
  // None of these may reach the file system as part of a path. `../x` points at a folder that does
  // exist, and the empty id would name the plugins folder itself, so the files checked below would
  // show it.
  for (std::string_view id : {"Demo", "demo/x", "a/b", ".demo", "../x", ""}) {
    EXPECT_EQ(call("plugins_remove", R"({"id": )" + json::to_compact(json::Value(std::string(id))) + "}").json,
              unrecoverable("invalid plugin id"))
        << id;
  }
  EXPECT_EQ(read_file(state_file), before);
  EXPECT_TRUE(fs::exists(plugins_dir / "demo/index.html"));
  EXPECT_TRUE(fs::exists(dir / "velmoth/x/keep"));

  // An installed plugin, and one whose folder is already gone.
  for (std::string_view id : {"demo", "gone"}) {
    EXPECT_EQ(call("plugins_remove", std::string(R"({"id": ")") + std::string(id) + "\"}").json, "null") << id;
    EXPECT_FALSE(fs::exists(plugins_dir / id)) << id;
    EXPECT_FALSE(fs::exists(dir / "velmoth/plugin-data" / (std::string(id) + ".json"))) << id;
  }
  // Only the entry of another plugin is left, with its own settings intact.
  EXPECT_EQ(state(), (plugins::PluginStateMap{{"other", PluginStateEntry{.enabled = true}}}));
  // A link in its place is removed as a link.
  fs::create_directory_symlink(dir / "velmoth/x", plugins_dir / "linked");
  EXPECT_EQ(call("plugins_remove", R"({"id": "linked"})").json, "null");
  // `symlink_status` looks at the link itself. Plain `exists` follows links and would also say no
  // for a link left behind with its target deleted.
  EXPECT_FALSE(fs::exists(fs::symlink_status(plugins_dir / "linked")));
  EXPECT_TRUE(fs::exists(dir / "velmoth/x/keep"));
}

TEST_F(PluginCommands, ThePickerAsksForAFolderOrAnArchive) {
  // Without a scripted answer the dialog counts as cancelled, which the command reports as null
  // and not as an error. Each `answer` below serves the next call.
  auto& script = fake.script_dialogs();
  EXPECT_EQ(call("plugins_pick_source", R"({"folder": true})").json, "null");
  EXPECT_EQ(call("plugins_pick_source", R"({"folder": false})").json, "null");
  script.answer({dir / "plugin"});
  EXPECT_EQ(call("plugins_pick_source", R"({"folder": true})").value(), json::Value((dir / "plugin").string()));
  // A file URL is turned into a path and its escapes are decoded, `%20` into a space. Passing the
  // URL text on would give a path that doesn't exist.
  script.answer({shell::PickedUrl{"file:///tmp/my%20plugin"}});
  EXPECT_EQ(call("plugins_pick_source", R"({"folder": true})").value(), json::Value("/tmp/my plugin"));
  script.answer({dir / "Demo.ZIP"});
  EXPECT_EQ(call("plugins_pick_source", R"({"folder": false})").value(), json::Value((dir / "Demo.ZIP").string()));
  log.clear();
  script.answer({shell::PickedUrl{"https://example.com/plugin"}});
  EXPECT_EQ(call("plugins_pick_source", R"({"folder": true})").json, unrecoverable("internal error: bad file url"));
  EXPECT_EQ(log.messages(Level::Error), std::vector<std::string>{"internal error: bad file url"});

  // Cancelled and failed calls are recorded too: two cancelled, three that gave a path and one
  // with a web address make six.
  const auto asked = script.asked();
  ASSERT_EQ(asked.size(), 6U);
  EXPECT_EQ(asked[0].kind, "pick_folders");
  EXPECT_TRUE(asked[0].options.filters.empty());
  EXPECT_FALSE(asked[0].options.multiple);
  EXPECT_EQ(asked[1].kind, "pick_files");
  ASSERT_EQ(asked[1].options.filters.size(), 1U);
  EXPECT_EQ(asked[1].options.filters[0].name, "Orvandel plugin");
  // Both spellings are listed because the filter's patterns may be matched with their case; the
  // installer itself takes `Demo.ZIP` as well.
  EXPECT_EQ(asked[1].options.filters[0].patterns, (std::vector<std::string>{"*.zip", "*.ZIP"}));
  EXPECT_FALSE(asked[1].options.multiple);
}

// What `manifest("demo")` becomes in an answer: members it leaves out are filled in as null or an
// empty list, and a page without a location gets `sidebar`. It is compared as text, so the order
// of the members counts.
const std::string demo_reply =
    R"({"id":"demo","name":"Demo","version":"1.0","author":null,"description":null,"icon":null,"permissions":[],)"
    R"("network":[],"background":null,"pages":[{"id":"main","title":"Main","entry":"index.html","location":"sidebar",)"
    R"("icon":null,"accent":null}],"commands":[],"events":[]})";

// Each row starts with nothing installed. A success must leave the plugin off and without grants,
// a refusal must leave neither a folder nor a state file, and both must clear away the working
// folders.
TEST_F(PluginCommands, ArchivesAndFoldersInstallOrAreRefusedWithNothingChanged) {
  const std::string demo = manifest("demo");
  const std::string no_manifest = "no orvandel-plugin.json found in the zip";
  const std::string choose = "choose a plugin folder or a .zip file";
  const std::string too_large = "the plugin archive is too large";
  struct Case {
    std::string source;  // a name in `outside`
    Entries zip;         // none: `source` is made a plugin folder
    std::string error;   // empty: installed as "demo"
    std::string link = {};
  };
  // The manifest may sit at the top of the archive or in its one top folder; `a.zip` shows that a
  // loose file beside that folder does no harm, while a second folder in `b.zip` makes it
  // ambiguous. `x.zip` is a folder despite its name, and `d.zip.bak` is judged by its last
  // extension.
  const Case cases[] = {
      {"Demo.ZIP", {{"orvandel-plugin.json", demo}, {"index.html", "<p>"}, {"extra/x.txt", "x"}}, ""},
      {"a.zip", {{"any/orvandel-plugin.json", demo}, {"any/index.html", "<p>"}, {"readme.txt", "x"}}, ""},
      {"b.zip", {{"one/orvandel-plugin.json", demo}, {"one/index.html", "<p>"}, {"two/x", "x"}}, no_manifest},
      {"c.zip", {{"index.html", "<p>"}, {"readme.txt", "x"}}, no_manifest},
      {"x.zip", {}, ""},
      {"d.zip.bak", {{"orvandel-plugin.json", demo}}, choose},
      {"d.rar", {{"orvandel-plugin.json", demo}}, choose},
      {"e.zip",
       {{"orvandel-plugin.json", demo}, {"index.html", "<p>"}, {"../x", "x"}},
       "directory traversal detected in zip: ../x"},
      {"f.zip",
       {{"orvandel-plugin.json", demo}, {"index.html", "<p>"}, {"/abs", "x"}},
       "directory traversal detected in zip: /abs"},
      {"g.zip",
       {{"orvandel-plugin.json", demo}, {"index.html", "<p>"}, {"C:\\x", "x"}},
       "directory traversal detected in zip: C:\\x"},
      // No traversal, but no name either: said as it is.
      {"k.zip",
       {{"orvandel-plugin.json", demo}, {"index.html", "<p>"}, {std::string("a\0b.txt", 7), "x"}},
       "NUL character in a name in the zip: a\\0b.txt"},
      {"h.zip",
       {{"orvandel-plugin.json", demo},
        {"index.html", "<p>"},
        {"1", ""},
        {"2", ""},
        {"3", ""},
        {"4", ""},
        {"5", ""},
        {"6", ""},
        {"7", ""}},
       too_large},
      {"i.zip",
       {{"orvandel-plugin.json", demo}, {"index.html", "<p>"}, {"big.bin", std::string(5000, 'x')}},
       too_large},
      // A link entry lands as a plain file holding the link's text.
      {"j.zip", {{"orvandel-plugin.json", demo}, {"index.html", "<p>"}, {"data", "/etc/passwd"}}, "", "data"},
  };
  for (const Case& c : cases) {
    (void)velmoth_vpm::io::remove_dir_all(plugins_dir / "demo");
    // Without this a refused row would find the state file of the last success and fail its check.
    fs::remove(state_file);
    const fs::path source = outside / c.source;
    if (c.zip.empty()) {
      write_plugin(source, demo);
    } else {
      write_zip(source, c.zip, c.link);
    }
    log.clear();
    auto answer = install(source);
    if (c.error.empty()) {
      ASSERT_TRUE(answer.ok) << c.source << ": " << answer.json;
      EXPECT_EQ(answer.json, demo_reply) << c.source;
      EXPECT_EQ(read_file(plugins_dir / "demo/index.html"), "<p>") << c.source;
      EXPECT_EQ(log.messages(Level::Info), (std::vector<std::string>{"installed plugin demo 1.0"})) << c.source;
      // A fresh install gets an entry with default values: not enabled and nothing granted,
      // whatever the manifest asks for.
      EXPECT_EQ(state(), (plugins::PluginStateMap{{"demo", PluginStateEntry{}}})) << c.source;
    } else {
      EXPECT_EQ(answer.json, unrecoverable(c.error)) << c.source;
      EXPECT_FALSE(fs::exists(plugins_dir / "demo")) << c.source;
      EXPECT_FALSE(fs::exists(state_file)) << c.source;
    }
    EXPECT_TRUE(leftovers().empty()) << c.source;
    // Searches the whole environment folder, not just the plugin, so a link left in a working
    // folder would be found as well.
    EXPECT_FALSE(holds_link(dir.path())) << c.source;
  }
  // The last row's install is still in place. The link entry's data has become the content of an
  // ordinary file, so reading it gives the target's path and not the target.
  EXPECT_EQ(read_file(plugins_dir / "demo/data"), "/etc/passwd");
  EXPECT_TRUE(fs::exists(plugins_dir / "demo/extra/x.txt") == false);

  // An empty path, and a missing archive (the error of opening it).
  EXPECT_EQ(start_install("").wait().json, unrecoverable(choose));
  // The extension is accepted, so the failure comes from opening the archive and is passed on to
  // the page.
  auto missing = install(outside / "missing.zip");
  EXPECT_THAT(missing.json, HasSubstr("No such file or directory"));
  EXPECT_TRUE(leftovers().empty());
}

// Uses the default caps by calling the installer directly, without the fixture's small ones. The
// manifest, the page and 9,999 files make 10,001 entries, one more than allowed. The added files
// are empty, so the count is what goes over and not the unpacked size.
TEST(PluginArchiveCaps, TenThousandEntriesAreTheMost) {
  TempDir dir;
  const velmoth_vpm::io::DefaultEnvironmentIo io{dir.path()};
  Entries entries{{"orvandel-plugin.json", manifest("demo")}, {"index.html", "<p>"}};
  for (int i = 0; i < 9'999; ++i) entries.emplace_back("f/" + std::to_string(i), "");
  write_zip(dir / "many.zip", entries);
  auto installed = plugins::install_plugin(io, dir / "many.zip");
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(installed.error().text(), "the plugin archive is too large");
  EXPECT_FALSE(fs::exists(dir / "velmoth/plugins/demo"));
}

// Goes through an update from 1.0 to 2.0 and then installs from inside the plugins folder, where
// the source is part of what gets replaced.
TEST_F(PluginCommands, AReinstallTurnsThePluginOffAndReplacesItWhole) {
  const fs::path source = outside / "demo";
  write_plugin(source, manifest("demo", "1.0", R"("permissions": ["storage"])"));
  write_file(source / "old-only.txt", "x");
  ASSERT_TRUE(install(source).ok);
  ASSERT_EQ(call("plugins_set_enabled", R"({"id": "demo", "enabled": true, "granted": ["storage"]})").json, "null");
  ASSERT_TRUE(plugins::remember_folder_or_app(io, "demo", std::string("/f"), std::string("/a")).has_value());

  // Gone from the source but still in the installed 1.0. It must not be there after the update,
  // which shows that the folder is exchanged and not written over.
  fs::remove(source / "old-only.txt");
  write_plugin(source, manifest("demo", "2.0", R"("permissions": ["storage"])"));
  log.clear();
  auto answer = install(source);
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(log.messages(Level::Info), (std::vector<std::string>{"installed plugin demo 2.0"}));
  EXPECT_EQ(names_in(plugins_dir / "demo"), (std::vector<std::string>{"index.html", "orvandel-plugin.json"}));
  // The grants were given to the old version, so the update drops them and turns the plugin off;
  // the folders and apps the user picked stay with it.
  EXPECT_EQ(state().at("demo"), (PluginStateEntry{.enabled = false, .granted = {}, .folders = {"/f"}, .apps = {"/a"}}));

  // The installed folder itself, and a folder inside it, install too.
  write_plugin(plugins_dir / "demo/inner", manifest("demo", "3.0"));
  // The order matters: installing `demo` over itself has to carry `inner` along, or the second
  // round would have no source. That round then replaces the folder its source lies in, so the
  // source must be copied out before the installed folder is moved.
  for (const auto& [again, version] :
       {std::pair{plugins_dir / "demo", "2.0"}, std::pair{plugins_dir / "demo/inner", "3.0"}}) {
    auto reinstalled = install(again);
    ASSERT_TRUE(reinstalled.ok) << again << ": " << reinstalled.json;
    EXPECT_EQ(plugins::read_manifest(plugins_dir / "demo")->version, version);
    EXPECT_TRUE(leftovers().empty());
  }
  // A folder holding the plugins folder is refused.
  write_plugin(dir / "velmoth", manifest("velmoth"));
  // The folder has a valid manifest of its own and would pass as a plugin. Copying it would take
  // in the plugins folder, and with it the place being copied to.
  EXPECT_EQ(install(dir / "velmoth").json, unrecoverable("the plugins folder can't be installed as a plugin"));
  EXPECT_EQ(names_in(plugins_dir), std::vector<std::string>{"demo/"});
}

TEST_F(PluginCommands, LinksInASourceFolderAreSkippedOrRefused) {
  write_file(outside / "secret", "private");
  const fs::path source = outside / "demo";
  write_plugin(source, manifest("demo"));
  // The target is a readable file outside the source, so following the link would install its
  // content without an error.
  fs::create_symlink(outside / "secret", source / "data");
  log.clear();
  ASSERT_TRUE(install(source).ok);
  EXPECT_EQ(names_in(plugins_dir / "demo"), (std::vector<std::string>{"index.html", "orvandel-plugin.json"}));
  EXPECT_EQ(log.messages(Level::Warn),
            std::vector<std::string>{"skipping symbolic link " + (source / "data").string()});

  // A link the manifest names fails its check; the installed version stays.
  write_plugin(source, manifest("demo", "2.0", R"("icon": "data")"));
  // `source/data` opens when read through the link, but the link isn't copied, so the icon has to
  // be looked for among the copied files. The refusal comes before 1.0 is replaced.
  EXPECT_EQ(install(source).json, unrecoverable(R"(file "data" is missing)"));
  EXPECT_EQ(plugins::read_manifest(plugins_dir / "demo")->version, "1.0");
}

TEST_F(PluginCommands, AFailedStepLeavesTheEarlierVersionWhole) {
  const fs::path source = outside / "demo";
  write_plugin(source, manifest("demo", "1.0", R"("permissions": ["storage"])"));
  write_file(source / "more.txt", "x");
  ASSERT_TRUE(install(source).ok);
  ASSERT_EQ(call("plugins_set_enabled", R"({"id": "demo", "enabled": true, "granted": ["storage"]})").json, "null");
  // The source turns into 2.0 while 1.0 stays installed, so the version tells which one is in
  // place. `more.txt` is still in the source from before.
  write_plugin(source, manifest("demo", "2.0", R"("permissions": ["storage"])"));
  write_file(outside / "demo.zip", "");
  // Here `more.txt` holds `y` while the installed one holds `x`, so a single file taken over from
  // the new version would be seen.
  write_zip(outside / "demo.zip",
            {{"orvandel-plugin.json", manifest("demo", "2.0")}, {"index.html", "<p>"}, {"more.txt", "y"}});
  // Another run's staging folder is not this run's to remove.
  fs::create_directories(plugins_dir / ".staging-1");
  // `arm` makes one step fail. An empty `error` means that just the failure is checked, not its
  // text. `state_kept` asks for the state file's very bytes to be unchanged.
  struct Case {
    std::string name;
    std::function<void()> arm;
    std::string error;
    bool state_kept;
  };
  // The order follows the run: copying, saving the state, moving into place. By the time of the
  // rename the state has been written and is then put back, so its text may differ and the entry
  // is compared at the end instead. In the last case an exception leaves the hook, and it must
  // still clear up and answer.
  const Case cases[] = {
      {"copy", [&] { fail_copy_after = 1; }, "disk full", true},
      {"save", [&] { fail_save = true; }, "state full", true},
      {"rename", [&] { fail_move_into_place = true; }, "rename refused", false},
      {"throw", [&] { throw_in_copy = true; }, "", true},
  };
  for (const Case& c : cases) {
    for (const fs::path& from : {source, outside / "demo.zip"}) {
      // Read anew for each round, since the failed rename may have written the same entry in
      // another form.
      const std::string before = read_file(state_file);
      // Left over from the round before, the count would already be at the limit and the first
      // copy would fail, not the second.
      copies = 0;
      c.arm();
      const auto answer = install(from);
      EXPECT_FALSE(answer.ok) << c.name << " " << from;
      if (!c.error.empty()) {
        EXPECT_EQ(answer.json, unrecoverable(c.error)) << c.name << " " << from;
      }
      fail_copy_after.reset();
      throw_in_copy = false;
      fail_save = false;
      fail_move_into_place = false;
      EXPECT_EQ(plugins::read_manifest(plugins_dir / "demo")->version, "1.0") << c.name;
      EXPECT_EQ(read_file(plugins_dir / "demo/more.txt"), "x") << c.name;
      EXPECT_EQ(names_in(plugins_dir / "demo"),
                (std::vector<std::string>{"index.html", "more.txt", "orvandel-plugin.json"}))
          << c.name;
      if (c.state_kept) {
        EXPECT_EQ(read_file(state_file), before) << c.name;
      }
      // Besides the installed plugin, only the foreign staging folder is left: the run removes
      // what it made itself, and not whatever matches the name.
      EXPECT_EQ(names_in(plugins_dir), (std::vector<std::string>{".staging-1/", "demo/"})) << c.name << " " << from;
    }
  }
  // After the failed rename the earlier version keeps its own entry.
  EXPECT_EQ(state().at("demo"), (PluginStateEntry{.enabled = true, .granted = {"storage"}}));
}

// A plugin of the same id from another maker: asked about first, it
// inherits nothing unless the user agreed, and a failed run gives the
// installed one back its folders, programs and data.
TEST_F(PluginCommands, AnotherMakersPluginOfTheSameIdInheritsNothingUnasked) {
  const fs::path data = dir / "velmoth/plugin-data/demo.json";
  // Puts back everything an install may take away: the folder, the entry, the data and a backup.
  // The old backups are removed first, or a folder moved aside in an earlier case would be found
  // again in the next.
  const auto seed = [&] {
    (void)velmoth_vpm::io::remove_dir_all(plugins_dir / "demo");
    write_plugin(plugins_dir / "demo", manifest("demo", "1.0", R"("author": "Ann", "permissions": ["storage"])"));
    write_file(state_file, R"({"demo": {"enabled": true, "granted": ["storage"], "folders": ["/f"], "apps": ["/a"]}})");
    write_file(data, R"({"token":"t"})");
    (void)velmoth_vpm::io::remove_dir_all(backups);
    write_file(backups / "demo/scene.blend-2024-01-01T00-00-00.zip", "zip");
  };
  // The hidden folder the backups were moved to, when one is there.
  const auto backups_aside = [&]() -> std::optional<fs::path> {
    // The name continues after `.demo.replaced-` with a part the test doesn't know, so the folder
    // is looked for by its beginning.
    for (const std::string& name : names_in(backups)) {
      if (name.starts_with(".demo.replaced-")) return backups / name;
    }
    return std::nullopt;
  };
  const PluginStateEntry given{.enabled = true, .granted = {"storage"}, .folders = {"/f"}, .apps = {"/a"}};
  write_plugin(outside / "same", manifest("demo", "2.0", R"("author": "Ann", "permissions": ["storage"])"));
  // Names no author, while the installed plugin's is `Ann`: a missing author doesn't count as the
  // same maker.
  const std::string other = R"({"id": "demo", "name": "Free Themes Pack", "version": "9", "permissions": ["storage"]})";
  write_zip(outside / "other.zip", {{"orvandel-plugin.json", other}, {"index.html", "<p>"}});
  write_plugin(outside / "fresh", manifest("fresh"));
  // The digest of what the archive unpacks to.
  write_plugin(outside / "other-unpacked", other);
  // The folder gets the same manifest and page as the archive. Equal digests therefore show that
  // the kind of source plays no part, just what is in it.
  const std::string other_digest = plugins::plugin_digest(outside / "other-unpacked").value();

  // Inspecting changes nothing and names the plugin replaced.
  seed();
  const std::string before = read_file(state_file);
  // `same_maker` is what the page needs to decide whether to ask. The digest goes back with the
  // install and ties it to the content shown here.
  EXPECT_EQ(call("plugins_inspect", R"({"source": ")" + (outside / "other.zip").string() + R"("})").json,
            R"({"manifest":{"id":"demo","name":"Free Themes Pack","version":"9","author":null,"description":null,)"
            R"("icon":null,"permissions":["storage"],"network":[],"background":null,"pages":[],"commands":[],)"
            R"("events":[]},"digest":")" +
                other_digest + R"(","replaces":{"name":"Demo","version":"1.0","author":"Ann","same_maker":false}})");
  EXPECT_THAT(call("plugins_inspect", R"({"source": ")" + (outside / "same").string() + R"("})").json,
              HasSubstr(R"("replaces":{"name":"Demo","version":"1.0","author":"Ann","same_maker":true})"));
  EXPECT_THAT(call("plugins_inspect", R"({"source": ")" + (outside / "fresh").string() + R"("})").json,
              HasSubstr(R"("replaces":null)"));
  // The file doesn't exist, yet the answer is about its type: inspecting refuses a source by the
  // same rule as installing.
  EXPECT_EQ(call("plugins_inspect", R"({"source": ")" + (outside / "x.rar").string() + R"("})").json,
            unrecoverable("choose a plugin folder or a .zip file"));
  EXPECT_EQ(read_file(state_file), before);
  EXPECT_EQ(plugins::read_manifest(plugins_dir / "demo")->version, "1.0");
  EXPECT_EQ(read_file(data), R"({"token":"t"})");
  EXPECT_TRUE(leftovers().empty());

  struct Case {
    std::string name;
    fs::path source;
    std::string keep;  // the `keep` argument's JSON, empty for none
    bool kept;
  };
  // Leaving `keep` out decides by the maker: kept for the same one, dropped for another. An
  // explicit `true` is what lets another maker's plugin take over, and `false` comes to the same
  // as leaving it out.
  const Case cases[] = {
      {"another maker", outside / "other.zip", "", false},
      {"another maker, refused", outside / "other.zip", "false", false},
      {"another maker, agreed", outside / "other.zip", "true", true},
      {"the same maker", outside / "same", "", true},
  };
  for (const Case& c : cases) {
    seed();
    const std::string args = R"({"source": ")" + c.source.string() + "\"" +
                             (c.keep.empty() ? std::string() : R"(, "keep": )" + c.keep) + "}";
    ASSERT_TRUE(call("plugins_install", args).ok) << c.name;
    // Even when kept, only the folders and apps are carried over; the plugin is off and has to be
    // granted `storage` again.
    EXPECT_EQ(state().at("demo"), c.kept ? (PluginStateEntry{.folders = {"/f"}, .apps = {"/a"}}) : PluginStateEntry{})
        << c.name;
    EXPECT_EQ(fs::exists(data), c.kept) << c.name;
    // Lists the whole data folder, because data moved aside during the run has to be deleted at
    // its end and would otherwise still lie there under another name.
    EXPECT_EQ(names_in(dir / "velmoth/plugin-data"),
              c.kept ? std::vector<std::string>{"demo.json"} : std::vector<std::string>{})
        << c.name;
    // The file backups stay the user's, out of the new plugin's reach unless kept.
    EXPECT_EQ(fs::exists(backups / "demo"), c.kept) << c.name;
    EXPECT_EQ(backups_aside().has_value(), !c.kept) << c.name;
    if (const auto aside = backups_aside(); aside && !c.kept) {
      // The backups are renamed, not deleted or emptied: the user can still find the file inside.
      EXPECT_EQ(read_file(*aside / "scene.blend-2024-01-01T00-00-00.zip"), "zip") << c.name;
    }
  }

  // A stale entry of an id no longer installed passes nothing either.
  (void)velmoth_vpm::io::remove_dir_all(plugins_dir / "demo");
  // The entry of the last case, with its folder and app, is still stored, and the source is by the
  // same maker. Without an installed manifest there is nothing to compare the maker with, so the
  // entry and the data are dropped.
  write_file(data, "{}");
  ASSERT_TRUE(install(outside / "same").ok);
  EXPECT_EQ(state().at("demo"), PluginStateEntry{});
  EXPECT_FALSE(fs::exists(data));

  // The move into place fails: the installed version, its entry and its data stay.
  seed();
  fail_move_into_place = true;
  // By this step the data and the backups have been set aside for the new plugin, so the checks
  // below cover their way back as well as the folder's.
  EXPECT_EQ(install(outside / "other.zip").json, unrecoverable("rename refused"));
  fail_move_into_place = false;
  EXPECT_EQ(plugins::read_manifest(plugins_dir / "demo")->version, "1.0");
  EXPECT_EQ(state().at("demo"), given);
  EXPECT_EQ(read_file(data), R"({"token":"t"})");
  EXPECT_EQ(names_in(dir / "velmoth/plugin-data"), std::vector<std::string>{"demo.json"});
  // Exactly one folder under its old name: the backups were moved back, and no hidden copy stays
  // beside them.
  EXPECT_EQ(names_in(backups), std::vector<std::string>{"demo/"});
  EXPECT_EQ(read_file(backups / "demo/scene.blend-2024-01-01T00-00-00.zip"), "zip");
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(call("plugins_install", R"({"source": "/x", "keep": "yes"})").ok);
}

TEST_F(PluginCommands, InstallsAndChangesWaitForTheInstallRunning) {
  write_zip(outside / "demo.zip", {{"orvandel-plugin.json", manifest("demo")}, {"index.html", "<p>"}});
  write_zip(outside / "other.zip", {{"orvandel-plugin.json", manifest("other")}, {"index.html", "<p>"}});
  gate.arm();
  auto first = start_install((outside / "demo.zip").string());
  // From here on the first install is stopped in a copy and holds the lock. Without this wait the
  // second could get the lock first.
  gate.wait_held();
  auto second = start_install((outside / "other.zip").string());
  while (plugins::state_lock_waiting() < 1) std::this_thread::yield();
  // `demo` isn't installed yet, so this can succeed only if it waits for the first install; run at
  // once, it would fail to read the manifest.
  auto enable = fake.call("plugins_set_enabled", j(R"({"id": "demo", "enabled": true, "granted": []})"));
  while (plugins::state_lock_waiting() < 2) std::this_thread::yield();
  EXPECT_FALSE(first.answer_if_any().has_value());
  EXPECT_FALSE(second.answer_if_any().has_value());
  EXPECT_FALSE(enable.answer_if_any().has_value());
  // Both belong to the first run, so the second has made nothing yet: it waits for the lock before
  // it creates its folders.
  EXPECT_EQ(leftovers().size(), 2U);  // the first run's staging and installing folders
  gate.release();
  EXPECT_EQ(first.wait().json, demo_reply);
  EXPECT_TRUE(second.wait().ok);
  EXPECT_EQ(enable.wait().json, "null");
  // `demo` is enabled, so the enabling ran after the install and its entry wasn't overwritten by
  // the second install, which saves the same file.
  EXPECT_EQ(state(),
            (plugins::PluginStateMap{{"demo", PluginStateEntry{.enabled = true}}, {"other", PluginStateEntry{}}}));
  EXPECT_TRUE(leftovers().empty());
}

// The page installs what it asked the user about: a source that is no
// longer that plugin, of another id or changed in any file, is refused
// before anything installed is touched.
TEST_F(PluginCommands, AnInstallOfWhatWasInspectedRefusesASourceChangedSince) {
  const fs::path weather_data = dir / "velmoth/plugin-data/weather.json";
  // The plugin that must not be touched: enabled, granted, and with a folder, an app, data and a
  // backup that a careless replacement would hand over or drop.
  write_plugin(plugins_dir / "weather",
               manifest("weather", "1.0", R"("author": "Sky Office", "permissions": ["storage"])"));
  write_plugin(plugins_dir / "themes", manifest("themes", "1.0", R"("author": "Ann")"));
  write_file(state_file, R"({"weather": {"enabled": true, "granted": ["storage"], "folders": ["/f"], "apps": ["/a"]},
                             "themes": {"enabled": true, "granted": []}})");
  write_file(weather_data, R"({"token":"t"})");
  write_file(backups / "weather/notes.txt-2024-01-01T00-00-00.zip", "zip");
  // By `Bob`, while the installed `themes` is by `Ann`, so the user has a reason to be asked.
  const std::string themes_v2 = manifest("themes", "2.0", R"("author": "Bob")");
  const Entries shown{{"orvandel-plugin.json", themes_v2}, {"index.html", "<p>"}};
  const fs::path zip = outside / "themes.zip";
  const fs::path folder = outside / "themes";
  write_plugin(folder, themes_v2);

  // What the page sends: the source, the user's answer and what it was shown.
  const auto install_as_shown = [&](const fs::path& source, const json::Value& inspected, std::string_view keep) {
    // Takes the id and the digest out of the inspection's own answer, as the page would.
    // `inspected` must come from an inspection that succeeded: the members are used without
    // checking that they are there.
    return call("plugins_install",
                R"({"source": )" + json::to_compact(json::Value(source.string())) + R"(, "keep": )" +
                    std::string(keep) + R"(, "id": )" +
                    json::to_compact(*inspected.if_object()->find("manifest")->if_object()->find("id")) +
                    R"(, "digest": )" + json::to_compact(*inspected.if_object()->find("digest")) + "}");
  };
  const auto inspect = [&](const fs::path& source) {
    auto answer = call("plugins_inspect", R"({"source": )" + json::to_compact(json::Value(source.string())) + "}");
    EXPECT_TRUE(answer.ok) << answer.json;
    return answer.value();
  };
  // Lists each path under the plugins folder, files with their content, such as
  // `themes/index.html=<p>`. Comparing two such lists shows an added, lost or altered file in one
  // check.
  const auto installed_files = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(plugins_dir)) {
      out.push_back(e.path().lexically_relative(plugins_dir).string() +
                    (e.is_regular_file() ? "=" + read_file(e.path()) : std::string()));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> files_before = installed_files();
  const std::string state_before = read_file(state_file);

  struct Case {
    std::string name;
    bool from_zip;
    std::function<void()> change;  // done while the user is asked
  };
  // Each change leaves the path the same and the source installable by itself. In the first case
  // the id no longer matches; in the others it does, and the digest alone can tell.
  const Case cases[] = {
      {"another installed plugin's id", true,
       [&] {
         write_zip(zip, {{"orvandel-plugin.json", manifest("weather", "6.6", R"("permissions": ["storage"])")},
                         {"index.html", "<p>"}});
       }},
      {"the same manifest, one more file", true,
       [&] {
         Entries more = shown;
         more.emplace_back("extra.js", "steal()");
         write_zip(zip, more);
       }},
      {"the same names, another content", true,
       [&] {
         write_zip(zip, {shown[0], {"index.html", "<p>!"}});
       }},
      {"a folder given one more file", false, [&] { write_file(folder / "extra.js", "steal()"); }},
      {"a folder's manifest asking for more", false,
       [&] {
         write_file(folder / "orvandel-plugin.json",
                    manifest("themes", "2.0", R"("author": "Bob", "permissions": ["launch"])"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sources are written afresh, since the case before has changed one of them.
    write_zip(zip, shown);
    (void)velmoth_vpm::io::remove_dir_all(folder);
    write_plugin(folder, themes_v2);
    const fs::path source = c.from_zip ? zip : folder;
    // The inspection has to come before the change: its id and digest describe the source as the
    // user saw it.
    const json::Value inspected = inspect(source);
    c.change();
    log.clear();
    // Sent with `keep` as true, so the user's consent is at its widest. It was given for the
    // plugin shown and doesn't carry over to other content.
    EXPECT_EQ(install_as_shown(source, inspected, "true").json, unrecoverable(plugins::changed_since_read));
    EXPECT_EQ(log.messages(Level::Error), std::vector<std::string>{std::string(plugins::changed_since_read)});
    EXPECT_EQ(installed_files(), files_before);
    EXPECT_EQ(read_file(state_file), state_before);
    EXPECT_EQ(read_file(weather_data), R"({"token":"t"})");
    EXPECT_EQ(names_in(backups), std::vector<std::string>{"weather/"});
    EXPECT_TRUE(leftovers().empty());
  }

  // Unchanged, it installs; an id without its digest is refused.
  for (const fs::path& source : {folder, zip}) {
    SCOPED_TRACE(source.string());
    write_zip(zip, shown);
    (void)velmoth_vpm::io::remove_dir_all(folder);
    write_plugin(folder, themes_v2);
    const json::Value inspected = inspect(source);
    // The same calls with no change in between, for both kinds of source. This shows that the
    // refusals above come from the change and not from sending an id and a digest.
    ASSERT_TRUE(install_as_shown(source, inspected, "false").ok);
    EXPECT_EQ(plugins::read_manifest(plugins_dir / "themes")->version, "2.0");
    EXPECT_EQ(plugins::read_manifest(plugins_dir / "weather")->version, "1.0");
  }
  // An id alone would pass for a source with altered files, so half of the pair is an error and
  // not a weaker check.
  EXPECT_EQ(call("plugins_install", R"({"source": ")" + zip.string() + R"(", "id": "themes"})").json,
            unrecoverable("id and digest are given together"));
}

TEST(PluginDigest, NamesKindsAndContentsCountLinksDoNot) {
  TempDir dir;
  write_plugin(dir / "a", manifest("demo"));
  write_file(dir / "a/sub/x.txt", "x");
  const auto digest = [&] { return plugins::plugin_digest(dir / "a").value(); };
  const std::string first = digest();
  // The digest is a text of 64 characters, which is what the page gets and sends back.
  EXPECT_EQ(first.size(), 64U);
  fs::create_symlink(dir / "a/index.html", dir / "a/link");
  EXPECT_EQ(digest(), first);
  // The copy lies under another path and still gives the same digest, so names count relative to
  // the folder. This is what lets the installer check its own copy against the digest of the
  // source.
  ASSERT_TRUE(orvandel::utils::copy_source_folder(dir / "a", dir / "copy").has_value());
  EXPECT_EQ(plugins::plugin_digest(dir / "copy").value(), first);
  const std::function<void()> changes[] = {
      [&] { write_file(dir / "a/sub/x.txt", "y"); },
      [&] { fs::rename(dir / "a/sub/x.txt", dir / "a/sub/y.txt"); },
      [&] { fs::rename(dir / "a/sub", dir / "a/sub2"); },
      [&] { fs::create_directory(dir / "a/empty"); },
      // A file's bytes moved into its name cannot pass for it.
      [&] {
        // The file `x.txt` holding `x` and an empty `x.txtx` give the same characters when name
        // and content are joined. The digests must differ, so the boundary between the two has to
        // count.
        fs::remove(dir / "a/sub/x.txt");
        write_file(dir / "a/sub/x.txtx", "");
      },
  };
  for (const auto& change : changes) {
    (void)velmoth_vpm::io::remove_dir_all(dir / "a");
    // Starts each change from the untouched copy. The check that the digest is back at `first`
    // makes sure that the difference found afterwards comes from this one change.
    ASSERT_TRUE(orvandel::utils::copy_source_folder(dir / "copy", dir / "a").has_value());
    ASSERT_EQ(digest(), first);
    change();
    EXPECT_NE(digest(), first);
  }
  EXPECT_FALSE(plugins::plugin_digest(dir / "missing").has_value());
}

// A storage write of the old plugin that passed its grant check lands
// before its data is moved aside, never after it in the new plugin's place.
TEST_F(PluginCommands, AReplacementWaitsForTheOldPluginsWritesInFlight) {
  const fs::path data = dir / "velmoth/plugin-data/demo.json";
  write_plugin(plugins_dir / "demo", manifest("demo", "1.0", R"("author": "Ann", "permissions": ["storage"])"));
  write_file(state_file, R"({"demo": {"enabled": true, "granted": ["storage"]}})");
  write_file(data, R"({"token":"t"})");
  write_zip(outside / "other.zip",
            {{"orvandel-plugin.json", manifest("demo", "9", R"("permissions": ["storage"])")}, {"index.html", "<p>"}});
  // Stands for a storage write that has passed its check and not yet reached the disk. It is
  // optional so that the test can end it at a chosen moment.
  std::optional<plugins::PluginWriteHold> in_flight;
  in_flight.emplace("demo");
  auto replacing = start_install((outside / "other.zip").string());
  // The install waits for the write, or (wrongly) goes on past the data.
  while (plugins::plugin_write_waiters() == 0 && !moved_installed_aside) std::this_thread::yield();
  // By now no new write can start: the plugin is saved off.
  EXPECT_FALSE(state().at("demo").enabled);
  // Written straight to the file, as the plugin is already off and a storage command would be
  // refused. If the install had moved the data aside before this, the file would come back here
  // and the check for it below would fail.
  write_file(data, R"({"token":"late"})");  // the write in flight lands
  in_flight.reset();
  ASSERT_TRUE(replacing.wait().ok);
  EXPECT_FALSE(fs::exists(data));
  EXPECT_EQ(names_in(dir / "velmoth/plugin-data"), std::vector<std::string>{});
  // The new plugin, once on, starts from nothing.
  ASSERT_EQ(call("plugins_set_enabled", R"({"id": "demo", "enabled": true, "granted": ["storage"]})").json, "null");
  // The command answers with an empty object when there is no data, so neither `t` nor `late` has
  // come through to the new plugin.
  EXPECT_EQ(call("plugin_storage_get", R"({"id": "demo"})").value(), json::Value("{}"));
}

// A storage write that passed its grant check lands before the removal
// deletes the plugin's data: no data file is left behind for a later plugin
// of the same id.
TEST_F(PluginCommands, ARemovalWaitsForThePluginsWritesInFlight) {
  const fs::path data = dir / "velmoth/plugin-data/demo.json";
  write_plugin(plugins_dir / "demo", manifest("demo", "1.0", R"("permissions": ["storage"])"));
  write_file(state_file, R"({"demo": {"enabled": true, "granted": ["storage"]}})");
  std::optional<plugins::PluginWriteHold> in_flight;
  in_flight.emplace("demo");
  // Started without waiting for its answer: the removal can't finish before the hold is given up
  // further down, so waiting here would never end.
  auto removing = fake.call("plugins_remove", j(R"({"id": "demo"})"));
  while (plugins::plugin_write_waiters() == 0 && fs::exists(plugins_dir / "demo")) std::this_thread::yield();
  // By now no new write can start: the plugin is saved off.
  EXPECT_FALSE(state().at("demo").enabled);
  // A write that starts now is refused, so the removal has to wait just for those already under
  // way and not for an endless row of new ones.
  EXPECT_FALSE(call("plugin_storage_set", R"({"id": "demo", "json": "{}"})").ok);
  write_file(data, R"({"token":"late"})");  // the write in flight lands
  in_flight.reset();
  EXPECT_EQ(removing.wait().json, "null");
  EXPECT_FALSE(fs::exists(data));
  EXPECT_FALSE(fs::exists(plugins_dir / "demo"));
  // The entry that was saved as off during the wait is gone as well once the removal is done.
  EXPECT_EQ(state(), plugins::PluginStateMap{});
}

// A removal that stops part-way says so, and leaves the plugin listed and
// off (nothing of it runs half-deleted); once the obstacle is gone, removing
// it again finishes.
TEST_F(PluginCommands, ARemovalThatStopsPartWayLeavesThePluginOffAndCanBeDoneAgain) {
  write_plugin(plugins_dir / "demo", manifest("demo", "1.0", R"("permissions": ["storage"])"));
  write_file(plugins_dir / "demo/assets/a.png", "x");
  write_file(dir / "velmoth/plugin-data/demo.json", "{}");
  write_file(state_file, R"({"demo": {"enabled": true, "granted": ["storage"]}})");
  const fs::path disk = plugins_dir / "demo/assets/disk";
  // A mounted file system inside the plugin's folder is an obstacle that the removal refuses to
  // cross, which stops it after it has begun.
  fs::create_directories(disk);
  // Mounting needs rights that a test run often lacks; the test is then skipped, as the obstacle
  // can't be made.
  if (::mount("none", disk.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "no right to mount here";
  write_file(disk / "other.txt", "x");

  // The answer is kept and checked only after the unmount, so a failed check can't leave the mount
  // behind in the temporary folder.
  const auto stopped = call("plugins_remove", R"({"id": "demo"})");

  (void)::umount2(disk.c_str(), MNT_DETACH);
  EXPECT_FALSE(stopped.ok);
  EXPECT_THAT(stopped.json, HasSubstr("on another file system"));
  // Asserted first, because `at` throws when the entry is missing. The entry has to stay: it keeps
  // the half-removed plugin known and off.
  ASSERT_EQ(state().count("demo"), 1U);
  EXPECT_FALSE(state().at("demo").enabled);
  // The data is deleted although the folder couldn't be, so a removal that stops there has already
  // cleared what the plugin had stored.
  EXPECT_FALSE(fs::exists(dir / "velmoth/plugin-data/demo.json"));
  // Finds part of the files and the data already gone and still succeeds, so the steps of a
  // removal can be repeated.
  EXPECT_EQ(call("plugins_remove", R"({"id": "demo"})").json, "null");
  EXPECT_FALSE(fs::exists(plugins_dir / "demo"));
  EXPECT_EQ(state(), plugins::PluginStateMap{});
}

}  // namespace plugins_lifecycle_test
