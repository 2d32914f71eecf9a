// The table built into the program from the interface folder.
#include <orvandel/context/assets.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <orvandel/context/asset_build.hpp>

namespace assets_test {

namespace context = orvandel::context;

// Checks the table linked into this program against the policy header sent with the page, using
// the bytes as served and not as stored.
TEST(EmbeddedAssets, ServedBytesMatchTheirHashSources) {
  const auto& table = context::embedded_assets();
  ASSERT_TRUE(table.contains("/index.html"));
  const auto page = context::serve_asset(table, "/");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html");
  ASSERT_FALSE(page.headers.empty());
  // The first header of the page is its content security policy; the digests looked for below must
  // appear in it.
  const auto& header = page.headers[0].second;
  // A path that belongs to no file is answered with the page, so a reload at an inner route of the
  // interface works.
  EXPECT_EQ(context::serve_asset(table, "/projects/manage/").key, "/index.html");

  std::size_t scripts = 0;
  for (auto key : table.keys()) {
    if (!key.ends_with(".js")) continue;
    ++scripts;
    const auto served = context::serve_asset(table, key);
    EXPECT_EQ(served.content_type, "text/javascript") << key;
    EXPECT_NE(header.find(context::sha256_source(served.body)), std::string::npos) << key;
  }
  // The counts must agree as well, which catches a digest left in the table for a script that is
  // no longer there.
  EXPECT_EQ(scripts, table.script_hashes().size());
  // The inline scripts, as served (the nonce only goes on remote-form tags).
  for (const auto& inline_script : context::inline_scripts(page.body)) {
    EXPECT_NE(header.find(context::sha256_source(inline_script)), std::string::npos) << inline_script;
  }
  // Every placeholder must have been replaced by a nonce by the time the page is served.
  EXPECT_EQ(page.body.find(context::nonce_placeholder), std::string::npos);
  const auto again = context::serve_asset(table, "/index.html");
  EXPECT_NE(again.headers[0].second, header);  // a new nonce per load
}

// The licence list the build generated beside this program (with the real
// interface only) is served beside the interface's files.
TEST(EmbeddedAssets, CarryTheGeneratedLicenceList) {
  // Found through the running program's own path, so the working directory of the test does not
  // matter.
  const auto generated_file = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "licenses.json";
  if (!std::filesystem::exists(generated_file)) GTEST_SKIP() << "built with the placeholder interface";
  std::ifstream in(generated_file, std::ios::binary);
  std::ostringstream generated;
  generated << in.rdbuf();
  ASSERT_FALSE(generated.str().empty());
  const auto served = context::serve_asset(context::embedded_assets(), "/assets/licenses.json");
  ASSERT_EQ(served.status, 200);
  EXPECT_EQ(served.content_type, "application/json");
  EXPECT_EQ(served.body, generated.str());
}

TEST(AssetTable, CopiesAndThreadsReadTheBytesDecompressedOnce) {
  std::string script;
  // Grows the script past 120,000 bytes with lines that all differ, which makes decompressing it
  // real work while the threads read.
  for (int i = 0; script.size() < 120'000; ++i)
    script += "export const v" + std::to_string(i) + " = " + std::to_string(i * 7) + ";\n";
  const std::string sound = "ID3" + std::string(5000, '\x7f');
  const auto table =
      context::make_asset_table({{"/index.html", "<!doctype html>"}, {"/assets/a.js", script}, {"/sound.mp3", sound}});
  const auto copy = table;
  std::vector<std::thread> readers;
  // One counter per thread, so no lock is needed. They are ints because the elements of a
  // vector<bool> share bytes, and writing them from several threads would be a data race.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      // Odd threads read the original and even threads the copy, both at the same time.
      for (int i = 0; i < 20; ++i) wrong[t] += (t % 2 ? table : copy).get("/assets/a.js") != script;
    });
  }
  // Runs while the readers are active, so decompressing ahead of time competes with their first
  // reads.
  copy.decompress_page_files();
  // The counters may be looked at only after the joins.
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  EXPECT_EQ(table.get("/sound.mp3"), sound);
  EXPECT_EQ(table.get("/missing.js"), std::nullopt);
}

TEST(AssetTable, ADamagedStreamIsNeverServed) {
  // Builds the table directly, so the text stands where compressed bytes belong; make_asset_table
  // would have compressed it first.
  const context::AssetTable table({{"/index.html", "not brotli at all"}}, {}, {});
  table.decompress_page_files();
  // The second round shows that a failed decompression gives the same answer when it is asked for
  // again.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(table.get("/index.html"), std::nullopt);
    EXPECT_EQ(context::serve_asset(table, "/").status, 404);
  }
}

}  // namespace
