#pragma once
// Records that cross the command bridge in the same form for commands of
// several areas.

#include <cstdint>
#include <string>

#include <support/json/value.hpp>

namespace orvandel::commands {

/// The progress of an operation over many items: {"total", "proceed",
/// "last_proceed"}. `Count` is 64-bit for copies and backups, 32-bit for
/// applying package changes.
template <class Count>
struct FileProgress {
  Count total = 0;
  Count proceed = 0;
  std::string last_proceed;

  [[nodiscard]] support::json::Value to_json() const {
    support::json::Object o;
    o.insert("total", support::json::Value(total));
    o.insert("proceed", support::json::Value(proceed));
    o.insert("last_proceed", support::json::Value(last_proceed));
    return support::json::Value(std::move(o));
  }
};

using FileProgress32 = FileProgress<std::uint32_t>;
using FileProgress64 = FileProgress<std::uint64_t>;

}  // namespace orvandel::commands
