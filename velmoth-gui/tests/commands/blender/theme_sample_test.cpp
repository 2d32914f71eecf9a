// The theme preview: the attribute and value readers as a table over small
// theme texts (multibyte cuts included), and the command's search of the
// theme library and the installed versions.

#include <orvandel/commands/blender/theme_sample.hpp>

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "blender_fixture.hpp"

namespace orvandel::theme_sample_test {

namespace {

namespace bl = orvandel::commands::blender;
namespace fs = std::filesystem;
using bl::BlenderThemeSample;

TEST(BlenderThemeSampleText, FiveValuesWithTheirDefaults) {
  const BlenderThemeSample defaults{"SINGLE_COLOR", "#303030", "#303030", "#3a3a3a", "#303030"};
  const struct {
    std::string text;
    BlenderThemeSample sample;
  } cases[] = {
      {R"(<space high_gradient="#1a1a1aff" gradient="#2b2b2bff"/>)",
       {"SINGLE_COLOR", "#1a1a1a", "#2b2b2b", "#3a3a3a", "#303030"}},
      {R"(<a low_gradient="#010101" high_gradient="#020202" gradient="#030303"/>)",
       {"SINGLE_COLOR", "#020202", "#010101", "#3a3a3a", "#303030"}},
      {"<theme/>", defaults},
      {"", defaults},
      // A blank before "=" is no attribute; blanks after it and inside the quotes are.
      {R"(high_gradient ="#111111" panel_header=  " #222222 " panel_back=	"#333")",
       {"SINGLE_COLOR", "#303030", "#303030", "#222222", "#333"}},
      // Only "#rgb" and "#rrggbb" are colours: anything else is the default.
      {R"(background_type="RADIAL" panel_back="")", {"RADIAL", "#303030", "#303030", "#3a3a3a", "#303030"}},
      {R"x(high_gradient="url(https://x.invalid/a)" panel_header="red" panel_back="#12345g" gradient="#1234")x",
       defaults},
      {R"(low_gradient="#ABCDEF" high_gradient="#FfF" panel_header="#000000ff")",
       {"SINGLE_COLOR", "#FfF", "#ABCDEF", "#000000", "#303030"}},
      // Unquoted, unclosed: missing; a longer name containing the needle counts.
      {R"(panel_back=#444444 panel_header="#5)", defaults},
      {R"(xhigh_gradient="#121212")", {"SINGLE_COLOR", "#121212", "#121212", "#3a3a3a", "#303030"}},
      // Without "high_gradient=" the later "gradient=" is looked for from byte 14 on.
      {R"(gradient="#0000ff" ... gradient="#00ff00")", {"SINGLE_COLOR", "#303030", "#00ff00", "#3a3a3a", "#303030"}},
      // Byte 14 inside "é": the search starts at the next character.
      {"aaaaaaaaaaaaa\xC3\xA9gradient=\"#0a0a0a\"", {"SINGLE_COLOR", "#303030", "#0a0a0a", "#3a3a3a", "#303030"}},
      // Shorter than 14 bytes: no later search.
      {R"(gradient="#1")", defaults},
      // A 7-byte cut that would split "é" stops before it, which leaves no
      // colour; "#abc" stays whole.
      {"panel_back=\"#abcde\xC3\xA9\" panel_header=\"#abc\"",
       {"SINGLE_COLOR", "#303030", "#303030", "#abc", "#303030"}},
  };
  for (const auto& c : cases) EXPECT_EQ(bl::theme_sample_of(c.text), c.sample) << c.text;
  EXPECT_EQ(bl::theme_xml_value(" \u3000\"v\""), "v");
  EXPECT_EQ(bl::theme_xml_value("v\""), std::nullopt);
  EXPECT_EQ(bl::theme_xml_attribute("a=\"1\" a=\"2\"", "a"), "1");
}

class BlenderThemeSampleCommand : public testing::BlenderCommandsFixture {
 protected:
  void write_theme(const fs::path& folder, const std::string& text) {
    support::testing::write_file(folder / "theme.xml", text);
  }
  fs::path library = dir / "data/BlenderThemes";
};

TEST_F(BlenderThemeSampleCommand, FindsTheLibraryFirstThenTheFirstVersionThatHasIt) {
  testing::write_blender_program(versions / "4.1");
  testing::write_blender_program(versions / "4.2");
  fs::create_directories(versions / "4.1/extensions/user_default/dark");
  write_theme(versions / "4.2/extensions/user_default/dark", R"(panel_back="#420000")");
  write_theme(versions / "4.2/extensions/user_default/mine", R"(panel_back="#424242")");
  write_theme(library / "mine", R"(panel_back="#111111ff")");
  support::testing::write_file(library / "odd/theme.xml", "panel_back=\"\xFF\"");
  fs::create_directories(library / "empty");
  start();
  auto sample = [this](std::string_view id) {
    const auto answer = call("blender_theme_sample", fmt::format(R"({{"themeId": "{}"}})", id));
    EXPECT_TRUE(answer.ok) << answer.json;
    return answer.json;
  };
  EXPECT_EQ(sample(" mine "), R"({"backgroundType":"SINGLE_COLOR","viewportHi":"#303030","viewportLo":"#303030",)"
                              R"("panelHeader":"#3a3a3a","panelBack":"#111111"})");
  EXPECT_EQ(sample("dark"), R"({"backgroundType":"SINGLE_COLOR","viewportHi":"#303030","viewportLo":"#303030",)"
                            R"("panelHeader":"#3a3a3a","panelBack":"#420000"})");
  EXPECT_EQ(sample("odd"), "null");
  EXPECT_EQ(sample("empty"), "null");
  EXPECT_EQ(sample("nowhere"), "null");
  const auto refused = call("blender_theme_sample", R"({"themeId": "a..b"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.json.find("Invalid extension id"), std::string::npos) << refused.json;
}

}  // namespace

}  // namespace orvandel::theme_sample_test
