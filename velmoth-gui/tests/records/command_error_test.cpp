/*
 * Pins how command errors are built from plain text, error chains and package errors, and how they
 * then read as JSON, debug text and log records. The makers choose the variant: missing
 * dependencies become Handleable and carry their data for the page, while errors without a special
 * form become Unrecoverable text. Making an error can also write to the log, so a CaptureSink is
 * set up before the makers run, and the tests about logging read it afterwards in call order.
 */
#include <orvandel/records/command_error.hpp>

#include <gtest/gtest.h>

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>
#include <support/log/log.hpp>

namespace command_error_test {

namespace records = orvandel::records;
namespace json = support::json;
using records::CommandError;
using records::ErrorChain;
using support::log::Level;
using velmoth_vpm::unity_project::AddPackageError;
using velmoth_vpm::version::VersionRange;

// Callers must pass text that parses, since the result is dereferenced either way. EXPECT_TRUE is
// used because gtest's ASSERT macros return without a value and so do not compile in a function
// that returns one.
VersionRange range(std::string_view text) {
  auto r = VersionRange::parse(text);
  EXPECT_TRUE(r.has_value()) << text;
  return *r;
}

TEST(CommandErrorForms, JsonAndDebugGoldens) {
  support::log::CaptureSink log;
  auto unrecoverable = CommandError::unrecoverable_message("changes version \"mismatch\"");
  EXPECT_EQ(json::to_compact(unrecoverable.to_json()), R"({"type":"Unrecoverable","message":"changes version \"mismatch\""})");
  EXPECT_EQ(support::text::debug_string(unrecoverable), R"(Unrecoverable { message: "changes version \"mismatch\"" })");

  auto empty = CommandError::unrecoverable_message("");
  EXPECT_EQ(json::to_compact(empty.to_json()), R"({"type":"Unrecoverable","message":""})");

  // "err" is given twice: the last value wins but keeps the place of the first, so the output is
  // err = D:\y and then b = 1.
  auto localizable = CommandError::localizable("general:error:failed to create dir", {{"err", "C:\\x"}, {"b", "1"}, {"err", "D:\\y"}});
  EXPECT_EQ(json::to_compact(localizable.to_json()),
            R"({"type":"Localizable","id":"general:error:failed to create dir","args":{"err":"D:\\y","b":"1"}})");
  EXPECT_EQ(support::text::debug_string(localizable),
            R"(Localizable(LocalizableCommandError { id: "general:error:failed to create dir", args: {"err": "D:\\y", "b": "1"} }))");
  auto no_args = CommandError::localizable("general:error:failed to create dir missing drive");
  EXPECT_EQ(json::to_compact(no_args.to_json()),
            R"({"type":"Localizable","id":"general:error:failed to create dir missing drive","args":{}})");

  // The message and the dependency list are passed separately, and neither is derived from the
  // other here. In JSON the list is an array of [name, range] pairs, with the ranges written back
  // as text.
  auto handleable = CommandError::missing_dependencies(
      "Following dependencies are not found: a@>=1.0.0, b@^2.0.0 || 3.0.0",
      {{"a", range(">=1.0.0")}, {"b", range("^2.0.0 || 3.0.0")}});
  EXPECT_EQ(json::to_compact(handleable.to_json()),
            R"({"type":"Handleable","message":"Following dependencies are not found: a@>=1.0.0, b@^2.0.0 || 3.0.0",)"
            R"("body":{"type":"MissingDependencies","dependencies":[["a",">=1.0.0"],["b","^2.0.0 || 3.0.0"]]}})");
  EXPECT_EQ(support::text::debug_string(handleable),
            R"(Handleable { message: "Following dependencies are not found: a@>=1.0.0, b@^2.0.0 || 3.0.0", )"
            R"(body: MissingDependencies { dependencies: [("a", ">=1.0.0"), ("b", "^2.0.0 || 3.0.0")] } })");
}

TEST(CommandErrorChain, CausesJoinedUnlessAlreadyContained) {
  support::log::CaptureSink log;
  struct Case {
    ErrorChain chain;
    std::string_view message;
  };
  // Each cause is compared with the whole text built so far, not just with the message or the
  // cause before it. With "ab" and the causes "b", "x", "ab: x": "b" is in "ab" and is skipped,
  // "x" is appended to give "ab: x", and the last cause now equals the text and is skipped too.
  const Case cases[] = {
      {{"failed to load", {}}, "failed to load"},
      {{"failed to load", {"No such file"}}, "failed to load: No such file"},
      {{"a", {"b", "c", "d"}}, "a: b: c: d"},
      {{"reading x: denied", {"denied", "deeper"}}, "reading x: denied: deeper"},  // skipped, walk goes on
      {{"a", {"", "b"}}, "a: b"},                                                  // an empty cause adds nothing
      {{"a", {"b"}}, "a: b"},
      {{"ab", {"b", "x", "ab: x"}}, "ab: x"},  // contained anywhere in the text so far
      {{"A", {"a"}}, "A: a"},                 // case counts
  };
  for (const auto& c : cases) {
    auto e = CommandError::from_error(c.chain);
    EXPECT_EQ(e.text(), c.message);
  }
  // An I/O error's own chain.
  support::error::IoError io(support::error::ErrorKind::NotFound, "failed to open manifest",
                             support::error::IoError(support::error::ErrorKind::NotFound, "No such file or directory"));
  // The inner IoError is the source of the outer one and is joined as its cause, by the same rule
  // as the hand-made chains.
  EXPECT_EQ(CommandError::from_error(io).text(), "failed to open manifest: No such file or directory");
  // A JSON reader failure with its place.
  auto parsed = json::parse("[1,");
  ASSERT_FALSE(parsed.has_value());
  // The input is three characters long, so column 3, counted from 1, is the comma after which a
  // value was expected.
  EXPECT_EQ(CommandError::from_error(parsed.error()).text(), "EOF while parsing a value at line 1 column 3");
}

TEST(CommandErrorLog, EachMakerLogsOnceWithItsToastKey) {
  support::log::CaptureSink log;
  (void)CommandError::unrecoverable_message("plain");
  (void)CommandError::missing_dependencies("missing", {{"a", range("1.0.0")}});
  (void)CommandError::localizable("general:error:failed to create dir");
  (void)CommandError::from_add_package_error(AddPackageError{AddPackageError::UpgradingNonLockedPackage{"com.x"}});
  // The range is put into the message in the form name@range, here com.y@>=2.0.0. The variant is
  // checked as well, because the log record alone would not show that the dependencies were kept
  // as data.
  auto handled = CommandError::from_add_package_error(
      AddPackageError{AddPackageError::DependenciesNotFound{{{"com.y", range(">=2.0.0")}}}});
  EXPECT_TRUE(std::holds_alternative<CommandError::Handleable>(handled.variant()));

  auto records = log.records();
  // Five makers ran but four records are expected: the localizable error writes none. The indexes
  // below therefore skip it, and records[2] belongs to the fourth call.
  ASSERT_EQ(records.size(), 4u);
  for (const auto& r : records) {
    EXPECT_EQ(r.level, Level::Error);
    EXPECT_EQ(r.target, "orvandel::commands");
  }
  EXPECT_EQ(records[0].message, "plain");
  // An unset toast flag and an explicit false are different values. Plain errors leave it unset,
  // whereas Handleable ones set it to false.
  EXPECT_EQ(records[0].gui_toast, std::nullopt);
  EXPECT_EQ(records[1].message, "missing");
  EXPECT_EQ(records[1].gui_toast, false);
  EXPECT_EQ(records[2].message, "Package com.x is not locked, so it cannot be upgraded");
  EXPECT_EQ(records[2].gui_toast, std::nullopt);
  EXPECT_EQ(records[3].message, "Following dependencies are not found: com.y@>=2.0.0");
  EXPECT_EQ(records[3].gui_toast, false);
}

TEST(CommandErrorConversions, ReinstallErrorsLikeAddPackageErrors) {
  using velmoth_vpm::unity_project::ReinstallPackagesError;
  support::log::CaptureSink log;
  // The same maker takes the reinstall error type, and its DependenciesNotFound must stay
  // Handleable, as it does for AddPackageError.
  auto missing = CommandError::from_add_package_error(
      ReinstallPackagesError{ReinstallPackagesError::DependenciesNotFound{{{"com.y", range("=1.2.0")}}}});
  EXPECT_TRUE(std::holds_alternative<CommandError::Handleable>(missing.variant()));
  auto plain = CommandError::from_add_package_error(ReinstallPackagesError{ReinstallPackagesError::NotInstalled{"com.z"}});
  EXPECT_EQ(json::to_compact(plain.to_json()), R"({"type":"Unrecoverable","message":"Package com.z is not installed"})");
  EXPECT_EQ(log.messages(Level::Error),
            (std::vector<std::string>{"Following dependencies are not found: com.y@=1.2.0", "Package com.z is not installed"}));
}

// Has the one member that from_migration_error asks for: a pointer to the wrapped add-package
// error, or null when there is none. The pointer leads into this object, so it is good only as
// long as the object lives.
struct FakeMigrationError {
  std::optional<AddPackageError> wrapped;
  const AddPackageError* add_package_error() const { return wrapped ? &*wrapped : nullptr; }
};
// Found through its argument's namespace when the maker is instantiated, so it has to stay in the
// same namespace as FakeMigrationError. It supplies the text when no add-package error is wrapped.
ErrorChain error_chain(const FakeMigrationError&) { return {"Unity version is not 2019.x", {}}; }

TEST(CommandErrorConversions, MigrationErrorsHandOverWrappedAddPackageErrors) {
  support::log::CaptureSink log;
  auto plain = CommandError::from_migration_error(FakeMigrationError{});
  EXPECT_EQ(json::to_compact(plain.to_json()), R"({"type":"Unrecoverable","message":"Unity version is not 2019.x"})");
  // The wrapped error is converted in its own right. Going through error_chain instead would
  // flatten it to Unrecoverable text and lose the dependency list.
  auto wrapped = CommandError::from_migration_error(
      FakeMigrationError{AddPackageError{AddPackageError::DependenciesNotFound{{{"com.z", range("1.0.0")}}}}});
  EXPECT_TRUE(std::holds_alternative<CommandError::Handleable>(wrapped.variant()));
}

}  // namespace
