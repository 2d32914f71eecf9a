/*
 * Turns incoming links and template files into work for the interface. `handle_deep_link` parses a
 * link, puts the request into the shared queue and then sends an event that carries no data, so
 * the interface has to fetch the request itself. Template files go to the importer found in the
 * application's managed state, and the outcome is sent or logged. Text taken from links passes
 * through the redaction helpers before it is logged, since it may hold credentials. The queue
 * locks its own mutex in each method, and the import count is atomic.
 */
#include <orvandel/deep_link_support/deep_link_support.hpp>

#include <algorithm>
#include <tuple>

#include <support/log/log.hpp>
#include <support/url/form_urlencoded.hpp>

namespace orvandel::deep_link_support {

namespace json = support::json;

// Both objects are shared by the whole program and outlive any single window.
PendingAddRepositories PENDING_ADD_REPOSITORIES;
std::atomic<std::uint64_t> IMPORTED_NON_TOASTED_COUNT = 0;

// ---- the queue ----

void PendingAddRepositories::push(records::GuiRepositoryDescriptor request) {
  std::lock_guard lock(mutex_);
  // Making room before appending keeps the size at or below the bound of 16: with 16 waiting, the
  // front one goes and the new one becomes the 16th. The erase shifts the remaining items, which
  // costs little at this size.
  if (items_.size() >= max_pending_add_repositories) {
    items_.erase(items_.begin());
    support::log::warn(deep_link_support_target, "too many repository links waiting; the oldest one was dropped");
  }
  items_.push_back(std::move(request));
}

// Emptiness is tested under the same lock as the removal, so a caller needs no `empty()` call
// first; between two separate calls another thread could take the item.
std::optional<records::GuiRepositoryDescriptor> PendingAddRepositories::take_last() {
  std::lock_guard lock(mutex_);
  if (items_.empty()) return std::nullopt;
  auto last = std::move(items_.back());
  items_.pop_back();
  return last;
}

bool PendingAddRepositories::empty() const {
  std::lock_guard lock(mutex_);
  return items_.empty();
}

// The number may be out of date as soon as the lock is released.
std::size_t PendingAddRepositories::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

void PendingAddRepositories::clear() {
  std::lock_guard lock(mutex_);
  items_.clear();
}

// ---- headers ----

bool is_valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  // Space and control bytes are missing from this list because the range test 0x21 to 0x7E already
  // refuses them.
  constexpr std::string_view separators = "(),/:;<=>?[\\]{}@\"";
  for (unsigned char c : name) {
    if (c < 0x21 || c > 0x7E || separators.find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

bool is_valid_header_value(std::string_view value) {
  // The bytes are read as unsigned so that 0x80 and above pass; as negative `char` values they
  // would fall under the 0x20 test. Carriage return and line feed are refused, so a value cannot
  // begin another header line. An empty value is valid.
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// ---- redaction ----

namespace {

constexpr std::string_view kRedacted = "<redacted>";
constexpr std::string_view kHeadersKey = "headers[]";

std::string header_name_for_log(std::string_view name) {
  return is_valid_header_name(name) ? std::string(name) : std::string(kRedacted);
}

}  // namespace

// The text is put together from chosen parts instead of cutting parts out, so user name, password
// and fragment never enter it. For example, "headers[]=X-Key:abc" becomes
// "headers[]=X-Key:<redacted>".
std::string redacted_link(const support::url::Url& url) {
  std::string out(url.scheme());
  out += ':';
  if (url.host()) {
    out += "//";
    out += url.hostname();
    if (url.port()) out += ":" + std::to_string(*url.port());
  }
  out += url.path();
  if (auto query = url.query()) {
    out += '?';
    bool first = true;
    for (const auto& [key, value] : support::url::parse_form_urlencoded(*query)) {
      if (!first) out += '&';
      first = false;
      // "headers[]" needs its own test, as its brackets make it an invalid header name.
      out += is_valid_header_name(key) || key == kHeadersKey ? key : std::string(kRedacted);
      out += '=';
      if (key == kHeadersKey) {
        const auto colon = value.find(':');
        out += header_name_for_log(std::string_view(value).substr(0, colon));
        out += ':';
      }
      out += kRedacted;
    }
  }
  return out;
}

std::string redacted_link(std::string_view text) {
  if (auto url = support::url::Url::parse(text)) return redacted_link(*url);
  // A text that is no URL may still be a link with a mistake in it, and its
  // user name and password stand between the "//" (either slash may be a
  // backslash) and the last "@". The last: a password may hold an "@" of its
  // own, and a "?" too, so the user-info goes before the query is looked for.
  std::string out;
  std::string_view rest = text;
  constexpr std::string_view slashes = "/\\";
  // Only the first pair of slashes counts. With "//me:a?b@host/p?q=1" the last "@" is at index 8,
  // so "//" is kept, the rest is "host/p?q=1", and the answer is "//host/p?<redacted>".
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (slashes.find(text[i]) == std::string_view::npos || slashes.find(text[i + 1]) == std::string_view::npos) continue;
    const auto at = text.rfind('@');
    if (at != std::string_view::npos && at > i + 1) {
      out = text.substr(0, i + 2);
      rest = text.substr(at + 1);
    }
    break;
  }
  const auto question = rest.find('?');
  if (question == std::string_view::npos) return out.append(rest);
  return out.append(rest.substr(0, question)).append("?").append(kRedacted);
}

// ---- links ----

std::optional<records::GuiRepositoryDescriptor> read_add_repository_link(const support::url::Url& u) {
  // `given` has to be a named variable, because `host` points into it and is used after this
  // statement.
  const std::optional<support::url::Host> given = u.host();
  const auto* host = given ? std::get_if<support::url::OpaqueHost>(&*given) : nullptr;
  if (host == nullptr || host->text != "vpm") {
    support::log::error(deep_link_support_target, "Invalid deep link: {}", redacted_link(u));
    return std::nullopt;
  }
  if (u.has_opaque_path() || u.path() != "/addRepo") {
    support::log::error(deep_link_support_target, "Unknown deep link: {}", redacted_link(u));
    return std::nullopt;
  }
  std::optional<support::url::Url> repository;
  std::vector<std::pair<std::string, std::string>> headers;
  // A link without a query gives an empty list here and is turned down after the loop for having
  // no address.
  for (auto& [key, value] : support::url::parse_form_urlencoded(u.query().value_or(""))) {
    if (key == "url") {
      // A second "url" refuses the whole link, even when it repeats the first, so there is no
      // question which address counts.
      if (repository) {
        support::log::error(deep_link_support_target, "Duplicate url query parameter");
        return std::nullopt;
      }
      auto parsed = support::url::Url::parse(value);
      if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) {
        support::log::error(deep_link_support_target, "Invalid to remove url: {}", redacted_link(value));
        return std::nullopt;
      }
      repository = std::move(*parsed);
    } else if (key == kHeadersKey) {
      // The split is at the first colon, so the value may hold more of them: "X-Path:a:b" gives
      // the name "X-Path" and the value "a:b".
      const auto colon = value.find(':');
      if (colon == std::string::npos) return std::nullopt;
      std::string name = value.substr(0, colon);
      std::string header_value = value.substr(colon + 1);
      if (!is_valid_header_name(name) || !is_valid_header_value(header_value)) {
        support::log::error(deep_link_support_target, "Invalid header in deep link: {}", header_name_for_log(name));
        return std::nullopt;
      }
      // A repeated name overwrites the value but keeps its first position: A:1, B:2, A:3 ends as
      // A:3, B:2. The comparison is case-sensitive, so "a" and "A" stay two entries.
      auto same = std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; });
      if (same != headers.end()) {
        same->second = std::move(header_value);
      } else {
        headers.emplace_back(std::move(name), std::move(header_value));
      }
    } else {
      // An unknown key is logged and passed over; the link can still succeed.
      support::log::error(deep_link_support_target, "Unknown query parameter: {}",
                          is_valid_header_name(key) ? key : std::string(kRedacted));
    }
  }
  if (!repository) return std::nullopt;
  return records::GuiRepositoryDescriptor{std::move(*repository), std::move(headers)};
}

void handle_deep_link(const support::url::Url& url) {
  auto request = read_add_repository_link(url);
  if (!request) return;
  // The request is queued before the event goes out, so an interface that reacts at once finds it.
  // Without an application handle no event is sent and the request waits in the queue.
  PENDING_ADD_REPOSITORIES.push(std::move(*request));
  if (auto app = app_handle().load()) (void)app->emit("deep-link-add-repository", json::Value());
}

// ---- template files ----

void import_template_files(const std::shared_ptr<shell::App>& app, const std::vector<std::filesystem::path>& paths) {
  auto* io = app->try_state<velmoth_vpm::io::DefaultEnvironmentIo>();
  auto* importer = app->try_state<TemplateImporter>();
  // The third test guards against an importer that was registered with an empty function, which
  // would throw when called.
  if (io && importer && importer->import) {
    if (auto result = importer->import(*io, paths)) {
      // The event is the interface's news; a failure to send it changes nothing here.
      std::ignore = app->emit("templates-imported", *result);
    } else {
      support::log::error(deep_link_support_target, "Failed to import templates: {}", result.error());
    }
  } else {
    support::log::error(deep_link_support_target, "Failed to import templates: template import is not available");
  }
  // This runs after every outcome above, including a missing importer, and only after the event
  // has been sent.
  IMPORTED_NON_TOASTED_COUNT.fetch_add(1);
}

}  // namespace orvandel::deep_link_support
