/*
 * Builds the JSON payloads of the program's events and hands them to the application under fixed
 * or caller-chosen names. A typed emitter calls its payload's to_json and passes the value to
 * App::emit, whose result goes back to the caller unchanged. The two finished emitters share
 * finished_payload, so success and failure have the same outer shape whatever the command returns.
 * Keys and event names are a contract with the interface and must change on both sides together.
 */
#include <orvandel/records/events.hpp>

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include <orvandel/utils/json_object.hpp>

namespace orvandel::records {

namespace json = support::json;

json::Value float_json(float value) {
  // JSON has no number for NaN or infinity, so these become null before any digits are formatted.
  if (!std::isfinite(value)) return json::Value();
  // The float's own shortest digits, held as the double they denote, so
  // that the writer prints them back unchanged (42.1, not 42.099998...).
  const std::string digits = fmt::format("{}", value);
  return json::Value(std::strtod(digits.c_str(), nullptr));
}

json::Value BlenderActivityPayload::to_json() const { return utils::json_object({{"message", json::Value(message)}}); }

json::Value CatalogProgressPayload::to_json() const {
  return utils::json_object({{"percent", float_json(percent)}, {"message", json::Value(message)}});
}

json::Value ProjectUpdatedPayload::to_json() const {
  // Keys here are snake_case, while the extension progress payload below spells extensionId in
  // camelCase. The project type goes out as its name, not as an enum number.
  return utils::json_object({
      {"path", json::Value(path)},
      {"is_valid", json::Value(is_valid)},
      {"project_type", json::Value(velmoth_vpm::unity_project::name_of(project_type))},
      {"unity", json::Value(unity)},
      {"unity_revision", utils::json_optional(unity_revision)},
  });
}

// Both the Unity install and the Blender download events use this record, so a changed key affects
// the listeners of both.
json::Value InstallProgressPayload::to_json() const {
  return utils::json_object({
      {"version", json::Value(version)},
      {"phase", json::Value(phase)},
      {"downloaded", json::Value(downloaded)},
      {"total", json::Value(total)},
  });
}

json::Value BlenderExtensionProgressPayload::to_json() const {
  return utils::json_object({
      {"extensionId", json::Value(extension_id)},
      {"phase", json::Value(phase)},
      {"downloaded", json::Value(downloaded)},
      {"total", json::Value(total)},
  });
}

namespace {

// A non-null error decides the outcome and success is then ignored. The error is borrowed for the
// length of the call; success is taken by value so that it can be moved into the object.
json::Value finished_payload(const CommandError* error, json::Value success) {
  if (error) return utils::json_object({{"type", json::Value("Failed")}, {"value", error->to_json()}});
  return utils::json_object({{"type", json::Value("Success")}, {"value", std::move(success)}});
}

}  // namespace

EmitResult emit_blender_activity_event(shell::App& app, const BlenderActivityPayload& payload) {
  return app.emit("blender-activity", payload.to_json());
}

EmitResult emit_catalog_progress_event(shell::App& app, const CatalogProgressPayload& payload) {
  return app.emit("catalog-progress", payload.to_json());
}

EmitResult emit_projects_updated_event(shell::App& app, const ProjectUpdatedPayload& payload) {
  return app.emit("projects-updated", payload.to_json());
}

EmitResult emit_unity_modules_changed_event(shell::App& app, std::string_view text) {
  return app.emit("unity-modules-changed", json::Value(text));
}

EmitResult emit_unity_install_progress_event(shell::App& app, const InstallProgressPayload& payload) {
  return app.emit("unity-install-progress", payload.to_json());
}

EmitResult emit_blender_download_progress_event(shell::App& app, const InstallProgressPayload& payload) {
  return app.emit("blender-download-progress", payload.to_json());
}

EmitResult emit_blender_extension_progress_event(shell::App& app, const BlenderExtensionProgressPayload& payload) {
  return app.emit("blender-extension-progress", payload.to_json());
}

// The name comes from the caller, and the payload is the bare boolean with no object around it.
EmitResult emit_flag_event(shell::App& app, std::string_view name, bool flag) { return app.emit(name, json::Value(flag)); }

EmitResult emit_file_progress_event(shell::App& app, std::string_view name, const FileProgress32& progress) {
  return app.emit(name, progress.to_json());
}

EmitResult emit_async_finished(shell::App& app, std::string_view name, const std::expected<void, CommandError>& outcome) {
  // A command without a result passes a null value, so a listener still finds both "type" and
  // "value" in the event.
  return app.emit(name, finished_payload(outcome ? nullptr : &outcome.error(), json::Value()));
}

EmitResult emit_async_finished_copy(shell::App& app, std::string_view name,
                                    const std::expected<std::string, CommandError>& outcome) {
  // The outcome is tested twice because both arguments are evaluated before finished_payload runs;
  // dereferencing a failed expected would be undefined behaviour.
  return app.emit(name, finished_payload(outcome ? nullptr : &outcome.error(), outcome ? json::Value(*outcome) : json::Value()));
}

}  // namespace orvandel::records
