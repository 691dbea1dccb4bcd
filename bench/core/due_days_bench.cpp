// Re-opening the tasks due since the last save, for absences of a day to a
// century. Goal: the cost does not grow with the absence; it is one summary
// of the days (at most a year of them is looked at) and one pass over the
// tasks, so every row of a table stays within a small factor of the first.

#include <benchmark/benchmark.h>

#include <vector>

#include "core/due.hpp"
#include "sample_states.hpp"

namespace {

using nabri::CivilDate;

// Days away, from Sunday 7 March 2027.
constexpr CivilDate kSaved{2027, 3, 7};

void summary_of_the_days(benchmark::State& state) {
    const CivilDate today = nabri::add_days(kSaved, static_cast<int>(state.range(0)));
    const auto official = nabri::OfficialCalendar::bundled();
    for (auto _ : state) {
        nabri::DueDays days{kSaved, today, official};
        benchmark::DoNotOptimize(days);
    }
}
BENCHMARK(summary_of_the_days)->Arg(1)->Arg(3)->Arg(31)->Arg(365)->Arg(3650)->Arg(36500);

void reopening_ten_thousand_tasks(benchmark::State& state) {
    const CivilDate today = nabri::add_days(kSaved, static_cast<int>(state.range(0)));
    std::vector<nabri::Task> loaded = nabri::test::generated_state(10'000).tasks;
    for (std::size_t i = 0; i < loaded.size(); i += 4) loaded[i].yearly_date = nabri::YearlyDate{3, 1};
    for (auto& task : loaded) task.completed = true;
    const auto official = nabri::OfficialCalendar::bundled();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<nabri::Task> tasks = loaded;
        state.ResumeTiming();
        benchmark::DoNotOptimize(nabri::reset_due_tasks(tasks, kSaved, today, official));
    }
}
BENCHMARK(reopening_ten_thousand_tasks)->Arg(1)->Arg(3)->Arg(31)->Arg(365)->Arg(3650)->Arg(36500)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
