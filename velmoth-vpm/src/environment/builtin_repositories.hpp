#pragma once
// The two repositories every environment knows besides the user's own: the
// official and the curated repository, with their identifiers, cache files
// and index addresses.

#include <filesystem>
#include <string_view>

#include <support/url/url.hpp>

namespace velmoth_vpm::environment {

inline constexpr std::string_view official_repository_id = "com.viroze.repos.official";
inline constexpr std::string_view curated_repository_id = "com.viroze.repos.curated";

/// The cache files of the two, relative to the environment root.
inline constexpr std::string_view official_repository_cache = "Repos/vir-official.json";
inline constexpr std::string_view curated_repository_cache = "Repos/vir-curated.json";

/// The index addresses of the official and curated repositories, parsed
/// once in the process from fixed texts; every reader gets the same value.
const support::url::Url& OFFICIAL_REPOSITORY_URL();
const support::url::Url& CURATED_REPOSITORY_URL();

/// The index addresses the holder and the newness test work with: the
/// built-in ones, or others (a test server) handed in by the caller.
struct BuiltinRepositoryUrls {
  support::url::Url official = OFFICIAL_REPOSITORY_URL();
  support::url::Url curated = CURATED_REPOSITORY_URL();
};

}  // namespace velmoth_vpm::environment
