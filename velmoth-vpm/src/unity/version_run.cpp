/*
 * Runs an outside program to its end within a time limit, and uses that to ask an editor for its
 * version. The exit status is checked before the output is looked at, then the text before the
 * first space is validated, trimmed and parsed.
 */
#include <velmoth_vpm/unity/version_run.hpp>

#include <utility>

#include <fmt/format.h>

#include <platform/process/capture.hpp>
#include <support/text/debug.hpp>
#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>

namespace velmoth_vpm::unity {

namespace fs = std::filesystem;
namespace process = platform::process;
using support::error::ErrorKind;
using support::error::IoError;
using version::UnityVersion;

namespace {

IoError invalid_input(std::string message) { return IoError(ErrorKind::InvalidInput, std::move(message)); }

}  // namespace

std::vector<std::string> version_run_arguments(std::string_view project_path) {
  // The bare "-logfile" stays last, because an argument placed after it could be taken for its
  // value.
  return {"-version", "-batchmode", "-quit", "-noUpm", "-nographics", "-projectPath", std::string(project_path),
          "-logfile"};
}

std::expected<ProgramOutput, IoError> run_for_output(const fs::path& program, std::vector<std::string> args,
                                                     std::chrono::nanoseconds limit) {
  auto child = process::spawn(process::captured({.program = program, .args = std::move(args)}));
  if (!child) return std::unexpected(std::move(child.error()));
  auto run = process::capture(*child, limit);
  if (!run) return std::unexpected(std::move(run.error()));
  return ProgramOutput{run->status, std::move(run->out)};
}

std::expected<UnityVersion, IoError> call_unity_for_version(const fs::path& unity, const VersionRunOptions& options) {
  auto run = run_for_output(unity, version_run_arguments(environment::new_uuid_v4()), options.limit);
  if (!run) return std::unexpected(std::move(run.error()));
  if (!run->status.success()) {
    return std::unexpected(invalid_input(fmt::format("Unity exists with non zero value: {}", run->status.to_string())));
  }
  const std::string& output = run->stdout_bytes;

  // Without a space the find gives npos and the whole output is taken. So "2022.3.6f1 extra"
  // yields "2022.3.6f1", while "2022.3.6f1" with a line break keeps the break until the trim
  // below.
  const std::string_view first_word = std::string_view(output).substr(0, output.find(' '));
  if (!support::text::is_valid_utf8(first_word)) return std::unexpected(invalid_input("invalid version"));
  const std::string_view text = support::text::trim_white_space(first_word);
  auto version = UnityVersion::parse(text);
  if (!version) {
    // The excerpt bounds the message, as a program that prints no space would otherwise put its
    // entire output there.
    return std::unexpected(invalid_input(fmt::format("invalid version: {}", support::text::excerpt(text, 256))));
  }
  return *version;
}

}  // namespace velmoth_vpm::unity
