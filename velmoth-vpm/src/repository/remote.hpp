#pragma once
// Downloading a repository's index document from its server.

#include <optional>
#include <string>

#include <support/http/client.hpp>
#include <support/tasks/clock.hpp>
#include <support/url/url.hpp>
#include <velmoth_vpm/io/file_system.hpp>
#include <velmoth_vpm/repository/repository_document.hpp>
#include <velmoth_vpm/version/dependency_map.hpp>

namespace velmoth_vpm::repository {

/// A downloaded document and the entity tag the server sent with it.
struct DownloadedRepository {
  RepositoryDocument document;
  std::optional<std::string> etag;
};

/// Downloads and reads the index at `url` (see `traits::fetch_with_etag` for
/// the request, its retries and its failures): none when `etag` is given and
/// the server answers 304. The body, a leading UTF-8 byte order mark
/// skipped, must be one JSON object (else invalid data, or unexpected end of
/// file when it stops early) and a valid document. A document without "url"
/// gets the requested address, then one without "id" the text of its
/// address, in the view and in the kept object alike. Nothing is written.
[[nodiscard]] io::IoResult<std::optional<DownloadedRepository>> download_remote_repository(
    const support::http::Client& client, const support::url::Url& url, const version::HeaderMap& headers,
    const std::optional<std::string>& etag, const support::tasks::Clock& clock = {});

/// The same without an entity tag: a 304 answer reaches the body reader and
/// fails there.
[[nodiscard]] io::IoResult<DownloadedRepository> download_remote_repository_no_etag(
    const support::http::Client& client, const support::url::Url& url, const version::HeaderMap& headers,
    const support::tasks::Clock& clock = {});

}  // namespace velmoth_vpm::repository
