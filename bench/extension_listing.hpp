// What the Blender extension benchmarks share: a timer, a median, and a
// listing of the extension service's shape with `items` entries.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace extension_bench {

template <class F>
double seconds_of(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy, so the caller's order stays. The vector must not be empty; with an even
// count the upper middle value is returned, the third of four.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string generated_document(std::size_t items) {
  static const char* const words[] = {"Mesh", "node", "UV", "Äther", "rig", "Ölfarbe", "snap", "ΣIGMA", "bake", "tool"};
  std::string out = R"({"data":[)";
  for (std::size_t i = 0; i < items; ++i) {
    if (i != 0) out += ',';
    // The steps 7 and 3 share no factor with 10, so both walk through all ten words, and they
    // never pick the same one. Entry 1 gets "ΣIGMA" and "rig".
    const char* a = words[(i * 7) % 10];
    const char* b = words[(i * 3 + 1) % 10];
    // Doubled braces print as single ones. The maximum version brings its own quotes, so that
    // every third entry, from 0 on, can hold a bare null.
    out += fmt::format(
        R"({{"id":"ext_{0}","name":"{1} {2} {0}","version":"1.{3}.0","tagline":"Does {2} things with {1}",)"
        R"("type":"{4}","archive_url":"https://extensions.blender.org/download/sha256:{0:064x}/ext_{0}.zip",)"
        R"("archive_size":{5},"archive_hash":"sha256:{0:064x}","blender_version_min":"4.2.0",)"
        R"("blender_version_max":{6},"maintainer":"Maintainer {3}","license":["SPDX:GPL-3.0-or-later"],)"
        R"("tags":["{1}","{2}"],"website":"https://example.org/{0}","stats":{{"downloads":{5}}}}})",
        i, a, b, i % 17, i % 5 == 0 ? "theme" : "add-on", 10'000 + i * 13, i % 3 == 0 ? "null" : "\"5.0.0\"");
  }
  out += "]}";
  return out;
}

}  // namespace extension_bench
