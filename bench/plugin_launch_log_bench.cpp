// What the log takes from a plugin that loops failed launches: a plugin
// granted "launch" with one approved program calls "apps.launch" with it and
// an argument that is neither a flag nor a picked file, as fast as the
// command layer answers, for a few seconds. Every record is formatted as the
// log file writes it (`format_log_line`, and its line feed) and counted.
// Prints, for each argument size, the calls a second, the log bytes per call
// and the log bytes a second (and an hour).
//
//   plugin_launch_log_bench [--seconds S]

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/temp_dir.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/plugins/launch.hpp>
#include <orvandel/commands/plugins/state.hpp>
#include <orvandel/logging/logging.hpp>
#include <orvandel/shell/fake_backend.hpp>

namespace fs = std::filesystem;
namespace json = support::json;
namespace plugins = orvandel::commands::plugins;

namespace {

using support::testing::write_file;

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::max(0.1, std::atof(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--seconds S]\n", argv[0]);
      return 2;
    }
  }
  const fs::path root = fs::temp_directory_path() / fmt::format("orvandel-launch-log-bench-{}", ::getpid());
  fs::remove_all(root);
  const velmoth_vpm::io::DefaultEnvironmentIo io(root);
  const fs::path program = root / "bin" / "tool";
  write_file(program, "#!/bin/sh\n");
  fs::permissions(program, fs::perms::owner_all);
  write_file(root / "velmoth/plugins/looper/orvandel-plugin.json",
             R"({"id": "looper", "name": "Looper", "version": "1.0", "permissions": ["launch"]})");
  plugins::LoadedPluginState state;
  state.entries["looper"] =
      plugins::PluginStateEntry{.enabled = true, .granted = {"launch"}, .folders = {}, .apps = {program.string()}};
  if (!plugins::save_state(io, state)) std::abort();

  support::tasks::Pool workers({.name = "bench-worker", .max_threads = 4});
  orvandel::shell::FakeShell shell;
  shell.open_window("main");
  if (!shell.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(root))) std::abort();
  orvandel::commands::Dispatcher dispatcher(workers);
  plugins::define_launch_arms(dispatcher);
  orvandel::commands::install_command_handler(*shell.app(), dispatcher);

  std::atomic<std::uint64_t> bytes = 0;
  const support::log::SinkId sink = support::log::add_sink(support::log::Sink{
      .write =
          [&bytes](const support::log::Record& record) {
            bytes += orvandel::logging::format_log_line(orvandel::logging::entry_from_record(record)).size() + 1;
          },
      .flush = {}});

  std::printf("%-10s %12s %14s %16s %14s\n", "argument", "calls/s", "log bytes/call", "log bytes/s", "log MB/hour");
  for (const std::size_t size : {std::size_t{1} << 10, std::size_t{64} << 10, std::size_t{1} << 20}) {
    json::Object args;
    (void)args.insert("id", json::Value("looper"));
    (void)args.insert("exe", json::Value(program.string()));
    json::Array list;
    list.push_back(json::Value("-v"));
    list.push_back(json::Value(std::string(size, 'x')));
    (void)args.insert("args", json::Value(std::move(list)));
    const json::Value call_args(std::move(args));
    bytes = 0;
    std::uint64_t calls = 0;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::duration<double> spent{};
    do {
      const auto answer = shell.call("plugin_launch", call_args).wait();
      if (answer.ok) std::abort();  // every launch must fail
      ++calls;
      spent = std::chrono::steady_clock::now() - start;
    } while (spent.count() < seconds);
    const double per_second = static_cast<double>(bytes) / spent.count();
    std::printf("%-10s %12.0f %14.0f %16.0f %14.1f\n", fmt::format("{} KiB", size >> 10).c_str(),
                static_cast<double>(calls) / spent.count(), static_cast<double>(bytes) / static_cast<double>(calls),
                per_second, per_second * 3600 / 1e6);
  }
  support::log::remove_sink(sink);
  fs::remove_all(root);
  return 0;
}
