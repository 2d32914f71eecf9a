// Revealing files through the desktop's file manager, with the bus and the
// program starter replaced by recorders.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <orvandel/os/os.hpp>

namespace tests_os_test {

using orvandel::os::IoResult;
using orvandel::os::RevealServices;
using support::error::ErrorKind;
using support::error::IoError;

// Both services record the call before they look at their switch, so a refused call is still
// listed. The lambdas hold this, so the Recorder must stay alive and in place while its services
// are in use.
struct Recorder {
  std::vector<std::vector<std::string>> shown;
  std::vector<std::vector<std::string>> spawned;
  bool bus_works = true;
  bool spawn_works = true;

  RevealServices services() {
    return RevealServices{
        .show_items = [this](const std::vector<std::string>& uris) -> IoResult {
          shown.push_back(uris);
          if (!bus_works) return std::unexpected(IoError(ErrorKind::NotFound, "no file manager"));
          return {};
        },
        .spawn = [this](const std::vector<std::string>& argv) -> IoResult {
          spawned.push_back(argv);
          if (!spawn_works) return std::unexpected(IoError(ErrorKind::NotFound, "xdg-open not found"));
          return {};
        },
    };
  }
};

TEST(Reveal, AsksTheFileManagerWithTheItemsUri) {
  Recorder r;
  ASSERT_TRUE(orvandel::os::reveal_in_explorer("/tmp/a b/c#1.txt", r.services()));
  // The blank becomes %20 and "#" becomes %23, while the slashes stay. A bare "#" would start a
  // fragment and cut the name to "/tmp/a b/c".
  EXPECT_EQ(r.shown, (std::vector<std::vector<std::string>>{{"file:///tmp/a%20b/c%231.txt"}}));
  EXPECT_TRUE(r.spawned.empty());
}

TEST(Reveal, FallsBackToOpeningTheParentFolder) {
  Recorder r;
  r.bus_works = false;
  // The path is one argument, whatever it holds: no shell sees it.
  ASSERT_TRUE(orvandel::os::reveal_in_explorer("/tmp/x\"; rm -rf ~; \"/item", r.services()));
  EXPECT_EQ(r.spawned, (std::vector<std::vector<std::string>>{{"xdg-open", "/tmp/x\"; rm -rf ~; \""}}));

  // The bus is still off here, so both ways fail, and the answer carries the starter's error
  // rather than "no file manager".
  r.spawn_works = false;
  auto failed = orvandel::os::reveal_in_explorer("/tmp/missing/file", r.services());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "xdg-open not found");
}

TEST(Reveal, EmptyPathEndsInTheFallback) {
  Recorder r;
  ASSERT_TRUE(orvandel::os::reveal_in_explorer("", r.services()));
  // The bus works in this test, so the empty list shows that an empty path skips it altogether.
  // Only the program name is checked below; the folder it opens is left free.
  EXPECT_TRUE(r.shown.empty());
  ASSERT_EQ(r.spawned.size(), 1u);
  EXPECT_EQ(r.spawned[0][0], "xdg-open");
}

TEST(OsInfo, ComputedOnceAndNeverEmpty) {
  std::string first = orvandel::os::os_info();
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(orvandel::os::os_info(), first);
}

}  // namespace
