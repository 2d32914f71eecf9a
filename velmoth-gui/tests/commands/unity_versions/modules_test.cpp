// The module location table and the installed-module probes on temporary
// editor trees, and the two installed-module commands through the dispatcher.

#include <orvandel/commands/unity_versions/modules.hpp>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/json/json.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/unity_versions/arms.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../../support/config_text.hpp"
#include "../../support/temp_dir.hpp"

namespace modules_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace uv = orvandel::commands::unity_versions;
using orvandel::testing::TempDir;

/// An editor install: {root}/Editor/Unity and the editor folder's Data.
struct EditorTree {
  // Initialised before the constructor body runs, which is what lets the body call editor(). Each
  // tree owns its own folder, so trees made in the same test share nothing.
  TempDir dir;
  [[nodiscard]] fs::path editor() const { return dir.path() / "2022.3.22f1" / "Editor"; }
  [[nodiscard]] fs::path data() const { return editor() / "Data"; }
  [[nodiscard]] std::string unity_path() const { return (editor() / "Unity").string(); }
  // Writes just the Unity file, so a fresh tree has no Data folder until folder() or file() makes
  // one. Tests use such a tree as the "nothing installed" case.
  EditorTree() { orvandel::testing::write_file(editor() / "Unity", "elf"); }
  // Makes missing parents too, so one call with "PlaybackEngines/AndroidPlayer" builds the whole
  // chain. Pass a relative path: joining an absolute one with operator/ would drop data() and
  // write outside the tree.
  void folder(const fs::path& relative) const { fs::create_directories(data() / relative); }
  // Makes a regular file where folder() would make a directory. The probes tell the two apart for
  // some ids, so the choice between them is part of a test case.
  void file(const fs::path& relative) const { orvandel::testing::write_file(data() / relative, "x"); }
};

// Flattens a location to one line of text so a table row can state the whole expected result. For
// example, windows-server becomes "variation WindowsStandaloneSupport server -".
std::string describe(const std::optional<uv::ModuleLocation>& location) {
  if (!location) return "none";
  // std::visit needs a call operator that accepts each alternative of kind, so a new kind of
  // location does not compile here until it gets its own text.
  struct Text {
    std::string operator()(const uv::ModuleLocation::PlaybackEngine& e) const { return fmt::format("engine {}", e.folder); }
    std::string operator()(const uv::ModuleLocation::Variation& v) const {
      // An absent excluded word prints as "-", so a row can tell "excludes server" from "excludes
      // nothing".
      return fmt::format("variation {} {} {}", v.folder, v.backend, v.excluded.value_or("-"));
    }
    std::string operator()(const uv::ModuleLocation::Documentation&) const { return "documentation"; }
    std::string operator()(const uv::ModuleLocation::Language& l) const { return "language " + l.code; }
  };
  return std::visit(Text{}, location->kind);
}

// Ids match exactly: "IOS", "Android" and "android " with a trailing space have no location. A
// language id is the prefix "language-" plus a code, and the rows refuse a code that is empty or
// holds a slash, backslash, colon, dot or non-ASCII byte. The mono and il2cpp rows carry "server"
// as the excluded word because server folder names contain a backend word as well.
TEST(ModuleLocationTable, EveryIdAndNothingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"android", "engine AndroidPlayer"},
      {"ios", "engine iOSSupport"},
      {"appletv", "engine AppleTVSupport"},
      {"visionos", "engine VisionOSPlayer"},
      {"webgl", "engine WebGLSupport"},
      {"lumin", "engine LuminSupport"},
      {"universal-windows-platform", "engine MetroSupport"},
      {"windows-mono", "variation WindowsStandaloneSupport mono server"},
      {"windows-il2cpp", "variation WindowsStandaloneSupport il2cpp server"},
      {"windows-server", "variation WindowsStandaloneSupport server -"},
      {"mac-mono", "variation MacStandaloneSupport mono server"},
      {"mac-il2cpp", "variation MacStandaloneSupport il2cpp server"},
      {"mac-server", "variation MacStandaloneSupport server -"},
      {"linux-mono", "variation LinuxStandaloneSupport mono server"},
      {"linux-il2cpp", "variation LinuxStandaloneSupport il2cpp server"},
      {"linux-server", "variation LinuxStandaloneSupport server -"},
      {"documentation", "documentation"},
      {"language-ja", "language ja"},
      {"language-zh-hans", "language zh-hans"},
      {"language-pt_BR", "language pt_BR"},
      {"IOS", "none"},
      {"Android", "none"},
      {"linux", "none"},
      {"android ", "none"},
      {"language-", "none"},
      {"language-C:ja", "none"},
      {"language-a/b", "none"},
      {"language-a\\b", "none"},
      {"language-..", "none"},
      {"language-../ja", "none"},
      {"language-ja.po", "none"},
      {"language-\xe6\x97\xa5", "none"},
      {"", "none"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, with the id naming the
  // row that failed.
  for (const auto& [id, expected] : cases) EXPECT_EQ(describe(uv::ModuleLocation::from_id(id)), expected) << id;
}

TEST(InstalledModules, EachIdIsFoundWhereTheTableSays) {
  struct Case {
    std::string id;
    // A recipe rather than a path, because some ids are marked by a folder and others by a file,
    // and the tree it works on does not exist until the loop below makes it.
    std::function<void(const EditorTree&)> make;
  };
  // The variation names differ in letter case ("Win64_Player_Development_Mono", "IL2CPP",
  // "Server") because they are matched without regard to it. The linux-mono row makes a plain
  // file, which counts as a variation just as a folder does.
  const Case cases[] = {
      {"android", [](const EditorTree& t) { t.folder("PlaybackEngines/AndroidPlayer"); }},
      {"ios", [](const EditorTree& t) { t.folder("PlaybackEngines/iOSSupport"); }},
      {"appletv", [](const EditorTree& t) { t.folder("PlaybackEngines/AppleTVSupport"); }},
      {"visionos", [](const EditorTree& t) { t.folder("PlaybackEngines/VisionOSPlayer"); }},
      {"webgl", [](const EditorTree& t) { t.folder("PlaybackEngines/WebGLSupport"); }},
      {"lumin", [](const EditorTree& t) { t.folder("PlaybackEngines/LuminSupport"); }},
      {"universal-windows-platform", [](const EditorTree& t) { t.folder("PlaybackEngines/MetroSupport"); }},
      {"windows-mono", [](const EditorTree& t) { t.folder("PlaybackEngines/WindowsStandaloneSupport/Variations/Win64_Player_Development_Mono"); }},
      {"windows-il2cpp", [](const EditorTree& t) { t.folder("PlaybackEngines/WindowsStandaloneSupport/Variations/win64_player_nondevelopment_il2cpp"); }},
      {"windows-server", [](const EditorTree& t) { t.folder("PlaybackEngines/WindowsStandaloneSupport/Variations/win64_server_development_mono"); }},
      {"mac-mono", [](const EditorTree& t) { t.folder("PlaybackEngines/MacStandaloneSupport/Variations/macos_x64_player_development_mono"); }},
      {"mac-il2cpp", [](const EditorTree& t) { t.folder("PlaybackEngines/MacStandaloneSupport/Variations/macos_x64_player_development_IL2CPP"); }},
      {"mac-server", [](const EditorTree& t) { t.folder("PlaybackEngines/MacStandaloneSupport/Variations/macos_x64_Server_development_il2cpp"); }},
      {"linux-mono", [](const EditorTree& t) { t.file("PlaybackEngines/LinuxStandaloneSupport/Variations/linux64_player_development_mono"); }},
      {"linux-il2cpp", [](const EditorTree& t) { t.folder("PlaybackEngines/LinuxStandaloneSupport/Variations/linux64_player_development_il2cpp"); }},
      {"linux-server", [](const EditorTree& t) { t.folder("PlaybackEngines/LinuxStandaloneSupport/Variations/linux64_server_nondevelopment_mono"); }},
      {"documentation", [](const EditorTree& t) { t.folder("Documentation/en"); }},
      {"language-ja", [](const EditorTree& t) { t.file("Localization/ja.po"); }},
      {"language-zh-hans", [](const EditorTree& t) { t.folder("Localization/zh-hans.po"); }},  // a folder counts
  };
  for (const Case& c : cases) {
    // Probing an empty tree first shows that the later positive answer comes from what make()
    // added and not from the bare install.
    EditorTree empty;
    EXPECT_FALSE(uv::is_module_installed(empty.editor(), c.id)) << c.id;
    // A fresh tree for each row keeps markers from piling up, which the cross-check below relies
    // on.
    EditorTree tree;
    c.make(tree);
    EXPECT_TRUE(uv::is_module_installed(tree.editor(), c.id)) << c.id;
    // Nothing else shows up with it (a server variation is no player one).
    for (const Case& other : cases) {
      // Each of the 19 rows is probed with the 18 other ids. mac-server, for instance, makes a
      // folder whose name also contains "il2cpp", and mac-il2cpp must still be false.
      if (other.id != c.id) {
        EXPECT_FALSE(uv::is_module_installed(tree.editor(), other.id)) << c.id << " made " << other.id;
      }
    }
  }
}

TEST(InstalledModules, KindsAndNamesThatDoNotCount) {
  EditorTree tree;
  tree.file("PlaybackEngines/AndroidPlayer");  // a file, not a folder
  // Documentation has to be a folder, unlike a language pack, which is found as either a file or a
  // folder.
  tree.file("Documentation");
  // The id "ios" is looked up as iOSSupport, so a folder named after the id itself is no match.
  tree.folder("PlaybackEngines/ios");  // letter case counts
  EXPECT_FALSE(uv::is_module_installed(tree.editor(), "android"));
  EXPECT_FALSE(uv::is_module_installed(tree.editor(), "documentation"));
  EXPECT_FALSE(uv::is_module_installed(tree.editor(), "ios"));

  // Language codes that would reach these files are refused before any look.
  tree.file("ja.po");                  // language-../ja
  // Plainly joining the code "a/b" between "Localization/" and ".po" gives exactly this path.
  // Because the file exists, a false answer below has to come from refusing the code, not from a
  // missing file.
  tree.file("Localization/a/b.po");    // language-a/b
  tree.file("Localization/C:ja.po");   // language-C:ja
  // The code ".." followed by ".po" spells "...po", an ordinary file name with three dots.
  tree.file("Localization/...po");     // language-..
  tree.file("Localization/.po");       // language-
  for (std::string_view id : {"language-../ja", "language-a/b", "language-C:ja", "language-..", "language-"}) {
    EXPECT_FALSE(uv::is_module_installed(tree.editor(), id)) << id;
  }
  EXPECT_FALSE(uv::is_module_installed(tree.editor(), "Android"));
}

TEST(InstalledModules, VariationFolderSearch) {
  EditorTree tree;
  // find_variation_folder takes the PlaybackEngines folder, while is_module_installed takes the
  // editor folder and finds Data below it.
  const fs::path engines = tree.data() / "PlaybackEngines";
  // only a server build
  tree.folder("PlaybackEngines/WindowsStandaloneSupport/Variations/win64_server_development_mono");
  // The single folder name holds both "server" and "mono". The server id asks for "server" and
  // excludes nothing, so it matches; windows-mono finds its word but is turned down by the
  // excluded "server".
  EXPECT_TRUE(uv::is_module_installed(tree.editor(), "windows-server"));
  EXPECT_FALSE(uv::is_module_installed(tree.editor(), "windows-mono"));
  EXPECT_FALSE(uv::is_module_installed(tree.editor(), "windows-il2cpp"));
  // a name that is no valid UTF-8 is matched on its readable part and given back as listed
  const std::string odd = "LINUX64_\xff_MONO";
  tree.file("PlaybackEngines/LinuxStandaloneSupport/Variations/" + odd);
  // "mono" matches the upper-case "MONO", and the returned path keeps the listed bytes, 0xff
  // included, instead of a repaired or lower-cased name.
  EXPECT_EQ(uv::find_variation_folder(engines, "LinuxStandaloneSupport", "mono", "server"),
            engines / "LinuxStandaloneSupport" / "Variations" / odd);
  // no Variations folder at all
  tree.folder("PlaybackEngines/MacStandaloneSupport");
  // The engine folder exists but has no Variations inside, which has to read as "not installed"
  // and not end in an exception.
  for (std::string_view id : {"mac-mono", "mac-il2cpp", "mac-server"}) {
    EXPECT_FALSE(uv::is_module_installed(tree.editor(), id)) << id;
  }
  // The search function itself reports the missing folder as nullopt, here without an excluded
  // word.
  EXPECT_EQ(uv::find_variation_folder(engines, "MacStandaloneSupport", "mono", std::nullopt), std::nullopt);
}

// ---- commands ----

class Harness {
 public:
  // The dispatcher takes the worker pool by reference, so workers must be declared above
  // dispatcher: members are initialised in declaration order, whatever the initialiser list says.
  Harness() : dispatcher(*workers) {
    shell.open_window("main");
    uv::define_unity_versions_arms(dispatcher, *blocking);
    orvandel::commands::install_command_handler(*shell.app(), dispatcher);
  }
  // Deleting the copies also suppresses the implicit moves, so the pool, shell and dispatcher
  // passed by reference in the constructor stay where they were built.
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;
  // Ends the worker pool while the dispatcher and shell still exist. Left to the default, members
  // go in reverse order of declaration and the pool would outlast both. The blocking pool,
  // declared first, is destroyed last.
  ~Harness() { workers.reset(); }

  orvandel::shell::FakeAnswer call(std::string name, const json::Value& args) {
    // Blocks until the command has answered, so tests read as plain sequential calls.
    return shell.call(std::move(name), args).wait();
  }

  std::unique_ptr<support::tasks::Pool> blocking = std::make_unique<support::tasks::Pool>();
  std::unique_ptr<support::tasks::Pool> workers = std::make_unique<support::tasks::Pool>();
  orvandel::shell::FakeShell shell;
  orvandel::commands::Dispatcher dispatcher;
};

// Leaving ids out omits moduleIds altogether, while an empty vector writes "moduleIds":[]. The map
// command treats these differently: the first is an error, the second gives "{}".
json::Value args(std::string_view unity_path, std::optional<std::vector<std::string>> ids = std::nullopt) {
  json::Object o;
  o.insert("unityPath", json::Value(unity_path));
  if (ids) {
    json::Array list;
    // Order and duplicates are passed on unchanged; removing duplicates is the command's work and
    // is tested as such.
    for (const auto& id : *ids) list.push_back(json::Value(id));
    o.insert("moduleIds", json::Value(std::move(list)));
  }
  return json::Value(std::move(o));
}

TEST(InstalledModuleCommands, AndroidAndIosInThisOrder) {
  EditorTree tree;
  tree.folder("PlaybackEngines/AndroidPlayer");
  Harness h;
  // The command receives the path of the Unity executable and looks in the Data folder beside it.
  auto answer = h.call("unity_get_installed_modules", args(tree.unity_path()));
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, R"({"android":true,"ios":false})");

  // Swaps the two kinds on a second tree with the same harness: the Android file does not count,
  // the iOS folder does, and the answer follows the path given in the call.
  EditorTree file_only;
  file_only.file("PlaybackEngines/AndroidPlayer");
  file_only.folder("PlaybackEngines/iOSSupport");
  EXPECT_EQ(h.call("unity_get_installed_modules", args(file_only.unity_path())).json,
            R"({"android":false,"ios":true})");
}

TEST(InstalledModuleCommands, MapHasOneMemberPerDistinctId) {
  EditorTree tree;
  tree.folder("PlaybackEngines/AndroidPlayer");
  tree.file("Localization/ja.po");
  Harness h;
  struct Case {
    std::vector<std::string> ids;
    std::string reply;
  };
  // Replies are compared as text, so member order matters. The five ids of the last row give four
  // members in order of first appearance, and the refused "language-../ja" stays in as false
  // instead of failing the call.
  const Case cases[] = {
      {{}, "{}"},
      {{"android", "android"}, R"({"android":true})"},
      {{"language-ja", "ios", "android", "language-../ja", "language-ja"},
       R"({"language-ja":true,"ios":false,"android":true,"language-../ja":false})"},
  };
  for (const Case& c : cases) {
    auto answer = h.call("unity_installed_modules_map", args(tree.unity_path(), c.ids));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, c.reply);
  }
  auto missing = h.call("unity_installed_modules_map", args(tree.unity_path()));
  EXPECT_FALSE(missing.ok);
  EXPECT_THAT(missing.json, ::testing::HasSubstr("missing required key moduleIds"));
}

/// Runs the test in `folder` as the working folder.
class WorkingFolder {
 public:
  // previous_ is taken in the initialiser list, before the body changes the folder. The working
  // folder belongs to the whole process, so the pool threads that run commands see the change too.
  explicit WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

TEST(InstalledModuleCommands, APathWithoutAnEditorFolderLooksAtNothing) {
  // Modules in the working folder: a bare name must not find them.
  TempDir here;
  fs::create_directories(here.path() / "Data/PlaybackEngines/AndroidPlayer");
  fs::create_directories(here.path() / "Data/PlaybackEngines/iOSSupport");
  // Declared after `here`, so it is destroyed first and the old working folder is back before the
  // temporary one goes away.
  const WorkingFolder in(here.path());
  Harness h;
  // The parent path of "" and of "Unity" is empty. Joined with Data it would turn into the
  // relative "Data/PlaybackEngines/AndroidPlayer", which the folders above make real, so a lookup
  // that skipped the empty check would answer true.
  for (std::string_view path : {"", "Unity", "/"}) {
    EXPECT_EQ(h.call("unity_get_installed_modules", args(path)).json, R"({"android":false,"ios":false})") << path;
    // The map keeps its shape without an editor folder: three ids with one repeated still give two
    // members, both false.
    EXPECT_EQ(h.call("unity_installed_modules_map", args(path, std::vector<std::string>{"ios", "ios", "android"})).json,
              R"({"ios":false,"android":false})")
        << path;
  }
  // Relative to the working folder, the editor folder "." still counts.
  EXPECT_EQ(h.call("unity_get_installed_modules", args("./Unity")).json, R"({"android":true,"ios":true})");
}

}  // namespace modules_test
