#pragma once
// The launch recorder built with the tests (platform/tests/fixtures/
// launch_recorder.cpp) and the record it writes: a test starts it with
// $ORVANDEL_LAUNCH_RECORD naming a file and reads that file back.
// Included only by test programs (they define ORVANDEL_BUILD_DIR).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <support/json/json.hpp>
#include <support/testing/temp_dir.hpp>

namespace support::testing {

/// The variable that names the recorder's output file.
inline constexpr const char* launch_record_variable = "ORVANDEL_LAUNCH_RECORD";

/// The recorder program in the build folder.
inline std::filesystem::path launch_recorder() { return std::filesystem::path(ORVANDEL_BUILD_DIR) / "launch-recorder"; }

/// What the recorder was started with.
struct LaunchRecord {
  std::string argv0;
  std::vector<std::string> args;
  /// The file that ran.
  std::string exe;
  std::string cwd;
  std::vector<int> fds;
  long pid = 0;
};

/// The record in `file`; none while it is not there or does not read.
inline std::optional<LaunchRecord> read_launch_record(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  auto value = support::json::parse(read_file(file));
  if (!value || value->if_object() == nullptr) return std::nullopt;
  const support::json::Object& o = *value->if_object();
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const support::json::Value* v = o.find(key);
    if (v == nullptr || v->if_string() == nullptr) return std::nullopt;
    return std::string(v->if_string()->view());
  };
  LaunchRecord record;
  auto argv0 = text("argv0");
  auto exe = text("exe");
  auto cwd = text("cwd");
  const support::json::Value* args = o.find("args");
  const support::json::Value* fds = o.find("fds");
  const support::json::Value* pid = o.find("pid");
  if (!argv0 || !exe || !cwd || args == nullptr || args->if_array() == nullptr || fds == nullptr ||
      fds->if_array() == nullptr || pid == nullptr) {
    return std::nullopt;
  }
  record.argv0 = std::move(*argv0);
  record.exe = std::move(*exe);
  record.cwd = std::move(*cwd);
  for (const support::json::Value& a : *args->if_array()) {
    if (a.if_string() == nullptr) return std::nullopt;
    record.args.emplace_back(a.if_string()->view());
  }
  for (const support::json::Value& fd : *fds->if_array()) {
    const std::optional<std::int64_t> number = fd.as_i64();
    if (!number) return std::nullopt;
    record.fds.push_back(static_cast<int>(*number));
  }
  const std::optional<std::int64_t> id = pid->as_i64();
  if (!id) return std::nullopt;
  record.pid = static_cast<long>(*id);
  return record;
}

}  // namespace support::testing
