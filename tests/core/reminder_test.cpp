#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/reminders.hpp"
#include "fixtures.hpp"

namespace nabri {
namespace {

using test::FakeServices;

// An instant given at UTC+08:00, as the person reads the clock.
UtcInstant at(int y, unsigned m, unsigned d, int hh, int mm, int ss = 0) {
    return test::utc(y, m, d, hh, mm, ss) - kAppOffset;
}

Task reminded(const char* description, std::uint8_t id, TimeOfDay time = {21, 0, 0, 0}) {
    Task t;
    t.id.bytes[0] = id;
    t.description = description;
    t.days_of_week = kWholeWeek;
    t.remind_time = time;
    t.reminder = true;
    return t;
}

// The reminders shown by one update, by description; empty when none.
std::vector<std::string> shown(const Effects& effects) {
    std::vector<std::string> out;
    for (const Effect& e : effects) {
        if (const auto* show = std::get_if<effect::ShowReminders>(&e)) {
            EXPECT_TRUE(out.empty()) << "one notification per update";
            for (const FiredReminder& r : show->reminders) out.push_back(r.description);
        }
    }
    return out;
}

using Names = std::vector<std::string>;

Task task_named_with_id(const char* description, std::uint8_t id) {
    Task t = reminded(description, id);
    t.reminder = false;
    t.remind_time = {};
    return t;
}

// The program runs with a list saved the same day; every step hands the clock in.
struct Reminders : ::testing::Test {
    FakeServices fake;
    Application app = Loading{};
    // What the last SaveReminderRecords asked to keep: the file beside the list.
    std::optional<ReminderRecords> kept;

    AppState& state() { return std::get<Ready>(app).state; }

    Effects run(Message message, UtcInstant now) {
        fake.now = now;
        Effects effects = update(app, std::move(message), fake.services());
        for (const Effect& e : effects) {
            if (const auto* save = std::get_if<effect::SaveReminderRecords>(&e)) kept = save->records;
        }
        return effects;
    }

    // Starts (or restarts) on the tasks with the records kept so far.
    Effects start(UtcInstant now, std::vector<Task> tasks) {
        app = Loading{};
        SavedState saved;
        saved.timestamp = app_now(now);
        saved.tasks = std::move(tasks);
        StartupEnvironment environment;
        if (kept) environment.reminder_records = *kept;
        return run(msg::Loaded{saved, environment}, now);
    }
    Names beat(UtcInstant now) { return shown(run(msg::ClockChecked{now}, now)); }
    Names started(UtcInstant now, std::vector<Task> tasks) { return shown(start(now, std::move(tasks))); }

    std::size_t index_of(const char* description) {
        for (std::size_t i = 0; i < state().tasks.size(); ++i) {
            if (state().tasks[i].description == description) return i;
        }
        ADD_FAILURE() << description;
        return 0;
    }
    Effects tick(const char* description, UtcInstant now) {
        return run(msg::TaskChanged{index_of(description), task_msg::CompletionToggled{true}}, now);
    }
    Names notices() {
        Names out;
        for (const ReminderNotice& n : state().reminder_notices) {
            for (const Task& t : state().tasks) {
                if (t.id == n.task) out.push_back(t.description);
            }
        }
        return out;
    }
};

// 14 December 2026 is a Monday.
TEST_F(Reminders, FireOnceAtTheirTime) {
    const struct {
        const char* name;
        TimeOfDay time;
        UtcInstant before;  // a beat just before: nothing
        UtcInstant fires;   // the first beat at or after the time
        UtcInstant after;   // a later beat the same day: nothing again
    } cases[] = {
        {"evening", {21, 0, 0, 0}, at(2026, 12, 14, 20, 59, 59), at(2026, 12, 14, 21, 0, 0), at(2026, 12, 14, 21, 0, 30)},
        {"beat 29 s late", {21, 0, 0, 0}, at(2026, 12, 14, 20, 59, 31), at(2026, 12, 14, 21, 0, 29), at(2026, 12, 14, 23, 59, 59)},
        {"odd minute", {7, 45, 0, 0}, at(2026, 12, 14, 7, 44, 59), at(2026, 12, 14, 7, 45, 10), at(2026, 12, 14, 12, 0, 0)},
        {"midnight", {0, 0, 0, 0}, at(2026, 12, 14, 23, 59, 59), at(2026, 12, 15, 0, 0, 0), at(2026, 12, 15, 0, 0, 30)},
        {"last minute", {23, 59, 0, 0}, at(2026, 12, 14, 23, 58, 59), at(2026, 12, 14, 23, 59, 30), at(2026, 12, 14, 23, 59, 59)},
        {"with seconds", {21, 0, 30, 0}, at(2026, 12, 14, 21, 0, 29), at(2026, 12, 14, 21, 0, 30), at(2026, 12, 14, 21, 1, 0)},
    };
    for (const auto& c : cases) {
        kept.reset();
        // (A start after midnight fires the day's 00:00 as missed.)
        started(c.before - std::chrono::minutes{1}, {reminded("吃药", 1, c.time)});
        EXPECT_EQ(beat(c.before), Names{}) << c.name;
        EXPECT_EQ(beat(c.fires), Names{"吃药"}) << c.name;
        EXPECT_EQ(beat(c.after), Names{}) << c.name;
        EXPECT_EQ(notices(), Names{"吃药"}) << c.name;
    }
}

// What fired is written before it is shown, in that order, in one update.
TEST_F(Reminders, TheRecordIsSavedBeforeTheReminderIsShown) {
    started(at(2026, 12, 14, 20, 0), {reminded("吃药", 1)});
    const Effects effects = run(msg::ClockChecked{at(2026, 12, 14, 21, 0)}, at(2026, 12, 14, 21, 0));
    ASSERT_EQ(effects.size(), 2U);
    const auto* save = std::get_if<effect::SaveReminderRecords>(&effects[0]);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->records, (ReminderRecords{{reminded("", 1).id, {2026, 12, 14}, {21, 0, 0, 0}, std::nullopt}}));
    const auto* show = std::get_if<effect::ShowReminders>(&effects[1]);
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->reminders,
              (std::vector<FiredReminder>{{{reminded("", 1).id, {2026, 12, 14}, {21, 0, 0, 0}}, "吃药"}}));
    // The list file is not touched: the records live apart from it.
    EXPECT_FALSE(state().dirty);
}

TEST_F(Reminders, NotForATaskTickedBeforeTheTimeOrWithTheReminderOff) {
    Task off = reminded("off", 2);
    off.reminder = false;  // as every task of a file from before reminders, whatever its remind_time
    Task not_today = reminded("not today", 3);
    not_today.days_of_week = {1};  // Tuesdays
    started(at(2026, 12, 14, 20, 0), {reminded("吃药", 1), off, not_today});
    tick("吃药", at(2026, 12, 14, 20, 59));
    EXPECT_EQ(beat(at(2026, 12, 14, 21, 0)), Names{});
    EXPECT_EQ(beat(at(2026, 12, 14, 23, 0)), Names{});
    EXPECT_EQ(beat(at(2026, 12, 15, 21, 0)), (Names{"吃药", "not today"}));  // re-opened on Tuesday
}

// Several missed at once (the computer asleep, or the program closed) make one
// notification, in list order, as long as it is still their day.
TEST_F(Reminders, MissedOnesFireOnceTogetherOnTheirDay) {
    const std::vector<Task> tasks{reminded("a", 1, {21, 0, 0, 0}), reminded("b", 2, {21, 30, 0, 0}),
                                  reminded("later", 3, {23, 0, 0, 0}), reminded("c", 4, {20, 0, 0, 0})};
    const struct {
        const char* name;
        bool restart;      // closed rather than asleep
        UtcInstant wake;
        Names fired;
    } cases[] = {
        {"asleep", false, at(2026, 12, 14, 22, 10), {"a", "b", "c"}},
        {"closed", true, at(2026, 12, 14, 22, 10), {"a", "b", "c"}},
        {"asleep past midnight", false, at(2026, 12, 15, 7, 0), {}},
        {"closed past midnight", true, at(2026, 12, 15, 7, 0), {}},
    };
    for (const auto& c : cases) {
        kept.reset();
        started(at(2026, 12, 14, 19, 0), tasks);
        EXPECT_EQ(beat(at(2026, 12, 14, 19, 59, 50)), Names{}) << c.name;
        EXPECT_EQ(c.restart ? started(c.wake, tasks) : beat(c.wake), c.fired) << c.name;
        EXPECT_EQ(beat(c.wake + std::chrono::seconds{30}), Names{}) << c.name;
        EXPECT_EQ(notices(), c.fired) << c.name;
    }
}

// Asleep over midnight: the day before is dropped, the new day's come in time.
TEST_F(Reminders, ADayChangeBetweenDropsTheEarlierDay) {
    started(at(2026, 12, 14, 20, 0), {reminded("吃药", 1), reminded("early", 2, {6, 0, 0, 0})});
    EXPECT_EQ(beat(at(2026, 12, 15, 6, 30)), Names{"early"});
    EXPECT_EQ(beat(at(2026, 12, 15, 20, 59, 59)), Names{});
    EXPECT_EQ(beat(at(2026, 12, 15, 21, 0, 0)), Names{"吃药"});
}

// A restart, a kill or a second start reads what was recorded: nothing fires twice.
TEST_F(Reminders, ARestartAfterFiringFiresNothingAgain) {
    const std::vector<Task> tasks{reminded("吃药", 1), reminded("later", 2, {21, 3, 0, 0})};
    started(at(2026, 12, 14, 20, 59), tasks);
    EXPECT_EQ(beat(at(2026, 12, 14, 21, 0, 10)), Names{"吃药"});
    EXPECT_EQ(started(at(2026, 12, 14, 21, 5), tasks), Names{"later"});
    EXPECT_EQ(started(at(2026, 12, 14, 21, 6), tasks), Names{});
    // Without the records (the file lost) the reminder counts as missed.
    kept.reset();
    EXPECT_EQ(started(at(2026, 12, 14, 21, 7), tasks), (Names{"吃药", "later"}));
}

TEST_F(Reminders, SnoozeBringsItBackTenMinutesLaterOnce) {
    started(at(2026, 12, 14, 20, 59), {reminded("吃药", 1), reminded("other", 2)});
    EXPECT_EQ(beat(at(2026, 12, 14, 21, 0)), (Names{"吃药", "other"}));
    const Effects snoozed = run(msg::ReminderSnoozed{reminded("", 1).id}, at(2026, 12, 14, 21, 2));
    ASSERT_EQ(snoozed.size(), 1U);  // the records only: the list file is not saved
    ASSERT_TRUE(std::holds_alternative<effect::SaveReminderRecords>(snoozed[0]));
    EXPECT_EQ(kept->front().snoozed_until, at(2026, 12, 14, 21, 12));
    EXPECT_EQ(notices(), Names{"other"});

    EXPECT_EQ(beat(at(2026, 12, 14, 21, 11, 59)), Names{});
    EXPECT_EQ(beat(at(2026, 12, 14, 21, 12, 0)), Names{"吃药"});
    EXPECT_EQ(beat(at(2026, 12, 14, 21, 30)), Names{});
    EXPECT_EQ(notices(), (Names{"other", "吃药"}));
}

TEST_F(Reminders, ASnoozeOutlivesARestartButNotATickOrItsDay) {
    const std::vector<Task> tasks{reminded("吃药", 1, {23, 55, 0, 0})};
    const struct {
        const char* name;
        bool ticked;
        UtcInstant next;  // the first beat, or the restart, after the snooze ends
        bool restart;
        Names fired;
    } cases[] = {
        {"restart before it ends", false, at(2026, 12, 15, 0, 6), true, {"吃药"}},
        {"past midnight", false, at(2026, 12, 15, 0, 5, 5), false, {"吃药"}},
        {"ticked meanwhile", true, at(2026, 12, 15, 0, 5, 5), false, {}},
        {"asleep to the next morning", false, at(2026, 12, 16, 7, 0), false, {}},
    };
    for (const auto& c : cases) {
        kept.reset();
        started(at(2026, 12, 14, 23, 50), tasks);
        EXPECT_EQ(beat(at(2026, 12, 14, 23, 55)), Names{"吃药"}) << c.name;
        run(msg::ReminderSnoozed{tasks[0].id}, at(2026, 12, 14, 23, 55, 5));
        if (c.ticked) tick("吃药", at(2026, 12, 14, 23, 58));
        EXPECT_EQ(c.restart ? started(c.next, tasks) : beat(c.next), c.fired) << c.name;
        EXPECT_EQ(beat(c.next + std::chrono::minutes{1}), Names{}) << c.name;
    }
}

// Setting the clock back fires nothing that fired already, on the same day or
// on days before.
TEST_F(Reminders, TheClockSetBackFiresNothingAgain) {
    started(at(2026, 12, 12, 20, 0), {reminded("吃药", 1)});
    EXPECT_EQ(beat(at(2026, 12, 12, 21, 0)), Names{"吃药"});  // Saturday
    EXPECT_EQ(beat(at(2026, 12, 13, 21, 0)), Names{"吃药"});
    EXPECT_EQ(beat(at(2026, 12, 14, 21, 0)), Names{"吃药"});
    EXPECT_EQ(beat(at(2026, 12, 14, 20, 30)), Names{});  // back half an hour
    EXPECT_EQ(beat(at(2026, 12, 14, 21, 0, 5)), Names{});
    EXPECT_EQ(beat(at(2026, 12, 12, 21, 30)), Names{});  // back two days
    EXPECT_EQ(beat(at(2026, 12, 13, 21, 30)), Names{});
    EXPECT_EQ(beat(at(2026, 12, 15, 21, 0)), Names{"吃药"});  // and the next day as usual
}

// The due rule decides the days: a yearly date, a lunar date, 法定工作日.
TEST_F(Reminders, OnTheDaysTheTaskIsDue) {
    Task leap_day = reminded("29 Feb", 1);
    leap_day.days_of_week = {};
    leap_day.yearly_date = YearlyDate{2, 29};
    Task mid_autumn = reminded("中秋", 2);
    mid_autumn.days_of_week = {};
    mid_autumn.lunar_date = LunarDate{8, 15};
    Task workdays = reminded("上班", 3);
    workdays.days_of_week = kWorkWeek;
    workdays.workday_calendar = WorkdayCalendar::Cn;
    const struct {
        const char* name;
        Task task;
        CivilDate day;
        bool fires;
    } cases[] = {
        {"29 February in a leap year", leap_day, {2028, 2, 29}, true},
        {"28 February of a common year", leap_day, {2027, 2, 28}, true},
        {"1 March of a common year", leap_day, {2027, 3, 1}, false},
        {"28 February of a leap year", leap_day, {2028, 2, 28}, false},
        {"中秋 2026", mid_autumn, {2026, 9, 25}, true},
        {"the day before 中秋", mid_autumn, {2026, 9, 24}, false},
        {"a make-up Saturday", workdays, {2026, 10, 10}, true},
        {"a holiday Thursday", workdays, {2026, 10, 1}, false},
        {"a plain Monday", workdays, {2026, 12, 14}, true},
        {"a plain Sunday", workdays, {2026, 12, 13}, false},
    };
    for (const auto& c : cases) {
        kept.reset();
        const auto [y, m, d] = c.day;
        started(at(y, m, d, 20, 0), {c.task});
        EXPECT_EQ(beat(at(y, m, d, 21, 0)), c.fires ? Names{c.task.description} : Names{}) << c.name;
    }
}

// A tick in the first seconds after midnight, before a clock check has seen
// the new day, counts for the new day: the check does not undo it, and the
// new day's reminder does not fire.
TEST_F(Reminders, ATickJustAfterMidnightCountsForTheNewDay) {
    started(at(2026, 12, 14, 23, 0), {reminded("吃药", 1, {0, 0, 0, 0})});
    EXPECT_EQ(beat(at(2026, 12, 14, 23, 59, 50)), Names{});
    tick("吃药", at(2026, 12, 15, 0, 0, 0));
    EXPECT_EQ(state().today, (CivilDate{2026, 12, 15}));
    EXPECT_EQ(beat(at(2026, 12, 15, 0, 0, 20)), Names{});
    EXPECT_TRUE(state().tasks[0].completed);
}

TEST_F(Reminders, ChoosingAReminder) {
    started(at(2026, 12, 14, 21, 5), {task_named_with_id("吃药", 1), task_named_with_id("水", 2)});
    const auto choose = [&](std::size_t row, std::optional<TimeOfDay> time, UtcInstant now, Changes& changes) {
        fake.now = now;
        Effects effects = update(app, msg::TaskChanged{row, task_msg::ReminderChosen{time}}, fake.services(), changes);
        for (const Effect& e : effects) {
            if (const auto* save = std::get_if<effect::SaveReminderRecords>(&e)) kept = save->records;
        }
        return effects;
    };
    const auto has = [](const Effects& effects, auto kind) {
        return std::any_of(effects.begin(), effects.end(),
                           [](const Effect& e) { return std::holds_alternative<decltype(kind)>(e); });
    };

    // Switched on for a time already past today: from tomorrow, recorded as let go.
    Changes changes;
    const Effects past = choose(0, TimeOfDay{21, 0, 0, 0}, at(2026, 12, 14, 21, 5), changes);
    EXPECT_TRUE(state().tasks[0].reminder);
    EXPECT_EQ(changes.rows, (std::vector<RowChange>{RowChange::changed(0, {TaskField::Reminder})}));
    EXPECT_TRUE(has(past, effect::SaveReminderRecords{}));
    EXPECT_TRUE(has(past, effect::Save{}));  // the list file holds the reminder
    const Effects ahead = choose(1, TimeOfDay{21, 30, 0, 0}, at(2026, 12, 14, 21, 5), changes);
    EXPECT_FALSE(has(ahead, effect::SaveReminderRecords{}));

    EXPECT_EQ(beat(at(2026, 12, 14, 21, 6)), Names{});
    EXPECT_EQ(beat(at(2026, 12, 14, 21, 30)), Names{"水"});
    EXPECT_EQ(beat(at(2026, 12, 15, 21, 0)), Names{"吃药"});

    // Moved to a later time of the same day: a new reminder, which fires; its
    // notice of the old time goes.
    EXPECT_EQ(beat(at(2026, 12, 15, 21, 30)), Names{"水"});
    choose(1, TimeOfDay{22, 0, 0, 0}, at(2026, 12, 15, 21, 31), changes);
    EXPECT_EQ(notices(), Names{"吃药"});
    EXPECT_EQ(beat(at(2026, 12, 15, 22, 0)), Names{"水"});
    choose(1, TimeOfDay{22, 0, 0, 0}, at(2026, 12, 15, 22, 1), changes);  // the same again
    EXPECT_EQ(changes.rows, (std::vector<RowChange>{}));

    // 不提醒: off, and its notice goes; the time stays for the next time it is switched on.
    choose(0, std::nullopt, at(2026, 12, 15, 22, 2), changes);
    EXPECT_FALSE(state().tasks[0].reminder);
    EXPECT_EQ(state().tasks[0].remind_time, (TimeOfDay{21, 0, 0, 0}));
    EXPECT_EQ(notices(), Names{"水"});
    EXPECT_EQ(beat(at(2026, 12, 16, 21, 0)), Names{});
}

TEST_F(Reminders, TheNoticeButtons) {
    started(at(2026, 12, 14, 20, 0), {reminded("a", 1), reminded("b", 2), reminded("c", 3), reminded("d", 4)});
    EXPECT_EQ(beat(at(2026, 12, 14, 21, 0)), (Names{"a", "b", "c", "d"}));

    // 完成 ticks the task, which the list file then saves.
    const Effects done = run(msg::ReminderDone{reminded("", 1).id}, at(2026, 12, 14, 21, 1));
    EXPECT_TRUE(state().tasks[0].completed);
    EXPECT_TRUE(std::any_of(done.begin(), done.end(), [](const Effect& e) { return std::holds_alternative<effect::Save>(e); }));
    EXPECT_EQ(notices(), (Names{"b", "c", "d"}));

    // 关闭: gone, for good that day, and nothing saved.
    EXPECT_TRUE(run(msg::ReminderDismissed{reminded("", 2).id}, at(2026, 12, 14, 21, 2)).empty());
    EXPECT_EQ(notices(), (Names{"c", "d"}));
    EXPECT_EQ(beat(at(2026, 12, 14, 21, 30)), Names{});

    // A tick in the row, or a delete, ends the notice as well.
    tick("c", at(2026, 12, 14, 21, 3));
    run(msg::TaskChanged{index_of("d"), task_msg::Delete{}}, at(2026, 12, 14, 21, 4));
    EXPECT_EQ(notices(), Names{});

    // 完成 from a notification that outlived its notice still ticks; a task gone is left alone.
    run(msg::TaskChanged{index_of("b"), task_msg::CompletionToggled{false}}, at(2026, 12, 14, 21, 5));
    run(msg::ReminderDone{reminded("", 2).id}, at(2026, 12, 14, 21, 6));
    EXPECT_TRUE(state().tasks[index_of("b")].completed);
    EXPECT_TRUE(run(msg::ReminderSnoozed{reminded("", 2).id}, at(2026, 12, 14, 21, 7)).empty());
    const auto before = state().tasks;
    run(msg::ReminderDone{reminded("", 4).id}, at(2026, 12, 14, 21, 8));
    EXPECT_EQ(state().tasks, before);
}

// Records of days long past are dropped, so the file stays small.
TEST(ReminderRecords, DaysLongPastAreDropped) {
    const OfficialCalendar& official = test::kOfficial;
    const std::vector<Task> tasks{reminded("吃药", 1)};
    ReminderRecords records{{tasks[0].id, {2026, 12, 6}, {21, 0, 0, 0}, std::nullopt},
                            {tasks[0].id, {2026, 12, 7}, {21, 0, 0, 0}, std::nullopt},
                            {tasks[0].id, {2027, 1, 1}, {21, 0, 0, 0}, std::nullopt}};
    const ReminderCheck check = check_reminders(tasks, records, at(2026, 12, 14, 20, 0), official);
    EXPECT_TRUE(check.records_changed);
    EXPECT_TRUE(check.fired.empty());
    EXPECT_EQ(records, (ReminderRecords{{tasks[0].id, {2026, 12, 7}, {21, 0, 0, 0}, std::nullopt},
                                        {tasks[0].id, {2027, 1, 1}, {21, 0, 0, 0}, std::nullopt}}));
    EXPECT_FALSE(check_reminders(tasks, records, at(2026, 12, 14, 20, 0), official).records_changed);
}

}  // namespace
}  // namespace nabri
