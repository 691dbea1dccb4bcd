#include "ui/schedule_draft.hpp"

#include <algorithm>

#include "ui/view_texts.hpp"

namespace nabri {
namespace {

QString qstr(const std::string& text) { return QString::fromStdString(text); }

QList<bool> members(const ByteSet& set, unsigned first, unsigned count) {
    QList<bool> out;
    out.reserve(static_cast<qsizetype>(count));
    for (unsigned v = first; v < first + count; ++v) out << set.contains(static_cast<std::uint8_t>(v));
    return out;
}

void toggle(ByteSet& set, std::uint8_t v) {
    if (set.contains(v)) {
        set.erase(v);
    } else {
        set.insert(v);
    }
}

}  // namespace

ScheduleDraft::ScheduleDraft(QObject* parent) : QObject(parent) {}

void ScheduleDraft::begin(const Task& task, const CivilDate& today) {
    task_ = task;
    today_ = today;
    schedule_ = schedule_of(task, today.year);
    if (schedule_.weekdays.empty()) schedule_.weekdays = ByteSet{weekday_number(today)};
    if (schedule_.month_days.empty()) schedule_.month_days = ByteSet{today.day};
    if (schedule_.month == 0) {
        schedule_.month = today.month;
        schedule_.day = today.day;
    }
    emit changed();
}

QStringList ScheduleDraft::kindNames() const {
    QStringList names;
    for (auto kind : kChoosableKinds) names << qstr(view::schedule_kind_name(kind));
    return names;
}

QStringList ScheduleDraft::weekdayNames() const {
    QStringList names;
    for (std::uint8_t w = 0; w < 7; ++w) names << qstr(view::weekday_short_name(w));
    return names;
}

QList<bool> ScheduleDraft::weekdays() const { return members(schedule_.weekdays, 0, 7); }
QList<bool> ScheduleDraft::monthDays() const { return members(schedule_.month_days, 1, 31); }

int ScheduleDraft::daysInMonth() const {
    // A yearly date may be 29 February whatever this year is.
    unsigned last = 31;
    while (last > 28 && !is_valid_yearly_date(schedule_.month, last)) --last;
    return static_cast<int>(last);
}

QString ScheduleDraft::description() const { return qstr(task_.description); }

QString ScheduleDraft::customSummary() const {
    if (schedule_.kind != ScheduleKind::Custom) return {};
    return qstr(view::schedule_summary(task_, today_.year));
}

bool ScheduleDraft::acceptable() const {
    return schedule_.kind == ScheduleKind::Custom || is_complete(schedule_);
}

QString ScheduleDraft::nextDue() const {
    Task task = task_;
    if (schedule_.kind != ScheduleKind::Custom && !apply(schedule_, task, today_.year)) return {};
    // Due tasks re-open at the first start on a later day, so today has passed.
    return qstr(view::next_due_text(next_due(task, add_days(today_, 1))));
}

QString ScheduleDraft::monthEndNote() const {
    if (schedule_.kind != ScheduleKind::Monthly) return {};
    return qstr(view::month_end_note(schedule_.month_days));
}

QString ScheduleDraft::leapDayNote() const {
    if (schedule_.kind != ScheduleKind::Yearly) return {};
    return qstr(view::leap_day_note(schedule_.month, schedule_.day));
}

void ScheduleDraft::set_today(const CivilDate& today) {
    if (today == today_) return;
    today_ = today;
    emit changed();
}

void ScheduleDraft::choose(int kind) {
    if (kind < 0 || kind >= static_cast<int>(kChoosableKinds.size())) return;
    schedule_.kind = kChoosableKinds[static_cast<std::size_t>(kind)];
    emit changed();
}

void ScheduleDraft::toggleWeekday(int weekday) {
    if (weekday < 0 || weekday > 6) return;
    toggle(schedule_.weekdays, static_cast<std::uint8_t>(weekday));
    emit changed();
}

void ScheduleDraft::toggleMonthDay(int day) {
    if (day < 1 || day > 31) return;
    toggle(schedule_.month_days, static_cast<std::uint8_t>(day));
    emit changed();
}

void ScheduleDraft::setMonth(int month) {
    if (month < 1 || month > 12) return;
    schedule_.month = static_cast<std::uint8_t>(month);
    // A day the new month lacks becomes its last.
    schedule_.day = static_cast<std::uint8_t>(std::min<int>(schedule_.day, daysInMonth()));
    emit changed();
}

void ScheduleDraft::setDay(int day) {
    if (day < 1 || day > daysInMonth()) return;
    schedule_.day = static_cast<std::uint8_t>(day);
    emit changed();
}

}  // namespace nabri
