#include <velmoth_vpm/environment/builtin_repositories.hpp>

#include <cstdlib>

namespace velmoth_vpm::environment {

namespace {

support::url::Url parse_fixed(std::string_view text) {
  auto url = support::url::Url::parse(text);
  // The texts are constants of the program: a failure is a broken build.
  if (!url) std::abort();
  return std::move(*url);
}

}  // namespace

const support::url::Url& OFFICIAL_REPOSITORY_URL() {
  static const support::url::Url url = parse_fixed("https://packages.viroze.com/official?download");
  return url;
}

const support::url::Url& CURATED_REPOSITORY_URL() {
  static const support::url::Url url = parse_fixed("https://packages.viroze.com/curated?download");
  return url;
}

}  // namespace velmoth_vpm::environment
