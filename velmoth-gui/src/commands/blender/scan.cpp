/*
 * Runs the deep search for Blender builds in two steps: a blocking job walks the roots and gathers
 * folders, then the calling thread turns them into the records of the reply. The walk is not told
 * of the versions folder, whose copies are dropped in the second step. The time bound spans all
 * roots, while the folder budget starts afresh for each. A search cut short still reports what it
 * found.
 */
#include <orvandel/commands/blender/scan.hpp>

#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include <support/json/value.hpp>
#include <support/json/value_reader.hpp>

#include <orvandel/blender/names.hpp>
#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/pending_changes.hpp>

namespace orvandel::commands::blender {

namespace {

namespace fs = std::filesystem;
namespace json = support::json;

/// The file systems of the kernel below "/", never searched.
const std::vector<fs::path>& virtual_file_systems() {
  static const std::vector<fs::path> paths{"/proc", "/sys", "/dev", "/run"};
  return paths;
}

json::Value scan_reply(const std::vector<DetectedBlenderInstall>& installs, bool truncated) {
  json::Object reply;
  reply.insert("installs", DetectedBlenderInstall::serialize_list(installs));
  reply.insert("truncated", json::Value(truncated));
  return json::Value(std::move(reply));
}

CommandResult scan_all_drives(Invocation& in, support::tasks::Pool& blocking, const DetectServices& services) {
  auto named = in.args.optional("roots", [](const json::Value& v) { return json::expect_string_list(v); });
  if (!named) return std::unexpected(std::move(named.error()));
  const std::vector<std::string> texts = named->value_or(std::vector<std::string>());
  std::vector<fs::path> roots;
  // A text with a NUL names no folder (the system would read a shorter one).
  for (const std::string& text : texts) {
    if (text.find('\0') == std::string::npos) roots.emplace_back(text);
  }
  // Tests `texts`, not `roots`: when the caller named folders but each was dropped for a NUL,
  // nothing is searched, instead of the default roots.
  if (texts.empty()) roots = services.scan_default_roots;
  // Looked up before the walk, so a failure is told at once and not after a long search.
  auto versions = orvandel::blender::versions_dir();
  if (!versions) return std::unexpected(CommandError::from_error(versions.error()));
  orvandel::blender::WalkLimits limits{
      .clock = services.clock, .skipped_paths = virtual_file_systems(), .on_visit = services.on_visit};
  // The job borrows this frame's locals, which works because `join` waits for it here.
  auto found = blocking.spawn([&] { return scan_roots_for_installs(roots, limits, services.scan); }).join();
  if (!found) return scan_reply({}, false);
  return scan_reply(scan_records(found->folders, *versions), found->truncated);
}

}  // namespace

ScanFound scan_roots_for_installs(const std::vector<fs::path>& roots, orvandel::blender::WalkLimits limits,
                                  const WalkBounds& bounds) {
  // `limits` is this function's own copy, so the deadline set here does not reach the caller.
  limits.deadline = limits.clock.now() + bounds.time;
  ScanFound result;
  std::unordered_set<std::string> seen;
  for (const fs::path& root : roots) {
    // Checked between roots as well: when the time runs out during the second of four roots, the
    // folders found so far are kept and the last two roots are not started.
    if (limits.clock.now() > limits.deadline) {
      result.truncated = true;
      break;
    }
    std::uint64_t budget = bounds.budget;
    std::vector<fs::path> found;
    if (orvandel::blender::scan_for_blender_folders(root, bounds.depth, budget, limits, found)) {
      result.truncated = true;
    }
    for (fs::path& folder : found) {
      // Overlapping roots, such as "/opt" and "/opt/tools", can reach one folder twice; the first
      // find keeps its place.
      if (seen.insert(path_key(folder)).second) result.folders.push_back(std::move(folder));
    }
  }
  return result;
}

std::vector<DetectedBlenderInstall> scan_records(const std::vector<fs::path>& folders, const fs::path& versions) {
  std::vector<DetectedBlenderInstall> installs;
  std::set<std::pair<std::string, std::string>> reported;
  for (const fs::path& folder : folders) {
    if (is_inside(folder, versions)) continue;
    std::string name = own_name(folder);
    // A default triple stands for no version in the name. A folder "blender-4.2.3" is thus
    // reported as "4.2", while "blender-daily" keeps its whole name.
    const auto triple = orvandel::blender::parse_version_in_text(name);
    std::string version = triple == orvandel::blender::VersionTriple{}
                              ? std::move(name)
                              : fmt::format("{}.{}", triple.major, triple.minor);
    std::string text = path_text_lossy(folder);
    // The set takes copies of both strings, as the originals are moved into the record just below.
    if (!reported.emplace(version, text).second) continue;
    installs.push_back({std::move(version), std::move(text)});
  }
  sort_installs(installs);
  return installs;
}

void define_scan_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                      std::shared_ptr<const DetectServices> services) {
  (void)dispatcher.define("blender_scan_all_drives", [&blocking, services](Invocation& in) -> CommandResult {
    return scan_all_drives(in, blocking, *services);
  });
}

}  // namespace orvandel::commands::blender
