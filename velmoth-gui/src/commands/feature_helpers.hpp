#pragma once
// Small helpers of single feature areas that live in the command layer: the
// self-updater's error and its texts, the failed-release toast, the reader of
// the package catalog's repository list and the query filter of its URL key.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/error/error.hpp>
#include <support/json/error.hpp>
#include <support/url/url.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/updater/check.hpp>

namespace orvandel::commands {

/// The error of loading the latest release, of the update check and of the
/// installation. Kinds 3 to 10 carry a text: the description, or the display
/// text of the underlying error.
struct UpdateError {
  enum class Kind : std::uint8_t {
    ExtractPathNotFound,       ///< "failed to determine extract path"
    BinaryNotFound,            ///< "binary not found in archive"
    TempDirNotOnSameMount,     ///< "temp dir not on same mount point"
    Network,                   ///< "network error: {}"
    Signature,                 ///< "signature error: {}"
    SignatureUtf8,             ///< "signature utf8 error: {}"
    Base64,                    ///< "base64 decode error: {}"
    Json,                      ///< "json error: {}"
    Io,                        ///< "io error: {}"
    Http,                      ///< "http client error: {}"
    UrlParse,                  ///< "url parse error: {}"
  };
  Kind kind = Kind::ExtractPathNotFound;
  std::string detail;

  static UpdateError json(const support::json::Error& e) { return {Kind::Json, e.to_string()}; }
  static UpdateError io(const support::error::IoError& e) { return {Kind::Io, e.to_string()}; }
  static UpdateError url(const support::url::ParseError& e);

  [[nodiscard]] std::string to_string() const;
};

/// Logs "updater error: {}" with `gui_toast` false and answers the
/// `Unrecoverable` "failed to load the latest release" (which logs the one
/// record the user sees as a toast).
CommandError toast_latest_release_error(UpdateError error);
/// The same for the self-updater's own error.
CommandError toast_latest_release_error(const orvandel::updater::UpdaterError& error);

/// A repository of the package catalog: {"url", "name", "title", "package_ids"}.
struct CatalogRepo {
  std::string url;
  std::string name;
  std::string title;
  std::vector<std::string> package_ids;

  friend bool operator==(const CatalogRepo&, const CatalogRepo&) = default;
};

/// The short label of a repository URL (the package catalog's own rule).
using RepositoryLabel = std::function<std::string(std::string_view url)>;

/// Walks the lines of the catalog's repository list: lines end at LF (a CR
/// before it is dropped), are trimmed of Unicode white space, and empty lines
/// and lines beginning with "#" are skipped; every other line is one entry.
class ListLines {
 public:
  ListLines(std::string_view text, RepositoryLabel label) : rest_(text), label_(std::move(label)) {}
  /// The next entry, none at the end.
  std::optional<CatalogRepo> next_list_line();

 private:
  std::string_view rest_;
  bool done_ = false;
  RepositoryLabel label_;
};

/// The query pairs of `url`, decoded, as "{name}={value}" texts, without the
/// pairs named exactly "download"; in query order.
std::vector<std::string> query_pairs_except_download(const support::url::Url& url);

}  // namespace orvandel::commands
