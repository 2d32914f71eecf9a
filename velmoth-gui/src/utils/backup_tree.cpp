#include <orvandel/utils/backup_tree.hpp>

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include <orvandel/utils/paths.hpp>
#include <support/json/reader.hpp>
#include <support/log/log.hpp>
#include <support/tasks/semaphore.hpp>
#include <support/text/utf8.hpp>

namespace orvandel::utils {

namespace fs = std::filesystem;
using support::error::IoError;

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// What every folder of one walk shares.
struct Walk {
  support::tasks::Semaphore listings{backup_walk_open_listings};
  std::vector<std::string> excluded;
  bool skip_library = false;
  bool whole_tree = false;
  bool follow_inner_links = false;
  /// The walked folder with its links resolved ("" for the root).
  std::string inner_root;
  support::tasks::Pool* pool = nullptr;
  std::atomic<bool> failed = false;
};

struct Item {
  std::string relative_path;
  fs::path source_path;
  bool is_folder = false;
};

using TreeResult = std::expected<BackupFileTree, IoError>;

TreeResult scan_backup_folder(std::string relative_path, fs::path folder, const std::shared_ptr<Walk>& walk);

// The regular file a link leads to, when the walk follows links and the
// file lies inside the walked folder; none otherwise.
std::optional<fs::path> inner_link_target(const fs::path& link, const Walk& walk) {
  if (!walk.follow_inner_links) return std::nullopt;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(link.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  const std::string_view target = resolved.get();
  if (!target.starts_with(walk.inner_root) || target.size() <= walk.inner_root.size() ||
      target[walk.inner_root.size()] != '/') {
    return std::nullopt;
  }
  struct stat st {};
  if (::stat(resolved.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return fs::path(std::string(target));
}

// Lists one folder and applies the skip rules, holding one listing permit.
std::expected<std::vector<Item>, IoError> list_folder(const std::string& relative_path, const fs::path& folder,
                                                      Walk& walk) {
  auto permit = walk.listings.acquire();
  if (!permit) return std::unexpected(IoError(support::error::ErrorKind::Other, permit.error().to_string()));
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::unexpected(IoError::from_errno(errno, "failed to read folder " + folder.string()));
  struct CloseDir {
    DIR* dir;
    ~CloseDir() { ::closedir(dir); }
  } close_dir{dir};

  const std::string lower_relative = ascii_lower(relative_path);
  // Unity's own cache is the top-level folder named Library, in any letter
  // case; LibraryData/ or Library Assets/ beside it are the project's own.
  const bool in_library = walk.skip_library && lower_relative == "library/";
  std::vector<Item> items;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(dir);
    if (e == nullptr) {
      if (errno != 0) return std::unexpected(IoError::from_errno(errno, "failed to read folder " + folder.string()));
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    fs::path entry = folder / e->d_name;
    if (!support::text::is_valid_utf8(name)) {
      support::log::warn(utils_target, "skipping non-utf8 file name: {}", entry.string());
      continue;
    }
    support::log::trace(utils_target, "process: {}{}", relative_path, name);
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st{};
      if (::lstat(entry.c_str(), &st) != 0) {
        return std::unexpected(IoError::from_errno(errno, "failed to read the type of " + entry.string()));
      }
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_FIFO;
    }
    if (type != DT_LNK && type != DT_DIR && type != DT_REG) {
      // A FIFO, socket or device holds no content to keep, and reading a
      // FIFO would wait for a writer that never comes.
      support::log::warn(utils_target, "skipping {}, not a file, folder or link", entry.string());
      continue;
    }
    if (type == DT_LNK) {
      if (auto target = inner_link_target(entry, walk)) {
        items.push_back({relative_path + std::string(name), std::move(*target), false});
      } else {
        support::log::warn(utils_target, "skipping symlink: {}", entry.string());
      }
      continue;
    }
    const std::string lower = ascii_lower(name);
    if (type == DT_DIR) {
      const bool fixed_name =
          !walk.whole_tree &&
          ((relative_path.empty() && (lower == "obj" || lower == "logs" || lower == "temp")) || lower == ".git");
      const bool skipped = fixed_name ||
                           (lower_relative == "packages/" &&
                            std::find(walk.excluded.begin(), walk.excluded.end(), lower) != walk.excluded.end()) ||
                           in_library;
      if (!skipped) items.push_back({relative_path + std::string(name) + "/", std::move(entry), true});
    } else {
      if (in_library && lower != "lastscenemanagersetup.txt") continue;
      items.push_back({relative_path + std::string(name), std::move(entry), false});
    }
  }
  return items;
}

TreeResult scan_backup_folder(std::string relative_path, fs::path folder, const std::shared_ptr<Walk>& walk) {
  if (walk->failed) return std::unexpected(IoError(support::error::ErrorKind::Other, "walk ended"));
  auto items = list_folder(relative_path, folder, *walk);  // the permit is back once this returns
  if (!items) {
    walk->failed = true;
    return std::unexpected(std::move(items).error());
  }

  BackupFileTree node{std::move(relative_path), std::move(folder), {}};
  node.children.resize(items->size());
  std::vector<std::pair<std::size_t, support::tasks::JoinHandle<TreeResult>>> pending;
  for (std::size_t i = 0; i < items->size(); ++i) {
    Item& item = (*items)[i];
    if (!item.is_folder) {
      node.children[i] = BackupFileTree{std::move(item.relative_path), std::move(item.source_path), {}};
      continue;
    }
    pending.emplace_back(i, walk->pool->spawn([walk, rel = std::move(item.relative_path),
                                               path = std::move(item.source_path)]() mutable {
      return scan_backup_folder(std::move(rel), std::move(path), walk);
    }));
  }
  // Every child is waited for, so no work of this walk outlives it.
  std::optional<IoError> first_error;
  for (auto& [index, handle] : pending) {
    auto joined = handle.join();
    if (!joined) {
      if (!first_error) first_error = joined.error().to_io_error();
      walk->failed = true;
    } else if (!*joined) {
      if (!first_error) first_error = std::move(joined->error());
      walk->failed = true;
    } else {
      node.children[index] = std::move(**joined);
    }
  }
  if (first_error) return std::unexpected(std::move(*first_error));
  return node;
}

}  // namespace

BackupFileTree BackupFileTree::single_file(std::string relative_path, fs::path source_path) {
  BackupFileTree root;
  root.source_path = source_path.has_parent_path() ? source_path.parent_path() : fs::path();
  root.children.push_back(BackupFileTree{std::move(relative_path), std::move(source_path), {}});
  return root;
}

void BackupFileTree::prefix_paths(std::string_view prefix) {
  relative_path = std::string(prefix) + "/" + relative_path;
  for (auto& child : children) child.prefix_paths(prefix);
}

std::uint64_t BackupFileTree::count_entries() const {
  // An explicit stack: a deep tree must not exhaust the thread's stack.
  std::uint64_t count = 0;
  std::vector<const BackupFileTree*> stack{this};
  while (!stack.empty()) {
    const BackupFileTree* node = stack.back();
    stack.pop_back();
    count += node->children.size();
    for (const auto& child : node->children) stack.push_back(&child);
  }
  return count;
}

std::vector<std::string> locked_package_names(const fs::path& project) {
  std::ifstream in(project / "Packages" / "vpm-manifest.json", std::ios::binary);
  if (!in) return {};
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  auto value = support::json::parse(support::json::strip_bom(text));
  if (!value || !value->if_object()) return {};
  const auto* locked = value->if_object()->find("locked");
  if (!locked || !locked->if_object()) return {};
  std::vector<std::string> names;
  for (const auto& member : *locked->if_object()) names.push_back(member.key);
  return names;
}

std::expected<BackupFileTree, IoError> collect_backup_files(const fs::path& folder, const CollectOptions& options,
                                                            support::tasks::Pool& pool) {
  auto walk = std::make_shared<Walk>();
  walk->skip_library = options.skip_library;
  walk->whole_tree = options.whole_tree;
  walk->follow_inner_links = options.follow_inner_links;
  if (options.follow_inner_links) {
    std::unique_ptr<char, decltype(&std::free)> root(::realpath(folder.c_str(), nullptr), &std::free);
    if (!root) return std::unexpected(IoError::from_errno(errno, "failed to read folder " + folder.string()));
    walk->inner_root = root.get();
    // Below the root every path starts with "/" alone.
    if (walk->inner_root == "/") walk->inner_root.clear();
  }
  walk->pool = &pool;
  if (options.exclude_vpm_packages) {
    walk->excluded = options.locked_packages ? options.locked_packages(folder) : locked_package_names(folder);
  }
  return scan_backup_folder(std::string(), folder, walk);
}

}  // namespace orvandel::utils
