// The plugin list and one grant check with 30 installed plugins of 10 pages
// each (every page naming an entry and an icon file), all enabled and
// granted "storage". Nothing is cached, so each call lists the plugins
// folder, reads the state file and reads and checks every manifest with
// every file it names. Also one request of the plugin scheme for a 20 KB
// script of the last plugin, which does all of that and reads the file.
// Prints the time per call.
//
//   plugin_bench [--plugins N] [--rounds N]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include <orvandel/commands/plugins/access.hpp>
#include <orvandel/commands/plugins/protocol.hpp>
#include <orvandel/commands/plugins/state.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

namespace fs = std::filesystem;
namespace plugins = orvandel::commands::plugins;

namespace {

// A throwaway environment of generated plugins is written to disk, and three library calls are
// then timed against it: listing, a grant check and a script request. The files go through
// write_text, which makes missing parent folders and aborts if a file cannot be opened. The plugin
// state has to be saved before the first timed call, and the folder may go only after the last
// one. Each timed lambda stores its latest result outside itself, and the times are printed only
// if those results match what was generated.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// The result is a mean, not a median, so a slow first call is spread over all rounds: 200 rounds
// in 300,000 us give 1,500 us. rounds must be at least 1, which main ensures.
template <class F>
double micros_per_call(int rounds, F&& call) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) call();
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / rounds;
}

}  // namespace

// Exits with 2 for bad arguments and 1 when the state cannot be saved or a result is wrong.
int main(int argc, char** argv) {
  int count = 30;
  int rounds = 200;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A flag given last, without a value, fails this test and ends in the usage message.
    if (a == "--plugins" && i + 1 < argc) {
      // atoi gives 0 for text that is not a number, so the lower bound turns it into 1. That keeps
      // count - 1 below from going negative.
      count = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--plugins N] [--rounds N]\n", argv[0]);
      return 2;
    }
  }
  // The process id keeps runs at the same time apart; the removal clears what an earlier process
  // with the same id may have left.
  const fs::path root = fs::temp_directory_path() / fmt::format("orvandel-plugin-bench-{}", ::getpid());
  fs::remove_all(root);
  const velmoth_vpm::io::DefaultEnvironmentIo io(root);

  plugins::LoadedPluginState state;
  for (int p = 0; p < count; ++p) {
    // Two digits are a minimum width: 7 gives plugin-07 and 100 gives plugin-100. The id names the
    // folder, the manifest and the state entry, and is built the same way for the last plugin
    // below.
    const std::string id = fmt::format("plugin-{:02}", p);
    const fs::path folder = root / "velmoth" / "plugins" / id;
    std::string pages;
    for (int page = 0; page < 10; ++page) {
      const std::string entry = fmt::format("pages/page-{}.html", page);
      const std::string icon = fmt::format("icons/page-{}.png", page);
      write_text(folder / entry, "<!doctype html><p>page</p>");
      write_text(folder / icon, "png");
      // The separator precedes every page but the first, so the joined text fits between the
      // brackets of the manifest's "pages" array. Doubled braces are literal ones for fmt.
      pages +=
          fmt::format(R"({}{{"id": "p{}", "title": "Page {}", "entry": "{}", "location": "library", "icon": "{}"}})",
                      page == 0 ? "" : ", ", page, page, entry, icon);
    }
    write_text(folder / "bg.js", "1");
    // The manifest does not name this script; it is there for the scheme request.
    write_text(folder / "scripts" / "app.js", std::string(20 * 1024, 'x'));
    write_text(folder / "icon.png", "png");
    write_text(folder / "orvandel-plugin.json",
               fmt::format(R"({{"id": "{}", "name": "Plugin {}", "version": "1.0.0", "author": "Bench",
  "icon": "icon.png", "background": "bg.js", "permissions": ["storage", "files:read", "network"],
  "network": ["example.org"], "events": ["project-opened"], "pages": [{}],
  "commands": [{{"id": "run", "title": "Run", "menus": ["tools", "project"]}}]}})",
                           id, p, pages));
    // The manifest asks for three permissions, but only the one that the grant check tests is
    // granted.
    state.entries[id] = plugins::PluginStateEntry{.enabled = true, .granted = {"storage"}, .folders = {}, .apps = {}};
  }
  if (!plugins::save_state(io, state)) return 1;

  std::size_t listed = 0;
  const double list = micros_per_call(rounds, [&] { listed = plugins::list_installed(io).size(); });
  // With 30 plugins this is plugin-29, the highest number generated.
  const std::string last = fmt::format("plugin-{:02}", count - 1);
  bool granted = false;
  const double check =
      micros_per_call(rounds, [&] { granted = plugins::require_permission(io, last, "storage").has_value(); });
  const std::string address = fmt::format("orvandel-plugin://localhost/{}/scripts/app.js", last);
  std::size_t served = 0;
  const double request = micros_per_call(rounds, [&] {
    const auto answer = plugins::serve_plugin_request(io, address);
    // Any status but 200 counts as 0 bytes, so a refused request fails the size check below.
    served = answer.status == 200 ? answer.body.size() : 0;
  });
  // Removal comes before the checks, so their early returns leave no files behind.
  fs::remove_all(root);
  if (served != 20 * 1024) {
    std::fprintf(stderr, "the plugin scheme did not serve the generated script\n");
    return 1;
  }
  if (listed != static_cast<std::size_t>(count) || !granted) {
    std::fprintf(stderr, "the generated plugins did not list or pass the grant check\n");
    return 1;
  }
  std::printf("%d plugins of 10 pages, %d rounds\n", count, rounds);
  std::printf("list_installed:      %8.1f us per call\n", list);
  std::printf("require_permission:  %8.1f us per call (aim: under 2000)\n", check);
  std::printf("20 KB script served: %8.1f us per request (aim: under 3000)\n", request);
  return 0;
}
