#pragma once
// Adding a user repository by its index address, and telling whether a
// repository is already known.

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

/// Downloads the index at `url` (no entity tag), refuses a known repository,
/// writes its cache file into `Repos` under a new name (the identifier and
/// ".json" when it is made of ASCII letters, digits, '.', '-' and '_', else
/// a random UUID; an existing file is never touched), readable by the user
/// only, and appends the entry to the settings' user repositories. The
/// settings are changed in memory only, and only on success.
[[nodiscard]] std::expected<void, AddRepositoryErr> add_remote_repo(
    Settings& settings, const io::DefaultEnvironmentIo& io, const support::http::Client& client,
    support::url::Url url, version::HeaderMap headers, std::optional<std::string> name,
    const BuiltinRepositoryUrls& builtin = {}, const support::tasks::Clock& clock = {});

/// A random version-4 UUID in its 36-character lower-case hyphenated form.
[[nodiscard]] std::string new_uuid_v4();

}  // namespace velmoth_vpm::environment
