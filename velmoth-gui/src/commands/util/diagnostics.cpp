/*
 * Assembles a text report from versions, an optional project section and the tail of the log, then
 * masks the home folder in the finished text. The command arm gathers the inputs, including a
 * health check bound to the pool, and `diagnostics_report` formats them without knowing where they
 * came from. Project details are best effort: a file that cannot be read or parsed, or a check
 * that fails, leaves its lines out and the report goes on. Masking comes last so that it also
 * reaches paths inside health titles and log messages.
 */
#include <orvandel/commands/util/diagnostics.hpp>

#include <unistd.h>

#include <array>
#include <utility>

#include <fmt/format.h>

#include <support/fs/atomic_write.hpp>
#include <support/json/json.hpp>
#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>

#include <orvandel/context/app_context.hpp>
#include <orvandel/logging/report_time.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::util {

namespace {

namespace fs = std::filesystem;
namespace json = support::json;

/// Project files larger than this are not read for the report.
constexpr std::size_t diagnostics_file_limit = 4 * 1024 * 1024;

/// The whole of a regular file of at most `diagnostics_file_limit` bytes.
std::optional<std::string> read_small_file(const fs::path& path) {
  // The opened descriptor belongs to this function, so the loop leaves by `break` and not by
  // `return`, to pass the close below it.
  auto fd = support::fs::open_regular_file(path);
  if (!fd) return std::nullopt;
  std::string bytes;
  std::array<char, 16384> buffer{};
  bool ok = true;
  for (;;) {
    const ::ssize_t n = ::read(*fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    // Counts the bytes really read, so a file that grows meanwhile is still bounded. Exactly
    // 4194304 bytes are accepted; one more gives no result at all, not a shortened text.
    if (bytes.size() + static_cast<std::size_t>(n) > diagnostics_file_limit) {
      ok = false;
      break;
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(*fd);
  if (!ok) return std::nullopt;
  return bytes;
}

std::string_view severity_name(project_health::HealthSeverity severity) {
  switch (severity) {
    case project_health::HealthSeverity::Error: return "Error";
    case project_health::HealthSeverity::Warning: return "Warning";
    // Leaves the switch for the shared return, which also answers for a value outside the
    // enumeration.
    case project_health::HealthSeverity::Info: break;
  }
  return "Info";
}

// Appends one "name version" line for each member of the manifest's "locked" object. A missing
// file, broken JSON or a "locked" that is not an object adds nothing.
void append_locked_packages(std::string& out, const fs::path& project) {
  const auto text = read_small_file(project / "Packages" / "vpm-manifest.json");
  if (!text) return;
  auto document = json::parse(*text);
  if (!document) return;
  const json::Object* root = document->if_object();
  const json::Value* locked = root ? root->find("locked") : nullptr;
  const json::Object* packages = locked ? locked->if_object() : nullptr;
  if (!packages) return;
  for (const auto& member : *packages) {
    // Stays "?" when the entry is not an object or its version is not a string, so the package is
    // still listed. Otherwise the view points into `document`, which outlives the loop.
    std::string_view version = "?";
    if (const json::Object* entry = member.value.if_object()) {
      if (const json::Value* v = entry->find("version"); v && v->if_string()) version = *v->if_string();
    }
    out += fmt::format("{} {}\n", std::string_view(member.key), version);
  }
}

// Searches on behind each hit, so the inserted "~" is not searched again: "/home/u/a /home/u/b"
// with "/home/u" becomes "~/a ~/b". An empty `from` would match at every position without moving
// forward, hence the early return.
std::string replace_all(std::string text, std::string_view from) {
  if (from.empty()) return text;
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, at)) {
    out.append(text, at, hit - at);
    out += '~';
    at = hit + from.size();
  }
  out.append(text, at);
  return out;
}

}  // namespace

std::string diagnostics_report(const DiagnosticsInputs& inputs) {
  std::string out =
      fmt::format("Orvandel diagnostics\nVersion: {}\nOS: {}\nTime: {}\n", inputs.version, inputs.os, inputs.time);
  if (inputs.project_path) {
    const fs::path project(*inputs.project_path);
    out += fmt::format("\n== Project ==\nPath: {}\n", *inputs.project_path);
    // Text that is not valid UTF-8 is left out, as the report ends up in a JSON string.
    if (const auto version = read_small_file(project / "ProjectSettings" / "ProjectVersion.txt");
        version && support::text::is_valid_utf8(*version)) {
      out += support::text::trim_white_space(*version);
      out += '\n';
    }
    append_locked_packages(out, project);
    if (inputs.health_check) {
      // A failed check writes nothing, which keeps it distinct from a check that ran and found no
      // problems.
      if (auto findings = inputs.health_check(project)) {
        if (findings->empty()) out += "Health check: no problems found\n";
        for (const auto& f : *findings) out += fmt::format("Health: [{}] {}\n", severity_name(f.severity), f.title);
      }
    }
  }
  out += "\n== Recent log ==\n";
  // The sizes are unsigned, so the comparison keeps a short log from wrapping around: 250 records
  // skip 50 and list 200, while 120 records skip none.
  const std::size_t skip = inputs.log.size() > diagnostics_log_lines ? inputs.log.size() - diagnostics_log_lines : 0;
  for (std::size_t k = skip; k < inputs.log.size(); ++k) {
    const auto& entry = inputs.log[k];
    out += fmt::format("{} {} [{}] {}\n", entry.time.format("%H:%M:%S"), logging::log_level_name(entry.level),
                       entry.target, entry.message);
  }
  return out;
}

std::string mask_home_folder(std::string text, std::string_view home) {
  if (home.empty()) return text;
  std::string slashed(home);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  return replace_all(replace_all(std::move(text), home), slashed);
}

void define_diagnostics_arm(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                            std::function<std::string()> os_text, DiagnosticsServices services) {
  // A pointer can be copied into the inner health check closure as well; the pool itself has to
  // outlive the arm.
  auto* pool = &blocking;
  (void)dispatcher.define(
      "util_collect_diagnostics",
      [pool, os_text = std::move(os_text), services = std::move(services)](Invocation& in) -> CommandResult {
        auto path = in.args.optional_string("projectPath");
        if (!path) return std::unexpected(std::move(path.error()));
        const project_health::CheckProject check =
            services.health_check ? services.health_check : project_health::CheckProject(project_health::check_project);
        DiagnosticsInputs inputs{
            .version = context::version_text,
            .os = os_text(),
            .time = logging::report_time_text(logging::LocalTime::now()),
            .project_path = std::move(*path),
            .health_check =
                [pool, check](const fs::path& project) {
                  return project_health::run_project_health_check(*pool, project, check);
                },
            .log = services.log_ring ? services.log_ring->snapshot() : logging::recent_log_entries(),
        };
        std::string report = diagnostics_report(inputs);
        const auto home = utils::home_dir();
        if (home) report = mask_home_folder(std::move(report), home->string());
        return json::Value(report);
      });
}

}  // namespace orvandel::commands::util
