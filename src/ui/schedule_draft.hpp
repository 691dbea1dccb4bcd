#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "core/calendar.hpp"
#include "core/schedule.hpp"
#include "core/types.hpp"
#include "ui/qml_enums.hpp"

namespace nabri {

// What the open schedule editor shows: the choice made so far, which the
// application state holds, and what follows from it (when the task next
// comes back, whether it can be confirmed), each the core's rules applied to
// a copy of the task, so the window and the stored task cannot disagree.
// Its invokables send the edits to the application; nothing changes here
// until the state does.
class ScheduleDraft : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the controller")

    Q_PROPERTY(nabri::qml::ScheduleKind::Value kind READ kind NOTIFY changed)
    // The kinds offered, in order: each is {value, name}.
    Q_PROPERTY(QVariantList kindOptions READ kindOptions CONSTANT)
    Q_PROPERTY(QStringList weekdayNames READ weekdayNames CONSTANT)
    Q_PROPERTY(QList<bool> weekdays READ weekdays NOTIFY changed)    // [0] Monday .. [6] Sunday
    Q_PROPERTY(QList<bool> monthDays READ monthDays NOTIFY changed)  // [0] the 1st .. [30] the 31st
    Q_PROPERTY(int month READ month NOTIFY changed)
    Q_PROPERTY(int day READ day NOTIFY changed)
    Q_PROPERTY(int daysInMonth READ daysInMonth NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    // The loaded task's own summary while it is kept as it is.
    Q_PROPERTY(QString customSummary READ customSummary NOTIFY changed)
    // False while a weekly or monthly choice has no day.
    Q_PROPERTY(bool acceptable READ acceptable NOTIFY changed)
    Q_PROPERTY(QString nextDue READ nextDue NOTIFY changed)
    // When the reminder next fires with this choice; empty while it is off.
    Q_PROPERTY(QString nextReminder READ nextReminder NOTIFY changed)
    // Days some months lack, in a monthly choice.
    Q_PROPERTY(QString monthEndNote READ monthEndNote NOTIFY changed)
    // Where a yearly 29 February falls in common years.
    Q_PROPERTY(QString leapDayNote READ leapDayNote NOTIFY changed)
    // 每年 by the lunar calendar (农历) rather than the Gregorian (公历).
    Q_PROPERTY(bool lunar READ lunar NOTIFY changed)
    Q_PROPERTY(int lunarMonth READ lunarMonth NOTIFY changed)
    Q_PROPERTY(int lunarDay READ lunarDay NOTIFY changed)
    Q_PROPERTY(QStringList lunarMonthNames READ lunarMonthNames CONSTANT)  // [0] 正月 .. [11] 腊月
    Q_PROPERTY(QStringList lunarDayNames READ lunarDayNames CONSTANT)      // [0] 初一 .. [29] 三十
    // Where a lunar 三十 falls in a month of 29 days.
    Q_PROPERTY(QString lunarShortMonthNote READ lunarShortMonthNote NOTIFY changed)
    // 工作日 following the official holidays and make-up workdays.
    Q_PROPERTY(bool official READ official NOTIFY changed)
    // For 法定工作日 when this year's arrangement is not known.
    Q_PROPERTY(QString officialNote READ officialNote NOTIFY changed)

public:
    using Send = std::function<void(const ScheduleEdit&)>;

    explicit ScheduleDraft(Send send, QObject* parent = nullptr);

    // Shows the editor's state: the task it is open on, the choice, today,
    // the official calendar 法定工作日 follow (kept, not copied: it must
    // outlive its use here) and the clock, which the next reminder follows.
    void show(const Task& task, const Schedule& draft, const CivilDate& today, const OfficialCalendar& official,
              UtcInstant now);

    qml::ScheduleKind::Value kind() const { return qml::to_qml(draft_.kind); }
    static QVariantList kindOptions();
    static QStringList weekdayNames();
    QList<bool> weekdays() const;
    QList<bool> monthDays() const;
    int month() const { return draft_.month; }
    int day() const { return draft_.day; }
    int daysInMonth() const { return static_cast<int>(yearly_month_days(draft_.month)); }
    QString description() const;
    QString customSummary() const;
    bool acceptable() const { return confirmable(draft_); }
    QString nextDue() const;
    QString nextReminder() const { return next_reminder_; }
    QString monthEndNote() const;
    QString leapDayNote() const;
    bool lunar() const { return draft_.lunar; }
    int lunarMonth() const { return draft_.lunar_month; }
    int lunarDay() const { return draft_.lunar_day; }
    static QStringList lunarMonthNames();
    static QStringList lunarDayNames();
    QString lunarShortMonthNote() const;
    bool official() const { return draft_.official; }
    QString officialNote() const;

    Q_INVOKABLE void choose(nabri::qml::ScheduleKind::Value kind);
    Q_INVOKABLE void toggleWeekday(int weekday);
    Q_INVOKABLE void toggleMonthDay(int day);
    Q_INVOKABLE void setMonth(int month);
    Q_INVOKABLE void setDay(int day);
    Q_INVOKABLE void setLunar(bool lunar);
    Q_INVOKABLE void setLunarMonth(int month);
    Q_INVOKABLE void setLunarDay(int day);
    Q_INVOKABLE void setOfficial(bool official);

signals:
    void changed();

private:
    Send send_;
    Task task_;
    CivilDate today_;
    Schedule draft_;
    const OfficialCalendar* official_ = nullptr;
    QString next_reminder_;
};

}  // namespace nabri
