// Fuzz target for the database file loader. Any image must load or fail
// with an error; an image that loads and can be written again must load
// from its written form and write the same bytes a second time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <velmoth_litedb/file_io/database_file.hpp>

using namespace velmoth_litedb::file_io;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto loaded = DatabaseFile::parse(std::span<const std::uint8_t>(data, size));
  if (!loaded) {
    (void)loaded.error().message();
    return 0;
  }
  auto written = loaded->serialize();
  if (!written) return 0;
  auto reloaded = DatabaseFile::parse(*written);
  check(reloaded.has_value());
  auto again = reloaded->serialize();
  check(again.has_value() && *again == *written);
  return 0;
}
