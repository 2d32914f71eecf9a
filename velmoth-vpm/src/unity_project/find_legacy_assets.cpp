#include <velmoth_vpm/unity_project/find_legacy_assets.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <platform/path/path.hpp>
#include <support/log/log.hpp>
#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>
#include <velmoth_vpm/utils/walk_dir.hpp>

namespace velmoth_vpm::unity_project {

namespace path = platform::path;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view find_legacy_assets_target = "velmoth_vpm::unity_project::find_legacy_assets";

enum class LegacyAssetKind : std::uint8_t { Folder = 0, File = 1 };

struct Candidate {
  std::string_view package_name;
  std::span<const std::string> legacy_packages;  // of the declaring package
  std::string_view path;
  std::optional<AssetGuid> guid;
  LegacyAssetKind kind;
};

struct AssetGuidHash {
  std::size_t operator()(const AssetGuid& g) const noexcept {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(g.data()), g.size()));
  }
};

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    auto c = support::text::decode_utf8(bytes, pos);
    if (!c.valid) return false;
    pos += c.length;
  }
  return true;
}

bool kind_matches(LegacyAssetKind kind, const io::IoFileType& type) {
  return kind == LegacyAssetKind::File ? type.is_file : !type.is_file;
}

// Only dots and blanks: names the folder itself or its parent on Windows.
bool is_dots_only(std::string_view name) { return name.find_first_not_of(". ") == std::string_view::npos; }

// The components of a declared path that may be checked in place: below
// Assets or Packages (never the folder itself), relative, without "..".
std::optional<std::vector<std::string_view>> checkable_components(std::string_view text) {
  std::vector<std::string_view> names;
  const auto comps = path::components(text, path::Style::Windows);
  for (std::size_t i = 0; i < comps.size(); ++i) {
    const auto& c = comps[i];
    if (c.kind == path::ComponentKind::CurDir && i == 0) return std::nullopt;
    if (c.kind == path::ComponentKind::CurDir) continue;
    if (c.kind != path::ComponentKind::Normal || is_dots_only(c.text)) return std::nullopt;
    names.push_back(c.text);
  }
  if (names.size() < 2 || (names[0] != "Assets" && names[0] != "Packages")) return std::nullopt;
  return names;
}

std::string join_key(const std::vector<std::string_view>& names) {
  std::string key;
  for (auto n : names) {
    if (!key.empty()) key += '/';
    key += n;
  }
  return key;
}

// Path (compared by components) to the found entry.
using Found = std::unordered_map<std::string, LegacyAssetRemoval>;

// A folder name as Windows matches it: ASCII letters folded, trailing dots
// and blanks dropped.
std::string folder_key(std::string_view name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  std::string key(name);
  for (auto& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// The decision on a ".meta" file's first "guid: " line, from its bytes fed
// in pieces of any size. Lines run up to and including their line feed.
class GuidLineScanner {
 public:
  using Decision = std::optional<std::optional<AssetGuid>>;  // none: more bytes needed

  Decision feed(std::string_view bytes) {
    for (;;) {
      const auto lf = bytes.find('\n');
      if (lf == std::string_view::npos) {
        partial_.append(bytes);
        return std::nullopt;
      }
      Decision decided;
      if (partial_.empty()) {
        decided = line(bytes.substr(0, lf + 1));
      } else {
        partial_.append(bytes.substr(0, lf + 1));
        decided = line(partial_);
        partial_.clear();
      }
      if (decided) return decided;
      bytes.remove_prefix(lf + 1);
    }
  }

  // At the end of the file: the last line, when it has no line feed.
  std::optional<AssetGuid> finish() const {
    if (partial_.empty()) return std::nullopt;
    return line(partial_).value_or(std::nullopt);
  }

 private:
  static Decision line(std::string_view text) {
    if (!is_valid_utf8(text)) return std::optional<AssetGuid>{};
    if (!text.starts_with("guid: ")) return std::nullopt;
    return parse_asset_guid(support::text::trim_white_space(text.substr(6)));
  }

  std::string partial_;
};

// Enough for the header of a Unity ".meta" file, whose GUID is on its second line.
constexpr std::size_t kFirstMetaRead = 256;

// Reads with `read` (bytes read, 0 at the end, none on an error) until the
// first "guid: " line decides.
template <class Read>
std::optional<AssetGuid> read_guid_lines(Read&& read) {
  GuidLineScanner scanner;
  std::array<char, 8192> buffer;
  std::size_t want = kFirstMetaRead;
  for (;;) {
    auto n = read(std::span<char>(buffer.data(), want));
    if (!n) return std::nullopt;
    if (*n == 0) return scanner.finish();
    if (auto decided = scanner.feed(std::string_view(buffer.data(), *n))) return *decided;
    want = buffer.size();
  }
}

// The GUID of a ".meta" file met by the walk, read through the listed folder.
// Links and entries of unknown kind go through the file access, which keeps
// a link from leading out of the project.
std::optional<AssetGuid> read_meta_guid_of(const io::ProjectRootIo& io, const utils::WalkEntry& entry) {
  if (entry.type == utils::WalkEntryType::Folder) return std::nullopt;  // reading a folder fails
  if (entry.type != utils::WalkEntryType::File) return read_meta_guid(io, entry.path);
  // Non-blocking, so that a named pipe gives an empty read instead of a wait.
  const int fd = ::openat(entry.folder_fd, std::string(entry.name).c_str(),
                          O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  auto guid = read_guid_lines([fd](std::span<char> buffer) -> std::optional<std::size_t> {
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::nullopt;
    }
  });
  ::close(fd);
  return guid;
}

// The kind of the asset `name` beside a ".meta" file, links followed as the
// file access follows them; none when it cannot be read.
std::optional<io::IoFileType> asset_type(const io::ProjectRootIo& io, const utils::WalkEntry& meta,
                                         std::string_view name, const fs::path& path) {
  if (name != "." && name != "..") {
    struct stat st {};
    if (::fstatat(meta.folder_fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (!S_ISLNK(st.st_mode)) return io::IoFileType{!S_ISDIR(st.st_mode), S_ISDIR(st.st_mode)};
  }
  auto type = io.metadata(path);
  if (!type) return std::nullopt;
  return *type;
}

// A ".meta" file names its asset by the text before its extension "meta";
// a name that only begins with a dot has no extension.
std::optional<std::string_view> asset_of_meta(std::string_view name) {
  constexpr std::string_view kSuffix = ".meta";
  if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return std::nullopt;
  return name.substr(0, name.size() - kSuffix.size());
}

void skip_or_yield(const version::PackageManifest& declaring, const version::LegacyMap& entries,
                   const version::LegacyMap* installed, LegacyAssetKind kind, std::vector<Candidate>& out) {
  const std::string_view package = declaring.name;
  for (const auto& [declared, guid] : entries) {
    if (installed != nullptr && installed->contains(declared)) {
      support::log::debug(find_legacy_assets_target, "skipping legacy asset {} for {} because it's defined in installed version",
                          declared, package);
      continue;
    }
    out.push_back(Candidate{package, declaring.legacy_packages, declared, guid ? parse_asset_guid(*guid) : std::nullopt,
                            kind});
  }
}

}  // namespace

PackageFolderGuard::PackageFolderGuard(const UnityProject& project,
                                       const std::unordered_map<std::string, PackageChange>& changes) {
  for (const auto& [name, locked] : project.vpm_manifest.locked) kept_.insert(folder_key(name));
  for (const auto& [name, manifest] : project.installed_packages) kept_.insert(folder_key(name));
  for (const auto& unlocked : project.unlocked_packages) kept_.insert(folder_key(unlocked.folder_name));
  for (const auto& [name, change] : changes) {
    kept_.insert(folder_key(name));
    if (const auto* install = change.if_install(); install != nullptr && install->package) {
      kept_.insert(folder_key(install->package->manifest().name));
    }
  }
}

bool PackageFolderGuard::allows(std::string_view text, std::span<const std::string> legacy_packages) const {
  std::vector<std::string_view> names;
  for (const auto& c : path::components(text, path::Style::Windows)) {
    if (c.kind == path::ComponentKind::CurDir) continue;
    if (c.kind != path::ComponentKind::Normal || is_dots_only(c.text)) return false;
    names.push_back(c.text);
  }
  if (names.empty()) return false;
  if (folder_key(names[0]) != "packages") return true;
  if (names.size() < 2 || kept_.contains(folder_key(names[1]))) return false;
  if (names.size() > 2) return true;
  return std::find(legacy_packages.begin(), legacy_packages.end(), names[1]) != legacy_packages.end();
}

std::optional<AssetGuid> parse_asset_guid(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  AssetGuid guid{};
  for (std::size_t i = 0; i < 16; ++i) {
    const int hi = support::text::hex_digit_value(text[2 * i]);
    const int lo = support::text::hex_digit_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    guid[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return guid;
}

std::optional<AssetGuid> read_meta_guid(const io::ProjectRootIo& io, const fs::path& meta) {
  auto file = io.open(meta);
  if (!file) return std::nullopt;
  return read_guid_lines([&](std::span<char> buffer) -> std::optional<std::size_t> {
    auto n = file->read(buffer);
    if (!n) return std::nullopt;
    return *n;
  });
}

LegacyAssets find_legacy_assets(const UnityProject& project, std::span<const version::PackageInfo> packages,
                                const std::unordered_map<std::string, PackageChange>& changes,
                                support::tasks::Pool* pool) {
  const PackageFolderGuard guard(project, changes);
  std::vector<Candidate> candidates;
  auto installed_of = [&](const version::PackageManifest& m) -> const version::PackageManifest* {
    auto it = project.installed_packages.find(m.name);
    return it == project.installed_packages.end() ? nullptr : &it->second;
  };
  for (const auto& package : packages) {
    const auto& m = package.manifest();
    const auto* installed = installed_of(m);
    skip_or_yield(m, m.legacy_folders, installed ? &installed->legacy_folders : nullptr, LegacyAssetKind::Folder,
                  candidates);
  }
  for (const auto& package : packages) {
    const auto& m = package.manifest();
    const auto* installed = installed_of(m);
    skip_or_yield(m, m.legacy_files, installed ? &installed->legacy_files : nullptr, LegacyAssetKind::File,
                  candidates);
  }
  if (candidates.empty()) {
    support::log::debug(find_legacy_assets_target, "There are no legacy assets");
    return {};
  }

  support::log::debug(find_legacy_assets_target, "Collecting legacy assets by Path notation");
  Found files, folders;
  auto found_in = [&](LegacyAssetKind kind) -> Found& { return kind == LegacyAssetKind::File ? files : folders; };
  std::unordered_map<AssetGuid, std::pair<std::string_view, LegacyAssetKind>, AssetGuidHash> by_guid;
  for (const auto& c : candidates) {
    std::string text(c.path);
    std::replace(text.begin(), text.end(), '\\', '/');
    if (path::is_absolute(text, path::Style::Windows) || path::is_absolute(text, path::Style::Posix)) continue;
    bool found = false;
    auto names = checkable_components(text);
    if (names && !guard.allows(text, c.legacy_packages)) {
      support::log::debug(find_legacy_assets_target, "skipping legacy asset {} for {} because it is in a package folder it may not touch",
                          c.path, c.package_name);
      names.reset();
    }
    if (names) {
      auto type = project.io.metadata(text);
      found = type && kind_matches(c.kind, *type);
      if (found && c.guid && *names == std::vector<std::string_view>{"Assets", "LoomSharp"}) {
        auto beside = read_meta_guid(project.io, text + ".meta");
        found = !beside || *beside == *c.guid;
      }
      if (found) found_in(c.kind).insert_or_assign(join_key(*names), LegacyAssetRemoval{text, std::string(c.package_name)});
    }
    if (!found && c.guid) by_guid.insert_or_assign(*c.guid, std::pair(c.package_name, c.kind));
  }

  if (!by_guid.empty()) {
    support::log::debug(find_legacy_assets_target, "Collecting legacy assets with GUID");
    // Folders are read side by side, so matches arrive in any order; each
    // GUID goes to its first match in walk order, as a one-by-one walk would
    // give it. `by_guid` is only read until the walk is over.
    struct Match {
      utils::WalkOrder order;
      AssetGuid guid;
      std::string path;
    };
    std::mutex mutex;
    std::vector<Match> matches;
    std::unordered_set<AssetGuid, AssetGuidHash> matched;
    utils::walk_dir_levels(
        project.io, "Assets", {.pool = pool},
        [&](const utils::WalkEntry& entry) {
          const auto asset_name = asset_of_meta(entry.name);
          if (!asset_name) return;
          auto guid = read_meta_guid_of(project.io, entry);
          if (!guid) return;
          auto it = by_guid.find(*guid);
          if (it == by_guid.end()) return;
          const fs::path asset = entry.path.parent_path() / *asset_name;
          auto type = asset_type(project.io, entry, *asset_name, asset);
          if (!type || !kind_matches(it->second.second, *type)) return;
          std::lock_guard lock(mutex);
          matches.push_back(Match{entry.order, *guid, asset.generic_string()});
          matched.insert(*guid);
        },
        // Whatever a deeper folder holds comes later in walk order.
        [&] {
          std::lock_guard lock(mutex);
          return matched.size() < by_guid.size();
        });
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.order < b.order; });
    for (auto& m : matches) {
      auto it = by_guid.find(m.guid);
      if (it == by_guid.end()) continue;
      found_in(it->second.second).insert_or_assign(m.path, LegacyAssetRemoval{m.path, std::string(it->second.first)});
      by_guid.erase(it);
    }
  }

  LegacyAssets result;
  for (auto& [key, f] : files) result.files.push_back(std::move(f));
  for (auto& [key, f] : folders) result.folders.push_back(std::move(f));
  return result;
}

}  // namespace velmoth_vpm::unity_project
