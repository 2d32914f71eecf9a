/*
 * Registers the commands that delete log files and those that read or store the picked log levels.
 * The two folder commands find the environment root through environment_io and leave the file work
 * to the logging layer. The level commands go through the configuration: decode_levels turns JSON
 * names into LogLevel values on the way in, and names_of turns them back into names for the
 * getter's reply and the setter's record.
 */
#include <orvandel/commands/environment/config/logs.hpp>

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <support/json/value_reader.hpp>
#include <support/log/log.hpp>

#include <orvandel/commands/environment/config/frame.hpp>
#include <orvandel/commands/environment/config/project_activity.hpp>
#include <orvandel/logging/logging.hpp>

namespace orvandel::commands::environment::config {

namespace json = support::json;

namespace {

using LogLevel = orvandel::logging::LogLevel;

/// The level names in the order of their codes (1 to 5).
const std::array<std::string_view, 5>& level_names() {
  // Built on the first call and shared afterwards. The positions matter, since decode_levels
  // computes a level from its index here; reordering the entries would store wrong levels.
  static const std::array<std::string_view, 5> names = {
      logging::log_level_name(LogLevel::Error), logging::log_level_name(LogLevel::Warn),
      logging::log_level_name(LogLevel::Info),  logging::log_level_name(LogLevel::Debug),
      logging::log_level_name(LogLevel::Trace),
  };
  return names;
}

// Decoding is all or nothing: the first bad element ends the walk with its error, and the levels
// gathered so far are discarded.
json::Result<std::vector<LogLevel>> decode_levels(const json::Value& v) {
  // Null gets its own error before expect_array sees it, reported as a unit value where a sequence
  // was expected.
  if (v.is_null())
    return std::unexpected(json::Error::invalid_type(json::Unexpected::other("unit value"), "a sequence"));
  auto array = json::expect_array(v);
  if (!array) return std::unexpected(std::move(array.error()));
  std::vector<LogLevel> levels;
  levels.reserve((*array)->size());
  json::Status each = json::for_each_element(**array, [&](std::size_t, const json::Value& element) -> json::Status {
    auto index = decode_variant(element, level_names());
    if (!index) return std::unexpected(std::move(index.error()));
    // The index counts from zero and the codes from one, hence the shift: "Debug" is found at
    // index 3 and becomes code 4.
    levels.push_back(static_cast<LogLevel>(*index + 1));
    return {};
  });
  if (!each) return std::unexpected(std::move(each.error()));
  return levels;
}

std::vector<std::string_view> names_of(const std::vector<LogLevel>& levels) {
  std::vector<std::string_view> names;
  names.reserve(levels.size());
  for (const LogLevel level : levels) names.push_back(logging::log_level_name(level));
  return names;
}

CommandResult clear_all_logs(Invocation& in) {
  auto io = environment_io(in);
  if (!io) return std::unexpected(std::move(io.error()));
  // remove_all_logs is given the log folder, whereas clean_logs below is given the environment
  // root itself, so the two paths are not interchangeable.
  const std::uint64_t removed = logging::remove_all_logs(logging::log_folder((*io)->root()));
  return json::Value(removed);
}

CommandResult clean_logs(Invocation& in) {
  auto io = environment_io(in);
  if (!io) return std::unexpected(std::move(io.error()));
  // Read before any file is touched, so a missing or malformed count ends the command with nothing
  // deleted.
  auto keep = read_argument<std::uint32_t>(in.args, "maxLogs");
  if (!keep) return std::unexpected(std::move(keep.error()));
  logging::clean_logs((*io)->root(), *keep);
  return json::Value();
}

CommandResult set_logs_level(Invocation& in) {
  return run_setter(
      in, "logs_level", [](const Args& args) { return args.required("logsLevel", decode_levels); },
      [](GuiConfig& c, std::vector<LogLevel> levels) {
        // The move leaves `levels` unspecified, so the record's names are read back from the
        // configuration and this line has to come first.
        c.logs_level = std::move(levels);
        std::vector<DebugName> shown;
        for (const std::string_view name : names_of(c.logs_level)) shown.push_back(DebugName{name});
        return shown;
      });
}

}  // namespace

void define_log_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("environment_clear_all_logs", clear_all_logs);
  (void)dispatcher.define("environment_clean_logs", clean_logs);
  (void)dispatcher.define("environment_logs_level", [](Invocation& in) {
    return run_getter(in, [](const GuiConfig& c) { return names_of(c.logs_level); });
  });
  (void)dispatcher.define("environment_set_logs_level", set_logs_level);
}

}  // namespace orvandel::commands::environment::config
