/*
 * Registers the library's commands with the dispatcher and translates between their JSON arguments
 * and the operations that do the work. A handler first reads managed state and arguments, then
 * does the checks that need no disk, then asks the dialog where there is one. Only after that does
 * it run the operation on the blocking pool, so a bad call is answered without using the pool.
 * Most handlers share two helpers: library_call gathers the inputs, and run turns the operation's
 * outcome into a reply or an error. The handlers share one constant Context, which points to the
 * pool but does not own it.
 */
#include <orvandel/commands/unity_package_library/arms.hpp>

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <support/json/json.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/white_space.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/unity_package_library/check.hpp>
#include <orvandel/commands/unity_package_library/contents.hpp>
#include <orvandel/commands/unity_package_library/import.hpp>
#include <orvandel/commands/unity_package_library/items.hpp>
#include <orvandel/commands/unity_package_library/library_file.hpp>
#include <orvandel/commands/unity_package_library/orders.hpp>
#include <orvandel/commands/unity_package_library/remove.hpp>
#include <orvandel/commands/unity_package_library/versions.hpp>
#include <orvandel/shell/dialogs.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::unity_package_library {

namespace fs = std::filesystem;
namespace io = velmoth_vpm::io;
namespace json = support::json;

namespace {

// Held by the handlers through a shared pointer to const, so it lives as long as any of them. The
// pool is a bare pointer and must outlive every call to a handler.
struct Context {
  support::tasks::Pool* blocking;
  LibraryArmsOptions options;
};

// The reply of an operation run on the blocking pool: `to_json` turns its
// value into the answer.
template <class Body, class ToJson>
CommandResult run(const Context& context, Body&& body, ToJson&& to_json) {
  // The handlers pass bodies that capture their locals by reference. That works because the
  // finished result is in hand here, before the handler returns; a call that only queued the body
  // would leave those references dangling.
  auto done = support::tasks::run_blocking(*context.blocking, std::forward<Body>(body));
  // Two layers can fail: the outer result tells whether the pool ran the body, the inner one
  // whether the operation itself succeeded. The inner error is already a CommandError and passes
  // through unchanged.
  if (!done) return std::unexpected(CommandError::from_error(done.error()));
  if (!*done) return std::unexpected(std::move(*done).error());
  // An operation without a value has nothing to dereference, so its converter is called with no
  // argument; null_reply fits this branch.
  if constexpr (std::is_void_v<typename std::remove_cvref_t<decltype(*done)>::value_type>) {
    return to_json();
  } else {
    return to_json(**done);
  }
}

json::Value null_reply() { return json::Value(); }

// The one `.unitypackage` file the user picks in the window's open dialog;
// none when the dialog was closed without one.
std::optional<fs::path> pick_package(const shell::Dialogs& dialogs, std::string_view window) {
  // A Dialogs state without a pick function acts like a dialog the user closed: the command
  // answers null, not an error.
  if (!dialogs.pick_files) return std::nullopt;
  shell::FileDialogOptions options;
  // Each letter is spelled in both cases so that the pattern itself matches any letter case, for
  // example "Tools.UnityPackage".
  options.filters = {{"Unity Package", {"*.[uU][nN][iI][tT][yY][pP][aA][cC][kK][aA][gG][eE]"}}};
  options.multiple = false;
  std::vector<fs::path> picked = dialogs.pick_files(window, options);
  if (picked.empty()) return std::nullopt;
  return std::move(picked.front());
}

CommandError not_a_package() { return CommandError::unrecoverable_message("That's not a .unitypackage file"); }

// What most arms read first: the library's environment, the window's
// configuration when `with_config` (the arms on a project), then the
// required string arguments named by `keys`, in that order (the first
// missing one is the failure).
template <std::size_t N>
struct LibraryCall {
  io::DefaultEnvironmentIo* environment;
  state::GuiConfigState* config;
  std::array<std::string, N> args;
};

template <std::size_t N>
std::expected<LibraryCall<N>, ArgumentError> library_call(const Invocation& in,
                                                          const std::array<std::string_view, N>& keys,
                                                          bool with_config = false) {
  // The order decides which error is answered when several things are wrong: the environment
  // first, then the configuration, then the arguments in the order of the keys.
  auto environment = managed_state<io::DefaultEnvironmentIo>(in, "io");
  if (!environment) return std::unexpected(std::move(environment).error());
  LibraryCall<N> call{*environment, nullptr, {}};
  // A handler that dereferences config must pass true here; with the default the pointer stays
  // null and no configuration state is required.
  if (with_config) {
    auto config = managed_state<state::GuiConfigState>(in, "config");
    if (!config) return std::unexpected(std::move(config).error());
    call.config = *config;
  }
  for (std::size_t i = 0; i < N; ++i) {
    auto value = in.args.required_string(keys[i]);
    if (!value) return std::unexpected(std::move(value).error());
    call.args[i] = std::move(*value);
  }
  return call;
}

// A version text as given, refused when blank.
std::expected<void, CommandError> check_version_text(std::string_view version) {
  // Trims only for the test. The text goes on as given, so an operation that wants it trimmed has
  // to do that itself, as add_unity_package_version does.
  if (support::text::trim_white_space(version).empty()) {
    return std::unexpected(CommandError::unrecoverable_message("A version is required"));
  }
  return {};
}

void define_item_arms(Dispatcher& dispatcher, const std::shared_ptr<const Context>& context) {
  (void)dispatcher.define("unity_package_library_list", [context](Invocation& in) -> CommandResult {
    auto environment = managed_state<io::DefaultEnvironmentIo>(in, "io");
    if (!environment) return std::unexpected(std::move(environment).error());
    // Does not use run: only the pool's failure is unpacked here, and what the listing returns
    // becomes the command's result directly.
    auto listed = support::tasks::run_blocking(*context->blocking, [env = *environment] { return list_unity_packages(*env); });
    if (!listed) return std::unexpected(CommandError::from_error(listed.error()));
    return std::move(*listed);
  });
  (void)dispatcher.define("unity_package_library_reveal_in_explorer", [context](Invocation& in) -> CommandResult {
    auto call = library_call<1>(in, {"id"});
    if (!call) return std::unexpected(std::move(call).error());
    // Binds by reference to the string inside the call, so nothing is copied for the body.
    const auto& [id] = call->args;
    return run(
        *context, [&] { return reveal_unity_package(*call->environment, id, context->options.reveal); }, null_reply);
  });
  (void)dispatcher.define("unity_package_library_rename", [context](Invocation& in) -> CommandResult {
    auto call = library_call<2>(in, {"id", "name"});
    if (!call) return std::unexpected(std::move(call).error());
    const auto& [id, name] = call->args;
    // Only a blank name is refused here; the operation receives the name with any outer white
    // space still on it.
    if (support::text::trim_white_space(name).empty()) {
      return std::unexpected(CommandError::unrecoverable_message("A name is required"));
    }
    return run(
        *context, [&] { return rename_unity_package(*call->environment, id, name); }, null_reply);
  });
  (void)dispatcher.define("unity_package_library_set_source", [context](Invocation& in) -> CommandResult {
    auto call = library_call<1>(in, {"id"});
    if (!call) return std::unexpected(std::move(call).error());
    const auto& [id] = call->args;
    // Read apart from library_call, which takes required strings only. A source that cannot be
    // read as an optional string is an error, while an absent one is passed on as no value.
    auto source = in.args.optional_string("source");
    if (!source) return std::unexpected(std::move(source).error());
    // A view into the string held by the source variable, which therefore has to outlive the run
    // below.
    const std::optional<std::string_view> given = *source ? std::optional<std::string_view>(**source) : std::nullopt;
    return run(
        *context, [&] { return set_unity_package_source(*call->environment, id, given); }, null_reply);
  });
}

void define_add_arms(Dispatcher& dispatcher, const std::shared_ptr<const Context>& context) {
  // Captures nothing, so each of the four add handlers can keep its own copy after this function
  // has returned.
  auto item_reply = [](const UnityPackageLibraryItem& item) { return item.serialize(); };

  (void)dispatcher.define("unity_package_library_add", [context, item_reply](Invocation& in) -> CommandResult {
    auto environment = managed_state<io::DefaultEnvironmentIo>(in, "io");
    if (!environment) return std::unexpected(std::move(environment).error());
    // Both states are looked up before the dialog opens, so a missing one is reported without
    // asking the user for a file first.
    auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
    if (!dialogs) return std::unexpected(std::move(dialogs).error());
    const std::optional<fs::path> picked = pick_package(**dialogs, in.call.window);
    // Closing the dialog is not an error: the reply is null and the pool is not used.
    if (!picked) return json::Value();
    return run(*context, [&] { return add_unity_package_item(**environment, *picked, context->options.files); },
               item_reply);
  });
  (void)dispatcher.define(
      "unity_package_library_add_from_path", [context, item_reply](Invocation& in) -> CommandResult {
        auto call = library_call<1>(in, {"path"});
        if (!call) return std::unexpected(std::move(call).error());
        const fs::path path(call->args[0]);
        // Here the path comes from the caller and has passed no dialog filter, so its name is
        // tested before any work starts.
        if (!is_unitypackage_path(path)) return std::unexpected(not_a_package());
        return run(
            *context, [&] { return add_unity_package_item(*call->environment, path, context->options.files); },
            item_reply);
      });
  (void)dispatcher.define("unity_package_library_add_version", [context, item_reply](Invocation& in) -> CommandResult {
    auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
    if (!dialogs) return std::unexpected(std::move(dialogs).error());
    auto call = library_call<2>(in, {"id", "version"});
    if (!call) return std::unexpected(std::move(call).error());
    const auto& [id, version] = call->args;
    // Comes before the dialog, so the user is not asked to pick a file for a version that would
    // then be refused. The operation tests the label again, for callers that do not come this way.
    if (auto checked = check_version_text(version); !checked) return std::unexpected(std::move(checked).error());
    const std::optional<fs::path> picked = pick_package(**dialogs, in.call.window);
    if (!picked) return json::Value();
    return run(
        *context,
        [&] { return add_unity_package_version(*call->environment, id, version, *picked, context->options.files); },
        item_reply);
  });
  (void)dispatcher.define(
      "unity_package_library_add_version_from_path", [context, item_reply](Invocation& in) -> CommandResult {
        auto call = library_call<3>(in, {"id", "version", "path"});
        if (!call) return std::unexpected(std::move(call).error());
        const auto& [id, version, path] = call->args;
        // The file's name is judged first. A blank version is not tested in this handler but
        // refused by add_unity_package_version, so with both wrong the answer is the one about the
        // file.
        if (!is_unitypackage_path(fs::path(path))) return std::unexpected(not_a_package());
        return run(
            *context,
            [&] {
              return add_unity_package_version(*call->environment, id, version, fs::path(path), context->options.files);
            },
            item_reply);
      });
}

void define_version_arms(Dispatcher& dispatcher, const std::shared_ptr<const Context>& context) {
  (void)dispatcher.define("unity_package_library_delete", [context](Invocation& in) -> CommandResult {
    auto call = library_call<1>(in, {"id"});
    if (!call) return std::unexpected(std::move(call).error());
    // The outcome carries no data for the interface, so success is answered with null.
    return run(
        *context, [&] { return delete_unity_package(*call->environment, call->args[0]); }, null_reply);
  });
  (void)dispatcher.define("unity_package_library_delete_version", [context](Invocation& in) -> CommandResult {
    auto call = library_call<2>(in, {"id", "versionId"});
    if (!call) return std::unexpected(std::move(call).error());
    const auto& [id, version_id] = call->args;
    return run(
        *context, [&] { return delete_unity_package_version(*call->environment, id, version_id); }, null_reply);
  });
  (void)dispatcher.define("unity_package_library_rename_version", [context](Invocation& in) -> CommandResult {
    auto call = library_call<3>(in, {"id", "versionId", "version"});
    if (!call) return std::unexpected(std::move(call).error());
    const auto& [id, version_id, version] = call->args;
    // Both ids and the text must be present before this test, so a missing argument is reported
    // ahead of a blank version.
    if (auto checked = check_version_text(version); !checked) return std::unexpected(std::move(checked).error());
    return run(
        *context, [&] { return rename_unity_package_version(*call->environment, id, version_id, version); },
        null_reply);
  });
  (void)dispatcher.define("unity_package_library_set_current_version", [context](Invocation& in) -> CommandResult {
    auto call = library_call<2>(in, {"id", "versionId"});
    if (!call) return std::unexpected(std::move(call).error());
    const auto& [id, version_id] = call->args;
    return run(
        *context, [&] { return set_current_unity_package_version(*call->environment, id, version_id); }, null_reply);
  });
  (void)dispatcher.define("unity_package_library_list_contents", [context](Invocation& in) -> CommandResult {
    auto call = library_call<2>(in, {"id", "projectPath"});
    if (!call) return std::unexpected(std::move(call).error());
    const auto& [id, project] = call->args;
    // The operation gets the pool as well as running on it, so its body already occupies the pool
    // while it uses this reference.
    support::tasks::Pool& blocking = *context->blocking;
    return run(
        *context, [&] { return list_unity_package_contents(blocking, *call->environment, id, project); },
        [](const json::Value& rows) { return rows; });
  });
}

void define_project_arms(Dispatcher& dispatcher, const std::shared_ptr<const Context>& context) {
  (void)dispatcher.define("unity_package_library_import", [context](Invocation& in) -> CommandResult {
    // True asks for the window's configuration too, which the body dereferences; the project arms
    // all need it.
    auto call = library_call<2>(in, {"projectPath", "id"}, true);
    if (!call) return std::unexpected(std::move(call).error());
    const auto& [project, id] = call->args;
    // An optional list of strings. A value that the reader refuses ends the command here, before
    // anything in the project is touched.
    auto selected = in.args.optional("selectedPaths", [](const json::Value& v) { return json::expect_string_list(v); });
    if (!selected) return std::unexpected(std::move(selected).error());
    support::tasks::Pool& blocking = *context->blocking;
    return run(
        *context,
        [&] {
          return import_unity_package_into_project(blocking, *call->environment, *call->config, project, id, *selected);
        },
        null_reply);
  });
  (void)dispatcher.define("unity_package_library_mark_added", [context](Invocation& in) -> CommandResult {
    auto call = library_call<2>(in, {"projectPath", "id"}, true);
    if (!call) return std::unexpected(std::move(call).error());
    const auto& [project, id] = call->args;
    support::tasks::Pool& blocking = *context->blocking;
    return run(
        *context, [&] { return mark_unity_package_added(blocking, *call->environment, *call->config, project, id); },
        null_reply);
  });
  (void)dispatcher.define("unity_package_library_check_project", [context](Invocation& in) -> CommandResult {
    auto call = library_call<1>(in, {"projectPath"}, true);
    if (!call) return std::unexpected(std::move(call).error());
    const auto& [project] = call->args;
    support::tasks::Pool& blocking = *context->blocking;
    return run(
        *context, [&] { return check_unity_packages_in_project(blocking, *call->environment, *call->config, project); },
        [](const json::Value& reply) { return reply; });
  });
  (void)dispatcher.define("unity_package_library_remove_from_project", [context](Invocation& in) -> CommandResult {
    auto call = library_call<2>(in, {"projectPath", "id"}, true);
    if (!call) return std::unexpected(std::move(call).error());
    const auto& [project, id] = call->args;
    // Unlike its neighbours, this operation is not given the pool and needs only the environment
    // and the configuration.
    return run(
        *context, [&] { return remove_unity_package_from_project(*call->environment, *call->config, project, id); },
        [](std::uint32_t removed) {
          // The count is wrapped in an object and widened to 64 bits for the JSON value: 3 removed
          // files answer {"removed_files":3}.
          json::Object reply;
          reply.insert("removed_files", json::Value(static_cast<std::uint64_t>(removed)));
          return json::Value(std::move(reply));
        });
  });
}

}  // namespace

void define_unity_package_library_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                                       LibraryArmsOptions options) {
  // The options are moved into the shared Context once; the handlers defined below copy the
  // pointer, so it stays alive after this function returns. The pool is kept by address, so the
  // caller must keep it alive as long as the dispatcher can run these commands.
  auto context = std::make_shared<const Context>(Context{.blocking = &blocking, .options = std::move(options)});
  define_item_arms(dispatcher, context);
  define_add_arms(dispatcher, context);
  define_version_arms(dispatcher, context);
  define_project_arms(dispatcher, context);
  // The order commands take the pool directly and share neither this Context nor its options.
  define_unity_package_order_arms(dispatcher, blocking);
}

}  // namespace orvandel::commands::unity_package_library
