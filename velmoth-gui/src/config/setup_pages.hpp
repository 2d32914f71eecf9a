#pragma once
// The seven first-run setup pages and the bits of `setupProcessProgress` that
// record which of them the user has finished.
//
// The table's order is the pages' order everywhere: in the list of finished
// pages and in the start-up search for the first unfinished one. The bits do
// not follow that order: `UnityEditor` stands third but owns 64, `Blender`
// owns 4. Bits outside the seven (128 and up) may stand in the file; they
// name no page.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvandel::config {

enum class SetupPage : std::uint8_t { Appearance, UnityHub, UnityEditor, Blender, ProjectPath, Backups, SystemSetting };

struct SetupPageInfo {
  SetupPage page;
  /// The page's name in arguments and replies.
  std::string_view name;
  /// Its bit in `setupProcessProgress`.
  std::uint32_t bit;
  /// The first-run route the program opens for it at start.
  std::string_view route;
};

inline constexpr std::array<SetupPageInfo, 7> setup_pages = {{
    {SetupPage::Appearance, "Appearance", 1, "/setup/appearance/"},
    {SetupPage::UnityHub, "UnityHub", 2, "/setup/unity-hub/"},
    {SetupPage::UnityEditor, "UnityEditor", 64, "/setup/unity-editor/"},
    {SetupPage::Blender, "Blender", 4, "/setup/blender/"},
    {SetupPage::ProjectPath, "ProjectPath", 8, "/setup/project-path/"},
    {SetupPage::Backups, "Backups", 16, "/setup/backups/"},
    {SetupPage::SystemSetting, "SystemSetting", 32, "/setup/system-setting/"},
}};

/// The names in table order (what a `page` argument may name).
inline constexpr std::array<std::string_view, 7> setup_page_names = [] {
  std::array<std::string_view, 7> names{};
  for (std::size_t i = 0; i < setup_pages.size(); ++i) names[i] = setup_pages[i].name;
  return names;
}();

[[nodiscard]] const SetupPageInfo& setup_page_info(SetupPage page);

/// The finished pages of `progress`, in table order; other bits are passed over.
[[nodiscard]] std::vector<SetupPage> finished_setup_pages(std::uint32_t progress);

/// The first page of the table whose bit is clear; none when all seven are set.
[[nodiscard]] std::optional<SetupPage> first_unfinished_setup_page(std::uint32_t progress);

}  // namespace orvandel::config
