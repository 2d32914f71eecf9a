#pragma once
// The program's log folder (`velmoth/gui-logs` under the environment root)
// and the log levels the user picked.
//
//   environment_clear_all_logs    removes every log file; answers how many went
//   environment_clean_logs        maxLogs (u32): keeps that many, newest first; null
//   environment_logs_level        logsLevel as the level names, in stored order
//   environment_set_logs_level    logsLevel                 logs_level
//
// The two folder commands take the environment root from the environment
// file access ("io") and need no configuration. They follow the logging
// layer's rules: a log file is named "orvandel-" or "velmoth-" ... ".log";
// files are ranked by the start time in their names whatever the prefix;
// `maxLogs` 0 keeps every file (the settings page offers 0 as "keep all");
// this run's log file is never removed (the logger goes on writing to it), so
// the clear-all count leaves it out. "Project Logs" and every entry outside
// the naming rule stay. A missing folder is nothing to do: 0, or null.
//
// Each element of `logsLevel` is a level name ("Error", "Warn", "Info",
// "Debug", "Trace", letter case counting) or an object whose one member is
// such a name holding null; the list is stored in order, repeats and the
// empty list kept. The stored list is a preference only: the logger's filter
// does not follow it.

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::config {

void define_log_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::config
