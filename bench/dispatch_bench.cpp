// Dispatching 100,000 calls of a trivial command through the fake shell
// backend: the whole road of a call (caller token, name lookup, argument
// decoding, reply) for a command run on the calling thread, and for one run as
// a task on the worker pool. Reports calls per second.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/shell/fake_backend.hpp>

namespace {

namespace commands = orvandel::commands;
namespace json = support::json;

constexpr int kCalls = 100'000;

json::Value args() {
  json::Object o;
  o.insert("projectPath", json::Value("/home/user/Projects/Avatar"));
  return json::Value(std::move(o));
}

commands::CommandResult echo(commands::Invocation& in) {
  auto path = in.args.required_string("projectPath");
  if (!path) return std::unexpected(path.error());
  return json::Value(std::move(*path));
}

void BM_DispatchCallingThread(benchmark::State& state) {
  support::tasks::Pool pool({.name = "bench-worker", .max_threads = 8});
  orvandel::shell::FakeShell shell;
  shell.open_window("main");
  commands::Dispatcher dispatcher(pool);
  // A calling-thread command with a trivial body in place of its own.
  (void)dispatcher.define("util_get_version", echo);
  commands::install_command_handler(*shell.app(), dispatcher);
  const json::Value a = args();
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(shell.call("util_get_version", a));
  }
  state.counters["calls_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kCalls, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DispatchCallingThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DispatchTask(benchmark::State& state) {
  orvandel::shell::FakeShell shell;
  shell.open_window("main");
  auto pool = std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "bench-worker", .max_threads = 8});
  commands::Dispatcher dispatcher(*pool);
  (void)dispatcher.define("project_details", echo);
  commands::install_command_handler(*shell.app(), dispatcher);
  const json::Value a = args();
  std::vector<orvandel::shell::FakeCall> calls;
  calls.reserve(kCalls);
  for (auto _ : state) {
    calls.clear();
    for (int i = 0; i < kCalls; ++i) calls.push_back(shell.call("project_details", a));
    for (const auto& c : calls) benchmark::DoNotOptimize(c.wait());
  }
  pool.reset();  // every task has ended before the dispatcher goes
  state.counters["calls_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kCalls, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DispatchTask)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
