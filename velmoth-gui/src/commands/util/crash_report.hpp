#pragma once
// `util_write_crash_report`: a plain-text report of a failed long job, one
// file per call under `CrashReports/<category>/` in the environment folder.
//
//   Orvandel crash report
//   Category: <category as received>
//   Title: <title as received>
//   Time: <local time, RFC 3339>
//   Orvandel version: 1.2.3
//   OS: <system description>
//   ----------------------------------------
//   <empty line>
//   <log as received>
//
// The file is "<title>-%Y-%m-%dT%H-%M-%S.txt" with both names cleaned by
// `sanitize_file_name_part`; a report never replaces another (the name gets
// " (2)", " (3)", ... before ".txt" when it is taken) and never leaves its
// category's folder.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/logging/logging.hpp>

namespace orvandel::commands::util {

/// One file-name component made of `text`: white space trimmed at both ends
/// ("unknown" when nothing is left); each white-space character inside
/// becomes "-"; each of `" * / : < > ? \ |` and every other control
/// character becomes "_"; a name made only of dots becomes "unknown".
/// Nothing else changes and there is no length limit.
[[nodiscard]] std::string sanitize_file_name_part(std::string_view text);

/// The report's text (see above), ending with one line feed after the log.
[[nodiscard]] std::string crash_report_text(std::string_view category, std::string_view title, std::string_view time,
                                            std::string_view version, std::string_view os, std::string_view log);

/// Writes the report of `now` under `root`/CrashReports; answers its path.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> write_crash_report(
    const std::filesystem::path& root, std::string_view category, std::string_view title, std::string_view log,
    const logging::LocalTime& now, std::string_view os);

/// `util_write_crash_report`; the file work runs on `blocking`, `os_text`
/// gives the "OS: " line.
void define_crash_report_arm(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                             std::function<std::string()> os_text);

}  // namespace orvandel::commands::util
