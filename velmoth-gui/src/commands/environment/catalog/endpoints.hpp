#pragma once
// Where the catalog's remote sources are: the community catalog index, the
// catalog's repository list and the VPMM service. The program uses the
// product's addresses; tests and the interface's test host manage a record
// of their own (on 127.0.0.1) as state, and the commands read that when
// there is one.

#include <string>
#include <string_view>

namespace orvandel::commands {
struct Invocation;
}

namespace orvandel::commands::environment::catalog {

struct CatalogEndpoints {
  /// The catalog index endpoint: scheme and host, no trailing slash; the
  /// index is its "/index.json".
  std::string catalog_index_base = "https://catalog.orvandel.app";
  /// The text file listing the catalog's repositories, one address a line.
  std::string repository_list_url = "https://catalog.orvandel.app/repositories.txt";
  /// The VPMM service: scheme and host, no trailing slash.
  std::string vpmm_base = "https://vpmm.orvandel.app";
  /// Whether repositories on this machine or a private network are probed
  /// (the remote lists name them); on only where the servers are local (tests).
  bool allow_private_hosts = false;

  /// Every address below `origin` ("http://127.0.0.1:8080"): the index base
  /// and the VPMM base are the origin itself, the list is "/repositories.txt".
  [[nodiscard]] static CatalogEndpoints at(std::string_view origin);
};

/// The managed `CatalogEndpoints` of the call's program, else the product's.
[[nodiscard]] CatalogEndpoints catalog_endpoints_of(const Invocation& in);

}  // namespace orvandel::commands::environment::catalog
