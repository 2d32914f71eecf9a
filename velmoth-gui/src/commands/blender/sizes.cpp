/*
 * Lists the versions folder, takes each entry's size from the configuration's cache or measures
 * it, and turns the rows into JSON for the page. One listing helper feeds both the variant that
 * measures on the calling thread and the one that uses the pool, so both see the same entries in
 * the same order. The pooled variant copies the cache before the walks and takes the configuration
 * for writing only after they have succeeded.
 */
#include <orvandel/commands/blender/sizes.hpp>

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <support/tasks/pool.hpp>

#include <orvandel/blender/names.hpp>
#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::blender {

namespace fs = std::filesystem;
namespace json = support::json;

json::Value BlenderVersionSize::to_json() const {
  json::Object o;
  o.insert("version", json::Value(version));
  o.insert("size_bytes", json::Value(size_bytes));
  return json::Value(std::move(o));
}

// Leaves `it` on the entry after the one returned, so a caller just calls again until it gets
// none.
std::optional<ListedVersion> installed_version_dir_next(fs::directory_iterator& it, const SizeCache& cache,
                                                        bool force) {
  std::error_code ec;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::string name = orvandel::blender::name_text(it->path().filename());
    if (name.empty() || name.starts_with('.')) continue;
    ListedVersion listed{.name = std::move(name), .path = it->path(), .cached = std::nullopt};
    if (!force) {
      // A cached size of 0 is still a hit: the optional is set, so the entry is not measured
      // again.
      if (auto hit = cache.find(listed.name); hit != cache.end()) listed.cached = hit->second;
    }
    // Stepping on happens after the path was copied into `listed`. If the step fails, the iterator
    // is put at the end, so this entry is still returned and the next call gives none.
    it.increment(ec);
    if (ec) it = fs::directory_iterator();
    return listed;
  }
  return std::nullopt;
}

namespace {

std::vector<ListedVersion> list_versions(const fs::path& root, const SizeCache& cache, bool force) {
  std::vector<ListedVersion> listed;
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  // A root that can't be opened, for example because it does not exist, counts as an empty folder
  // and not as an error.
  if (ec) return listed;
  while (auto next = installed_version_dir_next(it, cache, force)) listed.push_back(std::move(*next));
  return listed;
}

}  // namespace

std::vector<BlenderVersionSize> version_folder_sizes(const fs::path& root, const SizeCache& cache, bool force,
                                                     const MeasureVersion& measure) {
  std::vector<BlenderVersionSize> out;
  for (ListedVersion& listed : list_versions(root, cache, force)) {
    // `measure` needs the path, so the name is moved out of `listed` only afterwards.
    const std::uint64_t size = listed.cached ? *listed.cached : measure(listed.path);
    out.push_back({std::move(listed.name), size});
  }
  return out;
}

std::expected<std::vector<BlenderVersionSize>, CommandError> installed_version_sizes(state::GuiConfigState& config,
                                                                                     support::tasks::Pool& blocking,
                                                                                     bool force,
                                                                                     const MeasureVersion& measure) {
  auto panicked = [](std::string_view why) {
    return CommandError::unrecoverable_message(fmt::format("blender_installed_version_sizes panicked: {}", why));
  };
  auto versions = orvandel::blender::versions_dir();
  if (!versions) return std::unexpected(CommandError::from_error(versions.error()));
  // A copy of the map, so the jobs below read a fixed state while the configuration may change.
  const SizeCache cached = config.get()->config.blender_version_size_cache;
  // The job borrows `cached` by reference, which holds because `join` waits for it in the same
  // statement.
  auto listed =
      blocking.spawn([root = *versions, &cached, force] { return list_versions(root, cached, force); }).join();
  if (!listed) return std::unexpected(panicked(listed.error().to_string()));

  // Each entry without a cached size on a blocking job of its own.
  std::vector<std::size_t> walked;
  // `walks[k]` measures the entry at index `walked[k]`. With entries A (cached 10), B and C,
  // `walked` is {1, 2}, and the second result goes to row 2, which is C.
  std::vector<support::tasks::JoinHandle<std::uint64_t>> walks;
  for (std::size_t i = 0; i < listed->size(); ++i) {
    if ((*listed)[i].cached) continue;
    walked.push_back(i);
    // `measure` is borrowed and must outlive the walks; the path is copied into each job.
    walks.push_back(blocking.spawn([&measure, path = (*listed)[i].path] { return measure(path); }));
  }
  auto joined = support::tasks::join_all(std::move(walks));
  std::vector<BlenderVersionSize> out;
  out.reserve(listed->size());
  // The 0 only holds the place of an entry being measured; the loop below overwrites it.
  for (const ListedVersion& l : *listed) out.push_back({l.name, l.cached.value_or(0)});
  for (std::size_t k = 0; k < walked.size(); ++k) {
    // This return comes before the configuration is touched, so one failed walk discards the other
    // results too.
    if (!joined[k]) return std::unexpected(panicked(joined[k].error().to_string()));
    out[walked[k]].size_bytes = *joined[k];
  }

  // Built from the answer alone, so the names of deleted versions drop out of the cache.
  SizeCache cache;
  for (const BlenderVersionSize& row : out) cache.insert_or_assign(row.version, row.size_bytes);
  auto guard = config.load_mut();
  guard.config.blender_version_size_cache = std::move(cache);
  // The guard is given up to `save`, so it must not be used after this line.
  auto saved = support::tasks::run_blocking(blocking, [&] { return std::move(guard).save(); });
  if (!saved) return std::unexpected(CommandError::from_error(saved.error()));
  return out;
}

// The handler keeps a reference to `blocking`, so the pool must outlive the dispatcher's use of
// the command, while `measure` is moved into the handler.
void define_sizes_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, MeasureVersion measure) {
  if (!measure) measure = [](const fs::path& entry) { return utils::directory_size(entry); };
  (void)dispatcher.define("blender_installed_version_sizes",
                          [&blocking, measure = std::move(measure)](Invocation& in) -> CommandResult {
                            auto force = in.args.required_bool("force");
                            if (!force) return std::unexpected(std::move(force.error()));
                            auto config = managed_state<state::GuiConfigState>(in, "config");
                            if (!config) return std::unexpected(std::move(config.error()));
                            auto rows = installed_version_sizes(**config, blocking, *force, measure);
                            if (!rows) return std::unexpected(std::move(rows.error()));
                            json::Array out;
                            out.reserve(rows->size());
                            for (const BlenderVersionSize& row : *rows) out.push_back(row.to_json());
                            return json::Value(std::move(out));
                          });
}

}  // namespace orvandel::commands::blender
