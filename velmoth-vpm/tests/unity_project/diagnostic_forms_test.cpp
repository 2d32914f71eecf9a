// Debug forms and messages of the planner's and installer's failures.

#include <gtest/gtest.h>

#include "../support/version_values.hpp"

#include <vector>

#include <fmt/format.h>

#include <support/text/debug.hpp>
#include <velmoth_vpm/environment/download_error.hpp>
#include <velmoth_vpm/unity_project/add_package_error.hpp>
#include <velmoth_vpm/unity_project/project_type.hpp>
#include <velmoth_vpm/unity_project/rolling_back_error.hpp>

namespace diagnostic_forms_test {

using support::error::ErrorKind;
using support::error::IoError;
using support::text::DebugLayout;
using support::text::debug_string;
using velmoth_vpm::unity_project::AddPackageError;
using velmoth_vpm::unity_project::ProjectType;
using velmoth_vpm::unity_project::ReinstallPackagesError;
using velmoth_vpm::unity_project::RollingBackError;
using velmoth_vpm::version::VersionRange;

using velmoth_vpm::testing::range;

// The array index is the enum's stored number, so moving or inserting an enumerator breaks this
// test even when the names stay the same.
TEST(ProjectTypeDebug, EveryStoredValueHasItsName) {
  const char* names[] = {"Unknown", "LegacySdk2", "LegacyWorlds", "LegacyAvatars", "UpmWorlds",
                         "UpmAvatars", "UpmStarter", "Worlds", "Avatars", "VpmStarter"};
  // The bound and the array's length go together: a value past the last name would read beyond the
  // array.
  for (int value = 0; value < 10; ++value) {
    const auto type = static_cast<ProjectType>(value);
    EXPECT_EQ(fmt::format("{}", type), names[value]) << value;
    // Inside a list the type prints as its bare name without quotes, so value 7 gives [Worlds].
    EXPECT_EQ(debug_string(std::vector<ProjectType>{type}), std::string("[") + names[value] + "]");
  }
}

TEST(AddPackageErrorDebug, GoldenForms) {
  struct Case {
    AddPackageError error;
    std::string debug;
  };
  // Strings come out quoted and escaped: the name q"uo\te prints as "q\"uo\\te". An empty list
  // prints as [] rather than being dropped. The range in the com.a row is rendered with
  // debug_string itself, so that row pins the text around the range and not the range's own form.
  const Case cases[] = {
      {{AddPackageError::RemovingNotInstalled{{"a", "b"}}},
       R"(RemovingNotInstalled { package_names: ["a", "b"] })"},
      {{AddPackageError::RemovingNotInstalled{}}, "RemovingNotInstalled { package_names: [] }"},
      {{AddPackageError::DependenciesNotFound{}}, "DependenciesNotFound { dependencies: [] }"},
      {{AddPackageError::DependenciesNotFound{{{"com.a", range("^1.0.0")}}}},
       "DependenciesNotFound { dependencies: [(\"com.a\", " + debug_string(range("^1.0.0")) + ")] }"},
      {{AddPackageError::UpgradingNonLockedPackage{"com.a"}},
       R"(UpgradingNonLockedPackage { package_name: "com.a" })"},
      {{AddPackageError::DowngradingNonLockedPackage{"com.a"}},
       R"(DowngradingNonLockedPackage { package_name: "com.a" })"},
      {{AddPackageError::UpgradingWithDowngrade{"q\"uo\\te"}},
       R"(UpgradingWithDowngrade { package_name: "q\"uo\\te" })"},
      {{AddPackageError::InternalError{"INTERNAL ERROR: install for removed: a"}},
       R"(InternalError { message: "INTERNAL ERROR: install for removed: a" })"},
      {{AddPackageError::ResolutionNotSettled{7}}, "ResolutionNotSettled { passes: 7 }"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_string(c.error), c.debug);
}

TEST(AddPackageErrorDebug, DependencyRangeIsTheRangeDebugForm) {
  // Written out once so that a change of the range's own form shows up here too.
  const AddPackageError e{AddPackageError::DependenciesNotFound{{{"com.a", range("^1.2")}}}};
  // For ^1.2 the patch that was not given shows as NOT_EXISTS instead of being filled in with 0.
  // The name and its range print as a pair in round brackets.
  EXPECT_EQ(debug_string(e),
            "DependenciesNotFound { dependencies: [(\"com.a\", VersionRange { comparators: "
            "[ComparatorSet([Caret(PartialVersion { major: Segment(1), minor: Segment(2), patch: "
            "Segment(NOT_EXISTS), pre: Prerelease(), build: BuildMetadata() })])] })] }");
}

TEST(AddPackageErrorDebug, MultiLineForm) {
  const AddPackageError one{AddPackageError::UpgradingWithDowngrade{"com.a"}};
  // A field stands four spaces in and ends with a comma, even the last one, and no newline follows
  // the closing brace.
  EXPECT_EQ(debug_string(one, DebugLayout::MultiLine),
            "UpgradingWithDowngrade {\n    package_name: \"com.a\",\n}");
  const AddPackageError list{AddPackageError::RemovingNotInstalled{{"a", "b"}}};
  // Another nesting level adds four more spaces, so the list items stand at eight. The last item
  // and the list itself both take a trailing comma.
  EXPECT_EQ(debug_string(list, DebugLayout::MultiLine),
            "RemovingNotInstalled {\n    package_names: [\n        \"a\",\n        \"b\",\n    ],\n}");
}

TEST(AddPackageErrorMessage, Texts) {
  struct Case {
    AddPackageError error;
    std::string message;
  };
  // The messages show a range as it was written, so >=2 is not widened to >=2.0.0, and join it to
  // the package as name@range. With no dependencies the fixed text remains, including the space at
  // its end.
  const Case cases[] = {
      {{AddPackageError::DependenciesNotFound{}}, "Following dependencies are not found: "},
      {{AddPackageError::DependenciesNotFound{{{"a", range("^1.0.0")}, {"b", range(">=2")}}}},
       "Following dependencies are not found: a@^1.0.0, b@>=2"},
      {{AddPackageError::UpgradingNonLockedPackage{"a"}}, "Package a is not locked, so it cannot be upgraded"},
      {{AddPackageError::DowngradingNonLockedPackage{"a"}},
       "Package a is not locked, so it cannot be downgraded"},
      {{AddPackageError::UpgradingWithDowngrade{"a"}}, "Package a is locked, so it cannot be downgraded"},
      {{AddPackageError::RemovingNotInstalled{{"a", "b"}}}, "the following packages are not installed: a, b"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt::format("{}", c.error), c.message);
}

TEST(ReinstallPackagesErrorForms, MessagesAndDebugForms) {
  struct Case {
    ReinstallPackagesError error;
    std::string message;
    std::string debug;
  };
  // One value is checked in both forms: the message joins name and range with @ and no quotes,
  // while the debug form prints pairs. The prerelease range =2.0.0-beta.1 makes sure that the
  // suffix survives in the message.
  const Case cases[] = {
      {{ReinstallPackagesError::NotInstalled{"com.a"}}, "Package com.a is not installed",
       R"(NotInstalled { package_name: "com.a" })"},
      {{ReinstallPackagesError::DependenciesNotFound{{{"com.a", range("=1.0.0")}, {"com.b", range("=2.0.0-beta.1")}}}},
       "Following dependencies are not found: com.a@=1.0.0, com.b@=2.0.0-beta.1",
       "DependenciesNotFound { dependencies: [(\"com.a\", " + debug_string(range("=1.0.0")) + "), (\"com.b\", " +
           debug_string(range("=2.0.0-beta.1")) + ")] }"},
      {{ReinstallPackagesError::DependenciesNotFound{}}, "Following dependencies are not found: ",
       "DependenciesNotFound { dependencies: [] }"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmt::format("{}", c.error), c.message);
    EXPECT_EQ(debug_string(c.error), c.debug);
  }
}

TEST(RollingBackErrorMessage, FourLinesWithCauseChains) {
  // The two IoErrors are told apart by position alone: first the failure that started the
  // rollback, then the failure of the rollback itself. Swapping them would still compile, so they
  // have different kinds and texts here.
  const RollingBackError e{
      IoError(ErrorKind::PermissionDenied, "moving Packages/com.a", IoError(ErrorKind::PermissionDenied, "denied")),
      IoError(ErrorKind::NotFound, "moving back com.b"),
      {"com.a", "q\"x"},
      {},
  };
  // The message turns the order of the members around: the rollback's failure comes first, then
  // the original one with its cause after a colon. Both package lists use the debug form, so q"x
  // is quoted and escaped and the empty list shows as [].
  const std::string expected =
      "Error rolling back packages: moving back com.b\n"
      "original error:moving Packages/com.a: denied\n"
      "falsy installed packages: [\"com.a\", \"q\\\"x\"]\n"
      "falsy removed packages: []";
  EXPECT_EQ(e.message(), expected);
  const IoError io = e.to_io_error();
  // The kind is taken from the original error, PermissionDenied, and not from the NotFound of the
  // rollback, while the text is the whole four-line message.
  EXPECT_EQ(io.kind, ErrorKind::PermissionDenied);
  EXPECT_EQ(io.to_string(), expected);
}

TEST(DownloadErrorMessage, ClientFailureThenUrl) {
  using velmoth_vpm::environment::DownloadError;
  const DownloadError e{IoError(ErrorKind::Other, "connection refused"), "https://example.com/index.json"};
  EXPECT_EQ(e.message(), "connection refused (https://example.com/index.json)");
  // The client failure's kind passes through the conversion unchanged, and the URL travels along
  // in the text.
  EXPECT_EQ(e.to_io_error().kind, ErrorKind::Other);
  EXPECT_EQ(e.to_io_error().to_string(), "connection refused (https://example.com/index.json)");
  // With an empty URL the brackets are left out altogether. The parentheses around the temporary
  // are needed because the macro would otherwise split its arguments at the comma inside the
  // braces.
  EXPECT_EQ((DownloadError{IoError(ErrorKind::NotFound, "status 404"), ""}).message(), "status 404");
}

TEST(DownloadErrorDebug, TheClientFailuresForm) {
  using velmoth_vpm::environment::DownloadError;
  const DownloadError e{IoError(ErrorKind::Other, "error sending request", IoError(ErrorKind::Other, "refused \"x\"")),
                        "https://example.com/index.json"};
  // The debug form is that of the wrapped IoError alone: neither the outer type's name nor the URL
  // appears. A cause nests as Some(...), and its absence prints as None.
  EXPECT_EQ(debug_string(e),
            "IoError { kind: Other, message: \"error sending request\", cause: Some(IoError { kind: Other, "
            "message: \"refused \\\"x\\\"\", cause: None }) }");
  // The # flag selects the multi-line layout, and the URL stays out of this one too.
  EXPECT_EQ(fmt::format("{:#}", support::text::debug(DownloadError{IoError(ErrorKind::NotFound, "status 404"), "u"})),
            "IoError {\n    kind: NotFound,\n    message: \"status 404\",\n    cause: None,\n}");
}

}  // namespace
