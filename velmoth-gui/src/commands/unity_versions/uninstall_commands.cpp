#include <orvandel/commands/unity_versions/uninstall_commands.hpp>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/long_running.hpp>

namespace orvandel::commands::unity_versions {

namespace {

using Editor = long_running::UnityUninstallEditor;
using Module = long_running::UnityUninstallModule;
using Start = AsyncStart<Editor::Progress, Editor::Result>;
using Context = AsyncCommandContext<Editor::Progress>;
static_assert(std::is_same_v<Editor, Module>, "both commands report alike");

/// The body of one command's run.
using Work = std::function<std::expected<void, CommandError>(const UninstallRun&, const std::string& unity_path,
                                                             const UninstallServices&)>;

/// The arm of one command: the common arguments, then those `make_run`
/// reads, which answers the work (the run and the unity path to the body's
/// outcome).
template <class MakeRun>
CommandResult start_uninstall(Invocation& in, const std::shared_ptr<const UninstallServices>& services,
                              MakeRun make_run) {
  auto channel = in.args.required_string("channel");
  if (!channel) return std::unexpected(std::move(channel.error()));
  auto version = in.args.required_string("version");
  if (!version) return std::unexpected(std::move(version.error()));
  auto unity_path = in.args.required_string("unityPath");
  if (!unity_path) return std::unexpected(std::move(unity_path.error()));
  auto run = make_run(in);
  if (!run) return std::unexpected(std::move(run.error()));
  auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));

  auto answer = run_async_command<Editor::Progress, Editor::Result>(
      in.workers, *channel, in.call.calling_window(), CancelPolicy::Ignore,
      [&]() -> std::expected<Start, CommandError> {
        return Start::next([app = in.call.app, root = (*io)->root(), version = std::move(*version),
                            unity_path = std::move(*unity_path), services,
                            run = std::move(*run)](Context& context) -> std::expected<std::monostate, CommandError> {
          const UninstallRun uninstall{*app, context, root, version};
          auto outcome = run(uninstall, unity_path, *services);
          if (!outcome) return std::unexpected(std::move(outcome.error()));
          return std::monostate{};
        });
      });
  if (!answer) return std::unexpected(CommandFailure(std::move(answer.error())));
  return std::move(*answer);
}

}  // namespace

void define_uninstall_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, UninstallArmsOptions options) {
  auto services = std::make_shared<UninstallServices>();
  services->blocking = &blocking;
  services->connect = std::move(options.connect);
  if (options.delete_path) services->delete_path = std::move(options.delete_path);
  if (options.permission_prompt) services->permission_prompt = *options.permission_prompt;
  services->guard = std::move(options.guard);
  const std::shared_ptr<const UninstallServices> shared = services;

  std::ignore = dispatcher.define("unity_uninstall_editor", [shared](Invocation& in) -> CommandResult {
    return start_uninstall(in, shared, [](Invocation&) -> std::expected<Work, ArgumentError> {
      return [](const UninstallRun& run, const std::string& path, const UninstallServices& s) {
        return uninstall_unity_editor(run, path, s);
      };
    });
  });
  std::ignore = dispatcher.define("unity_uninstall_module", [shared](Invocation& in) -> CommandResult {
    return start_uninstall(in, shared, [](Invocation& call) -> std::expected<Work, ArgumentError> {
      auto module_id = call.args.required_string("module");
      if (!module_id) return std::unexpected(std::move(module_id.error()));
      return
          [id = std::move(*module_id)](const UninstallRun& run, const std::string& path, const UninstallServices& s) {
            return uninstall_unity_module(run, path, id, s);
          };
    });
  });
}

}  // namespace orvandel::commands::unity_versions
