#include <orvandel/commands/updates/updates.hpp>

#include <array>
#include <chrono>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/util/update_status.hpp>
#include <orvandel/context/app_context.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>
#include <orvandel/updater/check.hpp>

namespace orvandel::commands::updates {

namespace {

namespace json = support::json;

constexpr std::string_view update_seen_path = update_seen_relative_path;
/// The seen file holds one number; anything much larger is not ours.
constexpr std::size_t update_seen_limit = 64 * 1024;

constexpr json::FieldSpec kSeenFields[] = {{"last_seen_at"}};
constexpr json::RecordShape kSeen{.name = "UpdateSeenData", .fields = kSeenFields};

constexpr json::FieldSpec kHistoryFields[] = {{"releases", true}};
constexpr json::RecordShape kHistory{.name = "ReleaseHistoryFile", .fields = kHistoryFields};

constexpr json::FieldSpec kReleaseFields[] = {{"version", true}, {"channel", true}, {"date"}, {"notes"}};
constexpr json::RecordShape kRelease{.name = "OrvandelRelease", .fields = kReleaseFields};

json::Status read_release_text(json::Reader& r, std::string& into) {
  auto text = r.read_string();
  if (!text) return std::unexpected(std::move(text).error());
  into = std::string(*text);
  return {};
}

json::Result<OrvandelRelease> read_release(json::Reader& r) {
  OrvandelRelease release;
  json::Status s = json::read_record(r, kRelease, [&](json::Reader& r, std::size_t field) -> json::Status {
    switch (field) {
      case 0: return read_release_text(r, release.version);
      case 1: return read_release_text(r, release.channel);
      case 2: {
        auto is_null = r.read_null();
        if (!is_null) return std::unexpected(std::move(is_null).error());
        if (*is_null) return {};
        return read_release_text(r, release.date.emplace());
      }
      default: return read_release_text(r, release.notes);
    }
  });
  if (!s) return std::unexpected(std::move(s).error());
  return release;
}

json::Value release_json(const OrvandelRelease& release) {
  json::Object out;
  out.insert("version", json::Value(release.version));
  out.insert("channel", json::Value(release.channel));
  out.insert("date", release.date ? json::Value(*release.date) : json::Value());
  out.insert("notes", json::Value(release.notes));
  return json::Value(std::move(out));
}

std::int64_t now_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::expected<std::vector<OrvandelRelease>, std::string> parse_release_history(std::string_view bytes) {
  json::Reader r(bytes);
  std::vector<OrvandelRelease> releases;
  json::Status s = json::read_record(r, kHistory, [&](json::Reader& r, std::size_t) -> json::Status {
    return json::read_seq(r, [&](json::Reader& r, std::size_t) -> json::Status {
      auto release = read_release(r);
      if (!release) return std::unexpected(std::move(release).error());
      releases.push_back(std::move(*release));
      return {};
    });
  });
  if (s) s = r.end();
  if (!s) return std::unexpected("error decoding response body: " + s.error().to_string());
  return releases;
}

std::expected<std::vector<OrvandelRelease>, std::string> fetch_release_history(const support::http::Client& client,
                                                                               const std::string& url) {
  auto parsed = support::url::Url::parse(url);
  if (!parsed) return std::unexpected(fmt::format("builder error: {}", parsed.error()));
  auto response = client.get(support::http::Request{.url = std::move(*parsed)});
  if (!response) return std::unexpected(response.error().to_string());
  if (auto status = response->head.error_for_status(); !status) return std::unexpected(status.error().to_string());
  return parse_release_history(response->body);
}

UpdateSeenGuard lock_update_seen() {
  static std::mutex lock;
  return UpdateSeenGuard(std::unique_lock(lock), std::string(update_seen_path));
}

std::int64_t load_last_seen(const velmoth_vpm::io::DefaultEnvironmentIo& io) {
  if (auto* section = orvandel::state::StoreSection::current(update_seen_path)) {
    section->load(io.resolve(std::string(update_seen_path)));
  }
  auto file = io.open(std::string(update_seen_path));
  if (!file) return 0;
  std::string bytes;
  std::array<char, 4096> buffer{};
  for (;;) {
    auto n = file->read(buffer);
    if (!n || bytes.size() + *n > update_seen_limit) return 0;
    if (*n == 0) break;
    bytes.append(buffer.data(), *n);
  }
  json::Reader r(bytes);
  std::int64_t value = 0;
  json::Status s = json::read_record(r, kSeen, [&](json::Reader& r, std::size_t) -> json::Status {
    auto number = r.read_i64();
    if (!number) return std::unexpected(std::move(number).error());
    value = *number;
    return {};
  });
  if (s) s = r.end();
  return s ? value : 0;
}

std::string update_seen_text(std::int64_t last_seen_at) {
  return fmt::format("{{\n  \"last_seen_at\": {}\n}}", last_seen_at);
}

std::expected<void, CommandError> save_last_seen(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                 std::int64_t last_seen_at) {
  if (auto made = io.create_dir_all("velmoth"); !made) return std::unexpected(CommandError::from_error(made.error()));
  auto* section = orvandel::state::StoreSection::current(update_seen_path);
  if (section) {
    if (auto same = section->check(); !same) return std::unexpected(CommandError::from_error(same.error()));
  }
  std::string text = update_seen_text(last_seen_at);
  if (auto written = io.write_atomically(std::string(update_seen_path), text); !written) {
    return std::unexpected(CommandError::from_error(written.error()));
  }
  if (section) section->saved(std::move(text));
  return {};
}

std::int64_t first_seen_at(const std::string& version, std::int64_t now) {
  static std::mutex lock;
  static std::map<std::string, std::int64_t> seen;
  std::lock_guard guard(lock);
  return seen.try_emplace(version, now).first->second;
}

void define_updates_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("updates_list", [](Invocation& in) -> CommandResult {
    auto config = managed_state<state::GuiConfigState>(in, "config");
    if (!config) return std::unexpected(std::move(config.error()));
    auto http = managed_state<state::SharedHttpClient>(in, "http_client");
    if (!http) return std::unexpected(std::move(http.error()));
    const bool stable = (*config)->get()->config.release_channel == "stable";
    auto checked = orvandel::updater::check_for_update((*http)->client, util::update_endpoints_of(in), stable,
                                                       context::version_text);
    // A check that failed is no empty list: the bell tells the failure and why. The check has
    // logged it already.
    if (!checked) return std::unexpected(CommandError::quiet_message(checked.error().to_string()));
    json::Array items;
    if (*checked) {
      const orvandel::updater::UpdateCheckResult& result = **checked;
      json::Object item;
      item.insert("id", json::Value("update-" + result.latest_version));
      item.insert("title", json::Value("Update available: v" + result.latest_version));
      item.insert("body", result.notes ? json::Value(*result.notes) : json::Value());
      item.insert("publishedAt", json::Value(first_seen_at(result.latest_version, now_millis())));
      items.push_back(json::Value(std::move(item)));
    }
    return json::Value(std::move(items));
  });
  (void)dispatcher.define("updates_release_history", [](Invocation& in) -> CommandResult {
    auto http = managed_state<state::SharedHttpClient>(in, "http_client");
    if (!http) return std::unexpected(std::move(http.error()));
    const auto fail = [](const std::string& text) {
      return CommandError::unrecoverable_message("couldn't load the release history: " + text);
    };
    if (!(*http)->client) return std::unexpected(fail("no HTTP client"));
    auto releases = fetch_release_history(*(*http)->client, util::update_endpoints_of(in).release_history_url());
    if (!releases) return std::unexpected(fail(releases.error()));
    json::Array out;
    for (const OrvandelRelease& release : *releases) out.push_back(release_json(release));
    return json::Value(std::move(out));
  });
  (void)dispatcher.define("updates_last_seen_get", [](Invocation& in) -> CommandResult {
    auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(std::move(io.error()));
    return json::Value(load_last_seen(**io));
  });
  (void)dispatcher.define("updates_mark_seen", [](Invocation& in) -> CommandResult {
    auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(std::move(io.error()));
    auto at = in.args.required("at", [](const json::Value& v) { return json::expect_i64(v); });
    if (!at) return std::unexpected(std::move(at.error()));
    const UpdateSeenGuard guard = lock_update_seen();
    const std::int64_t value = std::max(load_last_seen(**io), *at);
    if (auto saved = save_last_seen(**io, value); !saved) return std::unexpected(std::move(saved.error()));
    return json::Value();
  });
}

}  // namespace orvandel::commands::updates
