#pragma once

// The texts the view derives from the state, kept free of Qt so they can be
// reasoned about (and tested) on their own.

#include <cstddef>
#include <string>
#include <vector>

#include "core/app.hpp"

namespace nabri::view {

inline constexpr std::string_view kVersion = "0.1.1";

// "Nabri待办清单" + "*" when ready with unsaved changes + " - nabri v0.1.1".
std::string window_title(const Application& app);

// The line under the input row while saves fail: "保存失败，正在重试…", then
// "：" and the system's reason when there is one. Empty when saving works.
std::string save_problem(const Application& app);

// " " for an empty list, "已完成所有任务！" when nothing is open, else "有{n}项待办任务".
std::string count_text(const std::vector<Task>& tasks);

// The message shown when no task passes the filter.
std::string empty_message(Filter filter);

// "n.description" with n = index + 1, preceded by "🎉" when completed.
std::string task_label(std::size_t index, const Task& task);

std::string filter_label(Filter filter);

}  // namespace nabri::view
