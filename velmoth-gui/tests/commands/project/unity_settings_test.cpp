// A project's own Unity settings through real calls of the dispatcher on a
// temporary project database: what each setter stores in the record, what
// each getter answers, and what a project without a record gets.

#include <orvandel/commands/project/unity_settings.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "record_fixture.hpp"

namespace unity_settings_test {

using namespace record_fixture;
using support::log::Level;

// Calls the three setters and three getters of a project's Unity settings and compares both the
// answers and the stored record. The record fixture supplies the database, the calls and the log;
// args() builds the arguments and kFields pairs each setter with its getter and argument key.
// Setters answer true when the project has a record and false when it has none, and getters answer
// null for a value that is missing or unusable. Whole records are compared as text, so a change to
// a field the command should leave alone fails too.
class UnitySettings : public RecordCommandsTest {
 protected:
  /// {"projectPath": path, ...more}
  static std::string args(std::string_view more = "", std::string_view path = kAlpha) {
    // The extra text must be finished JSON members without a leading comma: "unityPath":null gives
    // an object with projectPath and unityPath, and an empty text gives projectPath alone.
    return fmt::format(R"({{"projectPath":{}{}{}}})", quoted(path), more.empty() ? "" : ",", more);
  }
};

struct Field {
  std::string setter;
  std::string getter;
  std::string key;
  std::string stored_name;
};

// The argument key and the stored name differ: the arguments are passed as args but stored as
// custom_unity_args.
const std::vector<Field> kFields = {
    {"project_set_unity_path", "project_get_unity_path", "unityPath", "unity_path"},
    {"project_set_build_target", "project_get_build_target", "buildTarget", "build_target"},
    {"project_set_custom_unity_args", "project_get_custom_unity_args", "args", "custom_unity_args"},
};

TEST_F(UnitySettings, ValuesAreStoredAsGivenAndClearedByNullOrAbsence) {
  struct Step {
    const char* what;
    std::string setter;
    std::string value;  // the JSON of the value argument; empty: no key
    std::string reply;  // of the getter afterwards
  };
  const std::string quotes = R"(["-logFile","C:\\My Logs\\u.log","-define \"A B\""," ","","-x=\u00e9"])";
  // The steps run in order on one record, each overwriting the value before it. The last step of
  // each setter clears its field, and the comparison after the loop depends on that.
  const std::vector<Step> steps = {
      {"unity path", "project_set_unity_path", R"("/opt/Unity 2022/Editor/Unity")",
       R"("/opt/Unity 2022/Editor/Unity")"},
      {"unity path kept untrimmed", "project_set_unity_path", R"("  /u  ")", R"("  /u  ")"},
      {"empty unity path", "project_set_unity_path", R"("")", R"("")"},
      {"unity path null", "project_set_unity_path", "null", "null"},
      {"build target", "project_set_build_target", R"("Android")", R"("Android")"},
      {"empty build target", "project_set_build_target", R"("")", R"("")"},
      {"build target without key", "project_set_build_target", "", "null"},
      {"arguments with blanks and quotes", "project_set_custom_unity_args", quotes,
       R"(["-logFile","C:\\My Logs\\u.log","-define \"A B\""," ","","-x=é"])"},
      {"empty arguments", "project_set_custom_unity_args", "[]", "[]"},
      {"arguments null", "project_set_custom_unity_args", "null", "null"},
      {"arguments again", "project_set_custom_unity_args", R"(["-a"])", R"(["-a"])"},
      {"arguments without key", "project_set_custom_unity_args", "", "null"},
  };
  store({tool_record(1, kAlpha)});
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // The result is dereferenced without a check, so each setter named in the steps must also
    // stand in kFields.
    const Field& field =
        *std::find_if(kFields.begin(), kFields.end(), [&](const Field& f) { return f.setter == s.setter; });
    // An empty value leaves the key out altogether, which has to clear the field just as an
    // explicit null does.
    auto set = call(s.setter, args(s.value.empty() ? "" : fmt::format(R"("{}":{})", field.key, s.value)));
    EXPECT_TRUE(set.ok);
    EXPECT_EQ(set.json, "true");
    auto got = call(field.getter, args());
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.json, s.reply);
  }
  // A cleared field leaves no key (and no null) behind; the sub-document stays.
  EXPECT_EQ(text_of(record(kAlpha)), text_of(doc({{"_id", 1},
                                                  {"Path", std::string(kAlpha)},
                                                  {"UnityVersion", "2022.3.22f1"},
                                                  {"Type", 7},
                                                  {"Favorite", false},
                                                  {"velmoth", doc({})}})));
  EXPECT_TRUE(log.messages(Level::Error).empty());
  EXPECT_TRUE(events().empty());
}

TEST_F(UnitySettings, RecordOfTheCreatorToolKeepsWhatItDoesNotKnow) {
  const auto created = bson::DateTime{638400000000000000};
  // Builds the same record around a given sub-document, so that the states before and after differ
  // in nothing else. LastModified is part of it: the setters must leave that date as it was.
  auto before = [&](BsonDocument velmoth) {
    return doc({{"_id", 4},
                {"Path", std::string(kAlpha)},
                {"UnityVersion", "2019.4.31f1"},
                {"CreatedAt", created},
                {"LastModified", created},
                {"Type", 3},
                {"Favorite", true},
                {"ToolOnly", doc({{"a", BsonArray{1, "b"}}})},
                {"velmoth", std::move(velmoth)},
                {"Tail", 2.5}});
  };
  store({before(doc({{"future_key", 3}, {"build_target", "Android"}}))});

  // Traced on the sub-document: unity_path is added after future_key and build_target, the null
  // removes build_target, and custom_unity_args goes to the end. That leaves future_key,
  // unity_path and custom_unity_args, in this order.
  EXPECT_EQ(call("project_set_unity_path", args(R"("unityPath":"/u/Unity")")).json, "true");
  EXPECT_EQ(call("project_set_build_target", args(R"("buildTarget":null)")).json, "true");
  EXPECT_EQ(call("project_set_custom_unity_args", args(R"("args":["-a","-b"])")).json, "true");
  EXPECT_EQ(text_of(record(kAlpha)),
            text_of(before(
                doc({{"future_key", 3}, {"unity_path", "/u/Unity"}, {"custom_unity_args", BsonArray{"-a", "-b"}}}))));

  // Clearing a field that is not there still writes the record and the file.
  const auto file = database_file();
  EXPECT_EQ(call("project_set_build_target", args()).json, "true");
  // The answer true alone would not show a write, so the file is compared with its state before
  // the call.
  EXPECT_NE(database_file().second, file.second);
  EXPECT_EQ(call("project_get_build_target", args()).json, "null");
}

TEST_F(UnitySettings, ValuesOfTheWrongKindReadAsNull) {
  // The first record has a text where the sub-document belongs. The second has the sub-document,
  // but with a number, a null and a list with one number in it; that single element makes the
  // whole list read as null.
  store({doc({{"_id", 1}, {"Path", std::string(kAlpha)}, {"velmoth", "legacy"}, {"Z", 1}}),
         doc({{"_id", 2},
              {"Path", std::string(kBeta)},
              {"velmoth",
               doc({{"unity_path", 5}, {"build_target", bson::Null{}}, {"custom_unity_args", BsonArray{"-a", 1}}})}})});
  for (const std::string_view path : {kAlpha, kBeta}) {
    for (const Field& f : kFields) EXPECT_EQ(call(f.getter, args("", path)).json, "null") << f.getter << " " << path;
  }
  // A value set on a text "velmoth" replaces it, in its place, by a document of that field alone.
  EXPECT_EQ(call("project_set_build_target", args(R"("buildTarget":"iOS")")).json, "true");
  EXPECT_EQ(
      text_of(record(kAlpha)),
      text_of(doc({{"_id", 1}, {"Path", std::string(kAlpha)}, {"velmoth", doc({{"build_target", "iOS"}})}, {"Z", 1}})));
}

// The stored record belongs to another project, so the database exists and opens, and only the
// lookup comes back empty.
TEST_F(UnitySettings, ProjectWithoutRecordIsNoError) {
  store({tool_record(1, kBeta)});
  const auto file = database_file();
  for (const Field& f : kFields) {
    SCOPED_TRACE(f.setter);
    // Each value has the right kind for its key, a list for args and a text for the others, so the
    // answer false can come only from the missing record.
    const auto set = call(f.setter, args(fmt::format(R"("{}":{})", f.key, f.key == "args" ? "[]" : R"("x")")));
    EXPECT_TRUE(set.ok);
    EXPECT_EQ(set.json, "false");
    const auto got = call(f.getter, args());
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.json, "null");
  }
  // Compares both parts of the file's state, where the earlier test needed just the second to see
  // a write.
  EXPECT_EQ(database_file(), file);  // not even rewritten
  // Nothing is logged about the missing record; a "stall:" line says only that a loaded machine
  // kept the database lock waiting.
  std::string logged;
  for (const auto& r : log.records()) {
    if (!r.message.starts_with("stall:")) logged += r.target + ": " + r.message + "\n";
  }
  EXPECT_EQ(logged, "");
}

TEST_F(UnitySettings, RefusalsBeforeAndAfterOpening) {
  // A value of the wrong kind is refused before the database is opened.
  const std::vector<std::pair<std::string, std::string>> wrong = {
      {"project_set_build_target", R"("buildTarget":3)"},
      {"project_set_unity_path", R"("unityPath":["/u"])"},
      {"project_set_custom_unity_args", R"("args":["-a",1])"},
      {"project_set_custom_unity_args", R"("args":"-a")"},
  };
  for (const auto& [command, value] : wrong) {
    const auto refused = call(command, args(value));
    EXPECT_FALSE(refused.ok);
    // A refusal of the arguments is a plain JSON text, hence the leading quote; the failed lookup
    // further down answers with an object that has a type and a message.
    EXPECT_TRUE(refused.json.starts_with("\"invalid args `")) << refused.json;
  }
  for (const Field& f : kFields) {
    const auto missing = call(f.getter, "{}");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.json.find("missing required key projectPath"), std::string::npos) << missing.json;
  }
  // This test stores nothing, so a lock file could come only from the calls above. The check has
  // to stand before the relative paths, which get as far as the lookup.
  EXPECT_FALSE(fs::exists(velmoth_litedb::database_lock_file(root.path())));

  // A relative path fails in the lookup, for all six.
  for (const Field& f : kFields) {
    for (const std::string& command : {f.setter, f.getter}) {
      // The setters get no value here, which is a valid request to clear the field, so the path is
      // the only reason left for the refusal.
      const auto relative = call(command, args("", "Projects/Alpha"));
      EXPECT_FALSE(relative.ok) << command;
      EXPECT_EQ(relative.json, R"({"type":"Unrecoverable","message":"project path must be absolute"})") << command;
    }
  }
}

}  // namespace unity_settings_test
