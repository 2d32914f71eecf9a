// The table built into the program from the interface folder.
#include <orvandel/context/assets.hpp>

#include <gtest/gtest.h>

#include <regex>

#include <orvandel/context/asset_build.hpp>

namespace assets_test {

namespace context = orvandel::context;

TEST(EmbeddedAssets, ServedBytesMatchTheirHashSources) {
  const auto& table = context::embedded_assets();
  ASSERT_TRUE(table.contains("/index.html"));
  const auto page = context::serve_asset(table, "/");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html");
  ASSERT_FALSE(page.headers.empty());
  const auto& header = page.headers[0].second;
  EXPECT_EQ(context::serve_asset(table, "/projects/manage/").key, "/index.html");

  std::size_t scripts = 0;
  for (auto key : table.keys()) {
    if (!key.ends_with(".js")) continue;
    ++scripts;
    const auto served = context::serve_asset(table, key);
    EXPECT_EQ(served.content_type, "text/javascript") << key;
    EXPECT_NE(header.find(context::sha256_source(served.body)), std::string::npos) << key;
  }
  EXPECT_EQ(scripts, table.script_hashes().size());
  // The inline scripts, as served (the nonce only goes on remote-form tags).
  for (const auto& inline_script : context::inline_scripts(page.body)) {
    EXPECT_NE(header.find(context::sha256_source(inline_script)), std::string::npos) << inline_script;
  }
  EXPECT_EQ(page.body.find(context::nonce_placeholder), std::string::npos);
  const auto again = context::serve_asset(table, "/index.html");
  EXPECT_NE(again.headers[0].second, header);  // a new nonce per load
}

}  // namespace
