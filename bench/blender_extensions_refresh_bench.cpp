// A forced `blender_extensions_list` refresh as the page asks for it (the
// listing fetched from a fake service on 127.0.0.1 over TLS, read, sorted,
// the disk cache written, the answer's list) of 3,000 generated extensions,
// the median of seven rounds, beside the same fetch with no cache written.
// The cache file written is read back and its size held against the same
// text compressed at quality 11 (window 24), the settings the file was once
// written with. Aims: the forced refresh under 0.2 s, the file at most 1.3
// times quality 11's size. Exits with 1 when an aim is missed.
//
//   blender_extensions_refresh_bench [rounds]     (default 7)

#include <brotli/encode.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/blender/extensions_listing.hpp>
#include <orvandel/commands/environment/catalog/cache_files.hpp>
#include <orvandel/state/http_client.hpp>

#include "../support/tests/fake_https_server.hpp"

#include "extension_listing.hpp"

namespace bl = orvandel::commands::blender;
namespace catalog = orvandel::commands::environment::catalog;
namespace fs = std::filesystem;

namespace {

using extension_bench::generated_document;
using extension_bench::median;
using extension_bench::seconds_of;

/// The size of `text` as one Brotli stream at quality 11, window 24.
std::size_t quality_11_size(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  if (BrotliEncoderCompress(11, 24, BROTLI_MODE_GENERIC, text.size(),
                            reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()) == BROTLI_FALSE) {
    return 0;
  }
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  constexpr std::size_t kItems = 3'000;
  std::string pattern = (fs::temp_directory_path() / "orvandel-extensions-refresh-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path root = pattern;
  ::setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
  const fs::path cache_file = root / "local" / std::string(velmoth_vpm::io::environment_folder_name) / "Cache" /
                              std::string(bl::extensions_cache_name);

  const std::string document = generated_document(kItems);
  support::testing::FakeHttpsServer server;
  server.server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.path != bl::extensions_listing_path) {
      res.status = 404;
      return;
    }
    // Sent as stored: the fake compressing the body would be timed, not the refresh.
    res.set_content(document, "application/octet-stream");
  });
  server.start();
  auto client = orvandel::state::new_http_client({.ca_file = server.ca_file()});
  if (!client) {
    std::fprintf(stderr, "no HTTP client: %s\n", client.error().message.c_str());
    return 2;
  }
  int status = 0;
  {
    support::tasks::Pool blocking({.name = "bench-blocking"});
    support::tasks::Pool workers({.name = "bench-workers"});
    const bl::ExtensionsContext context{.client = client->client,
                                        .service = server.origin(),
                                        .blocking = &blocking,
                                        .workers = &workers,
                                        .cache = std::make_shared<bl::ExtensionsMemoryCache>()};
    // The HTTP library's own start-up.
    if (auto first = bl::fetch_extensions(*client->client, server.origin()); !first) {
      std::fprintf(stderr, "the fetch failed: %s\n", std::string(first.error().text()).c_str());
      return 1;
    }

    std::vector<double> forced;
    std::vector<double> fetched;
    for (int round = 0; round < rounds; ++round) {
      fetched.push_back(seconds_of([&] {
        if (!bl::fetch_extensions(*client->client, server.origin())) std::abort();
      }));
      forced.push_back(seconds_of([&] {
        auto list = bl::extensions_listing(context, true);
        if (!list || list->size() != kItems) std::abort();
      }));
    }
    const auto text = catalog::read_brotli_cache_file(cache_file);
    if (!text) {
      std::fprintf(stderr, "the cache file does not read back\n");
      return 1;
    }
    std::error_code ec;
    const auto written = fs::file_size(cache_file, ec);
    const std::size_t q11 = quality_11_size(*text);
    const double forced_s = median(forced);
    const double ratio = static_cast<double>(written) / static_cast<double>(q11);
    std::printf(
        "Forced blender_extensions_list, %zu extensions (%zu bytes of listing, %zu of cache text), medians of %d "
        "rounds:\n",
        kItems, document.size(), text->size(), rounds);
    std::printf("  forced refresh, cache written   %8.1f ms   aim < 200 ms: %s\n", forced_s * 1e3,
                forced_s < 0.2 ? "OK" : "MISSED");
    std::printf("  the fetch alone, no cache       %8.1f ms\n", median(fetched) * 1e3);
    std::printf("  cache file                      %8ju bytes\n", static_cast<std::uintmax_t>(written));
    std::printf("  the same text at quality 11     %8zu bytes\n", q11);
    std::printf("  ratio %.3f                      aim <= 1.3: %s\n", ratio, ratio <= 1.3 ? "OK" : "MISSED");
    status = forced_s < 0.2 && ratio <= 1.3 ? 0 : 1;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
