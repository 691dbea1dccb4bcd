// The host's view of a saved-state file written by the Windows program, for
// the end-to-end test of nabri.exe under Wine.
//
//   saved_state_probe seed FILE   write a list of one Chinese task, saved now
//   saved_state_probe sample FILE THEME
//                                 write a list of Chinese, Latin, long, ticked
//                                 and scheduled tasks in theme THEME (0 to 3)
//   saved_state_probe show FILE   check that FILE is exactly what the writer
//                                 makes of its own reading, then print
//                                 "input: ..." and one "task: ..." per task

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/calendar.hpp"
#include "core/schedule.hpp"
#include "persistence/format.hpp"

namespace {

nabri::OffsetDateTime now() {
    return nabri::app_now(std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

int write(const char* path, const nabri::SavedState& state) {
    const auto text = nabri::write_saved_state(state);
    std::ofstream out(path, std::ios::binary);
    if (!text || !(out << *text)) {
        std::cerr << "cannot write " << path << '\n';
        return 1;
    }
    return 0;
}

int seed(const char* path) {
    nabri::Task task;
    task.id = nabri::random_uuid_v4();
    task.description = "每天跑步";
    task.days_of_week = {0, 1, 2, 3, 4, 5, 6};
    nabri::SavedState state;
    state.timestamp = now();
    state.tasks.push_back(task);
    return write(path, state);
}

int sample(const char* path, int theme) {
    if (theme < 0 || theme >= static_cast<int>(nabri::kAllThemes.size())) {
        std::cerr << "no theme " << theme << '\n';
        return 2;
    }
    using nabri::ScheduleKind;
    nabri::SavedState state;
    state.timestamp = now();
    state.selected_theme = nabri::kAllThemes[static_cast<std::size_t>(theme)];
    const auto add = [&](const char* description, bool completed, nabri::Schedule schedule) {
        nabri::Task task;
        task.id = nabri::random_uuid_v4();
        task.description = description;
        task.completed = completed;
        nabri::assign_schedule(schedule, task, 2026);
        state.tasks.push_back(task);
    };
    add("交水电费", false, {.kind = ScheduleKind::Monthly, .month_days = {1, 15}});
    add("Buy milk", true, {});
    add("给妈妈打电话，问问周末要不要一起去公园散步，顺便带上相机拍些照片", false,
        {.kind = ScheduleKind::Weekly, .weekdays = {5, 6}});
    add("背单词 30 个", true, {});
    add("续保车险", false, {.kind = ScheduleKind::Yearly, .month = 3, .day = 1});
    return write(path, state);
}

int show(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    const auto state = nabri::read_saved_state(text);
    if (!state) {
        std::cerr << path << ": not a saved state\n";
        return 1;
    }
    const auto again = nabri::write_saved_state(*state);
    if (!again || *again != text) {
        std::cerr << path << ": not in the writer's exact format\n";
        return 1;
    }
    std::cout << "input: " << state->input_value << '\n';
    for (const auto& task : state->tasks) std::cout << "task: " << task.description << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string{argv[1]} == "seed") return seed(argv[2]);
    if (argc == 3 && std::string{argv[1]} == "show") return show(argv[2]);
    if (argc == 4 && std::string{argv[1]} == "sample") return sample(argv[2], std::atoi(argv[3]));
    std::cerr << "usage: saved_state_probe seed|show FILE, or sample FILE THEME\n";
    return 2;
}
