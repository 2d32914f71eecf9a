/*
 * Measures a folder by listing its direct entries first and then walking each one on a small set
 * of threads. Every entry has its own byte count and extension tally, so the workers share only
 * the index of the next entry and the descriptor of the top folder. Once all threads are joined,
 * the tallies are merged, sorted by size and turned into JSON. Inside the tree, entries are
 * reached relative to an open folder and links are skipped. Only a top folder that cannot be
 * opened for listing is an error; entries that cannot be read further down add nothing.
 */
#include <orvandel/commands/util/dir_size.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/text/case.hpp>
#include <support/text/utf8.hpp>

namespace orvandel::commands::util {

namespace {

namespace json = support::json;

/// `bytes` with every ill-formed sequence replaced by U+FFFD.
std::string size_name_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const support::text::Utf8Scan scan = support::text::scan_utf8(bytes, i);
    out.append(scan.valid ? bytes.substr(i, scan.length) : std::string_view("\xEF\xBF\xBD"));
    i += scan.length;
  }
  return out;
}

// A key seen for the first time starts at zero files and zero bytes, because `operator[]` creates
// it so. The name is made valid UTF-8 before the key is taken, as the keys end up in JSON.
void tally_file(ExtensionTally& tally, std::string_view name, std::uint64_t bytes) {
  auto& [count, total] = tally[extension_key(size_name_text(name))];
  ++count;
  total += bytes;
}

/// One folder being walked: the sub-folders of it still to enter.
struct WalkFrame {
  std::vector<std::string> folders;
};

/// Reads the folder open at `fd` (which it takes): adds its files to `tally`
/// and `bytes`, and answers the names of its sub-folders.
std::vector<std::string> read_folder(int fd, ExtensionTally& tally, std::uint64_t& bytes) {
  std::vector<std::string> folders;
  // `closedir` also closes the descriptor its stream was made from, so the listing uses a
  // duplicate. `fd` itself stays open and remains the caller's, which needs it to enter the
  // sub-folders.
  const int listed = ::dup(fd);
  if (listed < 0) return folders;
  DIR* dir = ::fdopendir(listed);
  if (dir == nullptr) {
    ::close(listed);
    return folders;
  }
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;  // the end, or a failure part-way: what was read counts
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Looks at the entry itself and not at a link's target. An entry that vanished since it was
    // listed is passed over.
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) continue;
    if (S_ISDIR(st.st_mode)) {
      folders.emplace_back(name);
      continue;
    }
    // Whatever is neither link nor folder counts here with its length, not with the disk blocks it
    // occupies.
    bytes += static_cast<std::uint64_t>(st.st_size);
    tally_file(tally, name, static_cast<std::uint64_t>(st.st_size));
  }
  ::closedir(dir);
  return folders;
}

/// One top-level entry's result.
struct Measured {
  std::string name;
  std::uint64_t bytes = 0;
  ExtensionTally tally;
};

}  // namespace

// "Archive.TAR.GZ" gives "gz" and ".config.json" gives "json", but ".bashrc" gives the empty key
// because its only dot comes first. For "name." the part after the dot is empty, which `substr`
// allows at the very end.
std::string extension_key(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || file_name == "..") return {};
  return support::text::to_lower(file_name.substr(dot + 1));
}

// `dir_fd` is only used as a starting point and stays open, which lets several workers pass the
// same one. `tally` is changed without a lock, so concurrent calls need one each.
std::uint64_t sum_sizes_by_extension(int dir_fd, const std::string& name, ExtensionTally& tally) {
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) return 0;
  if (!S_ISDIR(st.st_mode)) {
    tally_file(tally, name, static_cast<std::uint64_t>(st.st_size));
    return static_cast<std::uint64_t>(st.st_size);
  }
  // Depth first with a stack of frames; only the folder being read is open.
  // Going back up opens ".." of the folder left, which is the folder it was
  // entered from, since no link is ever followed on the way down.
  std::uint64_t bytes = 0;
  int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  std::vector<WalkFrame> stack;
  stack.push_back(WalkFrame{read_folder(fd, tally, bytes)});
  // While the loop runs, `fd` is the folder that the top frame belongs to; entering and leaving
  // change both together. For "a" holding only "b": enter b, find it empty, pop it, reopen a
  // through "..", pop a and stop with a still open for the close at the end.
  while (!stack.empty()) {
    WalkFrame& top = stack.back();
    if (top.folders.empty()) {
      stack.pop_back();
      if (stack.empty()) break;
      const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = parent;
      // Without the parent the remaining names cannot be reached, so the walk ends with the bytes
      // counted so far.
      if (fd < 0) break;
      continue;
    }
    // Moved out before the frame changes, because the later `push_back` may reallocate the stack
    // and leave `top` dangling.
    const std::string child = std::move(top.folders.back());
    top.folders.pop_back();
    // O_NOFOLLOW together with O_DIRECTORY refuses a name that was a folder when listed but has
    // since become a link or a file.
    const int entered = ::openat(fd, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (entered < 0) continue;  // cannot be listed: counts 0
    ::close(fd);
    fd = entered;
    stack.push_back(WalkFrame{read_folder(fd, tally, bytes)});
  }
  if (fd >= 0) ::close(fd);
  return bytes;
}

std::expected<support::json::Value, CommandError> dir_size_breakdown(const std::string& path) {
  const int top = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) {
    // Saved first, since the formatting that follows may change `errno`.
    const int err = errno;
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("dir size: reading {}: {} (os error {})", path, std::strerror(err), err)));
  }
  std::vector<Measured> measured;
  {
    const int listed = ::dup(top);
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (dir == nullptr) {
      const int err = errno;
      if (listed >= 0) ::close(listed);
      ::close(top);
      return std::unexpected(CommandError::unrecoverable_message(
          fmt::format("dir size: reading {}: {} (os error {})", path, std::strerror(err), err)));
    }
    for (;;) {
      errno = 0;
      const struct dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      // All names are collected before any thread starts. From then on the vector does not grow,
      // so the workers can write to its elements in place.
      measured.push_back(Measured{std::string(name), 0, {}});
    }
    ::closedir(dir);
  }
  // A pool of workers, one per processor, takes the entries in turn.
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // `fetch_add` hands out each index once, so no two threads touch the same element; an index
    // past the end stops the worker.
    for (std::size_t i = next.fetch_add(1); i < measured.size(); i = next.fetch_add(1)) {
      measured[i].bytes = sum_sizes_by_extension(top, measured[i].name, measured[i].tally);
    }
  };
  // `hardware_concurrency` may answer 0, which is raised to 1. Three entries on eight processors
  // give three workers, the calling thread and two more. An empty folder gives 0: no thread
  // starts, and the call to `work` below returns at once.
  const std::size_t workers = std::min<std::size_t>(std::max(1U, std::thread::hardware_concurrency()), measured.size());
  {
    // The threads are joined when this block ends. Only after that may `top` be closed and the
    // results be read without a lock.
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
    work();
  }
  ::close(top);

  std::uint64_t total = 0;
  ExtensionTally merged;
  for (const Measured& m : measured) {
    total += m.bytes;
    for (const auto& [key, value] : m.tally) {
      auto& [count, bytes] = merged[key];
      count += value.first;
      bytes += value.second;
    }
  }
  // Sorts pointers, so the tallies are not moved around; they stay valid because `measured` is not
  // changed any more.
  std::vector<const Measured*> order;
  order.reserve(measured.size());
  for (const Measured& m : measured) order.push_back(&m);
  // Largest first; entries of equal size keep the order in which the folder listed them.
  std::stable_sort(order.begin(), order.end(),
                   [](const Measured* a, const Measured* b) { return a->bytes > b->bytes; });
  // The map has no order of its own, so its pairs are copied into a vector for sorting. Extensions
  // with equal bytes come out in the map's unspecified order.
  std::vector<std::pair<std::string, std::pair<std::uint32_t, std::uint64_t>>> extensions(merged.begin(), merged.end());
  std::stable_sort(extensions.begin(), extensions.end(),
                   [](const auto& a, const auto& b) { return a.second.second > b.second.second; });

  json::Array entries;
  entries.reserve(order.size());
  for (const Measured* m : order) {
    json::Object e;
    (void)e.insert("name", json::Value(size_name_text(m->name)));
    (void)e.insert("bytes", json::Value(m->bytes));
    entries.push_back(json::Value(std::move(e)));
  }
  json::Array by_extension;
  by_extension.reserve(extensions.size());
  for (auto& [key, value] : extensions) {
    json::Object e;
    (void)e.insert("extension", json::Value(key));
    (void)e.insert("count", json::Value(static_cast<std::uint64_t>(value.first)));
    (void)e.insert("bytes", json::Value(value.second));
    by_extension.push_back(json::Value(std::move(e)));
  }
  json::Object out;
  (void)out.insert("total_bytes", json::Value(total));
  (void)out.insert("entries", json::Value(std::move(entries)));
  (void)out.insert("by_extension", json::Value(std::move(by_extension)));
  return json::Value(std::move(out));
}

void define_dir_size_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  (void)dispatcher.define("util_dir_size_breakdown", [&blocking](Invocation& in) -> CommandResult {
    auto path = in.args.required_string("path");
    if (!path) return std::unexpected(std::move(path.error()));
    // The task owns a copy of the path. Two layers of result come back: the outer one fails when
    // the task itself did not finish, the inner one carries the breakdown or its reading error and
    // is passed on unchanged.
    auto joined = blocking.spawn([path = *path] { return dir_size_breakdown(path); }).join();
    if (!joined) {
      return std::unexpected(CommandError::unrecoverable_message(
          fmt::format("dir size: task join error: {}", joined.error().to_string())));
    }
    return std::move(*joined);
  });
}

}  // namespace orvandel::commands::util
