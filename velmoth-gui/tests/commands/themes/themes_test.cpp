// Installable themes: the manifest reader's checks in their order, the
// themes folder with its built-in theme, the listing, removal, the source
// picker and the installer, through real calls of the dispatcher where a
// command is concerned.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/zip/writer.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <platform/os/exchange.hpp>
#include <platform/os/lock_call.hpp>

#include <orvandel/commands/themes/commands.hpp>
#include <orvandel/commands/themes/folder.hpp>
#include <orvandel/commands/themes/install.hpp>
#include <orvandel/commands/themes/manifest.hpp>
#include <orvandel/plugins/ids.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/utils/folder_copy.hpp>

#include "../../support/config_text.hpp"
#include "../../support/temp_dir.hpp"

namespace themes_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace themes = orvandel::commands::themes;
namespace shell = orvandel::shell;
using orvandel::testing::j;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using support::error::IoError;
using support::log::Level;

// A manifest whose fields `changes` replaces (a null value removes a key).
std::string manifest_text(std::string_view changes = "{}") {
  // The primary colour is in mixed case on purpose: the listing and the installer are expected to
  // give #1F8FD6 back as written, without folding its case.
  json::Value m = j(R"({"id": "ocean", "name": "Ocean", "version": "1.0", "colors": {"accent": "#3fc6f0",
      "primary": "#1F8FD6", "background": "#c3d3dc", "surface": "#e6edf1", "text": "#0d3040"}})");
  // Replacement works on top-level members. A change of "colors" swaps the whole object, which is
  // why the colour cases spell out the required colours again instead of naming just the one they
  // alter.
  const json::Value c = j(changes);
  for (const auto& member : *c.if_object()) {
    // A null therefore does not reach the written manifest: {"colors": null} produces a text
    // without that key, and the case using it expects "missing field" and not a wrong type.
    if (member.value.is_null()) {
      (void)m.if_object()->shift_remove(member.key.view());
    } else {
      (void)m.if_object()->insert(member.key.view(), member.value);
    }
  }
  return json::to_compact(m);
}

// Without css no style file is written, even if the manifest names one; that is how the listing
// test gets a theme whose style is missing. Parent folders need not exist beforehand.
void write_theme(const fs::path& folder, std::string_view manifest, std::optional<std::string> css = std::nullopt,
                 std::string_view style = "theme.css") {
  write_file(folder / "orvandel-theme.json", manifest);
  if (css) write_file(folder / style, *css);
}

using Entries = std::vector<std::pair<std::string, std::string>>;

/// Writes the entries; those named in `links` are links whose target is their data.
void write_zip(const fs::path& path, const Entries& entries, const std::set<std::string>& links = {}) {
  // The archive is gathered in memory and written to disk in one go. finish() has to come first,
  // since a zip file ends with the directory of its entries and cannot be read without it.
  std::string out;
  support::zip::ZipWriter writer([&out](std::span<const std::byte> bytes) -> std::expected<void, IoError> {
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  });
  for (const auto& [name, data] : entries) {
    // The upper 16 bits of an entry's attributes hold its Unix mode, and 0120777 is a symbolic
    // link with rights 0777. The constant is made 32 bits wide and unsigned before the shift,
    // because 0xA1FF moved up by 16 does not fit a signed int.
    const std::uint32_t attributes = links.contains(name) ? std::uint32_t{0120777} << 16 : 0;
    EXPECT_TRUE(writer
                    .write_entry(name, support::zip::CompressionMethod::Deflated, 6,
                                 std::as_bytes(std::span(data.data(), data.size())), std::nullopt, attributes)
                    .has_value());
  }
  EXPECT_TRUE(writer.finish().has_value());
  write_file(path, out);
}

/// The names in `folder`, sorted; folders end in "/".
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // The iterator is given an error code, so a folder that is missing or cannot be opened yields an
  // empty list and no exception.
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    // is_directory() follows links, so a link to a folder needs the second test to be listed
    // without the slash.
    out.push_back(e.path().filename().string() + (e.is_directory() && !e.is_symlink() ? "/" : ""));
  }
  // Directory order is unspecified. The sort goes by bytes: names with a leading dot come first,
  // and capitals come before small letters.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ThemeIds, FollowTheRule) {
  // 64 characters are the most an id may have, and the same text with one more must fail. A digit
  // may come first but a dot may not, so an id cannot look like the installer's hidden working
  // folders, ".staging-..." and ".installing-...".
  const std::string longest(64, 'a');
  for (const auto& [id, valid] : std::vector<std::pair<std::string, bool>>{{"ocean", true},
                                                                           {"0cean-2.b_c", true},
                                                                           {longest, true},
                                                                           {longest + "a", false},
                                                                           {"", false},
                                                                           {"Ocean", false},
                                                                           {"-ocean", false},
                                                                           {".ocean", false},
                                                                           {"oc ean", false},
                                                                           {"oc/ean", false},
                                                                           {"océan", false}}) {
    EXPECT_EQ(orvandel::plugins::is_valid_id(id), valid) << id;
  }
}

// Where a manifest breaks two rules at once, the expected message tells which check comes first.
// Moving a check inside the reader changes these answers even if the set of accepted manifests
// stays the same.
TEST(ThemeManifest, ChecksRunInTheirOrder) {
  TempDir dir;
  struct Case {
    std::string changes;
    std::string error;  // empty: accepted
  };
  const std::string colors =
      R"("accent": "#3fc6f0", "primary": "#1f8fd6", "background": "#c3d3dc", "surface": "#e6edf1", "text": "#0d3040")";
  // The extra text is pasted behind the last required colour, so it has to bring its own leading
  // comma.
  auto with_colors = [&](std::string_view extra) {
    return std::string(R"({"colors": {)") + colors + std::string(extra) + "}}";
  };
  // In the case with "primary" lacking its "#" and an unknown "qq", primary is reported: entries
  // are taken by name, and its shape is judged before qq is looked at. The short form "#fff" and a
  // trailing space are refused, while capitals in the digits pass. A radius has to be written as
  // an integer from 0 to 255, so 8.0 fails although its value would fit.
  const Case cases[] = {
      {"{}", ""},
      // the id rule before the reserved id
      {R"({"id": "Ocean"})", R"(invalid theme id "Ocean": use lowercase letters, digits, '.', '_' or '-')"},
      {R"({"id": "dark-mode"})", R"("dark-mode" is the built-in theme's id)"},
      {R"({"name": " \u3000 "})", "the theme has no name"},
      // required colours before an unknown name
      {R"({"colors": {"Accent": "#3fc6f0", "primary": "#1f8fd6", "background": "#c3d3dc", "surface": "#e6edf1", "text": "#0d3040"}})",
       R"(the color "accent" is missing)"},
      {R"({"colors": {"primary": "#1f8fd6", "zz": "#000000", "background": "#c3d3dc", "surface": "#e6edf1", "text": "#0d3040"}})",
       R"(the color "accent" is missing)"},
      // each entry in name order, completely before the next
      {R"({"colors": {"accent": "#3fc6f0", "primary": "1f8fd6", "qq": "#000000", "background": "#c3d3dc", "surface": "#e6edf1", "text": "#0d3040"}})",
       R"(color "primary" must look like #rrggbb)"},
      {with_colors(R"(, "heading": "#fff")"), R"(color "heading" must look like #rrggbb)"},
      {with_colors(R"(, "heading": "#ffffff ")"), R"(color "heading" must look like #rrggbb)"},
      {with_colors(R"(, "heading": "#ABCDEF", "border": "#abcdef")"), ""},
      {with_colors(R"(, "shadow": "#abcdef")"), R"(unknown color "shadow")"},
      // radius, by the JSON reader
      {R"({"radius": 0})", ""},
      {R"({"radius": 255})", ""},
      {R"({"radius": null})", ""},
      {R"({"radius": 8.0})", "bad orvandel-theme.json: radius: invalid type: floating point `8.0`, expected u8"},
      {R"({"radius": -1})", "bad orvandel-theme.json: radius: invalid value: integer `-1`, expected u8"},
      {R"({"radius": 256})", "bad orvandel-theme.json: radius: invalid value: integer `256`, expected u8"},
      {R"({"colors": null})", "bad orvandel-theme.json: missing field `colors`"},
      // fontFamily
      {R"({"fontFamily": "\"Segoe UI\", Ünïcode_9, sans-serif"})", ""},
      {R"({"fontFamily": null})", ""},
      {R"({"fontFamily": "Arial; color: red"})", "fontFamily may only hold font names, commas and quotes"},
      {R"({"fontFamily": "Arial:bold"})", "fontFamily may only hold font names, commas and quotes"},
      {R"({"fontFamily": ""})", "fontFamily may only hold font names, commas and quotes"},
      {R"({"fontFamily": "   "})", "fontFamily may only hold font names, commas and quotes"},
      {std::string(R"({"fontFamily": ")") + std::string(201, 'a') + "\"}",
       "fontFamily may only hold font names, commas and quotes"},
      // style forms; the present files are written below
      {R"({"style": "STYLES/THEME.CSS"})", ""},
      {R"({"style": "styles\\theme.css"})", ""},
      {R"({"style": "../theme.css"})", R"(bad style file "../theme.css")"},
      {R"({"style": "styles/../theme.css"})", R"(bad style file "styles/../theme.css")"},
      {R"({"style": "./theme.css"})", R"(bad style file "./theme.css")"},
      {R"({"style": "C:theme.css"})", R"(bad style file "C:theme.css")"},
      {R"({"style": "C:\\theme.css"})", R"(bad style file "C:\theme.css")"},
      {R"({"style": "\\\\server\\share\\theme.css"})", R"(bad style file "\\server\share\theme.css")"},
      {R"({"style": "/theme.css"})", R"(bad style file "/theme.css")"},
      {R"({"style": "theme.txt"})", R"(bad style file "theme.txt")"},
      {R"({"style": ""})", R"(bad style file "")"},
      {R"({"style": "gone.css"})", R"(style file "gone.css" is missing)"},
      {R"({"style": "exact.css"})", ""},
      {R"({"style": "over.css"})", R"(style file "over.css" is larger than 512 KB)"},
  };
  // One folder serves the whole table: the style files stay in place and the manifest is written
  // anew for each case.
  const fs::path folder = dir / "ocean";
  // On a case-sensitive file system these are two files, so the style in capitals finds its own,
  // and the .css ending is accepted in either case. The style written with a backslash finds the
  // second one, which shows that the backslash is taken as a separator.
  write_file(folder / "STYLES/THEME.CSS", "a {}");
  write_file(folder / "styles/theme.css", "a {}");
  // 512 KB is 512 * 1024 = 524288 bytes. A file of exactly that size passes and one byte more is
  // refused.
  write_file(folder / "exact.css", std::string(524'288, ' '));
  write_file(folder / "over.css", std::string(524'289, ' '));
  for (const Case& c : cases) {
    write_file(folder / "orvandel-theme.json", manifest_text(c.changes));
    auto read = themes::read_manifest(folder);
    if (c.error.empty()) {
      EXPECT_TRUE(read.has_value()) << c.changes << ": " << (read ? "" : read.error());
    } else {
      // The JSON reader's messages are followed by their place in the text.
      const std::string got = read ? std::string("accepted") : read.error();
      // The messages about a bad style file start with the same word, so they too are compared by
      // their beginning.
      if (c.error.starts_with("bad ")) {
        EXPECT_TRUE(got.starts_with(c.error)) << c.changes << ": " << got;
      } else {
        EXPECT_EQ(got, c.error) << c.changes;
      }
    }
  }

  // The file itself, before any field.
  fs::remove(folder / "orvandel-theme.json");
  EXPECT_EQ(themes::read_manifest(folder).error(), "can't read orvandel-theme.json: No such file or directory");
  // A lone 0xff is not UTF-8 in any position, so the text is refused before the JSON reader sees
  // it.
  write_file(folder / "orvandel-theme.json", "\xff");
  EXPECT_EQ(themes::read_manifest(folder).error(),
            "can't read orvandel-theme.json: stream did not contain valid UTF-8");
  // Opening a FIFO for reading waits until somebody opens it for writing. The reader has to refuse
  // this manifest without such a wait, or the test would hang here.
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  fs::remove(folder / "orvandel-theme.json");
  fs::create_symlink("fifo", folder / "orvandel-theme.json");
  EXPECT_EQ(themes::read_manifest(folder).error(), "can't read orvandel-theme.json: not a regular file");
  fs::remove(folder / "orvandel-theme.json");
  write_file(folder / "orvandel-theme.json", manifest_text() + " x");
  EXPECT_TRUE(themes::read_manifest(folder).error().starts_with("bad orvandel-theme.json: trailing characters"));
  // Two equal keys are an error; neither the first nor the last value wins.
  write_file(folder / "orvandel-theme.json", R"({"id": "a", "id": "b"})");
  EXPECT_TRUE(themes::read_manifest(folder).error().starts_with("bad orvandel-theme.json: duplicate field `id`"));
  // A list is not read by position, although the values stand in the order of the fields.
  write_file(folder / "orvandel-theme.json", R"(["ocean", "Ocean", "1.0"])");
  EXPECT_TRUE(themes::read_manifest(folder).error().starts_with("bad orvandel-theme.json: invalid type: sequence"));
}

TEST(ThemeManifest, TheSerialisedFormHasTheNineKeysOnly) {
  TempDir dir;
  // The colours are given with "text" first and come out sorted by name. "extra" is dropped, and
  // optional fields that the manifest lacks are written as null, so a reader finds the same nine
  // keys for a theme with or without them.
  write_file(
      dir / "ocean/orvandel-theme.json",
      manifest_text(
          R"({"extra": 1, "author": "Me", "colors": {"text": "#0d3040", "accent": "#3fc6f0", "primary": "#1f8fd6", "background": "#c3d3dc", "surface": "#e6edf1"}})"));
  auto read = themes::read_manifest(dir / "ocean");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(
      themes::manifest_json(*read),
      R"({"id":"ocean","name":"Ocean","version":"1.0","author":"Me","description":null,"colors":{"accent":"#3fc6f0",)"
      R"("background":"#c3d3dc","primary":"#1f8fd6","surface":"#e6edf1","text":"#0d3040"},"radius":null,"fontFamily":null,"style":null})");
}

TEST(ThemesFolder, IsSeededOnlyWhenMissing) {
  TempDir dir;
  // An existing, empty themes folder gets nothing.
  fs::create_directories(dir / "velmoth/themes");
  ASSERT_EQ(themes::ensure_themes_dir(dir.path()).value(), dir / "velmoth/themes");
  // The existence of the folder decides, not its contents. Seeding an empty folder would bring the
  // built-in theme back after the user removed it.
  EXPECT_TRUE(names_in(dir / "velmoth/themes").empty());

  TempDir fresh;
  // The caller passes the base folder, and velmoth/themes is added and created below it.
  ASSERT_EQ(themes::ensure_themes_dir(fresh.path()).value(), fresh / "velmoth/themes");
  const fs::path aero = fresh / "velmoth/themes/frutiger-aero";
  EXPECT_EQ(names_in(aero), (std::vector<std::string>{"orvandel-theme.json", "theme.css"}));
  // The text is compared whole, with its tabs and the final line break, so a change of the
  // built-in manifest has to be made here as well.
  EXPECT_EQ(
      read_file(aero / "orvandel-theme.json"),
      "{\n\t\"id\": \"frutiger-aero\",\n\t\"name\": \"Frutiger Aero\",\n\t\"version\": \"1.0.0\",\n\t\"author\": "
      "\"Orvandel\",\n"
      "\t\"description\": \"Windows 7 style, light glass-blue with a glossy Aero accent.\",\n\t\"colors\": {\n"
      "\t\t\"accent\": \"#3fc6f0\",\n\t\t\"primary\": \"#1f8fd6\",\n\t\t\"background\": \"#c3d3dc\",\n\t\t\"surface\": "
      "\"#e6edf1\",\n"
      "\t\t\"text\": \"#0d3040\",\n\t\t\"secondary\": \"#d5e2e8\",\n\t\t\"heading\": "
      "\"#08222e\",\n\t\t\"mutedForeground\": \"#4a6675\",\n"
      "\t\t\"border\": \"#9db8c4\"\n\t},\n\t\"radius\": 8,\n\t\"fontFamily\": \"Segoe UI, system-ui, sans-serif\",\n"
      "\t\"style\": \"theme.css\"\n}\n");
  // The built-in theme has to pass the same checks as a foreign one. Its id is refused by none of
  // them, whereas "dark-mode" is reserved.
  auto manifest = themes::read_manifest(aero);
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ(manifest->radius, 8);
  const std::string css = read_file(aero / "theme.css");
  // These names must occur somewhere in the style text. How a rule uses them is not checked.
  for (std::string_view hook : {".app-titlebar", ".orvandel-window-frame", ".orvandel-sidebar", ".aero-cover-gloss",
                                ".aero-collection-card", "--titlebar-start", "--titlebar-end", "--window-border-start",
                                "--window-border-end", "--theme-primary", "--theme-surface", "2147483647"}) {
    EXPECT_NE(css.find(hook), std::string::npos) << hook;
  }
  EXPECT_LE(css.size(), themes::largest_style_file);
}

// Runs the theme commands as a window would call them: through the fake shell, the dispatcher and
// two pools. The base folder is dir, while sources to install lie in outside, so they do not show
// up in the themes folder. The installer gets a copy function that can be told to fail, and low
// limits.
class ThemeCommands : public ::testing::Test {
 protected:
  // The dispatcher is built from *workers, which works because workers is declared before it and
  // members are made in that order. The body prepares the window and the environment and defines
  // the theme commands before the handler is installed, so a test can call them at once.
  ThemeCommands() : dispatcher(*workers) {
    fake.open_window("main");
    EXPECT_TRUE(fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(dir.path())).has_value());
    themes::InstallOptions options;
    // With fail_copy_after = 1 the first file sees 0 >= 1 and is copied; the second sees 1 >= 1
    // and fails with "disk full". While the option is empty the count does not move.
    options.copy_file = [this](const fs::path& from, const fs::path& to) -> std::expected<void, IoError> {
      if (fail_copy_after && copies++ >= *fail_copy_after)
        return std::unexpected(IoError(support::error::ErrorKind::Other, "disk full"));
      return orvandel::utils::copy_one_file(from, to);
    };
    // Both limits are small enough for a test archive of a few entries to go over them.
    options.caps.unpacked_bytes = 4096;
    options.caps.entries = 8;
    themes::define_theme_arms(dispatcher, *blocking, std::move(options));
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  }
  // Members are destroyed in reverse order, which would take the dispatcher and the fake shell
  // away while the pool still existed. Ending the pool first keeps them alive until it is gone, in
  // case it still has a task that uses them.
  ~ThemeCommands() override { workers.reset(); }

  shell::FakeAnswer call(std::string name, std::string_view args = "{}") {
    return fake.call(std::move(name), j(args)).wait();
  }
  shell::FakeAnswer install(const fs::path& source) {
    // The path goes in as a JSON value and is not pasted into text, so no character in it needs
    // escaping.
    json::Object args;
    (void)args.insert("source", json::Value(source.string()));
    return fake.call("themes_install", json::Value(std::move(args))).wait();
  }
  fs::path themes_dir() const { return dir / "velmoth/themes"; }
  // Counts what the window received since the last clear_delivered(). A test that expects an exact
  // number clears first.
  int changed_events() const {
    int n = 0;
    for (const auto& e : fake.delivered("main")) n += e.name == "installed-themes-changed" ? 1 : 0;
    return n;
  }
  /// Hidden folders of the installer left in the themes folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (auto& n : names_in(themes_dir())) {
      if (n.starts_with(".staging-") || n.starts_with(".installing-")) out.push_back(n);
    }
    return out;
  }

  TempDir dir;
  TempDir outside;
  support::log::CaptureSink log;
  // Set this together with copies = 0, since the count goes on from earlier installs, and reset it
  // before an install that should succeed.
  std::optional<int> fail_copy_after;
  std::atomic<int> copies = 0;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

TEST_F(ThemeCommands, TheListingShowsUsableAndBrokenFolders) {
  // No themes folder: the built-in theme, written and listed.
  auto first = call("themes_list").value();
  // Asking for the list is enough to create the folder and its built-in theme; no separate
  // start-up step is needed.
  ASSERT_EQ(first.if_array()->size(), 1U);
  const json::Value& aero = (*first.if_array())[0];
  EXPECT_EQ(*aero.if_object()->find("folder"), json::Value("frutiger-aero"));
  EXPECT_EQ(json::to_compact(*aero.if_object()->find("css")),
            json::to_compact(json::Value(themes::builtin_style_text())));
  EXPECT_TRUE(aero.if_object()->find("error")->is_null());

  fs::remove_all(themes_dir() / "frutiger-aero");
  // A plain file and a folder with a leading dot do not appear in the listing below. The hidden
  // one holds a valid manifest, so it is left out for its name and not for its contents.
  write_file(themes_dir() / "a-file", "x");
  write_theme(themes_dir() / ".staging-1", manifest_text());
  fs::create_directories(themes_dir() / "empty");
  // The id in the manifest is "ocean", and the comparison with the folder's name heeds case.
  write_theme(themes_dir() / "Ocean", manifest_text());
  write_theme(themes_dir() / "plain", manifest_text(R"({"id": "plain"})"));
  write_theme(themes_dir() / "styled", manifest_text(R"({"id": "styled", "style": "theme.css"})"), "a { color: red }");
  write_theme(themes_dir() / "gone", manifest_text(R"({"id": "gone", "style": "theme.css"})"));
  // A link to a folder is followed and its theme read. Its own name differs from the id "plain" it
  // finds there, so it is listed as broken.
  fs::create_directory_symlink(themes_dir() / "plain", themes_dir() / "linked");
  // A broken folder stays in the list with its error, and manifest and css are null. "plain" has
  // null css and null error as well, because a theme without a style file is complete. "Ocean"
  // leads because capitals sort before small letters.
  EXPECT_EQ(
      call("themes_list").json,
      R"([{"folder":"Ocean","manifest":null,"css":null,"error":"folder name \"Ocean\" doesn't match theme id \"ocean\""},)"
      R"({"folder":"empty","manifest":null,"css":null,"error":"can't read orvandel-theme.json: No such file or directory"},)"
      R"({"folder":"gone","manifest":null,"css":null,"error":"style file \"theme.css\" is missing"},)"
      R"({"folder":"linked","manifest":null,"css":null,"error":"folder name \"linked\" doesn't match theme id \"plain\""},)"
      R"({"folder":"plain","manifest":{"id":"plain","name":"Ocean","version":"1.0","author":null,"description":null,)"
      R"("colors":{"accent":"#3fc6f0","background":"#c3d3dc","primary":"#1F8FD6","surface":"#e6edf1","text":"#0d3040"},)"
      R"("radius":null,"fontFamily":null,"style":null},"css":null,"error":null},)"
      R"({"folder":"styled","manifest":{"id":"styled","name":"Ocean","version":"1.0","author":null,"description":null,)"
      R"("colors":{"accent":"#3fc6f0","background":"#c3d3dc","primary":"#1F8FD6","surface":"#e6edf1","text":"#0d3040"},)"
      R"("radius":null,"fontFamily":null,"style":"theme.css"},"css":"a { color: red }","error":null}])");

  // A themes folder that cannot be listed lists nothing.
  fs::remove_all(themes_dir());
  // The path is taken by a file, so no folder can be made there. The command still succeeds, with
  // an empty list.
  write_file(themes_dir(), "not a folder");
  EXPECT_EQ(call("themes_list").json, "[]");
}

TEST_F(ThemeCommands, RemovalDeletesAndAnnounces) {
  // The listing writes the built-in theme, so there is something to remove.
  ASSERT_TRUE(call("themes_list").ok);
  // The id rule runs before the disk is touched. It refuses both a wrong capital and a path that
  // leads out of the themes folder, and no window is told of a change.
  auto refused = call("themes_remove", R"({"id": "Frutiger-aero"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, R"({"type":"Unrecoverable","message":"invalid theme id"})");
  EXPECT_EQ(call("themes_remove", R"({"id": "../velmoth"})").json,
            R"({"type":"Unrecoverable","message":"invalid theme id"})");
  EXPECT_EQ(changed_events(), 0);

  log.clear();
  // Removing a theme that is not there succeeds like a real removal, log line and event included,
  // so the command can be repeated without harm.
  for (std::string_view id : {"frutiger-aero", "absent"}) {
    auto removed = call("themes_remove", std::string(R"({"id": ")") + std::string(id) + "\"}");
    EXPECT_TRUE(removed.ok) << id;
    EXPECT_EQ(removed.json, "null");
  }
  EXPECT_EQ(log.messages(Level::Info),
            (std::vector<std::string>{"removed theme frutiger-aero", "removed theme absent"}));
  EXPECT_EQ(changed_events(), 2);
  EXPECT_FALSE(fs::exists(themes_dir() / "frutiger-aero"));
  // The built-in theme stays removed.
  EXPECT_EQ(call("themes_list").json, "[]");
  EXPECT_EQ(call("themes_dir_get").value(), json::Value(themes_dir().string()));
}

TEST_F(ThemeCommands, ThePickerAsksForAFolderOrAnArchive) {
  // An answer serves one dialog. Two are given for four calls, so the last two dialogs end as if
  // the user had cancelled, and the command answers null instead of an error.
  auto& script = fake.script_dialogs();
  script.answer({dir / "Aero.zip"});
  EXPECT_EQ(call("themes_pick_source", R"({"folder": false})").value(), json::Value((dir / "Aero.zip").string()));
  script.answer({dir / "theme"});
  EXPECT_EQ(call("themes_pick_source", R"({"folder": true})").value(), json::Value((dir / "theme").string()));
  EXPECT_EQ(call("themes_pick_source", R"({"folder": false})").json, "null");
  EXPECT_EQ(call("themes_pick_source", R"({"folder": true})").json, "null");
  const auto asked = script.asked();
  ASSERT_EQ(asked.size(), 4U);
  EXPECT_EQ(asked[0].kind, "pick_files");
  ASSERT_EQ(asked[0].options.filters.size(), 1U);
  EXPECT_EQ(asked[0].options.filters[0].name, "Orvandel theme");
  EXPECT_EQ(asked[0].options.filters[0].patterns, (std::vector<std::string>{"*.zip"}));
  EXPECT_FALSE(asked[0].options.multiple);
  EXPECT_EQ(asked[1].kind, "pick_folder");
  EXPECT_TRUE(asked[1].options.filters.empty());
  // An argument of the wrong type is refused before a dialog opens, so the number of dialogs asked
  // stays at four.
  auto refused = call("themes_pick_source", R"({"folder": "yes"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(script.asked().size(), 4U);
}

TEST_F(ThemeCommands, ArchivesAndFoldersInstall) {
  const std::string ocean = manifest_text(R"({"style": "theme.css"})");
  // A row describes both the source and its outcome. An empty zip list means that the source
  // becomes a folder, even if its name ends in .zip, and an empty error means that the theme must
  // be installed.
  struct Case {
    std::string name;
    std::string source;  // a file name in `outside`
    Entries zip;         // none: `source` is made a folder holding the theme
    std::string error;   // empty: installed as "ocean"
    std::set<std::string> links = {};  // entries of `zip` that are links
  };
  const std::string no_manifest = "no orvandel-theme.json found in the zip (is it a plugin instead?)";
  // The ending counts in any case, "Aero.ZIP" included, but a folder is accepted whatever its
  // name. 5000 equal bytes shrink to very little, so going over 4096 shows that the unpacked size
  // is measured; the manifest and eight more entries make 9, one above the limit. In the link case
  // an entry lies below a path that an earlier entry made a link, and unpacking stops there
  // instead of following it.
  const Case cases[] = {
      {"manifest at the top", "Aero.ZIP", {{"orvandel-theme.json", ocean}, {"theme.css", "a {}"}}, ""},
      {"one top folder of another name",
       "a.zip",
       {{"whatever/orvandel-theme.json", ocean}, {"whatever/theme.css", "a {}"}},
       ""},
      {"beside sub-folders",
       "b.zip",
       {{"orvandel-theme.json", ocean}, {"theme.css", "a {}"}, {"extra/x.txt", "x"}},
       ""},
      {"two top folders", "c.zip", {{"one/orvandel-theme.json", ocean}, {"two/x", "x"}}, no_manifest},
      {"loose files", "d.zip", {{"theme.css", "a {}"}, {"readme.txt", "x"}}, no_manifest},
      {"one folder without a manifest", "e.zip", {{"one/theme.css", "a {}"}}, no_manifest},
      {"an invalid manifest",
       "f.zip",
       {{"orvandel-theme.json", manifest_text(R"({"name": ""})")}},
       "the theme has no name"},
      {"over the unpacked size",
       "g.zip",
       {{"orvandel-theme.json", ocean}, {"big.bin", std::string(5000, 'x')}},
       "the theme archive is too large"},
      {"over the entry count",
       "h.zip",
       {{"orvandel-theme.json", ocean},
        {"1", ""},
        {"2", ""},
        {"3", ""},
        {"4", ""},
        {"5", ""},
        {"6", ""},
        {"7", ""},
        {"8", ""}},
       "the theme archive is too large"},
      {"an entry below a link entry",
       "i.zip",
       {{"orvandel-theme.json", ocean}, {"link", "elsewhere"}, {"link/theme.css", "a {}"}},
       "couldn't unpack \\\"link/theme.css\\\" to {staging}/link/theme.css: {staging}/link is there and is not a "
       "folder (File exists)",
       {"link"}},
      {"a folder named like an archive", "x.zip", {}, ""},
      {"a suffix after .zip", "aero.zip.bak", {{"orvandel-theme.json", ocean}}, "choose a theme folder or a .zip file"},
      {"another archive kind", "aero.rar", {{"orvandel-theme.json", ocean}}, "choose a theme folder or a .zip file"},
  };
  for (const Case& c : cases) {
    // Without this an "ocean" from the case before would pass for the work of this one. The
    // built-in theme stays.
    fs::remove_all(themes_dir() / "ocean");
    const fs::path source = outside / c.source;
    if (c.zip.empty()) {
      write_theme(source, ocean, "a {}");
    } else {
      write_zip(source, c.zip, c.links);
    }
    // Events and log lines of earlier cases must go, since exact numbers are expected below.
    fake.clear_delivered();
    log.clear();
    auto answer = install(source);
    if (c.error.empty()) {
      ASSERT_TRUE(answer.ok) << c.name << ": " << answer.json;
      // The answers are compared as JSON values here, while the errors further down are compared
      // as text, which is why the quotes in the table carry backslashes.
      EXPECT_EQ(
          answer.value(),
          j(R"({"id":"ocean","name":"Ocean","version":"1.0","author":null,"description":null,)"
            R"("colors":{"accent":"#3fc6f0","background":"#c3d3dc","primary":"#1F8FD6","surface":"#e6edf1","text":"#0d3040"},)"
            R"("radius":null,"fontFamily":null,"style":"theme.css"})"))
          << c.name;
      EXPECT_EQ(read_file(themes_dir() / "ocean/theme.css"), "a {}") << c.name;
      EXPECT_EQ(log.messages(Level::Info), (std::vector<std::string>{"installed theme ocean 1.0"})) << c.name;
      EXPECT_EQ(changed_events(), 1) << c.name;
    } else {
      std::string error = c.error;
      // The staging folder's name holds the time of the run.
      if (const std::size_t at = error.find("{staging}"); at != std::string::npos) {
        // Cuts the folder's real path out of the answer. The search for the next "/" starts behind
        // the one that follows the themes folder: with "/t/themes/.staging-17/link" that folder
        // has 9 characters, the search starts at 10, finds 21, and "/t/themes/.staging-17" is
        // kept.
        const std::size_t from = answer.json.find(themes_dir().string() + "/.staging-");
        const std::size_t to =
            from == std::string::npos ? from : answer.json.find('/', from + themes_dir().string().size() + 1);
        ASSERT_NE(to, std::string::npos) << c.name << ": " << answer.json;
        const std::string staging = answer.json.substr(from, to - from);
        // The placeholder is nine characters long and occurs more than once. The loop ends because
        // the path put in does not contain it.
        for (std::size_t k; (k = error.find("{staging}")) != std::string::npos;) error.replace(k, 9, staging);
      }
      EXPECT_EQ(answer.json, R"({"type":"Unrecoverable","message":")" + error + "\"}") << c.name;
      EXPECT_FALSE(fs::exists(themes_dir() / "ocean")) << c.name;
      EXPECT_EQ(changed_events(), 0) << c.name;
    }
    // Checked after success and failure alike: an install has to clear its working folders on both
    // ways out.
    EXPECT_TRUE(leftovers().empty()) << c.name;
    // The built-in theme was written by the first installation.
    EXPECT_TRUE(fs::exists(themes_dir() / "frutiger-aero/orvandel-theme.json")) << c.name;
  }

  // A missing archive: the error of opening it, and no staging folder.
  auto missing = install(outside / "missing.zip");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.json.find("No such file or directory"), std::string::npos) << missing.json;
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ThemeCommands, AReinstallReplacesTheWholeFolderAndNeverLosesIt) {
  const fs::path source = outside / "ocean";
  write_theme(source, manifest_text(R"({"version": "1.0", "style": "theme.css"})"), "a {}");
  write_file(source / "old-only.txt", "x");
  ASSERT_TRUE(install(source).ok);
  ASSERT_TRUE(fs::exists(themes_dir() / "ocean/old-only.txt"));

  // A newer version without the old file replaces the folder whole.
  fs::remove(source / "old-only.txt");
  write_theme(source, manifest_text(R"({"version": "2.0", "style": "theme.css"})"), "b {}");
  ASSERT_TRUE(install(source).ok);
  // A reinstall that copied into the existing folder would leave old-only.txt behind.
  EXPECT_EQ(names_in(themes_dir() / "ocean"), (std::vector<std::string>{"orvandel-theme.json", "theme.css"}));
  EXPECT_EQ(read_file(themes_dir() / "ocean/theme.css"), "b {}");

  // A copy failing halfway keeps the installed version.
  write_theme(source, manifest_text(R"({"version": "3.0", "style": "theme.css"})"), "c {}");
  // The source has two files, so one copy succeeds and the second fails, which leaves a
  // half-filled copy for the installer to clear away. The installed 2.0 has to stay in place
  // untouched, and no event may be sent.
  fail_copy_after = 1;
  copies = 0;
  fake.clear_delivered();
  auto failed = install(source);
  EXPECT_EQ(failed.json, R"({"type":"Unrecoverable","message":"disk full"})");
  EXPECT_EQ(read_file(themes_dir() / "ocean/theme.css"), "b {}");
  EXPECT_EQ(changed_events(), 0);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(names_in(themes_dir()), (std::vector<std::string>{"frutiger-aero/", "ocean/"}));
  // Otherwise the copies of the installs below would fail too.
  fail_copy_after.reset();

  // The installed folder itself, and a folder inside it, install too.
  write_theme(themes_dir() / "ocean/inner", manifest_text(R"({"version": "4.0"})"));
  // Here the source lies inside the very folder to be replaced, so it has to be copied before the
  // old one goes. The first round installs "ocean" over itself and must carry inner along, because
  // the second round installs that one; its version 4.0 is what remains.
  for (const fs::path& again : {themes_dir() / "ocean", themes_dir() / "ocean/inner"}) {
    auto answer = install(again);
    ASSERT_TRUE(answer.ok) << again << ": " << answer.json;
    EXPECT_TRUE(fs::exists(themes_dir() / "ocean/orvandel-theme.json"));
    EXPECT_TRUE(leftovers().empty());
  }
  EXPECT_EQ(themes::read_manifest(themes_dir() / "ocean")->version, "4.0");
}

TEST_F(ThemeCommands, LinksInASourceFolderAreSkipped) {
  write_file(outside / "secret", "private");
  const fs::path source = outside / "ocean";
  write_theme(source, manifest_text());
  fs::create_symlink(outside / "secret", source / "data");
  // This link leads to the folder that holds the source itself. A copy that followed it would go
  // round in circles.
  fs::create_directory_symlink(outside.path(), source / "all");
  // The source itself may be a link.
  fs::create_directory_symlink(source, outside / "via-link");
  log.clear();
  ASSERT_TRUE(install(outside / "via-link").ok);
  EXPECT_EQ(names_in(themes_dir() / "ocean"), (std::vector<std::string>{"orvandel-theme.json"}));
  // One warning for the link to a file and one for the link to a folder.
  EXPECT_EQ(log.messages(Level::Warn).size(), 2U);
}

TEST_F(ThemeCommands, ASourceWhoseManifestOrStyleIsALinkKeepsTheInstalledTheme) {
  // make builds a source whose links lead to real, usable files in a second folder. A refusal
  // therefore comes from the link and not from a broken target.
  struct Case {
    std::string name;
    // Makes the source folder `source` with the file that `link` names as a link.
    std::function<void(const fs::path& source, const fs::path& elsewhere)> make;
    bool installs;
  };
  const std::string manifest = manifest_text(R"({"version": "2.0", "style": "theme.css"})");
  const std::vector<Case> cases = {
      {"manifest is a link",
       [&](const fs::path& source, const fs::path& elsewhere) {
         write_file(elsewhere / "m.json", manifest);
         write_file(source / "theme.css", "b {}");
         fs::create_symlink(elsewhere / "m.json", source / "orvandel-theme.json");
       },
       false},
      {"style file is a link",
       [&](const fs::path& source, const fs::path& elsewhere) {
         write_file(elsewhere / "s.css", "b {}");
         write_file(source / "orvandel-theme.json", manifest);
         fs::create_symlink(elsewhere / "s.css", source / "theme.css");
       },
       false},
      {"style file's folder is a link",
       [&](const fs::path& source, const fs::path& elsewhere) {
         write_file(elsewhere / "css/theme.css", "b {}");
         // The style file itself is a plain file here, and the folder above it is the link.
         // Looking at the last part of the path alone would miss that.
         write_file(source / "orvandel-theme.json", manifest_text(R"({"version": "2.0", "style": "css/theme.css"})"));
         fs::create_directory_symlink(elsewhere / "css", source / "css");
       },
       false},
      {"only an unused file is a link",
       [&](const fs::path& source, const fs::path& elsewhere) {
         // Neither the manifest nor the style refers to this file, so the link is skipped as in
         // the test above and the theme is still complete.
         write_file(elsewhere / "notes.txt", "x");
         write_file(source / "orvandel-theme.json", manifest);
         write_file(source / "theme.css", "b {}");
         fs::create_symlink(elsewhere / "notes.txt", source / "notes.txt");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Version 1.0 is put back before each case, so that a refused install has something to lose
    // and the cases do not depend on their order.
    const fs::path working = outside / "working";
    fs::remove_all(working);
    write_theme(working, manifest_text(R"({"version": "1.0", "style": "theme.css"})"), "a {}");
    ASSERT_TRUE(install(working).ok);
    TempDir source;
    TempDir elsewhere;
    c.make(source / "ocean", elsewhere.path());
    const auto answer = install(source / "ocean");
    EXPECT_EQ(answer.ok, c.installs) << answer.json;
    EXPECT_TRUE(leftovers().empty());
    auto installed = themes::read_manifest(themes_dir() / "ocean");
    ASSERT_TRUE(installed.has_value()) << installed.error();
    // On refusal the old version must still be there and readable. An error answer alone would not
    // show that.
    EXPECT_EQ(installed->version, c.installs ? "2.0" : "1.0");
    if (!c.installs) {
      EXPECT_NE(answer.json.find("a theme's files may not be links"), std::string::npos) << answer.json;
    }
  }
}

/// "ocean" 1.0 (style "a {}") installed under `root`, and its 2.0 (style
/// "b {}") ready in `sources` / "v2" for a reinstall.
void install_first_of_two(const TempDir& root, const TempDir& sources) {
  // The source folders are called v1 and v2 and both become "ocean": the id decides the name, not
  // the folder. A failed assertion in this helper leaves only the helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  write_theme(sources / "v1", manifest_text(R"({"version": "1.0", "style": "theme.css"})"), "a {}");
  write_theme(sources / "v2", manifest_text(R"({"version": "2.0", "style": "theme.css"})"), "b {}");
  ASSERT_TRUE(themes::themes_install(root.path(), sources / "v1").has_value());
}

TEST(ThemeSwap, AKillAtAnyStepOfAReinstallLeavesOneWholeTheme) {
  struct Case {
    std::string what;
    /// The child is killed before the swap (0) or after it (1).
    int killed_after;
    std::string version;
  };
  const std::vector<Case> cases = {
      {"killed before the swap", 0, "1.0"},
      {"killed after the swap", 1, "2.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    TempDir sources;
    ASSERT_NO_FATAL_FAILURE(install_first_of_two(root, sources));
    // The install runs in a child process because it has to die in the middle. SIGKILL cannot be
    // caught, so neither destructors nor clean-up code run, as in a real crash.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      themes::InstallOptions options;
      // The swap exchanges two names in one step, so there is a state before it and a state after
      // it but none in between. Killed before, "ocean" is still 1.0; killed after, it is 2.0, and
      // what remains undone is the clearing away of the old folder.
      options.exchange = [&](const fs::path& a, const fs::path& b) {
        if (c.killed_after == 0) ::kill(::getpid(), SIGKILL);
        const int err = platform::os::exchange_entries(a, b);
        ::kill(::getpid(), SIGKILL);
        return err;
      };
      (void)themes::themes_install(root.path(), sources / "v2", options);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // If the install did not call the swap, the child would end through _exit(0) and not by a
    // signal, and the version check below would prove nothing.
    EXPECT_TRUE(WIFSIGNALED(status)) << "the swap was never reached";
    const fs::path ocean = root / "velmoth/themes/ocean";
    auto installed = themes::read_manifest(ocean);
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(installed->version, c.version);
    // The style has to belong to the same version as the manifest: 1.0 goes with "a {}" and 2.0
    // with "b {}". A mixture would be a damaged theme.
    EXPECT_EQ(read_file(ocean / "theme.css"), c.version == "1.0" ? "a {}" : "b {}");
  }
  // Where the file system cannot swap, a kill between the two renames
  // leaves the installed theme aside and none under its id: the next
  // start's sweep puts it back.
  {
    SCOPED_TRACE("killed between the two renames");
    TempDir root;
    TempDir sources;
    ASSERT_NO_FATAL_FAILURE(install_first_of_two(root, sources));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      themes::InstallOptions options;
      // A swap answering EINVAL stands for a file system that lacks it. The installer then moves
      // the old theme aside and the new one in, as two renames.
      options.exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
      // The first rename is really carried out before the child dies, so the disk is left at the
      // one point where no theme stands under the id.
      options.rename = [](const fs::path& from, const fs::path& to) {
        std::error_code ec;
        fs::rename(from, to, ec);
        ::kill(::getpid(), SIGKILL);
        return ec;
      };
      (void)themes::themes_install(root.path(), sources / "v2", options);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the first rename was never reached";
    const fs::path themes_folder = root / "velmoth/themes";
    // symlink_status() looks at the entry itself, so even a link leading nowhere would count as
    // present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(themes_folder / "ocean")));
    themes::remove_stale_installs(themes_folder);
    // The old theme is back under its id and the unfinished copy of 2.0 is gone, which "a {}"
    // confirms.
    EXPECT_EQ(names_in(themes_folder), (std::vector<std::string>{"frutiger-aero/", "ocean/"}));
    EXPECT_EQ(read_file(themes_folder / "ocean/theme.css"), "a {}");
  }
  // A start of another copy between the two renames of a running install
  // leaves both of its folders alone.
  {
    SCOPED_TRACE("a sweep between the two renames");
    TempDir root;
    TempDir sources;
    ASSERT_NO_FATAL_FAILURE(install_first_of_two(root, sources));
    const fs::path themes_folder = root / "velmoth/themes";
    themes::InstallOptions options;
    options.exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
    int renames = 0;
    options.rename = [&](const fs::path& from, const fs::path& to) {
      std::error_code ec;
      fs::rename(from, to, ec);
      // At this moment the old theme lies aside and the new copy waits, just as a killed run would
      // leave them. The sweep must see that they are in use: putting the old theme back or
      // deleting the copy would make the second rename fail or lose the new version.
      if (++renames == 1) themes::remove_stale_installs(themes_folder);
      return ec;
    };
    const auto installed = themes::themes_install(root.path(), sources / "v2", options);
    ASSERT_TRUE(installed.has_value()) << installed.error().text();
    EXPECT_EQ(read_file(themes_folder / "ocean/theme.css"), "b {}");
    EXPECT_EQ(names_in(themes_folder), (std::vector<std::string>{"frutiger-aero/", "ocean/"}));
  }
  // Where the file system cannot swap, the reinstall still replaces the theme.
  TempDir root;
  TempDir sources;
  ASSERT_NO_FATAL_FAILURE(install_first_of_two(root, sources));
  themes::InstallOptions options;
  // This time nothing is killed, so both renames run, and the theme set aside has to be cleared
  // away too.
  options.exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
  ASSERT_TRUE(themes::themes_install(root.path(), sources / "v2", options).has_value());
  EXPECT_EQ(read_file(root / "velmoth/themes/ocean/theme.css"), "b {}");
  EXPECT_EQ(names_in(root / "velmoth/themes"), (std::vector<std::string>{"frutiger-aero/", "ocean/"}));
}

/// A child process that installs `source` into `root` and stops in the
/// middle of copying the theme until the parent kills it.
class StoppedInstall {
 public:
  StoppedInstall(const fs::path& root, const fs::path& source) {
    // The pipe has to exist before the fork, so that parent and child share it.
    EXPECT_EQ(::pipe(ready_), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      themes::InstallOptions options;
      // The child reports the first file to be copied and then sleeps without copying it. By then
      // its working folders exist and are held by a living process, which is the state the sweep
      // test needs.
      options.copy_file = [&](const fs::path& from, const fs::path& to) {
        (void)!::write(ready_[1], "y", 1);
        ::pause();
        return orvandel::utils::copy_one_file(from, to);
      };
      (void)themes::themes_install(root, source, options);
      ::_exit(0);
    }
    char byte = 0;
    // The read waits for the child's byte, so once the constructor returns the install stands
    // still in its copy and the folders can be looked at without a race.
    EXPECT_EQ(::read(ready_[0], &byte, 1), 1) << "the copy was never reached";
  }
  // Two copies would both kill and await the same child and close the same descriptors twice.
  StoppedInstall(const StoppedInstall&) = delete;
  StoppedInstall& operator=(const StoppedInstall&) = delete;
  ~StoppedInstall() { kill(); }

  void kill() {
    // Makes a second call harmless, since the destructor runs after a test has already called
    // kill(). It matters for another reason too: ::kill() with -1 would signal every process the
    // user may signal, not just the child.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // Waiting makes sure that the child is really gone, and with it the locks it held, before the
    // caller sweeps again. It also leaves no zombie.
    int status = 0;
    (void)::waitpid(pid_, &status, 0);
    pid_ = -1;
    for (const int fd : ready_) ::close(fd);
  }

 private:
  int ready_[2] = {-1, -1};
  pid_t pid_ = -1;
};

/// flock on a file system without locks, counting its calls.
std::atomic<int> refused_locks = 0;
int refuse_theme_locks(int, int) {
  // Follows the convention of flock: -1 as the result and the reason in errno.
  ++refused_locks;
  errno = ENOLCK;
  return -1;
}

TEST(ThemeInstall, AFileSystemWithoutLocksStopsAtTheFirstRefusalAndLeavesNoFolder) {
  TempDir root;
  TempDir sources;
  write_theme(sources / "ocean", manifest_text(R"({"style": "theme.css"})"), "a {}");
  write_zip(sources / "ocean.zip",
            {{"orvandel-theme.json", manifest_text(R"({"style": "theme.css"})")}, {"theme.css", "a {}"}});
  // The folder and its built-in theme are made while locks still work, so that the refusal below
  // meets the install itself.
  ASSERT_TRUE(themes::ensure_themes_dir(root.path()).has_value());
  for (const char* source : {"ocean", "ocean.zip"}) {
    SCOPED_TRACE(source);
    refused_locks = 0;
    // The replacement holds for the whole process, so it is taken back directly after the install
    // and before the first assertion. An assertion that failed earlier would leave the test and
    // pass the refusal on to later ones.
    const auto before = platform::os::replace_lock_call(refuse_theme_locks);
    const auto installed = themes::themes_install(root.path(), sources / source);
    (void)platform::os::replace_lock_call(before);
    ASSERT_FALSE(installed.has_value());
    const auto* failure = std::get_if<orvandel::commands::CommandError::Unrecoverable>(&installed.error().variant());
    ASSERT_NE(failure, nullptr);
    EXPECT_NE(failure->message.find("does not support locks"), std::string::npos) << failure->message;
    // The archive would need a staging folder and a copy, yet one refusal must be enough to stop;
    // a second attempt would show that the first error was passed over.
    EXPECT_EQ(refused_locks, 1);
    // No hidden folder of the attempt is left.
    EXPECT_TRUE(std::ranges::none_of(names_in(root / "velmoth/themes"),
                                     [](const std::string& n) { return n.starts_with("."); }));
  }
}

TEST(ThemeSweep, RemovesWhatKilledInstallsLeftAndKeepsWhatARunningOneHolds) {
  TempDir root;
  TempDir sources;
  write_theme(sources / "ocean", manifest_text(R"({"style": "theme.css"})"), "a {}");
  write_zip(sources / "ocean.zip",
            {{"orvandel-theme.json", manifest_text(R"({"style": "theme.css"})")}, {"theme.css", "a {}"}});
  // "ocean" is installed first, so that one of the themes set aside below finds its id taken.
  ASSERT_TRUE(themes::themes_install(root.path(), sources / "ocean").has_value());
  const fs::path folder = root / "velmoth/themes";
  // Left by killed runs, and names of the same look that are none of the
  // installer's.
  for (const char* name :
       {".staging-1700000000000", ".installing-1700000000001-0a1b2c3d", ".installing-17x", ".staging-1700000000000-xyz",
        ".installing-", "installing-1", ".installing-1700000000002-previous-x", ".installing-1700000000005-previous",
        ".installing-1700000000006-previous"}) {
    // Names the sweep may act on have digits behind the prefix and then nothing, a run's suffix or
    // "-previous". "17x", "-xyz" and "-previous-x" miss that form, and "installing-1" lacks the
    // dot. The manifest "{}" does not read as a theme.
    write_file(folder / name / "orvandel-theme.json", "{}");
  }
  // The name fits but this is a file, and the sweep takes folders only.
  write_file(folder / ".staging-1700000000003", "a file, not a folder");
  // Themes set aside by killed runs: one whose id is installed again goes;
  // one that no longer reads goes back under the id of its run's copy; one
  // whose id cannot be told stays.
  write_theme(folder / ".installing-1700000000004-previous", manifest_text(R"({"style": "theme.css"})"), "old {}");
  // The copy of this run tells the id that its "-previous" folder cannot: the old folder, holding
  // just "{}", becomes "coral" and this copy goes. Run 1700000000005 left no copy, so its old
  // theme has no id to return to and stays as it is.
  write_theme(folder / ".installing-1700000000006", manifest_text(R"({"id": "coral", "style": "theme.css"})"), "c {}");
  std::vector<std::string> kept = {".installing-/",
                                   ".installing-1700000000002-previous-x/",
                                   ".installing-1700000000005-previous/",
                                   ".installing-17x/",
                                   ".staging-1700000000000-xyz/",
                                   ".staging-1700000000003",
                                   "coral/",
                                   "frutiger-aero/",
                                   "installing-1/",
                                   "ocean/"};
  // Both the binary search below and the comparison with names_in() need this order.
  std::sort(kept.begin(), kept.end());

  // An install of the archive stopped in the middle of its copy holds both
  // its unpacked archive and its copy.
  StoppedInstall running(root.path(), sources / "ocean.zip");
  std::vector<std::string> working;
  for (const std::string& name : names_in(folder)) {
    // Picks out the folders of the running install: they are neither in the kept list nor among
    // those planted above, whose names share the early part of their numbers.
    if (!std::ranges::binary_search(kept, name) && !name.starts_with(".staging-1700000000000") &&
        !name.starts_with(".installing-170000000000")) {
      working.push_back(name);
    }
  }
  ASSERT_EQ(working.size(), 2U) << "the install made no staging and copy folder";
  // The planted remains go while the two folders of the running install stay, although their names
  // have the same form. What tells them apart is that a living process holds them.
  themes::remove_stale_installs(folder);
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), working.begin(), working.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(folder), expected);

  // Killed, it holds nothing: they go at the next start.
  running.kill();
  // The same two folders are now nobody's, so the second sweep removes them and just the kept
  // names are left.
  themes::remove_stale_installs(folder);
  EXPECT_EQ(names_in(folder), kept);
  EXPECT_EQ(read_file(folder / "ocean/theme.css"), "a {}");
  // "coral" is the old folder with its unreadable manifest, put back unchanged, and not the newer
  // copy that supplied the id.
  EXPECT_EQ(read_file(folder / "coral/orvandel-theme.json"), "{}");
}

}  // namespace themes_test
