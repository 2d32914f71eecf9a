/*
 * Scans an install folder in two stages: a serial pass that keeps entries by name and by the
 * presence of the executable, then one probe per kept folder on the pool, whose results are
 * gathered in the order the probes were started. The name check serves twice, as the filter of the
 * scan and, in the Linux layout, as the gate before the version is parsed. Listing errors reach
 * the caller, while a failed probe merely drops its editor.
 */
#include <velmoth_vpm/unity_hub/install_scan.hpp>

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <support/text/utf8.hpp>

namespace velmoth_vpm::unity_hub {

namespace fs = std::filesystem;
using support::error::IoError;
using version::UnityVersion;

namespace {

// Compares plain bytes, so the answer does not depend on the locale, and bytes of non-ASCII
// characters are never digits.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Passes over one or more digits at `at`; false when there is none.
bool digits(std::string_view s, std::size_t& at) {
  // The run is taken greedily and `at` is left just past it; when there is no digit, `at` does not
  // move.
  const std::size_t start = at;
  while (at < s.size() && is_digit(s[at])) ++at;
  return at > start;
}

}  // namespace

EditorLayout native_editor_layout() {
#ifdef _WIN32
  return EditorLayout::Windows;
#else
  return EditorLayout::Linux;
#endif
}

fs::path editor_executable(const fs::path& version_folder, EditorLayout layout) {
  return version_folder / "Editor" / (layout == EditorLayout::Windows ? "Unity.exe" : "Unity");
}

// Walks the name once with `at`. In "2022.3.22f1c1-arm64" it stands at 9 on the "f", at 11 on the
// "c" and at 13 on the "-", which ends the match. "2022.3" fails because a second dot must follow
// the 3.
bool is_version_folder_name(std::string_view name) {
  std::size_t at = 0;
  for (int part = 0; part < 3; ++part) {
    if (!digits(name, at)) return false;
    if (part < 2) {
      if (at == name.size() || name[at] != '.') return false;
      ++at;
    }
  }
  if (at == name.size() || std::string_view("abcfpx").find(name[at]) == std::string_view::npos) return false;
  ++at;
  if (!digits(name, at)) return false;
  // Once this "c" is present its number is required: "2022.3.22f1c" is refused.
  if (at < name.size() && name[at] == 'c') {
    ++at;
    if (!digits(name, at)) return false;
  }
  return at == name.size() || name[at] == '-';
}

std::optional<UnityVersion> version_of_folder_name(std::string_view name) {
  if (!is_version_folder_name(name)) return std::nullopt;
  // The matched part holds no "-", so the first one starts the suffix. Without one, find gives
  // npos and substr keeps the whole name.
  return UnityVersion::parse(name.substr(0, name.find('-')));
}

std::optional<FoundEditor> probe_editor_folder(const fs::path& version_folder, EditorLayout layout) {
  const fs::path exe = editor_executable(version_folder, layout);
  if (layout == EditorLayout::Windows) {
    auto version = read_unity_exe_version(exe);
    if (!version) return std::nullopt;
    auto architecture = read_unity_exe_architecture(exe);
    if (!architecture) return std::nullopt;
    return FoundEditor{exe, *version, *architecture};
  }
  // A path ending in a separator has an empty filename and so gives none; pass the folder without
  // it.
  const std::string name = version_folder.filename().string();
  auto version = version_of_folder_name(name);
  if (!version) return std::nullopt;
  auto architecture = read_elf_architecture(exe);
  if (!architecture) return std::nullopt;
  return FoundEditor{exe, *version, *architecture};
}

std::expected<std::vector<FoundEditor>, IoError> find_editors_in_install_folders(const fs::path& install_folder,
                                                                                 support::tasks::Pool& blocking,
                                                                                 EditorLayout layout) {
  std::error_code ec;
  fs::directory_iterator it(install_folder, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return std::vector<FoundEditor>{};
    return std::unexpected(IoError::from_code(ec, fmt::format("failed to list {}", install_folder.string())));
  }
  std::vector<fs::path> kept;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& entry = it->path();
    const std::string name = entry.filename().string();
    if (!support::text::is_valid_utf8(name) || !is_version_folder_name(name)) continue;
    // A separate error code keeps a failed check on one entry from ending the whole listing; that
    // entry is just passed over.
    std::error_code exists_ec;
    if (!fs::exists(editor_executable(entry, layout), exists_ec) || exists_ec) continue;
    kept.push_back(entry);
  }
  // A failed increment turns the iterator into the end one, so the loop can stop before its own
  // check sees the error. This test keeps a cut-off listing from passing as complete.
  if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("failed to list {}", install_folder.string())));

  std::vector<support::tasks::JoinHandle<std::optional<FoundEditor>>> probes;
  probes.reserve(kept.size());
  for (const fs::path& folder : kept) {
    // The folder is captured by value, so the task does not depend on the lifetime of `kept`.
    probes.push_back(blocking.spawn([folder, layout] { return probe_editor_folder(folder, layout); }));
  }
  std::vector<FoundEditor> found;
  for (auto& result : support::tasks::join_all(std::move(probes))) {
    // A probe that could not deliver its result leaves its editor out too.
    if (result && *result) found.push_back(std::move(**result));
  }
  return found;
}

}  // namespace velmoth_vpm::unity_hub
