#include <orvandel/commands/plugins/storage.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/json/reader.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/plugins/access.hpp>
#include <orvandel/commands/plugins/write_hold.hpp>
#include <orvandel/commands/themes/manifest.hpp>

namespace orvandel::commands::plugins {

namespace fs = std::filesystem;
namespace json = support::json;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace storage_steps {

namespace {

constexpr std::size_t nesting_limit = json::ReaderOptions{}.nesting_limit;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 code unit of the escape "\uXXXX" at `at` (the backslash), or
// none when it is not one.
std::optional<unsigned> unit_at(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int d = hex_digit(text[i]);
    if (d < 0) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(d);
  }
  return unit;
}

// The text the syntax check reads: `text` with every escape of a lone
// surrogate (which a plugin's JSON.stringify writes for a lone surrogate of
// its string) read as U+FFFD, same length; none when arrays and objects
// nest deeper than the reader goes.
std::optional<std::string> checkable_text(std::string_view text) {
  std::string out(text);
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (!in_string) {
      if (c == '"') {
        in_string = true;
      } else if (c == '[' || c == '{') {
        if (++depth >= nesting_limit) return std::nullopt;
      } else if ((c == ']' || c == '}') && depth > 0) {
        --depth;
      }
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (c == '\\') {
      const std::optional<unsigned> unit = unit_at(text, at);
      if (!unit) {
        ++at;  // the escaped character
        continue;
      }
      const bool high = *unit >= 0xD800 && *unit <= 0xDBFF;
      const bool low = *unit >= 0xDC00 && *unit <= 0xDFFF;
      const std::optional<unsigned> next = high ? unit_at(text, at + 6) : std::nullopt;
      if (high && next && *next >= 0xDC00 && *next <= 0xDFFF) {
        at += 11;  // a whole pair
        continue;
      }
      if (high || low) out.replace(at, 6, "\\uFFFD");
      at += 5;
    }
  }
  return out;
}

}  // namespace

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
  // Held from before the grant check until the file is in place: a
  // replacement of the plugin waits for this write before it moves the data
  // aside.
  const PluginWriteHold hold(*id);
  if (auto granted = require_permission(**io, *id, "storage"); !granted)
    return std::unexpected(std::move(granted.error()));
  if (text->size() > largest_plugin_data) {
    return std::unexpected(CommandError::unrecoverable_message("plugin storage is limited to 1 MB"));
  }
  const std::optional<std::string> checkable = checkable_text(*text);
  if (!checkable) {
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("not valid JSON: arrays and objects nest deeper than {} levels, the most plugin storage keeps",
                    nesting_limit - 1)));
  }
  if (auto parsed = json::parse(*checkable); !parsed) {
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
