#include "ui/view_texts.hpp"

#include <algorithm>

namespace nabri::view {

std::string window_title(const Application& app) {
    const auto* ready = std::get_if<Ready>(&app);
    const bool dirty = ready != nullptr && ready->state.dirty;
    std::string title = "Nabri待办清单";
    if (dirty) title += "*";
    title += " - nabri v";
    title += kVersion;
    return title;
}

std::string save_problem(const Application& app) {
    const auto* ready = std::get_if<Ready>(&app);
    if (ready == nullptr || !ready->state.save_error) return {};
    std::string line = "保存失败，正在重试…";
    if (!ready->state.save_error->empty()) line += "：" + *ready->state.save_error;
    return line;
}

std::string count_text(const std::vector<Task>& tasks) {
    if (tasks.empty()) return " ";
    const auto pending = std::count_if(tasks.begin(), tasks.end(), [](const Task& t) { return !t.completed; });
    if (pending == 0) return "已完成所有任务！";
    return "有" + std::to_string(pending) + "项待办任务";
}

std::string empty_message(Filter filter) {
    switch (filter) {
        case Filter::All: return "您还没有创建任务...";
        case Filter::Active: return "您所有任务都完成了!🎉";
        case Filter::Completed: return "您还没有完成一项任务...";
    }
    return {};
}

std::string task_label(std::size_t index, const Task& task) {
    std::string label = task.completed ? "🎉" : "";
    label += std::to_string(index + 1);
    label += '.';
    label += task.description;
    return label;
}

std::string filter_label(Filter filter) {
    switch (filter) {
        case Filter::All: return "所有任务";
        case Filter::Active: return "待办";
        case Filter::Completed: return "已完成";
    }
    return {};
}

}  // namespace nabri::view
