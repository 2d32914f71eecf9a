#include <velmoth_vpm/unity_project/normalize_path.hpp>

#include <algorithm>
#include <vector>

namespace velmoth_vpm::unity_project {

namespace path = platform::path;

namespace {

/// Whether a POSIX path is its own normal form: rooted, and every name after
/// the root neither empty (a repeated or trailing separator) nor "." nor "..".
bool posix_path_is_normal(std::string_view input) {
  if (!input.starts_with('/')) return false;
  if (input.size() == 1) return true;
  std::size_t begin = 1;
  for (;;) {
    const std::size_t end = std::min(input.find('/', begin), input.size());
    const std::string_view name = input.substr(begin, end - begin);
    if (name.empty() || name == "." || name == "..") return false;
    if (end == input.size()) return true;
    begin = end + 1;
  }
}

}  // namespace

std::string normalize_path(std::string_view input, path::Style style) {
  std::string out;
  normalize_path_into(input, style, out);
  return out;
}

void normalize_path_into(std::string_view input, path::Style style, std::string& out) {
  // The stored paths are mostly normal already: those need no parse.
  if (style == path::Style::Posix && posix_path_is_normal(input)) {
    out.assign(input);
    return;
  }
  const char separator = style == path::Style::Windows ? '\\' : '/';
  out.clear();
  out.reserve(input.size());
  // The length of `out` before each name appended, so that ".." can take the
  // last name away again; the prefix and the root are never on it.
  std::vector<std::size_t> names;
  bool drive_only = false;
  for (const path::Component& c : path::components(input, style)) {
    switch (c.kind) {
      case path::ComponentKind::Prefix:
        out.append(c.text);
        drive_only = c.prefix && c.prefix->is_drive();
        break;
      case path::ComponentKind::RootDir:
        out.push_back(separator);
        drive_only = false;
        break;
      case path::ComponentKind::CurDir:
        break;
      case path::ComponentKind::ParentDir:
        if (!names.empty()) {
          out.resize(names.back());
          names.pop_back();
        }
        break;
      case path::ComponentKind::Normal: {
        names.push_back(out.size());
        const bool glued = out.empty() || out.back() == separator || (drive_only && names.size() == 1);
        if (!glued) out.push_back(separator);
        out.append(c.text);
        break;
      }
    }
  }
}

std::filesystem::path normalize_path(const std::filesystem::path& p) {
  return std::filesystem::path(normalize_path(p.native(), path::native_style));
}

}  // namespace velmoth_vpm::unity_project
