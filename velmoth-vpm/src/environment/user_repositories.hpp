#pragma once
// Adding a user repository by its index address, and telling whether a
// repository is already known.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <support/http/client.hpp>
#include <support/tasks/clock.hpp>
#include <support/url/url.hpp>
#include <velmoth_vpm/environment/builtin_repositories.hpp>
#include <velmoth_vpm/environment/settings.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/repository/remote.hpp>
#include <velmoth_vpm/version/dependency_map.hpp>

namespace velmoth_vpm::environment {

/// Why a repository was not added.
struct AddRepositoryErr {
  /// The download, the `Repos` folder or the cache file failed.
  struct Io {
    io::IoError error;
  };
  /// The address or the identifier is known already.
  struct AlreadyAdded {};

  std::variant<Io, AlreadyAdded> reason;

  /// The I/O error's text, or "already repository added".
  [[nodiscard]] std::string to_string() const;
};

/// Whether no known repository has the address `url_text` (the normalised
/// text of a parsed URL) or the identifier `id`: the user repositories, and
/// the official and curated repositories while the settings do not ignore
/// them. Every comparison is exact.
[[nodiscard]] bool is_repository_new(const Settings& settings, std::string_view url_text,
                                     const std::optional<std::string>& id, const BuiltinRepositoryUrls& builtin = {});

/// A repository index downloaded to be added, not yet recorded anywhere.
struct PendingRemoteRepo {
  support::url::Url url;
  version::HeaderMap headers;
  repository::DownloadedRepository downloaded;

  /// The document's identifier (its address's text when it names none).
  [[nodiscard]] const std::optional<std::string>& id() const { return downloaded.document.view.id; }
};

/// The download step of `add_remote_repo`: the index at `url`, fetched with
/// `headers` and without entity tag. Touches no file and no setting.
[[nodiscard]] std::expected<PendingRemoteRepo, AddRepositoryErr> download_remote_repo(
    const support::http::Client& client, support::url::Url url, version::HeaderMap headers,
    const support::tasks::Clock& clock = {});

/// The record step of `add_remote_repo`: refuses a repository that
/// `is_repository_new` finds known in `settings`, writes the cache file into
/// `Repos` under a new name (the identifier and ".json" when it is made of
/// ASCII letters, digits, '.', '-' and '_', else a random UUID; an existing
/// file is never touched), readable by the user only, and appends the entry
/// to the settings' user repositories. Answers the cache file's full path.
/// The settings are changed in memory only, and only on success; a cache
/// file begun by a failed step is removed again.
[[nodiscard]] std::expected<std::filesystem::path, AddRepositoryErr> record_remote_repo(
    Settings& settings, const io::DefaultEnvironmentIo& io, PendingRemoteRepo pending,
    std::optional<std::string> name, const BuiltinRepositoryUrls& builtin = {});

/// The two steps in a row: `download_remote_repo`, then `record_remote_repo`.
[[nodiscard]] std::expected<void, AddRepositoryErr> add_remote_repo(
    Settings& settings, const io::DefaultEnvironmentIo& io, const support::http::Client& client,
    support::url::Url url, version::HeaderMap headers, std::optional<std::string> name,
    const BuiltinRepositoryUrls& builtin = {}, const support::tasks::Clock& clock = {});

/// A random version-4 UUID in its 36-character lower-case hyphenated form.
[[nodiscard]] std::string new_uuid_v4();
/// A random version-4 UUID as 32 lower-case hexadecimal digits, no hyphens.
[[nodiscard]] std::string new_uuid_v4_simple();

}  // namespace velmoth_vpm::environment
