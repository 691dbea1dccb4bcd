#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../core/fixtures.hpp"
#include "texts/view_texts.hpp"

namespace nabri {
namespace {

using enum RepeatType;
using test::scheduled_task;

Task chosen(Schedule schedule, std::int32_t year = 2027) {
    Task t;
    EXPECT_TRUE(assign_schedule(schedule, t, year));
    return t;
}

TEST(ScheduleTexts, KindNamesAndWeekdays) {
    std::string offered;
    for (auto kind : kChoosableKinds) offered += view::schedule_kind_name(kind) + " ";
    EXPECT_EQ(offered, "每天 工作日 每周 每月 每年 不重复 ");
    EXPECT_EQ(view::schedule_kind_name(ScheduleKind::Custom), "自定义");

    std::string week;
    for (std::uint8_t w = 0; w < 8; ++w) week += view::weekday_short_name(w);
    EXPECT_EQ(week, "一二三四五六日");
}

TEST(ScheduleTexts, SummaryOfEachKind) {
    Task made;  // as the application creates it on 14 December 2026
    made.days_of_week = {0, 1, 2, 3, 4, 5, 6};
    made.days_of_month = {14};
    made.exec_day = made.day_of_year = 348;

    const struct {
        Task task;
        std::string summary;
    } cases[] = {
        {made, ""},  // daily rows look as they always did
        {chosen({.kind = ScheduleKind::Daily}), ""},
        {chosen({.kind = ScheduleKind::Weekdays}), "工作日"},
        {chosen({.kind = ScheduleKind::Weekly, .weekdays = {0, 2, 4}}), "每周一、三、五"},
        {chosen({.kind = ScheduleKind::Weekly, .weekdays = {5, 6}}), "每周六、日"},
        {chosen({.kind = ScheduleKind::Monthly, .month_days = {15, 1}}), "每月 1、15 日"},
        {chosen({.kind = ScheduleKind::Monthly, .month_days = {31}}), "每月 31 日"},
        {chosen({.kind = ScheduleKind::Yearly, .month = 3, .day = 1}), "每年 3 月 1 日"},
        {chosen({.kind = ScheduleKind::Yearly, .month = 12, .day = 31}), "每年 12 月 31 日"},
        {chosen({.kind = ScheduleKind::Once}), "不重复"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(view::schedule_summary(c.task, 2027), c.summary);
        EXPECT_EQ(view::schedule_summary(schedule_of(c.task, 2027)), c.summary);
    }
    EXPECT_EQ(view::schedule_summary(Schedule{.kind = ScheduleKind::Custom}), "");
}

Task with_yearly_date(Task task, YearlyDate date) {
    task.yearly_date = date;
    return task;
}

// A custom task names every field that brings it back, read as the due rule reads them.
TEST(ScheduleTexts, CustomSummaryIsComposed) {
    const struct {
        Task task;
        std::int32_t year;
        std::string summary;
    } cases[] = {
        {scheduled_task(true, Week, {0}, {15}, 0, 0), 2027, "每周一 · 每月 15 日"},
        {scheduled_task(true, Month, {0, 1, 2, 3, 4}, {}, 0, 5), 2027, "工作日 · 每年 1 月 5 日"},
        {scheduled_task(true, Week, {0}, {14}, 348, 348), 2026, "每周一 · 每月 14 日 · 每年 12 月 14 日"},
        {scheduled_task(true, Year, {}, {}, 60, 61), 2028, "每年 2 月 29 日 · 每年 3 月 1 日"},
        // Only the execution day counts for a task that does not repeat; its
        // date moves with leap years.
        {scheduled_task(false, Year, {0}, {3}, 100, 60), 2027, "每年 3 月 1 日"},
        {scheduled_task(false, Year, {}, {}, 0, 60), 2028, "每年 2 月 29 日"},
        {scheduled_task(true, Year, {}, {}, 366, 0), 2027, "每年第 366 天"},
        // Numbers no day has are never due, so they are not mentioned.
        {scheduled_task(true, Week, {2, 7}, {0, 5, 32}, 400, 0), 2027, "每周三 · 每月 5 日"},
        {scheduled_task(true, Week, {}, {}, 0, 0), 2027, "不重复"},
        // A yearly date is its own month and day in any year; its ordinal is not read.
        {with_yearly_date(scheduled_task(true, Week, {5}, {}, 61, 0), {3, 1}), 2027, "每周六 · 每年 3 月 1 日"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(schedule_of(c.task, c.year).kind, ScheduleKind::Custom) << c.summary;
        EXPECT_EQ(view::schedule_summary(c.task, c.year), c.summary);
    }
}

// Another app's rule is named as such, whatever nearest schedule stands beside it.
TEST(ScheduleTexts, AnotherAppsRuleSaysWhereItComesFrom) {
    Task task = scheduled_task(true, Week, {0}, {}, 0, 0);
    task.foreign_rule = ForeignRule{{2026, 1, 5}, "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO", {}, {}};
    EXPECT_EQ(view::schedule_summary(task, 2026), "按其他应用的规则重复");
    EXPECT_EQ(view::schedule_button_label(task, 2026), "重复：按其他应用的规则重复");
}

TEST(ScheduleTexts, NextDueLine) {
    EXPECT_EQ(view::next_due_text(CivilDate{2027, 3, 1}), "下次重复：2027 年 3 月 1 日（周一）");
    EXPECT_EQ(view::next_due_text(CivilDate{2028, 12, 31}), "下次重复：2028 年 12 月 31 日（周日）");
    EXPECT_EQ(view::next_due_text(std::nullopt), "不再重复");
}

TEST(ScheduleTexts, TheChineseCalendar) {
    std::vector<std::string> days;
    for (unsigned d : {1U, 9U, 10U, 11U, 19U, 20U, 21U, 29U, 30U, 31U}) days.push_back(view::lunar_day_name(d));
    EXPECT_EQ(days, (std::vector<std::string>{"初一", "初九", "初十", "十一", "十九", "二十", "廿一", "廿九", "三十", ""}));
    EXPECT_EQ(view::lunar_month_name(1), "正月");
    EXPECT_EQ(view::lunar_month_name(11), "冬月");
    EXPECT_EQ(view::lunar_month_name(12), "腊月");
    EXPECT_EQ(view::lunar_month_name(13), "");

    EXPECT_EQ(view::schedule_summary(Schedule{.kind = ScheduleKind::Yearly, .lunar = true, .lunar_month = 8, .lunar_day = 15}),
              "每年农历八月十五");
    EXPECT_EQ(view::schedule_summary(Schedule{.kind = ScheduleKind::Weekdays, .official = true}), "法定工作日");
    EXPECT_EQ(view::next_due_text(CivilDate{2027, 9, 15}, true), "下次重复：2027 年 9 月 15 日（周三，农历八月十五）");
    EXPECT_EQ(view::next_due_text(CivilDate{2023, 4, 5}, true), "下次重复：2023 年 4 月 5 日（周三，农历闰二月十五）");
    EXPECT_EQ(view::lunar_short_month_note(30), "当月只有 29 天时，在廿九重复");
    EXPECT_EQ(view::lunar_short_month_note(29), "");

    const OfficialCalendar official = OfficialCalendar::bundled();
    EXPECT_EQ(view::official_year_note(official, 2026), "");
    EXPECT_EQ(view::official_year_note(official, 2027), "2027 年安排未收录，暂按周一至周五");
    Task task = scheduled_task(true, Week, {0, 1, 2, 3, 4}, {}, 0, 0);
    task.workday_calendar = WorkdayCalendar::Cn;
    EXPECT_EQ(view::schedule_summary(task, 2026, &official), "法定工作日");
    EXPECT_EQ(view::schedule_summary(task, 2027, &official), "法定工作日 · 2027 年安排未收录，暂按周一至周五");
    // Official workdays on other weekdays, and a lunar date beside other days, are composed.
    task.days_of_week = {5};
    EXPECT_EQ(view::schedule_summary(task, 2026), "法定工作日");
    Task lunar = scheduled_task(true, Year, {5}, {}, 268, 0);
    lunar.lunar_date = LunarDate{8, 15};
    EXPECT_EQ(view::schedule_summary(lunar, 2026), "每周六 · 每年农历八月十五");
}

TEST(ScheduleTexts, MonthEndNoteNamesTheDaysSomeMonthsLack) {
    EXPECT_EQ(view::month_end_note({1, 15, 28}), "");
    EXPECT_EQ(view::month_end_note({31}), "当月没有 31 日时，该日跳过");
    EXPECT_EQ(view::month_end_note({31, 1, 29}), "当月没有 29、31 日时，该日跳过");
    EXPECT_EQ(view::leap_day_note(2, 29), "平年在 2 月 28 日重复");
    EXPECT_EQ(view::leap_day_note(2, 28), "");
    EXPECT_EQ(view::leap_day_note(3, 1), "");
}

Task reminded_at(TimeOfDay time, Schedule schedule = {.kind = ScheduleKind::Daily}) {
    Task t = chosen(schedule);
    t.description = "吃药";
    t.remind_time = time;
    t.reminder = true;
    return t;
}

TEST(ReminderTexts, TheRowTheButtonAndTheScreenReader) {
    const Schedule weekly{.kind = ScheduleKind::Weekly, .weekdays = {0, 2, 4}};
    const struct {
        const char* name;
        Task task;
        const char* summary;
        const char* button;
        const char* description;
    } cases[] = {
        {"daily", reminded_at({21, 0, 0, 0}), "21:00 提醒", "提醒：21:00", "21:00 提醒"},
        {"weekly", reminded_at({7, 5, 0, 0}, weekly), "07:05 提醒", "提醒：07:05", "每周一、三、五，07:05 提醒"},
        {"with seconds", reminded_at({0, 0, 30, 0}), "00:00:30 提醒", "提醒：00:00:30", "00:00:30 提醒"},
        {"off", chosen(weekly), "", "提醒", "每周一、三、五"},
        {"off with a time from an old file", [] {
             Task t = reminded_at({7, 30, 9, 500'000'000});
             t.reminder = false;
             return t;
         }(), "", "提醒", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(view::reminder_summary(c.task), c.summary) << c.name;
        EXPECT_EQ(view::reminder_button_label(c.task), c.button) << c.name;
        EXPECT_EQ(view::check_box_description(c.task, 2027), c.description) << c.name;
    }
}

TEST(ReminderTexts, TypedTimes) {
    const struct {
        const char* typed;
        std::optional<TimeOfDay> time;
    } cases[] = {
        {"21:00", TimeOfDay{21, 0, 0, 0}},
        {"7:05", TimeOfDay{7, 5, 0, 0}},
        {"07:05", TimeOfDay{7, 5, 0, 0}},
        {"0:00", TimeOfDay{0, 0, 0, 0}},
        {"23:59", TimeOfDay{23, 59, 0, 0}},
        {" 21:00 ", TimeOfDay{21, 0, 0, 0}},
        {"２１：００", TimeOfDay{21, 0, 0, 0}},  // what a Chinese input method gives
        {"21：00", TimeOfDay{21, 0, 0, 0}},
        {"\u3000９:３０", TimeOfDay{9, 30, 0, 0}},
        {"24:00", std::nullopt},
        {"21:60", std::nullopt},
        {"21:0", std::nullopt},
        {"21:000", std::nullopt},
        {"123:00", std::nullopt},
        {":00", std::nullopt},
        {"2100", std::nullopt},
        {"21.00", std::nullopt},
        {"21:00:00", std::nullopt},
        {"-1:00", std::nullopt},
        {"+9:00", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"晚上9点", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(view::parse_reminder_time(c.typed), c.time) << c.typed;
}

TEST(ReminderTexts, NextReminderLine) {
    EXPECT_EQ(view::next_reminder_text(CivilDate{2026, 12, 14}, {21, 0, 0, 0}), "下次提醒：2026 年 12 月 14 日（周一）21:00");
    EXPECT_EQ(view::next_reminder_text(std::nullopt, {21, 0, 0, 0}), "不再提醒");

    // Today while its time is to come and it is open; else its next day.
    const OfficialCalendar& official = test::kOfficial;
    Task t = reminded_at({21, 0, 0, 0}, {.kind = ScheduleKind::Weekly, .weekdays = {0, 2}});
    const UtcInstant monday_evening = test::utc(2026, 12, 14, 12, 59);  // 20:59 at UTC+08:00
    EXPECT_EQ(next_reminder_day(t, monday_evening, official), (CivilDate{2026, 12, 14}));
    EXPECT_EQ(next_reminder_day(t, monday_evening + std::chrono::minutes{1}, official), (CivilDate{2026, 12, 16}));
    t.completed = true;
    EXPECT_EQ(next_reminder_day(t, monday_evening, official), (CivilDate{2026, 12, 16}));
    t.reminder = false;
    EXPECT_EQ(next_reminder_day(t, monday_evening, official), std::nullopt);
}

TEST(ReminderTexts, NoticeAndNotification) {
    EXPECT_EQ(view::reminder_notice_text("吃药", {21, 0, 0, 0}), "提醒：吃药（21:00）");
    EXPECT_EQ(view::reminder_count_text(3), "3 项提醒");

    const auto fired = [](const char* description, TimeOfDay time) {
        return FiredReminder{{Uuid{}, {2026, 12, 14}, time}, description};
    };
    EXPECT_EQ(view::reminder_notification({fired("吃药", {21, 0, 0, 0})}),
              (view::ReminderNotification{"吃药", "提醒 · 21:00"}));
    EXPECT_EQ(view::reminder_notification(
                  {fired("吃药", {21, 0, 0, 0}), fired("给妈妈打电话", {20, 30, 0, 0}), fired("交周报", {9, 0, 0, 0})}),
              (view::ReminderNotification{"3 项提醒", "吃药（21:00）\n给妈妈打电话（20:30）\n交周报（09:00）"}));
}

TEST(BackupTexts, TitlesNameTheDayAndForTheOthersTheTime) {
    const struct {
        BackupKind kind;
        OffsetDateTime taken;
        std::string title;
    } cases[] = {
        {BackupKind::Daily, {{2026, 3, 2}, {}, 8 * 3600}, "2026 年 3 月 2 日"},
        {BackupKind::BeforeRestore, {{2026, 3, 2}, {9, 5, 0, 0}, 8 * 3600}, "2026 年 3 月 2 日 09:05 恢复前"},
        {BackupKind::Outside, {{2026, 12, 31}, {23, 59, 59, 0}, 8 * 3600}, "2026 年 12 月 31 日 23:59 其他程序修改的版本"},
        {BackupKind::Outside, {{2027, 1, 1}, {0, 0, 0, 0}, 8 * 3600}, "2027 年 1 月 1 日 00:00 其他程序修改的版本"},
        {BackupKind::SyncConflict, {{2026, 12, 18}, {10, 32, 5, 0}, 8 * 3600},
         "2026 年 12 月 18 日 10:32 同步冲突中未采用的版本"},
    };
    for (const auto& c : cases) {
        const Backup backup{c.kind, c.taken, "copy.json"};
        EXPECT_EQ(view::backup_title(backup), c.title);
        EXPECT_EQ(view::restore_question(backup),
                  "用「" + c.title + "」的备份替换当前列表？当前列表会先另存一份，标为“恢复前”。");
    }
}

TEST(SyncTexts, TheStatusLineSaysWhereSyncingStands) {
    const std::pair<SyncStatus, std::string> cases[] = {
        {sync_status::None{}, ""},
        {sync_status::Syncing{}, "正在同步…"},
        // 02:32 UTC is 10:32 at UTC+08:00; the day's turn is at its midnight.
        {sync_status::Synced{test::utc(2026, 12, 14, 2, 32, 59)}, "已同步 10:32"},
        {sync_status::Synced{test::utc(2026, 12, 14, 16, 5)}, "已同步 00:05"},
        {sync_status::Offline{}, "离线：改动会在连接后同步"},
        {sync_status::Failed{"服务器返回 503"}, "同步失败：服务器返回 503"},
    };
    for (const auto& [status, line] : cases) EXPECT_EQ(view::sync_status_line(status), line);
}

TEST(SyncTexts, EachProblemIsSaidDistinctlyWithItsDetail) {
    const std::pair<SyncProblem, std::string> cases[] = {
        {sync_problem::Unreachable{"Host not found"}, "无法连接到服务器，请检查地址和网络（Host not found）"},
        {sync_problem::Unreachable{}, "无法连接到服务器，请检查地址和网络"},
        {sync_problem::BadCredentials{}, "用户名或密码错误"},
        {sync_problem::UntrustedCertificate{"AB:CD"},
         "服务器的证书不受信任。请核对下面的 SHA-256 指纹与服务器上的一致，再决定是否信任。"},
        {sync_problem::NotDav{}, "这个地址既不是 CalDAV 服务，也不是 WebDAV 文件夹"},
        {sync_problem::Refused{403}, "服务器拒绝了请求（HTTP 403）"},
    };
    std::vector<std::string> seen;
    for (const auto& [problem, text] : cases) {
        EXPECT_EQ(view::sync_problem_text(problem), text);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << text;
        seen.push_back(text);
    }
}

TEST(SyncTexts, TheSectionSaysWhereConnectingStands) {
    const SyncSettings settings{"https://dav.example.com/", "li", {"工作", "/work/"}, ""};
    const std::pair<SyncSection, std::string> cases[] = {
        {sync_section::NotConnected{}, ""},
        {sync_section::Connecting{}, "正在连接…"},
        {sync_section::Choosing{"a", "u", "", {{"工作", "/work/"}}}, "选择要同步的列表："},
        {sync_section::Choosing{"a", "u", "", {}}, "服务器上还没有任务列表，可以新建一个。"},
        {sync_section::Choosing{"a", "u", "", {{"工作", "/work/"}}, true}, "正在新建列表…"},
        {sync_section::Connected{}, "已连接：工作"},
        {sync_section::Failed{"a", "u", sync_problem::NotDav{}}, ""},
    };
    for (const auto& [section, note] : cases) EXPECT_EQ(view::sync_section_note(section, settings), note);
}

}  // namespace
}  // namespace nabri
