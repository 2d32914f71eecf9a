#pragma once
// The pieces of feature records (`records/feature_records.hpp`), under the
// command layer's names. The package records are made of them, so they live
// beside those in the base layer.

#include <orvandel/records/feature_records.hpp>

namespace orvandel::commands {

using records::version_json;
using records::unity_json;
using records::dependencies_json;
using records::PackageSource;
using records::make_ui_package_record;
using records::UnityPathEntry;
using records::unity_paths_json;
using records::default_unity_arguments_json;
using records::import_download_result_json;
using records::PluginGroupItem;
using records::PluginPage;
using records::PluginCommand;
using records::BlenderVersionThemeEntry;
using records::list_json;
using records::AddProjectResult;
using records::to_string;
using records::to_json;
using records::GuiCustomDatabase;

}  // namespace orvandel::commands
