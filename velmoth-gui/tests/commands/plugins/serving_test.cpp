// The plugin scheme: the script interface put into pages, the fixed headers
// of every answer, and the handler's request-path rules, plugin checks,
// background page and folder confinement, through the registered handler.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/plugins/protocol.hpp>
#include <orvandel/commands/plugins/serving.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../../support/temp_dir.hpp"

namespace plugins_serving_test {

namespace fs = std::filesystem;
namespace plugins = orvandel::commands::plugins;
namespace shell = orvandel::shell;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Checks how plugin files are served to web pages, first through the separate functions for the
// script, its injection, the headers and the address, then through the handler registered for the
// scheme. The fixture keeps plugins and their state file below a temporary root; a test adds
// plugins, writes the state that enables them, and then sends addresses with get(). Expected pages
// are put together from the script element built here and expected headers from headers_for(), so
// the tables follow the script and the policy when those change. Answers are compared whole:
// status, headers in order, and body bytes.
std::string element() { return "<script>" + std::string(plugins::sdk_script()) + "</script>"; }

// The answer's headers are compared as a list of pairs, so their order counts as well as their
// values. Only the content type differs between answers.
Headers headers_for(std::string_view type) {
  return {{"Content-Type", std::string(type)},
          {"Content-Security-Policy", std::string(plugins::plugin_page_policy)},
          {"X-Content-Type-Options", "nosniff"},
          {"Cache-Control", "no-store"}};
}

// The script is placed inside a script element, and an HTML parser ends that element at the first
// closing tag, even within a string or comment of the script. Plain ASCII keeps the text the same
// in a page that is read in another ASCII-based encoding.
TEST(PluginServing, TheScriptIsPlainAsciiAndNeverClosesItsElement) {
  const std::string_view script = plugins::sdk_script();
  ASSERT_FALSE(script.empty());
  for (const char c : script) ASSERT_LT(static_cast<unsigned char>(c), 128U);
  EXPECT_EQ(script.find("</script"), std::string_view::npos);
  EXPECT_NE(script.find("window.orvandel"), std::string_view::npos);
}

TEST(PluginServing, InjectsRightAfterTheFirstExactHeadOrInFront) {
  const std::string e = element();
  struct Case {
    std::string page;
    std::string expected;
  };
  // The search is for the literal text, not for a parsed element. Capitals or an attribute make it
  // miss, and the script then goes in front of everything, the doctype included. A match inside a
  // comment or a script string counts like a real one, and only the first match is used.
  const std::vector<Case> cases = {
      {"<!doctype html><html><head><title>T</title></head></html>",
       "<!doctype html><html><head>" + e + "<title>T</title></head></html>"},
      {"<!doctype html><HEAD><title>T</title>", e + "<!doctype html><HEAD><title>T</title>"},
      {"<!doctype html><head lang=\"en\"><title>T</title>", e + "<!doctype html><head lang=\"en\"><title>T</title>"},
      {"", e},
      {"<head>a<head>b", "<head>" + e + "a<head>b"},
      {"<!-- <head> --><html><head>", "<!-- <head>" + e + " --><html><head>"},
      {"<script>'<head>'</script>", "<script>'<head>" + e + "'</script>"},
      {"<p>no head", e + "<p>no head"},
  };
  for (const Case& c : cases) {
    const std::string page = c.page;
    EXPECT_EQ(plugins::inject_sdk(page), c.expected) << c.page;
    EXPECT_EQ(page, c.page);
  }
}

TEST(PluginServing, EveryResponseCarriesTheFourHeadersInOrder) {
  // Pins the length of the policy, so an edit to it that adds or drops characters has to be
  // repeated here on purpose.
  EXPECT_EQ(plugins::plugin_page_policy.size(), 661U);
  // The length is given because the body ends in a zero byte, which a plain C string would lose.
  // All five bytes must come back.
  const shell::SchemeResponse ok = plugins::asset_response(200, "image/png", std::string("\x89PNG\0", 5));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.headers, headers_for("image/png"));
  EXPECT_EQ(ok.body, std::string("\x89PNG\0", 5));
  const shell::SchemeResponse missing = plugins::asset_response(404, "text/plain", "not found");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.headers, headers_for("text/plain"));
  EXPECT_EQ(missing.body, "not found");
}

TEST(PluginServing, ThePathIsCutFromTheAddressText) {
  // Scheme and host go, and the text is cut at the first ? or #. Nothing is decoded or resolved:
  // %2E%2E, "..", "." and repeated slashes come out as they went in, since the handler's own rules
  // have to see them. An address without a path gives "/".
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"orvandel-plugin://localhost/my-plugin/a.html?x=1#y", "/my-plugin/a.html"},
      {"http://orvandel-plugin.localhost/my-plugin/sub/../a.html", "/my-plugin/sub/../a.html"},
      {"https://orvandel-plugin.localhost///p/./x#f", "///p/./x"},
      {"orvandel-plugin://localhost", "/"},
      {"orvandel-plugin://localhost?q", "/"},
      {"/my-plugin/%2E%2E/x?q", "/my-plugin/%2E%2E/x"},
      {"", "/"},
  };
  for (const auto& [address, path] : cases) EXPECT_EQ(plugins::request_path(address), path) << address;
}

// Plugins live in velmoth/plugins below the root, next to the state file in velmoth/.
class PluginScheme : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment points at the temporary root, which is how the handler finds the test's
    // plugins and state. It is in place before any request is sent.
    ASSERT_TRUE(fake_.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(root_)));
    fake_.app()->register_uri_scheme("orvandel-plugin", plugins::plugin_asset_protocol);
  }

  // A valid plugin folder; `extra` is spliced into its manifest.
  void add_plugin(std::string_view folder, std::string_view id, std::string_view extra = "") {
    // The folder name and the manifest's id are separate arguments, so a test can make them
    // disagree. `extra` has to begin with a comma, because it follows the version directly.
    const fs::path dir = plugins_ / folder;
    write_file(dir / "orvandel-plugin.json", std::string(R"({"id": ")") + std::string(id) +
                                                 R"(", "name": "P", "version": "1.0")" + std::string(extra) + "}");
    write_file(dir / "index.html", "<!doctype html><html><head><title>T</title></head></html>");
    // The byte FF is not valid UTF-8, which shows what becomes of such text in a page.
    write_file(dir / "plain.htm", "<p>\xFF</p>");
    write_file(dir / "app.JS", "let a = 1;");
    write_file(dir / "style.Css", "p{}");
    write_file(dir / "data.bin", std::string("\0\xFF", 2));
    write_file(dir / "LICENSE", "L");
    write_file(dir / ".hidden", "H");
    write_file(dir / "A", "a");
    write_file(dir / "bg.js", "1");
    // Its text is unlike the generated page, so an answer read from the disk would be noticed.
    write_file(dir / "_background.html", "<p>on disk");
    write_file(dir / "sub" / "page.html", "<p>sub</p>");
    write_file(dir / "images" / "x.PNG", "png");
  }
  void write_state(std::string_view text) const { write_file(root_ / "velmoth" / "plugins-state.json", text); }

  // As the web view delivers it: the scheme is the plugin scheme whatever
  // form the address has.
  shell::SchemeResponse get(std::string uri) {
    shell::SchemeRequest request;
    request.scheme = "orvandel-plugin";
    request.uri = std::move(uri);
    auto response = fake_.request(std::move(request));
    // A missing response is recorded with ADD_FAILURE, since the ASSERT macros need a function
    // that returns void. The empty response returned then lets a table run on to its next case.
    if (!response) {
      ADD_FAILURE() << "the scheme gave no response";
      return {};
    }
    return *response;
  }

  // Declaration order matters: root_ is made from dir_, and plugins_ from root_.
  TempDir dir_;
  fs::path root_ = dir_.path();
  fs::path plugins_ = root_ / "velmoth" / "plugins";
  shell::FakeShell fake_;
};

TEST_F(PluginScheme, AnswersTheRequestPathTable) {
  // Besides the one full plugin there is one without a background script, one that is disabled,
  // one whose page entry names a missing file, and one whose folder and id differ. All have the
  // same files on disk, so a refusal comes from the plugin check and not from a missing
  // index.html.
  add_plugin("my-plugin", "my-plugin", R"(, "background": "bg.js")");
  add_plugin("no-bg", "no-bg");
  add_plugin("off", "off");
  add_plugin("broken", "broken", R"(, "pages": [{"id": "p", "title": "P", "entry": "missing.html"}])");
  add_plugin("other", "not-other");
  write_state(R"({"my-plugin": {"enabled": true, "granted": []}, "no-bg": {"enabled": true, "granted": []},
      "off": {"enabled": false, "granted": []}, "broken": {"enabled": true, "granted": []},
      "other": {"enabled": true, "granted": []}})");
  const std::string e = element();
  const std::string index = "<!doctype html><html><head>" + e + "<title>T</title></head></html>";
  const std::string sub = e + "<p>sub</p>";
  // The injected script stands right after the head tag, ahead of the charset line and of the
  // plugin's own script, so it runs before bg.js.
  const std::string background = R"(<!doctype html><html><head>)" + e +
                                 R"(<meta charset="utf-8"></head><body><script src="bg.js"></script></body></html>)";
  // Pages are treated as text: the FF in plain.htm comes back as the three bytes of the
  // replacement character, with the script in front as there is no head. Other types keep their
  // bytes, as data.bin shows.
  constexpr std::string_view html = "text/html; charset=utf-8";
  constexpr std::string_view plain = "text/plain";
  constexpr std::string_view octets = "application/octet-stream";
  // One text covers unknown, disabled, invalid and misnamed plugins. It also answers
  // /My-Plugin/.., which is 404 and not 400 because the plugin is looked up before the rest of the
  // path is judged.
  const std::string no_plugin = "plugin not found or not enabled";
  struct Case {
    std::string path;
    int status;
    std::string_view type;
    std::string body;
  };
  // Decoding comes before the split into plugin and file, so my-plugin%2Findex.html works. It
  // happens once: %252E%252E becomes the literal name %2E%2E, which is merely not found, while
  // %2E%2E becomes ".." and is a bad path. Where a part stands matters too: sub/./page.html and
  // sub//page.html are served, but a dot right after the plugin's name is refused, and
  // my-plugin//etc leaves the rooted path /etc. A backslash separates like a slash.
  const std::vector<Case> cases = {
      {"/my-plugin/index.html", 200, html, index},
      {"/my-plugin/plain.htm", 200, html, e + "<p>\xEF\xBF\xBD</p>"},
      {"/my-plugin/app.JS", 200, "text/javascript; charset=utf-8", "let a = 1;"},
      {"/my-plugin/style.Css", 200, "text/css; charset=utf-8", "p{}"},
      {"/my-plugin/images/x.PNG", 200, "image/png", "png"},
      {"/my-plugin/data.bin", 200, octets, std::string("\0\xFF", 2)},
      {"/my-plugin/LICENSE", 200, octets, "L"},
      {"/my-plugin/.hidden", 200, octets, "H"},
      // Percent decoding: once, left to right; short or non-hex triples stay.
      {"/my-plugin/%41", 200, octets, "a"},
      {"/my-plugin%2Findex.html", 200, html, index},
      {"/my-plugin/sub%2Fpage.html", 200, html, sub},
      {"/my-plugin/index.html%", 404, plain, "not found"},
      {"/my-plugin/index.html%4", 404, plain, "not found"},
      {"/my-plugin/index.html%zz", 404, plain, "not found"},
      {"/my-plugin/%2E%2E/other/x.html", 400, plain, "bad path"},
      {"/my-plugin/%252E%252E/x", 404, plain, "not found"},
      // Separators, dots, roots and drives.
      {"///my-plugin/index.html", 200, html, index},
      {"/my-plugin/sub/./page.html", 200, html, sub},
      {"/my-plugin/sub//page.html", 200, html, sub},
      {"/my-plugin/sub\\page.html", 200, html, sub},
      {"/my-plugin/./index.html", 400, plain, "bad path"},
      {"/my-plugin/sub/../index.html", 400, plain, "bad path"},
      {"/my-plugin/..", 400, plain, "bad path"},
      {"/my-plugin/C:/Windows/win.ini", 400, plain, "bad path"},
      {"/my-plugin/c:x", 400, plain, "bad path"},
      {"/my-plugin//etc", 400, plain, "bad path"},
      {"/my-plugin/\\\\server\\share\\x", 400, plain, "bad path"},
      {"/my-plugin", 400, plain, "bad path"},
      {"/my-plugin/", 400, plain, "bad path"},
      {"/my-plugin/index.html%00.png", 404, plain, "not found"},
      // The background page is generated; the file of that name never served.
      {"/my-plugin/_background.html", 200, html, background},
      {"/my-plugin/_background.html?x", 200, html, background},
      {"/my-plugin/sub/_background.html", 404, plain, "not found"},
      {"/my-plugin/_Background.html", 404, plain, "not found"},
      {"/no-bg/_background.html", 404, plain, "no background script"},
      {"/no-bg/index.html", 200, html, index},
      {"/my-plugin/missing.css", 404, plain, "not found"},
      {"/my-plugin/images", 404, plain, "not found"},
      // The plugin check comes first.
      {"/My-Plugin/index.html", 404, plain, no_plugin},
      {"/My-Plugin/..", 404, plain, no_plugin},
      {"/off/index.html", 404, plain, no_plugin},
      {"/broken/index.html", 404, plain, no_plugin},
      {"/other/index.html", 404, plain, no_plugin},
      {"/not-other/index.html", 404, plain, no_plugin},
      {"/missing/index.html", 404, plain, no_plugin},
      {"/", 404, plain, no_plugin},
      {"/%2E%2E/velmoth/plugins-state.json", 404, plain, no_plugin},
  };
  for (const Case& c : cases) {
    // The same address can arrive in three forms depending on the platform's web view, and all
    // must give the same answer.
    for (const std::string_view origin :
         {"orvandel-plugin://localhost", "http://orvandel-plugin.localhost", "https://orvandel-plugin.localhost"}) {
      const shell::SchemeResponse r = get(std::string(origin) + c.path);
      EXPECT_EQ(r.status, c.status) << origin << c.path;
      EXPECT_EQ(r.headers, headers_for(c.type)) << origin << c.path;
      EXPECT_EQ(r.body, c.body) << origin << c.path;
    }
  }
}

TEST_F(PluginScheme, AFileStaysInsideItsPluginThroughLinks) {
  add_plugin("my-plugin", "my-plugin");
  write_state(R"({"my-plugin": {"enabled": true, "granted": []}})");
  write_file(root_ / "secret.txt", "secret");
  const fs::path folder = plugins_ / "my-plugin";
  // What counts is where a link ends, not that it is one: out.txt and up lead out of the plugin's
  // folder and give 404, in.html and rel.html end inside and are served.
  fs::create_symlink(root_ / "secret.txt", folder / "out.txt");
  fs::create_directory_symlink(root_ / "velmoth", folder / "up");
  fs::create_symlink(folder / "sub" / "page.html", folder / "in.html");
  // A relative target is resolved from the link's own folder, so this leads to the plugin's
  // index.html. The ".." that a request may not contain is fine here.
  fs::create_symlink("../index.html", folder / "sub" / "rel.html");
  // Opening a pipe for reading normally waits for a writer. The request must come back with 404
  // instead of hanging, although the name ends in .js.
  ASSERT_EQ(::mkfifo((folder / "pipe.js").c_str(), 0600), 0);
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"/my-plugin/out.txt", 404, "not found"},
      {"/my-plugin/up/plugins-state.json", 404, "not found"},
      {"/my-plugin/in.html", 200, element() + "<p>sub</p>"},
      {"/my-plugin/sub/rel.html", 200, "<!doctype html><html><head>" + element() + "<title>T</title></head></html>"},
      {"/my-plugin/pipe.js", 404, "not found"},
  };
  for (const Case& c : cases) {
    const shell::SchemeResponse r = get("orvandel-plugin://localhost" + c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
  }
}

TEST_F(PluginScheme, TheBackgroundNameIsEscapedInThePage) {
  // In the manifest the quote is escaped for JSON, so the file name is b"<&x.js, the same name the
  // next line writes with C++ escapes.
  add_plugin("my-plugin", "my-plugin", R"(, "background": "b\"<&x.js")");
  write_file(plugins_ / "my-plugin" / "b\"<&x.js", "1");
  write_state(R"({"my-plugin": {"enabled": true, "granted": []}})");
  const shell::SchemeResponse r = get("orvandel-plugin://localhost/my-plugin/_background.html");
  EXPECT_EQ(r.status, 200);
  // Without the escapes the quote would end the src attribute and the rest of the name would be
  // read as markup.
  EXPECT_THAT(r.body, ::testing::HasSubstr(R"(<script src="b&quot;&lt;&amp;x.js"></script>)"));
  // The same file asked for directly: %22 and %3C decode to the quote and the less-than sign, and
  // the ampersand needs no encoding in a path.
  EXPECT_EQ(get("orvandel-plugin://localhost/my-plugin/b%22%3C&x.js").body, "1");
}

}  // namespace plugins_serving_test
