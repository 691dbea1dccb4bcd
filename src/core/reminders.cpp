#include "core/reminders.hpp"

#include <algorithm>

#include "core/due.hpp"
#include "core/schedule.hpp"

namespace nabri {

std::optional<TimeOfDay> reminder_time(const Task& task) noexcept {
    if (!task.reminder) return std::nullopt;
    return task.remind_time;
}

namespace {

ReminderRecord* find_record(ReminderRecords& records, const Uuid& task, const CivilDate& day, const TimeOfDay& time) {
    const auto at = std::find_if(records.begin(), records.end(), [&](const ReminderRecord& r) {
        return r.task == task && r.day == day && r.time == time;
    });
    return at == records.end() ? nullptr : &*at;
}

const Task* find_task(const std::vector<Task>& tasks, const Uuid& id) noexcept {
    const auto at = std::find_if(tasks.begin(), tasks.end(), [&](const Task& t) { return t.id == id; });
    return at == tasks.end() ? nullptr : &*at;
}

// Whether the task's reminder of `day` at its time has come by `now`.
bool has_come(const Task& task, const OffsetDateTime& now, const CivilDate& day, const OfficialCalendar& official) {
    return task.reminder && now.date == day && task.remind_time <= now.time && is_due_today(task, day, official);
}

}  // namespace

bool notice_stands(const ReminderNotice& notice, const std::vector<Task>& tasks) noexcept {
    const Task* task = find_task(tasks, notice.task);
    return task != nullptr && !task->completed && reminder_time(*task) == notice.time;
}

ReminderCheck check_reminders(const std::vector<Task>& tasks, ReminderRecords& records, UtcInstant now,
                              const OfficialCalendar& official) {
    ReminderCheck check;
    const OffsetDateTime local = app_now(now);
    const CivilDate today = local.date;

    // The reminders due again after a snooze, by task: the day they belong to.
    std::vector<std::pair<Uuid, CivilDate>> woken;
    for (ReminderRecord& record : records) {
        if (!record.snoozed_until || now < *record.snoozed_until) continue;
        const bool ends_today = app_now(*record.snoozed_until).date == today;
        record.snoozed_until.reset();  // fired, or let go with its day
        check.records_changed = true;
        if (ends_today && notice_stands({record.task, record.day, record.time}, tasks)) {
            woken.emplace_back(record.task, record.day);
        }
    }

    for (const Task& task : tasks) {
        if (task.completed || !task.reminder) continue;
        std::optional<CivilDate> day;
        const auto snoozed = std::find_if(woken.begin(), woken.end(), [&](const auto& w) { return w.first == task.id; });
        if (snoozed != woken.end()) day = snoozed->second;
        if (has_come(task, local, today, official) && find_record(records, task.id, today, task.remind_time) == nullptr) {
            records.push_back(ReminderRecord{task.id, today, task.remind_time, std::nullopt});
            check.records_changed = true;
            day = today;
        }
        if (day) check.fired.push_back(FiredReminder{{task.id, *day, task.remind_time}, task.description});
    }

    const auto old = std::remove_if(records.begin(), records.end(), [&](const ReminderRecord& r) {
        return days_between(r.day, today) > kReminderRecordDays;
    });
    if (old != records.end()) {
        records.erase(old, records.end());
        check.records_changed = true;
    }
    return check;
}

std::optional<CivilDate> next_reminder_day(const Task& task, UtcInstant now, const OfficialCalendar& official) {
    if (!task.reminder) return std::nullopt;
    const OffsetDateTime local = app_now(now);
    if (!task.completed && local.time < task.remind_time && is_due_today(task, local.date, official)) return local.date;
    return next_due(task, add_days(local.date, 1), official);
}

bool end_idle_snoozes(ReminderRecords& records, const std::vector<Task>& tasks) {
    bool ended = false;
    for (ReminderRecord& record : records) {
        if (record.snoozed_until && !notice_stands({record.task, record.day, record.time}, tasks)) {
            record.snoozed_until.reset();
            ended = true;
        }
    }
    return ended;
}

void snooze_reminder(ReminderRecords& records, const ReminderNotice& notice, UtcInstant now) {
    const UtcInstant until = now + kSnoozeTime;
    if (ReminderRecord* record = find_record(records, notice.task, notice.day, notice.time)) {
        record->snoozed_until = until;
    } else {
        records.push_back(ReminderRecord{notice.task, notice.day, notice.time, until});
    }
}

bool let_go_today(const Task& task, ReminderRecords& records, UtcInstant now, const OfficialCalendar& official) {
    const OffsetDateTime local = app_now(now);
    if (!has_come(task, local, local.date, official) ||
        find_record(records, task.id, local.date, task.remind_time) != nullptr) {
        return false;
    }
    records.push_back(ReminderRecord{task.id, local.date, task.remind_time, std::nullopt});
    return true;
}

}  // namespace nabri
