#pragma once

// The texts the view derives from the state, kept free of Qt so they can be
// reasoned about (and tested) on their own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/backup.hpp"
#include "core/official_days.hpp"
#include "core/schedule.hpp"

namespace nabri::view {

// "Nabri待办清单" + "*" when ready with unsaved changes (a change no save
// covers yet, or saves failing) + " - nabri v" + the version.
std::string window_title(const Application& app);

// The line under the input row while saves fail: "保存失败，正在重试…", then
// "：" and the system's reason when there is one. Empty when saving works.
std::string save_problem(const Application& app);

// " " for an empty list, "已完成所有任务！" when nothing is open, else "有{n}项待办任务".
std::string count_text(const std::vector<Task>& tasks);

// The message shown when no task passes the filter.
std::string empty_message(Filter filter);

// "n." with n = index + 1: a task's number in the whole list.
std::string task_number(std::size_t index);

// "n.description" with n = index + 1, preceded by "🎉" when completed.
std::string task_label(std::size_t index, const Task& task);

std::string filter_label(Filter filter);

// The name shown in the theme picker.
std::string theme_name(AppTheme theme);

// ---- Schedules -------------------------------------------------------------

// A kind as the schedule editor offers it: "每天" … "不重复", and "自定义".
std::string schedule_kind_name(ScheduleKind kind);

// "一" … "日" for weekday 0 (Monday) .. 6 (Sunday); empty beyond.
std::string weekday_short_name(std::uint8_t weekday);

// "正月" … "十月", "冬月", "腊月" for lunar month 1..12; empty beyond.
std::string lunar_month_name(unsigned month);

// "初一" … "初十", "十一" … "二十", "廿一" … "廿九", "三十" for lunar day 1..30; empty beyond.
std::string lunar_day_name(unsigned day);

// What a chosen schedule means: "工作日", "法定工作日", "每周一、三、五",
// "每月 1、15 日", "每年 3 月 1 日", "每年农历八月十五", "不重复". Empty for
// 每天, since daily rows look as they always did, and for 自定义, whose text
// only the task itself can give.
std::string schedule_summary(const Schedule& schedule);

// The line under a task's description: the summary of its kind, or for 自定义
// everything that brings it back, e.g. "每周一 · 每月 15 日". Empty for 每天.
// A task that keeps another app's rule: "按其他应用的规则重复".
// A yearly date is the task's own; a bare yearly ordinal is read as a date of
// `year`. With `official`, a 法定工作日 task whose `year` it lacks says so
// after its summary.
std::string schedule_summary(const Task& task, std::int32_t year, const OfficialCalendar* official = nullptr);

// What the editing row's schedule button reads: "重复：" and the summary, or
// the daily kind's name, "重复：每天".
std::string schedule_button_label(const Task& task, std::int32_t year, const OfficialCalendar* official = nullptr);

// "下次重复：2027 年 3 月 1 日（周一）", or "不再重复" when the task is never
// due again. With `lunar`, the day's lunar date too: "（周三，农历八月十五）".
std::string next_due_text(const std::optional<CivilDate>& day, bool lunar = false);

// For 法定工作日 in a year whose arrangement is not known:
// "2027 年安排未收录，暂按周一至周五". Empty when it is.
std::string official_year_note(const OfficialCalendar& official, std::int32_t year);

// For a lunar 三十: where it falls in a month of 29 days. Empty for any other day.
std::string lunar_short_month_note(unsigned day);

// For a monthly choice that holds days some months lack (29–31): the line that
// says those months skip them, "当月没有 30、31 日时，该日跳过". Empty otherwise.
std::string month_end_note(const ByteSet& month_days);

// For a yearly 29 February: "平年在 2 月 28 日重复". Empty for any other date.
std::string leap_day_note(unsigned month, unsigned day);

// ---- Reminders -------------------------------------------------------------

// "21:00"; seconds only when there are any, "21:00:30".
std::string reminder_time_text(const TimeOfDay& time);

// A time typed into the 提醒 choice: H:MM or HH:MM, 0:00 to 23:59, with an
// ASCII or a full-width colon and digits of either width (a Chinese input
// method may give "２１：００"); spaces around it are ignored. None for
// anything else.
std::optional<TimeOfDay> parse_reminder_time(std::string_view typed);

// Beside the schedule summary in the row: "21:00 提醒". Empty when the reminder is off.
std::string reminder_summary(const Task& task);

// The row editor's button: "提醒：21:00", or "提醒" when the reminder is off.
std::string reminder_button_label(const Task& task);

// What screen readers get as the row's check box description: the schedule
// summary and the reminder, "每周一、三、五，21:00 提醒"; either alone when the
// other is empty.
std::string check_box_description(const Task& task, std::int32_t year, const OfficialCalendar* official = nullptr);
// The same from the two texts already made (the row has both on show).
std::string check_box_description(const std::string& schedule_summary, const std::string& reminder_summary);

// The schedule editor's line under "下次重复": "下次提醒：2026 年 12 月 14 日（周一）21:00",
// or "不再提醒" when the task is never due again.
std::string next_reminder_text(const std::optional<CivilDate>& day, const TimeOfDay& time);

// One reminder in the notice under the input: "提醒：吃药（21:00）".
std::string reminder_notice_text(const std::string& description, const TimeOfDay& time);

// Several reminders at once: "3 项提醒".
std::string reminder_count_text(std::size_t count);

// The notification for what fired at once. One: the task's text as the title
// and "提醒 · 21:00" as the text. Several: "3 项提醒" as the title and one
// line a task, "吃药（21:00）", in the order given.
struct ReminderNotification {
    std::string title;
    std::string text;
    friend bool operator==(const ReminderNotification&, const ReminderNotification&) = default;
};
ReminderNotification reminder_notification(const std::vector<FiredReminder>& reminders);

// ---- Backups ---------------------------------------------------------------

// "2026 年 3 月 2 日" for a daily copy; the others add the time and what they
// are: "2026 年 3 月 2 日 11:30 恢复前", "… 11:30 其他程序修改的版本",
// "… 11:30 同步冲突中未采用的版本".
std::string backup_title(const Backup& backup);

// "N 项任务（M 项待办）", or for a copy that cannot be read "无法读取，不能恢复".
std::string backup_contents(const std::optional<TaskCounts>& counts);

// The question before a restore, naming the copy.
std::string restore_question(const Backup& backup);

// "无法恢复：" and the reason.
std::string restore_problem(const std::string& reason);

// ---- Syncing ---------------------------------------------------------------

// The main screen's line: "正在同步…", "已同步 10:32" (at UTC+08:00),
// "离线：改动会在连接后同步", "同步失败：" and the reason. Empty for a list that
// never syncs.
std::string sync_status_line(const SyncStatus& status);

// What the 同步 section says went wrong, each failure in its own words.
std::string sync_problem_text(const SyncProblem& problem);

// The line under the 同步 heading for where connecting stands: "正在连接…",
// "正在新建列表…", "选择要同步的列表：" (or, with no list on the server,
// that one can be made), "已连接：" and the list's name. Empty otherwise.
std::string sync_section_note(const SyncSection& section, const std::optional<SyncSettings>& settings);


}  // namespace nabri::view
