// The package preset commands through real calls of the dispatcher on the
// fake shell, on the presets file of a temporary environment root: the file
// text byte for byte, the lenient load, the changes of save and delete, the
// lock, and what happens to a file that does not read.

#include <orvandel/commands/package_presets.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../support/config_text.hpp"
#include "../support/lock_holder.hpp"
#include "../support/temp_dir.hpp"

namespace package_presets_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace commands = orvandel::commands;
namespace presets = orvandel::commands::package_presets;
namespace shell = orvandel::shell;
using orvandel::testing::j;
using orvandel::testing::listing;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using presets::PackagePreset;

// The clock value each fixture starts with, in milliseconds. Tests move it by small offsets, so a
// time stamp in the output tells which call wrote it. The same number also ends the name a broken
// file is kept under, as in package-presets.json.broken-1700000000000.
constexpr std::int64_t kStart = 1'700'000'000'000;

/// Calls the commands as the page does, with a clock the test sets.
class PresetCommands : public ::testing::Test {
 protected:
  // The dispatcher takes a reference to the worker pool in the initializer list. This works
  // because workers is declared, and so built, before dispatcher.
  PresetCommands() : dispatcher(*workers) {
    fake.open_window("main");
    (void)fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(root.path()));
    // The clock is a lambda that reads the fixture's atomic on each call, so assigning to now
    // between two commands is enough to change the stamps of the second one.
    presets::define_package_presets_arms(dispatcher, *blocking, {.now_millis = [this] { return now.load(); }});
    commands::install_command_handler(*fake.app(), dispatcher);
  }
  // Members are destroyed in reverse order of declaration, which would end the dispatcher, the
  // shell and the blocking pool before the workers. The reset makes the workers go first, while
  // everything their tasks may refer to still exists.
  ~PresetCommands() override { workers.reset(); }

  // Blocks until the command has answered and hands back failures as well, so tests of refused
  // calls use this one and not ok().
  shell::FakeAnswer call(std::string name, std::string_view args = "{}") { return fake.call(std::move(name), j(args)).wait(); }
  /// The compact text of a successful answer (a failure is a test failure).
  std::string ok(std::string name, std::string_view args = "{}") {
    // A failure is recorded with EXPECT, since ASSERT cannot return from a function with a value.
    // The test therefore goes on with the error's JSON as the returned text.
    auto answer = call(name, args);
    EXPECT_TRUE(answer.ok) << name << " " << args << ": " << answer.json;
    return answer.json;
  }
  /// The answer of a save without id, parsed.
  json::Value created(std::string_view name, std::string_view ids = "[]") {
    // The name is pasted between quotes without escaping, so it must hold no quote, backslash or
    // control character; ids must already be the text of a JSON array.
    return j(ok("package_presets_save", fmt::format(R"({{"name": "{}", "packageIds": {}}})", name, ids)));
  }

  [[nodiscard]] fs::path file() const { return root / "velmoth" / "package-presets.json"; }
  [[nodiscard]] std::string file_text() const { return read_file(file()); }

  // Declared first so that it is destroyed last: the environment managed by the shell is built on
  // this path.
  TempDir root;
  // Atomic because the test thread writes it while a command on a pool thread may read it.
  std::atomic<std::int64_t> now{kStart};
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 16});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  commands::Dispatcher dispatcher;
};

// Strings come back with their JSON quotes, so an id can be put into an argument object as it is:
// the format uses {"id": {}} and not {"id": "{}"}. The "(missing)" result has no quotes, so it
// cannot be confused with a string member of that text.
std::string text_of(const json::Value& v, std::string_view key) {
  const json::Value* member = v.if_object() ? v.if_object()->find(key) : nullptr;
  return member ? json::to_compact(*member) : "(missing)";
}

// ------------------------------------------------------------ the file --

TEST(PackagePresetsFile, WrittenLayoutEscapesOnlyQuotesBackslashesAndControls) {
  // The first preset gathers the edge values: a slash, the byte 0x7f, letters outside ASCII and
  // "</script>", which all pass unescaped, a package id given twice, and a negative time.
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through floating point
  // would give 9007199254740992.
  const std::vector<PackagePreset> list = {
      {.id = "0123456789abcdef0123456789abcdef",
       .name = "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f \u00e9\u65e5",
       .package_ids = {"com.a", "com.a", "</script>"},
       .created_at = -5,
       .updated_at = 9'007'199'254'740'993},
      {.id = "x", .name = "", .package_ids = {}, .created_at = 0, .updated_at = 0},
  };
  const std::string written = presets::serialize_package_presets(list);
  // Two spaces per level, an empty package list on one line, and no newline after the closing
  // bracket.
  EXPECT_EQ(written,
            "[\n"
            "  {\n"
            "    \"id\": \"0123456789abcdef0123456789abcdef\",\n"
            "    \"name\": \"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f \u00e9\u65e5\",\n"
            "    \"packageIds\": [\n"
            "      \"com.a\",\n"
            "      \"com.a\",\n"
            "      \"</script>\"\n"
            "    ],\n"
            "    \"createdAt\": -5,\n"
            "    \"updatedAt\": 9007199254740993\n"
            "  },\n"
            "  {\n"
            "    \"id\": \"x\",\n"
            "    \"name\": \"\",\n"
            "    \"packageIds\": [],\n"
            "    \"createdAt\": 0,\n"
            "    \"updatedAt\": 0\n"
            "  }\n"
            "]");
  // The parser returns an optional, so this comparison also fails when the written text is refused
  // altogether.
  EXPECT_EQ(presets::parse_package_presets(written), list);
  EXPECT_EQ(presets::serialize_package_presets({}), "[]");
}

// Both a missing and an unreadable file load as an empty list; only the unreadable flag separates
// them. Writing over the first loses nothing, while the second may still hold presets worth
// keeping.
TEST(PackagePresetsFile, LoadIsLenientAndTellsAnUnreadableFileFromAMissingOne) {
  const std::string one = R"({"id": "a", "name": "n", "packageIds": ["p"], "createdAt": 1, "updatedAt": 2})";
  struct Case {
    const char* what;
    std::optional<std::string> content;  // none: no file; "/": a folder in its place
    std::size_t presets;
    bool unreadable;
  };
  // One bad entry refuses the whole file, so an unreadable case counts zero presets. Times must be
  // written as integers: 1e3 is refused although its value is whole, and 9223372036854775808 is
  // one more than a signed 64-bit integer holds. An unknown key is skipped, but a repeated known
  // one is an error. The array form needs exactly five elements.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, 0, false},
      {"a folder in its place", "/", 0, true},
      {"not JSON", "presets!", 0, true},
      {"empty", "", 0, true},
      {"a byte-order mark", "\xEF\xBB\xBF[" + one + "]", 0, true},
      {"an object", one, 0, true},
      {"without createdAt", R"([{"id": "a", "name": "n", "packageIds": [], "updatedAt": 2}])", 0, true},
      {"createdAt 1.5", R"([{"id": "a", "name": "n", "packageIds": [], "createdAt": 1.5, "updatedAt": 2}])", 0, true},
      {"createdAt 1e3", R"([{"id": "a", "name": "n", "packageIds": [], "createdAt": 1e3, "updatedAt": 2}])", 0, true},
      {"createdAt beyond 64 bits",
       R"([{"id": "a", "name": "n", "packageIds": [], "createdAt": 9223372036854775808, "updatedAt": 2}])", 0, true},
      {"a repeated key", R"([{"id": "a", "id": "b", "name": "n", "packageIds": [], "createdAt": 1, "updatedAt": 2}])", 0,
       true},
      {"four-element array form", R"([["a", "n", [], 1]])", 0, true},
      {"six-element array form", R"([["a", "n", [], 1, 2, 3]])", 0, true},
      {"text after the array", "[" + one + "] x", 0, true},
      {"a string that is not UTF-8", "[{\"id\": \"a\xff\", \"name\": \"n\", \"packageIds\": [], \"createdAt\": 1, "
                                     "\"updatedAt\": 2}]",
       0, true},
      {"an extra key", R"([{"note": {"any": [1]}, "id": "a", "name": "n", "packageIds": [], "createdAt": 1, "updatedAt": 2}])",
       1, false},
      {"five-element array form", R"([["a", "n", ["p", "q"], 1, 2]])", 1, false},
      {"white space around", " \r\n\t[" + one + ", " + one + "]\n ", 2, false},
      {"an empty list", "[]", 0, false},
  };
  for (const Case& c : cases) {
    TempDir root;
    const fs::path path = root / "velmoth" / "package-presets.json";
    // An optional without a value never equals "/", so the missing case passes both branches and
    // leaves no file. The second branch tests for presence and not for length: the "empty" case
    // does write a file of zero bytes.
    if (c.content == "/") {
      fs::create_directories(path);
    } else if (c.content) {
      write_file(path, *c.content);
    }
    const auto loaded = presets::load_presets_file(velmoth_vpm::io::DefaultEnvironmentIo(root.path()));
    EXPECT_EQ(loaded.presets.size(), c.presets) << c.what;
    EXPECT_EQ(loaded.unreadable, c.unreadable) << c.what;
  }
  auto array_form = presets::parse_package_presets(R"([["a", "n", ["p", "q"], 1, 2]])");
  ASSERT_TRUE(array_form.has_value());
  // The elements of the array form stand in the order id, name, package ids, creation, update.
  EXPECT_EQ(array_form->front(), (PackagePreset{.id = "a", .name = "n", .package_ids = {"p", "q"}, .created_at = 1, .updated_at = 2}));
}

// ------------------------------------------------------------ commands --

TEST_F(PresetCommands, ListAnswersTheFileOrAnEmptyArray) {
  EXPECT_EQ(ok("package_presets_list"), "[]");
  // A broken file is no error for the list command: it answers the same as for a missing one.
  write_file(file(), "{not json");
  EXPECT_EQ(ok("package_presets_list"), "[]");
  // Array form and shuffled keys may be mixed in one file; the answer gives both as objects with
  // one fixed key order.
  write_file(file(), R"([["a", "n", ["p"], 1, 2], {"updatedAt": 4, "createdAt": 3, "packageIds": [], "name": "m", "id": "b"}])");
  EXPECT_EQ(ok("package_presets_list"),
            R"([{"id":"a","name":"n","packageIds":["p"],"createdAt":1,"updatedAt":2},)"
            R"({"id":"b","name":"m","packageIds":[],"createdAt":3,"updatedAt":4}])");
}

TEST_F(PresetCommands, SaveWithoutIdAppendsANewPresetAndMakesTheFolder) {
  // Makes sure the folder is really absent, so that the save below has to create it.
  ASSERT_FALSE(fs::exists(root / "velmoth"));
  const json::Value first = created(" Avatar  base ", R"(["com.b", "com.a", "com.b"])");
  const std::string id = std::string(first.if_object()->find("id")->if_string()->view());
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  // The name keeps its outer and double spaces, and the package ids keep their order and the
  // repeated "com.b": nothing is trimmed, sorted or merged.
  EXPECT_EQ(json::to_compact(first),
            fmt::format(R"({{"id":"{}","name":" Avatar  base ","packageIds":["com.b","com.a","com.b"],"createdAt":{},"updatedAt":{}}})",
                        id, kStart, kStart));
  EXPECT_EQ(file_text(), presets::serialize_package_presets(std::vector<PackagePreset>{
                             {.id = id, .name = " Avatar  base ", .package_ids = {"com.b", "com.a", "com.b"},
                              .created_at = kStart, .updated_at = kStart}}));

  // The same name again makes a second preset with its own id, placed after the first. Names are
  // not keys.
  now = kStart + 10;
  const json::Value second = created(" Avatar  base ");
  EXPECT_NE(text_of(second, "id"), text_of(first, "id"));
  EXPECT_EQ(ok("package_presets_list"), fmt::format("[{},{}]", json::to_compact(first), json::to_compact(second)));
}

TEST_F(PresetCommands, SaveWithIdUpdatesInPlaceKeepingIdAndCreation) {
  const json::Value a = created("a", R"(["x"])");
  now = kStart + 1;
  const json::Value b = created("b");
  now = kStart + 500;
  const std::string id_a = text_of(a, "id");
  const std::string updated = ok("package_presets_save", fmt::format(R"({{"id": {}, "name": "a2", "packageIds": []}})", id_a));
  // Only updatedAt takes the new time, kStart + 500; createdAt stays at kStart. The list below
  // shows the preset still in first place, before b.
  EXPECT_EQ(updated, fmt::format(R"({{"id":{},"name":"a2","packageIds":[],"createdAt":{},"updatedAt":{}}})", id_a, kStart,
                                 kStart + 500));
  EXPECT_EQ(ok("package_presets_list"), fmt::format("[{},{}]", updated, json::to_compact(b)));

  // An explicit null id creates, like a missing one.
  ok("package_presets_save", R"({"id": null, "name": "c", "packageIds": []})");
  // Three presets: a, b and the new c.
  EXPECT_EQ(j(ok("package_presets_list")).if_array()->size(), 3u);
}

TEST_F(PresetCommands, SaveWithAnUnknownIdFailsAndWritesNothing) {
  created("a");
  const std::string before = file_text();
  // With the clock moved, a stamp set by the refused call would differ from those already in the
  // file.
  now = kStart + 1;
  auto answer = call("package_presets_save", R"({"id": "0000", "name": "b", "packageIds": []})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, R"({"type":"Unrecoverable","message":"preset not found"})");
  EXPECT_EQ(file_text(), before);

  // With no file at all, nothing is created either.
  fs::remove(file());
  EXPECT_FALSE(call("package_presets_save", R"({"id": "0000", "name": "b", "packageIds": []})").ok);
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(PresetCommands, RepeatedIdsSaveUpdatesTheFirstAndDeleteRemovesAll) {
  // Two entries share the id "d", told apart by their creation times 1 and 3. The save changes the
  // one made at 1 and leaves the other as it was; the delete then takes out both.
  write_file(file(), R"([["d", "one", [], 1, 1], ["k", "keep", [], 2, 2], ["d", "two", [], 3, 3]])");
  ok("package_presets_save", R"({"id": "d", "name": "one'", "packageIds": ["p"]})");
  EXPECT_EQ(ok("package_presets_list"),
            fmt::format(R"([{{"id":"d","name":"one'","packageIds":["p"],"createdAt":1,"updatedAt":{}}},)"
                        R"({{"id":"k","name":"keep","packageIds":[],"createdAt":2,"updatedAt":2}},)"
                        R"({{"id":"d","name":"two","packageIds":[],"createdAt":3,"updatedAt":3}}])",
                        kStart));
  EXPECT_EQ(ok("package_presets_delete", R"({"id": "d"})"), "null");
  EXPECT_EQ(ok("package_presets_list"), R"([{"id":"k","name":"keep","packageIds":[],"createdAt":2,"updatedAt":2}])");
  EXPECT_EQ(ok("package_presets_delete", R"({"id": "k"})"), "null");
  // Removing the last preset leaves a file with an empty list; the file itself is not deleted.
  EXPECT_EQ(file_text(), "[]");
}

TEST_F(PresetCommands, DeleteOfAnAbsentIdStillWritesTheList) {
  // There is no file yet, and the delete still succeeds and creates one.
  EXPECT_EQ(ok("package_presets_delete", R"({"id": "nothing"})"), "null");
  EXPECT_EQ(file_text(), "[]");

  // A hand-laid-out file is written back in the program's own layout.
  write_file(file(), R"( [ ["a","n",[],1,2] ] )");
  EXPECT_EQ(ok("package_presets_delete", R"({"id": "nothing"})"), "null");
  EXPECT_EQ(file_text(), presets::serialize_package_presets(std::vector<PackagePreset>{
                             {.id = "a", .name = "n", .package_ids = {}, .created_at = 1, .updated_at = 2}}));
}

TEST_F(PresetCommands, ArgumentsAreRefusedBeforeTheLockIsTaken) {
  // The lock is held here: a call that waited for it would never answer.
  const auto held = presets::lock_package_presets();
  auto missing = call("package_presets_save", R"({"name": "n"})");
  EXPECT_FALSE(missing.ok);
  // Refused arguments answer with a bare JSON string, while a command that ran and failed answers
  // with an object of type and message.
  EXPECT_EQ(missing.json,
            "\"invalid args `packageIds` for command `package_presets_save`: "
            "command package_presets_save missing required key packageIds\"");
  auto wrong = call("package_presets_delete", R"({"id": 5})");
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.json,
            "\"invalid args `id` for command `package_presets_delete`: invalid type: integer `5`, expected a string\"");
  // The elements of the list are checked as well, not just that packageIds is an array.
  EXPECT_FALSE(call("package_presets_save", R"({"name": "n", "packageIds": [1]})").ok);
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(PresetCommands, ConcurrentSavesKeepEveryPreset) {
  constexpr int kSaves = 24;
  std::vector<shell::FakeCall> calls;
  // All 24 calls are started before the first is waited for, so they can overlap; the worker pool
  // has at most 16 threads.
  for (int i = 0; i < kSaves; ++i) {
    calls.push_back(fake.call("package_presets_save", j(fmt::format(R"({{"name": "p{}", "packageIds": []}})", i))));
  }
  for (const auto& c : calls) EXPECT_TRUE(c.wait().ok);
  const json::Value list = j(ok("package_presets_list"));
  std::set<std::string> names, ids;
  for (const json::Value& p : *list.if_array()) {
    names.insert(text_of(p, "name"));
    ids.insert(text_of(p, "id"));
  }
  // A save reads the list, adds to it and writes it whole. If two could do that at once, both
  // might start from the same list and the later write would drop the other's preset, leaving
  // fewer than 24 names here.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kSaves));
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kSaves));
}

// The save loads and writes on the blocking pool: the lock across processes
// taken for it there still holds until the write, so another process's
// preset written meanwhile is kept.
TEST_F(PresetCommands, ASaveWaitsForAnotherProcessHoldingTheFileLockAndKeepsItsPreset) {
  const std::string other = presets::serialize_package_presets(std::vector<PackagePreset>{
      {.id = "other", .name = "From the other copy", .package_ids = {}, .created_at = 1, .updated_at = 2}});
  // No command has run yet, so the folder for the file and its lock has to be made by hand.
  fs::create_directories(file().parent_path());
  orvandel::testing::LockHolder holder(file(), other, file());
  std::atomic<bool> done = false;
  shell::FakeCall save = fake.call("package_presets_save", j(R"({"name": "mine", "packageIds": []})"));
  // The waiter turns the end of the save into a flag, so the loop below also ends if the save
  // answers without ever waiting for the lock. It captures locals by reference and has to be
  // joined before they go.
  std::thread waiter([&] {
    (void)save.wait();
    done = true;
  });
  while (!done && !orvandel::testing::lock_waited_for(holder.inode())) std::this_thread::yield();
  // Let go only once the save is seen waiting, or has already ended; otherwise the two might never
  // meet at the lock.
  holder.let_go();
  waiter.join();
  EXPECT_EQ(holder.join(), 0);
  ASSERT_TRUE(save.wait().ok) << save.wait().json;
  const json::Value list = j(ok("package_presets_list"));
  std::set<std::string> names;
  for (const json::Value& p : *list.if_array()) names.insert(text_of(p, "name"));
  // Both names survive only if the save loads the list after it has the lock. A list loaded
  // earlier would lack the other preset, and writing it back would erase that one. The inner
  // quotes come from text_of.
  EXPECT_EQ(names, (std::set<std::string>{R"("From the other copy")", R"("mine")"}));
}

TEST_F(PresetCommands, AnUnreadableFileIsKeptAsideBeforeANewListIsWritten) {
  // Well-formed JSON with a readable name; the 1.5 alone makes it unreadable as a preset list.
  const std::string broken = R"([{"id": "a", "name": "lost?", "packageIds": [], "createdAt": 1.5, "updatedAt": 2}])";
  write_file(file(), broken);
  EXPECT_EQ(ok("package_presets_list"), "[]");
  EXPECT_EQ(read_file(file()), broken);  // listing never touches it

  // Set up after the first listing, so the single warning expected below belongs to the save and
  // not to that listing.
  support::log::CaptureSink sink;
  const json::Value saved = created("new");
  const fs::path kept = root / "velmoth" / fmt::format("package-presets.json.broken-{}", kStart);
  EXPECT_EQ(read_file(kept), broken);
  EXPECT_EQ(ok("package_presets_list"), fmt::format("[{}]", json::to_compact(saved)));
  std::vector<support::log::Record> warnings;
  for (const auto& r : sink.records()) {
    if (r.level == support::log::Level::Warn) warnings.push_back(r);
  }
  // ASSERT, because the lines below index the first warning.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].target, "orvandel::commands");
  EXPECT_EQ(warnings[0].gui_toast, true);
  EXPECT_NE(warnings[0].message.find(kept.string()), std::string::npos) << warnings[0].message;

  // Delete keeps a broken file aside the same way.
  now = kStart + 7;
  // The clock was moved by 7 to get a fresh name, since the one ending in kStart is already used
  // by the first kept file. A byte-order mark is enough to make even an empty list unreadable, and
  // the kept copy retains it.
  write_file(file(), "\xEF\xBB\xBF[]");
  EXPECT_EQ(ok("package_presets_delete", R"({"id": "a"})"), "null");
  EXPECT_EQ(read_file(root / "velmoth" / fmt::format("package-presets.json.broken-{}", kStart + 7)), "\xEF\xBB\xBF[]");
  EXPECT_EQ(file_text(), "[]");
}

TEST_F(PresetCommands, WhenTheBrokenFileCannotBeKeptAsideNothingIsWritten) {
  write_file(file(), "broken");
  // The name it would be kept under is taken: the move never replaces it.
  const fs::path taken = root / "velmoth" / fmt::format("package-presets.json.broken-{}", kStart);
  write_file(taken, "earlier");
  auto answer = call("package_presets_save", R"({"name": "n", "packageIds": []})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(j(answer.json).if_object()->find("type")->if_string()->view(), "Unrecoverable");
  EXPECT_EQ(read_file(file()), "broken");
  EXPECT_EQ(read_file(taken), "earlier");
  // Neither file has changed and no further one has appeared. The lock file is there although the
  // save failed, because the lock is taken before the broken file is moved.
  EXPECT_EQ(listing(root / "velmoth"),
            fmt::format("package-presets.json package-presets.json.broken-{} package-presets.json.lock", kStart));
}

/// Keeps a folder's entries from being added, removed or renamed while it
/// lives: the immutable flag where the file system and our privileges allow
/// it (root passes over permission bits), read-only bits otherwise.
class ReadOnlyFolder {
 public:
  // The old permissions are read in the initializer list, before the body changes anything. This
  // relies on folder_ being declared ahead of perms_.
  explicit ReadOnlyFolder(fs::path folder) : folder_(std::move(folder)), perms_(fs::status(folder_).permissions()) {
    immutable_ = set_immutable(true);
    // Without the write bit no entry can be added or renamed, while read and execute still let the
    // commands open the files inside.
    if (!immutable_) fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    const fs::path probe = folder_ / ".probe";
    // Tries the effect instead of trusting the steps above, as root can create files despite the
    // permission bits. O_EXCL makes the open succeed only by adding a new entry, which is then
    // removed.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    holds_ = fd < 0;
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
    }
  }
  // A copy would lift the protection when it is destroyed, while the original still counts on it.
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  // Undoes just the means that was used. It has to run before the temporary folder is removed,
  // since entries of an immutable folder cannot be deleted.
  ~ReadOnlyFolder() {
    if (immutable_) {
      (void)set_immutable(false);
    } else {
      fs::permissions(folder_, perms_);
    }
  }
  [[nodiscard]] bool holds() const { return holds_; }

 private:
  // Reads the flags, changes the one bit and writes them back, so the folder's other flags stay.
  // Returns false when the file system has no such flags or the process may not set them, and the
  // constructor then falls back to permission bits.
  bool set_immutable(bool on) const {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  fs::path folder_;
  fs::perms perms_;
  bool immutable_ = false;
  bool holds_ = false;
};

TEST_F(PresetCommands, AFailedWriteLeavesThePreviousFile) {
  // Has to come before the folder is locked down: it creates the folder, the store and the lock
  // file, none of which could be added afterwards.
  created("kept");
  const std::string before = file_text();
  {
    ReadOnlyFolder read_only(root / "velmoth");
    // GTEST_SKIP returns from the test, and the destructor still restores the folder on the way
    // out.
    if (!read_only.holds()) GTEST_SKIP() << "this file system lets every change to the folder through";
    now = kStart + 1;
    auto saved = call("package_presets_save", R"({"name": "n", "packageIds": []})");
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(j(saved.json).if_object()->find("type")->if_string()->view(), "Unrecoverable");
    // The id comes from a listing, which still works as it only reads. It names a preset that
    // exists, so the delete has a real change to write and fails on that.
    EXPECT_FALSE(call("package_presets_delete", fmt::format(R"({{"id": {}}})", text_of(j(ok("package_presets_list")).if_array()->front(), "id"))).ok);
  }
  EXPECT_EQ(file_text(), before);
  // The lock file beside the store is made by the first change and stays.
  EXPECT_EQ(listing(root / "velmoth"), "package-presets.json package-presets.json.lock");
}

}  // namespace package_presets_test
