/*
 * Runs work that needs administrator rights and reduces each outcome to an exit code or a
 * CommandError. An installer run is turned into a program and a parameter text, then goes through
 * the same waiting call as any other elevated program. That call passes a non-zero exit code
 * through as a value, so callers must look at the number as well as at the error side. Deletion
 * takes its own route and reports through the same kind of number.
 */
#include <orvandel/commands/unity_versions/elevated.hpp>

#include <string>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/url/percent_encoding.hpp>

namespace orvandel::commands::unity_versions {

namespace elevation = platform::elevation;

std::expected<std::uint32_t, CommandError> run_elevated_and_wait(std::string_view program, std::string_view parameters,
                                                                 elevation::Show show, const ElevatedRunner& runner) {
  // An empty std::function tests false, so a default-constructed runner selects the system call.
  auto ran = runner ? runner(program, parameters, show) : elevation::run_and_wait(program, parameters, show);
  if (ran) return *ran;
  const elevation::Failure& failure = ran.error();
  switch (failure.kind) {
    case elevation::Failure::Kind::NotLaunched:
      return std::unexpected(CommandError::unrecoverable_message(fmt::format(
          "Windows didn't launch this operation elevated — the permission prompt was likely declined or dismissed: {}",
          failure.description)));
    case elevation::Failure::Kind::NoProcessHandle:
      return std::unexpected(
          CommandError::unrecoverable_message("Launched, but Windows returned no process handle to wait on"));
    // Leaves the switch for the shared message below, which is worded for a program that did start
    // but whose result is unknown.
    case elevation::Failure::Kind::ExitCodeUnknown:
      break;
  }
  return std::unexpected(CommandError::unrecoverable_message(
      fmt::format("couldn't determine whether the elevated operation finished successfully: {}", failure.description)));
}

std::expected<std::uint32_t, CommandError> run_installer_elevated(const std::filesystem::path& installer,
                                                                  const std::filesystem::path& target,
                                                                  const ElevatedRunner& runner) {
  const std::string program = support::url::utf8_lossy(installer.native());
  const std::string parameters = elevation::installer_parameters(support::url::utf8_lossy(target.native()));
  return run_elevated_and_wait(program, parameters, elevation::Show::Normal, runner);
}

std::expected<std::uint32_t, CommandError> delete_path_elevated(const std::filesystem::path& path) {
  auto deleted = elevation::delete_tree(path);
  // A failed deletion comes back as the value 1, not as a CommandError, so testing only the
  // expected would take it for success.
  if (deleted) return 0u;
  support::log::error(commands_target, "{}", deleted.error().to_string());
  return 1u;
}

}  // namespace orvandel::commands::unity_versions
