// New projects from templates in temporary empty folders: each kind of base,
// the unity packages and dependencies on top, the product identity; the YAML
// value rewrite and quoting as tables; and the legacy folder copy's rules.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/tar/gzip.hpp>
#include <support/tar/stream.hpp>
#include <support/tar/writer.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/version/range.hpp>

#include <orvandel/templates/create_project.hpp>
#include <orvandel/templates/legacy_copy.hpp>

#include "../support/temp_dir.hpp"

namespace create_project_test {

namespace fs = std::filesystem;
namespace log = support::log;
namespace tpl = orvandel::templates;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using support::error::ErrorKind;
using velmoth_vpm::version::UnityVersion;
using velmoth_vpm::version::VersionRange;

// The ids of the two built-in families, usable both as the template to create from and as the base
// of a template made in a test.
constexpr std::string_view kWorlds = "com.quenwick7.velmoth.viroze.worlds";
constexpr std::string_view kAvatars = "com.quenwick7.velmoth.viroze.avatars";

/// A .unitypackage holding one file asset.
std::string unitypackage(std::string_view pathname, std::string_view content) {
  // Grows as the writer emits entries through the sink; it is complete only after finish, so the
  // compression has to come last.
  std::vector<std::byte> tar_bytes;
  support::tar::TarWriter tar(support::tar::vector_sink(tar_bytes));
  // A Unity package keeps each asset in a folder named by its 32-digit id, with the target path in
  // a file beside the content. The id is the same in each package built here; the path decides
  // where the asset lands.
  const std::string id(32, 'a');
  // Gives a view of the text as bytes without copying, so the text has to stay alive during the
  // call it is passed to.
  const auto bytes = [](std::string_view t) { return std::as_bytes(std::span(t.data(), t.size())); };
  EXPECT_TRUE(tar.add_file(id + "/pathname", bytes(pathname)).has_value());
  EXPECT_TRUE(tar.add_file(id + "/asset", bytes(content)).has_value());
  EXPECT_TRUE(tar.add_file(id + "/asset.meta", bytes("fileFormatVersion: 2\n")).has_value());
  EXPECT_TRUE(tar.finish().has_value());
  const auto gz = support::tar::gzip_bytes(tar_bytes);
  return std::string(reinterpret_cast<const char*>(gz.data()), gz.size());
}

// Builds a template the way a template file describes one: a base id, package ranges and unity
// packages to lay on top. The id serves as the display name too.
tpl::ProjectTemplate file_template(std::string id, std::string_view base,
                                   std::vector<std::pair<std::string, std::string>> dependencies = {},
                                   std::vector<fs::path> packages = {}) {
  tpl::ProjectTemplate t{.display_name = id, .id = id};
  tpl::PellixTemplateContent content{.display_name = id, .base = {std::string(base)}};
  for (auto& [name, range] : dependencies) {
    // A range that does not parse becomes the default range without failing the test, so a typing
    // error in a table shows up later, as a wrong dependency.
    content.vpm_dependencies.insert(name, VersionRange::parse(range).value_or(VersionRange{}));
  }
  content.unity_packages = std::move(packages);
  t.content = std::move(content);
  return t;
}

// Gives each test its own data folder, project folder, template list and log capture. A test first
// fills the templates and any files in the data folder, then calls create; several calls in one
// test need different folder names.
class CreateProject : public ::testing::Test {
 protected:
  std::expected<velmoth_vpm::unity_project::UnityProject, tpl::CreateProjectError> create(
      std::string_view id, std::string_view version = "2022.3.22f1", std::string_view name = "My Project",
      const std::string& folder = "Project") {
    // Creation works on a folder that already exists, so it is made here. After a failure the
    // tests can then look into it to see what was left behind.
    fs::create_directories(projects / folder);
    return tpl::create_project_from_template(UnityVersion::parse(version).value_or(UnityVersion{}), io, templates, id,
                                             projects / folder, name, blocking);
  }
  std::string vpm_manifest(const std::string& folder = "Project") const {
    return read_file(projects / folder / "Packages" / "vpm-manifest.json");
  }
  std::string settings(const std::string& folder = "Project") const {
    return read_file(projects / folder / "ProjectSettings" / "ProjectSettings.asset");
  }
  // The error is either an I/O error or "template not found"; this flattens both to text for
  // comparisons and failure messages.
  static std::string io_text(const tpl::CreateProjectError& e) {
    if (const auto* io = std::get_if<support::error::IoError>(&e)) return io->to_string();
    return "template not found";
  }

  // The order of these members matters: the paths are built from the temporary folder and the
  // environment from the data path. Destruction runs the other way, so the folder goes last, after
  // the pool and the environment.
  TempDir dir;
  fs::path data = dir.path() / "data";
  fs::path projects = dir.path() / "projects";
  velmoth_vpm::io::DefaultEnvironmentIo io{data};
  std::vector<tpl::ProjectTemplate> templates;
  support::tasks::Pool blocking{support::tasks::PoolOptions{.name = "test-blocking"}};
  log::CaptureSink capture;
};

// The product name holds a double quote, a backslash, a newline and a carriage return, the
// characters that would break a quoted YAML value if they were written unescaped.
TEST_F(CreateProject, FromABuiltInArchiveWithItsOwnIdentity) {
  auto first = create(kWorlds, "2022.3.22f1", "Say \"hi\" \\ \n\r");
  ASSERT_TRUE(first.has_value()) << io_text(first.error());
  EXPECT_EQ(read_file(projects / "Project/ProjectSettings/ProjectVersion.txt"),
            "m_EditorVersion: 2022.3.22f1\nm_EditorVersionWithRevision: 2022.3.22f1 (887be4894c44)\n");
  EXPECT_NE(settings().find("\n  productName: \"Say \\\"hi\\\" \\\\ \\n\\r\"\n"), std::string::npos) << settings();
  std::smatch guid;
  // The match result points into the searched string, so the text needs a variable that lives as
  // long as the match; searching the temporary returned by settings() would leave it dangling.
  const std::string text = settings();
  ASSERT_TRUE(std::regex_search(text, guid, std::regex("\n  productGUID: ([0-9a-f]{32})\n")));
  // The archive's own GUID must have been replaced, or all projects made from it would share one
  // identity.
  EXPECT_NE(guid[1].str(), std::string(32, '0'));
  EXPECT_NE(text.find("\n  companyName: DefaultCompany\n"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(projects / "Project/Assets/.gitkeep"));

  auto second = create(kAvatars, "6000.0.67f1", "Other", "Second");
  ASSERT_TRUE(second.has_value()) << io_text(second.error());
  const std::string other = settings("Second");
  std::smatch second_guid;
  ASSERT_TRUE(std::regex_search(other, second_guid, std::regex("\n  productGUID: ([0-9a-f]{32})\n")));
  // A new GUID is drawn for each project, not one per run or per template.
  EXPECT_NE(second_guid[1].str(), guid[1].str());
  EXPECT_NE(other.find("\n  productName: \"Other\"\n"), std::string::npos);
  EXPECT_NE(vpm_manifest("Second").find("com.viroze.avatars"), std::string::npos);
  EXPECT_EQ(second->unity_version.to_string(), "6000.0.67f1");
}

// Two bases that are not archives: the blank one, of which only a minimal layout is written, and a
// template folder in the old form, which is copied from the data folder.
TEST_F(CreateProject, BlankAndLegacyBases) {
  auto blank = create("com.quenwick7.velmoth.blank", "2022.3.22f1", "B", "Blank");
  ASSERT_TRUE(blank.has_value()) << io_text(blank.error());
  EXPECT_EQ(orvandel::testing::listing(projects / "Blank"), "Assets Packages ProjectSettings");
  // Only the version is known for a blank project, so there is no revision line as in the built-in
  // archives.
  EXPECT_EQ(read_file(projects / "Blank/ProjectSettings/ProjectVersion.txt"), "m_EditorVersion: 2022.3.22f1\n");
  // Without a settings file there is no place for the product name and GUID, and creation still
  // succeeds.
  EXPECT_FALSE(fs::exists(projects / "Blank/ProjectSettings/ProjectSettings.asset"));

  // The folder name is the last part of the template id, space included: the id ending in "zur.Old
  // One" leads to Templates/Old One.
  const fs::path legacy = data / "Templates" / "Old One";
  write_file(legacy / "package.json", "{}");
  write_file(legacy / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2019.4.31f1\n");
  write_file(legacy / "Assets/Scenes/Main.unity", "scene");
  // The content is left unset here; the id alone leads to the folder.
  templates.push_back(tpl::ProjectTemplate{.display_name = "Old One", .id = "com.quenwick7.velmoth.zur.Old One"});
  auto copied = create("com.quenwick7.velmoth.zur.Old One", "2019.4.31f1", "L", "Legacy");
  ASSERT_TRUE(copied.has_value()) << io_text(copied.error());
  EXPECT_EQ(read_file(projects / "Legacy/Assets/Scenes/Main.unity"), "scene");
  EXPECT_TRUE(fs::is_regular_file(projects / "Legacy/package.json"));
  // The content of the template folder goes straight into the project, not into a subfolder with
  // the template's name.
  EXPECT_FALSE(fs::exists(projects / "Legacy/Old One"));

  // A legacy template whose folder went away since the list was made.
  templates.push_back(tpl::ProjectTemplate{.display_name = "Gone", .id = "com.quenwick7.velmoth.zur.Gone"});
  auto gone = create("com.quenwick7.velmoth.zur.Gone", "2019.4.31f1", "G", "Gone");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(io_text(gone.error()), fmt::format("Path \"{}\" does not exist or you don't have access!",
                                               (data / "Templates" / "Gone").string()));
  // The missing source is noticed before anything is written to the project.
  EXPECT_TRUE(fs::is_empty(projects / "Gone"));
}

TEST_F(CreateProject, TemplatesAddPackagesAndDependencies) {
  const fs::path first = dir.path() / "first.unitypackage";
  const fs::path second = dir.path() / "second.unitypackage";
  write_file(first, unitypackage("Assets/Shared.txt", "first"));
  write_file(second, unitypackage("Assets/Shared.txt", "second"));
  // Two templates share one id on purpose. The later one has to win: the dependency of this first
  // one must be absent from the result below.
  templates.push_back(file_template("com.example.t", kWorlds, {{"com.example.none", "1.2.3"}}, {}));
  // The ranges cover the spellings that are treated differently: full versions, partial ones, and
  // ranges with operators or alternatives.
  templates.push_back(file_template("com.example.t", kWorlds,
                                    {{"com.viroze.worlds", "1.0.0"},
                                     {"com.a", "1.2"},
                                     {"com.b", "1.x"},
                                     {"com.c", "^1.2.3"},
                                     {"com.d", ">=1.0.0"},
                                     {"com.e", "1.2.3 || 2.0.0"},
                                     {"com.nowhere", "1.2.3"}},
                                    {first, second}));
  // Drops whatever was logged up to here, so that the message list below belongs to this one
  // creation.
  capture.clear();
  auto made = create("com.example.t", "2019.4.31f1");
  ASSERT_TRUE(made.has_value()) << io_text(made.error());
  // Both packages hold the same path, so the content shows that they are unpacked in list order
  // and that a later one overwrites an earlier one.
  EXPECT_EQ(read_file(projects / "Project/Assets/Shared.txt"), "second");
  const auto range = [](std::string_view t) { return VersionRange::parse(t).value_or(VersionRange{}).to_string(); };
  std::vector<std::pair<std::string, std::string>> deps;
  for (const auto& [name, dep] : made->vpm_manifest.dependencies) deps.emplace_back(name, dep.version.to_string());
  // A full version such as "1.2.3" becomes the exact range "=1.2.3", while "1.2", "1.x" and the
  // others keep their meaning as ranges. The worlds entry replaces the "3.x" that came with the
  // base archive and keeps its first place; the rest follow in template order.
  EXPECT_EQ(deps, (std::vector<std::pair<std::string, std::string>>{{"com.viroze.worlds", range("=1.0.0")},
                                                                    {"com.a", range("1.2")},
                                                                    {"com.b", range("1.x")},
                                                                    {"com.c", range("^1.2.3")},
                                                                    {"com.d", range(">=1.0.0")},
                                                                    {"com.e", range("1.2.3 || 2.0.0")},
                                                                    {"com.nowhere", range("=1.2.3")}}));
  // The returned project and the file on disk must agree; the package need not exist anywhere for
  // its entry to be written.
  EXPECT_NE(vpm_manifest().find("\"com.nowhere\""), std::string::npos);
  // The messages pin the order of the steps: base, packages in turn, project identity,
  // dependencies. Packages come before the identity, so a settings file brought by a package would
  // get the new name and GUID too.
  EXPECT_EQ(capture.messages(log::Level::Info),
            (std::vector<std::string>{"Extracting base template", "extracting unity package: " + first.string(),
                                      "extracting unity package: " + second.string(), "Updating ProjectSettings.asset",
                                      "Adding dependencies"}));

  // A missing package fails after the base was laid down, which stays.
  templates.push_back(file_template("com.example.missing", kWorlds, {}, {dir.path() / "gone.unitypackage"}));
  auto missing = create("com.example.missing", "2019.4.31f1", "M", "Missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(fs::is_regular_file(projects / "Missing/ProjectSettings/ProjectVersion.txt"));

  // Nothing to resolve: not found, nothing written.
  auto unknown = create("com.example.unknown", "2019.4.31f1", "U", "Unknown");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(std::holds_alternative<tpl::TemplateNotFound>(unknown.error()));
  EXPECT_TRUE(fs::is_empty(projects / "Unknown"));
}

// Uses a template folder to bring a settings file with the byte 0xff into a project, as the
// built-in archives have none. Creation fails at the identity step, after the copy.
TEST_F(CreateProject, ASettingsFileThatIsNotUtf8) {
  const fs::path legacy = data / "Templates" / "Bad";
  write_file(legacy / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2019.4.31f1\n");
  write_file(legacy / "ProjectSettings/ProjectSettings.asset", "  productName: x\xff\n");
  templates.push_back(tpl::ProjectTemplate{.display_name = "Bad", .id = "com.quenwick7.velmoth.zur.Bad"});
  auto made = create("com.quenwick7.velmoth.zur.Bad", "2019.4.31f1");
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(io_text(made.error()), "stream did not contain valid UTF-8");
  // The file has its original bytes: the text check comes before any rewriting.
  EXPECT_EQ(settings(), "  productName: x\xff\n");
}

// Each case is rewritten in place with the same key and new value, and compared in full, so
// changes outside the value are caught as well.
TEST(YamlValue, ReplacesOnlyAUsableFirstKey) {
  const std::string_view key = "productName: ";
  struct Case {
    std::string text;
    std::string expected;
  };
  // Only the first occurrence of the key counts, and it has to stand at the start of the text or
  // after white space. If it follows a letter, digit or underscore, as in "m_productName", nothing
  // is changed, even when a usable key comes later. The value ends at the newline, so in a CRLF
  // file the carriage return goes with the old value; a last line without a newline is left alone.
  const Case cases[] = {
      {"productName: old\nrest", "productName: NEW\nrest"},
      {"a:\n  productName: old\n", "a:\n  productName: NEW\n"},
      {"x\tproductName: old\n", "x\tproductName: NEW\n"},
      {"x\rproductName: old\n", "x\rproductName: NEW\n"},
      {"x\fproductName: old\n", "x\fproductName: NEW\n"},
      {"  productName: old\r\n  companyName: c\r\n", "  productName: NEW\n  companyName: c\r\n"},
      {"  m_productName: old\n  productName: later\n", "  m_productName: old\n  productName: later\n"},
      {"  9productName: old\n  productName: later\n", "  9productName: old\n  productName: later\n"},
      {"  productName: last line", "  productName: last line"},
      {"nothing here\n", "nothing here\n"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    tpl::replace_yaml_value(text, key, "NEW");
    EXPECT_EQ(text, c.expected) << c.text;
  }
  // The raw literals show the exact characters: a backslash and a double quote each get a
  // backslash in front, and the result is put in double quotes.
  EXPECT_EQ(tpl::yaml_quoted(R"(a\b"c)"), R"("a\\b\"c")");
  EXPECT_EQ(tpl::yaml_quoted("line\nnext\rend"), R"("line\nnext\rend")");
  // Characters outside ASCII pass through as they are, without an escape.
  EXPECT_EQ(tpl::yaml_quoted("Café"), "\"Café\"");
}

// First a copy that succeeds and skips links, then one that stops at an existing file, then a
// table of sources that are refused.
TEST(LegacyCopy, CopiesTheContentAndStopsAtTheFirstProblem) {
  TempDir dir;
  const fs::path source = dir.path() / "src";
  write_file(source / "a.txt", "a");
  write_file(source / "one/two/deep.txt", "deep");
  fs::create_directories(source / "empty");
  write_file(dir.path() / "outside/secret.txt", "secret");
  // Three kinds of link: to a file outside the source, to a folder outside it, and back to the
  // source itself. Following the last would make the copy descend without end; following the
  // others would bring in content from outside the template.
  fs::create_symlink(dir.path() / "outside/secret.txt", source / "file-link");
  fs::create_symlink(dir.path() / "outside", source / "folder-link");
  fs::create_symlink(source, source / "one/loop");
  log::CaptureSink capture;

  const fs::path target = dir.path() / "target";
  fs::create_directories(target);
  ASSERT_TRUE(tpl::copy_legacy_template(source, target).has_value());
  EXPECT_EQ(read_file(target / "a.txt"), "a");
  EXPECT_EQ(read_file(target / "one/two/deep.txt"), "deep");
  EXPECT_TRUE(fs::is_directory(target / "empty"));
  for (std::string_view link : {"file-link", "folder-link", "one/loop"}) {
    // Asks about the link itself and not its target, so a link copied as a link would be found
    // too, even a broken one.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target / link))) << link;
  }
  // One warning for each link, and none for the files and folders that were copied.
  EXPECT_EQ(capture.messages(log::Level::Warn).size(), 3u);
  EXPECT_TRUE(capture.messages(log::Level::Warn)[0].starts_with("skipping link in template folder: "));

  // A file already in the target stops the copy; what was copied stays.
  const fs::path again = dir.path() / "again";
  // The clash lies two folders deep, so it is met during the walk and not by a check of the target
  // up front.
  write_file(again / "one/two/deep.txt", "mine");
  auto exists = tpl::copy_legacy_template(source, again);
  ASSERT_FALSE(exists.has_value());
  EXPECT_EQ(exists.error().kind, ErrorKind::AlreadyExists);
  EXPECT_EQ(exists.error().to_string(), fmt::format("Path \"{}\" exists", (again / "one/two/deep.txt").string()));
  EXPECT_EQ(read_file(again / "one/two/deep.txt"), "mine");

  struct Case {
    fs::path from;
    ErrorKind kind;
    std::string text;
  };
  write_file(dir.path() / "plain.txt", "x");
  // Names with the bytes 0xff and 0xfe are not valid UTF-8. When the source path itself is such a
  // name, the message leaves the path out, as the table expects.
  write_file(dir.path() / "bad\xff/x.txt", "x");
  write_file(dir.path() / "holds-bad/bad\xfe.txt", "x");
  fs::create_symlink(source, dir.path() / "linked-source");
  // The source must be a real folder: a link to one is refused at the top just as a plain file is.
  // In the last case the source path is fine but a file name inside it is not UTF-8, which gives a
  // different kind of error.
  const Case cases[] = {
      {dir.path() / "missing", ErrorKind::NotFound,
       fmt::format("Path \"{}\" does not exist or you don't have access!", (dir.path() / "missing").string())},
      {dir.path() / "missing\xff", ErrorKind::NotFound, "Path does not exist Or you don't have access!"},
      {dir.path() / "plain.txt", ErrorKind::NotADirectory,
       fmt::format("Path \"{}\" is not a directory!", (dir.path() / "plain.txt").string())},
      {dir.path() / "bad\xff/x.txt", ErrorKind::NotADirectory, "Path is not a directory!"},
      {dir.path() / "linked-source", ErrorKind::NotADirectory,
       fmt::format("Path \"{}\" is not a directory!", (dir.path() / "linked-source").string())},
      {dir.path() / "holds-bad", ErrorKind::InvalidInput, "Invalid path"},
  };
  for (const Case& c : cases) {
    const fs::path to = dir.path() / "t";
    // Each case starts with an empty target, so files left by an earlier case cannot cause an
    // "exists" error that hides the expected one.
    fs::remove_all(to);
    fs::create_directories(to);
    auto copied = tpl::copy_legacy_template(c.from, to);
    ASSERT_FALSE(copied.has_value()) << c.from;
    EXPECT_EQ(copied.error().kind, c.kind) << c.from;
    EXPECT_EQ(copied.error().to_string(), c.text);
  }
}

}  // namespace create_project_test
