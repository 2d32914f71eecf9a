#include <orvandel/commands/collections/arms.hpp>

#include <memory>
#include <utility>

#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/collections/lifecycle.hpp>
#include <orvandel/commands/helpers.hpp>

namespace orvandel::commands::collections {

namespace io = velmoth_vpm::io;
namespace json = support::json;

namespace {

struct Context {
  support::tasks::Pool* blocking;
  WallClock clock;
};

CommandResult answer(std::expected<void, CommandError> done) {
  if (!done) return std::unexpected(std::move(done).error());
  return json::Value();
}

CommandResult answer(std::expected<Collection, CommandError> done) {
  if (!done) return std::unexpected(std::move(done).error());
  return done->to_json();
}

// Defines `name` with a body that gets the environment file access first
// (an unmanaged one refuses the call before any argument is read).
template <class Body>
void define(Dispatcher& dispatcher, std::string_view name, Body body) {
  (void)dispatcher.define(name, [body = std::move(body)](Invocation& in) -> CommandResult {
    auto environment = managed_state<io::DefaultEnvironmentIo>(in, "io");
    if (!environment) return std::unexpected(std::move(environment).error());
    return body(in, **environment);
  });
}

void define_lifecycle(Dispatcher& dispatcher, const std::shared_ptr<const Context>& context) {
  define(dispatcher, "collections_list", [](Invocation&, const io::DefaultEnvironmentIo& io) -> CommandResult {
    return collections_json(collections_list(io));
  });
  define(dispatcher, "collections_create",
         [context](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
           auto name = in.args.required_string("name");
           if (!name) return std::unexpected(std::move(name).error());
           auto description = in.args.optional_string("description");
           if (!description) return std::unexpected(std::move(description).error());
           auto cover = in.args.optional_string("coverPath");
           if (!cover) return std::unexpected(std::move(cover).error());
           auto banner = in.args.optional_string("bannerPath");
           if (!banner) return std::unexpected(std::move(banner).error());
           auto category = in.args.optional_string("category");
           if (!category) return std::unexpected(std::move(category).error());
           auto projects = in.args.optional_string_list("projectPaths");
           if (!projects) return std::unexpected(std::move(projects).error());
           auto versions = in.args.optional_string_list("blenderVersions");
           if (!versions) return std::unexpected(std::move(versions).error());
           return answer(collections_create(io, context->clock,
                                            NewCollection{.name = std::move(*name),
                                                          .description = std::move(*description),
                                                          .cover_path = std::move(*cover),
                                                          .banner_path = std::move(*banner),
                                                          .category = std::move(*category),
                                                          .project_paths = std::move(*projects),
                                                          .blender_versions = std::move(*versions)}));
         });
  define(dispatcher, "collections_update",
         [context](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
           auto id = in.args.required_string("id");
           if (!id) return std::unexpected(std::move(id).error());
           auto name = in.args.required_string("name");
           if (!name) return std::unexpected(std::move(name).error());
           auto description = in.args.optional_string("description");
           if (!description) return std::unexpected(std::move(description).error());
           auto category = in.args.optional_string("category");
           if (!category) return std::unexpected(std::move(category).error());
           return answer(collections_update(io, context->clock, *id, *name, std::move(*description), *category));
         });
  define(dispatcher, "collections_delete", [](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
    auto id = in.args.required_string("id");
    if (!id) return std::unexpected(std::move(id).error());
    return answer(collections_delete(io, *id));
  });
  define(dispatcher, "collections_duplicate",
         [context](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
           auto id = in.args.required_string("id");
           if (!id) return std::unexpected(std::move(id).error());
           return answer(collections_duplicate(io, context->clock, *id));
         });
  define(dispatcher, "collections_reorder", [](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
    auto ids = in.args.required_string_list("ids");
    if (!ids) return std::unexpected(std::move(ids).error());
    return answer(collections_reorder(io, *ids));
  });
  define(dispatcher, "collections_set_favorite",
         [context](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
           auto id = in.args.required_string("id");
           if (!id) return std::unexpected(std::move(id).error());
           auto favorite = in.args.required_bool("favorite");
           if (!favorite) return std::unexpected(std::move(favorite).error());
           return answer(collections_set_favorite(io, context->clock, *id, *favorite));
         });
}

}  // namespace

void define_collections_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, CollectionsArmsOptions options) {
  const auto context =
      std::make_shared<const Context>(Context{.blocking = &blocking, .clock = std::move(options.clock)});
  define_lifecycle(dispatcher, context);
}

}  // namespace orvandel::commands::collections
