#include <orvandel/commands/blender/library.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include <support/fs/atomic_write.hpp>
#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/utf8.hpp>

#include <orvandel/blender/folders.hpp>
#include <orvandel/blender/names.hpp>
#include <orvandel/blender/probe.hpp>
#include <orvandel/blender/remote_endpoints.hpp>
#include <orvandel/blender/tree.hpp>
#include <orvandel/commands/blender/extension_install.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/config/frame.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/state/http_client.hpp>

namespace orvandel::commands::blender {

namespace {
namespace library_detail {

namespace fs = std::filesystem;

constexpr std::string_view manifest_file = "blender_manifest.toml";

/// The manifest inside `folder` as UTF-8 text, or none (missing, not a
/// regular file, unreadable, too large, not UTF-8).
std::optional<std::string> read_manifest_text(const fs::path& folder) {
  auto fd = support::fs::open_regular_file(folder / std::string(manifest_file));
  if (!fd) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{*fd};
  std::string text;
  std::array<char, 8192> buffer{};
  for (;;) {
    const ssize_t n = ::read(*fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    if (text.size() + static_cast<std::size_t>(n) > max_manifest_size) return std::nullopt;
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (!support::text::is_valid_utf8(text)) return std::nullopt;
  return text;
}

bool is_regular_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// The two libraries, each when it can be named.
struct Libraries {
  std::optional<fs::path> themes;
  std::optional<fs::path> addons;
};

Libraries libraries() {
  Libraries out;
  if (auto themes = orvandel::blender::library_dir("theme")) out.themes = std::move(*themes);
  if (auto addons = orvandel::blender::library_dir("add-on")) out.addons = std::move(*addons);
  return out;
}

/// The user_default folders of the versions, in order; none for a version
/// whose folder cannot be named.
std::vector<std::optional<fs::path>> repositories(const std::vector<std::string>& versions) {
  std::vector<std::optional<fs::path>> out;
  out.reserve(versions.size());
  for (const std::string& version : versions) {
    auto folder = orvandel::blender::user_default_extensions_dir(version);
    out.push_back(folder ? std::optional<fs::path>(std::move(*folder)) : std::nullopt);
  }
  return out;
}

void list_kind(const fs::path& library, std::string_view kind, const std::vector<std::string>& versions,
               const std::vector<std::optional<fs::path>>& repos, const ExtensionWebsites& websites,
               std::vector<BlenderLibraryEntry>& out) {
  std::error_code ec;
  fs::directory_iterator it(library, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code status_ec;
    const fs::file_status status = it->symlink_status(status_ec);
    if (status_ec || status.type() != fs::file_type::directory) continue;
    const fs::path& path = it->path();
    const fs::path raw_name = path.filename();
    BlenderLibraryEntry entry;
    entry.id = orvandel::blender::name_text(raw_name);
    entry.kind = std::string(kind);
    const std::string text = read_manifest_text(path).value_or(std::string());
    entry.name = manifest_value(text, "name").value_or(entry.id);
    entry.version = manifest_value(text, "version").value_or(std::string());
    entry.blender_version_min = manifest_value(text, "blender_version_min");
    entry.blender_version_max = manifest_value(text, "blender_version_max");
    // One buffer for the folder tests of every version.
    std::string probe;
    for (std::size_t i = 0; i < versions.size(); ++i) {
      const std::optional<fs::path>& repo = repos[i];
      if (!repo) continue;
      probe.assign(repo->native());
      probe += '/';
      probe += raw_name.native();
      struct stat st {};
      if (::lstat(probe.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) entry.installed_in.push_back(versions[i]);
    }
    if (auto site = websites.find(entry.id); site != websites.end()) entry.website = site->second;
    out.push_back(std::move(entry));
  }
}

}  // namespace library_detail
}  // namespace

namespace libd = library_detail;

support::json::Value BlenderLibraryEntry::to_json() const {
  namespace json = support::json;
  auto optional = [](const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(nullptr); };
  json::Array versions;
  versions.reserve(installed_in.size());
  for (const std::string& v : installed_in) versions.emplace_back(v);
  json::Object o;
  o.insert("id", json::Value(id));
  o.insert("name", json::Value(name));
  o.insert("version", json::Value(version));
  o.insert("kind", json::Value(kind));
  o.insert("installed_in", json::Value(std::move(versions)));
  o.insert("website", optional(website));
  o.insert("blender_version_min", optional(blender_version_min));
  o.insert("blender_version_max", optional(blender_version_max));
  return json::Value(std::move(o));
}

void backfill_library(const std::vector<std::string>& versions, const CopyTree& copy) {
  namespace fs = std::filesystem;
  const libd::Libraries libraries = libd::libraries();
  const auto repos = libd::repositories(versions);
  for (const auto& repo : repos) {
    if (!repo) continue;
    std::error_code ec;
    fs::directory_iterator it(*repo, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path& source = it->path();
      const std::string name = orvandel::blender::name_text(source.filename());
      if (name.starts_with('.') || name.starts_with('_')) continue;
      // A link would carry whatever it points at into the library.
      std::error_code status_ec;
      if (it->symlink_status(status_ec).type() != fs::file_type::directory || status_ec) continue;
      if (!libd::is_regular_file(source / std::string(libd::manifest_file))) continue;
      const std::optional<std::string> text = libd::read_manifest_text(source);
      const std::string kind = (text ? manifest_value(*text, "type") : std::nullopt).value_or("add-on");
      const std::optional<fs::path>& library = kind == "theme" ? libraries.themes : libraries.addons;
      if (!library) continue;
      const fs::path target = *library / source.filename();
      if (libd::is_folder(target)) continue;
      auto copied = copy ? copy(source, target) : orvandel::blender::copy_dir_recursive(source, target);
      if (!copied) {
        support::log::warn(orvandel::blender::blender_target, "Couldn't backfill {} into the library: {}", name,
                           copied.error().to_string());
      }
    }
  }
}

std::vector<BlenderLibraryEntry> scan_library(const std::vector<std::string>& versions,
                                              const ExtensionWebsites& websites, bool backfilled,
                                              const CopyTree& copy) {
  if (!backfilled) backfill_library(versions, copy);
  const libd::Libraries libraries = libd::libraries();
  const auto repos = libd::repositories(versions);
  std::vector<BlenderLibraryEntry> out;
  if (libraries.themes) libd::list_kind(*libraries.themes, "theme", versions, repos, websites, out);
  if (libraries.addons) libd::list_kind(*libraries.addons, "add-on", versions, repos, websites, out);
  return out;
}

void define_library_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                         std::shared_ptr<ExtensionsMemoryCache> cache, CopyTree copy) {
  (void)dispatcher.define(
      "blender_library_list",
      [&blocking, cache = std::move(cache), copy = std::move(copy)](Invocation& in) -> CommandResult {
        auto config = orvandel::commands::environment::config::config_state(in);
        if (!config) return std::unexpected(std::move(config.error()));
        std::vector<std::string> versions = orvandel::blender::installed_version_folders();

        // The websites are a nicety: without a client or a listing there are none.
        ExtensionWebsites websites;
        const auto* http = in.call.app ? in.call.app->try_state<state::SharedHttpClient>() : nullptr;
        const auto* endpoints = in.call.app ? in.call.app->try_state<orvandel::blender::BlenderEndpoints>() : nullptr;
        if (http != nullptr && http->client) {
          const ExtensionsContext context{
              .client = http->client,
              .service = endpoints ? endpoints->extensions : orvandel::blender::BlenderEndpoints{}.extensions,
              .blocking = &blocking,
              .workers = &in.workers,
              .cache = cache};
          if (auto listed = extensions_listing(context, false)) {
            for (BlenderExtension& e : *listed) websites.insert_or_assign(std::move(e.id), std::move(e.website));
          }
        }

        const bool backfilled = (*config)->get()->config.blender_library_backfilled;
        auto scanned = blocking
                           .spawn([&versions, &websites, backfilled, &copy] {
                             return scan_library(versions, websites, backfilled, copy);
                           })
                           .join();
        if (!scanned) {
          const std::string message = "blender_library_list panicked: " + scanned.error().to_string();
          support::log::error(orvandel::blender::blender_target, "{}", message);
          return std::unexpected(CommandError::unrecoverable_message(message));
        }
        if (!backfilled) {
          state::GuiConfigMutGuard guard = (*config)->load_mut();
          guard.config.blender_library_backfilled = true;
          // A failed save only means the backfill runs again next time.
          (void)std::move(guard).save();
        }
        support::json::Array out;
        out.reserve(scanned->size());
        for (const BlenderLibraryEntry& entry : *scanned) out.push_back(entry.to_json());
        return support::json::Value(std::move(out));
      });
}

}  // namespace orvandel::commands::blender
