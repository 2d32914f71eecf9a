// Adding packages through the dispatcher on a temporary data folder: the
// records and stored files of new items and versions, the refusals and
// their order, the dialog commands, moves across file systems, failures at
// each step (the user's file goes back), concurrent adds, and a damaged
// library file kept aside before the next save.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <fmt/format.h>

#include <support/log/log.hpp>

#include "library_fixture.hpp"

namespace unity_package_add_test {

using namespace unity_package_library_fixture;
using orvandel::testing::read_file;
using orvandel::testing::write_file;
using support::error::ErrorKind;
using support::error::IoError;

// Puts small files in a downloads folder, sends add commands for them and compares the outcomes:
// the JSON answered, the saved library, and the names and contents in the storage folder. Adds do
// their file work through the fixture's `steps`, so a test can replace rename, copy or folder
// creation to make one stage fail, to act in the middle of an add or to count overlaps. A
// replacement that wraps the real operation calls a separate `FileSteps::system()` object, since
// going through `steps` would call itself. One test calls `library::move_file` directly with steps
// of its own.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// Expects an object that holds the key, as neither lookup is checked. The reference points into v,
// so callers keep v in a named variable while they use the result.
const json::Value& member(const json::Value& v, std::string_view key) { return *v.if_object()->find(key); }
// Versions are in the order they were added, so index 0 is the file the item was created with.
const json::Value& version_at(const json::Value& item, std::size_t i) { return member(item, "versions").if_array()->at(i); }

/// The names in a folder, sorted; empty when it does not exist.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  // With the error_code overload a missing folder gives an empty range instead of throwing. An
  // empty answer therefore doesn't tell a missing folder from an empty one; tests that care ask
  // fs::exists.
  for (const auto& e : fs::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
  return names;
}

using UnityPackageAdd = LibraryFixture;

TEST_F(UnityPackageAdd, NewItemTakesTheFileIntoAFolderNamedByItsId) {
  const fs::path source = download("Shader Pack.unitypackage", "abc");
  const json::Value item = add_from_path(source);
  const std::string id = text_of(item, "id");
  // regex_match must cover the whole string, so extra characters around the id fail too. The
  // pattern fixes the 4 and the [89ab] of a random (version 4) UUID and accepts lower case only.
  EXPECT_TRUE(std::regex_match(id, kUuid)) << id;
  const json::Value& version = version_at(item, 0);
  EXPECT_TRUE(std::regex_match(text_of(version, "id"), kUuid));
  EXPECT_NE(text_of(version, "id"), id);
  // Compared as one exact string, so a changed key order, an extra key or a number written as text
  // fails here. The item's addedAt is filled in twice: the item and its first version must carry
  // the same time. sizeBytes is 3 for "abc".
  EXPECT_EQ(json::to_compact(item),
            fmt::format(R"({{"id":"{}","name":"Shader Pack","addedAt":{},"versions":[{{"id":"{}","version":"1",)"
                        R"("fileName":"Shader Pack.unitypackage","sizeBytes":3,"addedAt":{}}}],"currentVersionId":"{}","source":null}})",
                        id, *member(item, "addedAt").as_i64(), text_of(version, "id"), *member(item, "addedAt").as_i64(),
                        text_of(version, "id")));
  // The add takes the user's file away rather than copying it.
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(read_file(storage / id / "Shader Pack.unitypackage"), "abc");
  ASSERT_EQ(items().size(), 1u);
  // The record read back from the library must give the same text as the answer, so a caller can
  // use the answer without listing again.
  EXPECT_EQ(json::to_compact(items().front().serialize()), json::to_compact(item));

  // The extension in any letter case; the stored name keeps the source's letters; an empty file has size 0.
  const json::Value empty = add_from_path(download("Empty.UnityPackage", ""));
  EXPECT_EQ(text_of(empty, "name"), "Empty");
  EXPECT_EQ(text_of(version_at(empty, 0), "fileName"), "Empty.UnityPackage");
  EXPECT_EQ(json::to_compact(member(version_at(empty, 0), "sizeBytes")), "0");
  EXPECT_EQ(items().size(), 2u);
}

TEST_F(UnityPackageAdd, VersionsOfOneNameGetNumberedNamesAndBecomeCurrent) {
  const json::Value item = add_from_path(download("Shader Pack.unitypackage", "v1"));
  const std::string id = text_of(item, "id");
  // Set before the next add so that the check on "source" below means something: with the value
  // still null, an add that reset it would go unnoticed.
  ok("unity_package_library_set_source", args({{"id", id}, {"source", "store"}}));

  // The spaces and the tab around 2.0 are to be trimmed before it is stored. The subfolder b lets
  // a second source have the same file name, so the clash arises only inside the item's folder.
  const json::Value second = add_version_from_path(id, "  2.0 \t", download("b/Shader Pack.unitypackage", "v2"));
  ASSERT_EQ(member(second, "versions").if_array()->size(), 2u);
  const json::Value& v2 = version_at(second, 1);
  EXPECT_EQ(text_of(v2, "version"), "2.0");
  // The number goes before the extension and starts at 2, the unnumbered first file counting as
  // one.
  EXPECT_EQ(text_of(v2, "fileName"), "Shader Pack (2).unitypackage");
  EXPECT_EQ(text_of(second, "currentVersionId"), text_of(v2, "id"));
  EXPECT_EQ(text_of(second, "name"), "Shader Pack");
  EXPECT_EQ(text_of(second, "source"), "store");
  EXPECT_EQ(json::to_compact(member(second, "addedAt")), json::to_compact(member(item, "addedAt")));

  // The first version chosen again by hand: the next one still becomes current.
  std::string text = library_text();
  const std::string v2_id = text_of(v2, "id");
  // 21 is the length of the searched text before the id: 18 for the quoted key, then the colon,
  // the space and the opening quote. The closing quote stays in place. The search relies on the
  // saved file having a space after the colon; in another layout find gives npos and replace
  // throws.
  text.replace(text.find("\"currentVersionId\": \"" + v2_id), 21 + v2_id.size(),
               "\"currentVersionId\": \"" + text_of(version_at(item, 0), "id"));
  write_library(text);
  const json::Value third = add_version_from_path(id, "3", download("c/Shader Pack.unitypackage", "v3"));
  EXPECT_EQ(text_of(version_at(third, 2), "fileName"), "Shader Pack (3).unitypackage");
  EXPECT_EQ(text_of(third, "currentVersionId"), text_of(version_at(third, 2), "id"));

  // Comparing the whole set also shows that no temporary or leftover file stays beside the three
  // versions.
  EXPECT_EQ(names_in(storage / id),
            (std::set<std::string>{"Shader Pack.unitypackage", "Shader Pack (2).unitypackage", "Shader Pack (3).unitypackage"}));
  EXPECT_EQ(read_file(storage / id / "Shader Pack (3).unitypackage"), "v3");
  EXPECT_EQ(json::to_compact(items().front().serialize()), json::to_compact(third));
}

TEST_F(UnityPackageAdd, RefusalsComeFirstAndTouchNothing) {
  const json::Value item = add_from_path(download("Pack.unitypackage"));
  const std::string id = text_of(item, "id");
  const std::string before = library_text();
  const fs::path text_file = download("notes.txt");
  const fs::path package = download("next/Pack.unitypackage");
  {
    // The test holds the library's lock itself, so a refusal that had to wait for it would not
    // come back. The calls in this block show that the extension and the version text are checked
    // before the library is locked.
    const auto held = library::lock_unity_package_library();
    EXPECT_EQ(failure("unity_package_library_add_from_path", args({{"path", text_file.string()}})),
              "That's not a .unitypackage file");
    // The file type, the version and the id are all wrong here; the message shows that the file
    // type is checked first.
    EXPECT_EQ(failure("unity_package_library_add_version_from_path",
                      args({{"id", "nobody"}, {"version", " "}, {"path", text_file.string()}})),
              "That's not a .unitypackage file");
    // With a proper package the blank version is reported ahead of the unknown id. The line break
    // counts as blank, as the tab does below.
    EXPECT_EQ(failure("unity_package_library_add_version_from_path",
                      args({{"id", "nobody"}, {"version", " \n"}, {"path", package.string()}})),
              "A version is required");
    EXPECT_EQ(failure("unity_package_library_add_version", args({{"id", "nobody"}, {"version", "\t"}})),
              "A version is required");
  }
  // The blank version given to the dialog command was refused before a dialog opened.
  EXPECT_TRUE(fake.script_dialogs().asked().empty());
  // The real id with one letter more: a lookup that matched only the beginning would wrongly find
  // the item. This call needs the library, so it stands outside the block that holds the lock.
  EXPECT_EQ(failure("unity_package_library_add_version_from_path",
                    args({{"id", id + "x"}, {"version", "2"}, {"path", package.string()}})),
            "Unity Package not found");

  // The dialog comes first; the unknown id is found only after it.
  fake.script_dialogs().answer({package});
  EXPECT_EQ(failure("unity_package_library_add_version", args({{"id", "nobody"}, {"version", "2"}})),
            "Unity Package not found");
  EXPECT_EQ(fake.script_dialogs().asked().size(), 1u);

  EXPECT_TRUE(fs::exists(text_file));
  EXPECT_TRUE(fs::exists(package));
  EXPECT_EQ(library_text(), before);
  // The failed adds left no folder behind, neither for the unknown ids nor for a new item.
  EXPECT_EQ(names_in(storage), (std::set<std::string>{id}));
}

TEST_F(UnityPackageAdd, OnlyARegularFileIsTakenNeverAFolderOrAFifo) {
  const json::Value item = add_from_path(download("Pack.unitypackage"));
  const std::string id = text_of(item, "id");
  const std::string before = library_text();
  const fs::path folder = downloads / "Folder.unitypackage";
  // A folder can be renamed just like a file, so without a type check the move would succeed and
  // carry this content along. The inner folder lets the test see that the whole tree stayed.
  fs::create_directories(folder / "inside");
  const fs::path fifo = downloads / "Pipe.unitypackage";
  // Opening a FIFO for reading waits for a writer, and none comes here. The type has to be found
  // without opening the source, or the command could hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& source : {folder, fifo}) {
    const std::string message = failure("unity_package_library_add_from_path", args({{"path", source.string()}}));
    EXPECT_EQ(message, source.string() + " is not a regular file");
    EXPECT_EQ(failure("unity_package_library_add_version_from_path",
                      args({{"id", id}, {"version", "2"}, {"path", source.string()}})),
              message);
  }
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
  EXPECT_TRUE(fs::exists(fifo));
  EXPECT_EQ(library_text(), before);
  EXPECT_EQ(names_in(storage), (std::set<std::string>{id}));
  EXPECT_EQ(names_in(storage / id), (std::set<std::string>{"Pack.unitypackage"}));
}

TEST_F(UnityPackageAdd, AnIdThatIsNoPlainNameNeverBecomesAFolder) {
  // Written by hand because the add command makes its own UUIDs. Joined to the storage path, this
  // id would lead out of the storage folder.
  write_library(R"([{"id": "../escape", "name": "E", "addedAt": 1, "versions": [], "currentVersionId": ""}])");
  const std::string before = library_text();
  const fs::path source = download("Pack.unitypackage", "mine");
  const std::string message = failure("unity_package_library_add_version_from_path",
                                      args({{"id", "../escape"}, {"version", "2"}, {"path", source.string()}}));
  EXPECT_NE(message.find("not a plain folder name"), std::string::npos) << message;
  EXPECT_EQ(read_file(source), "mine");
  EXPECT_FALSE(fs::exists(env_root / "escape"));
  // Not even the storage folder was made, so the id is refused before any folder is created.
  EXPECT_FALSE(fs::exists(storage));
  EXPECT_EQ(library_text(), before);
}

TEST_F(UnityPackageAdd, DialogCommandsAskForOnePackageAndAnswerNullWhenClosed) {
  // No answer has been queued, so the scripted dialog acts as one the user closed. That is a null
  // result, not an error, and no library file is written for it.
  EXPECT_EQ(json::to_compact(ok("unity_package_library_add")), "null");
  EXPECT_FALSE(fs::exists(library_file()));

  const fs::path picked = download("Picked.unitypackage");
  fake.script_dialogs().answer({picked});
  const json::Value item = ok("unity_package_library_add");
  EXPECT_EQ(text_of(item, "name"), "Picked");
  EXPECT_FALSE(fs::exists(picked));
  const std::string id = text_of(item, "id");

  EXPECT_EQ(json::to_compact(ok("unity_package_library_add_version", args({{"id", id}, {"version", "2"}}))), "null");
  const fs::path next = download("v2/Picked.unitypackage");
  fake.script_dialogs().answer({next});
  const json::Value changed = ok("unity_package_library_add_version", args({{"id", id}, {"version", " 2 "}}));
  EXPECT_EQ(text_of(version_at(changed, 1), "version"), "2");
  EXPECT_EQ(text_of(version_at(changed, 1), "fileName"), "Picked (2).unitypackage");
  EXPECT_EQ(items().front().versions.size(), 2u);

  const auto asked = fake.script_dialogs().asked();
  // Two closed and two answered dialogs, one pair for each command. All four must have been opened
  // with the same options.
  ASSERT_EQ(asked.size(), 4u);
  for (const auto& ask : asked) {
    EXPECT_EQ(ask.kind, "pick_files");
    EXPECT_EQ(ask.window, "main");
    EXPECT_FALSE(ask.options.multiple);
    EXPECT_TRUE(ask.options.title.empty());
    EXPECT_FALSE(ask.options.start_folder.has_value());
    ASSERT_EQ(ask.options.filters.size(), 1u);
    EXPECT_EQ(ask.options.filters[0].name, "Unity Package");
    ASSERT_EQ(ask.options.filters[0].patterns.size(), 1u);
    // The filter's pattern matches the extension in any letter case.
    EXPECT_EQ(ask.options.filters[0].patterns[0], "*.[uU][nN][iI][tT][yY][pP][aA][cC][kK][aA][gG][eE]");
  }
}

TEST_F(UnityPackageAdd, MovesAcrossFileSystemsByCopying) {
  // A tmpfs beside the temporary folder gives a real cross-device rename;
  // without one the rename fails with EXDEV as it would there.
  fs::path other_fs = "/dev/shm";
  struct stat shm {}, tmp {};
  // Different st_dev values mean different file systems, where rename can't work. The folder must
  // also be writable; if any condition fails, the test makes up the error instead.
  const bool real = ::stat(other_fs.c_str(), &shm) == 0 && ::stat(root.path().c_str(), &tmp) == 0 &&
                    shm.st_dev != tmp.st_dev && ::access(other_fs.c_str(), W_OK) == 0;
  fs::path source;
  if (real) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // string literal. The path is read from it afterwards.
    char pattern[] = "/dev/shm/orvandel-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    source = fs::path(pattern) / "Far Pack.unitypackage";
  } else {
    source = downloads / "Far Pack.unitypackage";
  }
  write_file(source, "far bytes");
  std::atomic<int> copies = 0;
  auto system = library::FileSteps::system();
  // A step reports failure by returning the errno value. Only rename is replaced here; the copy
  // that follows still does real work.
  if (!real) steps.rename = [](const fs::path&, const fs::path&) { return EXDEV; };
  // Counts the call and then copies for real, so the test can tell a move made by copying from one
  // where rename simply worked.
  steps.copy = [&](const fs::path& a, const fs::path& b) {
    ++copies;
    return system.copy(a, b);
  };
  const json::Value item = add_from_path(source);
  if (real) fs::remove_all(source.parent_path());
  EXPECT_EQ(copies.load(), 1) << (real ? "tmpfs" : "EXDEV made up");
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(text_of(item, "name"), "Far Pack");
  EXPECT_EQ(json::to_compact(member(version_at(item, 0), "sizeBytes")), "9");
  EXPECT_EQ(read_file(storage / text_of(item, "id") / "Far Pack.unitypackage"), "far bytes");
}

TEST(UnityPackageMoveFile, ACopyThatFailsLeavesOnlyTheSource) {
  orvandel::testing::TempDir root;
  const fs::path from = root / "a.unitypackage";
  const fs::path to = root / "b.unitypackage";
  write_file(from, "whole");
  library::FileSteps steps = library::FileSteps::system();
  steps.rename = [](const fs::path&, const fs::path&) { return EXDEV; };
  // Leaves two of the five bytes behind before failing, as a full disk would. move_file then has a
  // partial target to remove, and the source must still be whole.
  steps.copy = [](const fs::path&, const fs::path& b) -> library::IoResult {
    write_file(b, "wh");
    return std::unexpected(IoError(ErrorKind::Other, "No space left on device"));
  };
  const auto moved = library::move_file(from, to, steps);
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error().to_string(), "No space left on device");
  EXPECT_FALSE(fs::exists(to));
  EXPECT_EQ(read_file(from), "whole");

  // Any other rename failure is answered as it is, without a copy.
  bool copied = false;
  // Only EXDEV leads to a copy. EACCES must come back as PermissionDenied with the copy step never
  // called.
  steps.rename = [](const fs::path&, const fs::path&) { return EACCES; };
  steps.copy = [&](const fs::path&, const fs::path&) -> library::IoResult {
    copied = true;
    return {};
  };
  const auto refused = library::move_file(from, to, steps);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::PermissionDenied);
  EXPECT_FALSE(copied);
  EXPECT_EQ(read_file(from), "whole");
}

TEST_F(UnityPackageAdd, AFailedStepPutsTheFileBackAndLeavesNoFolder) {
  // One stage to break: `what` labels the output when a check fails, `inject` sets up the failure
  // just before the command, and `message_part` must appear in the answer.
  struct Case {
    const char* what;
    std::function<void(LibraryFixture&)> inject;
    const char* message_part;
  };
  const std::vector<Case> cases = {
      {"the folder creation",
       [](LibraryFixture& f) {
         f.steps.create_dir_all = [](const fs::path&) -> library::IoResult {
           return std::unexpected(IoError(ErrorKind::Other, "disk quota exceeded"));
         };
       },
       "disk quota exceeded"},
      {"the move",
       [](LibraryFixture& f) { f.steps.rename = [](const fs::path&, const fs::path&) { return EACCES; }; },
       "Permission denied"},
      {"the save", [](LibraryFixture& f) { write_file(f.env_root / "velmoth", "a file where the folder goes"); }, ""},
  };
  const fs::path source = download("Keep Me.unitypackage", "mine");
  // All cases share one source, so each depends on the one before having put the file back. The
  // save case leaves a plain file at the library folder's path, which would break the save of any
  // case placed after it.
  for (const Case& c : cases) {
    // Brings back the real operations, or the failure injected by the previous case would still be
    // in force.
    steps = library::FileSteps::system();
    c.inject(*this);
    const std::string message = failure("unity_package_library_add_from_path", args({{"path", source.string()}}));
    EXPECT_NE(message.find(c.message_part), std::string::npos) << c.what << ": " << message;
    EXPECT_EQ(read_file(source), "mine") << c.what;
    // The new item's own folder must be gone. The storage folder itself may remain, since names_in
    // answers the same for an empty and a missing one.
    EXPECT_TRUE(names_in(storage).empty()) << c.what;
    EXPECT_FALSE(fs::exists(library_file())) << c.what;
  }
}

TEST_F(UnityPackageAdd, AFailedSaveOfAVersionKeepsTheItemsFolderAndItsFiles) {
  const json::Value item = add_from_path(download("Pack.unitypackage", "v1"));
  const std::string id = text_of(item, "id");
  const std::string before = library_text();
  const fs::path source = download("v2/Pack.unitypackage", "v2");
  // Once the file is moved, the library's folder is taken away, so the save fails.
  auto system = library::FileSteps::system();
  // Makes the move for real first, then swaps the library's folder for a plain file, so the
  // failure comes after the package has left its place. When the file is moved back, the source is
  // the target `b` and not `a`, so the swap doesn't run a second time.
  steps.rename = [&](const fs::path& a, const fs::path& b) {
    const int err = system.rename(a, b);
    if (a == source) {
      fs::rename(env_root / "velmoth", root / "velmoth-away");
      write_file(env_root / "velmoth", "");
    }
    return err;
  };
  (void)failure("unity_package_library_add_version_from_path", args({{"id", id}, {"version", "2"}, {"path", source.string()}}));
  EXPECT_EQ(read_file(source), "v2");
  // Unlike a failed new item, the folder stays here because it still holds the first version; only
  // the added file leaves it.
  EXPECT_EQ(names_in(storage / id), (std::set<std::string>{"Pack.unitypackage"}));
  // The plain file has to go first: a folder can't be renamed onto a file.
  fs::remove(env_root / "velmoth");
  fs::rename(root / "velmoth-away", env_root / "velmoth");
  EXPECT_EQ(library_text(), before);
}

TEST_F(UnityPackageAdd, AddsIntoOneItemAtOnceGetDifferentNames) {
  const json::Value item = add_from_path(download("Shader Pack.unitypackage", "0"));
  const std::string id = text_of(item, "id");
  std::atomic<int> moving = 0;
  std::atomic<int> overlapped = 0;
  auto system = library::FileSteps::system();
  steps.rename = [&](const fs::path& a, const fs::path& b) {
    // A count above one means another add is in the middle of its move. Atomics are used because
    // the calls may run on different threads, and the overlap is only counted here and checked
    // once all calls are done.
    if (++moving > 1) ++overlapped;
    const int err = system.rename(a, b);
    --moving;
    return err;
  };
  constexpr int kAdds = 8;
  std::vector<orvandel::shell::FakeCall> calls;
  for (int k = 1; k <= kAdds; ++k) {
    const fs::path source = download(fmt::format("{}/Shader Pack.unitypackage", k), std::to_string(k));
    // Started without waiting, so that the eight adds can compete; the waits come in a loop of
    // their own afterwards.
    calls.push_back(fake.call("unity_package_library_add_version_from_path",
                              args({{"id", id}, {"version", std::to_string(k)}, {"path", source.string()}})));
  }
  for (const auto& c : calls) EXPECT_TRUE(c.wait().ok) << c.wait().json;
  // Moves must run one at a time. If two adds overlapped, both could see the same number as free,
  // and one file would replace the other.
  EXPECT_EQ(overlapped.load(), 0);

  const auto stored = items();
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_EQ(stored[0].versions.size(), std::size_t{kAdds + 1});
  std::set<std::string> contents;
  std::set<std::string> file_names;
  for (const auto& v : stored[0].versions) {
    file_names.insert(v.file_name);
    contents.insert(read_file(storage / id / v.file_name));
  }
  // Sets drop duplicates, so nine entries mean nine different names. The contents "0" to "8" being
  // all there shows that no file was overwritten.
  EXPECT_EQ(file_names.size(), std::size_t{kAdds + 1});
  EXPECT_EQ(contents.size(), std::size_t{kAdds + 1});
  EXPECT_EQ(names_in(storage / id), file_names);
}

TEST_F(UnityPackageAdd, ADamagedLibraryFileIsKeptAsideOnceBeforeTheNextAdd) {
  // The first record is good; the second has a number for its id and lacks the other fields. It is
  // valid JSON, so the damage lies in the record and not in the syntax.
  const std::string damaged =
      R"([{"id": "old", "name": "Old", "addedAt": 1, "versions": [], "currentVersionId": ""}, {"id": 5}])";
  write_library(damaged);
  // Listing still shows the good record: one bad entry doesn't hide the rest.
  EXPECT_NE(json::to_compact(ok("unity_package_library_list")).find(R"("id":"old")"), std::string::npos);

  // Created after the list call, so the single warning expected below has to come from the add.
  support::log::CaptureSink logs;
  add_from_path(download("New.unitypackage"));
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(env_root / "velmoth")) {
    if (e.path().filename().string().starts_with("unity-package-library.json.broken-")) kept.push_back(e.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(std::regex_match(kept[0].filename().string(), std::regex(R"(unity-package-library\.json\.broken-\d+)")));
  // The copy holds the old text unchanged, including the record the next save drops.
  EXPECT_EQ(read_file(kept[0]), damaged);
  std::vector<support::log::Record> warnings;
  for (const auto& r : logs.records()) {
    if (r.level == support::log::Level::Warn) warnings.push_back(r);
  }
  ASSERT_EQ(warnings.size(), 1u);
  // The warning is marked to be shown in the window and names the kept file, so the user can find
  // it.
  EXPECT_EQ(warnings[0].gui_toast, true);
  EXPECT_NE(warnings[0].message.find(kept[0].string()), std::string::npos) << warnings[0].message;

  const auto after = items();
  // The good old record survives and the new item goes after it; the unreadable one is no longer
  // in the library.
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].id, "old");
  EXPECT_EQ(after[1].name, "New");

  // The file reads whole now: the next add keeps nothing aside.
  add_from_path(download("Newer.unitypackage"));
  // The file, the copy kept aside, and the lock file beside the file.
  EXPECT_EQ(names_in(env_root / "velmoth").size(), 3u);
}

}  // namespace unity_package_add_test
