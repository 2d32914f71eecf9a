/*
 * Finds the XML file of a theme and passes its path to a Blender process through the environment.
 * A file already found in the library takes precedence; the version's own extensions folder is
 * searched only without one. Not finding a file is an empty result, not an error.
 */
#include <orvandel/blender/theme_xml.hpp>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include <orvandel/blender/folders.hpp>

namespace orvandel::blender {

namespace {

bool has_xml_suffix(const std::string& name) {
  // Without this check the subtraction below would wrap around for short names and substr would
  // throw.
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tail == ".xml";
}

}  // namespace

std::optional<std::filesystem::path> find_theme_xml(const std::filesystem::path& folder) {
  std::optional<std::filesystem::path> first;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!has_xml_suffix(name)) continue;
    // Directory order is unspecified, so the smallest name is kept to make the choice repeatable.
    // Bytes are compared, which puts "Zebra.xml" before "alpha.xml".
    if (!first || name < first->filename().native()) first = it->path();
  }
  return first;
}

std::optional<std::filesystem::path> theme_xml_or_installed(std::optional<std::filesystem::path> library_xml,
                                                            std::string_view version, std::string_view theme_id) {
  if (library_xml) return library_xml;
  const auto user_default = user_default_extensions_dir(version);
  if (!user_default) return std::nullopt;
  return find_theme_xml(*user_default / std::filesystem::path(std::string(theme_id)));
}

platform::process::Command set_theme_xml_env(platform::process::Command command, std::filesystem::path xml) {
  static constexpr std::string_view kName = "BLENDER_THEME_XML";
  // Earlier pairs are erased first because env is a list of pairs, where appending alone would
  // leave two values under one name.
  std::erase_if(command.env, [](const auto& pair) { return pair.first == kName; });
  command.env.emplace_back(std::string(kName), std::move(xml).string());
  return command;
}

}  // namespace orvandel::blender
