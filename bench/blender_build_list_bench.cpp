// A forced `blender_versions_available` fetch against fakes on 127.0.0.1 over
// TLS: a release index of 40 folders (twelve archives each), builder pages of
// 300 builds each (current and archive page of both branches) and two forks
// of 20 full release pages. Prints the time of the forced fetch and the share
// spent parsing (the same bodies parsed again without the network). The aim
// is under 0.5 s on loopback, parsing under a tenth of it; exits with 1 when
// it is missed. Time it in a build without the sanitizers.

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include <fmt/format.h>

#include <support/json/reader.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/blender/build_list.hpp>
#include <orvandel/state/http_client.hpp>

#include "../support/tests/fake_https_server.hpp"

namespace bl = orvandel::commands::blender;
using Clock = std::chrono::steady_clock;

namespace {

// Measures a forced fetch of the build list, then parses the same generated bodies again to see
// how much of that time is parsing. The page builders fill one map from request path to body; the
// fake server answers from it, and the second pass walks it and picks a parser by the key's
// prefix. The map is complete before the server starts and is not changed afterwards, so the
// handler can read it without a lock. The exit code is 0 when both aims are met, 1 when one is
// missed and 2 without an HTTP client.
std::string release_folder(int minor) {
  std::string body = "<html><body><pre>\n";
  for (int patch = 0; patch < 6; ++patch) {
    for (const char* kind : {"linux-x64.tar.xz", "windows-x64.zip"}) {
      const std::string name = fmt::format("blender-3.{}.{}-{}", minor, patch, kind);
      // The cap at 39 keeps the unsigned subtraction from wrapping and leaves at least one space:
      // the 30 characters of blender-3.0.0-linux-x64.tar.xz get 10.
      body += fmt::format("<a href=\"{0}\">{0}</a>{1}29-Jul-2024 08:12  {2}M\n", name,
                          std::string(40 - std::min<std::size_t>(name.size(), 39), ' '), 200 + patch);
    }
  }
  return body + "</pre></body></html>\n";
}

// Gives each build a Linux row and a Windows row; offset keeps the hashes of different pages
// apart. With offset 300 the first daily build is 4.3.0-alpha+daily.00000000012c, as 300 % 9 is 3
// and 300 is 12c in hexadecimal.
std::string builder_page(const std::string& branch, int offset) {
  std::string body = "<html><body><table>\n";
  for (int i = 0; i < 300; ++i) {
    const std::string build = fmt::format("4.{}.0-alpha+{}.{:012x}", (i + offset) % 9, branch, i + offset);
    body += fmt::format(
        "<tr><td><a href=\"/download/{0}/blender-{1}-linux.x86_64-release.tar.xz\">Linux</a></td>"
        "<td class=\"b-variant\"> {0} </td><td class=\"b-date\" title=\"2025-01-14T10:00:00+00:00\">x</td></tr>\n"
        "<tr><td><a href=\"/download/{0}/blender-{1}-windows.amd64-release.zip\">Windows</a></td></tr>\n",
        branch, build);
  }
  return body + "</table></body></html>\n";
}

// Builds a JSON array of 100 releases with two archives each. Doubled braces come out of fmt as
// single ones, and the page number in each file name keeps the releases of different pages
// distinct.
std::string fork_page(const std::string& prefix, int page) {
  std::string body = "[";
  for (int i = 0; i < 100; ++i) {
    if (i) body += ",";
    body += fmt::format(
        R"({{"published_at":"2024-08-01T00:00:00Z","body":"{3}","assets":[)"
        R"({{"name":"{0}-{1}.{2}-linux-x86_64.tar.xz","size":123456789,"browser_download_url":"https://f/{1}/{2}/l"}},)"
        R"({{"name":"{0}-{1}.{2}-windows-x86_64.zip","size":123456789,"browser_download_url":"https://f/{1}/{2}/w"}}]}})",
        prefix, page, i, std::string(200, 'n'));
  }
  return body + "]";
}

}  // namespace

int main() {
  std::map<std::string, std::string> bodies;
  std::string index = "<html><pre>\n";
  for (int minor = 0; minor < 40; ++minor) {
    index += fmt::format("<a href=\"Blender3.{0}/\">Blender3.{0}/</a>\n", minor);
    bodies[fmt::format("/release/Blender3.{}/", minor)] = release_folder(minor);
  }
  bodies["/release/"] = index + "</pre>\n";
  int offset = 0;
  for (const std::string branch : {"daily", "patch"}) {
    // offset grows before each page is built, so the four pages start at 300, 600, 900 and 1200
    // and their build numbers do not overlap.
    bodies["/download/" + branch + "/"] = builder_page(branch, offset += 300);
    bodies["/download/" + branch + "/archive/"] = builder_page(branch, offset += 300);
  }
  for (const auto& [repo, prefix] :
       std::map<std::string, std::string>{{"Bforartists/Bforartists", "Bforartists"}, {"UPBGE/upbge", "upbge"}}) {
    for (int page = 1; page <= 20; ++page) {
      bodies[fmt::format("/repos/{}/releases?page={}", repo, page)] = fork_page(prefix, page);
    }
  }

  support::testing::FakeHttpsServer server;
  server.server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    std::string key = req.path;
    // Only the page parameter goes into the key, matching how the fork pages are stored; a page
    // past 20 finds no entry and gets a 404.
    if (req.has_param("page")) key += "?page=" + req.get_param_value("page");
    auto it = bodies.find(key);
    if (it == bodies.end()) {
      res.status = 404;
      return;
    }
    // Sent as stored: the fake compressing each body would be timed, not the fetch.
    res.set_content(it->second, "application/octet-stream");
  });
  server.start();

  auto client = orvandel::state::new_http_client({.ca_file = server.ca_file()});
  if (!client) {
    std::fprintf(stderr, "no HTTP client: %s\n", client.error().message.c_str());
    return 2;
  }
  support::tasks::Pool pool(support::tasks::PoolOptions{.name = "bench", .max_threads = 16});
  const bl::BuildListContext context{.client = client->client,
                                     .endpoints = orvandel::blender::BlenderEndpoints::at(server.origin()),
                                     .platform = bl::BuildPlatform::Linux,
                                     .pool = &pool};
  bl::AvailableVersionsCache cache;
  (void)bl::fetch_page_text(context, server.url("/release/"));  // the HTTP library's own start-up

  const auto start = Clock::now();
  const auto list = bl::fetch_available_versions(cache, context, true);
  const double fetch_s = std::chrono::duration<double>(Clock::now() - start).count();

  // Runs one body after another on this thread, while the fetch was given a pool of up to 16, so
  // summed parsing time is set against the fetch's wall time.
  const auto parse_start = Clock::now();
  std::size_t parsed = 0;
  for (const auto& [key, body] : bodies) {
    // The index page /release/ does not match this prefix, so reading it is not counted as
    // parsing.
    if (key.starts_with("/release/Blender")) {
      parsed += bl::parse_release_folder(body, server.url(key), context.platform).size();
    } else if (key.starts_with("/download/")) {
      parsed += bl::parse_builder_page(body, server.url(key), server.origin(), "Daily", context.platform).size();
    } else if (key.starts_with("/repos/")) {
      auto document = support::json::parse(body);
      const bool upbge = key.find("UPBGE") != std::string::npos;
      if (document && document->if_array()) {
        parsed +=
            bl::parse_fork_releases(*document->if_array(), upbge ? "UPBGE" : "Bforartists", context.platform).size();
      }
    }
  }
  const double parse_s = std::chrono::duration<double>(Clock::now() - parse_start).count();

  std::printf("builds: %zu (parsed again: %zu), requests: %zu\n", list.size(), parsed, server.request_count());
  std::printf("forced fetch: %.3f s (aim < 0.5 s)\n", fetch_s);
  std::printf("parsing: %.3f s, %.1f%% of the fetch (aim < 10%%)\n", parse_s, 100.0 * parse_s / fetch_s);
  // Both limits are strict: a 0.4 s fetch with 0.03 s of parsing gives 0, with 0.05 s it gives 1.
  return fetch_s < 0.5 && parse_s < fetch_s / 10 ? 0 : 1;
}
