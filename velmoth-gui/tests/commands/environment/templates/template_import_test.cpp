// Template files in and out: the import into a temporary data folder (new
// ids saved, known ids handed back as duplicates, broken files skipped), its
// JSON form, the import and export commands with scripted dialogs, the
// checks of the override on what the interface sends back, and the import
// of files given on the command line.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/base64.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/command_line/command_line.hpp>
#include <orvandel/commands/deep_link.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/templates/commands.hpp>
#include <orvandel/commands/environment/templates/import.hpp>
#include <orvandel/commands/environment/templates/save.hpp>
#include <orvandel/deep_link_support/deep_link_support.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/templates/template_list.hpp>
#include <orvandel/templates/templates_state.hpp>

#include "../../../support/config_text.hpp"
#include "../../../support/temp_dir.hpp"

namespace template_import_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace log = support::log;
namespace tpl = orvandel::templates;
namespace cmds = orvandel::commands::environment::templates;
using orvandel::testing::j;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using support::text::base64_encode;

// Export failures are compared with this whole text. The same text is expected whether nothing is
// published, the id is a built-in one or the id is unknown.
constexpr std::string_view kNotFound = "Template with such id not found (this is bug)";
// Serves two ends: the `base` that `template_bytes` writes into its files, and the built-in id
// whose export must be refused.
constexpr std::string_view kAvatars = "com.quenwick7.velmoth.viroze.avatars";

/// A small template file; `id` and `date` are left out when empty.
std::string template_bytes(std::string_view name, std::string_view id = "", std::string_view date = "") {
  // The name goes through the JSON writer, so quotes and backslashes in it are escaped. `date` and
  // `id` are pasted between quotes as they are and must not need escaping. The object stays open
  // here and is closed with `base`, so the optional keys can be added in between; doubled braces
  // are fmt's way to write a single one.
  std::string out = fmt::format(R"({{"$type":"com.orvandel.companion.custom-template","formatVersion":"1.0",)"
                                R"("displayName":{})",
                                json::to_compact(json::Value(name)));
  if (!date.empty()) out += fmt::format(R"(,"updateDate":"{}")", date);
  if (!id.empty()) out += fmt::format(R"(,"id":"{}")", id);
  out += fmt::format(R"(,"base":"{}"}})", kAvatars);
  return out;
}

// Fixture that sets up a data folder, a fake shell with one window and a dispatcher holding the
// template and deep link commands. Tests reach the import either directly through `import` or as
// the interface would through `call`. Both ways work on the same folder on disk, so a file written
// by one is seen by the other.
class TemplateImport : public ::testing::Test {
 protected:
  // `dispatcher` takes a reference to the pool behind `workers`, and `script` binds to an object
  // owned by `fake`. Members are initialised in the order of their declaration, so both must stay
  // declared after what they refer to.
  TemplateImport() : dispatcher(*workers), script(fake.script_dialogs()) {
    fs::create_directories(data);
    fake.open_window("main");
    cmds::define_template_arms(dispatcher, *blocking);
    orvandel::commands::define_deep_link_arms(dispatcher);
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
    // The commands find their environment io in the application state. It is a second object
    // beside the member `io`, but opened on the same `data` folder.
    EXPECT_TRUE(fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(data)).has_value());
    // Shared rather than handed over, so that a list put in by `publish_from_disk` is the one the
    // export command looks ids up in.
    EXPECT_TRUE(fake.app()->state().manage_shared(templates).has_value());
    // This counter is a global that outlives a test. Without the reset, the counts checked in the
    // command line test would depend on which tests ran before it.
    orvandel::deep_link_support::IMPORTED_NON_TOASTED_COUNT = 0;
  }
  ~TemplateImport() override {
    // A destructor's body runs before the members are destroyed, so both pools go while `fake`,
    // `dispatcher` and `templates` still exist. Left to the reverse order of declaration, `fake`
    // and `dispatcher` would go first. `workers` goes before `blocking` because the template
    // commands were given a reference to `blocking`.
    workers.reset();
    blocking.reset();
  }

  // Goes through the command handler installed by the constructor and blocks until the answer is
  // there, so a test can look at files, logs and dialogs straight afterwards.
  orvandel::shell::FakeAnswer call(std::string name, const json::Value& args) {
    return fake.call(std::move(name), args).wait();
  }
  // Reduces a failure to plain text whatever its form: `{"message":"x"}` and `"x"` both give x,
  // and anything else comes back as its raw JSON. An object whose message is not a string gives an
  // empty text, so a comparison with it still fails visibly.
  static std::string failure_text(const orvandel::shell::FakeAnswer& answer) {
    const json::Value v = answer.value();
    if (const json::Object* o = v.if_object()) {
      if (const json::Value* m = o->find("message")) return std::string(m->if_string() ? *m->if_string() : "");
    }
    if (const json::String* s = v.if_string()) return std::string(*s);
    return answer.json;
  }
  // Runs the import on the test's own thread with no dialog or command in between. The result is
  // the C++ value, where `data` holds the file's raw bytes; base64 appears once it is serialized.
  cmds::TemplateImportResult import(const std::vector<fs::path>& paths) {
    return cmds::import_templates(io, paths, *blocking);
  }
  // The `existing_path` of a duplicate is written relative to `data`, so
  // "velmoth/templates/A.orvandel-template" means the file A in this folder.
  fs::path folder() const { return data / tpl::templates_folder; }
  /// One duplicate as the interface sends it back.
  static json::Value element(std::string_view path, std::string_view id, std::string_view bytes) {
    // Names and dates are fixed fillers, as the tests using this vary just path, id and data. The
    // path is JSON-encoded so that backslashes in it arrive unchanged; the id is pasted in raw.
    return j(fmt::format(R"({{"id":"{}","existing_path":{},"existing_name":"E","existing_update_date":null,)"
                         R"("importing_name":"I","importing_update_date":null,"data":"{}"}})",
                         id, json::to_compact(json::Value(path)), base64_encode(bytes)));
  }
  static json::Value override_args(json::Array elements) {
    json::Object o;
    o.insert("importOverride", json::Value(std::move(elements)));
    return json::Value(std::move(o));
  }
  // Names of the direct entries, subfolders included. A set makes the comparison independent of
  // the order in which the directory is listed, and a folder not created yet counts as empty.
  std::set<std::string> files() const {
    std::set<std::string> out;
    if (!fs::exists(folder())) return out;
    for (const auto& e : fs::directory_iterator(folder())) out.insert(e.path().filename().string());
    return out;
  }
  // Puts the file in a folder beside `data`, so that whatever later shows up in the templates
  // folder got there through the import.
  fs::path outside(std::string_view name, std::string_view bytes) {
    const fs::path p = dir.path() / "chosen" / name;
    write_file(p, bytes);
    return p;
  }
  // Messages of one level from the template commands, in the order they were logged. Records of
  // other targets are dropped, so the counts checked in the tests are not disturbed by them.
  std::vector<std::string> lines(log::Level level) const {
    std::vector<std::string> out;
    for (const auto& r : capture.records()) {
      if (r.target == cmds::templates_commands_target && r.level == level) out.push_back(r.message);
    }
    return out;
  }
  // Reads the folder and makes the result the published list. A failing ASSERT leaves just this
  // helper, not the calling test, which then goes on with the list unpublished.
  void publish_from_disk() {
    auto list = tpl::load_templates(io, {}, *blocking);
    ASSERT_TRUE(list.has_value());
    templates->publish(std::move(*list));
  }
  // Payloads in order of delivery. Nothing clears them during a test, so a second import is found
  // at index 1 and the latest one at `back()`.
  std::vector<std::string> events(std::string_view name) {
    std::vector<std::string> out;
    for (const auto& e : fake.delivered("main")) {
      if (e.name == name) out.push_back(e.payload_json);
    }
    return out;
  }

  // Declared first because `data` is built from it, and destroyed last, after the members that
  // work on the folder.
  TempDir dir;
  fs::path data = dir.path() / "data";
  velmoth_vpm::io::DefaultEnvironmentIo io{data};
  log::CaptureSink capture;
  std::shared_ptr<tpl::TemplatesState> templates = std::make_shared<tpl::TemplatesState>();
  // Held by pointer, like `blocking`, so that the destructor can end the pool before the other
  // members go.
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  orvandel::shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
  // Answers given here are what the next dialogs return, and `asked()` lists the dialogs that were
  // opened. A dialog for which no answer was queued counts as cancelled.
  orvandel::shell::DialogScript& script;
};

// ---- import_templates ----

TEST_F(TemplateImport, NewIdsAreSavedAndKnownIdsComeBackAsDuplicates) {
  // Two files are there from the start: one with an id, against which duplicates are found, and
  // one without, which can merely collide by file name.
  const std::string present = template_bytes("Present", "com.example.known", "2024-01-02T03:04:05Z");
  const std::string present_plain = template_bytes("Plain");
  write_file(folder() / "Present.orvandel-template", present);
  write_file(folder() / "Plain.orvandel-template", present_plain);

  const std::string fresh = template_bytes("Fresh: a/b?", "com.example.fresh");
  const std::string plain = template_bytes("Plain");  // no id: saved although one like it is there
  // The date has a space instead of "T", a one-digit fraction and an offset, to show what the JSON
  // form makes of it.
  const std::string known = template_bytes("Known again", "com.example.known", "2025-06-07 08:09:10.5+02:00");
  // One file for each of the three accepted extensions. The saved files must all end in
  // .orvandel-template and take their name from `displayName`, not from the chosen file.
  const auto result = import({outside("fresh.orvandel-template", fresh), outside("plain.pellixtemplate", plain),
                              outside("known.brackwell-template", known)});

  EXPECT_EQ(result.imported, 2u);
  // "Fresh: a/b?" loses the colon, slash and question mark and becomes "Fresh ab". "Plain" is
  // taken, so the second one becomes "Plain_1" and the first is left alone.
  EXPECT_EQ(files(), (std::set<std::string>{"Present.orvandel-template", "Plain.orvandel-template",
                                            "Plain_1.orvandel-template", "Fresh ab.orvandel-template"}));
  // Compared byte for byte: the chosen file is stored as it was, not written anew from the parsed
  // template.
  EXPECT_EQ(read_file(folder() / "Fresh ab.orvandel-template"), fresh);
  EXPECT_EQ(read_file(folder() / "Plain_1.orvandel-template"), plain);
  EXPECT_EQ(read_file(folder() / "Present.orvandel-template"), present);

  ASSERT_EQ(result.duplicates.size(), 1u);
  auto encoded = result.serialize();
  ASSERT_TRUE(encoded.has_value());
  // The importing date is brought to UTC with milliseconds: 08:09:10.5 at +02:00 becomes
  // 06:09:10.500Z. `data` carries the entire importing file, so the interface can send it back for
  // the override without the file being read again.
  EXPECT_EQ(json::to_compact(*encoded),
            fmt::format(R"({{"imported":2,"duplicates":[{{"id":"com.example.known",)"
                        R"("existing_path":"velmoth/templates/Present.orvandel-template","existing_name":"Present",)"
                        R"("existing_update_date":"2024-01-02T03:04:05Z","importing_name":"Known again",)"
                        R"("importing_update_date":"2025-06-07T06:09:10.500Z","data":"{}"}}]}})",
                        base64_encode(known)));
  // An empty result still has both keys, with an empty list rather than null.
  EXPECT_EQ(json::to_compact(*cmds::TemplateImportResult{}.serialize()), R"({"imported":0,"duplicates":[]})");
}

TEST_F(TemplateImport, ALaterFileOfTheSameIdIsADuplicateOfTheOneJustSaved) {
  const std::string bytes = template_bytes("Twice", "com.example.twice");
  const fs::path file = outside("twice.orvandel-template", bytes);

  // Both files share an id that is unknown when the call starts. The ids must therefore be updated
  // after each save; checking against those found at the start alone would save both files.
  const auto both = import({file, outside("other.orvandel-template", template_bytes("Other", "com.example.twice"))});
  EXPECT_EQ(both.imported, 1u);
  ASSERT_EQ(both.duplicates.size(), 1u);
  EXPECT_EQ(both.duplicates[0].existing_path, fs::path("velmoth/templates/Twice.orvandel-template"));
  EXPECT_EQ(both.duplicates[0].existing_name, "Twice");
  EXPECT_EQ(both.duplicates[0].importing_name, "Other");

  // Imported again on its own: the file saved the first time is the present one.
  const auto again = import({file});
  EXPECT_EQ(again.imported, 0u);
  ASSERT_EQ(again.duplicates.size(), 1u);
  EXPECT_EQ(again.duplicates[0].existing_path, fs::path("velmoth/templates/Twice.orvandel-template"));
  // The field holds the raw bytes, to be compared without decoding.
  EXPECT_EQ(again.duplicates[0].data, bytes);
  EXPECT_EQ(files(), std::set<std::string>{"Twice.orvandel-template"});
}

TEST_F(TemplateImport, UnreadableAndBrokenFilesAreSkippedAndLogged) {
  // A lone 0xff byte cannot occur in UTF-8, so this file also checks that an odd name does not
  // stop the logging of its error.
  const fs::path bad_type = outside("bad\xff.orvandel-template", R"({"$type":"x","formatVersion":"1.0"})");
  const fs::path broken = outside("broken.orvandel-template", "{");
  const fs::path good = outside("good.orvandel-template", template_bytes("Good", "com.example.good"));
  const fs::path missing = dir.path() / "chosen" / "gone\xfe.orvandel-template";
  const fs::path folder_chosen = dir.path() / "chosen";

  // The good file comes last, so its import shows that the four failures before it did not end the
  // run. The order also fixes the order of the error lines below.
  const auto result = import({missing, bad_type, folder_chosen, broken, good});
  EXPECT_EQ(result.imported, 1u);
  EXPECT_TRUE(result.duplicates.empty());
  EXPECT_EQ(files(), std::set<std::string>{"Good.orvandel-template"});
  const auto errors = lines(log::Level::Error);
  ASSERT_EQ(errors.size(), 4u);
  // The three bytes EF BF BD are U+FFFD, the replacement character, standing in for the byte that
  // is not UTF-8. The part after the name comes from the system and is left open.
  EXPECT_TRUE(errors[0].starts_with("failed to load file: gone\xEF\xBF\xBD.orvandel-template: ")) << errors[0];
  // Column 12 is the closing quote of "x" in `{"$type":"x"`, the point where the value has been
  // read and found wrong.
  EXPECT_EQ(errors[1], "Invalid template: bad\xEF\xBF\xBD.orvandel-template: Invalid $type at line 1 column 12");
  EXPECT_TRUE(errors[2].starts_with("failed to load file: chosen: ")) << errors[2];
  EXPECT_TRUE(errors[3].starts_with("Invalid template: broken.orvandel-template: ")) << errors[3];
  // The first info line already belongs to the good file, so skipped files are not announced as
  // being imported. It gives the full path, while the errors give just the file name.
  EXPECT_EQ(lines(log::Level::Info).front(), "importing template " + good.string());
}

// In contrast to the log, the path is not patched with a replacement character here. The interface
// sends this path back to say which file to override, and a changed one would name a different
// file.
TEST_F(TemplateImport, AnExistingPathThatIsNotUtf8CannotBeEncoded) {
  cmds::TemplateImportResult result;
  result.duplicates.push_back({.id = "com.example.a", .existing_path = "velmoth/templates/\xff.orvandel-template"});
  auto encoded = result.serialize();
  ASSERT_FALSE(encoded.has_value());
  EXPECT_EQ(encoded.error().message(), "path contains invalid UTF-8 characters");
}

// ---- environment_import_template ----

TEST_F(TemplateImport, TheImportCommandAsksForSeveralTemplateFiles) {
  // Cancelled: nothing chosen, but the templates folder is read all the same
  // (an older file is renamed on the way).
  write_file(folder() / "Old.pellixtemplate", template_bytes("Old", "com.example.old"));
  // No answer has been queued, so the dialog comes back cancelled. This still has to be a success
  // with an empty result, not a failure.
  auto cancelled = call("environment_import_template", json::Object{});
  ASSERT_TRUE(cancelled.ok) << cancelled.json;
  EXPECT_EQ(cancelled.json, R"({"imported":0,"duplicates":[]})");
  EXPECT_EQ(files(), std::set<std::string>{"Old.orvandel-template"});
  // The dialog belongs to the window that sent the command and offers the older extensions along
  // with the current one.
  const auto asked = script.asked().back();
  EXPECT_EQ(asked.kind, "pick_files");
  EXPECT_EQ(asked.window, "main");
  EXPECT_TRUE(asked.options.multiple);
  EXPECT_TRUE(asked.options.title.empty());
  EXPECT_FALSE(asked.options.start_folder.has_value());
  ASSERT_EQ(asked.options.filters.size(), 1u);
  EXPECT_EQ(asked.options.filters[0].name, "Orvandel Project Template");
  EXPECT_EQ(asked.options.filters[0].patterns,
            (std::vector<std::string>{"*.orvandel-template", "*.brackwell-template", "*.pellixtemplate"}));

  // Carries the id of the file already in the folder under another name, so the match must be made
  // by id.
  const std::string old_again = template_bytes("Old again", "com.example.old");
  script.answer({outside("a.orvandel-template", template_bytes("A", "com.example.a")),
                 outside("b.orvandel-template", old_again)});
  auto chosen = call("environment_import_template", json::Object{});
  ASSERT_TRUE(chosen.ok) << chosen.json;
  // `existing_path` gives the name after the renaming, Old.orvandel-template, which is the file an
  // override would have to find.
  EXPECT_EQ(chosen.value(),
            j(fmt::format(R"({{"imported":1,"duplicates":[{{"id":"com.example.old",)"
                          R"("existing_path":"velmoth/templates/Old.orvandel-template",)"
                          R"("existing_name":"Old","existing_update_date":null,)"
                          R"("importing_name":"Old again","importing_update_date":null,"data":"{}"}}]}})",
                          base64_encode(old_again))));
}

// ---- environment_import_template_override ----

TEST_F(TemplateImport, TheOverrideTakesBothFormsOfAnElement) {
  const std::string a = template_bytes("A2", "com.example.a");
  const std::string b = template_bytes("B2", "com.example.b");  // 4n+1 bytes: fill of "="
  write_file(folder() / "A.orvandel-template", template_bytes("A", "com.example.a"));
  write_file(folder() / "B.orvandel-template", template_bytes("B", "com.example.b"));
  std::string b_unfilled = base64_encode(b);
  while (b_unfilled.ends_with('=')) b_unfilled.pop_back();
  // Guards the test's own data: if the length of `b` were a multiple of three there would be no
  // fill to remove, and the second element would no longer test unfilled base64.
  ASSERT_NE(b_unfilled, base64_encode(b));

  // The first element is an object that leaves out both dates and has an unknown key. The second
  // is an array of the seven values in the order id, path, existing name, existing date, importing
  // name, importing date, data. Its path uses backslashes, each doubled for JSON, and its data
  // lacks the fill.
  const json::Value args = j(fmt::format(
      R"({{"importOverride":[)"
      R"({{"id":"com.example.a","existing_path":"velmoth/templates/A.orvandel-template","existing_name":"A",)"
      R"("importing_name":"A2","data":"{}","extra":[1,2]}},)"
      R"(["com.example.b","velmoth\\templates\\B.orvandel-template","B","2024-01-02T03:04:05+09:00","B2",null,"{}"])"
      R"(]}})",
      base64_encode(a), b_unfilled));
  auto answer = call("environment_import_template_override", args);
  ASSERT_TRUE(answer.ok) << answer.json;
  // The answer is the number of files written.
  EXPECT_EQ(answer.json, "2");
  EXPECT_EQ(read_file(folder() / "A.orvandel-template"), a);
  EXPECT_EQ(read_file(folder() / "B.orvandel-template"), b);
  // The logged path is the resolved one, with the backslashes turned into separators.
  EXPECT_EQ(lines(log::Level::Info).back(),
            "overriding template com.example.b at " + (folder() / "B.orvandel-template").string());
  // No third entry, so the path with backslashes was not taken as one long file name.
  EXPECT_EQ(files(), (std::set<std::string>{"A.orvandel-template", "B.orvandel-template"}));
}

TEST_F(TemplateImport, AMalformedElementRejectsTheWholeOverride) {
  const std::string present = template_bytes("A", "com.example.a");
  write_file(folder() / "A.orvandel-template", present);
  // Valid by itself and sent ahead of the bad element each time. If elements were written as they
  // are decoded, this one would already have replaced the file.
  const std::string good = fmt::format(
      R"({{"id":"com.example.a","existing_path":"velmoth/templates/A.orvandel-template","existing_name":"A",)"
      R"("importing_name":"A2","data":"{}"}})",
      base64_encode(template_bytes("A2", "com.example.a")));
  // The fields without `data` and without the braces, so that each case can add its own ending.
  const std::string base = R"("id":"com.example.a","existing_path":"velmoth/templates/A.orvandel-template",)"
                           R"("existing_name":"A","importing_name":"A2")";
  // Each entry breaks one rule: a date that is no date or has no time, a missing name, missing
  // data, data that is not strict base64 or not a string, an array one value short of or beyond
  // seven, or a bare string. Where another field is at fault the data is well-formed, so it cannot
  // be the cause of the refusal.
  const std::string bad_elements[] = {
      "{" + base + R"(,"data":"e30=","existing_update_date":"yesterday"})",
      "{" + base + R"(,"data":"e30=","importing_update_date":"2024-01-02"})",
      R"({"id":"com.example.a","existing_path":"velmoth/templates/A.orvandel-template","importing_name":"A2","data":"e30="})",
      "{" + base + "}",
      "{" + base + R"(,"data":"e30*"})",
      "{" + base + R"(,"data":"e3=0"})",
      "{" + base + R"(,"data":"e30=="})",
      "{" + base + R"(,"data":"e30=e30="})",
      "{" + base + R"(,"data":"e3"})",     // leftover bits
      "{" + base + R"(,"data":"e30ab"})",  // 4n+1
      "{" + base + R"(,"data":7})",
      R"(["com.example.a","velmoth/templates/A.orvandel-template","A",null,"A2",null])",
      R"(["com.example.a","velmoth/templates/A.orvandel-template","A",null,"A2",null,"e30=",1])",
      R"("com.example.a")",
  };
  for (const std::string& bad : bad_elements) {
    auto answer = call("environment_import_template_override", j(R"({"importOverride":[)" + good + "," + bad + "]}"));
    EXPECT_FALSE(answer.ok) << bad;
    // The failure names the argument and the command, which means that it arises while the
    // arguments are decoded, before the command does any work.
    EXPECT_TRUE(failure_text(answer).starts_with(
        "invalid args `importOverride` for command `environment_import_template_override`: "))
        << failure_text(answer);
  }
  EXPECT_EQ(read_file(folder() / "A.orvandel-template"), present);
}

TEST_F(TemplateImport, TheOverrideWritesOnlyFilesOfTheTemplatesFolderWithTheirOwnId) {
  const fs::path outside_file = dir.path() / "outside.orvandel-template";
  write_file(outside_file, "keep");
  write_file(folder() / "A.orvandel-template", "old");
  fs::create_directories(folder() / "sub");
  // A name directly inside the folder that leads out of it. A check of the path's text alone would
  // let it through.
  fs::create_symlink(outside_file, folder() / "link.orvandel-template");
  const std::string root_name = data.filename().string();
  const std::string a = template_bytes("A2", "com.example.a");

  // `path` is sent as `existing_path`; `written` says whether file A must be replaced.
  struct Case {
    std::string path;
    bool written;
  };
  // Dots are resolved by text: "templates/x/../A" is accepted although x does not exist. What
  // counts is where the path ends, so leaving the data folder and coming back is fine, while
  // "velmoth/templates/../../outside" ends in `data` and is refused. Also refused are absolute
  // paths, drive letters, another letter case, the folder itself, anything in a subfolder and a
  // link.
  const Case cases[] = {
      {"velmoth/templates/A.orvandel-template", true},
      {"velmoth/./templates/x/../A.orvandel-template", true},
      {"../" + root_name + "/velmoth/templates/A.orvandel-template", true},  // ".." staying inside
      {"velmoth/templates/../../outside.orvandel-template", false},
      {"velmoth/templates/../../../../../../../../../../../../../../../../x", false},
      {outside_file.string(), false},
      {"\\velmoth\\templates\\A.orvandel-template", false},
      {"C:velmoth/templates/A.orvandel-template", false},
      {"c:\\velmoth\\templates\\A.orvandel-template", false},
      {"velmoth/Templates/A.orvandel-template", false},
      {"VELMOTH/templates/A.orvandel-template", false},
      {"velmoth/templates", false},
      {"velmoth/templates/", false},
      {"velmoth/templates/sub/A.orvandel-template", false},
      {"velmoth/templates/link.orvandel-template", false},
  };
  for (const Case& c : cases) {
    // Put back for each case, since an accepted one replaces the content and would hide a wrong
    // write by the next.
    write_file(folder() / "A.orvandel-template", "old");
    capture.clear();
    auto answer = call("environment_import_template_override", override_args({element(c.path, "com.example.a", a)}));
    // A refused path is no command failure: the answer is still ok, with a count of 0, and the
    // refusal shows in the log.
    ASSERT_TRUE(answer.ok) << c.path << ": " << answer.json;
    EXPECT_EQ(answer.json, c.written ? "1" : "0") << c.path;
    EXPECT_EQ(read_file(folder() / "A.orvandel-template"), c.written ? a : "old") << c.path;
    if (!c.written) {
      // Exactly one error, quoting the path as it was sent and not as resolved.
      EXPECT_EQ(lines(log::Level::Error),
                std::vector<std::string>{"refusing to write imported template outside the templates dir: " + c.path});
    }
  }
  EXPECT_EQ(read_file(outside_file), "keep");
  // Besides not being written through, the link must not have been replaced by a regular file.
  EXPECT_TRUE(fs::is_symlink(folder() / "link.orvandel-template"));

  // Data for another template, or no template at all, is not written either.
  write_file(folder() / "A.orvandel-template", "old");
  capture.clear();
  const std::string a_path = "velmoth/templates/A.orvandel-template";
  // Here the paths are fine and the data decides. Three elements are turned down one by one
  // without holding up the fourth, whose target does not exist yet and is created.
  auto answer = call("environment_import_template_override",
                     override_args({element(a_path, "com.example.a", template_bytes("B", "com.example.b")),
                                    element(a_path, "com.example.a", "not a template"),
                                    element(a_path, "com.example.a", template_bytes("No id")),
                                    element("velmoth/templates/New.orvandel-template", "com.example.n",
                                            template_bytes("N", "com.example.n"))}));
  EXPECT_EQ(answer.json, "1");
  EXPECT_EQ(read_file(folder() / "A.orvandel-template"), "old");
  EXPECT_EQ(read_file(folder() / "New.orvandel-template"), template_bytes("N", "com.example.n"));
  const auto errors = lines(log::Level::Error);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "Invalid template: A.orvandel-template: the template's id is not com.example.a");
  EXPECT_TRUE(errors[1].starts_with("Invalid template: A.orvandel-template: expected ")) << errors[1];
  // A template without an id gets the same message as one with a wrong id, so a missing id does
  // not pass as a match.
  EXPECT_EQ(errors[2], "Invalid template: A.orvandel-template: the template's id is not com.example.a");
}

// ---- environment_export_template ----

TEST_F(TemplateImport, ExportCopiesThePublishedFileWhereTheUserChooses) {
  const std::string bytes = template_bytes("Name: a/b", "com.example.exp");
  write_file(folder() / "Name ab.orvandel-template", bytes);
  // "Templates" directly under `data` is a different place from `folder()`. The project put here
  // is listed as a legacy template and is a folder rather than a file, which the last part of the
  // test relies on.
  write_file(data / "Templates" / "Legacy" / "package.json", "{}");
  write_file(data / "Templates" / "Legacy" / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
  const auto ask_count = [&] { return script.asked().size(); };

  // Refused before any dialog: nothing published, a built-in, an unknown id.
  for (std::string_view id : {std::string_view("com.example.exp"), kAvatars, std::string_view("com.example.none")}) {
    auto answer = call("environment_export_template", j(fmt::format(R"({{"id":"{}"}})", id)));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(failure_text(answer), kNotFound) << id;
    // Published at the end of the first pass. The first id is thus refused for want of a list, and
    // the other two are refused although a list is there.
    if (id == "com.example.exp") publish_from_disk();
  }
  EXPECT_EQ(ask_count(), 0u);

  // Cancelled: null, and nothing logged.
  capture.clear();
  auto cancelled = call("environment_export_template", j(R"({"id":"com.example.exp"})"));
  ASSERT_TRUE(cancelled.ok) << cancelled.json;
  EXPECT_EQ(cancelled.json, "null");
  // All captured records are checked here, whatever their target or level.
  EXPECT_TRUE(capture.records().empty());
  const auto asked = script.asked().back();
  EXPECT_EQ(asked.kind, "save_file");
  // The suggestion is the display name as it is, colon and slash included, plus the extension; it
  // is not the name of the stored file, "Name ab".
  EXPECT_EQ(asked.options.file_name, "Name: a/b.orvandel-template");
  EXPECT_TRUE(asked.options.title.empty());
  EXPECT_FALSE(asked.options.start_folder.has_value());
  ASSERT_EQ(asked.options.filters.size(), 1u);
  EXPECT_EQ(asked.options.filters[0].name, "Orvandel Project Template");

  // An existing file is replaced by a whole copy.
  const fs::path target = dir.path() / "out" / "shared.orvandel-template";
  write_file(target, "previous content, longer than the template itself.......................................");
  script.answer({target});
  auto exported = call("environment_export_template", j(R"({"id":"com.example.exp"})"));
  ASSERT_TRUE(exported.ok) << exported.json;
  // Exact equality also shows that nothing of the previous content remains.
  EXPECT_EQ(read_file(target), bytes);
  EXPECT_EQ(fs::directory_iterator(target.parent_path())->path(), target);  // no temporary file left
  EXPECT_EQ(lines(log::Level::Info),
            std::vector<std::string>{"exporting template com.example.exp to " + target.string()});

  // The copy imported where the template is present: one duplicate.
  const auto back = import({target});
  // The export keeps the id, so the copy is recognised even though its file name differs.
  EXPECT_EQ(back.imported, 0u);
  ASSERT_EQ(back.duplicates.size(), 1u);
  EXPECT_EQ(back.duplicates[0].id, "com.example.exp");

  // A legacy template's folder and a file removed since: the file system's error.
  script.answer({dir.path() / "out" / "legacy.orvandel-template"});
  // The id is in the published list, so the lookup succeeds and the dialog is shown; the copy then
  // fails because the source is a folder.
  auto legacy = call("environment_export_template", j(R"({"id":"com.quenwick7.velmoth.zur.Legacy"})"));
  EXPECT_FALSE(legacy.ok);
  EXPECT_EQ(failure_text(legacy), "Is a directory");
  // The published list is not read again, so the id is still found after the removal and the error
  // comes from opening the file, not from the lookup.
  fs::remove(folder() / "Name ab.orvandel-template");
  script.answer({target});
  auto gone = call("environment_export_template", j(R"({"id":"com.example.exp"})"));
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(failure_text(gone), "No such file or directory");
  // The failed export was aimed at this existing file and must leave it whole, so the target may
  // not be emptied before the source has been opened.
  EXPECT_EQ(read_file(target), bytes);
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "legacy.orvandel-template"));
}

// ---- the command line ----

TEST_F(TemplateImport, TemplateFilesOnTheCommandLineAreImportedAndCounted) {
  // The command line code gets the importer from the application state. This is done here and not
  // in the fixture, as the other tests do not go that way.
  ASSERT_TRUE(fake.app()->state().manage(cmds::template_importer(*blocking)).has_value());
  // Runs each task at once on the calling thread, so events, files and counts can be checked right
  // after the call without waiting.
  const auto run_now = [](std::function<void()> task) { task(); };
  const std::string bytes = template_bytes("Line", "com.example.line");
  const fs::path file = outside("line.orvandel-template", bytes);

  // The first argument is the program's own name and is not taken as a file to import.
  orvandel::command_line::process_command_line(fake.app(), {"orvandel", file.string()}, run_now, {});
  ASSERT_EQ(events("templates-imported"), std::vector<std::string>{R"({"imported":1,"duplicates":[]})"});
  EXPECT_EQ(read_file(folder() / "Line.orvandel-template"), bytes);
  // The command returns the count and sets it back to zero, so the second call gives 0.
  EXPECT_EQ(call("deep_link_imported_clear_non_toasted_count", json::Object{}).json, "1");
  EXPECT_EQ(call("deep_link_imported_clear_non_toasted_count", json::Object{}).json, "0");

  // A second start hands the same file over: now a duplicate.
  orvandel::command_line::single_instance_callback(fake.app(), {"/usr/bin/orvandel", "line.orvandel-template"},
                                                   file.parent_path().string(), run_now);
  // The second start passed a bare file name together with its working folder. That the file was
  // found shows that the name is resolved against that folder, not against the one this process
  // runs in.
  ASSERT_EQ(events("templates-imported").size(), 2u);
  EXPECT_EQ(events("templates-imported")[1],
            fmt::format(R"({{"imported":0,"duplicates":[{{"id":"com.example.line",)"
                        R"("existing_path":"velmoth/templates/Line.orvandel-template","existing_name":"Line",)"
                        R"("existing_update_date":null,"importing_name":"Line","importing_update_date":null,)"
                        R"("data":"{}"}}]}})",
                        base64_encode(bytes)));
  // Goes up again although `imported` was 0, so the count does not stand for the number of
  // templates saved.
  EXPECT_EQ(call("deep_link_imported_clear_non_toasted_count", json::Object{}).json, "1");

  // A file that does not parse: nothing imported, its error logged.
  capture.clear();
  orvandel::command_line::process_command_line(fake.app(), {"orvandel", outside("x.pellixtemplate", "[]").string()},
                                               run_now, {});
  // The event is sent even when nothing came of the file, so the interface hears of every one of
  // these three starts.
  EXPECT_EQ(events("templates-imported").back(), R"({"imported":0,"duplicates":[]})");
  // "[]" is valid JSON but not an object, so it is the template reader that turns it down.
  const auto errors = lines(log::Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("Invalid template: x.pellixtemplate: ")) << errors[0];
  EXPECT_EQ(call("deep_link_imported_clear_non_toasted_count", json::Object{}).json, "1");
}

}  // namespace template_import_test
