#pragma once
// Versions, ranges and Unity versions written as text in tests. A text that
// does not parse fails the running test and gives the default value.

#include <string_view>

#include <gtest/gtest.h>

#include <velmoth_vpm/version/range.hpp>
#include <velmoth_vpm/version/unity_version.hpp>
#include <velmoth_vpm/version/version.hpp>

namespace velmoth_vpm::testing {

inline version::Version version(std::string_view text) {
  auto parsed = version::Version::parse(text);
  if (!parsed) ADD_FAILURE() << "not a version: " << text;
  return parsed.value_or(version::Version());
}

inline version::VersionRange range(std::string_view text) {
  auto parsed = version::VersionRange::parse(text);
  if (!parsed) ADD_FAILURE() << "not a version range: " << text;
  return parsed.value_or(version::VersionRange{});
}

/// The whole text as one partial version.
inline version::PartialVersion partial(std::string_view text) {
  version::ParsingBuf buf(text);
  auto parsed = version::PartialVersion::parse(buf);
  if (!parsed || !buf.empty()) ADD_FAILURE() << "not a partial version: " << text;
  return parsed.value_or(version::PartialVersion{});
}

inline version::UnityVersion editor(std::string_view text) {
  auto parsed = version::UnityVersion::parse(text);
  if (!parsed) ADD_FAILURE() << "not a Unity version: " << text;
  return parsed.value_or(version::UnityVersion{});
}

}  // namespace velmoth_vpm::testing
