// The host's view of a saved-state file written by the Windows program, for
// the end-to-end test of nabri.exe under Wine.
//
//   saved_state_probe seed FILE   write a list of one Chinese task, saved now
//   saved_state_probe show FILE   check that FILE is exactly what the writer
//                                 makes of its own reading, then print
//                                 "input: ..." and one "task: ..." per task

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/calendar.hpp"
#include "persistence/format.hpp"

namespace {

int seed(const char* path) {
    nabri::Task task;
    task.id = nabri::random_uuid_v4();
    task.description = "每天跑步";
    task.days_of_week = {0, 1, 2, 3, 4, 5, 6};
    nabri::SavedState state;
    state.timestamp = nabri::app_now(
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
    state.tasks.push_back(task);
    const auto text = nabri::write_saved_state(state);
    std::ofstream out(path, std::ios::binary);
    if (!text || !(out << *text)) {
        std::cerr << "cannot write " << path << '\n';
        return 1;
    }
    return 0;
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
    std::cerr << "usage: saved_state_probe seed|show FILE\n";
    return 2;
}
