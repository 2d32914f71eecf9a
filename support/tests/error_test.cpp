/*
 * Checks how an `IoError` turns its chain of causes into one line of text, and that its kind
 * survives wrapping. The first test compares whole texts, the second starts from errno values.
 */
#include <support/error/error.hpp>

#include <gtest/gtest.h>

#include <cerrno>

using support::error::ErrorKind;
using support::error::IoError;

TEST(IoErrorText, ChainsCausesAndSkipsContainedOnes) {
  struct Case {
    IoError error;
    std::string text;
  };
  // Shared by two cases: `context` works on a const error and gives a new one, so `leaf` stays
  // unchanged. Each call wraps the last, which puts the latest context first in the text.
  const IoError leaf(ErrorKind::NotFound, "No such file or directory (os error 2)");
  const Case cases[] = {
      {IoError(ErrorKind::Other, "plain"), "plain"},
      {IoError(ErrorKind::NotFound, "reading settings.json", leaf),
       "reading settings.json: No such file or directory (os error 2)"},
      {leaf.context("opening a").context("loading b"),
       "loading b: opening a: No such file or directory (os error 2)"},
      // the message already holds the cause's text: it is not repeated
      {IoError(ErrorKind::InvalidData, "bad data: broken", IoError(ErrorKind::InvalidData, "broken")),
       "bad data: broken"},
      // an inner cause contained in an outer cause's text is skipped too
      {IoError(ErrorKind::Other, "outer",
               IoError(ErrorKind::Other, "middle: inner", IoError(ErrorKind::Other, "inner"))),
       "outer: middle: inner"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
  // Formatting through fmt must agree with `to_string`.
  EXPECT_EQ(fmt::format("{}", cases[1].error), cases[1].text);
}

TEST(IoErrorText, KeepsKindThroughContextAndFromErrno) {
  auto e = IoError::from_errno(ENOENT, "opening x");
  EXPECT_EQ(e.kind, ErrorKind::NotFound);
  EXPECT_EQ(e.context("loading").kind, ErrorKind::NotFound);
  // `rfind` from position 0 matches only at the start; the system's wording after it is left open.
  EXPECT_EQ(e.to_string().rfind("opening x: ", 0), 0u);
  EXPECT_EQ(IoError::from_errno(EACCES, "x").kind, ErrorKind::PermissionDenied);
  EXPECT_EQ(IoError::from_errno(EISDIR, "x").kind, ErrorKind::IsADirectory);
  EXPECT_EQ(support::error::kind_text(ErrorKind::WriteZero), "write zero");
}
