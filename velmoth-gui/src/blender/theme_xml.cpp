#include <orvandel/blender/theme_xml.hpp>

#include <string>
#include <system_error>

namespace orvandel::blender {

namespace {

bool has_xml_suffix(const std::string& name) {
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
    if (!first || name < first->filename().native()) first = it->path();
  }
  return first;
}

}  // namespace orvandel::blender
