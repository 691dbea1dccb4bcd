#include "ui/schedule_draft.hpp"

#include <QVariantMap>

#include <utility>

#include "core/reminders.hpp"
#include "texts/view_texts.hpp"

namespace nabri {
namespace {

QString qstr(const std::string& text) { return QString::fromStdString(text); }

QList<bool> members(const ByteSet& set, unsigned first, unsigned count) {
    QList<bool> out;
    out.reserve(static_cast<qsizetype>(count));
    for (unsigned v = first; v < first + count; ++v) out << set.contains(static_cast<std::uint8_t>(v));
    return out;
}

// Numbers from QML within [low, high], as the core's small integers.
bool in_range(int value, int low, int high) { return value >= low && value <= high; }

// The task's reminder as the choice would make it fire.
QString next_reminder_with(const Task& task, const Schedule& draft, std::int32_t year, UtcInstant now,
                           const OfficialCalendar& official) {
    const auto time = reminder_time(task);
    if (!time) return {};
    Task chosen = task;
    if (draft.kind != ScheduleKind::Custom && !assign_schedule(draft, chosen, year)) return {};
    return qstr(view::next_reminder_text(next_reminder_day(chosen, now, official), *time));
}

}  // namespace

ScheduleDraft::ScheduleDraft(Send send, QObject* parent) : QObject(parent), send_(std::move(send)) {}

void ScheduleDraft::show(const Task& task, const Schedule& draft, const CivilDate& today,
                         const OfficialCalendar& official, UtcInstant now) {
    // The clock moves on every call: only what it shows counts as a change.
    QString next_reminder = next_reminder_with(task, draft, today.year, now, official);
    if (task == task_ && draft == draft_ && today == today_ && official_ == &official &&
        next_reminder == next_reminder_) {
        return;
    }
    task_ = task;
    draft_ = draft;
    today_ = today;
    official_ = &official;
    next_reminder_ = std::move(next_reminder);
    emit changed();
}

QVariantList ScheduleDraft::kindOptions() {
    QVariantList options;
    for (auto kind : kChoosableKinds) {
        options << QVariantMap{{QStringLiteral("value"), static_cast<int>(qml::to_qml(kind))},
                               {QStringLiteral("name"), qstr(view::schedule_kind_name(kind))}};
    }
    return options;
}

QStringList ScheduleDraft::weekdayNames() {
    QStringList names;
    for (std::uint8_t w = 0; w < 7; ++w) names << qstr(view::weekday_short_name(w));
    return names;
}

QList<bool> ScheduleDraft::weekdays() const { return members(draft_.weekdays, 0, 7); }
QList<bool> ScheduleDraft::monthDays() const { return members(draft_.month_days, 1, 31); }

QString ScheduleDraft::description() const { return qstr(task_.description); }

QString ScheduleDraft::customSummary() const {
    if (draft_.kind != ScheduleKind::Custom) return {};
    return qstr(view::schedule_summary(task_, today_.year));
}

QString ScheduleDraft::nextDue() const {
    Task task = task_;
    if (draft_.kind != ScheduleKind::Custom && !assign_schedule(draft_, task, today_.year)) return {};
    // Due tasks re-open at the first start on a later day, so today has passed.
    if (official_ == nullptr) return {};
    return qstr(view::next_due_text(next_due(task, add_days(today_, 1), *official_), task.lunar_date.has_value()));
}

QString ScheduleDraft::monthEndNote() const {
    if (draft_.kind != ScheduleKind::Monthly) return {};
    return qstr(view::month_end_note(draft_.month_days));
}

QString ScheduleDraft::leapDayNote() const {
    if (draft_.kind != ScheduleKind::Yearly || draft_.lunar) return {};
    return qstr(view::leap_day_note(draft_.month, draft_.day));
}

QStringList ScheduleDraft::lunarMonthNames() {
    QStringList names;
    for (unsigned m = 1; m <= 12; ++m) names << qstr(view::lunar_month_name(m));
    return names;
}

QStringList ScheduleDraft::lunarDayNames() {
    QStringList names;
    for (unsigned d = 1; d <= 30; ++d) names << qstr(view::lunar_day_name(d));
    return names;
}

QString ScheduleDraft::lunarShortMonthNote() const {
    if (draft_.kind != ScheduleKind::Yearly || !draft_.lunar) return {};
    return qstr(view::lunar_short_month_note(draft_.lunar_day));
}

QString ScheduleDraft::officialNote() const {
    if (draft_.kind != ScheduleKind::Weekdays || !draft_.official || official_ == nullptr) return {};
    return qstr(view::official_year_note(*official_, today_.year));
}

void ScheduleDraft::choose(qml::ScheduleKind::Value kind) {
    if (qml::known(kind)) send_(schedule_edit::ChooseKind{qml::to_core(kind)});
}

void ScheduleDraft::toggleWeekday(int weekday) {
    if (in_range(weekday, 0, 6)) send_(schedule_edit::ToggleWeekday{static_cast<std::uint8_t>(weekday)});
}

void ScheduleDraft::toggleMonthDay(int day) {
    if (in_range(day, 1, 31)) send_(schedule_edit::ToggleMonthDay{static_cast<std::uint8_t>(day)});
}

void ScheduleDraft::setMonth(int month) {
    if (in_range(month, 1, 12)) send_(schedule_edit::SetMonth{static_cast<std::uint8_t>(month)});
}

void ScheduleDraft::setDay(int day) {
    if (in_range(day, 1, 31)) send_(schedule_edit::SetDay{static_cast<std::uint8_t>(day)});
}

void ScheduleDraft::setLunar(bool lunar) { send_(schedule_edit::SetLunar{lunar}); }

void ScheduleDraft::setLunarMonth(int month) {
    if (in_range(month, 1, 12)) send_(schedule_edit::SetLunarMonth{static_cast<std::uint8_t>(month)});
}

void ScheduleDraft::setLunarDay(int day) {
    if (in_range(day, 1, 30)) send_(schedule_edit::SetLunarDay{static_cast<std::uint8_t>(day)});
}

void ScheduleDraft::setOfficial(bool official) { send_(schedule_edit::SetOfficial{official}); }

}  // namespace nabri
