/*
 * Checks what the program hands its web view at the start: the content security policy, the
 * embedded files, the pictures it serves from disk, the permissions of each window, and the
 * context that ties them together. The stages build on each other: page text gets nonce
 * placeholders and digests when a table is made, and serving a page swaps the placeholders for
 * fresh nonces and puts these and the digests into the policy header. Plugin commands run against
 * a fake shell, where the capability decides before the shell or the program sees a call. The
 * expected texts and counts are exact, so a change to the policy, the scope or the capability has
 * to be made here too.
 */
#include <orvandel/context/app_context.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <orvandel/context/acl.hpp>
#include <orvandel/context/asset_build.hpp>
#include <orvandel/context/asset_scope.hpp>
#include <orvandel/context/assets.hpp>
#include <orvandel/context/csp.hpp>
#include <orvandel/context/shell_commands.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <support/log/log.hpp>

#include "../support/temp_dir.hpp"

namespace context_test {

namespace context = orvandel::context;
namespace shell = orvandel::shell;
namespace json = support::json;
namespace fs = std::filesystem;

// ---- policy ----

TEST(Csp, HeaderAppendsHashesAndNoncesToScriptSrcOnly) {
  const std::string hashes[] = {"'sha256-a'", "'sha256-b'"};
  const std::string nonces[] = {"n1"};
  // The hashes come first and then the nonces, after the sources script-src already has. The
  // directives are written in alphabetical order, which keeps the header text stable for this
  // comparison.
  const auto header = context::build_csp_header(context::production_policy(), hashes, nonces);
  EXPECT_EQ(header,
            "base-uri 'self'; "
            "connect-src 'self' ipc: http://ipc.localhost https://ipc.localhost; "
            "default-src 'none'; "
            "font-src 'self' data:; "
            "form-action 'none'; "
            "frame-src http://orvandel-plugin.localhost https://orvandel-plugin.localhost orvandel-plugin://localhost; "
            "img-src 'self' data: blob: asset: http://asset.localhost https://asset.localhost "
            "http://orvandel-plugin.localhost https://orvandel-plugin.localhost orvandel-plugin://localhost; "
            "media-src 'self' blob: data:; "
            "object-src 'none'; "
            "script-src 'self' velmoth://localhost http://velmoth.localhost https://velmoth.localhost "
            "'sha256-a' 'sha256-b' 'nonce-n1'; "
            "style-src 'self' 'unsafe-inline'; "
            "worker-src 'self' blob:");
}

TEST(Csp, DevelopmentPolicyAddsTheServerInItsPlaces) {
  const auto dev = context::development_policy();
  // The development policy has twelve directives, as many as the production header above; it
  // changes sources and adds no directive.
  ASSERT_EQ(dev.size(), 12u);
  struct Case {
    const char* directive;
    const char* sources;
  };
  const Case cases[] = {
      {"connect-src", "'self' ipc: http://ipc.localhost http://localhost:3030 ws://localhost:3030"},
      {"font-src", "'self' data: http://localhost:3030"},
      {"img-src", "'self' data: blob: asset: http://asset.localhost http://localhost:3030 "
                  "http://orvandel-plugin.localhost https://orvandel-plugin.localhost orvandel-plugin://localhost"},
      {"media-src", "'self' blob: data: http://localhost:3030"},
      {"script-src", "'self' 'unsafe-inline' 'unsafe-eval' http://localhost:3030 velmoth://localhost "
                     "http://velmoth.localhost"},
      {"style-src", "'self' 'unsafe-inline' http://localhost:3030"},
      {"base-uri", "'self'"},
      {"frame-src", "http://orvandel-plugin.localhost https://orvandel-plugin.localhost orvandel-plugin://localhost"},
  };
  for (const auto& c : cases) {
    const auto* sources = context::find_directive(dev, c.directive);
    // A missing directive gives a null pointer, so the test stops here before the pointer is read.
    ASSERT_NE(sources, nullptr) << c.directive;
    EXPECT_EQ(*sources, c.sources) << c.directive;
  }
  // style-src has to stay as written: a browser ignores 'unsafe-inline' as soon as the directive
  // holds a hash or a nonce, and inline styles would then be blocked.
  EXPECT_EQ(context::unmodifiable_directives(), std::vector<std::string>{"style-src"});
}

TEST(Csp, NoncePlaceholdersGetFreshNonces) {
  std::string doc = fmt::format("<script nonce=\"{0}\"></script><script nonce=\"{0}\"></script>",
                                context::nonce_placeholder);
  // Edits the document in place and returns the nonces it put in, which the caller needs for the
  // header. Each placeholder gets its own nonce, so two tags give two different values.
  const auto nonces = context::replace_nonce_placeholders(doc);
  ASSERT_EQ(nonces.size(), 2u);
  EXPECT_NE(nonces[0], nonces[1]);
  EXPECT_EQ(doc.find(context::nonce_placeholder), std::string::npos);
  // At least 16 characters of the base64 alphabet. A quote or a blank in a nonce would break both
  // the attribute and the header.
  const std::regex grammar("[A-Za-z0-9+/=]{16,}");
  for (const auto& n : nonces) {
    EXPECT_TRUE(std::regex_match(n, grammar)) << n;
    EXPECT_NE(doc.find("nonce=\"" + n + "\""), std::string::npos);
  }
}

TEST(AssetBuild, PlaceholderGoesOnRemoteScriptsAndInlineScriptsAreHashed) {
  const std::string page =
      "<html><head>"
      "<script src=\"velmoth://localhost/global-info.js\"></script>"
      "<SCRIPT src='http://velmoth.localhost/global-info.js'></SCRIPT>"
      "<script type=\"module\" src=\"/assets/index-abc.js\"></script>"
      "<script>boot()</script>"
      "</head></html>";
  const auto stored = context::insert_nonce_placeholders(page);
  EXPECT_EQ(stored,
            fmt::format("<html><head>"
                        "<script src=\"velmoth://localhost/global-info.js\"></script>"
                        "<SCRIPT nonce=\"{}\" src='http://velmoth.localhost/global-info.js'></SCRIPT>"
                        "<script type=\"module\" src=\"/assets/index-abc.js\"></script>"
                        "<script>boot()</script>"
                        "</head></html>",
                        context::nonce_placeholder));
  // A script counts as inline when it has no src, so the three loading tags are left out and the
  // text between the tags is returned exactly, as the digest needs it.
  EXPECT_EQ(context::inline_scripts(stored), std::vector<std::string>{"boot()"});
  // The digest of "abc" as every CSP implementation writes it.
  EXPECT_EQ(context::sha256_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

// ---- the asset table ----

context::AssetTable sample_table() {
  // Contents that hold zero bytes are given with their length, since a string made from a plain
  // literal ends at the first zero. The PNG start is 8 bytes of signature, 4 of length and 4 of
  // name, 16 in all. In the two Ogg files 6 and 22 bytes come before the codec's mark, which so
  // starts at offset 28, where the first packet of a page with one segment begins.
  return context::make_asset_table({
      {"/index.html", "<html><script src=\"http://velmoth.localhost/global-info.js\"></script><script>go()</script></html>"},
      {"/about.html", "<p>about</p>"},
      {"/docs/index.html", "<p>docs</p>"},
      {"/assets/index-1a2b3c4d.js", "console.log(1)"},
      {"/assets/chunk-00000000.js", "export {}"},
      {"/assets/index-1a2b3c4d.css", "body{}"},
      {"/assets/licenses.json", "[]"},
      {"/backdrop/stars.svg", "<svg/>"},
      {"/logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
      {"/logo-icon.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
      {"/sounds/open.ogg", std::string("OggS\0\2", 6) + std::string(22, '\0') + "\1vorbis"},
      {"/sounds/PromisedFuture.opus", std::string("OggS\0\2", 6) + std::string(22, '\0') + "OpusHead"},
      {"/sounds/ping.mp3", "ID3\4\0"},
      {"/data.bin", std::string("\0\1\2", 3)},
  });
}

TEST(Assets, FallbacksEndAtThePageDocument) {
  const auto table = sample_table();
  struct Case {
    const char* request;
    const char* key;
  };
  // An exact name is used as it is. Otherwise "/about" finds about.html, "/docs" finds the
  // index.html in its folder, and anything else ends at the page. This holds for a missing script
  // too, which yields the page's key and not an error.
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/projects/manage/", "/index.html"},
      {"/projects", "/index.html"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/logo.png", "/logo.png"},
      {"/assets/licenses.json", "/assets/licenses.json"},
      {"/assets/missing.js", "/index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(context::resolve_asset_key(table, c.request), c.key) << c.request;
}

TEST(Assets, ContentTypes) {
  const auto table = sample_table();
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/", "text/html"},
      {"/assets/index-1a2b3c4d.js", "text/javascript"},
      {"/assets/index-1a2b3c4d.css", "text/css"},
      {"/assets/licenses.json", "application/json"},
      {"/backdrop/stars.svg", "image/svg+xml"},
      {"/logo.png", "image/png"},
      {"/sounds/open.ogg", "audio/ogg"},
      {"/sounds/PromisedFuture.opus", "audio/ogg; codecs=opus"},
      {"/sounds/ping.mp3", "audio/mpeg"},
      {"/data.bin", "application/octet-stream"},
  };
  // Types are checked on the served answer, so "/" goes through the same fallback as a real
  // request. The two Ogg files differ in type by their codec, and an unknown kind becomes
  // application/octet-stream.
  for (const auto& c : cases) EXPECT_EQ(context::serve_asset(table, c.path).content_type, c.type) << c.path;
}

TEST(Assets, DocumentsCarryThePolicyWithTheirHashesAndAFreshNonce) {
  const auto table = sample_table();
  const auto first = context::serve_asset(table, "/");
  // The same page again, this time through the fallback, so the two answers differ in their
  // nonces.
  const auto second = context::serve_asset(table, "/projects/manage/");
  ASSERT_EQ(first.headers.size(), 1u);
  EXPECT_EQ(first.headers[0].first, "Content-Security-Policy");
  const std::regex nonce_in_doc("nonce=\"([^\"]+)\"");
  std::smatch m1, m2;
  ASSERT_TRUE(std::regex_search(first.body, m1, nonce_in_doc));
  ASSERT_TRUE(std::regex_search(second.body, m2, nonce_in_doc));
  // A nonce that came back on a second load could be reused by injected markup, so each load has
  // to draw a new one.
  EXPECT_NE(m1[1].str(), m2[1].str());
  const auto& header = first.headers[0].second;
  // The header must carry the very nonce that stands in this body, or the browser would refuse the
  // tag.
  EXPECT_NE(header.find("'nonce-" + m1[1].str() + "'"), std::string::npos);
  // Every served script's digest is a hash source; so is the inline script's.
  for (const char* script : {"/assets/index-1a2b3c4d.js", "/assets/chunk-00000000.js"}) {
    const auto served = context::serve_asset(table, script);
    // The policy goes with documents; a script is served without headers of its own.
    EXPECT_TRUE(served.headers.empty());
    EXPECT_NE(header.find(context::sha256_source(served.body)), std::string::npos) << script;
  }
  EXPECT_NE(header.find(context::sha256_source("go()")), std::string::npos);
  // Counts the two .js files alone. The digest of the inline go() script is kept with its page and
  // not in this list.
  EXPECT_EQ(table.script_hashes().size(), 2u);
  // The page hash belongs to its own document only.
  const auto about = context::serve_asset(table, "/about");
  EXPECT_EQ(about.headers[0].second.find(context::sha256_source("go()")), std::string::npos);
  // Identical files stay identical; repeated loads of a file are equal.
  EXPECT_EQ(context::serve_asset(table, "/logo.png").body, context::serve_asset(table, "/logo-icon.png").body);
  EXPECT_EQ(context::serve_asset(table, "/logo.png").body, context::serve_asset(table, "/logo.png").body);
}

// ---- the asset scope ----

TEST(AssetScope, Patterns) {
  struct Case {
    const char* path;
    bool allowed;
  };
  // The extension must be the last thing in the name, so banner.png.txt and a file called just png
  // are refused. Letter case is ignored even when mixed, hidden files are allowed, and svg is not
  // among the accepted kinds.
  const Case cases[] = {
      {"/home/me/banner.png", true},
      {"/home/me/BANNER.PNG", true},
      {"/a/b/c/cover.jpeg", true},
      {"/x.webp", true},
      {"/p/icon.ico", true},
      {"/p/pic.avif", true},
      {"/home/me/.hidden.gif", true},
      {"/home/me/notes.txt", false},
      {"/home/me/image.svg", false},
      {"/home/me/banner.Png", true},
      {"/home/me/Cover.JpEg", true},
      {"/Pics/Icon.Ico", true},
      {"/home/me/Notes.Txt", false},
      {"/home/me/png", false},
      {"/home/me/banner.png.txt", false},
      {"/home/me/banner.PNG.TXT", false},
  };
  for (const auto& c : cases) EXPECT_EQ(context::asset_path_in_scope(c.path), c.allowed) << c.path;
  EXPECT_EQ(context::asset_scope().size(), 16u);
  // A pattern has to cover the whole text, and a star stays within one path segment: it matches b
  // but not b/x.
  EXPECT_TRUE(context::glob_match("main", "main"));
  EXPECT_FALSE(context::glob_match("main", "main2"));
  EXPECT_TRUE(context::glob_match("a/*/c", "a/b/c"));
  EXPECT_FALSE(context::glob_match("a/*/c", "a/b/x/c"));
}

TEST(AssetScope, ServesPicturesAndRefusesEverythingElse) {
  orvandel::testing::TempDir temp;
  const fs::path dir = temp.path();
  // The folder has to exist for the path with ".." further down to lead to a real file.
  fs::create_directories(dir / "sub");
  orvandel::testing::write_file(dir / "banner.png", "\x89PNG\r\n\x1a\nrest");
  orvandel::testing::write_file(dir / "notes.txt", "secret");
  // The link's own name fits the scope but its target does not, so this file is refused only if
  // the link is followed before the name is judged.
  fs::create_symlink(dir / "notes.txt", dir / "disguised.png");

  // Set up ahead of the requests so that it catches the records they write.
  support::log::CaptureSink log;
  const std::string base = dir.string();
  // The extra slash is the one that starts a URL path; the file path with its own slash follows
  // it.
  auto served = context::serve_asset_file("/" + base + "/banner.png");
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.content_type, "image/png");
  EXPECT_EQ(served.body, "\x89PNG\r\n\x1a\nrest");
  // Percent-encoded as one segment, as the page's path conversion writes it.
  auto encoded = context::serve_asset_file("/" + fmt::format("{}", base).replace(0, 1, "%2F") + "%2Fbanner.png");
  // Both the first slash of the path and the one before the file name arrive as %2F, so the path
  // has to be decoded before it is checked and opened.
  EXPECT_EQ(encoded.status, 200);

  // All three exist on disk, so the answer is 403 because of the scope and not 404.
  for (const std::string& refused : {base + "/notes.txt", base + "/disguised.png", base + "/sub/../notes.txt"}) {
    auto answer = context::serve_asset_file(refused);
    EXPECT_EQ(answer.status, 403) << refused;
    EXPECT_TRUE(answer.body.empty()) << refused;
  }
  // A name within the scope that has no file gives 404. A relative path is refused with 403 even
  // though its extension would fit.
  EXPECT_EQ(context::serve_asset_file(base + "/missing.png").status, 404);
  EXPECT_EQ(context::serve_asset_file("relative/banner.png").status, 403);

  const auto records = log.records();
  ASSERT_FALSE(records.empty());
  // The first record belongs to the first refused path, notes.txt, which also shows that the two
  // pictures served before it logged nothing.
  const auto& r = records.front();
  EXPECT_EQ(r.level, support::log::Level::Error);
  EXPECT_EQ(r.target, context::asset_scheme_target);
  EXPECT_EQ(r.message, "asset protocol not configured to allow the path: " + base + "/notes.txt");
  // The flag is set to false explicitly, which is different from leaving it unset.
  EXPECT_EQ(r.gui_toast, std::optional<bool>(false));
}

// ---- the capability ----

TEST(Acl, Table) {
  struct Case {
    const char* command;
    const char* window;
    bool allowed;
  };
  // Permissions go by command and window together. Reading the maximized state is granted while
  // changing it is not, "main2" gets nothing from the grant for "main", and a call without a
  // window name is refused.
  const Case cases[] = {
      {"plugin:window|start_dragging", "main", true},
      {"plugin:window|is_maximized", "main", true},
      {"plugin:window|maximize", "main", false},
      {"plugin:window|unmaximize", "main", false},
      {"plugin:window|set_title", "main", false},
      {"plugin:webview|create_webview_window", "main", true},
      {"plugin:webview|set_webview_zoom", "main", false},
      {"plugin:dialog|open", "main", false},
      {"plugin:event|listen", "logs_overlay", true},
      {"plugin:window|start_dragging", "main2", false},
      {"plugin:app|version", "", false},
  };
  for (const auto& c : cases) {
    auto checked = context::check_plugin_command(c.command, c.window, true);
    EXPECT_EQ(checked.has_value(), c.allowed) << c.command << " from " << c.window;
    // The error is read only after a refusal, as an expected value that succeeded holds none.
    if (!checked) {
      EXPECT_EQ(checked.error(), fmt::format("Command {} not allowed by ACL", c.command));
    }
  }
  // The same command and window passed above; the last argument alone turns it into a refusal.
  EXPECT_FALSE(context::check_plugin_command("plugin:window|start_dragging", "main", false).has_value());

  const auto& capability = context::resolved_capability();
  std::size_t grants = 0;
  for (const auto& e : capability) grants += e.grants.size();
  // Entries and grants are counted separately, so a command added to the capability changes both
  // numbers here.
  EXPECT_EQ(capability.size(), 102u);
  EXPECT_EQ(grants, 103u);
}

TEST(ShellCommands, PluginCommandsPassTheCapabilityOtherCommandsGoToTheProgram) {
  shell::FakeShell fake;
  // Both windows exist, so a refusal for main2 below comes from the permissions and not from a
  // missing window.
  fake.open_window("main");
  fake.open_window("main2");
  std::vector<std::string> program_calls;
  context::ShellCommandHooks hooks{"Orvandel", "1.2.3", "com.orvandel.companion", "2.50.6", nullptr};
  // The wrapper stands in front of the program's handler. This handler notes each call that gets
  // through, so the list at the end shows exactly what was passed on.
  fake.app()->set_command_handler(context::with_shell_commands(hooks, [&](shell::CallRecord call) {
    program_calls.push_back(call.command + "@" + call.window);
    call.reply.resolve(json::Value(true));
    return true;
  }));

  auto refused = fake.call("plugin:window|set_title", json::Object{}).wait();
  EXPECT_FALSE(refused.ok);
  // A refusal reaches the page as a plain string holding the same message the permission check
  // gives.
  EXPECT_EQ(refused.value(), json::Value("Command plugin:window|set_title not allowed by ACL"));

  auto drag = fake.call("plugin:window|start_dragging", json::Object{}).wait();
  EXPECT_TRUE(drag.ok);
  // One operation in all: the refused set_title before it left no trace in the window.
  ASSERT_EQ(fake.window_ops().size(), 1u);
  EXPECT_EQ(fake.window_ops()[0], std::make_pair(std::string("main"), shell::WindowOp::StartDrag));
  // The version comes from the hooks given above and is answered without the program's handler.
  EXPECT_EQ(fake.call("plugin:app|version", json::Object{}).wait().value(), json::Value("1.2.3"));
  EXPECT_EQ(fake.call("plugin:window|is_maximized", json::Object{}).wait().value(), json::Value(false));

  // Another window's page gets no shell command, but the program's own.
  EXPECT_FALSE(fake.call("plugin:window|start_dragging", json::Object{}, "main2").wait().ok);
  // The capability guards plugin commands alone, so a command of the program is accepted from a
  // window that has no grants.
  EXPECT_TRUE(fake.call("projects_list", json::Object{}, "main2").wait().ok);
  // A document without a token, or with a scoped grant that lacks the name, gets nothing.
  EXPECT_FALSE(fake.call_with_token("plugin:app|version", json::Object{}, std::nullopt).wait().ok);
  // The token narrows what the window may do: main is allowed to ask for the version, but this
  // document's grant lists just the name, so version is refused and name is answered.
  const auto scoped = fake.app()->grant_document(shell::PermissionSet{{"plugin:app|name"}});
  EXPECT_FALSE(fake.call_with_token("plugin:app|version", json::Object{}, scoped).wait().ok);
  EXPECT_EQ(fake.call_with_token("plugin:app|name", json::Object{}, scoped).wait().value(), json::Value("Orvandel"));
  // Of all the calls above one reached the program. Neither the refused nor the answered plugin
  // commands were handed on to it.
  EXPECT_EQ(program_calls, std::vector<std::string>{"projects_list@main2"});
}

// ---- the context ----

TEST(AppContext, IdentityAndConfiguration) {
  auto created = context::create_app_context_on_thread(context::make_asset_table({{"/index.html", "<p>x</p>"}}));
  // Ends the test on a failure, because the reference below needs a context that exists.
  ASSERT_TRUE(created.has_value()) << created.error().message;
  const auto& c = *created;
  EXPECT_EQ(c.config.identifier, "com.orvandel.companion");
  EXPECT_EQ(c.config.product_name, "Orvandel");
  EXPECT_EQ(c.package_info.name, "Orvandel");
  EXPECT_EQ(c.package_info.version.to_string(), "1.2.3");
  EXPECT_EQ(c.package_info.description, "Orvandel \xe2\x80\x94 a fast, low-memory desktop client for VIRoze's VPM");
  EXPECT_EQ(c.package_info.crate_name, "velmoth-gui");
  // The context carries the production policy even though a development address is configured
  // beside it.
  EXPECT_EQ(c.config.csp, context::production_policy());
  EXPECT_EQ(c.config.dev_url->href(), "http://localhost:3030/");
  EXPECT_EQ(c.config.asset_scope.size(), 16u);
  EXPECT_EQ(c.config.frontend_dist, "out");
  EXPECT_FALSE(c.config.freeze_prototype);
  EXPECT_TRUE(c.assets.contains("/index.html"));
  // The icon: opaque frame pixels at the edge's middle, a white star centre.
  const auto& icon = c.default_window_icon;
  // 32 by 32 pixels with 4 bytes each make 4096.
  EXPECT_EQ(icon.size(), 4096u);
  // Rows lie one after another, so a pixel starts at (y * 32 + x) * 4: for 16, 16 that is 528 * 4
  // = 2112. Byte 3 of a pixel is its alpha.
  auto pixel = [&](int x, int y) { return &icon[static_cast<std::size_t>((y * 32 + x) * 4)]; };
  EXPECT_EQ(pixel(16, 16)[0], 0xff);
  EXPECT_EQ(pixel(16, 16)[3], 0xff);
  EXPECT_EQ(pixel(16, 1)[3], 0xff);
  // The corner lies outside the rounded frame and is fully transparent, while the middle of the
  // top edge, checked just before, is opaque.
  EXPECT_EQ(pixel(0, 0)[3], 0x00);
}

}  // namespace
