/*
 * Builds synthetic listing documents in memory, as JSON objects, from a generator the caller
 * passes in. listing_sizes first fixes how many versions each listing gets, with a seeded
 * generator of its own; make_listing splits one such count into packages and calls real_manifest
 * once per version, moving the finished objects up into one document. The passed generator is the
 * state the calls share: an added, dropped or reordered draw changes what is generated after it.
 * The version totals do not depend on it, so they hold whatever a caller draws in between.
 */
#pragma once
// The real-shaped package listings the catalog and repository benchmarks
// share: 200 listings holding 20,000 versions in all, their sizes skewed as
// real listings are (a few with thousands of versions, most with a few
// dozen), with dependency maps, download URLs, link URLs, request headers,
// legacy folders, keys the program does not read, and a published digest on
// 59 % of the versions. The same generator state gives the same listings.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/testing/xorshift.hpp>

namespace real_listings {

namespace json = support::json;
using Rng = support::testing::XorShift64;

inline constexpr int kListings = 200;
// An exact total, which the repository cache benchmark compares with the count it loads. Keep it
// well above kListings: each listing takes at least one version, and the first absorbs the
// difference.
inline constexpr int kVersions = 20'000;

// Lowercase letters only, as the words go into package names, URLs and paths. Having no digits, a
// word followed by a number stays unique as long as the number is.
inline constexpr const char* kWords[] = {"avatar", "shader", "toolkit", "world",  "physics", "bones",  "material",
                                         "lite",   "editor", "runtime", "net",    "audio",   "camera", "particle",
                                         "ui",     "layout", "texture", "mesh",   "anim",    "sdk",    "gesture",
                                         "menu",   "outfit", "mirror",  "portal", "light",   "toon",   "dynamics"};

inline std::string word(Rng& rng) { return kWords[rng.below(std::size(kWords))]; }

inline std::string hex(Rng& rng, std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(digits[rng.below(16)]);
  return s;
}

// A literal passed here becomes a std::string first, so the Value is always constructed from a
// string.
inline json::Value text(const std::string& s) { return json::Value(s); }

inline json::Value real_manifest(Rng& rng, const std::string& vendor, const std::string& name,
                                 const std::string& version) {
  json::Object m;
  m.insert("name", text(name));
  m.insert("displayName", text(word(rng) + " " + word(rng) + " " + word(rng)));
  m.insert("version", text(version));
  m.insert("unity", text(rng.below(3) == 0 ? "2019.4" : "2022.3"));
  std::string description = "A " + word(rng) + " for " + word(rng) + " creators";
  // The count is drawn once, in the loop's initialiser: 0 to 11 further words, so descriptions
  // vary in length.
  for (std::size_t i = 0, n = rng.below(12); i < n; ++i) description += " and " + word(rng);
  m.insert("description", text(description + "."));
  json::Object author;
  author.insert("name", text(vendor));
  if (rng.below(2) == 0) author.insert("email", text(vendor + "@example.com"));
  if (rng.below(2) == 0) author.insert("url", text("https://" + vendor + ".example.com/"));
  m.insert("author", json::Value(std::move(author)));
  m.insert("url", text(fmt::format("https://github.com/{}/{}/releases/download/{}/{}-{}.zip", vendor, name, version,
                                   name, version)));
  // Draws 0 to 58 out of 0 to 99 add the key. The 64 digits have the length of a SHA-256 in hex
  // but are random, so they match no archive.
  if (rng.below(100) < 59) m.insert("zipSHA256", text(hex(rng, 64)));
  if (rng.below(10) < 7) {
    json::Object vpm;
    static constexpr const char* kRanges[] = {">=3.5.0", "^1.2.0", "1.x", ">=0.1.0 <2.0.0", "~3.4.1", "2.1.0"};
    vpm.insert("com.viroze.base", text(kRanges[rng.below(std::size(kRanges))]));
    for (std::size_t i = 0, n = rng.below(3); i < n; ++i) {
      // These names end in a bare word, while make_listing ends its package names in a number, so
      // they never name a package of the same listing.
      vpm.insert("com." + vendor + "." + word(rng), text(kRanges[rng.below(std::size(kRanges))]));
    }
    m.insert("vpmDependencies", json::Value(std::move(vpm)));
  }
  if (rng.below(5) == 0) {
    json::Object deps;
    deps.insert("com.unity." + word(rng), text("1." + std::to_string(rng.below(9)) + ".0"));
    m.insert("dependencies", json::Value(std::move(deps)));
  }
  if (rng.below(10) < 3) {
    json::Object legacy;
    // Backslashes here and forward slashes in the next key, so both spellings of a path occur.
    legacy.insert("Assets\\" + vendor + "\\" + word(rng), text(hex(rng, 32)));
    if (rng.below(2) == 0) legacy.insert("Assets/" + word(rng), text(""));
    m.insert("legacyFolders", json::Value(std::move(legacy)));
  }
  if (rng.below(10) == 0) {
    json::Object legacy;
    legacy.insert("Assets/" + vendor + "/" + word(rng) + ".cs", text(hex(rng, 32)));
    m.insert("legacyFiles", json::Value(std::move(legacy)));
  }
  if (rng.below(20) == 0) m.insert("legacyPackages", json::Value(json::Array{text("com." + vendor + ".old")}));
  if (rng.below(10) < 3) {
    m.insert("changelogUrl", text("https://github.com/" + vendor + "/" + name + "/blob/main/CHANGELOG.md"));
    m.insert("documentationUrl", text("https://" + vendor + ".example.com/docs/" + name));
  }
  if (rng.below(2) == 0) m.insert("license", text(rng.below(2) ? "MIT" : "LicenseRef-Proprietary"));
  if (rng.below(5) == 0) {
    json::Array keywords;
    for (std::size_t i = 0, n = 1 + rng.below(4); i < n; ++i) keywords.push_back(text(word(rng)));
    m.insert("keywords", json::Value(std::move(keywords)));
  }
  if (rng.below(33) == 0) {
    json::Object headers;
    headers.insert("Authorization", text("Bearer " + hex(rng, 40)));
    m.insert("headers", json::Value(std::move(headers)));
  }
  if (rng.below(10) == 0) {
    json::Object sample;
    sample.insert("displayName", text(word(rng) + " sample"));
    sample.insert("description", text("Shows the " + word(rng)));
    sample.insert("path", text("Samples~/" + word(rng)));
    m.insert("samples", json::Value(json::Array{json::Value(std::move(sample))}));
  }
  if (rng.below(8) == 0) m.insert("hideInEditor", json::Value(false));
  if (rng.below(40) == 0) {
    json::Object velmoth;
    // Either a boolean or a text giving the reason, so a reader meets both types under one key.
    velmoth.insert("yanked", rng.below(2) ? json::Value(true) : text("broken on Unity 2022"));
    m.insert("velmoth", json::Value(std::move(velmoth)));
  }
  return json::Value(std::move(m));
}

// Versions per listing: Zipf-like (exponent 0.9) over the listings, so the
// largest holds about 2,000 versions and the smallest a dozen or so.
inline std::vector<int> listing_sizes() {
  std::vector<double> weights;
  double sum = 0;
  // The second listing weighs 1 / 2^0.9, about 0.54 of the first. emplace_back returns the new
  // element, so the weight is stored and summed in one step.
  for (int i = 0; i < kListings; ++i) sum += weights.emplace_back(1.0 / std::pow(i + 1.0, 0.9));
  std::vector<int> sizes;
  int total = 0;
  // The cast rounds down, so the sizes can add up to slightly less than kVersions.
  for (double w : weights) total += sizes.emplace_back(std::max(1, static_cast<int>(kVersions * w / sum)));
  // The largest listing takes the rounding remainder, which makes the sum exact. This must come
  // before the shuffle, while the largest is still in front.
  sizes.front() += kVersions - total;
  // Spread the sizes over the file order.
  Rng rng{0x5DEECE66DULL};
  // A Fisher-Yates shuffle: it only swaps, so the sum stays the same. The index is unsigned and
  // stops at 1.
  for (std::size_t i = sizes.size() - 1; i > 0; --i) std::swap(sizes[i], sizes[rng.below(i + 1)]);
  return sizes;
}

/// One listing: its vendor word, its URL and its document ({"name",
/// "author", "url", "id", "packages": {name: {"versions": {text: manifest}}}}).
struct Listing {
  // Ends in the listing's index, so it is unique even when the word repeats; the repository cache
  // benchmark names its files after it.
  std::string vendor;
  std::string url;
  json::Object document;
};

/// Listing `l` of `sizes` (call for l = 0, 1, ... in order with one `rng`;
/// a caller may draw from `rng` between the calls).
inline Listing make_listing(Rng& rng, const std::vector<int>& sizes, int l) {
  // `l` must be a valid index into `sizes`, which is read without a check below.
  const std::string vendor = word(rng) + std::to_string(l);
  json::Object packages;
  int left = sizes[static_cast<std::size_t>(l)];
  for (int p = 0; left > 0; ++p) {
    const std::string name = fmt::format("com.{}.{}{}", vendor, word(rng), p);
    json::Object versions;
    // One package in four draws 1 to 60 versions, the others 1 to 15. The cap at `left` makes the
    // counts add up to the listing's size: with 10 left, a draw of 14 gives 10. At least one is
    // taken each time, so the loop ends.
    const int count = std::min(left, 1 + static_cast<int>(rng.below(rng.below(4) == 0 ? 60 : 15)));
    for (int v = 0; v < count; ++v) {
      // Counts in fives, so each `v` gives its own number: 37 becomes 1.2.2 and 59, the highest,
      // 2.1.4. Duplicate keys would break the version total.
      std::string version = fmt::format("{}.{}.{}", v / 25, (v / 5) % 5, v % 5);
      if (rng.below(7) == 0) version += "-beta." + std::to_string(1 + rng.below(4));
      versions.insert(version, real_manifest(rng, vendor, name, version));
    }
    left -= count;
    json::Object package;
    package.insert("versions", json::Value(std::move(versions)));
    packages.insert(name, json::Value(std::move(package)));
  }
  Listing listing{vendor, fmt::format("https://{}.example.com/vpm/index.json", vendor), {}};
  listing.document.insert("name", text(vendor + " packages"));
  listing.document.insert("author", text(vendor));
  listing.document.insert("url", text(listing.url));
  listing.document.insert("id", text("com." + vendor + ".vpm"));
  listing.document.insert("packages", json::Value(std::move(packages)));
  return listing;
}

}  // namespace real_listings
