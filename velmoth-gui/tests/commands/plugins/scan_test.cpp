// A plugin's file listing through real calls of the dispatcher on temporary
// trees: the depth, the skipped folders, the extension test, links, the
// result cap, the refusals and a folder that cannot be listed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/plugins/lifecycle.hpp>
#include <orvandel/commands/plugins/scan.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../../support/temp_dir.hpp"

namespace plugins_scan_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace plugins = orvandel::commands::plugins;
namespace shell = orvandel::shell;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using Names = std::vector<std::string>;

// Drives the plugin file-listing command from request to JSON answer on temporary trees. The
// fixture's constructor writes a manifest and a state file that grant the plugin demo the right to
// read files below one picked folder; scan() then builds the arguments as JSON text, sends them
// through the fake shell and waits for the answer. found() reduces an answer to names relative to
// that folder, and message() takes the error text out of a refusal. One test goes past the
// dispatcher and calls the scanning function itself, to pass in its own way of opening folders.
// Paths are quoted by the helper below before they are put into JSON, so that special characters
// in them cannot break the text.
std::string json_text(std::string_view text) { return json::to_compact(json::Value(std::string(text))); }

// Two trees are kept apart: `dir` holds what the environment reads, below velmoth/, and `tree`
// holds the files to be scanned. `root` is one level inside `tree`, so a test can create siblings
// that lie outside the picked folder.
class PluginScan : public ::testing::Test {
 protected:
  // The dispatcher is built from *workers in the initializer list, which works because the pool is
  // declared, and so constructed, before it. The same holds for `root`, which the body already
  // uses for the state file.
  PluginScan() : dispatcher(*workers) {
    fake.open_window("main");
    EXPECT_TRUE(fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(dir.path())).has_value());
    plugins::define_plugin_arms(dispatcher, *blocking);
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
    write_file(dir / "velmoth/plugins/demo/orvandel-plugin.json",
               R"({"id": "demo", "name": "D", "version": "1.0", "permissions": ["files:read"]})");
    // Doubled braces are literal ones for fmt::format; the single {} takes the quoted root. The
    // path in "folders" is what makes `root` a picked folder, so scans elsewhere are refused.
    write_file(dir / "velmoth/plugins-state.json",
               fmt::format(R"({{"demo": {{"enabled": true, "granted": ["files:read"], "folders": [{}]}}}})",
                           json_text(root.string())));
    fs::create_directories(root);
  }
  // Members are destroyed in reverse order, which would leave the worker pool until after the
  // dispatcher, the fake shell and the blocking pool. Resetting it here ends it while those three
  // still exist.
  ~PluginScan() override { workers.reset(); }

  // `extensions` and `depth` are put in as raw JSON, unlike `from`, so a caller can send values
  // such as -1 or 1.5 that a typed parameter would not let through. Text that does not parse fails
  // the test here, and the call still goes out with an empty value.
  shell::FakeAnswer scan(const fs::path& from, std::string_view extensions, std::string_view depth = "12") {
    auto args = json::parse(fmt::format(R"({{"id": "demo", "root": {}, "extensions": {}, "maxDepth": {}}})",
                                        json_text(from.string()), extensions, depth));
    EXPECT_TRUE(args.has_value());
    return fake.call("plugin_scan_files", args ? std::move(*args) : json::Value()).wait();
  }
  // The names found, relative to the root, in the order listed; or the error.
  Names found(const fs::path& from, std::string_view extensions, std::string_view depth = "12") {
    const shell::FakeAnswer answer = scan(from, extensions, depth);
    auto value = json::parse(answer.json);
    // A refusal becomes a list of one "error ..." string, so a comparison with expected names
    // fails and prints the answer itself.
    if (!answer.ok || !value || !value->if_array()) return {"error " + answer.json};
    Names out;
    for (const json::Value& entry : *value->if_array()) {
      const auto* path = entry.if_object() ? entry.if_object()->find("path") : nullptr;
      // lexically_relative works on the text alone and follows no links, so a name shows the path
      // as it was listed. An entry without a path string becomes "?" and cannot match an expected
      // name.
      out.push_back(path && path->if_string()
                        ? fs::path(std::string(*path->if_string())).lexically_relative(root).string()
                        : "?");
    }
    return out;
  }
  static std::string message(const shell::FakeAnswer& answer) {
    auto value = json::parse(answer.json);
    const auto* m = value && value->if_object() ? value->if_object()->find("message") : nullptr;
    return m && m->if_string() ? std::string(*m->if_string()) : answer.json;
  }
  // The order is by bytes, capitals before small letters, and expected lists must be written that
  // way: "Libraries/kept.txt" comes before "library.txt".
  static Names sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
  TempDir tree;
  fs::path root = tree / "Project";
  // Must stay above `dispatcher`, whose initializer dereferences it.
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

TEST_F(PluginScan, ListsFilesByDepthSkippingToolFoldersAndLinks) {
  std::string deep = "top.txt";
  for (int level = 1; level <= 14; ++level) deep = fmt::format("d{}/{}", level, deep);
  write_file(root / "top.txt", "x");
  // The file atN.txt ends up N folders below the root, for example d1/d2/at2.txt, so the names
  // found tell exactly how deep a scan went.
  fs::path nested = root;
  for (int level = 1; level <= 14; ++level) {
    nested /= fmt::format("d{}", level);
    write_file(nested / fmt::format("at{}.txt", level), "x");
  }
  // Each name is created in small letters and in capitals, so a comparison that minds the case
  // would let one of the two in.in.txt files through.
  for (std::string_view skipped :
       {"obj", "temp", "logs", "library", "node_modules", "packagecache", ".git", ".cache"}) {
    std::string upper(skipped);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    write_file(root / std::string(skipped) / "in.txt", "x");
    write_file(root / upper / "in.txt", "x");
  }
  // Near misses that must stay listed: a folder whose name only begins like a skipped one, and a
  // file that shares a skipped folder's name before its extension.
  write_file(root / "Libraries/kept.txt", "x");
  write_file(root / "library.txt", "x");
  write_file(tree / "elsewhere/linked.txt", "x");
  // The targets lie outside the root and match the extension, so following either link would add a
  // name to the lists below.
  fs::create_directory_symlink(tree / "elsewhere", root / "linked-folder");
  fs::create_symlink(tree / "elsewhere/linked.txt", root / "linked.txt");

  // Gives the three fixed names plus one file for each level: levels(2) adds d1/at1.txt and
  // d1/d2/at2.txt. Libraries/kept.txt is itself one folder down, so this does not describe depth
  // 0, which is spelled out below.
  const auto levels = [](int most) {
    Names out = {"Libraries/kept.txt", "library.txt", "top.txt"};
    std::string at;
    for (int level = 1; level <= most; ++level) {
      at += fmt::format("d{}/", level);
      out.push_back(fmt::format("{}at{}.txt", at, level));
    }
    return out;
  };
  EXPECT_EQ(sorted(found(root, R"(["txt"])", "0")), (Names{"library.txt", "top.txt"}));
  EXPECT_EQ(sorted(found(root, R"(["txt"])", "1")), sorted(levels(1)));
  // A request for 100 gives the same as 12: at13.txt and at14.txt exist but stay out, so the depth
  // is capped rather than refused.
  EXPECT_EQ(sorted(found(root, R"(["txt"])", "100")), sorted(levels(12)));

  // Depth first: the files below a folder come together, where it is met.
  const Names order = found(root, R"(["txt"])", "12");
  std::vector<bool> below;
  for (const std::string& name : order) below.push_back(name.starts_with("d1/"));
  const auto first = std::find(below.begin(), below.end(), true);
  // Looks for a true after the first false that follows the first true. A list such as false,
  // true, true, false passes; true, false, true fails, because the files below d1 would then be
  // split by others.
  EXPECT_EQ(std::find(std::find(first, below.end(), false), below.end(), true), below.end());

  // The fields, sizes and times as floating-point numbers.
  write_file(root / "d1/sized.bin", std::string(1024, 'b'));
  // The first element is the access time and the second the modification time; they differ so that
  // a mix-up shows. 1,700,000,000 s and 123,456,789 ns give 1700000000123 ms, the rest of the
  // nanoseconds being cut off.
  const timespec times[2] = {{.tv_sec = 20, .tv_nsec = 0}, {.tv_sec = 1'700'000'000, .tv_nsec = 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "d1/sized.bin").c_str(), times, 0), 0);
  const shell::FakeAnswer answer = scan(root, R"(["bin"])");
  EXPECT_EQ(answer.json, fmt::format(R"([{{"path":{},"name":"sized.bin","size":1024.0,"modified":1700000000123.0}}])",
                                     json_text((root / "d1/sized.bin").string())));
  // A time before 1970 is 0, also a part of a second before it.
  for (const timespec before :
       {timespec{.tv_sec = -86'400, .tv_nsec = 0}, timespec{.tv_sec = -1, .tv_nsec = 500'000'000}}) {
    // tv_nsec counts forward from tv_sec, so -1 s with 500,000,000 ns is half a second before
    // 1970, the case where the seconds and the fraction have different signs.
    const timespec old_times[2] = {before, before};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root / "d1/sized.bin").c_str(), old_times, 0), 0);
    EXPECT_THAT(scan(root, R"(["bin"])").json, ::testing::HasSubstr(R"("modified":0.0})")) << before.tv_sec;
  }
}

TEST_F(PluginScan, MatchesExtensionsInAnyLetterCase) {
  // ".jpg" has nothing before its dot and still matches, while "jpg" and "png" have no dot and
  // must not. "c.jpeg" shows that the whole extension is compared.
  for (std::string_view name : {"a.jpg", "B.JpG", ".jpg", "jpg", "c.jpeg", "Scene.UNITY", "png", "x.png"}) {
    write_file(root / std::string(name), "x");
  }
  EXPECT_EQ(sorted(found(root, R"([".JPG"])")), (Names{".jpg", "B.JpG", "a.jpg"}));
  const shell::FakeAnswer unity = scan(root, R"(["unity"])");
  EXPECT_THAT(unity.json, ::testing::HasSubstr(R"("name":"Scene.UNITY")"));
  EXPECT_EQ(found(root, R"(["png"])"), (Names{"x.png"}));
  // A blank, a lone dot, a double extension and one with a sign in it are all dropped. The refusal
  // comes when nothing usable is left.
  for (std::string_view none : {R"([])", R"([""])", R"([".", "tar.gz", "a+b"])"}) {
    EXPECT_EQ(message(scan(root, none)), "give at least one file extension") << none;
  }
}

TEST_F(PluginScan, RefusesRootsOutsideThePickedFoldersAndStopsAtTheCap) {
  fs::create_directories(tree / "Other");
  EXPECT_EQ(message(scan(tree / "Other", R"(["txt"])")), "that folder wasn't picked for this plugin");
  // This path is below the picked folder but does not exist, and it gets the same answer as a
  // folder outside.
  EXPECT_EQ(message(scan(root / "missing", R"(["txt"])")), "that folder wasn't picked for this plugin");
  write_file(root / "file.txt", "x");
  // A file as the root passes the folder check and gives an empty list, not an error.
  EXPECT_EQ(scan(root / "file.txt", R"(["txt"])").json, "[]");
  for (std::string_view depth : {"-1", "1.5"}) {
    const shell::FakeAnswer refused = scan(root, R"(["txt"])", depth);
    EXPECT_FALSE(refused.ok) << depth;
    EXPECT_THAT(refused.json, ::testing::HasSubstr("maxDepth")) << depth;
  }
  // Makes 2,000 files in each of three folders. With file.txt there are 6,001 matches, so the next
  // check needs largest_scan to be no more than that.
  for (int i = 0; i < 6000; ++i) write_file(root / fmt::format("many/{}/f{}.txt", i % 3, i), "");
  EXPECT_EQ(found(root, R"(["txt"])").size(), plugins::largest_scan);
}

TEST_F(PluginScan, AFolderThatCannotBeListedIsSkipped) {
  write_file(root / "a/one.txt", "x");
  write_file(root / "b/two.txt", "x");
  write_file(root / "b/c/deeper.txt", "x");
  write_file(root / "d/three.txt", "x");
  // Tests may run as root, who lists any folder: the failure is injected.
  std::vector<plugins::PluginFileEntry> results;
  // The callback stands in for openat and keeps its contract: a descriptor, or -1 with errno set.
  // Comparing with "b" works because folders are opened by their bare name relative to the
  // parent's descriptor.
  plugins::scan_folder(root, {"txt"}, 12, results, [](int parent, const char* name, int flags) {
    if (std::string_view(name) == "b") {
      errno = EACCES;
      return -1;
    }
    return ::openat(parent, name, flags);
  });
  Names names;
  for (const auto& entry : results) names.push_back(entry.name);
  // Both two.txt and deeper.txt are gone, since nothing below b can be reached, but the scan goes
  // on to its siblings.
  EXPECT_EQ(sorted(names), (Names{"one.txt", "three.txt"}));
}

TEST_F(PluginScan, EachKindOfEntryAtEachDepthWithTheSizeAndTimeStatGives) {
  write_file(root / "a.txt", "abc");
  write_file(root / "sub/b.txt", std::string(1000, 'b'));
  write_file(root / "sub/deeper/c.txt", "c");
  write_file(root / "sub/deeper/not-this.png", "p");
  write_file(root / "node_modules/skipped.txt", "s");
  // Not among the tool folders named in the first test: the leading dot alone keeps it out.
  write_file(root / ".hidden/skipped.txt", "s");
  write_file(tree / "outside/out.txt", "o");
  // Four links, to a file, a folder inside, a folder outside and a missing target. None may
  // appear, at any depth.
  fs::create_symlink(root / "a.txt", root / "file-link.txt");
  fs::create_directory_symlink(root / "sub", root / "folder-link");
  fs::create_directory_symlink(tree / "outside", root / "outside-link");
  fs::create_symlink(root / "nowhere.txt", root / "dangling.txt");
  // A named pipe is neither a folder nor a link, and it is listed like a file from depth 1 on.
  ASSERT_EQ(::mkfifo((root / "sub/pipe.txt").c_str(), 0600), 0);
  fs::create_directories(root / "folder.txt");  // a folder is never listed, whatever its name
  const timespec times[2] = {{.tv_sec = 5, .tv_nsec = 0}, {.tv_sec = 1'234'567'890, .tv_nsec = 987'654'321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "sub/b.txt").c_str(), times, 0), 0);

  struct Case {
    std::string_view depth;
    Names listed;
  };
  const std::vector<Case> cases = {
      {"0", {"a.txt"}},
      {"1", {"a.txt", "sub/b.txt", "sub/pipe.txt"}},
      {"2", {"a.txt", "sub/b.txt", "sub/deeper/c.txt", "sub/pipe.txt"}},
      {"12", {"a.txt", "sub/b.txt", "sub/deeper/c.txt", "sub/pipe.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    const shell::FakeAnswer answer = scan(root, R"(["txt"])", c.depth);
    ASSERT_TRUE(answer.ok) << answer.json;
    auto value = json::parse(answer.json);
    ASSERT_TRUE(value && value->if_array());
    Names names;
    for (const json::Value& entry : *value->if_array()) {
      const json::Object& fields = *entry.if_object();
      const fs::path path(std::string(*fields.find("path")->if_string()));
      names.push_back(path.lexically_relative(root).string());
      EXPECT_EQ(std::string(*fields.find("name")->if_string()), path.filename().string());
      struct stat st {};
      // lstat describes the entry itself, so the expected size and time never come from the target
      // of a link.
      ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
      EXPECT_EQ(fields.find("size")->as_f64(), std::optional<double>(static_cast<double>(st.st_size))) << path;
      const std::int64_t milliseconds = st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1'000'000;
      EXPECT_EQ(fields.find("modified")->as_f64(), std::optional<double>(static_cast<double>(milliseconds))) << path;
    }
    EXPECT_EQ(sorted(names), c.listed);
  }
  // Fixed numbers beside the computed ones above: 987,654,321 ns is cut to 987 ms, not rounded to
  // 988.
  EXPECT_THAT(scan(root, R"(["txt"])", "1").json, ::testing::HasSubstr(R"("size":1000.0,"modified":1234567890987.0)"));
}

}  // namespace plugins_scan_test
