/*
 * Registers the getter for all project extras and the setters for a project's icon, logo, banner
 * and subtitle. The three image commands share set_image, driven by an ImageSetter that names the
 * argument, the ProjectExtras field and the activity text. After a successful save, set_image also
 * adds a line to the project's activity log; set_subtitle changes the configuration alone. Both
 * setters create the project's record when it has none.
 */
#include <orvandel/commands/environment/config/project_extras.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <support/text/white_space.hpp>

#include <orvandel/commands/environment/config/argument_tuple.hpp>
#include <orvandel/commands/environment/config/frame.hpp>
#include <orvandel/commands/environment/config/project_activity.hpp>
#include <orvandel/config/extras.hpp>

namespace orvandel::commands::environment::config {

namespace {

using orvandel::config::ProjectExtras;

using OptionalText = std::optional<std::string>;

/// The activity kind of every image change: icon and logo have none of their own.
constexpr std::string_view image_activity_kind = "banner";

/// The getter's reply: the map, each record in its file form.
struct ExtrasReply {
  // Holds its own copy of the map, so writing the reply needs no reference into the configuration.
  std::map<std::string, ProjectExtras> extras;
};

// Emits one object keyed by project path, in the map's sorted order; without records it is an
// empty object.
void write_json(support::json::Writer& w, const ExtrasReply& reply) {
  w.begin_object();
  for (const auto& [path, record] : reply.extras) {
    w.key(path);
    record.serialize(w);
  }
  w.end_object();
}

// Describes one image command; `field` is a member pointer, so set_image can assign the chosen
// field without branching.
struct ImageSetter {
  std::string_view value_key;
  OptionalText ProjectExtras::*field;
  std::string_view message;
};

CommandResult set_image(Invocation& in, const ImageSetter& setter) {
  // Fetched before the configuration is changed, so a missing file access rejects the command with
  // nothing saved.
  auto io = environment_io(in);
  if (!io) return std::unexpected(std::move(io.error()));
  // Carries the project path out of the lambda, since the decoded arguments are not available
  // after the setter returns.
  std::string path;
  auto saved = run_unrecorded_setter(in, arguments<std::string, OptionalText>("path", setter.value_key),
                                     [&](GuiConfig& c, std::tuple<std::string, OptionalText> value) {
                                       auto& [key, image] = value;
                                       // A null image clears the field but leaves the record in
                                       // place. The key has to be used here before the next line
                                       // moves it out.
                                       c.project_extras[key].*setter.field = std::move(image);
                                       path = std::move(key);
                                     });
  // Logged only once the save succeeded, so a failed change leaves no activity line; the command's
  // answer is the setter's result either way.
  if (saved) record_project_activity(in, **io, path, image_activity_kind, std::string(setter.message));
  return saved;
}

CommandResult set_subtitle(Invocation& in) {
  return run_unrecorded_setter(in, arguments<std::string, OptionalText>("path", "subtitle"),
                               [](GuiConfig& c, std::tuple<std::string, OptionalText> value) {
                                 auto& [path, subtitle] = value;
                                 // Stays empty unless some text survives trimming, so null and a
                                 // text of blanks both clear the subtitle, while " Hi " is stored
                                 // as "Hi".
                                 OptionalText kept;
                                 if (subtitle) {
                                   // A view into the argument's own text, hence the copy into
                                   // `kept` before it is stored.
                                   const std::string_view words = support::text::trim_white_space(*subtitle);
                                   if (!words.empty()) kept = std::string(words);
                                 }
                                 c.project_extras[path].subtitle = std::move(kept);
                               });
}

}  // namespace

void define_project_extras_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("environment_project_extras_get_all", [](Invocation& in) {
    return run_getter(in, [](const GuiConfig& c) { return ExtrasReply{c.project_extras}; });
  });
  (void)dispatcher.define("environment_project_set_icon", [](Invocation& in) {
    return set_image(in, {"iconPath", &ProjectExtras::icon_path, "Changed icon"});
  });
  (void)dispatcher.define("environment_project_set_logo", [](Invocation& in) {
    return set_image(in, {"logoPath", &ProjectExtras::logo_path, "Changed logo"});
  });
  (void)dispatcher.define("environment_project_set_banner", [](Invocation& in) {
    return set_image(in, {"bannerPath", &ProjectExtras::banner_path, "Changed banner"});
  });
  (void)dispatcher.define("environment_project_set_subtitle", set_subtitle);
}

}  // namespace orvandel::commands::environment::config
