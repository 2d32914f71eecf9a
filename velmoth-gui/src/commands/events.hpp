#pragma once
// The named events and their payloads (`records/events.hpp`), under the
// command layer's names. The package state sends events as well, so they
// live in the base layer below the state and the commands.

#include <orvandel/records/events.hpp>

namespace orvandel::commands {

using records::BlenderActivityPayload;
using records::CatalogProgressPayload;
using records::ProjectUpdatedPayload;
using records::InstallProgressPayload;
using records::float_json;
using records::EmitResult;
using records::emit_blender_activity_event;
using records::emit_catalog_progress_event;
using records::emit_projects_updated_event;
using records::emit_unity_modules_changed_event;
using records::emit_unity_install_progress_event;
using records::emit_blender_download_progress_event;
using records::emit_flag_event;
using records::emit_file_progress_event;
using records::emit_async_finished;
using records::emit_async_finished_copy;

}  // namespace orvandel::commands
