#pragma once
// Checking a repository before it is added, and the repositories file: its
// export and the two steps of its import.
//
// Commands (arguments; reply):
//   environment_download_repository          (url: text, headers: {name: text});  DownloadRepositoryResult
//   environment_export_repositories          ();  null (also when the dialog is cancelled)
//   environment_import_repository_pick       ();  {"type":"NoFilePicked"} or
//       {"type":"ParsedRepositories","repositories":[GuiRepositoryDescriptor],"unparsable_lines":[text]}
//   environment_import_download_repositories (channel: text, repositories: [GuiRepositoryDescriptor]);
//       {"type":"Started"}, then channel + ":progress" (0, 1, ... once per ended check) and
//       channel + ":finished" with [[descriptor, DownloadRepositoryResult], ...] in request order
//
// DownloadRepositoryResult, tagged by "type" (first):
//   {"type":"BadUrl"}
//   {"type":"DownloadError","message":text}
//   {"type":"Duplicated","reason":"URLDuplicated"|"IDDuplicated","duplicated_name":text}
//   {"type":"Success","value":{"display_name","id","url","packages":[GuiPackageInfo]}}
//
// Request headers are usually credentials: they are only ever sent to an
// https address (or to this machine), never logged, and the exported file
// is readable by its owner only. Addresses in log lines lose their user
// name, password, query and fragment.

#include <string>
#include <string_view>
#include <variant>

#include <support/http/client.hpp>
#include <support/json/reader.hpp>
#include <support/json/value.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <support/url/url.hpp>
#include <velmoth_vpm/version/dependency_map.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/packages/repositories.hpp>

namespace orvandel::commands::environment::packages {

/// The "headers" argument: an object of header names to texts. A refusal
/// names what it expected but never shows the value given, which may be a
/// credential.
[[nodiscard]] support::json::Result<velmoth_vpm::version::HeaderMap> decode_headers(const support::json::Value& value);

/// The outcome of checking one repository address.
struct DownloadRepositoryResult {
  struct BadUrl {};
  struct DownloadError {
    std::string message;
  };
  enum class DuplicateReason { URLDuplicated, IDDuplicated };
  struct Duplicated {
    DuplicateReason reason = DuplicateReason::URLDuplicated;
    std::string duplicated_name;
  };
  struct Success {
    std::string display_name;
    std::string id;
    support::url::Url url;
    /// The `GuiPackageInfo` of each package's chosen version, in document order.
    support::json::Array packages;
  };
  std::variant<BadUrl, DownloadError, Duplicated, Success> result;

  [[nodiscard]] support::json::Value to_json() const;
};

/// The text a check answers for headers that would travel unencrypted.
inline constexpr std::string_view headers_need_https_message = "request headers need an https address";

/// Whether request headers may go to `url`: over https, or to this machine
/// (localhost, 127.0.0.0/8, ::1), where they do not cross a network.
[[nodiscard]] bool may_send_headers(const support::url::Url& url);

/// The address as log lines show it: scheme, host, port and path only (the
/// one redacting form of every logged address).
using support::url::loggable_address;

/// Checks the repository at `url`: `Duplicated` (URLDuplicated, nothing
/// sent) when `known_urls` holds the address's text; `DownloadError` with
/// `headers_need_https_message` (nothing sent) when there are headers that
/// `may_send_headers` refuses; else downloads the index with the headers
/// (whole, without cache or entity tag), failing as `DownloadError` with the
/// download error's own text. The document's address (else `url`), id (else
/// that address's text) and name (else that id) follow; `Duplicated`
/// (IDDuplicated) when `known_ids` holds the id; else `Success` with each
/// package's highest version that is not yanked, pre-releases included; a
/// package with none is left out. Never `BadUrl`.
[[nodiscard]] DownloadRepositoryResult download_and_check_repository(
    const support::http::Client& client, const support::url::Url& url, const velmoth_vpm::version::HeaderMap& headers,
    const KnownRepositories& known_urls, const KnownRepositories& known_ids, const support::tasks::Clock& clock = {});

/// Every repository command: the list commands of `repositories.hpp`, the
/// four above, those of `repository_commands.hpp` and `package_lists.hpp`,
/// and the user package and package cache commands (`user_packages.hpp`,
/// `package_cache.hpp`).
/// File work runs on `blocking`, the checks of an import on the
/// dispatcher's workers.
void define_repository_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::environment::packages
