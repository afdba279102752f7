// Throughput of the per-character and per-tick work: the status parser on a full
// report and the incremental repaint of the status table.
#include <benchmark/benchmark.h>

#include <string>

#include "display/StatusTable.h"
#include "link/StatusParser.h"
#include "model/ControllerTable.h"
#include "platform/base/CompilerQuirks.h"
#include "tests/support/FakePlatform.h"

namespace {

using namespace glzp;

// One report of all eight controllers, the clock and the turnout (~330 characters).
// g++ only: its false -Wrestrict in std::string (see CompilerQuirks.h).
GLZP_STRING_RESTRICT_QUIET_BEGIN
std::string FullReport(int step) {
  std::string text;
  for (int c = 1; c <= 8; ++c) {
    text += "R" + std::to_string(c) + ",A" + std::to_string(c + 10) + ",G5,M15,E0,L" +
            std::to_string((c + step) % 16) + ",F3,H10,U0,Y06:3" + std::to_string(c % 10) + ",";
  }
  text += "Z12:34:5" + std::to_string(step % 10) + ",W17\r";
  return text;
}
GLZP_STRING_RESTRICT_QUIET_END

// A parser on a table after start-up, and one report for it.
struct ParserBench {
  ParserBench() { model::InitTables(catalogue, table); }
  model::ParameterCatalogue catalogue;
  model::ControllerTable table;
  link::StatusParser parser{table};
  const std::string report = FullReport(1);
};

void ParseFullReport(benchmark::State& state) {
  ParserBench bench;
  for (auto _ : state) {
    for (char c : bench.report) bench.parser.Handle(c);
    benchmark::DoNotOptimize(bench.table.reportedValue);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench.report.size()));
}
BENCHMARK(ParseFullReport);

// The same report as the receive handler hands it over: in one run.
void ParseFullReportAtOnce(benchmark::State& state) {
  ParserBench bench;
  for (auto _ : state) {
    bench.parser.Feed(bench.report);
    benchmark::DoNotOptimize(bench.table.reportedValue);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench.report.size()));
}
BENCHMARK(ParseFullReportAtOnce);

void IncrementalRefresh(benchmark::State& state) {
  platform::fake::FakePlatform fake;
  platform::EventLoop loop(fake.waiter, fake.clock, fake.serial);
  ui::Ui ui(fake.screen, fake.keyboard, loop);
  model::ControllerTable table;
  model::ParameterCatalogue catalogue;
  display::StatusCells cells;
  model::InitTables(catalogue, table);
  display::InitStatusCells(cells);
  display::RefreshStatusTable(ui, table, cells, true);
  unsigned step = 0;
  for (auto _ : state) {
    // A live table: each tick a locomotive's speed step and the clock change.
    table.reportedValue[1 + step % 8][5] = static_cast<std::int16_t>(step % 16);
    table.reportedClock = "12:34:" + std::to_string(10 + step % 50);
    display::RefreshStatusTable(ui, table, cells, false);
    ++step;
  }
}
BENCHMARK(IncrementalRefresh);

}  // namespace

BENCHMARK_MAIN();
