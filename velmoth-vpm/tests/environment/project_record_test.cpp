// Reading and changing one project record of the shared project database.

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/testing/expected_matchers.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_vpm/environment/project_record.hpp>

namespace project_record_test {

using namespace velmoth_vpm::environment;
using velmoth_litedb::bson::BsonArray;
using velmoth_litedb::bson::BsonDocument;
using velmoth_litedb::bson::BsonValue;
using velmoth_litedb::bson::DateTime;
using velmoth_litedb::bson::Null;
using velmoth_vpm::unity_project::ProjectType;
using velmoth_vpm::version::UnityVersion;
using support::testing::FailsWithText;
using support::testing::Succeeded;
constexpr auto Windows = platform::path::Style::Windows;

// Fields keep the order they are given in, which matters to the Setters cases. The list is taken
// by value so that each value can be moved into the document.
BsonDocument doc(std::vector<std::pair<std::string, BsonValue>> fields) {
  BsonDocument d;
  for (auto& [name, value] : fields) (void)d.insert_full(name, std::move(value));
  return d;
}

// Wraps the fields without checking or normalising them, so a case can hold a path that is a
// number or a "velmoth" that is a text.
ProjectRecord record(std::vector<std::pair<std::string, BsonValue>> fields) { return {doc(std::move(fields))}; }

std::string show(const ProjectRecord& r) { return BsonValue(r.document).fmt(); }

template <class T>
std::string opt(const std::optional<T>& v) {
  // Keeps an absent value apart from an empty one: no path prints as "none", an empty path as an
  // empty string, an empty argument list as "[]".
  if (!v) return "none";
  // The branches have to be if constexpr: with a plain if, v->ticks would have to compile for a
  // string as well.
  if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return fmt::format("[{}]", fmt::join(*v, ","));
  } else if constexpr (std::is_same_v<T, UnityVersion>) {
    return v->to_string();
  } else if constexpr (std::is_same_v<T, DateTime>) {
    return std::to_string(v->ticks);
  } else {
    return fmt::format("{}", *v);
  }
}

TEST(ProjectRecord, NewRecordFieldsAndOrder) {
  const auto with = ProjectRecord::make("C:\\P\\A", UnityVersion::parse("2022.3.22f1"), ProjectType::Worlds);
  std::vector<std::string> names;
  for (const auto& field : with.document) names.push_back(field.name);
  EXPECT_THAT(names, ::testing::ElementsAre("Path", "UnityVersion", "CreatedAt", "LastModified", "Type", "Favorite"));
  EXPECT_EQ(opt(with.unity_version()), "2022.3.22f1");
  EXPECT_EQ(with.project_type(), ProjectType::Worlds);
  EXPECT_EQ(*with.document.get("Favorite"), BsonValue(false));
  ASSERT_TRUE(with.created_at().has_value());
  EXPECT_EQ(with.created_at(), with.last_modified());

  const auto without = ProjectRecord::make("C:\\P\\B", std::nullopt, ProjectType::Unknown);
  // Without a version the field is present and holds Null instead of being left out, and
  // unity_version() reads that as no value.
  EXPECT_EQ(*without.document.get("UnityVersion"), BsonValue(Null{}));
  EXPECT_EQ(opt(without.unity_version()), "none");
  EXPECT_EQ(opt(without.cached_unity_revision()), "none");
}

TEST(ProjectRecord, Readers) {
  using Reader = std::function<std::string(const ProjectRecord&)>;
  // Each reader turns its result into text, so that one table can cover getters with different
  // return types.
  const Reader type = [](const ProjectRecord& r) { return std::string(name_of(r.project_type())); };
  // The cached revision counts only while cached_unity_version equals UnityVersion exactly. With
  // 2022.3.22f1 stored, a cache for 2022.3.21f1 gives none, and so does 2022.3.22F1, where one
  // letter differs in case.
  const Reader revision = [](const ProjectRecord& r) { return opt(r.cached_unity_revision()); };
  // One element that is not a text, as in ["-a", 1], makes the whole list read as none instead of
  // being skipped.
  const Reader args = [](const ProjectRecord& r) { return opt(r.custom_unity_args()); };
  // The folder name is the last part of the path, with a trailing separator ignored. A bare root
  // or a path ending in .. has no such name and gives none.
  const Reader folder = [](const ProjectRecord& r) { return opt(r.name(Windows)); };
  const Reader display = [](const ProjectRecord& r) { return opt(r.display_name()); };
  // Read from inside "velmoth": a unity_path at the top level is not looked at. An empty text is
  // still a value.
  const Reader unity = [](const ProjectRecord& r) { return opt(r.unity_path()); };
  const BsonValue v2022("2022.3.22f1");
  struct Case {
    const char* what;
    ProjectRecord record;
    Reader reader;
    std::string expected;
  };
  // The kind of number matters for the type: 7 as a plain int gives Worlds, while 5 stored as
  // Int64 gives Unknown, like a missing field or the numbers -1, 0 and 10.
  const std::vector<Case> cases = {
      {"type 7", record({{"Type", 7}}), type, "Worlds"},
      {"type 0", record({{"Type", 0}}), type, "Unknown"},
      {"type 10", record({{"Type", 10}}), type, "Unknown"},
      {"type -1", record({{"Type", -1}}), type, "Unknown"},
      {"type as Int64", record({{"Type", std::int64_t{5}}}), type, "Unknown"},
      {"type missing", record({}), type, "Unknown"},
      {"revision of the current version", record({{"UnityVersion", v2022}, {"velmoth", doc({{"cached_unity_version", v2022}, {"unity_revision", "abc"}})}}), revision, "abc"},
      {"Null revision", record({{"UnityVersion", v2022}, {"velmoth", doc({{"cached_unity_version", v2022}, {"unity_revision", Null{}}})}}), revision, "none"},
      {"revision of another version", record({{"UnityVersion", v2022}, {"velmoth", doc({{"cached_unity_version", "2022.3.21f1"}, {"unity_revision", "abc"}})}}), revision, "none"},
      {"revision, version case differs", record({{"UnityVersion", v2022}, {"velmoth", doc({{"cached_unity_version", "2022.3.22F1"}, {"unity_revision", "abc"}})}}), revision, "none"},
      {"arguments", record({{"velmoth", doc({{"custom_unity_args", BsonArray{"-a", "-b"}}})}}), args, "[-a,-b]"},
      {"arguments empty", record({{"velmoth", doc({{"custom_unity_args", BsonArray{}}})}}), args, "[]"},
      {"arguments with a number", record({{"velmoth", doc({{"custom_unity_args", BsonArray{"-a", 1}}})}}), args, "none"},
      {"velmoth is a text", record({{"velmoth", "x"}}), display, "none"},
      {"display name", record({{"velmoth", doc({{"display_name", "Mine"}})}}), display, "Mine"},
      {"unity path", record({{"velmoth", doc({{"unity_path", "/opt/Unity/Editor/Unity"}})}}), unity, "/opt/Unity/Editor/Unity"},
      {"empty unity path", record({{"velmoth", doc({{"unity_path", ""}})}}), unity, ""},
      {"unity path of another kind", record({{"velmoth", doc({{"unity_path", 1}})}}), unity, "none"},
      {"unity path, velmoth is a text", record({{"velmoth", "x"}}), unity, "none"},
      {"unity path at the top level only", record({{"unity_path", "/u"}}), unity, "none"},
      {"field names ignore case", record({{"path", "C:\\Projects\\My Game"}}), folder, "My Game"},
      {"folder of a root", record({{"Path", "C:\\"}}), folder, "none"},
      {"trailing separator", record({{"Path", "C:\\Projects\\Game\\"}}), folder, "Game"},
      {"ends in ..", record({{"Path", "C:\\Projects\\.."}}), folder, "none"},
      {"path of another kind", record({{"Path", 3}}), folder, "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.reader(c.record), c.expected) << c.what;
}

TEST(ProjectRecord, Setters) {
  using Setter = std::function<void(ProjectRecord&)>;
  struct Case {
    const char* what;
    ProjectRecord before;
    Setter change;
    ProjectRecord after;
  };
  const UnityVersion v = *UnityVersion::parse("2022.3.22f1");
  // set_unity_version() writes the version in two places, so that the revision stored beside the
  // copy can be tied to it; without a revision it writes Null, which leaves no stale one behind. A
  // setter replaces a "velmoth" that is a text with a new sub-document at the same position,
  // whereas the clear methods leave it untouched and add none where it is missing. The path case
  // folds C:/Projects/./A/../B to C:\Projects\B: the dot goes, A and .. cancel out, and the field
  // keeps its lower-case name.
  const std::vector<Case> cases = {
      {"version keeps its place, velmoth appended",
       record({{"Path", "C:\\A"}, {"UnityVersion", "2019.4.31f1"}, {"Other", 1}}),
       [&](ProjectRecord& r) { r.set_unity_version(v, "887be4894c44"); },
       record({{"Path", "C:\\A"}, {"UnityVersion", "2022.3.22f1"}, {"Other", 1},
               {"velmoth", doc({{"cached_unity_version", "2022.3.22f1"}, {"unity_revision", "887be4894c44"}})}})},
      {"version without revision", record({}), [&](ProjectRecord& r) { r.set_unity_version(v, std::nullopt); },
       record({{"UnityVersion", "2022.3.22f1"},
               {"velmoth", doc({{"cached_unity_version", "2022.3.22f1"}, {"unity_revision", Null{}}})}})},
      {"a text velmoth is replaced", record({{"velmoth", "x"}, {"Z", 1}}),
       [](ProjectRecord& r) { r.set_display_name("Mine"); },
       record({{"velmoth", doc({{"display_name", "Mine"}})}, {"Z", 1}})},
      {"clear keeps a text velmoth", record({{"velmoth", "x"}}), [](ProjectRecord& r) { r.clear_unity_path(); },
       record({{"velmoth", "x"}})},
      {"clear keeps the other fields in order",
       record({{"velmoth", doc({{"build_target", "a"}, {"unity_path", "u"}, {"display_name", "d"}})}}),
       [](ProjectRecord& r) { r.clear_unity_path(); },
       record({{"velmoth", doc({{"build_target", "a"}, {"display_name", "d"}})}})},
      {"clear without velmoth", record({{"Path", "C:\\A"}}), [](ProjectRecord& r) { r.clear_build_target(); },
       record({{"Path", "C:\\A"}})},
      {"clear display name keeps the rest in place",
       record({{"velmoth", doc({{"unity_path", "u"}, {"display_name", "d"}, {"build_target", "a"}})}, {"Z", 1}}),
       [](ProjectRecord& r) { r.clear_display_name(); },
       record({{"velmoth", doc({{"unity_path", "u"}, {"build_target", "a"}})}, {"Z", 1}})},
      {"clear display name of a text velmoth", record({{"velmoth", "x"}}),
       [](ProjectRecord& r) { r.clear_display_name(); }, record({{"velmoth", "x"}})},
      {"arguments in order", record({}), [](ProjectRecord& r) { r.set_custom_unity_args({"-b", "-a"}); },
       record({{"velmoth", doc({{"custom_unity_args", BsonArray{"-b", "-a"}}})}})},
      {"type overwrites another kind", record({{"Type", "x"}}),
       [](ProjectRecord& r) { r.set_project_type(ProjectType::VpmStarter); }, record({{"Type", 9}})},
      {"path normalised", record({{"path", "old"}}),
       [](ProjectRecord& r) { ASSERT_THAT(r.set_path("C:/Projects/./A/../B", Windows), Succeeded()); },
       record({{"path", "C:\\Projects\\B"}})},
      {"build target and unity path", record({}),
       [](ProjectRecord& r) {
         // Both values land in one sub-document in call order; the second setter must extend it,
         // not replace it.
         r.set_build_target("Android");
         r.set_unity_path("C:\\U\\Unity.exe");
       },
       record({{"velmoth", doc({{"build_target", "Android"}, {"unity_path", "C:\\U\\Unity.exe"}})}})},
  };
  for (const Case& c : cases) {
    ProjectRecord r = c.before;
    c.change(r);
    EXPECT_EQ(show(r), show(c.after)) << c.what;
  }
}

TEST(ProjectRecord, SetPathRefusals) {
  struct Case {
    std::string path;
    std::string error;
  };
  // On Windows a path is absolute only with both a drive or share and a root. C:Projects depends
  // on the current folder of the drive and \Projects\A on the current drive, so both are refused
  // like a plain relative path.
  const std::vector<Case> cases = {
      {"Projects\\A", "project path must be absolute"},
      {"C:Projects", "project path must be absolute"},
      {"\\Projects\\A", "project path must be absolute"},
      {"C:\\P\\\xFF", "project path is not utf8"},
  };
  for (const Case& c : cases) {
    // A path is already there, so the check below can show that a refused call leaves it as it
    // was.
    ProjectRecord r = record({{"Path", "C:\\Keep"}});
    EXPECT_THAT(r.set_path(c.path, Windows), FailsWithText(c.error)) << c.path;
    EXPECT_EQ(opt(r.path_str()), "C:\\Keep");
  }
  ProjectRecord unc = record({});
  // The server and share form the root and must survive the folding: .. removes P, and Q moves up
  // to the share. The record had no path before, so the field is added here.
  EXPECT_THAT(unc.set_path("\\\\server\\share\\P\\..\\Q", Windows), Succeeded());
  EXPECT_EQ(opt(unc.path_str()), "\\\\server\\share\\Q");
  ProjectRecord posix = record({});
  EXPECT_THAT(posix.set_path("/home/u/./P", platform::path::Style::Posix), Succeeded());
  EXPECT_EQ(opt(posix.path_str()), "/home/u/P");
}

}  // namespace
