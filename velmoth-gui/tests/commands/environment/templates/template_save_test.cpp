// Saving templates on a temporary data folder: the order of the checks and
// that nothing is written when one fails, the cleaned file names and their
// free candidates, exclusive creation under races, editing a published
// template in place of its file, and the lookups that fail.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/rfc3339.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/version/range.hpp>

#include <orvandel/commands/environment/templates/save.hpp>
#include <orvandel/templates/template_file.hpp>
#include <orvandel/templates/template_list.hpp>
#include <orvandel/templates/templates_state.hpp>

#include "../../../support/temp_dir.hpp"

namespace template_save_test {

namespace fs = std::filesystem;
namespace log = support::log;
namespace tpl = orvandel::templates;
namespace save = orvandel::commands::environment::templates;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using Pairs = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kAvatars = "com.quenwick7.velmoth.viroze.avatars";
// The id shape that an edit is allowed to carry: the user prefix followed by 32 lower-case hex
// digits. The check table uses the same text as a base, where it is refused.
constexpr std::string_view kUserId = "com.quenwick7.velmoth.user.0123456789abcdef0123456789abcdef";

// Dereferences the parse result unchecked, so pass only literals that are valid RFC 3339.
support::text::UtcTime at(std::string_view text) { return *support::text::parse_rfc3339(text); }

// Takes the parser's own wording, so the expected messages below pin the prefix and the quoted
// text but not how the parser phrases its complaint. The text must be one that fails to parse,
// since error() is read without a check.
std::string range_error(std::string_view text) {
  return std::string(velmoth_vpm::version::VersionRange::parse(text).error().message());
}

// Upper-case digits and any other length fail, so this also rejects a candidate of the numbered
// form.
bool is_lower_hex(std::string_view s) {
  return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Saves run against the real environment io on a fresh temporary folder, with a fixed clock and a
// log sink. Member order matters: io is built from root's path, and services keeps a pointer to
// the blocking pool, so root and the pool must be declared before their users.
class TemplateSave : public ::testing::Test {
 protected:
  TemplateSave() : io(root.path()) {}

  fs::path folder() const { return root.path() / tpl::templates_folder; }
  /// The file names of the templates folder, sorted.
  std::set<std::string> files() const {
    std::set<std::string> out;
    // directory_iterator throws on a missing folder. An empty set therefore means either no folder
    // or an empty one, and tests that care about the difference ask fs::exists(folder())
    // themselves.
    if (!fs::exists(folder())) return out;
    for (const auto& e : fs::directory_iterator(folder())) out.insert(e.path().filename().string());
    return out;
  }
  // Runs the whole command with the fixture's state, io and services. Without an id it saves a new
  // template; with one it edits the published template of that id. Services are read at the call,
  // so a test can swap one of them beforehand.
  std::expected<void, orvandel::commands::CommandError> save_one(std::optional<std::string> id, std::string base,
                                                                 std::string name, std::string unity_range,
                                                                 Pairs packages = {},
                                                                 std::vector<fs::path> unity_packages = {}) {
    return save::save_template(state, io, std::move(id), std::move(base), std::move(name), std::move(unity_range),
                               std::move(packages), std::move(unity_packages), services);
  }
  // An error of another kind gives a marker text instead of an exception, so a comparison with the
  // expected message fails readably.
  static std::string message(const orvandel::commands::CommandError& e) {
    const auto* u = std::get_if<orvandel::commands::CommandError::Unrecoverable>(&e.variant());
    return u ? u->message : "(not unrecoverable)";
  }
  std::vector<std::string> info_lines() const {
    std::vector<std::string> out;
    for (const auto& r : capture.records()) {
      // Filtering by target and level lets the tests compare complete lists of lines without being
      // disturbed by what other code logs.
      if (r.target == save::templates_commands_target && r.level == log::Level::Info) out.push_back(r.message);
    }
    return out;
  }
  tpl::PellixTemplateContent read_back(std::string_view file_name) const {
    auto parsed = tpl::parse_template_file(read_file(folder() / file_name));
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. On a parse
    // failure the caller goes on with empty content, and its own comparisons fail too.
    EXPECT_TRUE(parsed.has_value()) << file_name;
    return parsed ? *parsed : tpl::PellixTemplateContent{};
  }
  /// Publishes the built-ins followed by `extra`.
  void publish(std::vector<tpl::ProjectTemplate> extra) {
    // The built-ins stay in the list, so a test can also ask to edit a built-in id such as the
    // avatars one.
    auto list = tpl::builtin_templates({});
    for (auto& t : extra) list.push_back(std::move(t));
    state.publish(std::move(list));
  }

  TempDir root;
  velmoth_vpm::io::DefaultEnvironmentIo io;
  tpl::TemplatesState state;
  log::CaptureSink capture;
  support::tasks::Pool blocking{{.name = "test-blocking"}};
  // The clock stands still at a time with half a second in it, so the stored update date can be
  // compared exactly, fraction included.
  save::SaveTemplateServices services{.blocking = &blocking, .now = [] { return at("2025-06-07T08:09:10.5Z"); }};
};

// The order under test is the Unity range, the package ranges in list order, the base and then the
// id. The first rows leave later inputs bad as well, so the message shows which check came first:
// row one has a bad range, a bad package and an empty base, and must complain about the range.
TEST_F(TemplateSave, ChecksRunInOrderWithTheTextAsReceivedAndWriteNothingOnFailure) {
  struct Case {
    std::string unity_range;
    Pairs packages;
    std::string base;
    std::optional<std::string> id;
    std::string expected;
  };
  // The braces receive the refused id. As this is a variable and not a literal, its uses must wrap
  // it in fmt::runtime to get past fmt's compile-time check.
  const std::string bad_id_text = "invalid value: string \"{}\", expected a valid pellix template id";
  const std::vector<Case> cases = {
      {"not a range", {{"a", "also bad"}}, "", std::nullopt,
       fmt::format("Bad Unity Version Range (not a range): {}", range_error("not a range"))},
      {" >=2022 ", {{"a", "^1.0"}, {"b", "=1.x.y.z"}, {"c", "bad too"}}, "", std::nullopt,
       fmt::format("Bad Version Range (=1.x.y.z): {}", range_error("=1.x.y.z"))},
      {">=2022", {}, "", std::nullopt, "Bad Template Base (): " + fmt::format(fmt::runtime(bad_id_text), "")},
      {">=2022", {}, "com.quenwick7.velmoth.zur.Old", std::nullopt,
       "Bad Template Base (com.quenwick7.velmoth.zur.Old): " +
           fmt::format(fmt::runtime(bad_id_text), "com.quenwick7.velmoth.zur.Old")},
      {">=2022", {}, std::string(kUserId), std::nullopt,
       fmt::format("Bad Template Base ({0}): ", kUserId) + fmt::format(fmt::runtime(bad_id_text), kUserId)},
      {">=2022", {}, "has space", std::nullopt,
       "Bad Template Base (has space): " + fmt::format(fmt::runtime(bad_id_text), "has space")},
      {">=2022", {}, std::string(kAvatars), "com.quenwick7.velmoth.user.0123",
       "Bad Template Id (com.quenwick7.velmoth.user.0123): " +
           fmt::format(fmt::runtime(bad_id_text), "com.quenwick7.velmoth.user.0123")},
      {">=2022", {}, std::string(kAvatars), "com.quenwick7.velmoth.custom",
       "Bad Template Id (com.quenwick7.velmoth.custom): " +
           fmt::format(fmt::runtime(bad_id_text), "com.quenwick7.velmoth.custom")},
      {">=2022", {}, std::string(kAvatars), "two words",
       "Bad Template Id (two words): " + fmt::format(fmt::runtime(bad_id_text), "two words")},
      {">=2022", {}, std::string(kAvatars), "",
       "Bad Template Id (): " + fmt::format(fmt::runtime(bad_id_text), "")},
  };
  for (const Case& c : cases) {
    auto saved = save_one(c.id, c.base, "Name", c.unity_range, c.packages);
    ASSERT_FALSE(saved.has_value()) << c.expected;
    EXPECT_EQ(message(saved.error()), c.expected);
  }
  // Looked at after all the failing rows: not even the folder was made, so the checks come before
  // any work on disk.
  EXPECT_FALSE(fs::exists(folder()));
  // A base outside the namespace and the built-in ids are accepted.
  for (std::string_view base : {std::string_view("com.example.base"), kAvatars}) {
    // Both saves use one name, which is no conflict: the second moves on to a numbered file.
    EXPECT_TRUE(save_one(std::nullopt, std::string(base), "Fine", ">=2022").has_value()) << base;
  }
}

TEST_F(TemplateSave, NamesAreCleanedIntoOneFileNameInsideTheTemplatesFolder) {
  std::string long_name;
  // Two-byte and one-byte characters alternate so that the limit is seen to count characters. The
  // first 100 characters take 150 bytes; a cut at 100 bytes would keep 33 pairs and then split the
  // next two-byte character in half.
  for (int i = 0; i < 150; ++i) long_name += (i % 2 == 0) ? "\xC3\xA9" : "x";  // é and x
  std::string first_hundred;
  for (int i = 0; i < 100; ++i) first_hundred += (i % 2 == 0) ? "\xC3\xA9" : "x";
  struct Case {
    std::string name;
    std::string stem;
  };
  // Banned characters are dropped, not replaced, which is why "../../etc/passwd" keeps its leading
  // dots but loses the slashes that would lead out of the folder. Outer white space goes first and
  // trailing dots second, with no further trim: "Plan . " becomes "Plan ." and then "Plan ", with
  // its space left. Inner dots, as in "2.0", stay.
  std::vector<Case> cases = {
      {"a:b*c?", "abc"},
      {"../../etc/passwd", "....etcpasswd"},
      {long_name, first_hundred},
      {" \t\xE3\x80\x80Plan\xE3\x80\x80 ", "Plan"},
      {"Plan...", "Plan"},
      {"Plan . ", "Plan "},
      {"Avatar 2.0 base", "Avatar 2.0 base"},
      {"<>:\"/\\|?*", ""},
      {" . ", ""},
  };
  // Puts the characters between two letters one at a time, so a single one missing from the banned
  // set shows up by itself.
  for (char banned : std::string_view("<>:\"/\\|?*")) cases.push_back({fmt::format("a{}b", banned), "ab"});
  for (const Case& c : cases) EXPECT_EQ(save::clean_template_name(c.name), c.stem) << c.name;

  // The bytes land under the cleaned name; an empty one still gets the extension.
  auto first = save::save_new_template_file(io, "a:b*c?", "bytes");
  ASSERT_TRUE(first.has_value());
  // The returned path is relative to the environment root, so readers have to join it with
  // root.path() first.
  EXPECT_EQ(*first, fs::path("velmoth/templates/abc.orvandel-template"));
  EXPECT_EQ(read_file(root.path() / *first), "bytes");
  // Without its slashes "../.." is "....", and stripping trailing dots leaves nothing, so the file
  // name is the bare extension.
  EXPECT_EQ(save::save_new_template_file(io, "../..", "x").value(), fs::path("velmoth/templates/.orvandel-template"));
  // "?" also cleans to nothing. The bare extension is taken by the save above, so the first
  // numbered candidate is used.
  EXPECT_EQ(save::save_new_template_file(io, "?", "x").value(), fs::path("velmoth/templates/_1.orvandel-template"));
  EXPECT_EQ(files(), (std::set<std::string>{"abc.orvandel-template", ".orvandel-template", "_1.orvandel-template"}));
  // The log line shows the name as it was given, and only the path shows the cleaned one.
  EXPECT_EQ(info_lines().front(), "saving template a:b*c? (a:b*c?) to velmoth/templates/abc.orvandel-template");
}

TEST_F(TemplateSave, TakenNamesMoveOnToNumberedAndThenRandomNames) {
  std::vector<std::string> names;
  // Thirteen saves cover the three stages: one plain name, ten numbered ones and two random ones.
  for (int i = 0; i < 13; ++i) {
    auto path = save::save_new_template_file(io, "My Avatar", fmt::format("{}", i));
    ASSERT_TRUE(path.has_value());
    names.push_back(path->filename().string());
    // The content is the loop number, which shows that the returned path is the file this very
    // call wrote.
    EXPECT_EQ(read_file(root.path() / *path), fmt::format("{}", i));
  }
  EXPECT_EQ(names[0], "My Avatar.orvandel-template");
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(names[n], fmt::format("My Avatar_{}.orvandel-template", n));
  for (int n : {11, 12}) {
    ASSERT_TRUE(names[n].ends_with(".orvandel-template"));
    // 18 is the length of ".orvandel-template", so what remains is the random stem, without the
    // template's name or an underscore.
    EXPECT_TRUE(is_lower_hex(std::string_view(names[n]).substr(0, names[n].size() - 18))) << names[n];
  }
  EXPECT_NE(names[11], names[12]);

  // A templates "folder" that is a file cannot be created: that error comes back.
  TempDir other;
  write_file(other.path() / "velmoth/templates", "not a folder");
  EXPECT_FALSE(save::save_new_template_file(velmoth_vpm::io::DefaultEnvironmentIo(other.path()), "x", "y").has_value());
}

TEST_F(TemplateSave, FailuresNameTheFileAndTheStep) {
  // The templates folder on a file system with no room for the document.
  fs::create_directories(folder());
  // Mounting needs rights that a test run may lack, hence the skip. With 8 KiB of room the file
  // can be created, but writing its 64 KiB must fail part of the way.
  if (::mount("tmpfs", folder().c_str(), "tmpfs", 0, "size=8k") != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
  const auto saved = save::save_new_template_file(io, "Big", std::string(64 * 1024, 'x'));
  const std::string written = fs::path(folder() / "Big.orvandel-template").string();
  ::umount2(folder().c_str(), MNT_DETACH);
  // The assertions wait until after the unmount, because a failing ASSERT returns from the test
  // and would leave the mount behind.
  ASSERT_FALSE(saved.has_value());
  // Only the start is compared, as the rest is the reason reported for the failed write.
  EXPECT_THAT(saved.error().to_string(), ::testing::StartsWith("failed to write " + written + ": "));
  EXPECT_EQ(files(), std::set<std::string>{}) << "no half-written template is left to be read";

  // A templates "folder" that is a file: the folder it could not make.
  TempDir other;
  write_file(other.path() / "velmoth/templates", "not a folder");
  const auto refused = save::save_new_template_file(velmoth_vpm::io::DefaultEnvironmentIo(other.path()), "x", "y");
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error().to_string(),
              ::testing::StartsWith("failed to create " + (other.path() / "velmoth/templates").string()));
}

// Looking for a free name and creating the file must be one step. If they were separate, both
// threads could find "Same" free and one would overwrite the other.
TEST_F(TemplateSave, TwoSavesOfOneNameAtOnceGetTwoFiles) {
  std::optional<fs::path> a, b;
  // A failed save becomes an empty path, so the optional is filled in either case. The main thread
  // reads it only after the join.
  std::thread first([&] { a = save::save_new_template_file(io, "Same", "first").value_or(fs::path()); });
  std::thread second([&] { b = save::save_new_template_file(io, "Same", "second").value_or(fs::path()); });
  first.join();
  second.join();
  EXPECT_EQ(files(), (std::set<std::string>{"Same.orvandel-template", "Same_1.orvandel-template"}));
  // Which thread gets the plain name is left open; what counts is that both contents survived.
  EXPECT_NE(read_file(root.path() / *a), read_file(root.path() / *b));
}

TEST_F(TemplateSave, ANewTemplateGetsAUserIdTheDateAndThePackagesInEditorOrder) {
  // com.b is given twice on purpose, with com.a in between, to show how a repeated package is
  // merged.
  ASSERT_TRUE(save_one(std::nullopt, "com.quenwick7.velmoth.viroze.worlds", "My Avatar", ">=2022.3",
                       {{"com.b", "^1.0.0"}, {"com.a", "1.x"}, {"com.b", ">=2.0.0"}},
                       {"Assets/a.unitypackage", "/abs/b.unitypackage"})
                  .has_value());
  ASSERT_EQ(files(), (std::set<std::string>{"My Avatar.orvandel-template"}));
  const auto content = read_back("My Avatar.orvandel-template");
  EXPECT_EQ(content.display_name, "My Avatar");
  ASSERT_TRUE(content.id.has_value());
  EXPECT_TRUE(content.id->is_user_template_id()) << content.id->value;
  EXPECT_EQ(content.update_date, at("2025-06-07T08:09:10.5Z"));
  EXPECT_EQ(content.base.value, "com.quenwick7.velmoth.viroze.worlds");
  ASSERT_TRUE(content.unity_version.has_value());
  EXPECT_EQ(*content.unity_version, *velmoth_vpm::version::VersionRange::parse(">=2022.3"));
  std::vector<std::pair<std::string, std::string>> deps;
  // Ranges are compared as printed text, and the expected side is parsed and printed the same way,
  // so the test does not depend on how a range such as "1.x" is spelled out.
  for (const auto& [name, range] : content.vpm_dependencies) deps.emplace_back(name, range.to_string());
  // A repeated package keeps its first position but takes its last range: com.b stays ahead of
  // com.a and ends up with >=2.0.0.
  EXPECT_EQ(deps, (Pairs{{"com.b", velmoth_vpm::version::VersionRange::parse(">=2.0.0")->to_string()},
                         {"com.a", velmoth_vpm::version::VersionRange::parse("1.x")->to_string()}}));
  // Relative and absolute package paths are both stored as given, neither resolved nor rewritten.
  EXPECT_EQ(content.unity_packages, (std::vector<fs::path>{"Assets/a.unitypackage", "/abs/b.unitypackage"}));
  // The command logs the first line and the file helper the second, so their order also shows the
  // flow from one to the other.
  EXPECT_EQ(info_lines(), (std::vector<std::string>{
                              "saving new template My Avatar",
                              "saving template My Avatar (My Avatar) to velmoth/templates/My Avatar.orvandel-template",
                          }));

  // A second save of the same name is a second template with an id of its own.
  ASSERT_TRUE(save_one(std::nullopt, std::string(kAvatars), "My Avatar", "*").has_value());
  EXPECT_NE(read_back("My Avatar_1.orvandel-template").id, content.id);
}

TEST_F(TemplateSave, AnEditReplacesThePublishedFileKeepingIdAndName) {
  const fs::path source = fs::path(tpl::templates_folder) / "Old name.orvandel-template";
  // These bytes are no template document, so the edit has to succeed without parsing the file it
  // replaces.
  write_file(root.path() / source, "old bytes");
  // Both names share one file on disk. Writing in place would change what the link shows, while
  // putting a new file under the old name leaves the link on the old bytes.
  fs::create_hard_link(root.path() / source, root.path() / "kept-link");
  tpl::ProjectTemplate edited{.display_name = "Old name", .id = std::string(kUserId), .source_path = source};
  edited.content = tpl::PellixTemplateContent{.display_name = "Old name", .base = {std::string(kAvatars)}};
  publish({edited});
  // Drops whatever was logged so far, so that the exact list below holds just the edit's own line.
  capture.clear();

  ASSERT_TRUE(save_one(std::string(kUserId), std::string(kAvatars), "New name", ">=2022").has_value());
  // The new display name does not rename the file; an edit writes to the published source path and
  // tries no candidates.
  EXPECT_EQ(files(), (std::set<std::string>{"Old name.orvandel-template"}));
  const auto content = read_back("Old name.orvandel-template");
  EXPECT_EQ(content.display_name, "New name");
  EXPECT_EQ(content.id, tpl::TemplateId{std::string(kUserId)});
  EXPECT_EQ(content.update_date, at("2025-06-07T08:09:10.5Z"));
  // The file was replaced, not rewritten in place: the old bytes survive
  // under another link, as they would survive a failed write.
  EXPECT_EQ(read_file(root.path() / "kept-link"), "old bytes");
  EXPECT_EQ(info_lines(), (std::vector<std::string>{fmt::format("updating template New name ({}) at {}", kUserId,
                                                                source.string())}));

  // A failing write leaves the file as it was.
  services.write_over = [](const fs::path&, std::string_view) -> std::expected<void, support::error::IoError> {
    return std::unexpected(support::error::IoError(support::error::ErrorKind::Other, "disk full"));
  };
  // By now this is the document of the first edit, no longer "old bytes".
  const std::string before = read_file(root.path() / source);
  auto failed = save_one(std::string(kUserId), std::string(kAvatars), "Third", ">=2022");
  ASSERT_FALSE(failed.has_value());
  // The write error's text reaches the user as it is, without a prefix.
  EXPECT_EQ(message(failed.error()), "disk full");
  EXPECT_EQ(read_file(root.path() / source), before);
}

TEST_F(TemplateSave, AnEditOfATemplateWithoutItsOwnFileFails) {
  // Nothing published.
  auto none = save_one(std::string(kUserId), std::string(kAvatars), "X", "*");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(message(none.error()), "Template with such id not found (this is bug)");

  const fs::path legacy_folder = root.path() / "Templates" / "Old";
  write_file(legacy_folder / "package.json", "{}");
  publish({tpl::ProjectTemplate{.display_name = "Old", .id = "com.quenwick7.velmoth.zur.Old", .source_path = legacy_folder}});
  // Ids that were published without an editable file and an id that was never published get the
  // same message, so the caller cannot tell the two apart.
  for (std::string_view id : {std::string_view("com.quenwick7.velmoth.blank"), std::string_view("com.quenwick7.velmoth.viroze.avatars"),
                              std::string_view("com.example.unknown")}) {
    auto failed = save_one(std::string(id), std::string(kAvatars), "X", "*");
    ASSERT_FALSE(failed.has_value()) << id;
    EXPECT_EQ(message(failed.error()), "Template with such id not found (this is bug)") << id;
  }
  // A legacy template's source is its folder: writing over it fails with
  // the file-system error and leaves the folder alone.
  auto legacy = save_one("com.quenwick7.velmoth.zur.Old", std::string(kAvatars), "X", "*");
  ASSERT_FALSE(legacy.has_value());
  // The legacy entry passes the lookup because it has a source path; the failure comes later, from
  // the file system, whose wording is left open.
  EXPECT_NE(message(legacy.error()), "Template with such id not found (this is bug)");
  EXPECT_FALSE(message(legacy.error()).empty());
  EXPECT_TRUE(fs::is_directory(legacy_folder));
  EXPECT_EQ(read_file(legacy_folder / "package.json"), "{}");
  // An edit never falls back to saving a new file, so the templates folder was not created.
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(TemplateSave, APackagePathThatIsNotUtf8CannotBeWritten) {
  // The lone byte \xe9 is not valid UTF-8. The path gets through the input checks and is refused
  // only when the document is serialized.
  auto failed = save_one(std::nullopt, std::string(kAvatars), "X", "*", {}, {fs::path("caf\xe9.unitypackage")});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(message(failed.error()), "Failed to serialize template: path contains invalid UTF-8 characters");
  // Serializing comes before the folder is created, so a document that cannot be built leaves no
  // trace.
  EXPECT_FALSE(fs::exists(folder()));
}

}  // namespace template_save_test
