#pragma once
// `zur://` links and template files handed to the program.
//
// A link "zur://vpm/addRepo?url=<http(s) address>&headers[]=<Name>:<value>..."
// queues a request to add a package repository and tells the interface
// ("deep-link-add-repository"), which fetches it with
// `deep_link_take_add_repository`, shows the address and the header names and
// adds the repository only when the user agrees: a link never adds one by
// itself. The queue holds at most `max_pending_add_repositories` requests;
// the interface takes the newest first, and a new request beyond the bound
// pushes out the oldest.
//
// Links carry credentials in their header values, so every log line shows a
// link only as its scheme, host and path, its query keys and its header
// names (`redacted_link`).
//
// A template file is imported in the background; each finished import sends
// "templates-imported" and adds one to `IMPORTED_NON_TOASTED_COUNT`, which the
// interface reads and resets in one exchange.
//
// Log target `orvandel::deep_link_support`.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/value.hpp>
#include <support/url/url.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/records/records.hpp>
#include <orvandel/shell/app.hpp>
#include <orvandel/shell/app_handles.hpp>

namespace orvandel::deep_link_support {

inline constexpr std::string_view deep_link_support_target = "orvandel::deep_link_support";
inline constexpr std::size_t max_pending_add_repositories = 16;

/// The add-repository requests the interface has not taken yet.
class PendingAddRepositories {
 public:
  /// Appends; beyond the bound the oldest request is dropped (and logged).
  void push(records::GuiRepositoryDescriptor request);
  /// Removes and returns the newest request.
  [[nodiscard]] std::optional<records::GuiRepositoryDescriptor> take_last();
  [[nodiscard]] bool empty() const;
  [[nodiscard]] std::size_t size() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<records::GuiRepositoryDescriptor> items_;
};

extern PendingAddRepositories PENDING_ADD_REPOSITORIES;
/// Template imports finished since the interface last collected the count.
extern std::atomic<std::uint64_t> IMPORTED_NON_TOASTED_COUNT;

/// Whether `name` may be a request header name: visible ASCII without the
/// separators ( ) , / : ; < = > ? [ \ ] { } @ and the double quote.
[[nodiscard]] bool is_valid_header_name(std::string_view name);
/// Whether `value` may be a header value: no control byte but the tab.
[[nodiscard]] bool is_valid_header_value(std::string_view value);

/// What the logs show of a text that may be a link: for a URL its scheme,
/// host, port and path, then the query keys with "<redacted>" values (a
/// "headers[]" value shown as its header name only); user name, password and
/// fragment are left out. Another text stands as it is without its
/// user-info (what stands between "//" and the last "@") and without what
/// follows its first "?".
[[nodiscard]] std::string redacted_link(std::string_view text);
[[nodiscard]] std::string redacted_link(const support::url::Url& url);

/// The request of a "zur://vpm/addRepo" link, or none (the reason logged,
/// at error level).
[[nodiscard]] std::optional<records::GuiRepositoryDescriptor> read_add_repository_link(const support::url::Url& url);

/// Reads the link, queues its request and, once the application handle is
/// stored, tells the interface.
void handle_deep_link(const support::url::Url& url);

/// Imports template files; start-up registers the importer as managed state.
/// It answers the JSON of the import result ({"imported", "duplicates"}), or
/// the text of the failure to encode it.
struct TemplateImporter {
  std::function<std::expected<support::json::Value, std::string>(const velmoth_vpm::io::DefaultEnvironmentIo&,
                                                                 const std::vector<std::filesystem::path>&)>
      import;
};

/// The body of a background import: imports `paths` with the managed
/// environment file access and importer, sends "templates-imported" with the
/// result (a result that cannot be encoded is logged, and nothing is sent)
/// and counts the import either way.
void import_template_files(const std::shared_ptr<shell::App>& app, const std::vector<std::filesystem::path>& paths);

}  // namespace orvandel::deep_link_support
