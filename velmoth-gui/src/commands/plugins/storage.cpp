#include <orvandel/commands/plugins/storage.hpp>

#include <filesystem>
#include <string>
#include <utility>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/plugins/access.hpp>
#include <orvandel/commands/themes/manifest.hpp>

namespace orvandel::commands::plugins {

namespace fs = std::filesystem;
namespace json = support::json;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace storage_steps {

fs::path data_file(const DefaultEnvironmentIo& io, std::string_view id) {
  return io.resolve(fs::path(plugin_data_relative_path)) / (std::string(id) + ".json");
}

CommandResult get(Invocation& in) {
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  if (auto granted = require_permission(**io, *id, "storage"); !granted)
    return std::unexpected(std::move(granted.error()));
  // Nothing stored, or nothing readable as UTF-8 text within the limit,
  // reads as the empty object.
  auto text = orvandel::commands::themes::read_text_file(data_file(**io, *id), largest_plugin_data);
  return json::Value(text ? std::move(*text) : std::string("{}"));
}

CommandResult set(Invocation& in) {
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto text = in.args.required_string("json");
  if (!text) return std::unexpected(std::move(text.error()));
  if (auto granted = require_permission(**io, *id, "storage"); !granted)
    return std::unexpected(std::move(granted.error()));
  if (text->size() > largest_plugin_data) {
    return std::unexpected(CommandError::unrecoverable_message("plugin storage is limited to 1 MB"));
  }
  if (auto parsed = json::parse(*text); !parsed) {
    return std::unexpected(
        CommandError::unrecoverable_message(fmt::format("not valid JSON: {}", parsed.error().to_string())));
  }
  const fs::path path = data_file(**io, *id);
  if (auto made = (*io)->create_dir_all(path.parent_path()); !made) {
    return std::unexpected(CommandError::from_error(made.error()));
  }
  if (auto written = (*io)->write_atomically(path, *text); !written) {
    return std::unexpected(CommandError::from_error(written.error()));
  }
  return json::Value();
}

}  // namespace storage_steps

void define_storage_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("plugin_storage_get", storage_steps::get);
  (void)dispatcher.define("plugin_storage_set", storage_steps::set);
}

}  // namespace orvandel::commands::plugins
