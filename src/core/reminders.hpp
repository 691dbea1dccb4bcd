#pragma once

// When reminders fire. A task whose reminder is on is reminded on each day it
// is due (the due rule of due.hpp, days at UTC+08:00) while it is still open,
// at its `remind_time`. What fired, or was put off, is recorded per computer
// so that a reminder never fires twice for the same task, day and time: not
// across a restart, a kill or the clock set back. The caller hands the clock
// in; nothing here reads a clock or a file.
//
// How the shell takes part (see app.hpp): it reads the records with
// ReminderFile (persistence/sync_files.hpp) into StartupEnvironment before
// the load; the start and every msg::ClockChecked (the 30-second beat, and
// at wake) check the reminders. effect::SaveReminderRecords is written at
// once, before effect::ShowReminders that follows it is acted on. The
// notice's buttons and the notification's actions come back as
// msg::ReminderDone, msg::ReminderSnoozed and msg::ReminderDismissed; the 提醒
// button as task_msg::ReminderChosen. The texts are in texts/view_texts.hpp.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/calendar.hpp"
#include "core/official_days.hpp"
#include "core/types.hpp"

namespace nabri {

// How long 稍后提醒 puts a reminder off.
inline constexpr std::chrono::minutes kSnoozeTime{10};

// Records of days further back than this are dropped. A clock set back by up
// to this many days fires nothing again; set back further (or set ahead by
// more, then put right) it may fire a reminder of that day once more.
inline constexpr int kReminderRecordDays = 7;

// The time a task's reminder is set for; none when it is off.
std::optional<TimeOfDay> reminder_time(const Task& task) noexcept;

// What became of one task's reminder on one day: it fired (or was let go), or
// it was put off until `snoozed_until`. `time` is the time it was set for: a
// reminder moved to another time is a new one.
struct ReminderRecord {
    Uuid task;
    CivilDate day;
    TimeOfDay time;
    std::optional<UtcInstant> snoozed_until;

    friend bool operator==(const ReminderRecord&, const ReminderRecord&) = default;
};
using ReminderRecords = std::vector<ReminderRecord>;

// One reminder that fired: which task, for which of its days and at what time.
struct ReminderNotice {
    Uuid task;
    CivilDate day;
    TimeOfDay time;

    friend bool operator==(const ReminderNotice&, const ReminderNotice&) = default;
};

// A reminder to show now, with the task's text as it was when it fired.
struct FiredReminder {
    ReminderNotice notice;
    std::string description;

    friend bool operator==(const FiredReminder&, const FiredReminder&) = default;
};

struct ReminderCheck {
    std::vector<FiredReminder> fired;  // in list order
    bool records_changed = false;
};

// What fires at `now`, with the records brought up to date:
// - each open task with a reminder, due today, whose time has come and whose
//   reminder of today at that time has no record: missed ones (the computer
//   asleep, the program closed) fire together at the first check after, as
//   long as it is still their day; those of earlier days are dropped;
// - each reminder put off whose time has come, if its task is still open with
//   the same reminder and the snooze ends today;
// - a task fires once per check, however both apply.
// Records older than kReminderRecordDays before today are dropped.
ReminderCheck check_reminders(const std::vector<Task>& tasks, ReminderRecords& records, UtcInstant now,
                              const OfficialCalendar& official);

// 稍后提醒: the reminder comes back kSnoozeTime after `now`.
void snooze_reminder(ReminderRecords& records, const ReminderNotice& notice, UtcInstant now);

// A reminder switched on (or moved) to a time already past today does not fire
// today: it is recorded as fired for today without being shown. Returns
// whether a record was added.
bool let_go_today(const Task& task, ReminderRecords& records, UtcInstant now, const OfficialCalendar& official);

// Snoozes whose notice no longer stands (the task ticked, gone, or its
// reminder switched off or moved) end: they will not fire. Returns whether any did.
bool end_idle_snoozes(ReminderRecords& records, const std::vector<Task>& tasks);

// The day a task's reminder fires next, as of `now`: today while it is due
// and open and its time is still to come, else the next day it is due. None
// when the reminder is off or the task is never due again.
std::optional<CivilDate> next_reminder_day(const Task& task, UtcInstant now, const OfficialCalendar& official);

// Whether a notice still stands: its task is there, open, with the same reminder.
bool notice_stands(const ReminderNotice& notice, const std::vector<Task>& tasks) noexcept;

}  // namespace nabri
