#include <orvandel/blender/settings_snapshot.hpp>

namespace orvandel::blender {

void BlenderVersionSettingsSnapshot::serialize(support::json::Writer& w) const {
  w.begin_object();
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
    break;
  }
  if (auto meta = config.blender_version_meta.find(std::string(version)); meta != config.blender_version_meta.end()) {
    snapshot.launch_args = meta->second.launch_args;
    snapshot.startup_scripts = meta->second.startup_scripts;
  }
  return snapshot;
}

}  // namespace orvandel::blender
