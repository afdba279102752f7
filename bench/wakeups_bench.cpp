// Wake-ups of the console on a live line: the real link stack (tty port, poll waiter,
// event loop, link and parser) against glzp-sim over a pseudo-terminal, polling once a
// second and receiving a full report (about 330 characters at 9600 baud) each time.
// Reports the waiter's wake-ups per second; the aim is at most three.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "tests/support/LinkStack.h"
#include "tests/support/SimProcess.h"

namespace {

using namespace glzp;

constexpr platform::Millis kSettle = 3'000;  // the first report has come
constexpr platform::Millis kMeasure = 10'000;

void WakeUpsOnALiveLine(benchmark::State& state) {
  for (auto _ : state) {
    integration::SimProcess sim;
    if (!sim.Started()) {
      state.SkipWithError("glzp-sim did not start");
      return;
    }
    integration::LinkStack stack{sim.Device()};
    stack.Start();
    stack.RunFor(kSettle);
    const int wakeUpsBefore = stack.waiter.wakeUps;
    const int pollsBefore = integration::Count(sim.ReceivedText(), "S\r");
    const platform::Millis start = stack.clock.Now();
    stack.RunFor(kMeasure);
    const double seconds = static_cast<double>(stack.clock.Now() - start) / 1000.0;
    state.counters["wakeups_per_s"] = (stack.waiter.wakeUps - wakeUpsBefore) / seconds;
    state.counters["polls_per_s"] =
        (integration::Count(sim.ReceivedText(), "S\r") - pollsBefore) / seconds;
    state.counters["silent"] = stack.ShowsNoConnection() ? 1 : 0;
  }
}
BENCHMARK(WakeUpsOnALiveLine)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
