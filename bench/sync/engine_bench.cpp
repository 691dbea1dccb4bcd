// The sync engine's own work for one sync that finds nothing changed: the
// engine made from the kept state and the list, the empty listing taken and
// merged, and the state to keep worked out. No server: the listing's answer
// is given as the carrier hands it over. The program does this on a thread
// of its own; on the window's, it would be time the window could not answer
// a key.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench_lists.hpp"
#include "persistence/text_forms.hpp"
#include "sync/engine.hpp"
#include "sync/vtodo.hpp"

namespace {

using namespace nabri;
using namespace nabri::sync;

const TaskList kList{"http://127.0.0.1:5232/alice/tasks/", "待办", ListKind::CalDav, true};
using bench::kToday;
using bench::official;
using bench::tasks;
const UtcInstant kNow = std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + std::chrono::hours{2};

Response listing(std::string token) {
    Response r;
    r.status = 207;
    r.multistatus = Multistatus{{}, std::move(token)};
    return r;
}

// Every task agreed on, each with an ETag, as a first sync leaves them.
SyncState agreed_on(const std::vector<Task>& local) {
    SyncState state{kList.url, "t1", {}};
    std::int64_t key = 0;
    for (const Task& t : local) {
        key += 1024;
        const std::string href = kList.url + to_string(t.id) + ".ics";
        state.tasks.push_back(SyncedTask{t.id, href, to_string(t.id), "\"" + to_string(t.id) + "\"", std::nullopt,
                                         write_todo(t, key, "", kToday, official(), kNow), key, std::nullopt});
    }
    return state;
}

void NothingChanged(benchmark::State& state) {
    const auto local = tasks(static_cast<std::size_t>(state.range(0)));
    const SyncState kept = agreed_on(local);
    for (auto _ : state) {
        SyncEngine engine(kList, kept, local, kToday, official(), kNow);
        if (!std::holds_alternative<Send>(engine.next())) {
            state.SkipWithError("no listing asked for");
            return;
        }
        engine.take(listing("t2"));
        if (!std::holds_alternative<Done>(engine.next()) || !engine.outcome().merge.tasks.empty()) {
            state.SkipWithError("the sync found something to do");
            return;
        }
        benchmark::DoNotOptimize(engine.agreed({}));
    }
    state.counters["tasks"] = static_cast<double>(local.size());
}

BENCHMARK(NothingChanged)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
