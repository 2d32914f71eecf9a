#pragma once
// What the program's arguments mean, for its own start and for every later
// start that the single-instance hand-over passes on:
//
//   orvandel                         nothing
//   orvandel zur://...               the link (the exact lower-case prefix)
//   orvandel X.orvandel-template     a template file to import (also
//            .brackwell-template, .pellixtemplate; case-sensitive)
//   orvandel link <link or file>     either, whatever its form (further
//                                    arguments ignored)
//
// Anything else is logged as "Unknown command: {}". A relative file path of a
// later start is taken relative to the working directory that start sent.
// Links are logged in their redacted form only. Log target `orvandel`.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <orvandel/shell/app.hpp>

namespace orvandel::command_line {

inline constexpr std::string_view command_line_target = "orvandel";

/// Starts a detached background task.
using Spawn = std::function<void(std::function<void()>)>;

/// Interprets a full argument list (element 0 is the program). Relative
/// file paths are resolved against `base` when it is given.
void process_command_line(const std::shared_ptr<shell::App>& app, const std::vector<std::string>& args,
                          const Spawn& spawn, const std::filesystem::path& base = {});

/// A later start handed over its arguments and working directory: brings the
/// main window forward and handles the arguments.
void single_instance_callback(const std::shared_ptr<shell::App>& app, const std::vector<std::string>& args,
                              const std::string& cwd, const Spawn& spawn);

/// A `zur` link, or else an existing template file that is imported in the
/// background.
void open_link_or_file(const std::shared_ptr<shell::App>& app, std::string_view text, const Spawn& spawn,
                       const std::filesystem::path& base = {});

/// ["a", "b"]: each argument in its redacted form, quoted, with its quotes
/// and backslashes escaped.
std::string argument_list_text(const std::vector<std::string>& args);

}  // namespace orvandel::command_line
