/*
 * Defines the dispatcher commands for collections, their attributes, members and plugin items, for
 * parent collections, and for collection backups. Each body follows one path: it decodes its
 * arguments in a fixed order, returns the first refusal as the answer, calls the operation
 * declared elsewhere, and turns the result into JSON or a command error. All but three commands go
 * through the local define helper, which fetches the environment file access before the body runs.
 * The pool, clock, compression options and restore moves sit in one constant context that the
 * bodies share through a shared pointer.
 */
#include <orvandel/commands/collections/arms.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/collections/attributes.hpp>
#include <orvandel/commands/collections/backup.hpp>
#include <orvandel/commands/collections/backups.hpp>
#include <orvandel/commands/collections/lifecycle.hpp>
#include <orvandel/commands/collections/members.hpp>
#include <orvandel/commands/collections/plugin_items.hpp>
#include <orvandel/commands/collections/restore.hpp>
#include <orvandel/commands/environment/projects/list.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/parent_collections/commands.hpp>
#include <orvandel/commands/parent_collections/groups.hpp>
#include <orvandel/shell/dialogs.hpp>

namespace orvandel::commands::collections {

namespace io = velmoth_vpm::io;
namespace json = support::json;

namespace {

// What the command bodies need beyond their arguments, fixed when the commands are defined. Bodies
// capture it as a shared pointer to const, so it lives as long as the last command holding it, and
// calls cannot replace its members.
struct Context {
  // Not owned. The shared pointer keeps this struct alive but not the pool, so the pool must
  // outlive every call that can reach these commands.
  support::tasks::Pool* blocking;
  WallClock clock;
  compressor::CompressOptions compress;
  RestoreMoves restore_moves;
};

// Success without a value is answered with a default json value, the same reply that a cancelled
// banner pick gives. Both overloads let a command body end in one return, and the result type of
// the operation picks the overload.
CommandResult answer(std::expected<void, CommandError> done) {
  if (!done) return std::unexpected(std::move(done).error());
  return json::Value();
}

// Chosen when the operation hands back the collection itself, so the caller gets the collection's
// JSON in the same reply and needs no second request for it.
CommandResult answer(std::expected<Collection, CommandError> done) {
  if (!done) return std::unexpected(std::move(done).error());
  return done->to_json();
}

// The required texts under `keys`, in order (the first missing or
// ill-typed one is the refusal).
template <std::size_t N>
std::expected<std::array<std::string, N>, ArgumentError> required_texts(Invocation& in,
                                                                        const std::string_view (&keys)[N]) {
  // N is deduced from the braced key list at the call, so four keys give an array of four strings.
  // The slot of a text is the position of its key: with {"id", "groupId"}, slot 0 is the id and
  // slot 1 the group id.
  std::array<std::string, N> out;
  for (std::size_t i = 0; i < N; ++i) {
    auto text = in.args.required_string(keys[i]);
    // Returning here leaves the later keys unread, so a call with several bad arguments reports
    // just the first in key order. The argument error becomes a command error when the caller
    // wraps it in its own result.
    if (!text) return std::unexpected(std::move(text).error());
    out[i] = std::move(*text);
  }
  return out;
}

// Defines `name` with a body that gets the environment file access first
// (an unmanaged one refuses the call before any argument is read).
template <class Body>
void define(Dispatcher& dispatcher, std::string_view name, Body body) {
  (void)dispatcher.define(name, [body = std::move(body)](Invocation& in) -> CommandResult {
    // Looked up on each call and not at definition time, so the commands can be defined before the
    // environment is managed.
    auto environment = managed_state<io::DefaultEnvironmentIo>(in, "io");
    if (!environment) return std::unexpected(std::move(environment).error());
    // The first dereference opens the expected, the second reaches the managed object, which the
    // body sees as const. This lambda is not mutable, so the stored body is const too, and a body
    // written as a mutable lambda would not compile.
    return body(in, **environment);
  });
}

// The commands on whole collections. Those that hand the clock to their operation capture the
// context; list, delete and reorder need neither and capture nothing.
void define_lifecycle(Dispatcher& dispatcher, const std::shared_ptr<const Context>& context) {
  define(dispatcher, "collections_list", [](Invocation&, const io::DefaultEnvironmentIo& io) -> CommandResult {
    // Listing has no error path of its own: the only refusal this command can give comes from the
    // environment lookup in define.
    return collections_json(collections_list(io));
  });
  define(dispatcher, "collections_create",
         [context](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
           // The order of these reads is the order in which bad arguments are reported. A missing
           // name is refused before an ill-typed description is looked at, and nothing is created
           // until all seven have been decoded.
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
           // The optional values are handed on as optionals, without defaults filled in here, so
           // the operation can still tell an absent argument from an empty text or an empty list.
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
           // Name, description and category are all passed on each update. An argument left out
           // arrives as an empty optional, and what that means for the stored value is decided in
           // collections_update, not here.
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
    // The ids are passed in the order the caller sent them. Unknown, repeated or left-out ids are
    // not checked at this level.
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

// The commands that set one property of a collection, plus two about pictures: one takes a path in
// place of a collection id, the other opens a dialog and touches no collection.
void define_attributes(Dispatcher& dispatcher, const std::shared_ptr<const Context>& context) {
  // The setters of one optional text: decoded, then handed on.
  using TextSetter = std::expected<void, CommandError> (*)(const io::DefaultEnvironmentIo&, const WallClock&,
                                                           std::string_view, std::optional<std::string>);
  // Each row is a command name, the argument key it reads and the function it calls, so another
  // setter with the same signature needs just one more row. For example, "collections_set_cover"
  // reads "coverPath" and calls collections_set_cover.
  const std::pair<std::string_view, std::pair<std::string_view, TextSetter>> text_setters[] = {
      {"collections_set_status", {"status", &collections_set_status}},
      {"collections_set_cover", {"coverPath", &collections_set_cover}},
      {"collections_set_banner", {"bannerPath", &collections_set_banner}},
  };
  for (const auto& [command, setter] : text_setters) {
    // The key and the function pointer are copied into the lambda because the table is a local
    // that is gone when this function returns. The copied key is still only a view, which stays
    // valid because it points at a string literal; a key built at run time would dangle.
    define(dispatcher, command,
           [context, key = setter.first, set = setter.second](Invocation& in,
                                                              const io::DefaultEnvironmentIo& io) -> CommandResult {
             auto id = in.args.required_string("id");
             if (!id) return std::unexpected(std::move(id).error());
             auto text = in.args.optional_string(key);
             if (!text) return std::unexpected(std::move(text).error());
             // An absent text reaches the setter as an empty optional and is not refused, unlike
             // the id, which is required.
             return answer(set(io, context->clock, *id, std::move(*text)));
           });
  }
  define(dispatcher, "collections_set_category",
         [context](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
           auto id = in.args.required_string("id");
           if (!id) return std::unexpected(std::move(id).error());
           auto category = in.args.optional_string("category");
           if (!category) return std::unexpected(std::move(category).error());
           // Kept out of the table above and called directly with the decoded optional as an
           // lvalue, where the table's setters take theirs by value.
           return answer(collections_set_category(io, context->clock, *id, *category));
         });
  define(dispatcher, "collections_set_tags",
         [context](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
           auto id = in.args.required_string("id");
           if (!id) return std::unexpected(std::move(id).error());
           auto tags = in.args.required_string_list("tags");
           if (!tags) return std::unexpected(std::move(tags).error());
           return answer(collections_set_tags(io, context->clock, *id, *tags));
         });
  define(dispatcher, "collections_set_banner_focus",
         [context](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
           auto id = in.args.required_string("id");
           if (!id) return std::unexpected(std::move(id).error());
           // The bound of 255 is what makes the narrowing cast below lossless: 255 still fits in
           // eight bits, whereas 256 would wrap to 0. If the bound is ever raised, the type of the
           // value has to grow with it.
           auto focus =
               in.args.optional("focusY", [](const json::Value& v) { return json::expect_unsigned(v, 255, "u8"); });
           if (!focus) return std::unexpected(std::move(focus).error());
           std::optional<std::uint8_t> value;
           // This tests whether a value is present, not whether it is nonzero. A focusY of 0 is
           // therefore passed on as 0, and only an absent one leaves the optional empty.
           if (*focus) value = static_cast<std::uint8_t>(**focus);
           return answer(collections_set_banner_focus(io, context->clock, *id, value));
         });
  define(dispatcher, "collections_picture_gone",
         [context](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
           auto path = in.args.required_string("path");
           if (!path) return std::unexpected(std::move(path).error());
           // The result is wrapped straight into a json value and does not pass through answer, so
           // once the path has been decoded this command has no failure to report.
           return json::Value(collections_picture_gone(io, context->clock, *path));
         });
  (void)dispatcher.define("collections_pick_banner", [](Invocation& in) -> CommandResult {
    // Defined on the dispatcher directly, since it needs the managed dialogs and not the
    // environment. It works even when no environment file access is managed.
    auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
    if (!dialogs) return std::unexpected(std::move(dialogs).error());
    // The window that made the call is passed along with the dialogs, so the picker is tied to the
    // caller and not to a fixed window.
    const std::optional<std::string> picked = collections_pick_banner(**dialogs, in.call.window);
    // No pick is a normal outcome and not an error: the caller gets the default json value and
    // must tell it apart from a path. The picked path is only returned here; storing it takes a
    // separate collections_set_banner call.
    return picked ? json::Value(*picked) : json::Value();
  });
}

// Projects and Blender versions support the same four operations, so both sets of commands are
// made by one loop over a table, eight commands in all. A change to a body below changes both
// kinds.
void define_members(Dispatcher& dispatcher, const std::shared_ptr<const Context>& context) {
  // One row per kind of member: the kind handed to the shared operations, the four command names,
  // and the argument keys for a single member and for a whole list.
  struct Names {
    MemberKind kind;
    std::string_view add, remove, move, reorder, member_key, list_key;
  };
  // The rows are filled by position, and all fields after the kind have the same type, so swapping
  // two names compiles without complaint. Traced for the first row: "collections_add_project"
  // reads "id" and "projectPath", while "collections_reorder_projects" reads "id" and
  // "projectPaths".
  const Names kinds[] = {
      {MemberKind::Project, "collections_add_project", "collections_remove_project", "collections_move_project",
       "collections_reorder_projects", "projectPath", "projectPaths"},
      {MemberKind::BlenderVersion, "collections_add_blender_version", "collections_remove_blender_version",
       "collections_move_blender_version", "collections_reorder_blender_versions", "folder", "blenderVersions"},
  };
  for (const Names& k : kinds) {
    // The row is captured by value because the table ends with this function. Its views remain
    // valid since they refer to string literals.
    define(dispatcher, k.add, [context, k](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
      auto id = in.args.required_string("id");
      if (!id) return std::unexpected(std::move(id).error());
      auto member = in.args.required_string(k.member_key);
      if (!member) return std::unexpected(std::move(member).error());
      // Adding and removing also get the blocking pool and the environment root, bundled anew for
      // each call; moving and reordering do without them.
      return answer(
          collections_add_member(io, context->clock, MemberLogs{context->blocking, io.root()}, k.kind, *id, *member));
    });
    define(dispatcher, k.remove, [context, k](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
      auto id = in.args.required_string("id");
      if (!id) return std::unexpected(std::move(id).error());
      auto member = in.args.required_string(k.member_key);
      if (!member) return std::unexpected(std::move(member).error());
      return answer(collections_remove_member(io, context->clock, MemberLogs{context->blocking, io.root()}, k.kind, *id,
                                              *member));
    });
    // A move names two collections where the other three commands take a single "id". The source
    // is decoded first, then the target, then the member, and the whole move is one operation, not
    // a remove followed by an add.
    define(dispatcher, k.move, [context, k](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
      auto from = in.args.required_string("fromId");
      if (!from) return std::unexpected(std::move(from).error());
      auto to = in.args.required_string("toId");
      if (!to) return std::unexpected(std::move(to).error());
      auto member = in.args.required_string(k.member_key);
      if (!member) return std::unexpected(std::move(member).error());
      return answer(collections_move_member(io, context->clock, k.kind, *from, *to, *member));
    });
    define(dispatcher, k.reorder, [context, k](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
      auto id = in.args.required_string("id");
      if (!id) return std::unexpected(std::move(id).error());
      auto list = in.args.required_string_list(k.list_key);
      if (!list) return std::unexpected(std::move(list).error());
      // The full list is handed over as sent and moved, as the body has no further use for it.
      // Whether it matches the current members is not checked here.
      return answer(collections_reorder_members(io, context->clock, k.kind, *id, std::move(*list)));
    });
  }
}

// Plugin items are identified by plugin id and path together, so these commands do not fit the
// member table, whose rows carry a single member key.
void define_plugin_items(Dispatcher& dispatcher, const std::shared_ptr<const Context>& context) {
  define(dispatcher, "collections_add_plugin_item",
         [context](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
           auto texts = required_texts(in, {"id", "pluginId", "path", "name"});
           if (!texts) return std::unexpected(std::move(texts).error());
           // A short name for the decoded array, which texts owns until the body returns. The
           // indexes follow the key list above: 0 is the collection id, 1 the plugin id, 2 the
           // path, 3 the name. All are strings, so the compiler will not notice if the keys are
           // reordered without the indexes.
           const auto& t = *texts;
           return answer(collections_add_plugin_item(io, context->clock, t[0], t[1], t[2], t[3]));
         });
  define(dispatcher, "collections_remove_plugin_item",
         [context](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
           auto texts = required_texts(in, {"id", "pluginId", "path"});
           if (!texts) return std::unexpected(std::move(texts).error());
           // Removal needs no name; the collection id, plugin id and path are enough to find the
           // item.
           const auto& t = *texts;
           return answer(collections_remove_plugin_item(io, context->clock, t[0], t[1], t[2]));
         });
  define(dispatcher, "collections_move_plugin_item",
         [context](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
           auto texts = required_texts(in, {"fromId", "toId", "pluginId", "path"});
           if (!texts) return std::unexpected(std::move(texts).error());
           // The first two slots are both collection ids, source before target. Exchanging them
           // would reverse the move and still compile.
           const auto& t = *texts;
           return answer(collections_move_plugin_item(io, context->clock, t[0], t[1], t[2], t[3]));
         });
}

// The commands for parent collections, whose operations live in a sibling namespace. Their members
// are called groups here and are addressed by "groupId".
void define_parent_collections(Dispatcher& dispatcher, const std::shared_ptr<const Context>& context) {
  namespace parents = parent_collections;
  // Accepts only results without a value, so it settles which answer overload is used. It captures
  // nothing, and the bodies below can hold their own copy of it.
  auto reply = [](std::expected<void, CommandError> done) { return answer(std::move(done)); };
  define(dispatcher, "parent_collections_list",
         [context](Invocation&, const io::DefaultEnvironmentIo& io) -> CommandResult {
           // Unlike the plain collections list, this one is handed the clock as well.
           return parents::parent_collections_json(parents::parent_collections_list(io, context->clock));
         });
  define(dispatcher, "parent_collections_save",
         [context](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
           // The id is optional here, while every other command on a single parent collection
           // requires it. Without one, the save receives an empty optional and the operation
           // decides what that means.
           auto id = in.args.optional_string("id");
           if (!id) return std::unexpected(std::move(id).error());
           auto name = in.args.required_string("name");
           if (!name) return std::unexpected(std::move(name).error());
           auto cover = in.args.optional_string("coverPath");
           if (!cover) return std::unexpected(std::move(cover).error());
           auto favorites = in.args.required_bool("isFavorites");
           if (!favorites) return std::unexpected(std::move(favorites).error());
           auto saved = parents::parent_collections_save(io, context->clock,
                                                         parents::SavedParent{.id = std::move(*id),
                                                                              .name = std::move(*name),
                                                                              .cover_path = std::move(*cover),
                                                                              .is_favorites = *favorites});
           // Handled by hand because the saved value has its own JSON form, and answer is written
           // for results that are empty or a collection.
           if (!saved) return std::unexpected(std::move(saved).error());
           return saved->to_json();
         });
  define(dispatcher, "parent_collections_delete",
         [context, reply](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
           auto id = in.args.required_string("id");
           if (!id) return std::unexpected(std::move(id).error());
           return reply(parents::parent_collections_delete(io, context->clock, *id));
         });
  define(dispatcher, "parent_collections_add_group",
         [context, reply](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
           auto texts = required_texts(in, {"id", "groupId"});
           if (!texts) return std::unexpected(std::move(texts).error());
           // Slot 0 is the parent collection and slot 1 the group; the remove command below uses
           // the same order.
           return reply(parents::parent_collections_add_group(io, context->clock, (*texts)[0], (*texts)[1]));
         });
  define(dispatcher, "parent_collections_remove_group",
         [context, reply](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
           auto texts = required_texts(in, {"id", "groupId"});
           if (!texts) return std::unexpected(std::move(texts).error());
           return reply(parents::parent_collections_remove_group(io, context->clock, (*texts)[0], (*texts)[1]));
         });
  define(dispatcher, "parent_collections_reorder_groups",
         [context, reply](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
           auto id = in.args.required_string("id");
           if (!id) return std::unexpected(std::move(id).error());
           // "ids" and "groupIds" are not interchangeable: this command orders the groups inside
           // one parent collection, while the next one orders the parent collections themselves
           // and takes no "id".
           auto ids = in.args.required_string_list("groupIds");
           if (!ids) return std::unexpected(std::move(ids).error());
           return reply(parents::parent_collections_reorder_groups(io, context->clock, *id, std::move(*ids)));
         });
  define(dispatcher, "parent_collections_reorder",
         [context, reply](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
           auto ids = in.args.required_string_list("ids");
           if (!ids) return std::unexpected(std::move(ids).error());
           return reply(parents::parent_collections_reorder(io, context->clock, *ids));
         });
}

// The backup commands. Reading the backup folder and restoring are defined on the dispatcher
// directly, since the first takes nothing from the call and the second works through the project
// registry instead of the environment access.
void define_backups(Dispatcher& dispatcher, const std::shared_ptr<const Context>& context) {
  (void)dispatcher.define("collections_backup_dir_get",
                          [](Invocation&) -> CommandResult { return json::Value(collections_backup_dir_get()); });
  define(dispatcher, "collections_list_backups",
         [context](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
           auto id = in.args.required_string("id");
           if (!id) return std::unexpected(std::move(id).error());
           // Returned as it comes, with no conversion step, because the operation's result already
           // fits the command's result type. The listing is given the blocking pool, as is the
           // creation of a backup below.
           return collections_list_backups(io, *context->blocking, *id);
         });
  define(dispatcher, "collections_backup",
         [context](Invocation& in, const io::DefaultEnvironmentIo& io) -> CommandResult {
           auto id = in.args.required_string("id");
           if (!id) return std::unexpected(std::move(id).error());
           // The compression options come from the shared context, so every backup made through
           // this command uses the settings given at definition time; the caller cannot choose
           // them per call.
           auto written = create_collection_backup(io, *context->blocking, context->clock, *id, context->compress);
           if (!written) return std::unexpected(std::move(written).error());
           return written->to_json();
         });
  (void)dispatcher.define("collections_restore_backup", [context](Invocation& in) -> CommandResult {
    // The registry is obtained from the call before any argument is read, so a failure here hides
    // a missing "backupPath", just as the environment lookup does for the other commands.
    auto registry = environment::projects::project_registry(in);
    if (!registry) return std::unexpected(std::move(registry).error());
    auto texts = required_texts(in, {"backupPath", "projectBasePath"});
    if (!texts) return std::unexpected(std::move(texts).error());
    // Slot 0 is the backup to read and slot 1 the base folder for projects. The restore context is
    // built for this one call out of the registry and the shared clock and moves.
    auto restored = restore_collection_backup(
        RestoreContext{.registry = *registry, .clock = context->clock, .moves = context->restore_moves}, (*texts)[0],
        (*texts)[1]);
    if (!restored) return std::unexpected(std::move(restored).error());
    return restored->to_json();
  });
}

}  // namespace

// Entry point for the whole group. The options are taken by value and moved into the context,
// while for the pool only the address is kept, so the caller must keep the pool alive for as long
// as the dispatcher can run these commands.
void define_collections_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, CollectionsArmsOptions options) {
  // Made once, so all commands share the same clock and settings. Designated initializers must
  // follow the order in which the fields are declared, so reordering the fields of the struct
  // means reordering them here.
  const auto context = std::make_shared<const Context>(Context{.blocking = &blocking,
                                                               .clock = std::move(options.clock),
                                                               .compress = std::move(options.compress),
                                                               .restore_moves = std::move(options.restore_moves)});
  define_lifecycle(dispatcher, context);
  define_attributes(dispatcher, context);
  define_members(dispatcher, context);
  define_plugin_items(dispatcher, context);
  define_parent_collections(dispatcher, context);
  define_backups(dispatcher, context);
}

}  // namespace orvandel::commands::collections
