#include <orvandel/commands/unity_package_library/project_files.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include <support/tasks/pool.hpp>

namespace orvandel::commands::unity_package_library {

namespace fs = std::filesystem;

namespace {

/// Paths checked by one blocking job. A job per path made the pool's
/// hand-over (a queue entry, a wake-up and a join each) cost far more than
/// the checks themselves. Blocks keep every check on the pool and running
/// side by side.
constexpr std::size_t checks_per_job = 256;

/// An open descriptor, closed with its owner.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Descriptor() { reset(); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_ = -1;
};

/// A folder opened only to look things up in it (search permission is all
/// it takes, as for a path walked through it); links are followed.
Descriptor open_folder(int at, const char* path) {
  return Descriptor(::openat(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC));
}

/// One asset path relative to the project folder as the system reads it:
/// every "/" or "\" one separator, none at the start, repeated ones as one,
/// a trailing one kept. `parent` is the text before the last separator
/// (empty for none), `name` the rest; both view `text`.
struct Lookup {
  std::string_view text;
  std::string_view parent;
  std::string_view name;
};

Lookup lookup_of(std::string_view asset_path, std::string& own) {
  const bool plain = asset_path.find('\\') == std::string_view::npos && !asset_path.starts_with('/') &&
                     asset_path.find("//") == std::string_view::npos;
  std::string_view text = asset_path;
  if (!plain) {
    own.clear();
    own.reserve(asset_path.size());
    for (const char c : asset_path) {
      const bool separator = c == '/' || c == '\\';
      if (separator && (own.empty() || own.back() == '/')) continue;
      own.push_back(separator ? '/' : c);
    }
    text = own;
  }
  const std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return {text, {}, text};
  return {text, text.substr(0, slash), text.substr(slash + 1)};
}

/// Whether anything exists at `name` in the folder `at` (links followed).
bool anything_at(int at, std::string_view name, std::string& buffer) {
  struct stat st {};
  if (name.empty()) return ::fstatat(at, "", &st, AT_EMPTY_PATH) == 0;
  buffer.assign(name);
  return ::fstatat(at, buffer.c_str(), &st, 0) == 0;
}

}  // namespace

fs::path asset_path_in_project(const fs::path& project, std::string_view asset_path) {
  fs::path out = project;
  std::size_t start = 0;
  for (;;) {
    const std::size_t sep = asset_path.find_first_of("/\\", start);
    out /= asset_path.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    if (sep == std::string_view::npos) return out;
    start = sep + 1;
  }
}

std::vector<bool> assets_present(support::tasks::Pool& blocking, std::string_view project_path,
                                 std::span<const std::string> paths) {
  // The project folder is opened once and every path looked up from it, and
  // paths in the same folder from that folder, opened once per block: the
  // system then walks one name per path instead of the whole path.
  const std::string project(project_path);
  const Descriptor project_folder = project.empty() ? Descriptor() : open_folder(AT_FDCWD, project.c_str());
  if (!project.empty() && project_folder.get() < 0) return std::vector<bool>(paths.size(), false);
  const int at = project.empty() ? AT_FDCWD : project_folder.get();

  // The lookups, grouped by folder in the order the folders first appear.
  std::vector<std::string> owned(paths.size());
  std::vector<Lookup> lookups;
  lookups.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) lookups.push_back(lookup_of(paths[i], owned[i]));
  std::vector<std::uint32_t> order(paths.size());
  {
    std::unordered_map<std::string_view, std::uint32_t> folder_of;
    std::vector<std::uint32_t> folder(paths.size());
    std::vector<std::uint32_t> counts;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const auto [it, added] = folder_of.try_emplace(lookups[i].parent, static_cast<std::uint32_t>(counts.size()));
      if (added) counts.push_back(0);
      folder[i] = it->second;
      ++counts[it->second];
    }
    std::uint32_t start = 0;
    for (std::uint32_t& count : counts) start += std::exchange(count, start);
    for (std::size_t i = 0; i < paths.size(); ++i) order[counts[folder[i]]++] = static_cast<std::uint32_t>(i);
  }

  // One flag per path, each written by the one job that checks it.
  const auto found = std::make_unique<std::uint8_t[]>(paths.size());
  std::vector<support::tasks::JoinHandle<void>> jobs;
  jobs.reserve((paths.size() + checks_per_job - 1) / checks_per_job);
  for (std::size_t first = 0; first < paths.size(); first += checks_per_job) {
    const std::size_t last = std::min(paths.size(), first + checks_per_job);
    jobs.push_back(blocking.spawn([&, first, last] {
      std::string buffer;
      Descriptor folder;
      std::string_view open_parent;
      bool opened = false;
      for (std::size_t k = first; k < last; ++k) {
        const Lookup& lookup = lookups[order[k]];
        if (lookup.parent.empty()) {
          found[order[k]] = anything_at(at, lookup.name, buffer) ? 1 : 0;
          continue;
        }
        if (!opened || lookup.parent != open_parent) {
          buffer.assign(lookup.parent);
          folder = open_folder(at, buffer.c_str());
          open_parent = lookup.parent;
          opened = true;
        }
        found[order[k]] = folder.get() >= 0 && anything_at(folder.get(), lookup.name, buffer) ? 1 : 0;
      }
    }));
  }
  std::vector<bool> out(paths.size(), false);
  std::vector<bool> ran(jobs.size(), false);
  for (std::size_t j = 0; j < jobs.size(); ++j) ran[j] = jobs[j].join().has_value();
  for (std::size_t k = 0; k < paths.size(); ++k) {
    if (ran[k / checks_per_job]) out[order[k]] = found[order[k]] != 0;
  }
  return out;
}

}  // namespace orvandel::commands::unity_package_library
