// Reading and writing the saved-state file at 1,000 / 10,000 / 100,000 tasks,
// each beside its baseline on the same bytes: simdjson's plain parse for
// reading; for writing, the least any crash-safe save must do (write a
// temporary file, fsync, rename, fsync the folder). The ratios are printed at
// the end of the run. Goals: reading within 3x, saving within 1.5x.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <simdjson.h>
#include <string>

#include "persistence/content_hash.hpp"
#include "persistence/format.hpp"
#include "persistence/saved_state_file.hpp"
#include "sample_states.hpp"

namespace {

namespace fs = std::filesystem;

const nabri::SavedState& state_of(std::int64_t tasks) {
    static std::map<std::int64_t, nabri::SavedState> cache;
    auto [it, fresh] = cache.try_emplace(tasks);
    if (fresh) it->second = nabri::test::generated_state(static_cast<std::size_t>(tasks));
    return it->second;
}

const std::string& text_of(std::int64_t tasks) {
    static std::map<std::int64_t, std::string> cache;
    auto [it, fresh] = cache.try_emplace(tasks);
    if (fresh) it->second = *nabri::write_saved_state(state_of(tasks));
    return it->second;
}

nabri::Uuid fixed_id() { return {}; }

// A directory on the same disk as the build, not a RAM-backed /tmp, so fsync costs what it costs.
fs::path bench_dir() {
    static const fs::path dir = [] {
        fs::path d = fs::current_path() / "saved_state_bench.tmp";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

void set_bytes(benchmark::State& state, std::int64_t tasks) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text_of(tasks).size()));
}

void Read(benchmark::State& state) {
    const std::string& text = text_of(state.range(0));
    for (auto _ : state) {
        auto result = nabri::read_saved_state(text, fixed_id);
        if (!result) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(result);
    }
    set_bytes(state, state.range(0));
}

// A small state followed by 160,000 unknown top-level members (about 1.8 MB):
// each key is checked against the ones before it for duplicates.
const std::string& unknown_keys_text() {
    static const std::string text = [] {
        std::string t = *nabri::write_saved_state(nabri::test::generated_state(10));
        std::string members;
        char key[32];
        for (int i = 0; i < 160'000; ++i) {
            std::snprintf(key, sizeof key, ",\"u%06d\":0", i);
            members += key;
        }
        t.insert(t.rfind("\n}"), members);
        return t;
    }();
    return text;
}

void ReadUnknownKeys(benchmark::State& state) {
    const std::string& text = unknown_keys_text();
    for (auto _ : state) {
        auto result = nabri::read_saved_state(text, fixed_id);
        if (!result) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void SimdjsonParse(benchmark::State& state) {
    const simdjson::padded_string padded{text_of(state.range(0))};
    simdjson::dom::parser parser;
    for (auto _ : state) {
        auto doc = parser.parse(padded);
        if (doc.error()) state.SkipWithError("simdjson failed");
        benchmark::DoNotOptimize(doc);
    }
    set_bytes(state, state.range(0));
}

void Format(benchmark::State& state) {
    const nabri::SavedState& saved = state_of(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(nabri::write_saved_state(saved));
    set_bytes(state, state.range(0));
}

// The content hash a save computes over the text it writes.
void Hash(benchmark::State& state) {
    const std::string& text = text_of(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(nabri::content_hash(text));
    set_bytes(state, state.range(0));
}

// The running program's file: lock held, list loaded, as after a start.
struct ProgramFile {
    explicit ProgramFile(const nabri::SavedState& first) {
        const fs::path dir = bench_dir() / "program";
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        fs::create_directories(dir);
        if (nabri::save_saved_state_at(dir / "nabri.json", first, nabri::ExistingFile::Replace)) return;
        file.emplace(dir / "nabri.json");
        if (!std::holds_alternative<nabri::claim::Sole>(file->claim())) file.reset();
        if (file) file->load();
    }
    ~ProgramFile() {
        if (file) file->release();
    }
    std::optional<nabri::SavedStateFile> file;
};

// The whole save as the program makes each one after the day's first: the
// daily copy's check, the outside-change check, the text formatted and hashed
// while it is written to a temporary file, fsync, rename, fsync of the folder.
void Save(benchmark::State& state) {
    const nabri::SavedState& saved = state_of(state.range(0));
    ProgramFile program{saved};
    if (!program.file || program.file->save(saved)) state.SkipWithError("first save failed");  // the day's copy
    for (auto _ : state) {
        if (program.file->save(saved)) state.SkipWithError("save failed");
    }
    set_bytes(state, state.range(0));
}

// The day's first save, which first keeps the file as it was as that day's copy.
void SaveFirstOfDay(benchmark::State& state) {
    nabri::SavedState saved = state_of(state.range(0));
    ProgramFile program{saved};
    if (!program.file) state.SkipWithError("no file");
    for (auto _ : state) {
        saved.timestamp.date = nabri::add_days(saved.timestamp.date, 1);
        if (program.file->save(saved)) state.SkipWithError("save failed");
    }
    set_bytes(state, state.range(0));
}

// The floor of a crash-safe save of the same bytes: a temporary file written
// and fsynced, renamed over the file, the folder fsynced.
void SaveFloor(benchmark::State& state) {
    const std::string& text = text_of(state.range(0));
    const fs::path dir = bench_dir() / "floor";
    fs::create_directories(dir);
    const std::string temporary = (dir / "floor.json.tmp").string();
    const std::string file = (dir / "floor.json").string();
    for (auto _ : state) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                  ::fsync(fd) == 0;
        if (fd >= 0) ok = ::close(fd) == 0 && ok;
        ok = ok && ::rename(temporary.c_str(), file.c_str()) == 0;
        const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = ok && dir_fd >= 0 && ::fsync(dir_fd) == 0;
        if (dir_fd >= 0) ::close(dir_fd);
        if (!ok) state.SkipWithError("floor write failed");
    }
    set_bytes(state, state.range(0));
}

void RawWriteFsync(benchmark::State& state) {
    const std::string& text = text_of(state.range(0));
    const std::string file = (bench_dir() / "raw.json").string();
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0) {
            state.SkipWithError("raw write failed");
        }
        ::close(fd);
    }
    set_bytes(state, state.range(0));
}

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

#define NABRI_SIZES \
    ->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest)
BENCHMARK(Read) NABRI_SIZES;
BENCHMARK(SimdjsonParse) NABRI_SIZES;
BENCHMARK(ReadUnknownKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(Format) NABRI_SIZES;
BENCHMARK(Hash) NABRI_SIZES;
BENCHMARK(Save) NABRI_SIZES->UseRealTime();
BENCHMARK(SaveFirstOfDay) NABRI_SIZES->UseRealTime();
BENCHMARK(SaveFloor) NABRI_SIZES->UseRealTime();
BENCHMARK(RawWriteFsync) NABRI_SIZES->UseRealTime();

// Keeps each run's time per iteration, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // The fastest repetition: the machine's other load only ever adds time.
            const bool kept = run.run_type == Run::RT_Iteration || run.aggregate_name == "min";
            if (kept && !run.error_occurred) {
                // CPU time for the parsers, wall time for the writers (which wait for the disk).
                const double time = run.run_name.str().find("real_time") != std::string::npos
                                        ? run.GetAdjustedRealTime()
                                        : run.GetAdjustedCPUTime();
                const auto [it, fresh] = seconds_.try_emplace(run.run_name.str(), time);
                if (!fresh) it->second = std::min(it->second, time);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratios() const {
        std::printf("\n%-8s %28s %28s %28s\n", "tasks", "read / simdjson (goal <= 3)", "save / floor (goal <= 1.5)",
                    "first of day / floor");
        for (const char* n : {"1000", "10000", "100000"}) {
            std::printf("%-8s %28s %28s %28s\n", n, ratio("Read/", "SimdjsonParse/", n).c_str(),
                        ratio("Save/", "SaveFloor/", n, "/real_time").c_str(),
                        ratio("SaveFirstOfDay/", "SaveFloor/", n, "/real_time").c_str());
        }
    }

private:
    std::string ratio(const std::string& a, const std::string& b, const std::string& n,
                      const std::string& suffix = "") const {
        const auto x = seconds_.find(a + n + suffix);
        const auto y = seconds_.find(b + n + suffix);
        if (x == seconds_.end() || y == seconds_.end() || y->second == 0) return "-";
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.2f", x->second / y->second);
        return buffer;
    }

    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    std::error_code ignored;
    fs::remove_all(bench_dir(), ignored);
    benchmark::Shutdown();
}
