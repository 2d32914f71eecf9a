#pragma once
// The named events the program sends to the interface, with their payload
// records. Every event goes to every web view of the application
// (there are no targeted events); a failed emit is the caller's to drop.
//
//   "blender-activity"           {"message"}
//   "catalog-progress"           {"percent" (a float with its fraction, 100.0; null if not finite), "message"}
//   "projects-updated"           {"path", "is_valid", "project_type", "unity", "unity_revision" (null when none)}
//   "unity-modules-changed"      a text
//   "unity-install-progress"     {"version", "phase", "downloaded", "total"}
//   "blender-download-progress"  {"version", "phase", "downloaded", "total"}
//   "blender-extension-progress" {"extensionId", "phase", "downloaded", "total"}
//   flag events                  true or false
//   a channel's progress         {"total", "proceed", "last_proceed"}
//   a channel's finished         {"type": "Success", "value": null | text} or {"type": "Failed", "value": error}

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <support/json/value.hpp>
#include <velmoth_vpm/unity_project/project_type.hpp>

#include <orvandel/records/command_error.hpp>
#include <orvandel/records/records.hpp>
#include <orvandel/shell/app.hpp>

namespace orvandel::records {

struct BlenderActivityPayload {
  std::string message;
  [[nodiscard]] support::json::Value to_json() const;
};

struct CatalogProgressPayload {
  float percent = 0;
  std::string message;
  [[nodiscard]] support::json::Value to_json() const;
};

struct ProjectUpdatedPayload {
  std::string path;
  bool is_valid = false;
  velmoth_vpm::unity_project::ProjectType project_type = velmoth_vpm::unity_project::ProjectType::Unknown;
  std::string unity;
  std::optional<std::string> unity_revision;
  [[nodiscard]] support::json::Value to_json() const;
};

struct InstallProgressPayload {
  std::string version;
  /// "downloading", "verifying", "installing", "uninstalling", "done", "extracting".
  std::string phase;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  [[nodiscard]] support::json::Value to_json() const;
};

struct BlenderExtensionProgressPayload {
  std::string extension_id;
  /// "downloading", "extracting", "installing", "done".
  std::string phase;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  [[nodiscard]] support::json::Value to_json() const;
};

/// A 32-bit float as JSON: its shortest decimal form, with ".0" when
/// integral; null when not finite.
support::json::Value float_json(float value);

using EmitResult = std::expected<void, shell::EmitError>;

[[nodiscard]] EmitResult emit_blender_activity_event(shell::App& app, const BlenderActivityPayload& payload);
[[nodiscard]] EmitResult emit_catalog_progress_event(shell::App& app, const CatalogProgressPayload& payload);
[[nodiscard]] EmitResult emit_projects_updated_event(shell::App& app, const ProjectUpdatedPayload& payload);
[[nodiscard]] EmitResult emit_unity_modules_changed_event(shell::App& app, std::string_view text);
[[nodiscard]] EmitResult emit_unity_install_progress_event(shell::App& app, const InstallProgressPayload& payload);
[[nodiscard]] EmitResult emit_blender_download_progress_event(shell::App& app, const InstallProgressPayload& payload);
[[nodiscard]] EmitResult emit_blender_extension_progress_event(shell::App& app,
                                                               const BlenderExtensionProgressPayload& payload);
[[nodiscard]] EmitResult emit_flag_event(shell::App& app, std::string_view name, bool flag);
[[nodiscard]] EmitResult emit_file_progress_event(shell::App& app, std::string_view name, const FileProgress32& progress);
/// The finished event of a command without a result: success is null.
[[nodiscard]] EmitResult emit_async_finished(shell::App& app, std::string_view name, const std::expected<void, CommandError>& outcome);
/// The finished event of a copy: success is the result text.
[[nodiscard]] EmitResult emit_async_finished_copy(shell::App& app, std::string_view name,
                                    const std::expected<std::string, CommandError>& outcome);

}  // namespace orvandel::records
