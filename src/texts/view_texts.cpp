#include "texts/view_texts.hpp"

#include <algorithm>
#include <array>

#include "core/due.hpp"
#include "core/lunar.hpp"
#include "core/overloaded.hpp"
#include "core/reminders.hpp"
#include "core/version.hpp"

namespace nabri::view {

std::string window_title(const Application& app) {
    const auto* ready = std::get_if<Ready>(&app);
    const bool dirty = ready != nullptr && has_unsaved_changes(ready->state);
    std::string title = "Nabri待办清单";
    if (dirty) title += "*";
    title += " - nabri v";
    title += kVersion;
    return title;
}

std::string save_problem(const Application& app) {
    const auto* ready = std::get_if<Ready>(&app);
    const SaveFailure* failure = ready != nullptr ? failure_of(ready->state.save) : nullptr;
    if (failure == nullptr) return {};
    std::string line = "保存失败，正在重试…";
    if (!failure->reason.empty()) line += "：" + failure->reason;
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

std::string task_number(std::size_t index) { return std::to_string(index + 1) + "."; }

std::string task_label(std::size_t index, const Task& task) {
    std::string label = task.completed ? "🎉" : "";
    label += task_number(index);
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

std::string theme_name(AppTheme theme) {
    switch (theme) {
        case AppTheme::Light: return "浅色";
        case AppTheme::Dark: return "深色";
        case AppTheme::CatppuccinMocha: return "卡布奇诺抹茶";
        case AppTheme::Ferra: return "锈色";
    }
    return {};
}

// ---- Schedules -------------------------------------------------------------

std::string schedule_kind_name(ScheduleKind kind) {
    switch (kind) {
        case ScheduleKind::Daily: return "每天";
        case ScheduleKind::Weekdays: return "工作日";
        case ScheduleKind::Weekly: return "每周";
        case ScheduleKind::Monthly: return "每月";
        case ScheduleKind::Yearly: return "每年";
        case ScheduleKind::Once: return "不重复";
        case ScheduleKind::Custom: return "自定义";
    }
    return {};
}

std::string weekday_short_name(std::uint8_t weekday) {
    static constexpr std::array<std::string_view, 7> kNames{"一", "二", "三", "四", "五", "六", "日"};
    return weekday < kNames.size() ? std::string{kNames[weekday]} : std::string{};
}

namespace {

constexpr std::string_view kListSeparator = "、";

// "每周一、三、五"; weekdays beyond Sunday never match a day and are left out.
std::string weekly_text(const ByteSet& weekdays) {
    std::string text;
    weekdays.for_each([&](std::uint8_t w) {
        if (w > 6) return;
        text += text.empty() ? "每周" : kListSeparator;
        text += weekday_short_name(w);
    });
    return text;
}

// "每月 1、15 日"; numbers no month has are left out.
std::string monthly_text(const ByteSet& month_days) {
    std::string days;
    month_days.for_each([&](std::uint8_t d) {
        if (d < 1 || d > 31) return;
        if (!days.empty()) days += kListSeparator;
        days += std::to_string(d);
    });
    return days.empty() ? std::string{} : "每月 " + days + " 日";
}

std::string yearly_text(unsigned month, unsigned day) {
    return "每年 " + std::to_string(month) + " 月 " + std::to_string(day) + " 日";
}

std::string lunar_yearly_text(const LunarDate& date) {
    return "每年农历" + lunar_month_name(date.month) + lunar_day_name(date.day);
}

constexpr std::string_view kOfficialWorkdays = "法定工作日";

// An ordinal read in `year`: its date there, or, for 366 in a common year, the
// ordinal itself (it comes back in leap years only). Ordinals no year has say nothing.
std::string ordinal_text(std::int32_t year, std::uint16_t ordinal) {
    if (const auto date = date_of_ordinal(year, ordinal)) return yearly_text(date->month, date->day);
    if (ordinal == 366) return "每年第 366 天";
    return {};
}

// Everything the due rule brings the task back for, in its order.
std::string composed_summary(const Task& task, std::int32_t year) {
    const DueReasons reasons = due_reasons(task);
    std::vector<std::string> parts;
    const auto add = [&](std::string part) {
        if (!part.empty()) parts.push_back(std::move(part));
    };
    if (reasons.official_workdays) add(std::string{kOfficialWorkdays});
    add(reasons.weekdays == kWorkWeek ? schedule_kind_name(ScheduleKind::Weekdays) : weekly_text(reasons.weekdays));
    add(monthly_text(reasons.month_days));
    if (reasons.lunar_date) {
        add(lunar_yearly_text(*reasons.lunar_date));
    } else {
        add(reasons.date ? yearly_text(reasons.date->month, reasons.date->day) : ordinal_text(year, reasons.ordinal));
    }
    add(ordinal_text(year, reasons.execution_ordinal));

    if (parts.empty()) return schedule_kind_name(ScheduleKind::Once);  // never due again
    std::string text = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) text += " · " + parts[i];
    return text;
}

}  // namespace

std::string schedule_summary(const Schedule& schedule) {
    switch (schedule.kind) {
        case ScheduleKind::Daily:
        case ScheduleKind::Custom: return {};
        case ScheduleKind::Weekdays:
            return schedule.official ? std::string{kOfficialWorkdays} : schedule_kind_name(schedule.kind);
        case ScheduleKind::Once: return schedule_kind_name(schedule.kind);
        case ScheduleKind::Weekly: return weekly_text(schedule.weekdays);
        case ScheduleKind::Monthly: return monthly_text(schedule.month_days);
        case ScheduleKind::Yearly:
            if (schedule.lunar) return lunar_yearly_text(LunarDate{schedule.lunar_month, schedule.lunar_day});
            return yearly_text(schedule.month, schedule.day);
    }
    return {};
}

std::string schedule_summary(const Task& task, std::int32_t year, const OfficialCalendar* official) {
    if (task.foreign_rule) return "按其他应用的规则重复";
    const Schedule schedule = schedule_of(task, year);
    std::string text =
        schedule.kind == ScheduleKind::Custom ? composed_summary(task, year) : schedule_summary(schedule);
    if (official != nullptr && task.is_repeat && task.workday_calendar) {
        const std::string note = official_year_note(*official, year);
        if (!note.empty()) text += " · " + note;
    }
    return text;
}

std::string lunar_month_name(unsigned month) {
    static constexpr std::array<std::string_view, 12> kNames{"正月", "二月", "三月", "四月", "五月", "六月",
                                                             "七月", "八月", "九月", "十月", "冬月", "腊月"};
    return month >= 1 && month <= 12 ? std::string{kNames[month - 1]} : std::string{};
}

std::string lunar_day_name(unsigned day) {
    static constexpr std::array<std::string_view, 10> kDigits{"十", "一", "二", "三", "四",
                                                              "五", "六", "七", "八", "九"};
    if (day < 1 || day > 30) return {};
    if (day == 10) return "初十";
    if (day == 20) return "二十";
    if (day == 30) return "三十";
    static constexpr std::array<std::string_view, 3> kTens{"初", "十", "廿"};
    return std::string{kTens[day / 10]} + std::string{kDigits[day % 10]};
}

std::string official_year_note(const OfficialCalendar& official, std::int32_t year) {
    if (official.covers(year)) return {};
    return std::to_string(year) + " 年安排未收录，暂按周一至周五";
}

std::string lunar_short_month_note(unsigned day) {
    return day == 30 ? "当月只有 29 天时，在廿九重复" : std::string{};
}

std::string schedule_button_label(const Task& task, std::int32_t year, const OfficialCalendar* official) {
    const std::string summary = schedule_summary(task, year, official);
    return "重复：" + (summary.empty() ? schedule_kind_name(ScheduleKind::Daily) : summary);
}

namespace {

// "2027 年 3 月 1 日（周一", the parenthesis left open for more.
std::string date_and_weekday(const CivilDate& day) {
    return std::to_string(day.year) + " 年 " + std::to_string(day.month) + " 月 " + std::to_string(day.day) +
           " 日（周" + weekday_short_name(weekday_number(day));
}

}  // namespace

std::string next_due_text(const std::optional<CivilDate>& day, bool lunar) {
    if (!day) return "不再重复";
    std::string text = "下次重复：" + date_and_weekday(*day);
    if (const auto lunar_day = lunar ? lunar_day_of(*day) : std::nullopt) {
        text += "，农历" + std::string{lunar_day->leap ? "闰" : ""} + lunar_month_name(lunar_day->month) +
                lunar_day_name(lunar_day->day);
    }
    return text + "）";
}

namespace {

// Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict for a
// literal + std::string, and the Windows release treats warnings as errors.
void append_two_digits(std::string& text, unsigned value) {
    if (value < 10) text += '0';
    text += std::to_string(value);
}


// The description and time of one reminder: "吃药（21:00）".
std::string reminder_line(const std::string& description, const TimeOfDay& time) {
    return description + "（" + reminder_time_text(time) + "）";
}

}  // namespace

std::string reminder_time_text(const TimeOfDay& time) {
    std::string text;
    append_two_digits(text, time.hour % 100);
    text += ':';
    append_two_digits(text, time.minute % 100);
    if (time.second != 0) {
        text += ':';
        append_two_digits(text, time.second % 100);
    }
    return text;
}

std::optional<TimeOfDay> parse_reminder_time(std::string_view typed) {
    // Full-width forms are three bytes in UTF-8: U+FF10..U+FF19 are EF BC 90..99,
    // U+FF1A (the colon) is EF BC 9A, U+3000 (the ideographic space) E3 80 80.
    std::string plain;
    for (std::size_t i = 0; i < typed.size();) {
        const auto at = [&](std::size_t k) { return static_cast<unsigned char>(typed[i + k]); };
        if (i + 2 < typed.size() && at(0) == 0xEF && at(1) == 0xBC && at(2) >= 0x90 && at(2) <= 0x9A) {
            plain += at(2) == 0x9A ? ':' : static_cast<char>('0' + (at(2) - 0x90));
            i += 3;
        } else if (i + 2 < typed.size() && at(0) == 0xE3 && at(1) == 0x80 && at(2) == 0x80) {
            plain += ' ';
            i += 3;
        } else {
            plain += typed[i];
            ++i;
        }
    }
    const auto first = plain.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    const std::string_view text = std::string_view{plain}.substr(first, plain.find_last_not_of(' ') + 1 - first);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon < 1 || colon > 2 || text.size() != colon + 3) return std::nullopt;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (k != colon && !digit(text[k])) return std::nullopt;
    }
    unsigned hour = 0;
    for (std::size_t k = 0; k < colon; ++k) hour = hour * 10 + static_cast<unsigned>(text[k] - '0');
    const auto minute = static_cast<unsigned>((text[colon + 1] - '0') * 10 + (text[colon + 2] - '0'));
    if (hour > 23 || minute > 59) return std::nullopt;
    return TimeOfDay{static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute), 0, 0};
}

std::string reminder_summary(const Task& task) {
    const auto time = reminder_time(task);
    return time ? reminder_time_text(*time) + " 提醒" : std::string{};
}

std::string reminder_button_label(const Task& task) {
    const auto time = reminder_time(task);
    std::string label{"提醒"};
    if (time) {
        label += "：";
        label += reminder_time_text(*time);
    }
    return label;
}

std::string check_box_description(const Task& task, std::int32_t year, const OfficialCalendar* official) {
    return check_box_description(schedule_summary(task, year, official), reminder_summary(task));
}

std::string check_box_description(const std::string& schedule_summary, const std::string& reminder_summary) {
    std::string text = schedule_summary;
    if (!text.empty() && !reminder_summary.empty()) text += "，";
    text += reminder_summary;
    return text;
}

std::string next_reminder_text(const std::optional<CivilDate>& day, const TimeOfDay& time) {
    if (!day) return "不再提醒";
    return "下次提醒：" + date_and_weekday(*day) + "）" + reminder_time_text(time);
}

std::string reminder_notice_text(const std::string& description, const TimeOfDay& time) {
    return "提醒：" + reminder_line(description, time);
}

std::string reminder_count_text(std::size_t count) { return std::to_string(count) + " 项提醒"; }

ReminderNotification reminder_notification(const std::vector<FiredReminder>& reminders) {
    if (reminders.size() == 1) {
        return {reminders.front().description, "提醒 · " + reminder_time_text(reminders.front().notice.time)};
    }
    ReminderNotification notification{reminder_count_text(reminders.size()), {}};
    for (const FiredReminder& reminder : reminders) {
        if (!notification.text.empty()) notification.text += "\n";
        notification.text += reminder_line(reminder.description, reminder.notice.time);
    }
    return notification;
}

std::string month_end_note(const ByteSet& month_days) {
    std::string days;
    for (std::uint8_t d = 29; d <= 31; ++d) {
        if (!month_days.contains(d)) continue;
        if (!days.empty()) days += kListSeparator;
        days += std::to_string(d);
    }
    return days.empty() ? std::string{} : "当月没有 " + days + " 日时，该日跳过";
}

std::string leap_day_note(unsigned month, unsigned day) {
    return month == 2 && day == 29 ? "平年在 2 月 28 日重复" : std::string{};
}

std::string backup_title(const Backup& backup) {
    const CivilDate& day = backup.taken.date;
    std::string title = std::to_string(day.year);
    title += " 年 ";
    title += std::to_string(day.month);
    title += " 月 ";
    title += std::to_string(day.day);
    title += " 日";
    if (backup.kind == BackupKind::Daily) return title;
    title += ' ';
    append_two_digits(title, backup.taken.time.hour);
    title += ':';
    append_two_digits(title, backup.taken.time.minute);
    switch (backup.kind) {
        case BackupKind::BeforeRestore: title += " 恢复前"; break;
        case BackupKind::SyncConflict: title += " 同步冲突中未采用的版本"; break;
        case BackupKind::Daily:
        case BackupKind::Outside: title += " 其他程序修改的版本"; break;
    }
    return title;
}

std::string backup_contents(const std::optional<TaskCounts>& counts) {
    if (!counts) return "无法读取，不能恢复";
    return std::to_string(counts->tasks) + " 项任务（" + std::to_string(counts->open) + " 项待办）";
}

std::string restore_question(const Backup& backup) {
    return "用「" + backup_title(backup) + "」的备份替换当前列表？当前列表会先另存一份，标为“恢复前”。";
}

std::string restore_problem(const std::string& reason) { return "无法恢复：" + reason; }

std::string sync_status_line(const SyncStatus& status) {
    return std::visit(Overloaded{
                          [](const sync_status::None&) { return std::string{}; },
                          [](const sync_status::Syncing&) { return std::string{"正在同步…"}; },
                          [](const sync_status::Synced& s) {
                              const TimeOfDay time = app_now(s.at).time;
                              std::string line = "已同步 ";
                              append_two_digits(line, time.hour);
                              line += ':';
                              append_two_digits(line, time.minute);
                              return line;
                          },
                          [](const sync_status::Offline&) { return std::string{"离线：改动会在连接后同步"}; },
                          [](const sync_status::Failed& f) { return "同步失败：" + f.reason; },
                      },
                      status);
}

std::string sync_problem_text(const SyncProblem& problem) {
    return std::visit(
        Overloaded{
            [](const sync_problem::Unreachable& p) {
                std::string text = "无法连接到服务器，请检查地址和网络";
                if (!p.detail.empty()) text += "（" + p.detail + "）";
                return text;
            },
            [](const sync_problem::BadCredentials&) { return std::string{"用户名或密码错误"}; },
            [](const sync_problem::UntrustedCertificate&) {
                return std::string{"服务器的证书不受信任。请核对下面的 SHA-256 指纹与服务器上的一致，再决定是否信任。"};
            },
            [](const sync_problem::NotDav&) {
                return std::string{"这个地址既不是 CalDAV 服务，也不是 WebDAV 文件夹"};
            },
            [](const sync_problem::Refused& p) { return "服务器拒绝了请求（HTTP " + std::to_string(p.status) + "）"; },
        },
        problem);
}

std::string sync_section_note(const SyncSection& section, const std::optional<SyncSettings>& settings) {
    return std::visit(Overloaded{
                          [](const sync_section::Connecting&) { return std::string{"正在连接…"}; },
                          [](const sync_section::Choosing& c) {
                              if (c.creating) return std::string{"正在新建列表…"};
                              return std::string{c.lists.empty() ? "服务器上还没有任务列表，可以新建一个。"
                                                                 : "选择要同步的列表："};
                          },
                          [&](const sync_section::Connected&) {
                              return settings ? "已连接：" + settings->list.name : std::string{};
                          },
                          [](const auto&) { return std::string{}; },
                      },
                      section);
}

}  // namespace nabri::view
