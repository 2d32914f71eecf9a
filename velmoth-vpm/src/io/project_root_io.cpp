/*
 * Each file operation here runs in two steps: `resolve` turns the caller's path into one under
 * `root_` or refuses it, and the `io` function of the same name then works on the result.
 * `resolve` judges the path's text first and asks `stays_inside` about links on the disk after
 * that, so a path refused by its text costs no system call. The `Use` value given by each
 * operation decides whether a link at the last name is followed and whether the project folder
 * itself may be named. `is_file` and `is_dir` get the same checks by going through `metadata`.
 */
#include <velmoth_vpm/io/project_root_io.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <string>
#include <system_error>

#include <platform/path/path.hpp>

namespace velmoth_vpm::io {

namespace {

namespace fs = std::filesystem;
namespace ppath = platform::path;
using support::error::ErrorKind;

/// Links followed while checking one path, as the system limits them.
constexpr int max_link_hops = 40;

IoError refusal(std::string text) { return IoError(ErrorKind::InvalidInput, std::move(text)); }

// Compares by text, so both paths must already be absolute and free of links. The byte after the
// root has to be a slash: with root "/w/app", "/w/app/x" is inside and "/w/apple" is not.
bool is_within(const fs::path& path, const fs::path& root) {
  const std::string& p = path.native();
  const std::string& r = root.native();
  // The root "/" already ends in its slash, so the test below would look at the first letter of a
  // name and fail.
  if (r == "/") return true;
  return p == r || (p.size() > r.size() && p.starts_with(r) && p[r.size()] == '/');
}

/// Pushes the names of `text` to the front of `todo`, in order.
void push_front_names(std::deque<std::string>& todo, const std::string& text) {
  // Collected in a list of their own and inserted as one block, which keeps their order; pushing
  // each to the front would reverse them.
  std::deque<std::string> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    // Without a further slash, `find` gives npos and the minimum makes the text's end the name's
    // end. `start` then passes the size and the loop stops. Empty names are dropped, so "a//b/"
    // gives "a" and "b".
    const std::size_t end = std::min(text.find('/', start), text.size());
    if (end > start) names.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  // In front of what is left, since a link's target is walked before the names after the link.
  // With "l/b" and l pointing to "x/y", the walk goes on with x, y, b.
  todo.insert(todo.begin(), names.begin(), names.end());
}

/// Walks `relative` from the project folder as the system would, resolving
/// every link met on the way (the last name only when `follow_last`), and
/// answers whether the walk ends inside the project folder.
IoResult<bool> stays_inside(const fs::path& root, const std::string& relative, bool follow_last) {
  std::error_code ec;
  // The links in the root itself are resolved too, because `cur` is compared with `base` at the
  // end and both need the same form. `canonical` fails for a folder that does not exist yet; the
  // fallback resolves the part that does.
  fs::path base = fs::canonical(root, ec);
  if (ec) base = fs::weakly_canonical(fs::absolute(root), ec);
  if (ec) return std::unexpected(os_error(ec.value()));

  std::deque<std::string> todo;
  push_front_names(todo, relative);
  fs::path cur = base;
  int hops = 0;
  while (!todo.empty()) {
    const std::string name = std::move(todo.front());
    todo.pop_front();
    if (name == ".") continue;
    if (name == "..") {  // only link targets bring these
      // Links before this point are already replaced by their targets, so dropping the last name
      // gives the real parent. The parent of "/" is "/" again.
      cur = cur.parent_path();
      continue;
    }
    fs::path next = cur / name;
    // The operation acts on the link itself here, so where it points does not matter. Links in the
    // folders before it were still followed.
    if (todo.empty() && !follow_last) {
      cur = std::move(next);
      break;
    }
    struct stat st {};
    // A name that `lstat` cannot find counts as a plain one, which lets paths through that are yet
    // to be created.
    if (::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      cur = std::move(next);
      continue;
    }
    // Counted over the whole walk, not per name, so a link pointing to itself ends with ELOOP at
    // the 41st step instead of looping forever.
    if (++hops > max_link_hops) return std::unexpected(os_error(ELOOP));
    const fs::path target = fs::read_symlink(next, ec);
    if (ec) return std::unexpected(os_error(ec.value()));
    // A relative target continues from `cur`, which is still the folder holding the link. With
    // base "/p" and a link "/p/d/l" to "../../x", the walk goes "/p/d", "/p", "/", "/x" and ends
    // outside.
    if (target.is_absolute()) cur = "/";
    push_front_names(todo, target.native());
  }
  // Judged at the end alone, so a link that leaves the folder and comes back into it is accepted.
  return is_within(cur, base);
}

/// Runs `op` on a resolved path, or passes the refusal on.
template <class Op>
auto with(const IoResult<fs::path>& resolved, Op op) -> decltype(op(*resolved)) {
  if (!resolved) return std::unexpected(resolved.error());
  return op(*resolved);
}

}  // namespace

IoResult<fs::path> ProjectRootIo::resolve(const fs::path& path, Use use) const {
  const std::string& text = path.native();
  // judged by Windows rules, which also catch every POSIX root
  if (ppath::parse_prefix(text, ppath::Style::Windows) || ppath::has_root(text, ppath::Style::Windows)) {
    return std::unexpected(refusal("absolute path is not allowed"));
  }
  std::string relative;
  // The names are joined anew with "/", so the text that is checked on the disk is also the text
  // that is returned; "a/./b" becomes "a/b". A ".." is refused even where it would stay inside, as
  // in "a/../b".
  for (const ppath::Component& c : ppath::components(text, ppath::Style::Windows)) {
    if (c.kind == ppath::ComponentKind::ParentDir) {
      return std::unexpected(refusal("path with a parent folder component is not allowed"));
    }
    if (c.kind != ppath::ComponentKind::Normal) continue;
    if (!relative.empty()) relative += '/';
    relative += c.text;
  }
  // An empty path and "." both leave no names.
  if (relative.empty() && use != Use::Follow) {
    return std::unexpected(refusal("path names the project folder itself"));
  }
  auto inside = stays_inside(root_, relative, use != Use::Entry);
  if (!inside) return std::unexpected(inside.error());
  if (!*inside) return std::unexpected(refusal("path leads outside the project folder"));
  // The result starts with `root_` as it was given, with no links resolved. Appending an empty
  // name would add a trailing slash, hence the separate case.
  return relative.empty() ? root_ : root_ / relative;
}

IoResult<void> ProjectRootIo::create_dir_all(const fs::path& path) const {
  // `Follow` accepts the project folder itself here, unlike the other operations that create
  // something.
  return with(resolve(path, Use::Follow), [&](const fs::path& p) { return io::create_dir_all(p); });
}
IoResult<void> ProjectRootIo::write_unsynced(const fs::path& path, std::string_view bytes) const {
  return with(resolve(path, Use::FollowMake), [&](const fs::path& p) { return io::write_unsynced(p, bytes); });
}
IoResult<void> ProjectRootIo::write(const fs::path& path, std::string_view bytes) const {
  return with(resolve(path, Use::FollowMake), [&](const fs::path& p) { return io::write(p, bytes); });
}
IoResult<void> ProjectRootIo::write_atomically(const fs::path& path, std::string_view bytes,
                                               SaveOptions options) const {
  return with(resolve(path, Use::FollowMake),
              [&](const fs::path& p) { return io::write_atomically(p, bytes, options); });
}
IoResult<void> ProjectRootIo::remove_file(const fs::path& path) const {
  return with(resolve(path, Use::Entry), [&](const fs::path& p) { return io::remove_file(p); });
}
IoResult<void> ProjectRootIo::remove_dir(const fs::path& path) const {
  return with(resolve(path, Use::Entry), [&](const fs::path& p) { return io::remove_dir(p); });
}
IoResult<void> ProjectRootIo::remove_dir_all(const fs::path& path) const {
  return with(resolve(path, Use::Entry), [&](const fs::path& p) { return io::remove_dir_all(p); });
}
IoResult<void> ProjectRootIo::rename(const fs::path& from, const fs::path& to) const {
  // `with` takes a single path, so both are resolved by hand. `Entry` on each side means that a
  // link at either last name is not followed by the check.
  auto source = resolve(from, Use::Entry);
  if (!source) return std::unexpected(source.error());
  auto target = resolve(to, Use::Entry);
  if (!target) return std::unexpected(target.error());
  return io::rename(*source, *target);
}
IoResult<IoFileType> ProjectRootIo::metadata(const fs::path& path) const {
  return with(resolve(path, Use::Follow), [&](const fs::path& p) { return io::metadata(p); });
}
IoResult<IoReadDir> ProjectRootIo::read_dir(const fs::path& path) const {
  return with(resolve(path, Use::Follow), [&](const fs::path& p) { return io::read_dir(p); });
}
IoResult<File> ProjectRootIo::create_new(const fs::path& path) const {
  return with(resolve(path, Use::FollowMake), [&](const fs::path& p) { return io::create_new(p); });
}
IoResult<File> ProjectRootIo::create(const fs::path& path) const {
  return with(resolve(path, Use::FollowMake), [&](const fs::path& p) { return io::create(p); });
}
IoResult<File> ProjectRootIo::open(const fs::path& path) const {
  return with(resolve(path, Use::Follow), [&](const fs::path& p) { return io::open(p); });
}
bool ProjectRootIo::is_file(const fs::path& path) const {
  const auto t = metadata(path);
  return t && t->is_file;
}
bool ProjectRootIo::is_dir(const fs::path& path) const {
  const auto t = metadata(path);
  return t && t->is_dir;
}

}  // namespace velmoth_vpm::io
