// Whole syncs of the sync engine over the real carrier (Qt Network) against
// a Radicale started on 127.0.0.1 for the run: the first sync of 1,000 tasks
// into an empty list (every one uploaded), and a sync that finds nothing
// changed at 10,000 tasks. Requests per sync are reported beside the time.
//
// The 10,000 resources are written into Radicale's storage folder directly,
// as Nabri would write them, rather than PUT one by one; one sync then
// agrees on them before the timed ones.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench_lists.hpp"
#include "persistence/text_forms.hpp"
#include "server_process.hpp"
#include "sync/discovery.hpp"
#include "sync/engine.hpp"
#include "sync/order.hpp"
#include "sync/vtodo.hpp"

namespace {

using namespace nabri;
using testing_servers::Server;

using bench::kToday;
using bench::official;
using bench::tasks;

UtcInstant now() { return std::chrono::time_point_cast<UtcInstant::duration>(std::chrono::system_clock::now()); }

// Both made in main, and gone before the application is.
Server* server = nullptr;
SyncTransport* carrier = nullptr;

Server& radicale() { return *server; }
SyncTransport& transport() { return *carrier; }

// Runs a conversation or a sync to its end; the requests it sent, or -1 when
// an answer did not come.
template <class Machine>
int drive(Machine& machine) {
    int requests = 0;
    for (;;) {
        const sync::Step step = machine.next();
        if (const auto* send = std::get_if<sync::Send>(&step)) {
            ++requests;
            // The carrier's own silence limit ends a stalled exchange; this is a last resort.
            auto answer = testing_servers::exchange_within(transport(), send->request, 20 * 60'000);
            if (!answer) return -1;
            machine.take(*answer);
        } else if (const auto* wait = std::get_if<sync::Wait>(&step)) {
            QThread::sleep(static_cast<unsigned long>(wait->delay.count()));
        } else {
            return requests;
        }
    }
}

// A new, empty task list on the server.
sync::TaskList new_list() {
    const std::string home = radicale().info().url.toString().toStdString() + testing_servers::kUser + "/";
    sync::MakeCalendar make(home, random_uuid_v4(), "bench");
    if (drive(make) < 0 || make.failure()) return {};
    return make.result();
}

struct Outcome {
    int requests = -1;
    sync::SyncState agreed;
    std::string problem;  // why the sync failed; empty when it did not
};

Outcome sync_once(const sync::TaskList& list, sync::SyncState state, const std::vector<Task>& local) {
    sync::SyncEngine engine(list, std::move(state), local, kToday, official(), now());
    Outcome outcome;
    outcome.requests = drive(engine);
    const auto& result = engine.outcome();
    if (outcome.requests < 0) outcome.problem = "an answer did not come";
    else if (result.failure) outcome.problem = result.failure->detail;
    else if (!result.skipped.empty()) outcome.problem = "skipped " + result.skipped.front();
    if (!outcome.problem.empty()) {
        outcome.requests = -1;
        return outcome;
    }
    outcome.agreed = engine.agreed({});
    return outcome;
}

void report(benchmark::State& state, int requests, std::size_t count) {
    state.counters["requests"] = requests;
    state.counters["tasks"] = static_cast<double>(count);
}

void FirstSync(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<Task> local = tasks(count);
    int requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const sync::TaskList list = new_list();
        state.ResumeTiming();
        const Outcome outcome = sync_once(list, {}, local);
        if (outcome.requests < 0 || outcome.agreed.tasks.size() != count) {
            state.SkipWithError(("the first sync failed: " + outcome.problem).c_str());
            return;
        }
        requests = outcome.requests;
    }
    report(state, requests, count);
}

// The list's resources put into Radicale's folder as Nabri writes them, in
// the places the engine gives the list.
bool fill_storage(const sync::TaskList& list, const std::vector<Task>& local) {
    const QString path = QUrl(QString::fromStdString(list.url)).path();
    const QString folder = radicale().info().dir + QStringLiteral("/collections/collection-root") + path;
    if (!QDir(folder).exists()) return false;
    std::vector<sync::Placed> placed;
    for (const Task& task : local) placed.push_back(sync::Placed{task.id, std::nullopt});
    const auto keys = sync::assign_sort_keys(placed);
    for (std::size_t i = 0; i < local.size(); ++i) {
        QFile file(folder + QString::fromStdString(to_string(local[i].id)) + QStringLiteral(".ics"));
        const std::string text = sync::write_todo(local[i], keys[i], "", kToday, official(), now());
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
            return false;
        }
    }
    return true;
}

void NothingChanged(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<Task> local = tasks(count);
    const sync::TaskList list = new_list();
    if (!fill_storage(list, local)) {
        state.SkipWithError("could not fill the server's folder");
        return;
    }
    // The first sync fetches everything and agrees on it: nothing to write.
    // Radicale reads the files put in its folder for the first time then,
    // which may keep it silent for longer than the carrier waits.
    const auto waits = transport().timeout();
    transport().set_timeout(std::chrono::minutes{10});
    const Outcome first = sync_once(list, {}, local);
    transport().set_timeout(waits);
    if (first.requests < 0 || first.agreed.tasks.size() != count) {
        state.SkipWithError(("the first sync failed: " + first.problem + " (" +
                             std::to_string(first.agreed.tasks.size()) + " agreed)").c_str());
        return;
    }
    int requests = 0;
    for (auto _ : state) {
        const Outcome outcome = sync_once(list, first.agreed, local);
        if (outcome.requests < 0) {
            state.SkipWithError(("the sync failed: " + outcome.problem).c_str());
            return;
        }
        requests = outcome.requests;
    }
    report(state, requests, count);
}

// A first sync takes minutes on a loaded machine: one is enough to see its
// requests and its time.
BENCHMARK(FirstSync)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(NothingChanged)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    auto started = std::make_unique<Server>(QStringLiteral(NABRI_SERVER_HARNESS), QStringLiteral(NABRI_PYTHON),
                                            QStringLiteral("radicale"), false);
    if (!started->running()) {
        std::fprintf(stderr, "Radicale did not start\n");
        return 1;
    }
    server = started.get();
    SyncTransport transport;
    transport.set_account(server->info().url, QString::fromLatin1(testing_servers::kUser),
                          testing_servers::password());
    carrier = &transport;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
