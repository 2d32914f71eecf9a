#include <orvandel/commands/pending_changes.hpp>

#include <support/meta/overloaded.hpp>
#include <support/text/utf8.hpp>

#include <orvandel/commands/package_info.hpp>
#include <orvandel/utils/json_object.hpp>

namespace orvandel::commands {

namespace json = support::json;

std::string_view to_string(RemoveReason reason) {
  switch (reason) {
    case RemoveReason::Requested: return "Requested";
    case RemoveReason::Legacy: return "Legacy";
    case RemoveReason::Unused: return "Unused";
  }
  return "Requested";
}

std::string path_text_lossy(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = support::text::decode_utf8(bytes, i);
    if (c.valid) {
      out.append(bytes, i, c.length);
    } else {
      support::text::append_utf8(out, U'\uFFFD');
    }
    i += c.length;
  }
  return out;
}

namespace {

json::Value texts(const std::vector<std::string>& items) {
  json::Array out;
  out.reserve(items.size());
  for (const auto& s : items) out.push_back(json::Value(s));
  return json::Value(std::move(out));
}

}  // namespace

PendingChangesPayload PendingChangesPayload::from_changes(const velmoth_vpm::unity_project::PendingProjectChanges& changes,
                                                          std::uint32_t version) {
  namespace up = velmoth_vpm::unity_project;
  PendingChangesPayload payload;
  payload.changes_version = version;
  payload.package_changes.reserve(changes.package_changes.size());
  for (const auto& [name, change] : changes.package_changes) {
    if (const auto* remove = change.if_remove()) {
      const RemoveReason reason = remove->reason == up::RemoveReason::Legacy   ? RemoveReason::Legacy
                                  : remove->reason == up::RemoveReason::Unused ? RemoveReason::Unused
                                                                               : RemoveReason::Requested;
      payload.package_changes.emplace_back(name, PackageChangePayload{PackageChangePayload::Remove{reason}});
    } else if (const auto* install = change.if_install(); install && install->package) {
      payload.package_changes.emplace_back(
          name, PackageChangePayload{PackageChangePayload::InstallNew{json::Value(gui_package_info(install->package->manifest()))}});
    }
  }
  for (const auto& file : changes.remove_legacy_files) payload.remove_legacy_files.push_back(path_text_lossy(file.path));
  for (const auto& folder : changes.remove_legacy_folders) {
    payload.remove_legacy_folders.push_back(path_text_lossy(folder.path));
  }
  payload.conflicts.reserve(changes.conflicts.size());
  for (const auto& [name, info] : changes.conflicts) {
    payload.conflicts.emplace_back(name, ConflictInfoPayload{info.packages, info.unity_conflict, info.unlocked_names});
  }
  return payload;
}

json::Value PendingChangesPayload::to_json() const {
  json::Array changes;
  changes.reserve(package_changes.size());
  for (const auto& [name, change] : package_changes) {
    json::Value value = std::visit(support::meta::Overloaded{
                                       [](const PackageChangePayload::InstallNew& i) {
                                         return utils::json_object({{"InstallNew", i.package_info}});
                                       },
                                       [](const PackageChangePayload::Remove& r) {
                                         return utils::json_object({{"Remove", json::Value(to_string(r.reason))}});
                                       },
                                   },
                                   change.change);
    changes.push_back(json::Value(json::Array{json::Value(name), std::move(value)}));
  }
  json::Array conflict_list;
  conflict_list.reserve(conflicts.size());
  for (const auto& [name, info] : conflicts) {
    conflict_list.push_back(json::Value(json::Array{
        json::Value(name), utils::json_object({{"packages", texts(info.packages)},
                                               {"unity_conflict", json::Value(info.unity_conflict)},
                                               {"unlocked_names", texts(info.unlocked_names)}})}));
  }
  return utils::json_object({{"changes_version", json::Value(changes_version)},
                             {"package_changes", json::Value(std::move(changes))},
                             {"remove_legacy_files", texts(remove_legacy_files)},
                             {"remove_legacy_folders", texts(remove_legacy_folders)},
                             {"conflicts", json::Value(std::move(conflict_list))}});
}

}  // namespace orvandel::commands
