/*
 * Moves one version's settings between the configuration, a snapshot value and JSON text. Export
 * collects the snapshot from the configuration and then serializes it; import parses text back
 * into a snapshot and leaves the configuration untouched. Reading and writing share the same key
 * names and order, so written text can be read back to an equal snapshot. Read errors are passed
 * up unchanged from the JSON reader.
 */
#include <orvandel/blender/settings_snapshot.hpp>

#include <array>
#include <utility>

namespace orvandel::blender {

namespace {
namespace settings_snapshot_detail {

namespace json = support::json;

// The position of a field here is the number the switch in read_settings_snapshot_value receives,
// so the two must be reordered together. The flag marks a field that has to be present.
constexpr std::array<json::FieldSpec, 3> snapshot_fields{{
    {"themeId", false},
    {"launchArgs", false},
    {"startupScripts", true},
}};
constexpr json::RecordShape snapshot_shape{.name = "BlenderVersionSettingsSnapshot", .fields = snapshot_fields};

json::Status read_optional_text(json::Reader& r, std::optional<std::string>& out) {
  auto text = json::read_optional(r, [](json::Reader& r) -> json::Result<std::string> {
    auto s = r.read_string();
    if (!s) return std::unexpected(std::move(s).error());
    return std::string(*s);
  });
  if (!text) return std::unexpected(std::move(text).error());
  out = std::move(*text);
  return {};
}

}  // namespace settings_snapshot_detail
}  // namespace

support::json::Result<BlenderVersionSettingsSnapshot> read_settings_snapshot_value(support::json::Reader& r) {
  namespace ssd = settings_snapshot_detail;
  // The snapshot starts with absent texts and no scripts, so an optional key that never appears
  // simply leaves its default in place.
  BlenderVersionSettingsSnapshot snapshot;
  auto read = support::json::read_record(
      r, ssd::snapshot_shape, [&snapshot](support::json::Reader& r, std::size_t field) -> support::json::Status {
        switch (field) {
          case 0: return ssd::read_optional_text(r, snapshot.theme_id);
          case 1: return ssd::read_optional_text(r, snapshot.launch_args);
          default: {
            auto scripts = support::json::read_string_list(r);
            if (!scripts) return std::unexpected(std::move(scripts).error());
            snapshot.startup_scripts = std::move(*scripts);
            return {};
          }
        }
      });
  // A failure in any field discards the partly filled snapshot.
  if (!read) return std::unexpected(std::move(read).error());
  return snapshot;
}

// Reads one value and then insists that the text is finished; without the second step, something
// like a valid object followed by another one would be accepted.
std::expected<BlenderVersionSettingsSnapshot, support::json::Error> read_settings_snapshot(std::string_view text) {
  support::json::Reader r(text);
  auto snapshot = read_settings_snapshot_value(r);
  if (!snapshot) return snapshot;
  if (auto ended = r.end(); !ended) return std::unexpected(std::move(ended).error());
  return snapshot;
}

void BlenderVersionSettingsSnapshot::serialize(support::json::Writer& w) const {
  w.begin_object();
  // Absent texts are written as null rather than left out, which keeps an absent text distinct
  // from an empty one: no launch arguments give null, empty ones give "".
  w.key("themeId");
  if (theme_id) {
    w.string(*theme_id);
  } else {
    w.null();
  }
  w.key("launchArgs");
  if (launch_args) {
    w.string(*launch_args);
  } else {
    w.null();
  }
  w.key("startupScripts").begin_array();
  for (const std::string& script : startup_scripts) w.string(script);
  w.end_array();
  w.end_object();
}

std::string BlenderVersionSettingsSnapshot::to_pretty_text() const {
  std::string out;
  support::json::Writer writer(out, support::json::pretty_formatter);
  serialize(writer);
  return out;
}

BlenderVersionSettingsSnapshot settings_snapshot_of(const config::GuiConfig& config, std::string_view version) {
  BlenderVersionSettingsSnapshot snapshot;
  for (const config::BlenderVersionTheme& theme : config.blender_version_themes) {
    if (theme.version != version) continue;
    snapshot.theme_id = theme.theme_id;
    // The first matching record wins, even if a later one names the same version.
    break;
  }
  // The theme and the other settings are looked up independently, so a version with only one of
  // the two still gets a partly filled snapshot.
  if (auto meta = config.blender_version_meta.find(std::string(version)); meta != config.blender_version_meta.end()) {
    snapshot.launch_args = meta->second.launch_args;
    snapshot.startup_scripts = meta->second.startup_scripts;
  }
  return snapshot;
}

}  // namespace orvandel::blender
