#pragma once
// The shared temporary-folder helpers, under this library's test namespace.

#include <support/testing/temp_dir.hpp>

namespace orvandel::testing {

using support::testing::listing;
using support::testing::read_file;
using support::testing::TempDir;
using support::testing::write_file;

}  // namespace orvandel::testing
